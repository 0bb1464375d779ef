// The reel view's small edits. Each gives back the same document when nothing
// changes, so callers can skip a save and an undo step.
import { currentLanguage } from '../i18n';
import type { DesignDocument, DesignPage, SocialPost } from '../project/model';
import { normalizeSocialPost } from '../publishing/post';
import {
  PAGE_MAX_SECONDS,
  PAGE_MIN_SECONDS,
  clamp,
  defaultTransition,
  normalizePageMotion,
  pageMotionOf,
  round3,
  type MotionPreset,
  type MotionVideo,
  type PageMotion,
  type TransitionType,
} from './model';
import { clipMaximum, leadVideo } from './timeline';

const sameJson = (a: unknown, b: unknown) => JSON.stringify(a) === JSON.stringify(b);

// Stores the motion (without undefined values, dropped when empty) on a copy of the page.
function withMotion(page: DesignPage, motion: PageMotion): DesignPage {
  const clean = JSON.parse(JSON.stringify(motion)) as PageMotion;
  const { motion: _old, ...rest } = page;
  return Object.keys(clean).length > 0 ? { ...rest, motion: clean } : rest;
}

function updatePages<D extends DesignDocument>(doc: D, change: (page: DesignPage, index: number) => PageMotion | null): D {
  let changed = false;
  const pages = doc.pages.map((page, i) => {
    const current = pageMotionOf(page);
    const next = change(page, i);
    if (next === null || sameJson(next, current)) return page;
    changed = true;
    return withMotion(page, next);
  });
  return changed ? { ...doc, pages } : doc;
}

const onPage = <D extends DesignDocument>(doc: D, pageId: string, change: (motion: PageMotion, index: number) => PageMotion | null): D =>
  updatePages(doc, (page, i) => (page.id === pageId ? change({ ...pageMotionOf(page) }, i) : null));

export function setPageDuration<D extends DesignDocument>(doc: D, pageId: string, seconds: number | null): D {
  return onPage(doc, pageId, (motion) => {
    if (seconds === null || !Number.isFinite(seconds)) delete motion.duration;
    else motion.duration = round3(clamp(seconds, PAGE_MIN_SECONDS, PAGE_MAX_SECONDS));
    return motion;
  });
}

/** A double-click (null) with a known media length plays the whole clip, at most 60 s. */
export function setVideoPageDuration<D extends DesignDocument>(doc: D, pageId: string, seconds: number | null, mediaLength: number | null): D {
  return onPage(doc, pageId, (motion) => {
    const page = { motion };
    const lead = leadVideo(page);
    if (!lead || !motion.videos) return null;
    const allowed = clipMaximum(lead, mediaLength);
    const p = seconds === null ? allowed : Math.min(allowed, Math.max(0.5, seconds));
    const videos = motion.videos.map((clip): MotionVideo => {
      if (clip.id !== lead.id) return clip;
      const next = { ...clip };
      if ((mediaLength !== null && mediaLength > 0) || clip.trimOut !== undefined || seconds !== null) next.trimOut = round3(clip.trimIn + p);
      else delete next.trimOut;
      return next;
    });
    const { duration: _d, ...rest } = motion;
    return { ...rest, videos };
  });
}

export function setPageTransition<D extends DesignDocument>(doc: D, pageId: string, type: TransitionType): D {
  return onPage(doc, pageId, (motion, index) => {
    if (index === 0 || motion.transition?.type === type) return null;
    const next = defaultTransition(type);
    if (type === 'slide' && motion.transition?.direction) next.direction = motion.transition.direction;
    return { ...motion, transition: next };
  });
}

export function setAllTransitions<D extends DesignDocument>(doc: D, type: TransitionType): D {
  return doc.pages.slice(1).reduce((d, page) => setPageTransition(d, page.id, type), doc);
}

export function commonTransition(doc: Pick<DesignDocument, 'pages'>): TransitionType | null {
  if (doc.pages.length <= 1) return 'crossfade';
  const types = new Set(doc.pages.slice(1).map((p) => pageMotionOf(p).transition?.type ?? 'crossfade'));
  return types.size === 1 ? [...types][0] : null;
}

export function setPagePreset<D extends DesignDocument>(doc: D, pageId: string, preset: MotionPreset): D {
  return onPage(doc, pageId, (motion) => ({ ...motion, preset }));
}

export function setAllPresets<D extends DesignDocument>(doc: D, preset: MotionPreset): D {
  return updatePages(doc, (page) => ({ ...pageMotionOf(page), preset }));
}

export function commonPreset(doc: Pick<DesignDocument, 'pages'>): MotionPreset | null {
  const presets = new Set(doc.pages.map((p) => pageMotionOf(p).preset ?? 'calm'));
  return presets.size === 1 ? [...presets][0] : null;
}

export function patchMotionVideo<D extends DesignDocument>(doc: D, pageId: string, clipId: string, change: Partial<MotionVideo>): D {
  return onPage(doc, pageId, (motion) => {
    if (!motion.videos?.some((v) => v.id === clipId)) return null;
    const videos = motion.videos.map((v) => (v.id === clipId ? { ...v, ...change } : v));
    const next: PageMotion = { ...motion, videos };
    if ('trimIn' in change || 'trimOut' in change) delete next.duration;
    // Read back so a patch can never store what the reader would refuse.
    return normalizePageMotion(next) ?? {};
  });
}

export function clampTrim(start: number, end: number, mediaLength: number, shortest = 0.5): { start: number; end: number } {
  const s = Math.max(shortest, mediaLength);
  let a = Math.min(Math.max(0, start), s - shortest);
  let b = Math.min(Math.max(end, a + shortest), s);
  if (b - a < shortest) a = Math.max(0, b - shortest);
  if (b - a > 60) b = a + 60;
  return { start: round3(a), end: round3(b) };
}

const tenth = (s: number) => Math.round(s * 10) / 10;

export function dragSeconds(start: number, movementPx: number, pxPerSecond = 36, maximum = 20): number {
  return clamp(tenth(start + movementPx / pxPerSecond), 0.5, Math.max(0.5, maximum));
}

export function nudgeSeconds(seconds: number, direction: 1 | -1, coarse: boolean, maximum = 20): number {
  return clamp(tenth(seconds + direction * (coarse ? 1 : 0.1)), 0.5, Math.max(0.5, maximum));
}

const decimalSeparator = () => (currentLanguage() === 'sv' ? ',' : '.');

export function formatSeconds(s: number): string {
  return `${String(tenth(Math.max(0, s))).replace('.', decimalSeparator())} s`;
}

export function formatClock(s: number, tenths = false): string {
  const whole = (v: number) => `${Math.floor(v / 60)}:${String(Math.floor(v % 60)).padStart(2, '0')}`;
  if (!tenths) return whole(Math.floor(s + 1e-6));
  const t = Math.floor(s * 10 + 1e-6) / 10;
  return `${whole(Math.floor(t))}${decimalSeparator()}${Math.round((t - Math.floor(t)) * 10)}`;
}

/** The reel's post text: format reel, aspect 9:16, no single alt text; an empty one removes "social". */
export function setReelSocial<D extends DesignDocument>(doc: D, post: SocialPost | null): D {
  let next: SocialPost | undefined;
  if (post) {
    const { altText: _altText, ...rest } = post;
    next = normalizeSocialPost({ ...rest, format: 'reel', aspect: '9:16' });
  }
  const empty =
    !next ||
    (next.caption.trim() === '' && next.hashtags.length === 0 && !next.firstComment && !next.altTexts && !next.collaborators);
  if (empty) {
    if (!('social' in doc)) return doc;
    const { social: _social, ...rest } = doc;
    return rest as D;
  }
  if (sameJson(doc.social, next)) return doc;
  return { ...doc, social: next };
}

/** A carousel's post text as a reel's; none when it says nothing. */
export function carouselPostToReelPost(post: SocialPost): SocialPost | undefined {
  const { altTexts: _altTexts, altText: _altText, ...rest } = post;
  const next = normalizeSocialPost({ ...rest, format: 'reel', aspect: '9:16' });
  if (!next || (next.caption.trim() === '' && next.hashtags.length === 0 && !next.firstComment && !next.collaborators)) return undefined;
  return next;
}
