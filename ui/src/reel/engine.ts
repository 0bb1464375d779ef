// The reel's drawing plan and its motion: what each scene shows and how every
// animated object, the camera, the backdrop and the transitions stand at a time.
// Pure functions; the frame renderer paints what they say.
import { translate } from '../i18n';
import type { DesignDocument, PageSize } from '../project/model';
import {
  EARLIEST_COVER_TIME,
  MAX_VIDEOS_PER_PAGE,
  isHexColor,
  normalizeObjectMotion,
  pageMotionOf,
  reelSettingsOf,
  type MotionPreset,
  type MotionVideo,
  type ObjectEffect,
  type ReelSettings,
} from './model';
import {
  buildReelTimeline,
  cardRect,
  clipSourceTime,
  fullLayoutCanvas,
  frameAt,
  isFullBleed,
  isImageObject,
  isTextObject,
  isVisible,
  leadImageIndex,
  objectBox,
  pageLayoutMode,
  readCanvas,
  scenesAt,
  slotObjectIndex,
  toneColor,
  wordCount,
  type CanvasObject,
  type CardRect,
  type PageMode,
  type ReelTimeline,
  type TimelineScene,
} from './timeline';

export type Backdrop = { kind: 'photo'; objectIndex: number; fallback: string } | { kind: 'color'; color: string };

export interface ObjectAnimation {
  index: number;
  effect: Exclude<ObjectEffect, 'none'>;
  delay: number;
  duration: number;
  direction: 'in' | 'out';
  words: number;
  rise: number;
}

export interface PlannedVideo extends MotionVideo {
  objectIndex: number;
  insertBefore: number;
}

export interface ScenePlan extends TimelineScene {
  name: string;
  mode: PageMode;
  preset: MotionPreset;
  page: { w: number; h: number };
  renderSize: { w: number; h: number };
  canvas: string;
  card?: CardRect;
  backdrop: Backdrop;
  objects: ObjectAnimation[];
  videos: PlannedVideo[];
}

export interface ReelPlan {
  settings: ReelSettings;
  timeline: ReelTimeline;
  scenes: ScenePlan[];
  coverTime: number;
}

export interface ObjectFrame {
  index: number;
  opacity: number;
  dx: number;
  dy: number;
  zoom: number;
  panX: number;
  panY: number;
  reveal?: number;
}

export interface SceneFrame {
  sceneIndex: number;
  pageId: string;
  mode: PageMode;
  localTime: number;
  opacity: number;
  offsetX: number;
  offsetY: number;
  camera: number;
  backdrop: { scale: number; x: number; y: number };
  objects: ObjectFrame[];
  videos: { layerId: string; sourceTime: number }[];
}

export interface FrameState {
  time: number;
  frame: number;
  scenes: SceneFrame[];
}

// Effect curves over 0..1.
export const curves = {
  linear: (t: number) => t,
  easeOutSine: (t: number) => Math.sin((t * Math.PI) / 2),
  easeInOutSine: (t: number) => (1 - Math.cos(Math.PI * t)) / 2,
  easeOutCubic: (t: number) => 1 - (1 - t) ** 3,
  easeInOutCubic: (t: number) => (t < 0.5 ? 4 * t ** 3 : 1 - (-2 * t + 2) ** 3 / 2),
};

const unit = (v: number) => (Number.isFinite(v) ? Math.min(1, Math.max(0, v)) : v > 0 ? 1 : 0);

export function progress(t: number, start: number, length: number, curve: (t: number) => number): number {
  if (length <= 0) return t >= start ? 1 : 0;
  return unit(curve(unit((t - start) / length)));
}

const ROLE_ORDER: Record<string, number> = { eyebrow: 0, heading: 1, body: 2, index: 3, footer: 3 };
const roleRank = (o: CanvasObject) => ROLE_ORDER[o.pxmRole as string] ?? 1.5;

/** A visible photo: an image in a slot or covering 15 % of the page, or anything marked as the page image. */
export function isPhotoLike(o: CanvasObject, page: PageSize): boolean {
  if (!isVisible(o)) return false;
  if (o.pxmRole === 'image') return true;
  if (!isImageObject(o)) return false;
  const b = objectBox(o);
  return (typeof o.pxmImageSlot === 'number' && o.pxmImageSlot >= 1) || b.width * b.height >= 0.15 * page.w * page.h;
}

export function defaultObjectEffect(o: CanvasObject, preset: MotionPreset, isLeadText: boolean, page: PageSize): ObjectEffect {
  if (preset === 'still') return 'none';
  if (isTextObject(o)) {
    if (preset === 'soft') return 'fade-in';
    if (preset === 'text' && isLeadText) return 'words';
    return 'rise';
  }
  return preset === 'calm' && isPhotoLike(o, page) ? 'ken-burns' : 'none';
}

function planObjects(objects: CanvasObject[], scene: TimelineScene, preset: MotionPreset, page: PageSize, replaced: Set<number>): ObjectAnimation[] {
  const texts = objects
    .map((o, index) => ({ o, index }))
    .filter(({ o }) => isTextObject(o) && o.visible !== false)
    .sort((a, b) => roleRank(a.o) - roleRank(b.o) || objectBox(a.o).top - objectBox(b.o).top || a.index - b.index);
  const lead = texts.find(({ o }) => o.pxmRole === 'heading') ?? texts[0];
  const first = scene.index === 0;
  const start = first ? 0.1 : Math.min(0.5, 0.6 * scene.transition.duration);
  let window = Math.min(1.4, Math.max(0.6, 0.45 * scene.duration - start));
  if (first) window = Math.min(window, 0.9);
  const n = Math.max(1, texts.length);
  const out: ObjectAnimation[] = [];
  objects.forEach((o, index) => {
    if (replaced.has(index)) return;
    const explicit = normalizeObjectMotion(o.pxmMotion);
    const isLead = !!lead && lead.index === index;
    let effect = explicit?.effect ?? defaultObjectEffect(o, preset, isLead, page);
    if (effect === 'none') return;
    if (effect === 'ken-burns') {
      if (!isPhotoLike(o, page) && !isImageObject(o)) return;
      out.push({
        index,
        effect,
        delay: explicit?.delay ?? 0,
        duration: explicit?.duration ?? scene.duration,
        direction: explicit?.direction ?? (scene.index % 2 === 0 ? 'in' : 'out'),
        words: 0,
        rise: 0,
      });
      return;
    }
    const words = isTextObject(o) ? wordCount(o.text) : 0;
    if (effect === 'words' && words === 0) effect = 'fade-in';
    const place = Math.max(0, texts.findIndex((t) => t.index === index));
    const base = effect === 'words' ? Math.min(Math.max(0.6, 0.12 * words), Math.max(window, 2.4)) : effect === 'rise' ? 0.8 : 0.7;
    const duration = explicit?.duration ?? (effect === 'words' ? base : Math.min(base, window));
    const stagger = n > 1 ? Math.min(0.18, Math.max(0, window - duration) / (n - 1)) : 0;
    out.push({
      index,
      effect,
      delay: explicit?.delay ?? start + place * stagger,
      duration,
      direction: 'in',
      words,
      rise: 0.03 * page.h,
    });
  });
  return out;
}

function planBackdrop(settings: ReelSettings, data: { background?: unknown; objects: CanvasObject[] }, page: PageSize): Backdrop {
  const c = settings.brandColor ?? toneColor(data.background);
  if (settings.background === 'blur') {
    const lead = leadImageIndex(data.objects, page);
    return lead >= 0 ? { kind: 'photo', objectIndex: lead, fallback: c } : { kind: 'color', color: c };
  }
  if (settings.background === 'brand') return { kind: 'color', color: c };
  return { kind: 'color', color: isHexColor(settings.background) ? settings.background : c };
}

export function buildReelPlan(doc: Pick<DesignDocument, 'reel' | 'pages'>): ReelPlan {
  const settings = reelSettingsOf(doc);
  const timeline = buildReelTimeline(doc);
  const W = settings.width;
  const H = settings.height;
  const scenes = timeline.scenes.map((scene): ScenePlan => {
    const source = doc.pages[scene.index];
    const page = { w: source.doc.w, h: source.doc.h };
    const data = readCanvas(source.canvas);
    let backgrounds = 0;
    while (backgrounds < data.objects.length) {
      const o = data.objects[backgrounds];
      if (isImageObject(o) || isTextObject(o) || !isFullBleed(o, page)) break;
      backgrounds++;
    }
    const replaced = new Set<number>();
    const motion = pageMotionOf(source);
    const videos = (motion.videos ?? []).slice(0, MAX_VIDEOS_PER_PAGE).map((clip): PlannedVideo => {
      const objectIndex = clip.target === 'page' ? -1 : slotObjectIndex(data.objects, clip.target.slot);
      if (objectIndex >= 0) replaced.add(objectIndex);
      return { ...clip, objectIndex, insertBefore: objectIndex >= 0 ? objectIndex : backgrounds };
    });
    const mode = pageLayoutMode(page, settings.layout);
    const preset = motion.preset ?? 'calm';
    return {
      ...scene,
      name: source.name || translate('common.pageN', { n: scene.index + 1 }),
      mode,
      preset,
      page,
      renderSize: mode === 'full' ? { w: W, h: H } : page,
      canvas: mode === 'full' ? fullLayoutCanvas(source.canvas, page, W, H) : source.canvas,
      ...(mode === 'card' ? { card: cardRect(page, W, H) } : {}),
      backdrop: planBackdrop(settings, data, page),
      objects: planObjects(data.objects, scene, preset, page, replaced),
      videos,
    };
  });
  const plan: ReelPlan = { settings, timeline, scenes, coverTime: 0 };
  plan.coverTime = automaticCoverTime(plan);
  return plan;
}

function automaticCoverTime(plan: ReelPlan): number {
  const { fps, duration } = plan.timeline;
  const last = Math.max(0, duration - 1 / fps);
  if (plan.settings.coverTime !== undefined) return Math.min(plan.settings.coverTime, last);
  const first = plan.scenes[0];
  if (!first) return 0;
  const ends = first.objects.filter((a) => a.effect !== 'ken-burns').map((a) => a.delay + a.duration);
  const settled = Math.max(EARLIEST_COVER_TIME, ...ends);
  const limit = (plan.scenes[1]?.start ?? first.end) - 1 / fps;
  return Math.max(0, Math.min(settled, limit, last));
}

function objectFrame(a: ObjectAnimation, local: number): ObjectFrame {
  const f: ObjectFrame = { index: a.index, opacity: 1, dx: 0, dy: 0, zoom: 1, panX: 0, panY: 0 };
  switch (a.effect) {
    case 'fade-in':
      f.opacity = progress(local, a.delay, a.duration, curves.easeInOutSine);
      break;
    case 'rise':
      f.opacity = progress(local, a.delay, 0.8 * a.duration, curves.easeOutSine);
      f.dy = (1 - progress(local, a.delay, a.duration, curves.easeOutCubic)) * a.rise;
      break;
    case 'words':
      f.reveal = progress(local, a.delay, a.duration, curves.linear) * a.words;
      break;
    case 'ken-burns': {
      const p = progress(local, a.delay, a.duration, curves.easeInOutSine);
      f.zoom = a.direction === 'in' ? 1 + 0.1 * p : 1.1 - 0.1 * p;
      f.panX = (a.index % 2 === 0 ? 1 : -1) * (-0.25 + 0.5 * p);
      f.panY = 0.1 - 0.2 * p;
      break;
    }
  }
  return f;
}

const CAMERA_CARD: Record<MotionPreset, number> = { calm: 0.025, soft: 0.012, text: 0.012, still: 0 };

function sceneFrame(plan: ReelPlan, scene: ScenePlan, t: number): SceneFrame {
  const { width: W, height: H, fps } = plan.timeline;
  const local = t - scene.start;
  const s = curves.easeInOutSine(unit(local / scene.duration));
  const a = scene.mode === 'card' ? CAMERA_CARD[scene.preset] : scene.preset === 'calm' ? 0.03 : 0;
  const b = scene.preset === 'still' ? 0 : scene.preset === 'calm' ? 0.08 : 0.03;
  const d = scene.index % 2 === 0 ? 1 : -1;
  return {
    sceneIndex: scene.index,
    pageId: scene.pageId,
    mode: scene.mode,
    localTime: local,
    opacity: 1,
    offsetX: 0,
    offsetY: 0,
    camera: 1 + a * s,
    backdrop: { scale: 1.08 + b * s, x: d * W * 0.015 * (s - 0.5), y: H * 0.01 * (0.5 - s) },
    objects: scene.objects.map((anim) => objectFrame(anim, local)),
    videos: scene.videos.map((v) => ({ layerId: v.id, sourceTime: clipSourceTime(v, local, scene.duration, fps) })),
  };
}

export function frameState(plan: ReelPlan, t: number): FrameState {
  const { duration, width: W, height: H } = plan.timeline;
  const visible = scenesAt(plan.timeline, t).map((s) => plan.scenes[s.index]);
  const frames = visible.map((scene) => sceneFrame(plan, scene, t));
  const incoming = visible[visible.length - 1];
  if (incoming && frames.length > 0) {
    const tr = incoming.transition;
    const a = tr.duration > 0 ? (t - incoming.start) / tr.duration : 1;
    if (tr.type !== 'cut' && tr.duration > 0 && a < 1) {
      const inFrame = frames[frames.length - 1];
      const outFrame = frames.length > 1 ? frames[frames.length - 2] : undefined;
      if (tr.type === 'crossfade') {
        inFrame.opacity = curves.easeInOutSine(unit(a));
      } else {
        const p = curves.easeInOutCubic(unit(a));
        if (tr.direction === 'up') {
          inFrame.offsetY = (1 - p) * H;
          if (outFrame) outFrame.offsetY = -p * H;
        } else {
          inFrame.offsetX = (1 - p) * W;
          if (outFrame) outFrame.offsetX = -p * W;
        }
      }
    }
  }
  return { time: Math.min(Math.max(0, t), duration), frame: frameAt(plan.timeline, t), scenes: frames };
}

export function clipFrameTimes(plan: ReelPlan, sceneIndex: number, clipId: string): number[] {
  const scene = plan.scenes[sceneIndex];
  const clip = scene?.videos.find((v) => v.id === clipId);
  if (!scene || !clip) return [];
  const { fps } = plan.timeline;
  const times: number[] = [];
  for (let f = scene.startFrame; f < scene.endFrame; f++) times.push(clipSourceTime(clip, f / fps - scene.start, scene.duration, fps));
  return times;
}
