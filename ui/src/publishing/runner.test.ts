import { createHash } from 'node:crypto';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setLanguage, translate } from '../i18n';
import { memoryStorage, type KeyValueStorage } from '../store/storage';
import { FakeKestro, preparedFixture } from './fakeKestro';
import { deliveryHandoffId, sendDelivery, type SendApi } from './flow';
import { createPublicationStore, jobFromDraft, JOBS_KEY, NEVER, newPublicationJob, type DurableCopy, type PublicationJob } from './jobs';
import { createPublicationRunner, shortPostAddress } from './runner';

const START = new Date(2026, 5, 10, 12, 0, 0).getTime();

beforeEach(() => {
  // The web crypto digest settles off the thread, out of the fake clock's reach; this one settles at once.
  vi.spyOn(crypto.subtle, 'digest').mockImplementation(async (_algorithm, data) => {
    const bytes = data instanceof ArrayBuffer ? new Uint8Array(data) : new Uint8Array((data as ArrayBufferView).buffer);
    return Uint8Array.from(createHash('sha256').update(bytes).digest()).buffer;
  });
  vi.useFakeTimers();
  vi.setSystemTime(START);
  setLanguage('en');
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  setLanguage('sv');
});

interface Setup {
  kestro?: FakeKestro;
  storage?: KeyValueStorage;
  durable?: DurableCopy;
  signedIn?: () => boolean;
  api?: (base: SendApi) => SendApi;
}

function setup(options: Setup = {}) {
  const kestro = options.kestro ?? new FakeKestro();
  const storage = options.storage ?? memoryStorage();
  const notices: { title: string; body: string }[] = [];
  const reports: string[] = [];
  const prunes: string[][] = [];
  const base = kestro.api();
  const sendApi = options.api ? options.api(base) : base;
  let wake = () => {};
  const store = createPublicationStore({
    storage,
    now: () => Date.now(),
    wake: () => wake(),
    listDrafts: async () => ({ drafts: [] }),
    ...(options.durable ? { durable: options.durable } : {}),
  });
  const runner = createPublicationRunner({
    store,
    now: () => Date.now(),
    send: sendDelivery,
    sendApi,
    approve: base.approve,
    delivery: (id, ws, payload) => sendApi.delivery(id, ws, payload),
    notify: async (title, body) => void notices.push({ title, body }),
    prune: async (keep) => void prunes.push(keep),
    report: (area, code) => void reports.push(`${area}:${code}`),
  });
  wake = runner.wakeRunner;
  const stop = runner.start({ isSignedIn: options.signedIn });
  const job = (id: string) => store.getState().jobs.find((j) => j.id === id) as PublicationJob;
  return { kestro, storage, store, runner, stop, notices, reports, prunes, job };
}

async function publishJob(action: 'publish' | 'schedule' | 'draft' = 'publish', scheduledAt: string | null = null, options = {}) {
  const accountId = action === 'draft' ? null : 'ig-1';
  const prepared = await preparedFixture({ accountId, scheduledAt, ...options });
  return newPublicationJob({
    prepared,
    action,
    workspace: 'ws-1',
    accountId,
    accountName: 'sommarcafe',
    scheduledAt,
    contentHash: prepared.contentHash,
  });
}

const flush = (ms: number) => vi.advanceTimersByTimeAsync(ms);

// The pause (in seconds) each failure of the job set, as it was set.
function pausesOf(t: ReturnType<typeof setup>, id: string): number[] {
  const pauses: number[] = [];
  let attempts = 0;
  t.store.subscribe((s) => {
    const j = s.jobs.find((x) => x.id === id);
    if (j && j.status === 'waiting' && j.attempts !== attempts) pauses.push((j.nextAt - Date.now()) / 1000);
    attempts = j?.attempts ?? 0;
  });
  return pauses;
}

describe('sending a publication', () => {
  it('follows a post from queued through scheduling to published with one notice', async () => {
    const t = setup();
    const j = await publishJob();
    await t.store.getState().enqueue(j);
    await flush(60);
    const sent = t.job(j.id);
    expect(sent).toMatchObject({ status: 'queued', attempts: 0 });
    expect(sent.nextAt - Date.now()).toBeLessThanOrEqual(5_000);
    t.kestro.advance(sent.postId!);
    await flush(6_500);
    expect(t.job(j.id).status).toBe('publishing');
    t.kestro.advance(sent.postId!);
    await flush(11_500);
    expect(t.job(j.id)).toMatchObject({ status: 'published', unseen: true, nextAt: NEVER, permalink: `https://www.instagram.com/p/${sent.postId}/?igsh=abc` });
    await flush(60_000);
    expect(t.notices).toEqual([
      { title: 'Published on @sommarcafe', body: `“Sommar” is now on Instagram.\ninstagram.com/p/${sent.postId}/` },
    ]);
    expect(t.kestro.creations).toHaveLength(1);
    expect(t.kestro.posts).toHaveLength(1);
    t.stop();
  });

  it('waits 30, 60 and 120 s after three server errors, then sends', async () => {
    const t = setup();
    t.kestro.fail('create', 'ksErr.server', 3);
    const j = await publishJob();
    const pauses = pausesOf(t, j.id);
    await t.store.getState().enqueue(j);
    await flush(60);
    expect(t.job(j.id)).toMatchObject({ status: 'waiting', error: { code: 'ksErr.server', action: 'retry' } });
    await flush(30_000 + 60_000 + 120_000 + 3 * 1_500);
    expect(pauses).toEqual([30, 60, 120]);
    expect(t.job(j.id).status).toBe('queued');
    t.stop();
  });

  it('fails after the sixteenth failure, with one notice and a diagnostics report', async () => {
    const t = setup();
    t.kestro.fail('create', 'ksErr.server', 16);
    // A schedule a day ahead outlives every pause.
    const j = await publishJob('schedule', new Date(START + 86_400_000).toISOString());
    const pauses = pausesOf(t, j.id);
    await t.store.getState().enqueue(j);
    await flush(60);
    while (t.job(j.id).status === 'waiting') await flush(t.job(j.id).nextAt - Date.now() + 1_500);
    expect(pauses).toEqual([30, 60, 120, 240, 480, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600]);
    expect(t.job(j.id)).toMatchObject({ status: 'failed', nextAt: NEVER, unseen: true, error: { code: 'ksErr.server', action: 'retry' } });
    expect(t.notices).toEqual([{ title: "The post couldn't be published", body: `“Sommar”: ${t.job(j.id).error!.message}` }]);
    expect(t.reports).toEqual(['delivery:ksErr.server']);
    expect(t.kestro.creations).toEqual([]);
    t.stop();
  });

  it('waits 30 s at a time while signed out without counting an attempt', async () => {
    let signedIn = false;
    const t = setup({ signedIn: () => signedIn });
    const j = await publishJob();
    await t.store.getState().enqueue(j);
    for (let i = 0; i < 4; i++) await flush(30_000);
    expect(t.job(j.id)).toMatchObject({ status: 'waiting', attempts: 0, error: { code: 'ksErr.signedOut', action: 'signin' } });
    expect(t.job(j.id).nextAt - Date.now()).toBeLessThanOrEqual(30_000);
    expect(t.kestro.creations).toEqual([]);
    signedIn = true;
    t.runner.wakeWaitingJobs();
    await flush(60);
    expect(t.job(j.id).status).toBe('queued');
    t.stop();
  });

  it('treats an editor’s publish as waiting for approval and tells the person', async () => {
    const t = setup();
    t.kestro.role = 'designer';
    const j = await publishJob();
    await t.store.getState().enqueue(j);
    await flush(60);
    expect(t.job(j.id)).toMatchObject({ status: 'draft', forApproval: true, nextAt: NEVER, unseen: true });
    expect(t.notices).toEqual([{ title: 'Sent for approval', body: '“Sommar” is waiting for an owner or admin to approve it.' }]);
    expect(t.kestro.posts).toEqual([]);
    t.stop();
  });

  it('ends a job cancelled during its upload without a word', async () => {
    let release: () => void = () => {};
    const gate = new Promise<void>((resolve) => (release = resolve));
    const t = setup({ api: (base) => ({ ...base, createDraft: async (r) => (await gate, base.createDraft(r)) }) });
    const j = await publishJob();
    await t.store.getState().enqueue(j);
    await flush(60);
    expect(t.job(j.id).status).toBe('uploading');
    expect(t.store.getState().cancel(j.id)).toBe(true);
    release();
    await flush(5_000);
    expect(t.store.getState().jobs).toEqual([]);
    expect(t.notices).toEqual([]);
    expect(t.kestro.posts).toEqual([]);
    t.stop();
  });

  it('after a lost publish answer reads the post and never posts it twice', async () => {
    const t = setup();
    t.kestro.fail('post', 'ksErr.network', 1, true);
    const j = await publishJob();
    await t.store.getState().enqueue(j);
    await flush(60);
    expect(t.job(j.id)).toMatchObject({ status: 'waiting', attempts: 1 });
    const postId = t.job(j.id).postId!;
    t.kestro.advance(postId);
    t.kestro.advance(postId);
    await flush(31_500);
    expect(t.job(j.id).status).toBe('published');
    expect(t.kestro.posts).toHaveLength(1);
    expect(t.kestro.draftsFor(deliveryHandoffId(j.contentHash, 'publish'))).toHaveLength(1);
    t.stop();
  });
});

// The synced copy as the disk holds it: a write lands only when let through, and one not
// let through when the application dies is lost with the page's storage.
function slowDisk() {
  let disk: string | null = null;
  let held: (() => void)[] = [];
  let open = false;
  const copy: DurableCopy = {
    save: (text) =>
      new Promise<boolean>((resolve) => {
        const land = () => ((disk = text), resolve(true));
        if (open) land();
        else held.push(land);
      }),
    read: async () => disk,
  };
  return {
    copy,
    letThrough: () => held.splice(0).forEach((land) => land()),
    die: () => void (held = []),
    openUp: () => void (open = true),
  };
}

describe('the whole application killed while it sends', () => {
  it.each([
    ['while the post id is on its way to the disk', false],
    ['right after the delivery request went out', true],
  ])('%s, a new start posts the delivery once', async (_instant, requestSent) => {
    const kestro = new FakeKestro();
    const posted: string[] = [];
    const counting = (base: SendApi): SendApi => ({
      ...base,
      delivery: (id, ws, payload) => {
        if (payload !== undefined && payload !== null) posted.push(id);
        return base.delivery(id, ws, payload);
      },
    });
    const disk = slowDisk();
    const first = setup({ kestro, durable: disk.copy, api: counting });
    const j = await publishJob();
    const stored = first.store.getState().enqueue(j);
    await flush(0);
    disk.letThrough();
    expect(await stored).toBe(true);
    await flush(60);
    // The draft is made and its id is in the list, but not yet on the disk: nothing is delivered.
    expect(first.job(j.id).postId).toBeDefined();
    expect(posted).toEqual([]);
    if (requestSent) {
      disk.letThrough();
      await flush(0);
      expect(posted).toHaveLength(1);
    }
    first.stop();
    disk.die();

    disk.openUp();
    const again = setup({ kestro, durable: disk.copy, api: counting, storage: memoryStorage() });
    await flush(60);
    expect(again.job(j.id).status).toBe('queued');
    expect(posted).toHaveLength(1);
    expect(kestro.posts).toHaveLength(1);
    expect(kestro.draftsFor(deliveryHandoffId(j.contentHash, 'publish'))).toHaveLength(1);
    again.stop();
  });
});

describe('expiry', () => {
  it('fails a publish job that waited more than an hour, unless its post went out', async () => {
    const t = setup();
    t.kestro.fail('create', 'ksErr.network', 1);
    const never = await publishJob();
    await t.store.getState().enqueue(never);
    await flush(60);
    vi.setSystemTime(Date.now() + 61 * 60_000);
    await flush(31_500);
    expect(t.job(never.id)).toMatchObject({ status: 'failed', error: { code: 'approval_expired' } });
    expect(t.job(never.id).error!.message).toBe(
      "The post didn't go out within an hour of the approval, so it wasn't published. Review and approve it again.",
    );
    expect(t.kestro.creations).toEqual([]);

    const u = setup();
    u.kestro.fail('post', 'ksErr.network', 1, true);
    const delivered = await publishJob();
    await u.store.getState().enqueue(delivered);
    await flush(60);
    vi.setSystemTime(Date.now() + 61 * 60_000);
    await flush(31_500);
    expect(u.job(delivered.id).status).toBe('queued');
    expect(u.kestro.posts).toHaveLength(1);
    t.stop();
    u.stop();
  });

  it('misses a schedule reached 20 s before its time and sends one reached 3 minutes before', async () => {
    const t = setup({ signedIn: () => false });
    const late = await publishJob('schedule', new Date(START + 50_000).toISOString());
    const early = await publishJob('schedule', new Date(START + 180_000 + 31_000).toISOString(), { seed: 'b' });
    await t.store.getState().enqueue(late);
    await t.store.getState().enqueue(early);
    await flush(31_000);
    expect(t.job(late.id)).toMatchObject({ status: 'failed', error: { code: 'schedule_missed', action: 'reschedule' } });
    expect(t.job(early.id).status).toBe('waiting');
    t.stop();
    const u = setup({ storage: t.storage });
    u.runner.wakeWaitingJobs();
    await flush(60);
    expect(u.job(early.id).status).toBe('scheduled');
    u.stop();
  });
});

describe('following a sent post', () => {
  async function queued() {
    const t = setup();
    const j = await publishJob();
    await t.store.getState().enqueue(j);
    await flush(60);
    return { t, j, postId: t.job(j.id).postId! };
  }

  it('keeps polling through server errors', async () => {
    const { t, j, postId } = await queued();
    t.kestro.fail('read', 'ksErr.server', 20);
    const pauses: number[] = [];
    while (pauses.length < 20) {
      const before = t.job(j.id).attempts;
      await flush(t.job(j.id).nextAt - Date.now() + 1_500);
      if (t.job(j.id).attempts !== before) pauses.push(Math.round((t.job(j.id).nextAt - Date.now()) / 1000));
    }
    expect(t.job(j.id).status).toBe('queued');
    expect(t.job(j.id).error).toBeUndefined();
    expect(Math.max(...pauses)).toBeLessThanOrEqual(600);
    t.kestro.advance(postId);
    t.kestro.advance(postId);
    await flush(601_000);
    expect(t.job(j.id).status).toBe('published');
    t.stop();
  });

  it('fails a post Kestro no longer knows, or drops it when a new time replaced it', async () => {
    const { t, j, postId } = await queued();
    t.kestro.remove(postId);
    await flush(6_500);
    expect(t.job(j.id)).toMatchObject({ status: 'failed', error: { code: 'not_found' } });

    const second = await queued();
    second.t.store.getState().update(second.j.id, { replacedBy: 'schedule:other' });
    second.t.kestro.remove(second.postId);
    await flush(6_500);
    expect(second.t.store.getState().jobs).toEqual([]);
    expect(second.t.notices).toEqual([]);
    t.stop();
    second.t.stop();
  });

  it('fails with Kestro’s reason when the delivery failed', async () => {
    const cases: [string, Record<string, unknown>][] = [
      ['past_schedule', { code: 'past_schedule', action: 'reschedule', message: translate('finish.error.pastSchedule') }],
      ['Media expired at Instagram', { code: 'delivery_failed_use_zovidi', action: 'zovidi', detail: 'Media expired at Instagram' }],
    ];
    for (const [message, error] of cases) {
      const { t, j, postId } = await queued();
      t.kestro.set(postId, { status: 'failed', error_msg: ` ${message} ` });
      await flush(6_500);
      expect(t.job(j.id).status).toBe('failed');
      expect(t.job(j.id).error, message).toMatchObject(error);
      if (!('detail' in error)) expect(t.job(j.id).error).not.toHaveProperty('detail');
      t.stop();
    }
  });

  it('raises one notice for a post polled as published twice', async () => {
    const { t, j, postId } = await queued();
    t.kestro.set(postId, { status: 'published', post_url: null });
    await flush(6_500);
    t.store.getState().update(j.id, { nextAt: Date.now() });
    await flush(1_600);
    expect(t.notices).toHaveLength(1);
    expect(t.notices[0].body).toBe('“Sommar” is now on Instagram.');
    t.stop();
  });
});

describe('approving a Kestro draft', () => {
  it('approves with the listed content and delivers it', async () => {
    const t = setup();
    const d = t.kestro.add({ status: 'review', title: 'Vår', caption: 'Blommor', media_urls: ['https://m/1.jpg'] });
    const listed = { id: d.id, status: 'review', title: 'Vår', caption: 'Blommor', format: 'post', urls: [...d.media_urls], targets: [] };
    const j = await jobFromDraft({ draft: listed, action: 'publish', workspace: 'ws-1', accountId: 'ig-1', accountName: 'cafe', scheduledAt: null });
    await t.store.getState().enqueue(j);
    await flush(60);
    expect(t.kestro.approvals).toEqual([d.id]);
    expect(t.job(j.id)).toMatchObject({ status: 'queued', postId: d.id });
    expect(t.kestro.posts[0].payload).toMatchObject({ action: 'publish', account_id: 'ig-1', expected_content: listed && { media_urls: listed.urls } });
    t.stop();
  });

  it('publishes nothing when the draft was edited in Kestro after it was listed', async () => {
    const t = setup();
    const d = t.kestro.add({ status: 'review', title: 'Vår', caption: 'Blommor', media_urls: ['https://m/1.jpg'] });
    const listed = { id: d.id, status: 'review', title: 'Vår', caption: 'Blommor', format: 'post', urls: [...d.media_urls], targets: [] };
    const j = await jobFromDraft({ draft: listed, action: 'publish', workspace: 'ws-1', accountId: 'ig-1', accountName: 'cafe', scheduledAt: null });
    t.kestro.set(d.id, { caption: 'Ändrad i Kestro' });
    await t.store.getState().enqueue(j);
    await flush(60);
    expect(t.job(j.id)).toMatchObject({ status: 'failed', error: { code: 'content_changed', action: 'zovidi' } });
    expect(t.job(j.id).error!.message).toBe('The draft has changed in Kestro since you approved it. Review it in Zovidi.');
    expect(t.kestro.posts).toEqual([]);
    t.stop();
  });

  it('counts an earlier approval as done and reads a delivery an earlier attempt made', async () => {
    const t = setup();
    const d = t.kestro.add({ status: 'review', title: 'Vår', caption: 'Blommor', media_urls: ['https://m/1.jpg'] });
    const listed = { id: d.id, status: 'review', title: 'Vår', caption: 'Blommor', format: 'post', urls: [...d.media_urls], targets: [] };
    const j = await jobFromDraft({ draft: listed, action: 'publish', workspace: 'ws-1', accountId: 'ig-1', accountName: 'cafe', scheduledAt: null });
    t.kestro.fail('post', 'ksErr.network', 1, true);
    await t.store.getState().enqueue(j);
    await flush(60);
    expect(t.job(j.id).status).toBe('waiting');
    t.kestro.set(d.id, { status: 'approved' });
    t.kestro.set(d.id, { status: 'queued' });
    await flush(31_500);
    expect(t.job(j.id).status).toBe('queued');
    expect(t.kestro.posts).toHaveLength(1);
    t.stop();
  });
});

describe('the runner’s life', () => {
  it('puts interrupted jobs back to waiting at start, keeps their folders and sends them at the first tick', async () => {
    const storage = memoryStorage();
    const j = await publishJob();
    const done = { ...(await publishJob('publish', null, { seed: 'q' })), status: 'published' as const, postId: 'x' };
    storage.setItem(JOBS_KEY, JSON.stringify([{ ...j, status: 'uploading', attempts: 2 }, done]));
    const t = setup({ storage });
    await flush(0);
    expect(t.job(j.id)).toMatchObject({ status: 'waiting', attempts: 2 });
    expect(t.prunes).toEqual([['aaaaaaaaaaaaaaaaaaaaaaaa']]);
    await flush(60);
    expect(t.job(j.id).status).toBe('queued');
    t.stop();
  });

  it('starts once: a second start makes no second timer', async () => {
    const t = setup();
    const again = t.runner.start();
    again();
    await flush(60);
    expect(vi.getTimerCount()).toBe(1);
    t.stop();
    await flush(2_000);
    expect(vi.getTimerCount()).toBe(0);
  });

  it('opens the panel on focus soon after a notice about an unseen result', async () => {
    const t = setup();
    t.kestro.role = 'editor';
    await t.store.getState().enqueue(await publishJob());
    await flush(60);
    t.runner.onWindowFocus();
    expect(t.store.getState().panelOpen).toBe(true);
    t.store.getState().setPanelOpen(false);

    const u = setup();
    u.kestro.role = 'editor';
    await u.store.getState().enqueue(await publishJob());
    await flush(60);
    vi.setSystemTime(Date.now() + 601_000);
    u.runner.onWindowFocus();
    expect(u.store.getState().panelOpen).toBe(false);
    t.stop();
    u.stop();
  });

  it('shortens the post address for the notice', () => {
    const cases: [string, string][] = [
      ['https://www.instagram.com/p/abc/?igsh=1', 'instagram.com/p/abc/'],
      ['http://instagram.com/p/abc', 'instagram.com/p/abc'],
      ['https://wwwx.se/a#b', 'wwwx.se/a'],
    ];
    for (const [url, short] of cases) expect(shortPostAddress(url)).toBe(short);
  });
});

describe('publishing a design drafted on this device', () => {
  it('delivers the draft and the publish job takes the draft job’s place', async () => {
    const t = setup();
    const draft = await publishJob('draft');
    await t.store.getState().enqueue(draft);
    await flush(60);
    expect(t.job(draft.id)).toMatchObject({ status: 'draft', nextAt: NEVER });
    const publish = await publishJob('publish');
    await t.store.getState().enqueue(publish);
    await flush(60);
    expect(t.kestro.creations).toHaveLength(1);
    expect(t.job(publish.id)).toMatchObject({ status: 'queued', postId: t.kestro.creations.length ? [...t.kestro.drafts.keys()][0] : '' });
    expect(t.store.getState().jobs.map((j) => j.id)).toEqual([publish.id]);
    t.stop();
  });
});
