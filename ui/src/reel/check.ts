// The check of a reel before it is drawn or saved, and the clip ends made to fit
// the media once their real lengths are known.
import { currentLanguage, decimalText, translate } from '../i18n';
import type { DesignDocument, DesignPage } from '../project/model';
import { MAX_VIDEOS_PER_PAGE, MIN_TEXT_PX, REEL_WIDTH, pageMotionOf, reelSettingsOf, round3, type MotionVideo } from './model';
import {
  buildReelTimeline,
  cardRect,
  contentPlacement,
  isTextObject,
  pageLayoutMode,
  pageLength,
  readCanvas,
  slotObjectIndex,
  type CanvasObject,
} from './timeline';
import { h264Level } from './ladder';

export interface ReelIssue {
  level: 'error' | 'warning';
  code: string;
  pageId?: string;
  message: string;
}

const oneDecimal = (s: number) => decimalText(Math.round(s * 10) / 10);
const shortNumber = (s: number) => {
  const text = String(Math.round(s * 10) / 10);
  return currentLanguage() === 'sv' ? text.replace('.', ',') : text;
};

const sceneName = (page: DesignPage, index: number) => page.name || translate('common.pageN', { n: index + 1 });
const clipLength = (clip: MotionVideo) => (clip.trimOut === undefined ? undefined : clip.trimOut - clip.trimIn);
const HIDDEN_ROLES = new Set(['eyebrow', 'footer', 'index']);

// The smallest body text in frame pixels at a reel width of 1080, groups' scales included.
function smallestText(objects: CanvasObject[], scale: number): number {
  let smallest = Infinity;
  for (const o of objects) {
    if (o.visible === false || !(typeof o.opacity !== 'number' || o.opacity > 0)) continue;
    const s = scale * Math.abs(typeof o.scaleY === 'number' ? o.scaleY : 1);
    if (isTextObject(o)) {
      if (typeof o.text !== 'string' || o.text.trim() === '' || HIDDEN_ROLES.has(o.pxmRole as string)) continue;
      smallest = Math.min(smallest, (typeof o.fontSize === 'number' ? o.fontSize : 40) * s);
    } else if (Array.isArray(o.objects)) {
      smallest = Math.min(smallest, smallestText(o.objects as CanvasObject[], s));
    }
  }
  return smallest;
}

export function checkReel(doc: Pick<DesignDocument, 'reel' | 'pages'>): ReelIssue[] {
  const issues: ReelIssue[] = [];
  const add = (level: ReelIssue['level'], code: string, key: string, values?: Record<string, unknown>, pageId?: string) =>
    issues.push({ level, code, ...(pageId !== undefined ? { pageId } : {}), message: translate(key, values) });
  if (doc.reel === undefined || doc.reel === null) add('error', 'not-reel', 'reel.check.notReel');
  if (doc.pages.length === 0) {
    add('error', 'no-pages', 'reel.check.noPages');
    return issues;
  }
  const settings = reelSettingsOf(doc);
  const { width: W, height: H, fps } = settings;
  if (!h264Level(W, H, fps)) add('error', 'size-unsupported', 'reel.check.sizeUnsupported', { width: W, height: H, fps });
  doc.pages.forEach((page, index) => {
    const name = sceneName(page, index);
    let objects: CanvasObject[];
    try {
      objects = readCanvas(page.canvas).objects;
    } catch {
      add('error', 'page-canvas', 'reel.check.pageUnreadable', { page: name }, page.id);
      return;
    }
    const all = pageMotionOf(page).videos ?? [];
    if (all.length > MAX_VIDEOS_PER_PAGE) add('warning', 'video-count', 'reel.check.videoCount', { page: name, max: MAX_VIDEOS_PER_PAGE }, page.id);
    const clips = all.slice(0, MAX_VIDEOS_PER_PAGE);
    for (const clip of clips) {
      const length = clipLength(clip);
      if (clip.trimOut !== undefined && clip.trimOut <= clip.trimIn) add('error', 'video-trim', 'reel.check.trimReversed', { page: name }, page.id);
      else if (length !== undefined && length < 0.5) add('error', 'video-trim', 'reel.check.trimTooShort', { page: name }, page.id);
    }
    for (const clip of clips) {
      if (clip.target !== 'page' && slotObjectIndex(objects, clip.target.slot) < 0) add('warning', 'video-slot', 'reel.check.videoSlot', undefined, page.id);
    }
    const explicit = pageMotionOf(page).duration;
    const lengths = clips.map(clipLength);
    if (explicit !== undefined && clips.length > 0 && lengths.every((l) => l !== undefined && l >= 0.5)) {
      const longest = Math.max(...(lengths as number[]));
      const seconds = pageLength(page).seconds;
      if (longest < seconds - 0.1) add('warning', 'video-freeze', 'reel.check.videoFreeze', { page: name, seconds: oneDecimal(seconds - longest) }, page.id);
    }
    const mode = pageLayoutMode(page.doc, settings.layout);
    const placeScale =
      mode === 'card' ? cardRect(page.doc, W, H).width / page.doc.w : mode === 'full' ? contentPlacement(page.doc, W, H).scale : W / page.doc.w;
    const smallest = smallestText(objects, (REEL_WIDTH / W) * placeScale);
    if (smallest < MIN_TEXT_PX) add('warning', 'small-text', 'reel.check.smallText', { page: name }, page.id);
  });
  const duration = buildReelTimeline(doc).duration;
  if (duration > settings.maxDuration + 1e-6) add('error', 'too-long', 'reel.check.tooLong', { seconds: oneDecimal(duration), max: shortNumber(settings.maxDuration) });
  if (duration < 1) add('warning', 'too-short', 'reel.check.tooShort');
  return issues;
}

export const hasErrors = (issues: readonly ReelIssue[]): boolean => issues.some((i) => i.level === 'error');

/** Clip ends fitted to the media's real lengths; pages without changes stay the same objects. */
export function applyMediaLengths<D extends DesignDocument>(doc: D, lengths: Record<string, number>): { document: D; issues: ReelIssue[] } {
  const issues: ReelIssue[] = [];
  let changed = false;
  const pages = doc.pages.map((page, index) => {
    const motion = pageMotionOf(page);
    if (!motion.videos) return page;
    let pageChanged = false;
    const videos = motion.videos.map((clip) => {
      const L = lengths[clip.assetId];
      if (typeof L !== 'number' || !Number.isFinite(L) || L <= 0) return clip;
      const Lm = Math.floor(L * 1000) / 1000;
      const name = sceneName(page, index);
      if (clip.trimIn >= Lm - 0.05) {
        issues.push({ level: 'error', code: 'video-trim', pageId: page.id, message: translate('reel.check.trimPastEnd', { page: name }) });
        return clip;
      }
      if (clip.trimOut === undefined) {
        pageChanged = true;
        return { ...clip, trimOut: round3(Lm) };
      }
      if (clip.trimOut > Lm + 0.05) {
        issues.push({ level: 'warning', code: 'video-short', pageId: page.id, message: translate('reel.check.clipShort', { page: name }) });
        pageChanged = true;
        return { ...clip, trimOut: round3(Lm) };
      }
      return clip;
    });
    if (!pageChanged) return page;
    changed = true;
    return { ...page, motion: { ...motion, videos } };
  });
  return { document: changed ? { ...doc, pages } : doc, issues };
}

