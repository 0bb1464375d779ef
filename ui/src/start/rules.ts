// What the start screen decides without a window: labels, the continue row,
// the feed aspect, the template library's filters and the new-design sizes.
import { localeTag, translate, translatePlural } from '../i18n';
import type { LocalProjectSummary, UserTemplateSummary } from '../ipc/types';
import { readRecentProjects, type RecentProject } from '../project/recent';
import { pageStorage, type KeyValueStorage } from '../store/storage';
import { builtInTemplateDocument, builtInTemplates, type BuiltInTemplate } from '../templates/builtIn';
import { putPhotoInSlots } from '../carousel';
import { relayoutDocument, type SlotImage } from '../textLayout';

// ---------------------------------------------------------------- formats

export type StartFilter = 'carousel' | 'instagram' | 'reels' | 'slides';

export type FormatAction =
  | { kind: 'filter'; filter: StartFilter }
  | { kind: 'work' }
  | { kind: 'reel' }
  | { kind: 'blank'; w: number; h: number }
  | { kind: 'custom' };

export interface StartFormat {
  id: string;
  nameKey: string;
  /** A literal size, or a key of the text shown under the name. */
  size: { text: string } | { key: string };
  aspect: number;
  action: FormatAction;
}

export const START_FORMATS: readonly StartFormat[] = [
  { id: 'post', nameKey: 'start.formats.post', size: { text: '1080 × 1350' }, aspect: 4 / 5, action: { kind: 'filter', filter: 'instagram' } },
  { id: 'carousel', nameKey: 'start.formats.carousel', size: { key: 'start.formats.carouselSize' }, aspect: 4 / 5, action: { kind: 'work' } },
  { id: 'reel', nameKey: 'start.formats.reel', size: { key: 'start.formats.reelSize' }, aspect: 9 / 16, action: { kind: 'reel' } },
  { id: 'story', nameKey: 'start.formats.story', size: { text: '1080 × 1920' }, aspect: 9 / 16, action: { kind: 'filter', filter: 'reels' } },
  { id: 'deck', nameKey: 'start.formats.deck', size: { text: '1920 × 1080' }, aspect: 16 / 9, action: { kind: 'filter', filter: 'slides' } },
  { id: 'quote', nameKey: 'start.formats.quote', size: { text: '1080 × 1080' }, aspect: 1, action: { kind: 'blank', w: 1080, h: 1080 } },
  { id: 'poster', nameKey: 'start.formats.poster', size: { text: '1240 × 1754' }, aspect: 1240 / 1754, action: { kind: 'blank', w: 1240, h: 1754 } },
  { id: 'custom', nameKey: 'start.formats.custom', size: { key: 'start.formats.customSize' }, aspect: 4 / 3, action: { kind: 'custom' } },
];

export const CUSTOM_PRESETS: readonly { key: string; w: number; h: number }[] = [
  { key: 'start.newImage.square', w: 1080, h: 1080 },
  { key: 'start.newImage.story', w: 1080, h: 1920 },
  { key: 'start.newImage.landscape', w: 1920, h: 1080 },
  { key: 'start.newImage.wide', w: 2560, h: 1440 },
];

export const BLANK_SIDE_MAX = 8000;

/** A side of a blank design: whole pixels within 1..8000; anything that is not a finite number is 1080. */
export function blankSide(value: unknown): number {
  const n = typeof value === 'number' ? value : typeof value === 'string' && value.trim() !== '' ? Number(value) : NaN;
  if (!Number.isFinite(n)) return 1080;
  return Math.min(BLANK_SIDE_MAX, Math.max(1, Math.round(n)));
}

// ---------------------------------------------------------------- media

export const IMAGE_EXTENSIONS = ['jpg', 'jpeg', 'png', 'webp', 'heic', 'heif', 'tiff', 'tif', 'bmp', 'gif', 'avif'];
export const VIDEO_EXTENSIONS = ['mov', 'mp4', 'm4v', 'webm'];
export const MEDIA_EXTENSIONS = [...IMAGE_EXTENSIONS, ...VIDEO_EXTENSIONS];

const extensionOf = (path: string) => {
  const name = path.slice(path.lastIndexOf('/') + 1);
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(dot + 1).toLowerCase() : '';
};
export const isMediaPath = (path: string) => MEDIA_EXTENSIONS.includes(extensionOf(path));
export const isVideoPath = (path: string) => VIDEO_EXTENSIONS.includes(extensionOf(path));

/** Dropped media: exactly one video starts a reel; anything else goes to the media library. */
export function droppedMediaAction(paths: readonly string[]): { kind: 'reel'; video: string } | { kind: 'library'; paths: string[] } {
  const media = paths.filter(isMediaPath);
  if (media.length === 1 && isVideoPath(media[0])) return { kind: 'reel', video: media[0] };
  return { kind: 'library', paths: [...paths] };
}

/** "2 images and 1 video": the counts of one save to the media library. */
export function savedItemsText(images: number, videos: number): string {
  const parts = [
    images > 0 ? translatePlural(images, 'start.home.imageOne', 'start.home.imageMany') : '',
    videos > 0 ? translatePlural(videos, 'start.home.videoOne', 'start.home.videoMany') : '',
  ].filter(Boolean);
  return parts.length === 2 ? translate('start.home.both', { a: parts[0], b: parts[1] }) : (parts[0] ?? '');
}

// ---------------------------------------------------------------- labels

export function designKindLabel(summary: { kind?: unknown; pageCount?: unknown; reel?: unknown }): string {
  if (summary.reel === true) return translate('start.home.kindReel');
  if (summary.kind === 'presentation') return translate('start.home.kindPresentation');
  if (summary.kind === 'social') return translate(Number(summary.pageCount) > 1 ? 'start.home.kindCarousel' : 'start.home.kindPost');
  if (summary.kind === 'document') return translate('start.home.kindDocument');
  return translate('start.home.kindImage');
}

const dayOf = (d: Date) => new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime();

export function dayLabel(time: number, now: number = Date.now()): string {
  const date = new Date(time);
  if (!Number.isFinite(date.getTime())) return '';
  const today = new Date(now);
  const days = Math.round((dayOf(today) - dayOf(date)) / 86_400_000);
  if (days === 0) return translate('start.home.today');
  if (days === 1) return translate('start.home.yesterday');
  const options: Intl.DateTimeFormatOptions = { day: 'numeric', month: 'short' };
  if (date.getFullYear() !== today.getFullYear()) options.year = 'numeric';
  return date.toLocaleDateString(localeTag(), options);
}

export function relativeTimeLabel(time: number, now: number = Date.now()): string {
  const minutes = Math.max(1, Math.round((now - time) / 60_000));
  if (minutes < 60) return translate('start.home.minutesAgo', { n: minutes });
  const hours = Math.round(minutes / 60);
  if (hours < 24) return translate('start.home.hoursAgo', { n: hours });
  return translate('start.home.daysAgo', { n: Math.round(hours / 24) });
}

/** A built-in name without its trailing page count (" · 6 sidor", " · 4 pages"). */
export const nameWithoutPageCount = (name: string) => name.replace(/\s*·\s*\d+\s*(sidor|pages)\s*$/i, '');

// ---------------------------------------------------------------- the continue row

export const DISMISSED_KEY = 'pixmora.dismissed-local-recents';

export function readDismissed(storage: KeyValueStorage = pageStorage()): Record<string, number> {
  try {
    const value = JSON.parse(storage.getItem(DISMISSED_KEY) ?? '{}') as unknown;
    if (!value || typeof value !== 'object' || Array.isArray(value)) return {};
    const out: Record<string, number> = {};
    for (const [path, time] of Object.entries(value)) if (typeof time === 'number' && Number.isFinite(time)) out[path] = time;
    return out;
  } catch {
    return {};
  }
}

export function dismissDesign(path: string, storage: KeyValueStorage = pageStorage(), now = Date.now()): Record<string, number> {
  const next = { ...readDismissed(storage), [path]: now };
  try {
    storage.setItem(DISMISSED_KEY, JSON.stringify(next));
  } catch {
    // a full storage only loses the dismissal
  }
  return next;
}

export interface ContinueRow {
  designs: LocalProjectSummary[];
  recentFiles: RecentProject[];
}

/** Designs saved after they were dismissed come back; a recent file that is also a design shows once, as the design. */
export function continueRow(
  designs: readonly LocalProjectSummary[],
  dismissed: Readonly<Record<string, number>>,
  recent: readonly RecentProject[] = readRecentProjects(),
): ContinueRow {
  const shown = designs.filter((d) => d.updatedAt > (dismissed[d.path] ?? 0));
  const paths = new Set(designs.map((d) => d.path));
  return { designs: shown, recentFiles: recent.filter((r) => !paths.has(r.path)) };
}

// ---------------------------------------------------------------- the template library

export type FeedAspect = '4:5' | '3:4';
export const ASPECT_KEY = 'pixmora.template-aspect';

export function readFeedAspect(storage: KeyValueStorage = pageStorage()): FeedAspect {
  try {
    return storage.getItem(ASPECT_KEY) === '3:4' ? '3:4' : '4:5';
  } catch {
    return '4:5';
  }
}

export function saveFeedAspect(aspect: FeedAspect, storage: KeyValueStorage = pageStorage()): void {
  try {
    storage.setItem(ASPECT_KEY, aspect);
  } catch {
    // kept for this showing only
  }
}

const FILTER_COLLECTION: Record<Exclude<StartFilter, 'slides'>, BuiltInTemplate['collection']> = {
  carousel: 'Karusellserier',
  instagram: 'Instagraminlägg',
  reels: 'Reels & stories',
};

export function templatesForFilter(filter: StartFilter, list: readonly BuiltInTemplate[] = builtInTemplates): BuiltInTemplate[] {
  return list.filter((t) => (filter === 'slides' ? t.kind === 'presentation' : t.collection === FILTER_COLLECTION[filter]));
}

/** Feed templates open at the chosen feed aspect; others at their own size. */
export function opensAtFeedAspect(template: Pick<BuiltInTemplate, 'w' | 'h' | 'collection'>): boolean {
  return (
    template.w === 1080 &&
    (template.h === 1350 || template.h === 1440) &&
    (template.collection === 'Instagraminlägg' || template.collection === 'Karusellserier')
  );
}

/** The design text a built-in template opens as: reflowed to the feed aspect, the try image in its slots. */
export function builtInDesignText(template: BuiltInTemplate, aspect: FeedAspect, tryImage?: SlotImage | null): string {
  let text = builtInTemplateDocument(template);
  if (opensAtFeedAspect(template)) text = relayoutDocument(text, aspect);
  if (tryImage && template.imageSlots > 0) {
    const doc = JSON.parse(text) as { pages: { canvas: string; thumbnail?: unknown }[] };
    for (const page of doc.pages) {
      page.canvas = putPhotoInSlots(page.canvas, tryImage, undefined, false);
      delete page.thumbnail;
    }
    text = JSON.stringify(doc);
  }
  return text;
}

/** User templates only: pack templates have their own section. */
export const savedTemplates = (list: readonly UserTemplateSummary[]) => list.filter((t) => !t.packName);

/** Whether two objects have the same own fields, compared as values (nested objects by reference). */
export function sameFields(a: object, b: object): boolean {
  const x = a as Record<string, unknown>;
  const y = b as Record<string, unknown>;
  const keys = Object.keys(y);
  return keys.length === Object.keys(x).length && keys.every((k) => Object.hasOwn(x, k) && Object.is(x[k], y[k]));
}

/** A list read again: the one shown when every entry has the same fields, so an unchanged list redraws nothing. */
export function unlessSame<T extends object>(shown: readonly T[], read: T[]): T[] {
  return shown.length === read.length && read.every((entry, i) => sameFields(shown[i], entry)) ? (shown as T[]) : read;
}
