import { afterEach, describe, expect, it, vi } from 'vitest';
import { setLanguage } from '../i18n';
import { memoryStorage } from '../store/storage';
import { preparedFixture } from './fakeKestro';
import {
  approvalHash,
  coalescingCopy,
  createPublicationStore,
  DISMISSED_KEY,
  draftsAwaitingApproval,
  isCancellable,
  jobFromDraft,
  jobStatusText,
  JOBS_KEY,
  mayPublish,
  newPublicationJob,
  previousDraftFor,
  publishRole,
  readJobs,
  SAVED_AT_KEY,
  roleClass,
  unsentPublicationCount,
  whenText,
  type PublicationJob,
  type SocialDraft,
} from './jobs';

afterEach(() => setLanguage('sv'));

const NOW = new Date(2026, 5, 10, 12, 0, 0).getTime();

function storeWith(items: Record<string, string> = {}, listDrafts = vi.fn(async () => ({ drafts: [], next_cursor: null }))) {
  const storage = memoryStorage();
  for (const [k, v] of Object.entries(items)) storage.setItem(k, v);
  let now = NOW;
  const wake = vi.fn();
  const store = createPublicationStore({ storage, now: () => now, wake, listDrafts });
  return { store, storage, wake, listDrafts, tick: (ms: number) => (now += ms) };
}

let serial = 0;
async function job(fields: Partial<PublicationJob> = {}, fixture: Parameters<typeof preparedFixture>[0] = {}): Promise<PublicationJob> {
  const prepared = await preparedFixture(fixture);
  const made = newPublicationJob({
    prepared,
    action: fields.action ?? 'publish',
    workspace: 'ws-1',
    accountId: 'ig-1',
    accountName: 'sommarcafe',
    scheduledAt: null,
    contentHash: `${(serial++).toString(16)}`.padStart(64, '0'),
    now: NOW,
  });
  return { ...made, ...fields };
}

describe('the job store', () => {
  it('puts an enqueued job first, replacing one with the same id, saves and wakes the runner', async () => {
    const { store, storage, wake } = storeWith();
    const a = await job({ createdAt: NOW - 2 });
    const b = await job({ createdAt: NOW - 1 });
    await store.getState().enqueue(a);
    await store.getState().enqueue(b);
    await store.getState().enqueue({ ...a, createdAt: NOW, title: 'Ny' });
    expect(store.getState().jobs.map((j) => [j.id, j.title])).toEqual([
      [a.id, 'Ny'],
      [b.id, 'Sommar'],
    ]);
    expect(JSON.parse(storage.getItem(JOBS_KEY) as string)).toHaveLength(2);
    expect(wake).toHaveBeenCalledTimes(3);
  });

  it('keeps every unfinished job and the 40 most recently updated finished ones', async () => {
    const { store } = storeWith();
    const finished = await Promise.all(
      Array.from({ length: 45 }, (_, i) => job({ status: 'published', createdAt: NOW - 100 + i, updatedAt: NOW - 1000 + i })),
    );
    const unfinished = await Promise.all([job({ createdAt: NOW - 500, updatedAt: 0 }), job({ createdAt: NOW - 400, updatedAt: 0 })]);
    store.setState({ jobs: [...finished, ...unfinished] });
    const fresh = await job({ createdAt: NOW });
    await store.getState().enqueue(fresh);
    const ids = store.getState().jobs.map((j) => j.id);
    expect(ids).toHaveLength(43);
    expect(ids[0]).toBe(fresh.id);
    for (const u of unfinished) expect(ids).toContain(u.id);
    for (const f of finished.slice(0, 5)) expect(ids).not.toContain(f.id);
    const created = store.getState().jobs.map((j) => j.createdAt);
    expect(created).toEqual([...created].sort((x, y) => y - x));
  });

  it('cancels only jobs that are not sending and not finished', async () => {
    const { store } = storeWith();
    const cases: [Partial<PublicationJob>, boolean][] = [
      [{ status: 'waiting' }, true],
      [{ status: 'uploading' }, true],
      [{ status: 'draft', action: 'publish' }, true],
      [{ status: 'sending' }, false],
      [{ status: 'published' }, false],
      [{ status: 'failed' }, false],
      [{ status: 'queued' }, false],
      [{ status: 'draft', action: 'draft', postId: 'd1' }, false],
    ];
    for (const [fields, cancels] of cases) {
      const j = await job(fields);
      store.setState({ jobs: [j] });
      expect(isCancellable(j), JSON.stringify(fields)).toBe(cancels);
      expect(store.getState().cancel(j.id), JSON.stringify(fields)).toBe(cancels);
      expect(store.getState().jobs.length, JSON.stringify(fields)).toBe(cancels ? 0 : 1);
    }
  });

  it('retries a failed job from the start and wakes the runner', async () => {
    const { store, wake } = storeWith();
    const failed = await job({ status: 'failed', attempts: 7, nextAt: 1, error: { code: 'x', message: 'x', action: 'none' } });
    store.setState({ jobs: [failed] });
    store.getState().retry(failed.id);
    const after = store.getState().jobs[0];
    expect(after).toMatchObject({ status: 'waiting', attempts: 0, nextAt: NOW });
    expect(after.error).toBeUndefined();
    expect(wake).toHaveBeenCalledOnce();
  });

  it('reads stored lists tolerantly', () => {
    const good = { id: 'publish:1', prepared: {} };
    const cases: [string | undefined, number][] = [
      [undefined, 0],
      ['not json', 0],
      ['{"id":"x"}', 0],
      [JSON.stringify([good, { id: 'no-prepared' }, { id: 3, prepared: {} }, 'text', null, { id: 'null', prepared: null }]), 1],
    ];
    for (const [text, count] of cases) {
      const { store } = storeWith(text === undefined ? {} : { [JOBS_KEY]: text });
      expect(store.getState().jobs, String(text)).toHaveLength(count);
    }
    const { store } = storeWith({ [DISMISSED_KEY]: JSON.stringify(['a', 1, null, 'b']) });
    expect(store.getState().dismissed).toEqual(['a', 'b']);
    expect(storeWith({ [DISMISSED_KEY]: '{' }).store.getState().dismissed).toEqual([]);
  });

  it('keeps the last 400 dismissed ids and hides a removed job’s draft', async () => {
    const { store, storage } = storeWith();
    store.getState().dismissDraft(Array.from({ length: 400 }, (_, i) => `id-${i}`));
    store.getState().dismissDraft(['id-5', 'new', '']);
    const list = store.getState().dismissed;
    expect(list).toHaveLength(400);
    expect(list[0]).toBe('id-1');
    expect(list.slice(-2)).toEqual(['id-5', 'new']);
    const j = await job({ postId: 'draft-9' });
    store.setState({ jobs: [j] });
    store.getState().dismiss(j.id);
    expect(store.getState().jobs).toEqual([]);
    expect(JSON.parse(storage.getItem(DISMISSED_KEY) as string).at(-1)).toBe('draft-9');
  });

  it('opens the panel marking everything seen, and the series sheet closes it', async () => {
    const { store } = storeWith();
    store.setState({ jobs: [await job({ unseen: true })] });
    store.getState().focusEntry('job:x');
    expect(store.getState()).toMatchObject({ panelOpen: true, panelFocus: 'job:x' });
    expect(store.getState().jobs[0].unseen).toBeUndefined();
    store.getState().setSeriesOpen(true);
    expect(store.getState()).toMatchObject({ panelOpen: false, panelFocus: null, seriesOpen: true });
  });
});

describe('the synced copy', () => {
  it('writes the newest list given and settles every save once it is written', async () => {
    const writes: string[] = [];
    const gates: (() => void)[] = [];
    let failNext = false;
    const copy = coalescingCopy(
      (text) =>
        new Promise<void>((resolve, reject) => {
          writes.push(text);
          const fail = failNext;
          gates.push(() => (fail ? reject(new Error('disk full')) : resolve()));
        }),
      async () => null,
    );
    const first = copy.save('1');
    const second = copy.save('2');
    const third = copy.save('3');
    expect(writes).toEqual(['1']);
    gates.shift()!();
    expect(await first).toBe(true);
    await Promise.resolve();
    expect(writes).toEqual(['1', '3']);
    failNext = true;
    const fourth = copy.save('4');
    gates.shift()!();
    expect([await second, await third]).toEqual([true, true]);
    await Promise.resolve();
    gates.shift()!();
    expect(await fourth).toBe(false);
    expect(writes).toEqual(['1', '3', '4']);
  });

  it('takes the copy at start only when it is newer than the page’s own list', async () => {
    const saved: string[] = [];
    const durable = (text: string | null) => ({ save: async (t: string) => (saved.push(t), true), read: async () => text });
    const kept = await job({ id: 'publish:kept' });
    const lost = await job({ id: 'publish:lost' });
    const page = { [JOBS_KEY]: JSON.stringify([kept]), [SAVED_AT_KEY]: '500' };
    const cases: [string | null, string[]][] = [
      [JSON.stringify({ savedAt: 501, jobs: [lost, kept] }), ['publish:lost', 'publish:kept']],
      [JSON.stringify({ savedAt: 500, jobs: [lost] }), ['publish:kept']],
      [JSON.stringify({ savedAt: 499, jobs: [lost] }), ['publish:kept']],
      ['not json', ['publish:kept']],
      [null, ['publish:kept']],
    ];
    for (const [text, ids] of cases) {
      const storage = memoryStorage();
      for (const [k, v] of Object.entries(page)) storage.setItem(k, v);
      const store = createPublicationStore({ storage, now: () => NOW, wake: () => {}, listDrafts: async () => ({}), durable: durable(text) });
      await store.getState().restore();
      expect(store.getState().jobs.map((j) => j.id), String(text)).toEqual(ids);
      expect(readJobs(storage.getItem(JOBS_KEY)).map((j) => j.id), String(text)).toEqual(ids);
    }
    // Every change is copied with its stamp, the list as the page stores it.
    const storage = memoryStorage();
    const store = createPublicationStore({ storage, now: () => NOW, wake: () => {}, listDrafts: async () => ({}), durable: durable(null) });
    expect(await store.getState().enqueue(kept)).toBe(true);
    const copies = saved.length;
    store.getState().update(kept.id, { title: 'Ny' });
    store.getState().update(kept.id, { attempts: 3 });
    await Promise.resolve();
    expect(saved.length - copies, 'two changes in one turn, one write').toBe(1);
    const last = JSON.parse(saved.at(-1)!);
    expect(last.savedAt).toBe(Number(storage.getItem(SAVED_AT_KEY)));
    expect(last.jobs).toEqual(JSON.parse(storage.getItem(JOBS_KEY)!));
    expect(last.jobs[0].title).toBe('Ny');
  });
});

describe('Kestro drafts for the lists', () => {
  it('loads pages for one workspace and viewer, and drops answers for another', async () => {
    let answer: (value: unknown) => void = () => {};
    const listDrafts = vi.fn(
      (_ws: string, _limit: number, cursor: string | undefined) =>
        new Promise((resolve) => {
          answer = resolve;
          void cursor;
        }),
    );
    const { store } = storeWith({}, listDrafts as never);
    await store.getState().loadRemote('ws-1', true, 'a@x.se');
    expect(listDrafts).not.toHaveBeenCalled();

    const first = store.getState().loadRemote('ws-1', false, 'a@x.se');
    void store.getState().loadRemote('ws-1', false, 'a@x.se');
    expect(listDrafts).toHaveBeenCalledTimes(1);
    expect(listDrafts).toHaveBeenLastCalledWith('ws-1', 25, undefined);
    answer({ drafts: [{ id: 'd1', client_handoff_id: 'h1' }], next_cursor: 'c2' });
    await first;
    expect(store.getState().remote).toMatchObject({ workspace: 'ws-1', nextCursor: 'c2', loading: false, loadedAt: NOW });
    expect(store.getState().remote.drafts[0]).toMatchObject({ id: 'd1', urls: [], targets: [] });

    const more = store.getState().loadRemote('ws-1', true, 'a@x.se');
    expect(listDrafts).toHaveBeenLastCalledWith('ws-1', 25, 'c2');
    answer({ drafts: [{ id: 'd1b', client_handoff_id: 'h1' }, { id: 'd2', client_handoff_id: 'h2' }], next_cursor: null });
    await more;
    expect(store.getState().remote.drafts.map((d) => d.id)).toEqual(['d1', 'd2']);

    const stale = store.getState().loadRemote('ws-1', false, 'a@x.se');
    const staleAnswer = answer;
    const other = store.getState().loadRemote('ws-2', false, 'a@x.se');
    answer({ drafts: [{ id: 'other' }], next_cursor: null });
    await other;
    staleAnswer({ drafts: [{ id: 'stale' }], next_cursor: 'zz' });
    await stale;
    expect(store.getState().remote.workspace).toBe('ws-2');
    expect(store.getState().remote.drafts.map((d) => d.id)).toEqual(['other']);
  });

  it('keeps its drafts on a failure unless access was lost', async () => {
    for (const [error, kept] of [
      ['ksErr.network', 1],
      ['ksErr.permission', 0],
      ['workspace access unavailable', 0],
    ] as const) {
      const listDrafts = vi.fn().mockResolvedValueOnce({ drafts: [{ id: 'd1' }], next_cursor: 'c' }).mockRejectedValueOnce(error);
      const { store } = storeWith({}, listDrafts);
      await store.getState().loadRemote('ws-1', false, 'v');
      await store.getState().loadRemote('ws-1', false, 'v');
      expect(store.getState().remote.drafts, error).toHaveLength(kept);
      expect(store.getState().remote.error, error).toBe(error);
      expect(store.getState().remote.loading).toBe(false);
    }
  });

  it('lists drafts awaiting approval, oldest first, leaving out those a job approves', () => {
    const drafts = [
      { id: 'a', status: 'review', handed_over_at: '2026-06-02T10:00:00Z', urls: [], targets: [] },
      { id: 'b', status: 'review', updated_at: '2026-06-01T10:00:00Z', urls: [], targets: [] },
      { id: 'c', status: 'review', delivery_state: 'deleted', urls: [], targets: [] },
      { id: 'd', status: 'draft', urls: [], targets: [] },
      { id: 'e', status: 'review', updated_at: 'never', urls: [], targets: [] },
      { id: 'f', status: 'review', urls: [], targets: [] },
    ] as SocialDraft[];
    expect(draftsAwaitingApproval(drafts, ['f']).map((d) => d.id)).toEqual(['e', 'b', 'a']);
  });
});

describe('roles', () => {
  const account = (role: string) => ({ signedIn: true, workspaces: [{ id: 'ws-1', role }] });

  it('classes the role of the chosen workspace', () => {
    const cases: [string, string][] = [
      ['owner', 'publish'],
      ['Admin', 'publish'],
      ['superadmin', 'publish'],
      ['marketing', 'publish'],
      ['  EDITOR ', 'approval'],
      ['member', 'none'],
      ['support', 'none'],
      ['designer', 'unknown'],
      ['', 'unknown'],
    ];
    for (const [role, cls] of cases) expect(roleClass(account(role), 'ws-1'), role).toBe(cls);
    expect(roleClass({ signedIn: false, workspaces: [{ id: 'ws-1', role: 'owner' }] }, 'ws-1')).toBe('unknown');
    expect(roleClass(account('owner'), 'ws-9')).toBe('unknown');
  });

  it('lets an unknown role publish until the workspace is marked', () => {
    expect(mayPublish(publishRole(account('designer'), 'ws-1', new Set()))).toBe(true);
    expect(publishRole(account('designer'), 'ws-1', new Set(['ws-1']))).toBe('approval');
    expect(publishRole(account('member'), 'ws-1', new Set(['ws-1']))).toBe('approval');
    expect(publishRole(account('owner'), 'ws-1', new Set(['ws-1']))).toBe('publish');
    expect(mayPublish('approval')).toBe(false);
    expect(mayPublish('none')).toBe(false);
  });
});

describe('jobs from Kestro drafts', () => {
  const draft: SocialDraft = {
    id: 'd7',
    status: 'review',
    title: 'Vår',
    caption: 'Blommor',
    format: 'reel',
    urls: ['https://media/v.mp4'],
    cover_url: 'https://media/c.jpg',
    alt_text: 'Tulpaner',
    first_comment: 'Mer',
    targets: [],
  };

  it('approves under a hash of the draft, the account and the time', async () => {
    const at = '2026-06-11T16:00:00.000Z';
    const a = await approvalHash(draft, 'ig-1', at);
    expect(a).toMatch(/^[0-9a-f]{64}$/);
    expect(await approvalHash(draft, 'ig-1', at)).toBe(a);
    expect(await approvalHash(draft, 'ig-2', at)).not.toBe(a);
    expect(await approvalHash(draft, 'ig-1', '2026-06-11T17:00:00.000Z')).not.toBe(a);

    const job = await jobFromDraft({ draft, action: 'publish', workspace: 'ws-1', accountId: 'ig-1', accountName: 'cafe', scheduledAt: at, now: NOW });
    expect(job).toMatchObject({
      id: `publish:${await approvalHash(draft, 'ig-1', null)}`,
      scheduledAt: null,
      postId: 'd7',
      thumb: 'https://media/c.jpg',
      itemCount: 1,
      status: 'waiting',
      remote: { draftId: 'd7', expected: { title: 'Vår', caption: 'Blommor', format: 'reel', media_urls: ['https://media/v.mp4'] } },
    });
    expect(Object.keys(job.remote!.expected)).toEqual(['title', 'caption', 'format', 'media_urls']);
    expect(job.prepared.items[0]).toEqual({ kind: 'video', path: 'https://media/v.mp4', width: 1080, height: 1920, bytes: 0, sha256: '', pageId: 'remote-1' });
    expect(job.prepared.altTexts).toEqual(['Tulpaner']);
    expect(job.prepared.social).toEqual({ caption: 'Blommor', hashtags: [], firstComment: 'Mer' });
    await expect(jobFromDraft({ draft: { ...draft, id: undefined }, action: 'publish', workspace: 'w', accountId: null, accountName: '', scheduledAt: null })).rejects.toBe(
      'not_found',
    );
  });
});

describe('the previous draft of a job', () => {
  it('is the newest draft job of the same workspace, format and media', async () => {
    const mine = await job({ action: 'draft', id: 'draft:new' }, { caption: 'Ny' });
    const older = await job({ action: 'draft', id: 'draft:old', postId: 'p-old', status: 'draft', updatedAt: NOW - 10, urls: ['u1', 'u2', 'u3'] });
    const newer = { ...older, id: 'draft:newer', postId: 'p-newer', updatedAt: NOW - 5 };
    const others = [
      { ...older, id: 'x1', postId: 'p1', status: 'failed' as const, updatedAt: NOW },
      { ...older, id: 'x2', postId: 'p2', workspace: 'ws-2', updatedAt: NOW },
      { ...older, id: 'x3', updatedAt: NOW, postId: undefined },
      { ...older, id: 'x4', postId: 'p4', action: 'publish' as const, updatedAt: NOW },
      { ...(await job({ action: 'draft', postId: 'p5' }, { seed: 'z' })), id: 'x5', updatedAt: NOW },
    ];
    const found = previousDraftFor([mine, older, newer, ...others], mine);
    expect(found).toMatchObject({ postId: 'p-newer', jobId: 'draft:newer', coverSha256: null });
    expect(found?.written).toMatchObject({ caption: 'Sommar på Gotland', mediaUrls: ['u1', 'u2', 'u3'], collaborators: [] });
    expect(previousDraftFor(others, mine)).toBeUndefined();
  });

  it('for a publish job is a plain draft of the same text only', async () => {
    const drafted = await job({ action: 'draft', id: 'draft:d', postId: 'p-d', status: 'draft' });
    const publish = await job({ action: 'publish' });
    expect(previousDraftFor([drafted], publish)?.postId).toBe('p-d');
    const otherText = await job({ action: 'publish' }, { caption: 'Annat' });
    expect(previousDraftFor([drafted], otherText)).toBeUndefined();
    expect(previousDraftFor([{ ...drafted, forApproval: true }], publish)).toBeUndefined();
  });
});

describe('counts and texts', () => {
  it('counts unsent publications', async () => {
    const jobs = await Promise.all([
      job({ status: 'waiting' }),
      job({ status: 'sending', postId: 'p' }),
      job({ status: 'queued', postId: 'p' }),
      job({ status: 'queued' }),
      job({ action: 'draft', status: 'waiting' }),
      job({ status: 'published' }),
      job({ status: 'draft', forApproval: true, postId: 'p' }),
    ]);
    expect(unsentPublicationCount(jobs)).toBe(3);
  });

  it('writes the status line of a job', async () => {
    setLanguage('en');
    const err = { code: 'ksErr.network', message: 'No connection.', action: 'retry' as const };
    const cases: [Partial<PublicationJob>, string][] = [
      [{ status: 'waiting' }, 'Waiting to be sent …'],
      [{ status: 'waiting', error: err }, 'No connection.'],
      [{ status: 'uploading', itemCount: 3 }, 'Uploading 3 images …'],
      [{ status: 'uploading', itemCount: 1 }, 'Uploading …'],
      [{ status: 'sending' }, 'Sending to Kestro …'],
      [{ status: 'sending', remote: { draftId: 'd', expected: { title: '', caption: '', format: '', media_urls: [] } } }, 'Approving and sending …'],
      [{ status: 'draft', forApproval: true, replacedDraft: 'draft_locked' }, 'Waiting for approval. An owner or admin publishes it.'],
      [{ status: 'draft', replacedDraft: 'content_changed', updatedDraft: true }, 'The earlier draft had been changed in Zovidi, so this became a new draft. The old one is still there.'],
      [{ status: 'draft', replacedDraft: 'draft_locked' }, 'The earlier draft had already been handed to Social, so this became a new draft.'],
      [{ status: 'draft', updatedDraft: true }, 'The draft in Kestro is updated. Nothing is published.'],
      [{ status: 'draft' }, 'Draft in Kestro. Nothing is published.'],
      [{ status: 'queued' }, 'Publishing shortly …'],
      [{ status: 'publishing' }, 'Publishing now …'],
      [{ status: 'published' }, 'Published'],
      [{ status: 'failed' }, "Couldn't be published."],
      [{ status: 'failed', error: err }, 'No connection.'],
    ];
    for (const [fields, text] of cases) expect(jobStatusText(await job(fields)), JSON.stringify(fields)).toBe(text);
    const scheduled = await job({ status: 'scheduled', scheduledAt: new Date().toISOString() });
    expect(jobStatusText(scheduled)).toMatch(/^Scheduled today \d{1,2}:\d{2}/);
  });

  it('says when in words near today and as a date further away', () => {
    const now = new Date(2026, 5, 10, 12, 0).getTime();
    const at = (days: number, h: number, m: number) => new Date(2026, 5, 10 + days, h, m).getTime();
    setLanguage('sv');
    expect(whenText(at(0, 9, 5), now)).toBe('i dag 09:05');
    expect(whenText(at(1, 18, 0), now)).toBe('i morgon 18:00');
    expect(whenText(at(-1, 7, 30), now)).toBe('i går 07:30');
    setLanguage('en');
    expect(whenText(at(0, 9, 5), now)).toMatch(/^today 9:05\s?AM$/);
    expect(whenText(at(5, 18, 0), now)).toMatch(/^Mon, Jun 15.*6:00\s?PM$/);
    for (const bad of [null, undefined, '', 'soon', {}]) expect(whenText(bad, now)).toBe('');
  });
});
