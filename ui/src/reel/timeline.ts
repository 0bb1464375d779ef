// A reel document turned into time and place: page lengths, frame-exact scenes
// with their overlapping transitions, and the page geometry inside a 9:16 frame.
import { translate } from '../i18n';
import type { DesignDocument, DesignPage, PageSize } from '../project/model';
import {
  AUTO_PAGE_MAX,
  AUTO_PAGE_MIN,
  MAX_VIDEOS_PER_PAGE,
  PAGE_MAX_SECONDS,
  PAGE_MIN_SECONDS,
  REEL_HARD_CAP,
  SAFE_AREA,
  clamp,
  isHexColor,
  isPlainRecord,
  pageMotionOf,
  reelSettingsOf,
  round3,
  type MotionVideo,
  type ReelLayout,
  type SceneTransition,
  type TransitionType,
} from './model';

export interface TimelineScene {
  index: number;
  pageId: string;
  startFrame: number;
  endFrame: number;
  start: number;
  end: number;
  duration: number;
  transition: SceneTransition;
  automatic: boolean;
}

export interface ReelTimeline {
  fps: number;
  width: number;
  height: number;
  frameCount: number;
  duration: number;
  scenes: TimelineScene[];
}

export interface TimelineRow {
  pageId: string;
  index: number;
  seconds: number;
  automatic: boolean;
  transition: TransitionType;
  hasVideo: boolean;
  maxSeconds: number;
  leadAssetId?: string;
}

export interface ReelLengthCheck {
  duration: number;
  cap: number;
  ratio: number;
  over: boolean;
}

export type CanvasObject = Record<string, unknown>;

export interface CanvasData {
  [key: string]: unknown;
  objects: CanvasObject[];
}

/** Reads a page canvas; anything but a JSON object is the page-data error. */
export function readCanvas(canvas: string): CanvasData {
  let value: unknown;
  try {
    value = JSON.parse(canvas);
  } catch {
    throw new Error(translate('reel.error.badPageData'));
  }
  if (!isPlainRecord(value)) throw new Error(translate('reel.error.badPageData'));
  const objects = Array.isArray(value.objects) ? value.objects.filter(isPlainRecord) : [];
  return { ...value, objects };
}

const TEXT_TYPES = new Set(['textbox', 'i-text', 'itext', 'text']);

export const isTextObject = (o: CanvasObject): boolean => typeof o.type === 'string' && TEXT_TYPES.has(o.type.toLowerCase());
// The canvas library writes class names ("Image", "Rect"); older stored pages use lower case.
const typeIs = (o: CanvasObject, type: string): boolean => typeof o.type === 'string' && o.type.toLowerCase() === type;
export const isImageObject = (o: CanvasObject): boolean => typeIs(o, 'image');

const num = (value: unknown, fallback = 0): number => (typeof value === 'number' && Number.isFinite(value) ? value : fallback);

function originFactor(value: unknown): number {
  if (typeof value === 'number' && Number.isFinite(value)) return value;
  if (value === 'center') return 0.5;
  if (value === 'right' || value === 'bottom') return 1;
  return 0;
}

export interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

export function objectBox(o: CanvasObject): Box {
  const width = Math.abs(num(o.width) * num(o.scaleX, 1));
  const height = Math.abs(num(o.height) * num(o.scaleY, 1));
  return { left: num(o.left) - width * originFactor(o.originX), top: num(o.top) - height * originFactor(o.originY), width, height };
}

export function isFullBleed(o: CanvasObject, page: PageSize): boolean {
  if (isTextObject(o)) return false;
  const angle = num(o.angle) % 360;
  const turn = Math.min(Math.abs(angle), 360 - Math.abs(angle));
  if (turn > 0.01) return false;
  const tol = Math.max(2, 0.004 * Math.min(page.w, page.h));
  const b = objectBox(o);
  return b.left <= tol && b.top <= tol && b.left + b.width >= page.w - tol && b.top + b.height >= page.h - tol;
}

const LETTER_OR_DIGIT = /[\p{L}\p{N}]/u;

export function wordCount(text: unknown): number {
  if (typeof text !== 'string') return 0;
  return text.split(/\s+/u).filter((w) => LETTER_OR_DIGIT.test(w)).length;
}

export const isVisible = (o: CanvasObject): boolean => o.visible !== false && num(o.opacity, 1) > 0;

const groupChildren = (o: CanvasObject): CanvasObject[] => (Array.isArray(o.objects) ? o.objects.filter(isPlainRecord) : []);

export function readingTime(words: number): number {
  return Math.round(Math.min(AUTO_PAGE_MAX, Math.max(AUTO_PAGE_MIN, 1.2 + Math.max(0, words) / 3.5)) * 10) / 10;
}

export function pageTextWords(objects: CanvasObject[]): number {
  let words = 0;
  for (const o of objects) {
    if (!isVisible(o)) continue;
    if (isTextObject(o)) {
      if (o.pxmRole !== 'footer' && o.pxmRole !== 'index') words += wordCount(o.text);
    } else {
      words += pageTextWords(groupChildren(o));
    }
  }
  return words;
}

export const pageVideos = (page: Pick<DesignPage, 'motion'>): MotionVideo[] =>
  (pageMotionOf(page).videos ?? []).slice(0, MAX_VIDEOS_PER_PAGE);

const clipLength = (clip: MotionVideo): number => (clip.trimOut === undefined ? 0 : Math.max(0, clip.trimOut - clip.trimIn));

export function pageLength(page: Pick<DesignPage, 'motion' | 'canvas'>): { seconds: number; automatic: boolean } {
  const motion = pageMotionOf(page);
  if (motion.duration !== undefined) return { seconds: motion.duration, automatic: false };
  const timed = pageVideos(page).filter((v) => v.trimOut !== undefined);
  if (timed.length > 0) {
    return { seconds: clamp(Math.max(...timed.map(clipLength)), PAGE_MIN_SECONDS, PAGE_MAX_SECONDS), automatic: true };
  }
  let words = 0;
  try {
    words = pageTextWords(readCanvas(page.canvas).objects);
  } catch {
    words = 0;
  }
  return { seconds: readingTime(words), automatic: true };
}

const CUT: SceneTransition = { type: 'cut', duration: 0 };

export function buildReelTimeline(doc: Pick<DesignDocument, 'reel' | 'pages'>): ReelTimeline {
  const settings = reelSettingsOf(doc);
  const fps = settings.fps;
  const scenes: TimelineScene[] = [];
  let previousFrames = 0;
  let previousEnd = 0;
  doc.pages.forEach((page, i) => {
    const length = pageLength(page);
    const frames = Math.max(1, Math.round(length.seconds * fps));
    const wanted = i === 0 ? CUT : (pageMotionOf(page).transition ?? { type: 'crossfade', duration: 0.5 });
    const limit = i === 0 ? 0 : Math.floor(Math.min(previousFrames, frames) / 2);
    const k = wanted.type === 'cut' ? 0 : Math.min(limit, Math.round(wanted.duration * fps));
    const transition: SceneTransition = k === 0 ? { ...CUT } : { ...wanted, duration: k / fps };
    const startFrame = i === 0 ? 0 : previousEnd - k;
    const endFrame = startFrame + frames;
    scenes.push({
      index: i,
      pageId: page.id,
      startFrame,
      endFrame,
      start: startFrame / fps,
      end: endFrame / fps,
      duration: frames / fps,
      transition,
      automatic: length.automatic,
    });
    previousFrames = frames;
    previousEnd = endFrame;
  });
  const frameCount = scenes.length > 0 ? scenes[scenes.length - 1].endFrame : 0;
  return { fps, width: settings.width, height: settings.height, frameCount, duration: frameCount / fps, scenes };
}

export function scenesAt(timeline: ReelTimeline, t: number): TimelineScene[] {
  if (timeline.scenes.length === 0) return [];
  const a = Math.min(Math.max(0, t), Math.max(0, timeline.duration - 0.5 / timeline.fps));
  return timeline.scenes.filter((s) => s.start <= a + 1e-9 && a < s.end - 1e-9);
}

export function frameAt(timeline: ReelTimeline, t: number): number {
  return Math.min(Math.max(0, timeline.frameCount - 1), Math.max(0, Math.floor(t * timeline.fps + 1e-6)));
}

/** A clip shorter than its scene holds its last frame. */
export function clipSourceTime(clip: Pick<MotionVideo, 'trimIn' | 'trimOut'>, t: number, sceneDuration: number, fps: number): number {
  const end = clip.trimOut ?? clip.trimIn + sceneDuration;
  const last = Math.max(clip.trimIn, end - 1 / fps);
  return Math.min(last, clip.trimIn + Math.max(0, t));
}

export function reelLengthCheck(doc: Pick<DesignDocument, 'reel' | 'pages'>): ReelLengthCheck {
  const duration = buildReelTimeline(doc).duration;
  const cap = Math.min(reelSettingsOf(doc).maxDuration, REEL_HARD_CAP);
  return { duration, cap, ratio: cap === 0 ? 0 : duration / cap, over: duration > cap + 1e-6 };
}

/** The longest of the first four clips; clips without an end count 0 and ties go to the earlier. */
export function leadVideo(page: Pick<DesignPage, 'motion'>): MotionVideo | undefined {
  let lead: MotionVideo | undefined;
  for (const clip of pageVideos(page)) if (!lead || clipLength(clip) > clipLength(lead)) lead = clip;
  return lead;
}

/** The longest a clip page may last: what the clip has after its start, 0.5..60 s. */
export function clipMaximum(clip: MotionVideo, mediaLength?: number | null): number {
  const end = mediaLength !== undefined && mediaLength !== null && mediaLength > 0 ? mediaLength : (clip.trimOut ?? clip.trimIn + 20);
  return round3(Math.max(0.5, Math.min(60, end - clip.trimIn)));
}

export function timelineRows(doc: Pick<DesignDocument, 'pages'>, mediaLengths: Record<string, number> = {}): TimelineRow[] {
  return doc.pages.map((page, index) => {
    const length = pageLength(page);
    const lead = leadVideo(page);
    const row: TimelineRow = {
      pageId: page.id,
      index,
      seconds: length.seconds,
      automatic: length.automatic,
      transition: index === 0 ? 'cut' : (pageMotionOf(page).transition?.type ?? 'crossfade'),
      hasVideo: !!lead,
      maxSeconds: lead ? Math.max(length.seconds, clipMaximum(lead, mediaLengths[lead.assetId])) : Math.max(length.seconds, 20),
    };
    if (lead) row.leadAssetId = lead.assetId;
    return row;
  });
}

export function sceneStillTime(scene: TimelineScene, fps: number): number {
  const td = scene.transition.duration;
  return Math.max(scene.start + td, Math.min(scene.start + Math.max(td + 1.2, 0.55 * scene.duration), scene.end - 1 / fps - 0.5, scene.end - 1 / fps));
}

export function reelAssetPaths(doc: Pick<DesignDocument, 'reel' | 'pages'>): Map<string, string> {
  const paths = new Map<string, string>();
  const audio = reelSettingsOf(doc).audio;
  if (audio?.path) paths.set(audio.assetId, audio.path);
  for (const page of doc.pages) {
    for (const clip of pageMotionOf(page).videos ?? []) {
      if (clip.path && !paths.has(clip.assetId)) paths.set(clip.assetId, clip.path);
    }
  }
  return paths;
}

// Geometry of a reel frame.

export interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface CardRect extends Rect {
  radius: number;
}

export interface Placement {
  scale: number;
  x: number;
  y: number;
}

export type PageMode = 'native' | ReelLayout;

export function reelSafeArea(W: number, H: number): Rect {
  const x = SAFE_AREA.side * W;
  const y = SAFE_AREA.top * H;
  return { x, y, width: W - 2 * x, height: H - y - SAFE_AREA.bottom * H };
}

export function pageLayoutMode(page: PageSize, layout: ReelLayout): PageMode {
  return Math.abs(page.w / page.h - 9 / 16) < 0.012 ? 'native' : layout;
}

export function cardRect(page: PageSize, W: number, H: number): CardRect {
  const safe = reelSafeArea(W, H);
  const s = Math.min((0.834 * W) / page.w, safe.height / page.h);
  const width = page.w * s;
  const height = page.h * s;
  return { x: (W - width) / 2, y: safe.y + (safe.height - height) / 2, width, height, radius: Math.round(0.022 * W) };
}

export function coverPlacement(page: PageSize, W: number, H: number): Placement {
  const scale = Math.max(W / page.w, H / page.h);
  return { scale, x: (W - page.w * scale) / 2, y: (H - page.h * scale) / 2 };
}

export function contentPlacement(page: PageSize, W: number, H: number): Placement {
  const safe = reelSafeArea(W, H);
  const scale = Math.min(safe.width / page.w, safe.height / page.h);
  return { scale, x: safe.x + (safe.width - page.w * scale) / 2, y: safe.y + (safe.height - page.h * scale) / 2 };
}

function placed(o: CanvasObject, p: Placement): CanvasObject {
  const out: CanvasObject = {
    ...o,
    left: p.x + num(o.left) * p.scale,
    top: p.y + num(o.top) * p.scale,
    scaleX: num(o.scaleX, 1) * p.scale,
    scaleY: num(o.scaleY, 1) * p.scale,
  };
  if (isPlainRecord(o.clipPath) && o.clipPath.absolutePositioned === true) out.clipPath = placed(o.clipPath, p);
  return out;
}

export function fullLayoutCanvas(canvas: string, page: PageSize, W: number, H: number): string {
  const data = readCanvas(canvas);
  const cover = coverPlacement(page, W, H);
  const content = contentPlacement(page, W, H);
  const out: CanvasData = { ...data, objects: data.objects.map((o) => placed(o, isFullBleed(o, page) ? cover : content)) };
  if (isPlainRecord(data.backgroundImage)) out.backgroundImage = placed(data.backgroundImage, cover);
  return JSON.stringify(out);
}

const slotOf = (o: CanvasObject): number => num(o.pxmImageSlot, 0);

export function leadImageIndex(objects: CanvasObject[], page: PageSize): number {
  const first = objects.findIndex((o) => isImageObject(o) && isVisible(o) && o.pxmImageSlot === 1);
  if (first >= 0) return first;
  let best = -1;
  let bestArea = -1;
  const pageArea = page.w * page.h;
  objects.forEach((o, i) => {
    if (!isImageObject(o) || !isVisible(o)) return;
    const b = objectBox(o);
    const area = b.width * b.height;
    if (slotOf(o) >= 1 || o.pxmRole === 'image' || area >= 0.15 * pageArea) {
      if (area > bestArea) {
        best = i;
        bestArea = area;
      }
    }
  });
  return best;
}

export function slotObjectIndex(objects: CanvasObject[], n: number): number {
  return objects.findIndex((o) => o.pxmImageSlot === n && (isImageObject(o) || o.pxmRole === 'image-placeholder' || typeIs(o, 'rect')));
}

function luminance(hex: string): number {
  const channel = (i: number) => {
    const c = parseInt(hex.slice(i, i + 2), 16) / 255;
    return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  };
  return 0.2126 * channel(1) + 0.7152 * channel(3) + 0.0722 * channel(5);
}

const hex2 = (v: number) => Math.round(clamp(v, 0, 255)).toString(16).padStart(2, '0');

export function toneColor(background: unknown): string {
  if (!isHexColor(background)) return '#1f1f1f';
  const dark = luminance(background) > 0.35;
  const parts = [1, 3, 5].map((i) => parseInt(background.slice(i, i + 2), 16));
  return `#${parts.map((c) => hex2(dark ? c * 0.84 : c + (255 - c) * 0.12)).join('')}`;
}

export function pickBrandColor(colours: readonly unknown[]): string | undefined {
  const valid = colours.filter(isHexColor).map((c) => c.toLowerCase());
  if (valid.length === 0) return undefined;
  const mid = valid.find((c) => {
    const l = luminance(c);
    return l >= 0.015 && l <= 0.35;
  });
  if (mid) return mid;
  return valid.reduce((darkest, c) => (luminance(c) < luminance(darkest) ? c : darkest));
}

export const reelBackgroundSwatches: readonly string[] = ['#1f2421', '#2e3b36', '#3d3a4b', '#5b4636', '#efe8dc', '#d9dfe3'];
