// The plan view's own rules: tile labels and chips, the week strip's texts,
// the first free good time, and the results to load.
import { translate } from '../i18n';
import { compactNumber, type PostResults } from '../publishing/planData';
import { planDateText, planWhenText, weekBestTimes, weekDays, type BestTimeSuggestion, type PlanTile, type WeekDay } from '../publishing/plan';

export const CLOCK_MS = 60_000;
export const MAX_WEEK_OFFSET = 8;
export const FREE_SLOT_WINDOW_MS = 1_209_600_000;
export const RESULT_TILES = 18;
const DAY_MS = 86_400_000;

/** The view's format label of a tile. */
export function tileFormatLabel(tile: Pick<PlanTile, 'format' | 'count'>): string {
  if ((tile.format === 'carousel' || tile.format === 'design') && tile.count > 1) return translate('finish.plan.carouselPages', { n: tile.count });
  switch (tile.format) {
    case 'carousel':
    case 'carousel_album':
      return translate('finish.format.carousel');
    case 'story':
      return translate('finish.format.story');
    case 'reel':
    case 'video':
      return translate('finish.format.reel');
    case 'image':
      return translate('finish.plan.image');
    default:
      return translate('finish.format.post');
  }
}

export type Chip = { kind: 'noTime' | 'failed' | 'draft' | 'oldTime' | 'soon' | 'time' | 'reach'; text: string };

export function tileChip(tile: PlanTile, now: number, reach?: number | null): Chip | null {
  if (tile.section === 'draft') {
    if (tile.state === 'local') return { kind: 'noTime', text: translate('finish.planView.chipNoTime') };
    if (tile.state === 'failed') return { kind: 'failed', text: translate('finish.planView.chipFailed') };
    return { kind: 'draft', text: translate('finish.planView.chipDraft') };
  }
  if (tile.section === 'scheduled') {
    if (tile.replacedBy) return { kind: 'oldTime', text: translate('finish.planView.chipOldTime') };
    if (tile.state === 'queued') return { kind: 'soon', text: translate('finish.planView.chipSoon') };
    return { kind: 'time', text: planWhenText(tile.at, now) };
  }
  return reach !== undefined && reach !== null ? { kind: 'reach', text: translate('finish.planView.reach', { n: compactNumber(reach) }) } : null;
}

export function tileLabel(tile: PlanTile, now: number): string {
  const title = tile.title || translate('finish.plan.instagramPost');
  let state: string;
  if (tile.section === 'scheduled') state = tile.state === 'queued' ? translate('finish.plan.statusQueued') : translate('finish.plan.statusScheduled', { time: planWhenText(tile.at, now) });
  else if (tile.section === 'published') state = translate('finish.planView.tilePublished', { date: planDateText(tile.at, now) });
  else state = tile.state === 'local' ? translate('finish.planView.tileLocal') : translate('finish.planView.tileDraft');
  return translate('finish.planView.tileLabel', { title, state });
}

/** The detail card's status line. */
export function tileStatus(tile: PlanTile, now: number): string {
  switch (tile.state) {
    case 'local':
      return translate('finish.plan.statusLocal');
    case 'draft':
      return translate('finish.plan.statusDraft');
    case 'failed':
      return tile.job?.error?.message || translate('finish.plan.statusFailed');
    case 'scheduled':
      return translate('finish.plan.statusScheduled', { time: planWhenText(tile.at, now) });
    case 'queued':
      return translate('finish.plan.statusQueued');
    case 'published':
      return tile.at !== null ? translate('finish.plan.statusPublishedAt', { date: planDateText(tile.at, now) }) : translate('finish.plan.statusPublished');
  }
}

export function countsLine(tiles: readonly PlanTile[]): string {
  const n = (section: PlanTile['section']) => tiles.filter((t) => t.section === section).length;
  return [
    [n('published'), 'finish.planView.countOut'],
    [n('scheduled'), 'finish.planView.countScheduled'],
    [n('draft'), 'finish.planView.countNoTime'],
  ]
    .filter(([count]) => (count as number) > 0)
    .map(([count, key]) => translate(key as string, { n: count as number }))
    .join(' · ');
}

/** The week's name: this week, next week, else its date range. */
export function weekLabel(days: readonly WeekDay[], offset: number): string {
  if (offset === 0) return translate('finish.week.thisWeek');
  if (offset === 1) return translate('finish.week.next');
  return weekRange(days);
}

export function weekRange(days: readonly WeekDay[]): string {
  const first = days[0];
  const last = days[days.length - 1];
  if (!first || !last) return '';
  return first.month === last.month
    ? translate('finish.week.rangeSameMonth', { month: first.month, from: first.date, to: last.date })
    : translate('finish.week.rangeTwoMonths', { fromMonth: first.month, from: first.date, toMonth: last.month, to: last.date });
}

export function weekOf(now: number, offset: number, zone?: string): WeekDay[] {
  return weekDays(now, offset * 7, 7, now, zone);
}

/** The end of the seventh day: the next day's start. */
export function weekEnd(days: readonly WeekDay[], now: number, offset: number, zone?: string): number {
  return weekDays(now, offset * 7 + days.length, 1, now, zone)[0]?.start ?? (days[0]?.start ?? now) + 7 * DAY_MS;
}

/** The first free good time within two weeks, or null. */
export function firstFreeSlot(suggestions: readonly BestTimeSuggestion[], zone: string, taken: readonly number[], now: number): number | null {
  const slot = weekBestTimes(suggestions, zone, now, now + FREE_SLOT_WINDOW_MS, { now, taken }).find((s) => !s.taken);
  return slot ? slot.at : null;
}

/** The draft ids of the first published tiles, whose results the plan loads. */
export function publishedPostIds(tiles: readonly PlanTile[]): string[] {
  return tiles
    .filter((t) => t.section === 'published' && t.postId)
    .slice(0, RESULT_TILES)
    .map((t) => t.postId as string);
}

export const reachOf = (results: PostResults | undefined) => (results ? (results.reach ?? results.plays) : undefined);
