import { afterAll, beforeEach, describe, expect, it } from 'vitest';
import { setLanguage } from '../i18n';
import type { LocalProjectSummary } from '../ipc/types';
import type { PreparedDelivery } from './delivery';
import type { PublicationJob, SocialDraft } from './jobs';
import {
  checkSwap,
  draftState,
  draftStatusText,
  draftTitle,
  planEntries,
  planForAgent,
  planGrid,
  planTile,
  planWhenText,
  permalinkKey,
  scheduledByDay,
  weekBestTimes,
  weekDays,
  zonedTime,
  type PlanTile,
} from './plan';

afterAll(() => setLanguage('sv'));
beforeEach(() => setLanguage('en'));

const ZONE = 'Europe/Stockholm';
const NOW = Date.parse('2026-03-16T09:00:00Z'); // Monday 10:00 in Stockholm
const H = 3_600_000;
const iso = (t: number) => new Date(t).toISOString();

function prepared(documentId?: string): PreparedDelivery {
  return { version: 1, format: 'post', title: 'P', items: [], caption: '', social: { caption: '', hashtags: [] }, cover: null, altTexts: [],
    contentHash: 'h', accountId: 'acc', scheduledAt: null, warnings: [], blockers: [], ...(documentId ? { documentId } : {}) } as unknown as PreparedDelivery;
}

function job(id: string, fields: Partial<PublicationJob> = {}): PublicationJob {
  return {
    id, createdAt: NOW - H, updatedAt: NOW - H, action: 'schedule', workspace: 'ws', accountId: 'acc', accountName: 'studio', title: `Job ${id}`,
    format: 'post', itemCount: 1, scheduledAt: null, contentHash: id, prepared: prepared(fields.prepared?.documentId), status: 'waiting',
    attempts: 0, nextAt: 0, ...fields,
  };
}

const draft = (fields: Partial<SocialDraft>): SocialDraft => ({ urls: [], targets: [], ...fields });

function design(id: string, fields: Partial<LocalProjectSummary> = {}): LocalProjectSummary {
  return { id, title: `Design ${id}`, kind: 'social', pageCount: 1, width: 1080, height: 1350, path: `/p/${id}.pixmora`, updatedAt: NOW - 2 * H, ...fields };
}

describe('plan entries', () => {
  it('joins a job with its draft of the same workspace only, and sorts newest first', () => {
    const d1 = draft({ id: 'd1', handed_over_at: iso(NOW - 3 * H) });
    const d2 = draft({ id: 'd2', updated_at: iso(NOW - 5 * H) });
    const d3 = draft({ client_handoff_id: 'h3', updated_at: 'garbage' });
    const entries = planEntries([job('a', { postId: 'd1' }), job('b', { postId: 'd2', workspace: 'other', createdAt: NOW - 4 * H })], [d1, d2, d3], 'ws');
    expect(entries.map((e) => [e.key, e.draft?.id ?? e.draft?.client_handoff_id])).toEqual([
      ['job:a', 'd1'],
      ['job:b', undefined],
      ['quarn:d2', 'd2'],
      ['quarn:h3', 'h3'],
    ]);
  });

  it('leaves out deleted drafts and drafts dismissed by id or hand-off id', () => {
    const drafts = [draft({ id: 'x', delivery_state: 'deleted' }), draft({ id: 'y' }), draft({ id: 'z', client_handoff_id: 'hz' }), draft({ id: 'k' })];
    expect(planEntries([], drafts, 'ws', ['y', 'hz']).map((e) => e.key)).toEqual(['quarn:k']);
  });
});

describe('draft states and texts', () => {
  it.each([
    ['deleted', { delivery_state: 'deleted', status: 'published' }, 'deleted'],
    ['failed delivery', { delivery_state: 'failed' }, 'failed'],
    ['failed Instagram target', { status: 'scheduled', targets: [{ provider: 'instagram', status: 'failed' }] }, 'failed'],
    ['another channel failing does not count', { status: 'published', targets: [{ provider: 'tiktok', status: 'failed' }] }, 'published'],
    ['published by time', { published_at: '2026-03-10T10:00:00Z' }, 'published'],
    ['in review', { status: 'review', delivery_state: 'draft' }, 'review'],
    ['sent back', { status: 'rejected' }, 'returned'],
    ['plain draft', { delivery_state: 'draft' }, 'draft'],
    ['scheduled two minutes ahead', { scheduled_at: iso(NOW + 120_000) }, 'scheduled'],
    ['scheduled within the minute', { scheduled_at: iso(NOW + 30_000) }, 'queued'],
    ['no time at all', {}, 'queued'],
  ])('%s', (_name, fields, state) => {
    expect(draftState(draft(fields as Partial<SocialDraft>), NOW)).toBe(state);
  });

  it('titles a draft by its title, its caption line, or its format', () => {
    expect(draftTitle(draft({ title: ' ', caption: 'Hello\nworld' }))).toBe('Hello');
    expect(draftTitle(draft({ format: 'carousel' }))).toBe('Carousel from Pixmora');
    expect(draftTitle(draft({ caption: 'x'.repeat(80) }))).toBe('x'.repeat(60));
  });

  it('reads the status of a draft', () => {
    const time = (t: string) => `<${t}>`;
    const note = `${'a'.repeat(139)} bcd`;
    expect(draftStatusText(draft({ status: 'rejected', reject_reason: note }), time, NOW)).toBe(`Sent back: “${'a'.repeat(139)}…”`);
    expect(draftStatusText(draft({ status: 'rejected', reject_reason: '  ' }), time, NOW)).toBe('Sent back for changes.');
    expect(draftStatusText(draft({ status: 'failed', error: 'past_schedule' }), time, NOW)).toMatch(/^Couldn't be published\. .+/);
    expect(draftStatusText(draft({ status: 'failed', error: 'Meta said no' }), time, NOW)).toBe("Couldn't be published. See why in Zovidi.");
    expect(draftStatusText(draft({ status: 'scheduled', delivery_state: 'locked' }), time, NOW)).toBe('Being handled in Kestro …');
    expect(draftStatusText(draft({ scheduled_at: '2026-03-20T17:00:00Z' }), time, NOW)).toBe('Scheduled <2026-03-20T17:00:00Z>');
  });
});

describe('tiles', () => {
  const tileOf = (j: PublicationJob | undefined, d?: SocialDraft) => planTile({ key: 'k', ...(j ? { job: j } : {}), ...(d ? { draft: d } : {}), at: 0 }, NOW);

  it.each([
    ['a published job whose draft still says review', job('a', { action: 'publish', status: 'published', postId: 'd' }), draft({ id: 'd', status: 'review', delivery_state: 'draft' }), 'published'],
    ['a finished draft job that Kestro scheduled', job('a', { action: 'draft', status: 'draft', postId: 'd' }), draft({ id: 'd', scheduled_at: iso(NOW + 5 * H) }), 'scheduled'],
    ['a failed job keeps its failure', job('a', { status: 'failed' }), draft({ id: 'd', status: 'published' }), 'failed'],
    ['a waiting schedule job', job('a'), undefined, 'scheduled'],
    ['a sending publish job', job('a', { action: 'publish', status: 'sending' }), undefined, 'queued'],
    ['a waiting draft job', job('a', { action: 'draft' }), undefined, 'draft'],
    ['a draft in review alone', undefined, draft({ id: 'd', status: 'review', delivery_state: 'draft' }), 'draft'],
  ])('%s', (_name, j, d, state) => {
    expect(tileOf(j, d)?.state).toBe(state);
  });

  it('gives no tile for a draft deleted in Kestro', () => {
    expect(tileOf(undefined, draft({ id: 'd', delivery_state: 'deleted' }))).toBeUndefined();
  });

  it('takes its time, thumbnail and reschedule mode from its sources', () => {
    const scheduledAt = iso(NOW + 5 * H);
    const waiting = tileOf(job('a', { scheduledAt, thumb: 'file:///x.jpg' }), draft({ id: 'd', urls: ['https://m/1.jpg'] }))!;
    expect([waiting.at, waiting.thumb, waiting.movable, waiting.reschedule]).toEqual([NOW + 5 * H, 'https://m/1.jpg', true, 'replace']);
    const handedOver = tileOf(job('b', { scheduledAt, status: 'scheduled', postId: 'd' }))!;
    expect(handedOver.reschedule).toBe('again');
    const replaced = tileOf(job('c', { scheduledAt, status: 'scheduled', postId: 'd', replacedBy: 'schedule:n' }))!;
    expect([replaced.reschedule, replaced.replacedBy]).toEqual(['zovidi', 'schedule:n']);
    const elsewhere = tileOf(undefined, draft({ id: 'e', scheduled_at: scheduledAt, format: 'reel', cover_url: 'https://m/c.jpg', urls: ['https://m/v.mp4'] }))!;
    expect([elsewhere.reschedule, elsewhere.thumb, elsewhere.postId, elsewhere.count]).toEqual(['zovidi', 'https://m/c.jpg', 'e', 1]);
    const soon = tileOf(job('d', { scheduledAt: iso(NOW + 100_000) }))!;
    expect(soon.movable).toBe(false);
  });
});

describe('the grid', () => {
  const failed = job('f', { status: 'failed', prepared: prepared('doc-f') });
  const waiting = job('w', { prepared: prepared('doc-w'), scheduledAt: iso(NOW + 3 * H) });

  it('shows the design of a failed post again, not that of another job', () => {
    const tiles = planGrid({ entries: planEntries([failed, waiting], [], 'ws'), designs: [design('doc-f'), design('doc-w'), design('free')], now: NOW });
    expect(tiles.map((t) => t.key)).toEqual(['job:f', 'local:doc-f', 'local:free', 'job:w']);
  });

  it('takes only social designs and reels, newest first, at most nine', () => {
    const designs = [design('old', { updatedAt: 1 }), design('slides', { kind: 'presentation' }), design('reel', { kind: 'image', reel: true, updatedAt: NOW }),
      ...Array.from({ length: 10 }, (_, i) => design(`d${i}`, { updatedAt: 100 + i }))];
    const keys = planGrid({ entries: [], designs, now: NOW }).map((t) => t.key);
    expect(keys).toHaveLength(9);
    expect(keys[0]).toBe('local:reel');
    expect(keys).not.toContain('local:slides');
    expect(keys).not.toContain('local:old');
  });

  it('merges an Instagram post into the published tile with the same address', () => {
    const published = job('p', { action: 'publish', status: 'published', permalink: 'https://www.instagram.com/p/AbC/', updatedAt: NOW - 9 * H });
    const recent = [
      { id: 'm1', kind: 'image' as const, thumb: 'https://cdn/1.jpg', permalink: 'https://instagram.com/studio/p/AbC?igsh=1', at: NOW - 8 * H },
      { id: 'm2', kind: 'carousel' as const, thumb: null, permalink: 'https://instagram.com/p/Other/', at: NOW - 10 * H },
    ];
    const tiles = planGrid({ entries: planEntries([published], [], 'ws'), designs: [], recent, now: NOW });
    expect(tiles.map((t) => [t.key, t.mediaId, t.thumb, t.at, t.format])).toEqual([
      ['job:p', 'm1', 'https://cdn/1.jpg', NOW - 8 * H, 'post'],
      ['ig:m2', 'm2', null, NOW - 10 * H, 'carousel_album'],
    ]);
  });

  it('orders sections, scheduled before queued, and keeps only the chosen account outside drafts', () => {
    const entries = planEntries(
      [
        job('late', { scheduledAt: iso(NOW + 9 * H) }),
        job('early', { scheduledAt: iso(NOW + 2 * H) }),
        job('now', { action: 'publish', status: 'queued' }),
        job('theirs', { scheduledAt: iso(NOW + 4 * H), accountId: 'other' }),
        job('draftOther', { action: 'draft', accountId: 'other' }),
      ],
      [],
      'ws',
    );
    const keys = planGrid({ entries, designs: [], accountId: 'acc', now: NOW }).map((t) => t.key);
    expect(keys).toEqual(['job:draftOther', 'job:late', 'job:early', 'job:now']);
  });
});

describe('permalink keys', () => {
  it.each([
    ['https://www.instagram.com/p/AbC1/', 'ig:AbC1'],
    ['http://instagram.com/reel/XyZ?utm=1', 'ig:XyZ'],
    ['https://instagram.com/studio/reels/Q9/', 'ig:Q9'],
    ['https://INSTAGRAM.com/TV/k', 'ig:k'],
    ['https://instagram.com/studio/', 'https://instagram.com/studio'],
    ['https://evil-instagram.com/p/AbC1', 'https://evil-instagram.com/p/abc1'],
    [' https://Example.com/Post/?a=1#x ', 'https://example.com/post'],
    ['', undefined],
  ])('%s', (address, key) => {
    expect(permalinkKey(address)).toBe(key);
  });
});

describe('the week', () => {
  it('marks a good time within an hour of a scheduled post as taken', () => {
    const from = zonedTime(2026, 3, 16, 0, ZONE);
    const to = from + 7 * 24 * H;
    const post = zonedTime(2026, 3, 17, 11, ZONE);
    const suggestions = [{ dow: 2, hour: 12 }];
    const slotFor = (taken: number) => weekBestTimes(suggestions, ZONE, from, to, { now: NOW, taken: [taken] })[0];
    expect(slotFor(post + 60_000).taken).toBe(true); // 59 minutes before the slot
    expect(slotFor(post).taken).toBe(false); // 60 minutes before
  });

  it('takes four distinct suggestions, at least three minutes ahead, inside the range', () => {
    const from = zonedTime(2026, 3, 16, 0, ZONE);
    const suggestions = [{ dow: 1, hour: 10 }, { dow: 1, hour: 11 }, { dow: 1, hour: 11 }, { dow: 3, hour: 8 }, { dow: 9, hour: 1 }, { dow: 4, hour: 9 }, { dow: 5, hour: 9 }];
    const slots = weekBestTimes(suggestions, ZONE, from, from + 7 * 24 * H, { now: NOW - 60_000 });
    // Monday 10:00 is only one minute ahead; Friday is the fifth distinct suggestion.
    expect(slots.map((s) => [iso(s.at), s.rank])).toEqual([
      ['2026-03-16T10:00:00.000Z', 1],
      ['2026-03-18T07:00:00.000Z', 2],
      ['2026-03-19T08:00:00.000Z', 3],
    ]);
  });

  it('lists local days from today across the spring change', () => {
    const saturday = Date.parse('2026-03-28T10:00:00Z');
    const days = weekDays(saturday, 0, 3, saturday, ZONE);
    expect(days.map((d) => [d.key, iso(d.start), d.weekday, d.date, d.month, d.today])).toEqual([
      ['2026-03-28', '2026-03-27T23:00:00.000Z', 'Sat', 28, 'Mar', true],
      ['2026-03-29', '2026-03-28T23:00:00.000Z', 'Sun', 29, 'Mar', false],
      ['2026-03-30', '2026-03-29T22:00:00.000Z', 'Mon', 30, 'Mar', false],
    ]);
    setLanguage('sv');
    expect(weekDays(saturday, 7, 1, saturday, ZONE)[0]).toMatchObject({ key: '2026-04-04', weekday: 'lör', month: 'apr' });
  });

  it('groups scheduled tiles by local day, earliest first', () => {
    const t = (key: string, at: number | null, section: PlanTile['section'] = 'scheduled') => ({ key, at, section }) as PlanTile;
    const late = zonedTime(2026, 3, 17, 23, ZONE);
    const days = scheduledByDay([t('b', late), t('a', zonedTime(2026, 3, 17, 8, ZONE)), t('c', zonedTime(2026, 3, 18, 0, ZONE)), t('d', null), t('e', late, 'draft')], ZONE);
    expect([...days].map(([k, v]) => [k, v.map((x) => x.key)])).toEqual([
      ['2026-03-17', ['a', 'b']],
      ['2026-03-18', ['c']],
    ]);
  });

  it.each([
    ['en', 0, 'today 6:00 PM'],
    ['en', 1, 'tomorrow 6:00 PM'],
    ['en', -1, 'yesterday 6:00 PM'],
    ['en', 3, 'Thu 6:00 PM'],
    ['en', 9, 'Mar 25 6:00 PM'],
    ['en', 300, 'Jan 10, 2027 6:00 PM'],
    ['sv', 0, 'i dag 18:00'],
    ['sv', 4, 'fre 18:00'],
    ['sv', 9, '25 mars 18:00'],
    ['sv', -80, '26 dec 2025 18:00'],
  ] as const)('%s, %i days away', (language, days, text) => {
    setLanguage(language);
    const [y, m, d] = [2026, 3, 16 + days];
    const date = new Date(Date.UTC(y, m - 1, d));
    const at = zonedTime(date.getUTCFullYear(), date.getUTCMonth() + 1, date.getUTCDate(), 18, ZONE);
    expect(planWhenText(at, NOW, ZONE)).toBe(text);
  });
});

describe('swapping times', () => {
  const scheduled = (id: string, hours: number, fields: Partial<PublicationJob> = {}) =>
    planTile({ key: `job:${id}`, job: job(id, { scheduledAt: iso(NOW + hours * H), ...fields }), at: 0 }, NOW)!;
  const a = scheduled('a', 2);
  const b = scheduled('b', 5, { status: 'scheduled', postId: 'pb' });

  it.each([
    ['the same tile', () => checkSwap(a, a, NOW), undefined],
    ['a draft', () => checkSwap(a, planTile({ key: 'job:d', job: job('d', { action: 'draft' }), at: 0 }, NOW)!, NOW), 'Only scheduled posts can swap times with each other.'],
    ['a queued post', () => checkSwap(a, planTile({ key: 'job:q', job: job('q', { action: 'publish', status: 'queued', title: 'Q' }), at: 0 }, NOW)!, NOW), '“Q” is publishing shortly and can\'t be moved.'],
    ['the same time', () => checkSwap(a, scheduled('c', 2), NOW), 'The posts already have the same time.'],
    ['a post scheduled elsewhere', () => checkSwap(a, planTile({ key: 'quarn:x', draft: draft({ id: 'x', title: 'X', scheduled_at: iso(NOW + 3 * H) }), at: 0 }, NOW)!, NOW), '“X” was scheduled from another device or in Zovidi. Change its time in Zovidi.'],
    ['a post scheduled again', () => checkSwap(a, scheduled('r', 3, { status: 'scheduled', postId: 'pr', replacedBy: 'n', title: 'R' }), NOW), '“R” has already been scheduled again. Remove the old time in Zovidi first.'],
    // Tiles made a minute ago, when both were still movable; now one is 90 s ahead.
    ['a time too close to now', () => checkSwap(planTile({ key: 'job:s', job: job('s', { scheduledAt: iso(NOW + 150_000) }), at: 0 }, NOW)!, a, NOW + 60_000), 'One of the times is too close to now. Choose a time a little later.'],
  ])('refuses %s', (_name, run, reason) => {
    expect(run()).toEqual(reason === undefined ? { ok: false } : { ok: false, reason });
  });

  it('swaps the two times and counts the moves in Kestro', () => {
    const check = checkSwap(a, b, NOW);
    expect(check.ok).toBe(true);
    if (!check.ok) return;
    expect(check.changes.map((c) => [c.tile.key, c.from - NOW, c.to - NOW, c.how])).toEqual([
      ['job:a', 2 * H, 5 * H, 'replace'],
      ['job:b', 5 * H, 2 * H, 'again'],
    ]);
    expect(check.again).toBe(1);
  });
});

describe('the plan for agents', () => {
  it('lists grid cells, posts and designs without a time', () => {
    const tiles = planGrid({
      entries: planEntries([job('a', { scheduledAt: iso(NOW + H), postId: 'p1', replacedBy: 'schedule:z' })], [draft({ id: 'k', published_at: iso(NOW - H) })], 'ws'),
      designs: [design('loc', { pageCount: 3, updatedAt: NOW - H })],
      recent: [{ id: 'm', kind: 'video', thumb: null, permalink: null, at: null }],
      now: NOW,
    });
    const plan = planForAgent(tiles);
    expect(plan.grid).toEqual([
      { position: 1, kind: 'design', id: 'loc', state: 'local' },
      { position: 2, kind: 'post', id: 'p1', state: 'scheduled' },
      { position: 3, kind: 'post', id: 'k', state: 'published' },
      { position: 4, kind: 'instagram', id: 'm', state: 'published' },
    ]);
    expect(plan.posts).toEqual([
      { postId: 'p1', title: 'Job a', format: 'post', state: 'scheduled', scheduledAt: iso(NOW + H), publishedAt: null, permalink: null, source: 'this_device', scheduledAgainAs: 'schedule:z' },
      { postId: 'k', title: 'Post from Pixmora', format: 'post', state: 'published', scheduledAt: null, publishedAt: iso(NOW - H), permalink: null, source: 'kestro' },
    ]);
    expect(plan.unscheduledDesigns).toEqual([{ projectId: 'loc', title: 'Design loc', kind: 'carousel', pageCount: 3, updatedAt: iso(NOW - H) }]);
  });
});
