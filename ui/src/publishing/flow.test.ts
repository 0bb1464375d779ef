import { afterEach, describe, expect, it } from 'vitest';
import { setLanguage } from '../i18n';
import { deliveryContentHash } from './delivery';
import { FakeKestro, preparedFixture } from './fakeKestro';
import {
  defaultScheduleTime,
  deliveryHandoffId,
  deliveryStatus,
  draftExtrasFor,
  localDateTimeText,
  pollDelay,
  publicPostUrl,
  retryDelay,
  sendDelivery,
  seriesDates,
  writtenContentOf,
  type DeliveryState,
  type SendRequest,
} from './flow';

afterEach(() => setLanguage('sv'));

const NOW = new Date(2026, 5, 10, 12, 0, 0).getTime();

async function request(kestro: FakeKestro, overrides: Partial<SendRequest> & { pages?: number } = {}): Promise<SendRequest> {
  const action = overrides.action ?? 'publish';
  const accountId = action === 'draft' ? null : 'ig-1';
  const scheduledAt = overrides.scheduledAt ?? null;
  const prepared = overrides.prepared ?? (await preparedFixture({ pages: overrides.pages, accountId, scheduledAt }));
  return {
    prepared,
    action,
    accountId,
    scheduledAt,
    confirmed: true,
    contentHash: prepared.contentHash,
    workspace: 'ws-1',
    now: NOW,
    api: kestro.api(),
    ...overrides,
  };
}

const failure = (promise: Promise<unknown>) =>
  promise.then(
    () => undefined,
    (e: { code?: string; name?: string }) => e,
  );

describe('checking a request', () => {
  it('refuses in the order of the checks, before anything reaches Kestro', async () => {
    const kestro = new FakeKestro();
    const base = await request(kestro);
    const blocked = { ...base.prepared, blockers: [{ code: 'story_one_page', message: 'x' }] };
    const inNinety = new Date(NOW + 90_000).toISOString();
    const inTen = new Date(NOW + 600_000).toISOString();
    const cases: [string, Partial<SendRequest>, string][] = [
      ['blockers before a missing workspace', { prepared: blocked, workspace: '', action: 'draft' }, 'story_one_page'],
      ['no workspace', { workspace: '' }, 'no_workspace'],
      ['no items', { prepared: { ...base.prepared, items: [] } }, 'no_media'],
      ['not confirmed', { confirmed: false }, 'needs_confirmation'],
      ['no account', { accountId: null }, 'no_account'],
      ['schedule without a time', { action: 'schedule', scheduledAt: null }, 'no_schedule'],
      ['schedule 90 s ahead', { action: 'schedule', scheduledAt: inNinety }, 'past_schedule'],
      ['another account than the hash', { accountId: 'ig-2' }, 'content_hash_mismatch'],
      ['schedule with the hash of another time', { action: 'schedule', scheduledAt: inTen }, 'content_hash_mismatch'],
    ];
    for (const [what, overrides, code] of cases) {
      const error = await failure(sendDelivery({ ...base, ...overrides }));
      expect(error, what).toMatchObject({ name: 'DeliveryError', code });
    }
    expect(kestro.creations).toEqual([]);
  });

  it('sends a schedule 90 s ahead on a retry', async () => {
    const kestro = new FakeKestro();
    const at = new Date(NOW + 90_000).toISOString();
    const prepared = await preparedFixture({ accountId: 'ig-1', scheduledAt: at });
    const result = await sendDelivery(await request(kestro, { action: 'schedule', scheduledAt: at, prepared, retry: true }));
    expect(result.state.post.status).toBe('scheduled');
    expect(kestro.posts[0].payload).toMatchObject({ action: 'schedule', scheduled_at: at, confirmed: true, account_id: 'ig-1', targets: [] });
  });
});

describe('sending', () => {
  it('creates the draft under the content hand-off id, then publishes with the expected content', async () => {
    const kestro = new FakeKestro();
    const steps: string[] = [];
    const req = await request(kestro, { onStep: (s) => steps.push(s), onDraft: (id) => steps.push(`draft ${id}`) });
    const result = await sendDelivery(req);
    const hash = req.contentHash;
    expect(result.handoffId).toBe(`pixmora:delivery:ship:${hash.slice(0, 40)}`);
    expect(steps).toEqual(['uploading', `draft ${result.postId}`, 'sending']);
    expect(kestro.creations[0]).toMatchObject({
      paths: req.prepared.items.map((i) => i.path),
      title: 'Sommar',
      caption: 'Sommar på Gotland',
      format: 'carousel',
      workspace: 'ws-1',
      accountId: 'ig-1',
      clientHandoffId: result.handoffId,
    });
    expect(kestro.creations[0]).not.toHaveProperty('projectId');
    expect(kestro.creations[0]).not.toHaveProperty('forApproval');
    expect(kestro.posts).toEqual([
      {
        id: result.postId,
        payload: {
          action: 'publish',
          confirmed: true,
          account_id: 'ig-1',
          targets: [],
          expected_content: { title: 'Sommar', caption: 'Sommar på Gotland', format: 'carousel', media_urls: result.urls },
        },
      },
    ]);
    expect(deliveryStatus(result.state, NOW)).toBe('queued');
  });

  it('saves the same content as a draft and as a post under two hand-off ids', async () => {
    const kestro = new FakeKestro();
    const draft = await sendDelivery(await request(kestro, { action: 'draft', confirmed: false }));
    expect(draft.handoffId).toMatch(/^pixmora:delivery:draft:[0-9a-f]{40}$/);
    expect(draft.state.post.status).toBe('draft');
    expect(kestro.posts).toEqual([]);
    const prepared = await preparedFixture({ accountId: 'ig-1' });
    const shipped = await sendDelivery(await request(kestro, { prepared }));
    expect(shipped.handoffId).toMatch(/^pixmora:delivery:ship:/);
    expect(shipped.postId).not.toBe(draft.postId);
  });

  it('moves to the next hand-off generation when earlier drafts were deleted, at most twenty', async () => {
    const kestro = new FakeKestro();
    const req = await request(kestro);
    const first = deliveryHandoffId(req.contentHash, 'publish');
    kestro.add({ handoff: first, deleted: true });
    kestro.add({ handoff: `${first}:g2`, deleted: true });
    const result = await sendDelivery(req);
    expect(result.handoffId).toBe(`${first}:g3`);
    expect(kestro.creations.map((c) => c.clientHandoffId)).toEqual([first, `${first}:g2`, `${first}:g3`]);

    const stubborn = new FakeKestro();
    stubborn.fail('create', 'handoff_deleted', 25);
    expect(await failure(sendDelivery(await request(stubborn)))).toMatchObject({ code: 'handoff_deleted' });
    expect(stubborn.creations).toHaveLength(0);
  });

  it('repeats a creation refused for a stale cloud project once without the project link', async () => {
    for (const code of ['ksErr.staleExport', 'ksErr.projectMissing', 'project_missing']) {
      const kestro = new FakeKestro();
      const base = await request(kestro);
      const prepared = { ...base.prepared, projectId: 'proj-1', projectRevision: 4 };
      kestro.fail('create', code);
      const result = await sendDelivery({ ...base, prepared });
      expect(result.postId, code).toBeTruthy();
      expect(kestro.creations, code).toHaveLength(1);
      expect(kestro.creations[0], code).not.toHaveProperty('projectId');
    }
    const kestro = new FakeKestro();
    kestro.fail('create', 'ksErr.staleExport');
    expect(await failure(sendDelivery(await request(kestro)))).toMatchObject({ code: 'ksErr.staleExport' });
  });

  it('treats "approval_required" at publishing as waiting for approval', async () => {
    const kestro = new FakeKestro();
    kestro.role = 'editor';
    const result = await sendDelivery(await request(kestro));
    expect(result.awaitingApproval).toBe(true);
    expect(result.state).toEqual({
      post: { id: result.postId, status: 'review', title: 'Sommar', caption: 'Sommar på Gotland', format: 'carousel', media_urls: result.urls },
      targets: [],
    });
  });

  it('answers a draft for approval at once with the placeholder', async () => {
    const kestro = new FakeKestro();
    const result = await sendDelivery(await request(kestro, { action: 'draft', forApproval: true }));
    expect(result.awaitingApproval).toBe(true);
    expect(kestro.creations[0].forApproval).toBe(true);
    expect(kestro.reads).toBe(0);
  });

  it('cancels before a phase when told to stop', async () => {
    const kestro = new FakeKestro();
    let calls = 0;
    const error = await failure(sendDelivery(await request(kestro, { shouldContinue: () => calls++ === 0 })));
    expect(error).toMatchObject({ code: 'cancelled' });
    expect(kestro.creations).toHaveLength(1);
    expect(kestro.posts).toHaveLength(0);
  });

  it('on a repeated attempt reads the state first and posts only while the post is still a draft', async () => {
    const kestro = new FakeKestro();
    const req = await request(kestro);
    kestro.fail('post', 'ksErr.network', 1, true);
    expect(await failure(sendDelivery(req))).toMatchObject({ code: 'ksErr.network' });
    expect(kestro.posts).toHaveLength(1);
    const again = await sendDelivery({ ...req, retry: true });
    expect(kestro.posts).toHaveLength(1);
    expect(deliveryStatus(again.state, NOW)).toBe('queued');
  });

  it('reads the state when the publish request says the post was delivered already', async () => {
    for (const status of ['published', 'queued', 'review']) {
      const kestro = new FakeKestro();
      const req = await request(kestro);
      const first = await sendDelivery({ ...req, action: 'draft', confirmed: false });
      expect(first).toBeTruthy();
      // The "ship" draft already exists in the state an earlier, unanswered attempt left.
      const ship = await kestro.api().createDraft({ ...kestro.creations[0], clientHandoffId: deliveryHandoffId(req.contentHash, 'publish') });
      kestro.set(ship.id, { status });
      const result = await sendDelivery(req);
      expect(result.state.post.status, status).toBe(status);
      expect(kestro.posts, status).toHaveLength(0);
    }
  });

  it('sends the draft extras each format takes', async () => {
    const cases: [string, Record<string, unknown>, Record<string, unknown>][] = [
      ['carousel', { firstComment: ' Mer i bio ', collaborators: ['anna'], altText: 'Strand' }, { altText: 'Strand', firstComment: 'Mer i bio', collaborators: ['anna'] }],
      ['story', { firstComment: 'hej', collaborators: ['anna'], altText: 'Strand' }, {}],
      ['reel', { firstComment: 'hej' }, { firstComment: 'hej', shareToFeed: true, coverPath: '/c/cover.jpg' }],
    ];
    for (const [format, options, extras] of cases) {
      const prepared = await preparedFixture({ pages: 1, format: format as 'post', ...options });
      if (format === 'reel') prepared.cover = { kind: 'image', path: '/c/cover.jpg', width: 1080, height: 1920, bytes: 1, sha256: 'c'.repeat(64) };
      expect(draftExtrasFor(prepared), format).toEqual(extras);
    }
    const mixed = await preparedFixture({ pages: 2 });
    mixed.altTexts = ['Strand', 'Hav'];
    expect(draftExtrasFor(mixed)).toEqual({});
  });
});

describe('a previous draft of the same media', () => {
  async function drafted(kestro: FakeKestro) {
    const req = await request(kestro, { action: 'draft', confirmed: false });
    const first = await sendDelivery(req);
    const previous = { postId: first.postId, coverSha256: null, written: writtenContentOf(req.prepared, first.urls) };
    return { req, first, previous };
  }

  it('answers an untouched re-send as updated without calling the update', async () => {
    const kestro = new FakeKestro();
    const { req, first, previous } = await drafted(kestro);
    const again = await sendDelivery({ ...req, previousDraft: previous });
    expect(again).toMatchObject({ postId: first.postId, updated: true, handoffId: `pixmora:draft-edit:${first.postId}` });
    expect(kestro.updates).toEqual([]);
    expect(kestro.creations).toHaveLength(1);
  });

  it('patches only what changed, with the expected content of the written draft', async () => {
    const kestro = new FakeKestro();
    const { req, first, previous } = await drafted(kestro);
    const prepared = { ...req.prepared, caption: 'Ny text', social: { ...req.prepared.social, caption: 'Ny text' } };
    const result = await sendDelivery({ ...req, prepared, previousDraft: previous });
    expect(result.updated).toBe(true);
    expect(kestro.updates).toEqual([
      {
        id: first.postId,
        patch: { caption: 'Ny text', expected_content: { title: 'Sommar', caption: 'Sommar på Gotland', format: 'carousel', media_urls: first.urls } },
      },
    ]);
  });

  it('makes a new draft when the earlier one was approved or edited in Kestro', async () => {
    const cases: [string, Partial<{ status: string; caption: string }>][] = [
      ['draft_locked', { status: 'approved' }],
      ['content_changed', { caption: 'Ändrad i Kestro' }],
    ];
    for (const [reason, change] of cases) {
      const kestro = new FakeKestro();
      const { req, first, previous } = await drafted(kestro);
      kestro.set(first.postId, change);
      const prepared = await preparedFixture({ caption: 'Ny text' });
      const result = await sendDelivery({ ...req, prepared, contentHash: prepared.contentHash, previousDraft: previous });
      expect(result.replacedBecause, reason).toBe(reason);
      expect(result.postId, reason).not.toBe(first.postId);
      expect(kestro.updates, reason).toEqual([]);
    }
  });
});

describe('publishing a design this device drafted', () => {
  it('delivers the earlier draft instead of making a second one', async () => {
    const kestro = new FakeKestro();
    const draftReq = await request(kestro, { action: 'draft', confirmed: false });
    const draft = await sendDelivery(draftReq);
    const prepared = await preparedFixture({ accountId: 'ig-1' });
    const previous = { postId: draft.postId, coverSha256: null, written: writtenContentOf(draftReq.prepared, draft.urls) };
    const result = await sendDelivery(await request(kestro, { prepared, previousDraft: previous }));
    expect(result.postId).toBe(draft.postId);
    expect(kestro.creations).toHaveLength(1);
    expect(kestro.posts).toHaveLength(1);

    // Once it is no longer a draft, or its text differs, a post of its own is made.
    const other = new FakeKestro();
    const d2 = await sendDelivery({ ...draftReq, api: other.api() });
    other.set(d2.postId, { caption: 'Ändrad' });
    const own = await sendDelivery(await request(other, { prepared, previousDraft: { ...previous, postId: d2.postId } }));
    expect(own.postId).not.toBe(d2.postId);
  });
});

describe('small rules', () => {
  const state = (post: Record<string, unknown>, targets: Record<string, unknown>[] = []) => ({ post, targets }) as DeliveryState;

  it('reads the status of a delivery state', () => {
    const cases: [DeliveryState, string][] = [
      [state({ status: 'published' }, [{ provider: 'instagram', status: 'failed' }]), 'failed'],
      [state({ status: 'failed' }), 'failed'],
      [state({ status: 'published' }, [{ provider: 'tiktok', status: 'failed' }]), 'published'],
      [state({ status: 'review' }), 'draft'],
      [state({ status: 'draft' }), 'draft'],
      [state({ status: 'scheduling' }), 'publishing'],
      [state({ status: 'scheduled', scheduled_at: new Date(NOW + 30_000).toISOString() }), 'queued'],
      [state({ status: 'scheduled', scheduled_at: new Date(NOW + 7_200_000).toISOString() }), 'scheduled'],
      [state({ status: 'approved', scheduled_at: 'later' }), 'queued'],
      [state({ status: 'queued' }), 'queued'],
      [state({}), 'queued'],
    ];
    for (const [s, want] of cases) expect(deliveryStatus(s, NOW), JSON.stringify(s)).toBe(want);
  });

  it('gives the next poll and the retry pause', () => {
    const at = (ms: number) => new Date(NOW + ms).toISOString();
    expect(pollDelay('scheduled', 0, at(7_200_000), NOW)).toBe(1_800_000);
    expect(pollDelay('scheduled', 0, at(420_000), NOW)).toBe(420_000);
    expect(pollDelay('scheduled', 0, at(5_000), NOW)).toBe(15_000);
    expect(pollDelay('scheduled', 0, at(1_200_000), NOW)).toBe(900_000);
    for (const s of ['published', 'failed', 'draft']) expect(pollDelay(s, 0, null, NOW)).toBeUndefined();
    expect([-1, 0, 1, 2, 3, 4, 5, 6, 40].map((n) => pollDelay('queued', n, null, NOW))).toEqual([
      5_000, 5_000, 10_000, 20_000, 30_000, 60_000, 120_000, 300_000, 300_000,
    ]);
    expect([0, 1, 2, 3, 4, 5, 6, 20].map(retryDelay)).toEqual([15_000, 30_000, 60_000, 120_000, 240_000, 480_000, 600_000, 600_000]);
  });

  it('finds the public address of a post', () => {
    expect(publicPostUrl(state({ post_url: 'http://x' }, [{ provider: 'instagram', post_url: 'https://instagram.com/p/1' }]))).toBe(
      'https://instagram.com/p/1',
    );
    expect(publicPostUrl(state({ post_url: 'https://a' }))).toBe('https://a');
    expect(publicPostUrl(state({}, [{ provider: 'tiktok', post_url: 'https://t' }]))).toBeNull();
  });

  it('lays out schedule times in local time', () => {
    const at = (h: number, m: number) => new Date(2026, 2, 28, h, m).getTime();
    expect(localDateTimeText(defaultScheduleTime(new Date(at(17, 58))))).toBe('2026-03-29T18:00');
    expect(localDateTimeText(defaultScheduleTime(new Date(at(17, 56))))).toBe('2026-03-28T18:00');
    expect(seriesDates(new Date(at(9, 0)), 3, { everyDays: 2.4, hour: 8, minute: 30 }, at(9, 0)).map(localDateTimeText)).toEqual([
      '2026-03-29T08:30',
      '2026-03-31T08:30',
      '2026-04-02T08:30',
    ]);
    expect(seriesDates(new Date(at(9, 0)), 0, { everyDays: 1, hour: 8, minute: 0 }, at(9, 0))).toEqual([]);
  });

  it('hashes what was approved: the content hash of the fixture matches the flow', async () => {
    const prepared = await preparedFixture({ accountId: 'ig-1' });
    expect(await deliveryContentHash(prepared, { accountId: 'ig-1', scheduledAt: null })).toBe(prepared.contentHash);
  });
});
