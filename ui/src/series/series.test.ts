import { afterAll, beforeEach, describe, expect, it } from 'vitest';
import { setLanguage } from '../i18n';
import type { LocalProjectSummary } from '../ipc/types';
import type { DesignDocument } from '../project';
import type { PreparedDelivery } from '../publishing/delivery';
import type { PublicationJob } from '../publishing/jobs';
import { approveSeries, prepareSeries, seriesDesigns, seriesDoneText, seriesTimes, toggleChosen, tomorrowValue, type SeriesDeps } from './series';

afterAll(() => setLanguage('sv'));
beforeEach(() => setLanguage('en'));

const local = (y: number, m: number, d: number, h = 0, min = 0) => new Date(y, m - 1, d, h, min).getTime();
const summary = (id: string, fields: Partial<LocalProjectSummary> = {}): LocalProjectSummary => ({
  id, title: `Design ${id}`, kind: 'social', pageCount: 2, width: 1080, height: 1350, path: `/p/${id}.pixmora`, updatedAt: 1, ...fields,
});

describe('series times', () => {
  it('moves a first day whose time has passed on by whole days, then keeps the pace', () => {
    const now = local(2026, 3, 16, 20, 0);
    const dates = seriesTimes('2026-03-16', '18:00', 2, 3, now);
    expect(dates.map((d) => d.getTime())).toEqual([local(2026, 3, 17, 18), local(2026, 3, 19, 18), local(2026, 3, 21, 18)]);
  });

  it('keeps the clock time across a change to summer time', () => {
    const dates = seriesTimes('2026-03-28', '09:30', 1, 2, local(2026, 3, 1));
    expect(dates.map((d) => [d.getDate(), d.getHours(), d.getMinutes()])).toEqual([
      [28, 9, 30],
      [29, 9, 30],
    ]);
  });

  it.each([
    ['an unreadable clock', '2026-03-20', '25:00'],
    ['an empty clock', '2026-03-20', ''],
    ['an unreadable day', '2026-02-30', '18:00'],
  ])('gives no dates for %s', (_name, day, clock) => {
    expect(seriesTimes(day, clock, 1, 2, local(2026, 3, 1))).toEqual([]);
  });

  it('starts on tomorrow and takes a design in the order chosen', () => {
    expect(tomorrowValue(local(2026, 12, 31, 23))).toBe('2027-01-01');
    expect(toggleChosen(toggleChosen(toggleChosen([], 'B'), 'A'), 'B')).toEqual(['A']);
    expect(seriesDesigns([summary('a', { updatedAt: 1 }), summary('p', { kind: 'presentation' }), summary('e', { pageCount: 0 }), summary('b', { updatedAt: 5 })]).map((d) => d.id)).toEqual(['b', 'a']);
  });
});

function deps(overrides: Partial<SeriesDeps> = {}): SeriesDeps & { prepared: unknown[] } {
  const prepared: unknown[] = [];
  return {
    prepared,
    loadFonts: async () => {},
    readProject: async (path) => {
      if (path.includes('broken')) throw new Error('projErr.read');
      return path;
    },
    parse: (json, title) => ({ v: 2, id: json.replace(/\W/g, ''), title, kind: 'social', pages: [], activePageId: '' }) as unknown as DesignDocument,
    render: async () => [{ pageId: 'p1', width: 1080, height: 1350, src: 'data:image/png;base64,x' }],
    prepare: async (_asset, _social, options) => {
      prepared.push(options);
      return { title: options.title, scheduledAt: options.scheduledAt, contentHash: `h-${options.title}`, social: { caption: 'Hej', hashtags: ['sol'] }, items: [{}], blockers: [], warnings: [] } as unknown as PreparedDelivery;
    },
    thumb: async (_src, edge) => `thumb@${edge}`,
    cloudLink: async (id) => (id.includes('own') ? { workspaceId: 'ws', revision: 4, updatedAt: '' } : id.includes('other') ? { workspaceId: 'ws-2', revision: 9, updatedAt: '' } : null),
    errorText: (e) => String(e instanceof Error ? e.message : e),
    ...overrides,
  };
}

describe('preparing and approving a series', () => {
  const dates = [new Date(local(2026, 4, 1, 18)), new Date(local(2026, 4, 2, 18)), new Date(local(2026, 4, 3, 18))];

  it('prepares each design in order, links only projects of the chosen workspace, and skips failures on approval', async () => {
    const d = deps();
    const progress: string[] = [];
    const items = (await prepareSeries([summary('own'), summary('broken'), summary('other')], dates, { accountId: 'acc', workspace: 'ws' }, d, () => {}, (t) => progress.push(t)))!;
    expect(progress).toEqual(['Preparing 1 of 3 …', 'Preparing 2 of 3 …', 'Preparing 3 of 3 …', '']);
    expect(items.map((i) => [i.project.id, i.error, i.caption, i.thumb])).toEqual([
      ['own', '', 'Hej\n\n#sol', 'thumb@220'],
      ['broken', 'projErr.read', '', undefined],
      ['other', '', 'Hej\n\n#sol', 'thumb@220'],
    ]);
    expect(d.prepared.map((o) => (o as { project: unknown }).project)).toEqual([{ id: 'pownpixmora', revision: 4 }, null]);
    expect(d.prepared.map((o) => (o as { scheduledAt: string }).scheduledAt)).toEqual([dates[0].toISOString(), dates[2].toISOString()]);

    const queued: PublicationJob[] = [];
    const { seriesId, jobs } = await approveSeries(items, { workspace: 'ws', accountId: 'acc', accountName: 'studio' }, async (j) => (queued.push(j), true), () => 'series-1');
    expect(seriesId).toBe('series-1');
    expect(queued.map((j) => [j.action, j.seriesId, j.scheduledAt, j.thumb])).toEqual([
      ['schedule', 'series-1', dates[0].toISOString(), 'thumb@220'],
      ['schedule', 'series-1', dates[2].toISOString(), 'thumb@220'],
    ]);
    expect(seriesDoneText(jobs).heading).toBe('Sending 2 posts to Kestro …');
    expect(seriesDoneText(jobs.map((j) => ({ ...j, status: 'scheduled' as const }))).heading).toBe('2 posts are scheduled');
    expect(seriesDoneText([{ ...jobs[0], status: 'scheduled' }, { ...jobs[1], status: 'failed' }]).heading).toBe('1 post is scheduled');
  });

  it('prepares nothing when the fonts cannot be loaded', async () => {
    const d = deps({ loadFonts: async () => Promise.reject(new Error('editor.font.loadFailed')) });
    expect(await prepareSeries([summary('own')], dates, { accountId: 'acc', workspace: 'ws' }, d)).toBeNull();
    expect(d.prepared).toEqual([]);
  });

  it('keeps the first blocker as the item’s error', async () => {
    const d = deps({
      prepare: async () => ({ title: 't', scheduledAt: null, contentHash: 'h', social: { caption: '', hashtags: [] }, items: [], blockers: [{ code: 'x', message: 'Too many pages' }], warnings: [] }) as unknown as PreparedDelivery,
    });
    const items = (await prepareSeries([summary('own')], dates, { accountId: 'acc', workspace: 'ws' }, d))!;
    expect(items[0].error).toBe('Too many pages');
  });
});
