// What of a design goes to Clipvane: text layers per scene with their times,
// the design's single source clip, or the whole film; and the record that
// describes the package.
import { currentLanguage } from '../i18n';
import type { DesignDocument, DesignPage, PageSize, SocialPost } from '../project/model';
import { isPlainRecord, isReelDocument, reelSettingsOf, round3, REEL_FPS_DEFAULT, REEL_HEIGHT, REEL_WIDTH } from '../reel/model';
import {
  buildReelTimeline,
  fullLayoutCanvas,
  isFullBleed,
  isImageObject,
  isTextObject,
  pageLayoutMode,
  pageLength,
  pageVideos,
  readCanvas,
  type CanvasObject,
} from '../reel/timeline';

export type HandoffMode = 'layers' | 'film';

export interface HandoffLayer {
  pageId: string;
  scene: number;
  file: string;
  text: string;
  canvas: string;
  doc: PageSize;
  start: number;
  duration: number;
}

export interface HandoffKeep {
  start: number;
  end: number;
}

export interface HandoffClip {
  assetId: string;
  path?: string;
  name: string;
  file: string;
  keep: HandoffKeep | null;
}

export interface HandoffSummary {
  title: string;
  designId: string;
  isReel: boolean;
  width: number;
  height: number;
  fps: number;
  duration: number;
  layers: HandoffLayer[];
  clip: HandoffClip | null;
  skippedPages: number;
  droppedPhotos: number;
  droppedClips: number;
  mode: HandoffMode;
  canRenderFilm: boolean;
}

export interface HandoffScene {
  page: DesignPage;
  index: number;
  start: number;
  duration: number;
}

/** Pages count as 9:16 within this much of the ratio. */
export const UPRIGHT_TOLERANCE = 0.012;
/** A single page that is not a reel lasts at least this long. */
export const SINGLE_PAGE_MIN_SECONDS = 5;
/** A scene shorter than this inside the clip's range gives no layer. */
export const SHORTEST_LAYER = 0.1;
/** Below this opacity an object is no opaque background. */
export const OPAQUE_OPACITY = 0.98;
export const CLIP_STEM_MAX = 80;
export const FILM_STEM_MAX = 70;
export const LAYER_WORDS = 4;
export const LAYER_WORDS_MAX = 40;

const isUpright = (page: PageSize) => Math.abs(page.w / page.h - 9 / 16) < UPRIGHT_TOLERANCE;

/** A design goes to Clipvane when it is a reel with pages, or every page is 9:16. */
export function isClipvaneEligible(document: Pick<DesignDocument, 'reel' | 'pages'>): boolean {
  if (document.pages.length === 0) return false;
  return isReelDocument(document) || document.pages.every((p) => isUpright(p.doc));
}

export function handoffScenes(document: Pick<DesignDocument, 'reel' | 'pages'>): HandoffScene[] {
  if (isReelDocument(document)) {
    const timeline = buildReelTimeline(document);
    return timeline.scenes.map((s) => ({ page: document.pages[s.index], index: s.index, start: s.start, duration: s.duration }));
  }
  if (document.pages.length === 1) {
    return [{ page: document.pages[0], index: 0, start: 0, duration: Math.max(SINGLE_PAGE_MIN_SECONDS, pageLength(document.pages[0]).seconds) }];
  }
  let at = 0;
  return document.pages.map((page, index) => {
    const duration = pageLength(page).seconds;
    const scene = { page, index, start: at, duration };
    at += duration;
    return scene;
  });
}

// --- the layer canvas ---

const isPlaceholderObject = (o: CanvasObject) =>
  o.pxmRole === 'image-placeholder' || (!isTextObject(o) && typeof o.pxmImageSlot === 'number' && o.pxmImageSlot >= 1);

function isOpaqueFill(fill: unknown): boolean {
  if (typeof fill !== 'string') return false;
  const f = fill.trim().toLowerCase();
  if (/^#([0-9a-f]{3}|[0-9a-f]{6})$/.test(f)) return true;
  if (/^rgb\(\s*[\d.]+%?\s*,\s*[\d.]+%?\s*,\s*[\d.]+%?\s*\)$/.test(f)) return true;
  const rgba = /^rgba\(\s*[\d.]+%?\s*,\s*[\d.]+%?\s*,\s*[\d.]+%?\s*,\s*([\d.]+)\s*\)$/.exec(f);
  return !!rgba && Number(rgba[1]) >= OPAQUE_OPACITY;
}

function isOpaqueFullBleedShape(o: CanvasObject, frame: PageSize): boolean {
  if (isTextObject(o) || !isFullBleed(o, frame)) return false;
  if (typeof o.opacity === 'number' && o.opacity < OPAQUE_OPACITY) return false;
  return isOpaqueFill(o.fill);
}

const hasText = (o: CanvasObject) => isTextObject(o) && typeof o.text === 'string' && o.text.trim() !== '';

/** The page's text and shapes over a see-through frame, or null when no text would show. */
export function layerCanvas(canvas: string, frame: PageSize): string | null {
  let data;
  try {
    data = readCanvas(canvas);
  } catch {
    return null;
  }
  let first = 0;
  while (first < data.objects.length) {
    const o = data.objects[first];
    if (isImageObject(o) || isPlaceholderObject(o) || isOpaqueFullBleedShape(o, frame)) first += 1;
    else break;
  }
  const kept = data.objects.slice(first).filter((o) => !isImageObject(o) && !isPlaceholderObject(o) && o.visible !== false);
  if (!kept.some(hasText)) return null;
  const rest: Record<string, unknown> = { ...data };
  delete rest.background;
  delete rest.backgroundImage;
  delete rest.overlay;
  return JSON.stringify({ ...rest, objects: kept });
}

/** The layer's texts, top to bottom, one per line. */
export function layerText(canvas: string): string {
  const objects = (JSON.parse(canvas) as { objects: CanvasObject[] }).objects.filter(hasText);
  const top = (o: CanvasObject) => (typeof o.top === 'number' ? o.top : 0);
  return objects
    .slice()
    .sort((a, b) => top(a) - top(b))
    .map((o) => (o.text as string).trim())
    .join('\n');
}

// --- names ---

const oneDecimal = (seconds: number, language: 'sv' | 'en') => {
  const text = (Math.round(seconds * 10) / 10).toFixed(1);
  return language === 'sv' ? text.replace('.', ',') : text;
};

/** "02 Hello world 3.5–7.0 s.png": scene, up to four words, start and end. */
export function layerFileName(scene: number, text: string, start: number, length: number, language = currentLanguage()): string {
  const words = text
    .replace(/[^\p{L}\p{N}\s–-]/gu, ' ')
    .split(/\s+/u)
    .filter((w) => /[\p{L}\p{N}]/u.test(w))
    .slice(0, LAYER_WORDS)
    .join(' ');
  const cut = Array.from(words).slice(0, LAYER_WORDS_MAX).join('').trim();
  const number = String(scene).padStart(2, '0');
  const times = `${oneDecimal(start, language)}–${oneDecimal(start + length, language)}`;
  return `${number}${cut ? ` ${cut}` : ''} ${times} s.png`;
}

// eslint-disable-next-line no-control-regex
const UNSAFE_RUNS = /[\\/:*?"<>|\u0000-\u001f]+/gu;

function tidyStem(text: string, max: number): string {
  const tidy = text.normalize('NFC').replace(UNSAFE_RUNS, ' ').replace(/\s+/gu, ' ').trim().replace(/^\.+/u, '');
  return Array.from(tidy).slice(0, max).join('');
}

/** The package's name for the copied clip: its name's stem and its film extension. */
export function clipFileName(name: string | undefined, path: string | undefined): string {
  const lastOfPath = path ? path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1) : '';
  const base = (name || lastOfPath || 'film.mov').normalize('NFC');
  const match = /\.(mov|mp4|m4v)$/i.exec(base);
  const extension = match ? match[1].toLowerCase() : 'mov';
  const dot = base.lastIndexOf('.');
  const stem = tidyStem(dot > 0 ? base.slice(0, dot) : base, CLIP_STEM_MAX) || 'film';
  return `${stem}.${extension}`;
}

/** The stem of a rendered film's files. */
export function filmStem(title: string): string {
  return tidyStem(title, FILM_STEM_MAX) || 'Reel';
}

// --- the plan ---

export function buildHandoffSummary(document: DesignDocument): HandoffSummary {
  const isReel = isReelDocument(document);
  const settings = isReel ? reelSettingsOf(document) : null;
  const W = settings?.width ?? REEL_WIDTH;
  const H = settings?.height ?? REEL_HEIGHT;
  const fps = settings?.fps ?? REEL_FPS_DEFAULT;
  const frame = { w: W, h: H };
  const scenes = handoffScenes(document);

  const clips = scenes.flatMap((s) => pageVideos(s.page).map((clip) => ({ clip, scene: s })));
  const single = clips.length === 1 ? clips[0] : null;
  const p = single ? single.scene.start : 0;
  const q = single ? single.scene.start + single.scene.duration : Infinity;

  const layers: HandoffLayer[] = [];
  let skippedPages = 0;
  let photos = 0;
  for (const scene of scenes) {
    const { page } = scene;
    try {
      photos += readCanvas(page.canvas).objects.filter((o) => isImageObject(o) && o.visible !== false).length;
    } catch {
      // an unreadable canvas has no photos
    }
    const mode = isReel ? pageLayoutMode(page.doc, settings!.layout) : isUpright(page.doc) ? 'native' : 'card';
    if (mode === 'card') {
      skippedPages += 1;
      continue;
    }
    let source = page.canvas;
    if (mode === 'full') {
      try {
        source = fullLayoutCanvas(page.canvas, page.doc, W, H);
      } catch {
        skippedPages += 1;
        continue;
      }
    }
    const canvas = layerCanvas(source, frame);
    if (!canvas) {
      skippedPages += 1;
      continue;
    }
    const a = Math.max(0, scene.start - p);
    const b = Math.min(scene.start + scene.duration, q) - p;
    if (b - a < SHORTEST_LAYER) {
      skippedPages += 1;
      continue;
    }
    const text = layerText(canvas);
    const start = round3(a);
    const duration = round3(b - a);
    layers.push({
      pageId: page.id,
      scene: scene.index + 1,
      file: layerFileName(scene.index + 1, text, start, duration),
      text,
      canvas,
      doc: { w: W, h: H },
      start,
      duration,
    });
  }

  let clip: HandoffClip | null = null;
  if (single) {
    const c = single.clip;
    const keep =
      c.trimOut !== undefined
        ? { start: round3(c.trimIn), end: round3(c.trimOut) }
        : c.trimIn > 0
          ? { start: round3(c.trimIn), end: round3(c.trimIn + single.scene.duration) }
          : null;
    clip = {
      assetId: c.assetId,
      ...(c.path ? { path: c.path } : {}),
      name: c.name || 'Film',
      file: clipFileName(c.name, c.path),
      keep,
    };
  }

  const duration = single ? round3(single.scene.duration) : round3(scenes.length ? Math.max(...scenes.map((s) => s.start + s.duration)) : 0);
  return {
    title: document.title,
    designId: document.id,
    isReel,
    width: W,
    height: H,
    fps,
    duration,
    layers,
    clip,
    skippedPages,
    droppedPhotos: Math.max(0, photos - (single ? 1 : 0)),
    droppedClips: clips.length > 1 ? clips.length - 1 : 0,
    mode: layers.length > 0 ? 'layers' : 'film',
    canRenderFilm: isReel,
  };
}

// --- the record ---

export interface RecordFilm {
  file: string;
  kind: 'clip' | 'reel';
  /** The rendered length, for a rendered film. */
  duration?: number;
}

export interface RecordCover {
  file: string;
  time: number;
}

export interface HandoffRecordOptions {
  mode: HandoffMode;
  film: RecordFilm | null;
  cover: RecordCover | null;
  social?: SocialPost | null;
}

/** The record "clipvane-handoff.json" of a package, its keys in their fixed order. */
export function buildHandoffRecord(plan: HandoffSummary, options: HandoffRecordOptions, now: Date = new Date()) {
  const { film, cover, social } = options;
  const socialRecord =
    social && isPlainRecord(social) && ((typeof social.caption === 'string' && social.caption.trim() !== '') || (Array.isArray(social.hashtags) && social.hashtags.length > 0))
      ? { caption: social.caption ?? '', hashtags: Array.isArray(social.hashtags) ? social.hashtags : [] }
      : null;
  return {
    format: 'pixmora.clipvane-handoff',
    version: 1,
    createdAt: now.toISOString(),
    source: { app: 'Pixmora', designId: plan.designId, title: plan.title },
    canvas: { width: plan.width, height: plan.height, fps: plan.fps, aspect: '9:16' },
    duration: round3(film?.kind === 'reel' && typeof film.duration === 'number' ? film.duration : plan.duration),
    film: film
      ? {
          file: film.file,
          kind: film.kind,
          keep: film.kind === 'clip' ? (plan.clip?.keep ?? null) : null,
          textBurnedIn: film.kind === 'reel',
        }
      : null,
    layers:
      options.mode === 'layers'
        ? plan.layers.map((l) => ({
            file: l.file,
            kind: 'text',
            scene: l.scene,
            start: l.start,
            duration: l.duration,
            frame: { x: 0, y: 0, width: plan.width, height: plan.height },
            text: l.text,
          }))
        : [],
    cover: cover ? { file: cover.file, time: cover.time } : null,
    social: socialRecord,
  };
}

export type HandoffRecord = ReturnType<typeof buildHandoffRecord>;

/** The record as it is written: two-space indentation and a final line break. */
export const recordText = (record: HandoffRecord) => `${JSON.stringify(record, null, 2)}\n`;
