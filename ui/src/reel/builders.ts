// Reels made from a carousel, a reel template with a clip, or a photo with one line.
import { putPhotoInSlots, setPageTexts, type PageTextRole } from '../carousel/templates';
import { translate } from '../i18n';
import { normaliseAdjust, parseDesignDocument, type DesignDocument, type DesignPage } from '../project/model';
import { builtInTemplateDocument, findBuiltInTemplate } from '../templates/builtIn';
import type { SlotImage } from '../textLayout';
import {
  REEL_HARD_CAP,
  REEL_MAX_DURATION_DEFAULT,
  defaultReelSettings,
  defaultTransition,
  isHexColor,
  pageMotionOf,
  randomUuid,
  round3,
  type MotionPreset,
  type MotionVideo,
  type PageMotion,
  type ReelAudio,
  type ReelLayout,
  type TransitionType,
} from './model';
import { buildReelTimeline, isTextObject, pageLength, readCanvas, readingTime, wordCount, type CanvasObject } from './timeline';
import { hookTexts } from './startRules';

export type IdMaker = () => string;

function randomBase36(count: number): string {
  let s = '';
  while (s.length < count) s += Math.random().toString(36).slice(2);
  return s.slice(0, count);
}

export const newReelId: IdMaker = () => randomUuid() ?? `reel-${Date.now()}-${randomBase36(8)}`;

// Swipe hints: carousel furniture that means nothing in a film.
const ARROWS = String.raw`(?:\s*[→›»>]+)`;
const HINT_PATTERNS: readonly RegExp[] = [
  new RegExp(String.raw`^\p{N}+\s+sidor(?:\s+att\s+spara)?${ARROWS}?$`, 'iu'),
  /^\p{N}{1,2}\s*\/\s*\p{N}{1,2}$/iu,
  new RegExp(String.raw`^(?:svep|swipe)(?:\s+(?:vidare|för\s+mer|hit|for\s+more|left))?${ARROWS}?$`, 'iu'),
  new RegExp(String.raw`^${ARROWS}$`, 'u'),
];
const HINT_ROLES = new Set(['footer', 'index', 'eyebrow']);

function isSwipeHint(o: CanvasObject): boolean {
  if (o.pxmSwipeHint === true) return true;
  if (!isTextObject(o) || !HINT_ROLES.has(o.pxmRole as string) || typeof o.text !== 'string') return false;
  const text = o.text.trim().replace(/\s+/gu, ' ');
  return text.length > 0 && HINT_PATTERNS.some((p) => p.test(text));
}

/** The canvas without swipe hints; the same text when it has none or cannot be read. */
export function removeSwipeHints(canvas: string): string {
  let data;
  try {
    data = readCanvas(canvas);
  } catch {
    return canvas;
  }
  const kept = data.objects.filter((o) => !isSwipeHint(o));
  if (kept.length === data.objects.length) return canvas;
  return JSON.stringify({ ...data, objects: kept });
}

/** Shrinks only what lies above the floor, in proportion; below that every page gets the same. */
export function fitDurationsToCap(lengths: readonly number[], overlaps: readonly number[], cap: number, floor = 2.5): number[] {
  const sum = (xs: readonly number[]) => xs.reduce((a, b) => a + b, 0);
  const total = sum(lengths) - sum(overlaps);
  if (lengths.length === 0 || total <= cap) return [...lengths];
  const excess = total - cap;
  const room = sum(lengths.map((l) => Math.max(0, l - floor)));
  if (room >= excess) return lengths.map((l) => l - (Math.max(0, l - floor) * excess) / room);
  const even = (cap + sum(overlaps)) / lengths.length;
  return lengths.map(() => even);
}

export interface CarouselToReelOptions {
  layout?: ReelLayout;
  background?: string;
  brandColor?: string;
  audio?: ReelAudio;
  maxDuration?: number;
  transition?: TransitionType;
  preset?: MotionPreset;
  title?: string;
  makeId?: IdMaker;
}

export function carouselToReel(doc: DesignDocument, options: CarouselToReelOptions = {}): DesignDocument {
  if (doc.pages.length === 0) throw new Error(translate('reel.error.noPagesInCarousel'));
  const makeId = options.makeId ?? newReelId;
  const maxDuration = Math.min(options.maxDuration ?? REEL_MAX_DURATION_DEFAULT, REEL_HARD_CAP);
  const reel = defaultReelSettings({
    layout: options.layout ?? 'card',
    background: options.background ?? 'blur',
    maxDuration,
    ...(isHexColor(options.brandColor) ? { brandColor: options.brandColor } : {}),
    ...(options.audio ? { audio: structuredClone(options.audio) } : {}),
  });
  const fps = reel.fps;
  const transitionType = options.transition ?? 'crossfade';
  const preset = options.preset ?? 'calm';
  const pages: DesignPage[] = doc.pages.map((page, i) => {
    const own = structuredClone(pageMotionOf(page));
    const motion: PageMotion = { ...own, preset };
    if (i > 0) motion.transition = defaultTransition(transitionType);
    const copy: DesignPage = {
      id: makeId(),
      name: page.name,
      doc: { ...page.doc },
      adjust: normaliseAdjust(structuredClone(page.adjust)),
      canvas: removeSwipeHints(page.canvas),
      motion,
    };
    if (page.thumbnail !== undefined) copy.thumbnail = page.thumbnail;
    return copy;
  });
  const lengths = pages.map((p) => pageLength(p).seconds);
  const overlaps = pages.map((p, i) =>
    i === 0 ? 0 : Math.min(p.motion?.transition?.duration ?? 0, Math.floor((Math.min(lengths[i], lengths[i - 1]) * fps) / 2) / fps),
  );
  const fitted = fitDurationsToCap(lengths, overlaps, maxDuration);
  pages.forEach((page, i) => {
    const hadDuration = pageMotionOf(doc.pages[i]).duration !== undefined;
    if (hadDuration || Math.abs(fitted[i] - lengths[i]) > 1e-6) {
      page.motion = { ...page.motion, duration: round3(Math.floor(fitted[i] * fps + 1e-6) / fps) };
    }
  });
  const result: DesignDocument = {
    v: 2,
    id: makeId(),
    title: options.title ?? `${doc.title} – Reel`,
    kind: 'social',
    ...(doc.brandProfileId ? { brandProfileId: doc.brandProfileId } : {}),
    pages,
    activePageId: pages[0].id,
    reel,
  };
  // Whole frames can still leave the film a frame or two over its cap.
  for (let guard = 0; guard < 4 * pages.length; guard++) {
    if (buildReelTimeline(result).duration <= maxDuration + 1e-9) break;
    let longest = 0;
    let longestLength = -1;
    pages.forEach((p, i) => {
      const l = pageLength(p).seconds;
      if (l > longestLength) {
        longest = i;
        longestLength = l;
      }
    });
    const shorter = Math.max(1 / fps, (Math.round(longestLength * fps) - 1) / fps);
    pages[longest].motion = { ...pages[longest].motion, duration: round3(shorter) };
  }
  return result;
}

export function titleFromText(text: string, words = 6): string {
  const parts = text.split(/\s+/u).filter((w) => w.length > 0);
  if (parts.length === 0) return '';
  return parts.slice(0, words).join(' ') + (parts.length > words ? ' …' : '');
}

export function newReelDocument(title: string, pages: DesignPage[], layout: ReelLayout = 'card', makeId: IdMaker = newReelId): DesignDocument {
  return {
    v: 2,
    id: makeId(),
    title,
    kind: 'social',
    pages,
    activePageId: pages[0]?.id ?? '',
    reel: defaultReelSettings({ layout, maxDuration: REEL_MAX_DURATION_DEFAULT }),
  };
}

export const REEL_TEMPLATE_IDS = ['reel-quiet-lower-third', 'reel-paper-hook', 'reel-editorial-caption'] as const;
export const DEFAULT_REEL_TEMPLATE = 'reel-quiet-lower-third';
const FIELD_ROLES: readonly PageTextRole[] = ['eyebrow', 'heading', 'body', 'footer'];

function templateFirstPage(templateId: string): DesignPage {
  const template = findBuiltInTemplate(templateId);
  if (!template || template.w !== 1080 || template.h !== 1920) throw new Error(translate('reel.error.templateMissing'));
  return parseDesignDocument(builtInTemplateDocument(template)).pages[0];
}

export function reelTemplateName(templateId: string): string {
  return findBuiltInTemplate(templateId)?.name || translate('common.text');
}

export function reelTemplateFields(templateId: string): { role: PageTextRole; label: string }[] {
  let objects: CanvasObject[];
  try {
    objects = readCanvas(templateFirstPage(templateId).canvas).objects;
  } catch {
    return [];
  }
  return FIELD_ROLES.flatMap((role) => {
    const o = objects.find((x) => String(x.type).toLowerCase() === 'textbox' && x.pxmRole === role);
    if (!o) return [];
    return [{ role, label: typeof o.pxmName === 'string' && o.pxmName.length > 0 ? o.pxmName : role }];
  });
}

export type RoleTexts = Partial<Record<PageTextRole, string>>;

export function reelPageFromTemplate(templateId: string, texts: RoleTexts, photo?: SlotImage): DesignPage {
  const page = templateFirstPage(templateId);
  const given: RoleTexts = {};
  for (const role of FIELD_ROLES) given[role] = (texts[role] ?? '').trim();
  let canvas = setPageTexts(page.canvas, given);
  // Sample copy never reaches a film: a marked text loses its mark and, when blank, its text.
  const data = readCanvas(canvas);
  const unmark = (objects: CanvasObject[]) => {
    for (const o of objects) {
      if (o.pxmSampleCopy) {
        delete o.pxmSampleCopy;
        if (typeof o.text === 'string' && o.text.trim() === '') o.text = '';
      }
      if (Array.isArray(o.objects)) unmark(o.objects as CanvasObject[]);
    }
  };
  unmark(data.objects);
  canvas = JSON.stringify(data);
  if (photo) canvas = putPhotoInSlots(canvas, photo, 1);
  const { thumbnail: _thumbnail, ...rest } = page;
  return { ...rest, canvas };
}

const fileStem = (name: string | undefined): string => {
  if (!name) return '';
  const base = name.split(/[\\/]/).pop() ?? '';
  const dot = base.lastIndexOf('.');
  return (dot > 0 ? base.slice(0, dot) : base).trim();
};

export interface VideoReelInput {
  templateId: string;
  texts: RoleTexts;
  video: { assetId: string; path?: string; name?: string; duration: number };
  poster?: SlotImage;
  title?: string;
  makeId?: IdMaker;
}

export function videoReel(input: VideoReelInput): DesignDocument {
  const makeId = input.makeId ?? newReelId;
  const page = reelPageFromTemplate(input.templateId, input.texts, input.poster);
  const clip: MotionVideo = {
    id: `video-${makeId()}`,
    assetId: input.video.assetId,
    ...(input.video.path ? { path: input.video.path } : {}),
    ...(input.video.name ? { name: input.video.name } : {}),
    trimIn: 0,
    trimOut: round3(Math.max(0.5, Math.min(input.video.duration, 60))),
    muted: false,
    gain: 1,
    target: { slot: 1 },
    fit: 'cover',
  };
  const reelPage: DesignPage = { ...page, id: makeId(), name: 'Video', motion: { preset: 'text', videos: [clip] } };
  const lead = input.texts.heading?.trim() || input.texts.eyebrow?.trim() || input.texts.body?.trim() || '';
  const title = input.title?.trim() || titleFromText(lead) || fileStem(input.video.name) || 'Reel';
  return newReelDocument(title, [reelPage], 'card', makeId);
}

export interface HookReelInput {
  photo?: SlotImage;
  line: string;
  templateId?: string;
  preset?: MotionPreset;
  title?: string;
  makeId?: IdMaker;
}

export function hookReel(input: HookReelInput): DesignDocument {
  const makeId = input.makeId ?? newReelId;
  const templateId = input.templateId ?? DEFAULT_REEL_TEMPLATE;
  const line = input.line.trim();
  const texts: RoleTexts = hookTexts(templateId, line);
  const page = reelPageFromTemplate(templateId, texts, input.photo);
  const duration = Math.min(8, Math.max(5, readingTime(wordCount(line)) + 2));
  const reelPage: DesignPage = { ...page, id: makeId(), name: 'Hook', motion: { preset: input.preset ?? 'calm', duration } };
  const title = input.title?.trim() || titleFromText(line) || 'Reel';
  return newReelDocument(title, [reelPage], 'card', makeId);
}
