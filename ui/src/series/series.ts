// Scheduling a series: saved designs in the order they should go out, one a
// day, every other day or one a week, each its own scheduled job sharing one
// series id. The rules and the preparation, free of the view.
import { translate } from '../i18n';
import type { LocalCloudState, LocalProjectSummary } from '../ipc/types';
import type { DesignDocument } from '../project';
import type { DeliveryAsset, PageRaster, PreparedDelivery, PrepareOptions } from '../publishing/delivery';
import { seriesDates } from '../publishing/flow';
import { newPublicationJob, type PublicationJob } from '../publishing/jobs';
import { fullPostText } from '../publishing/post';

export const SERIES_THUMB_EDGE = 220;
export type Pace = 1 | 2 | 7;
export const PACES: readonly { pace: Pace; key: string }[] = [
  { pace: 1, key: 'finish.series.onePerDay' },
  { pace: 2, key: 'finish.series.everyOtherDay' },
  { pace: 7, key: 'finish.series.onePerWeek' },
];

const two = (n: number) => String(n).padStart(2, '0');

/** Tomorrow's local date in the form of a date input. */
export function tomorrowValue(now: number = Date.now()): string {
  const d = new Date(now);
  d.setDate(d.getDate() + 1);
  return `${String(d.getFullYear()).padStart(4, '0')}-${two(d.getMonth() + 1)}-${two(d.getDate())}`;
}

export function parseDay(value: string): Date | null {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(value.trim());
  if (!m) return null;
  const d = new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]));
  return d.getFullYear() === Number(m[1]) && d.getMonth() === Number(m[2]) - 1 && d.getDate() === Number(m[3]) ? d : null;
}

export function parseClock(value: string): { hour: number; minute: number } | null {
  const m = /^(\d{1,2}):(\d{2})$/.exec(value.trim());
  if (!m) return null;
  const hour = Number(m[1]);
  const minute = Number(m[2]);
  return hour <= 23 && minute <= 59 ? { hour, minute } : null;
}

/** The i-th date is the i-th chosen design's; none when the day or the clock cannot be read. */
export function seriesTimes(firstDay: string, clock: string, pace: Pace, count: number, now: number = Date.now()): Date[] {
  const day = parseDay(firstDay);
  const time = parseClock(clock);
  if (!day || !time || count < 1) return [];
  return seriesDates(day, count, { everyDays: pace, ...time }, now);
}

export function toggleChosen(chosen: readonly string[], id: string): string[] {
  return chosen.includes(id) ? chosen.filter((c) => c !== id) : [...chosen, id];
}

/** The designs a series may take: saved designs with pages, no presentations, newest first. */
export function seriesDesigns(list: readonly LocalProjectSummary[]): LocalProjectSummary[] {
  return list.filter((d) => d.kind !== 'presentation' && d.pageCount >= 1).sort((a, b) => b.updatedAt - a.updatedAt);
}

export interface SeriesItem {
  project: LocalProjectSummary;
  at: Date;
  prepared?: PreparedDelivery;
  thumb?: string;
  caption: string;
  error: string;
}

export interface SeriesDeps {
  loadFonts(): Promise<void>;
  readProject(path: string): Promise<string>;
  parse(json: string, title: string): DesignDocument;
  render(document: DesignDocument): Promise<PageRaster[]>;
  prepare(asset: DeliveryAsset, social: unknown, options: PrepareOptions): Promise<PreparedDelivery>;
  thumb(src: string, edge: number): Promise<string | undefined>;
  cloudLink(id: string): Promise<LocalCloudState | null>;
  errorText(error: unknown): string;
}

/**
 * Prepares the chosen designs one after the other, in their order; `onItems`
 * sees the list after each design and `onProgress` the progress text. Answers
 * null when the fonts could not be loaded (nothing is prepared then).
 */
export async function prepareSeries(
  projects: readonly LocalProjectSummary[],
  dates: readonly Date[],
  target: { accountId: string; workspace: string },
  deps: SeriesDeps,
  onItems: (items: SeriesItem[]) => void = () => {},
  onProgress: (text: string) => void = () => {},
): Promise<SeriesItem[] | null> {
  try {
    await deps.loadFonts();
  } catch {
    onProgress('');
    return null;
  }
  const items: SeriesItem[] = [];
  for (let i = 0; i < projects.length; i++) {
    const project = projects[i];
    const at = dates[i];
    onProgress(translate('finish.series.preparing', { n: i + 1, total: projects.length }));
    try {
      const document = deps.parse(await deps.readProject(project.path), project.title);
      const pages = await deps.render(document);
      const link = await deps.cloudLink(document.id).catch(() => null);
      const prepared = await deps.prepare({ kind: 'document', document, pages }, document.social, {
        title: document.title,
        accountId: target.accountId,
        scheduledAt: at.toISOString(),
        project: link && link.workspaceId === target.workspace ? { id: document.id, revision: link.revision } : null,
      });
      const thumb = pages[0] ? await deps.thumb(pages[0].src, SERIES_THUMB_EDGE) : undefined;
      items.push({
        project,
        at,
        prepared,
        ...(thumb ? { thumb } : {}),
        caption: fullPostText(prepared.social),
        error: prepared.blockers[0]?.message ?? '',
      });
    } catch (error) {
      items.push({ project, at, caption: '', error: deps.errorText(error) });
    }
    onItems([...items]);
  }
  onProgress('');
  return items;
}

export const approvable = (items: readonly SeriesItem[]) => items.filter((i) => i.prepared && !i.error);

/** Enqueues one scheduled job per item prepared without error, all with one new series id. */
export async function approveSeries(
  items: readonly SeriesItem[],
  target: { workspace: string; workspaceName?: string; accountId: string; accountName: string },
  enqueue: (job: PublicationJob) => Promise<boolean>,
  newId: () => string = () => crypto.randomUUID(),
): Promise<{ seriesId: string; jobs: PublicationJob[] }> {
  const seriesId = newId();
  const jobs: PublicationJob[] = [];
  for (const item of approvable(items)) {
    const prepared = item.prepared as PreparedDelivery;
    const job = newPublicationJob({
      prepared,
      action: 'schedule',
      workspace: target.workspace,
      workspaceName: target.workspaceName,
      accountId: target.accountId,
      accountName: target.accountName,
      scheduledAt: prepared.scheduledAt,
      contentHash: prepared.contentHash,
      thumb: item.thumb,
      seriesId,
    });
    jobs.push(job);
    await enqueue(job);
  }
  return { seriesId, jobs };
}

const SENDING: ReadonlySet<string> = new Set(['waiting', 'uploading', 'sending']);

/** The done step's heading and text for the series' jobs. */
export function seriesDoneText(jobs: readonly PublicationJob[]): { heading: string; body: string } {
  const sending = jobs.filter((j) => SENDING.has(j.status)).length;
  if (sending > 0) {
    return {
      heading: translate(sending === 1 ? 'finish.series.sendingOne' : 'finish.series.sendingMany', { n: sending }),
      body: translate('finish.series.keepOpen'),
    };
  }
  const ok = jobs.filter((j) => j.status !== 'failed').length;
  return { heading: translate(ok === 1 ? 'finish.series.scheduledOne' : 'finish.series.scheduledMany', { n: ok }), body: translate('finish.series.publishesThem') };
}
