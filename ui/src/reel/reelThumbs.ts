// Keys of scene stills and cover thumbnails: equal keys draw equal pictures, so
// a still is made again only when its scene changed.
import type { ReelPlan } from './engine';
import type { ResolveMedia } from './reelMedia';
import { sceneStillTime } from './timeline';

const FNV_OFFSET = 0xcbf29ce484222325n;
const FNV_PRIME = 0x100000001b3n;
const MASK = 0xffffffffffffffffn;

/** FNV-1a over the text's UTF-16 units, 64 bits as 16 hex digits. */
export function hash64(text: string): string {
  let h = FNV_OFFSET;
  for (let i = 0; i < text.length; i++) {
    h ^= BigInt(text.charCodeAt(i));
    h = (h * FNV_PRIME) & MASK;
  }
  return h.toString(16).padStart(16, '0');
}

export function sceneStillKey(plan: ReelPlan, index: number): string {
  const scene = plan.scenes[index];
  if (!scene) return '';
  const clips = JSON.stringify(scene.videos.map((v) => [v.assetId, v.trimIn, v.trimOut ?? null]));
  return [scene.pageId, scene.canvas.length, hash64(scene.canvas), scene.mode, JSON.stringify(scene.backdrop), scene.preset, clips].join('|');
}

export function coverThumbKey(plan: ReelPlan, stillKeys: readonly string[], t: number): string {
  const scenes = plan.scenes;
  let at = scenes.findIndex((s) => s.start - 1e-6 <= t && t < s.end);
  if (at < 0) at = scenes.length - 1;
  const before = at > 0 ? (stillKeys[at - 1] ?? '') : '';
  return `${t.toFixed(3)}§${before}§${at >= 0 ? (stillKeys[at] ?? '') : ''}`;
}

// Pictures: the canvas scaled to the wanted width as JPEG. The renderer and the
// canvas library load only when a picture is asked for.
const THUMB_QUALITY = 0.82;

export function scaledJpeg(source: HTMLCanvasElement, width: number): string {
  const w = Math.max(1, Math.round(width));
  const h = Math.max(1, Math.round((source.height * w) / Math.max(1, source.width)));
  const out = document.createElement('canvas');
  out.width = w;
  out.height = h;
  const ctx = out.getContext('2d');
  if (!ctx) throw new Error('no 2D context');
  ctx.imageSmoothingEnabled = true;
  ctx.imageSmoothingQuality = 'high';
  ctx.drawImage(source, 0, 0, w, h);
  return out.toDataURL('image/jpeg', THUMB_QUALITY);
}

const pause = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

export interface StillOptions {
  resolveMedia?: ResolveMedia;
  signal?: AbortSignal;
  onStill: (index: number, jpeg: string) => void;
  width?: number;
}

/** One still per scene, at the scene's still time; a scene that fails is skipped. */
export async function renderSceneStills(plan: ReelPlan, indices: readonly number[], { resolveMedia, signal, onStill, width = 144 }: StillOptions): Promise<void> {
  const { ReelFrameRenderer } = await import('./frameRenderer');
  let renderer;
  try {
    renderer = await ReelFrameRenderer.create(plan, { resolveMedia, signal, maxLoadedScenes: 1 });
  } catch {
    return;
  }
  try {
    for (let k = 0; k < indices.length; k++) {
      if (signal?.aborted) break;
      const scene = plan.scenes[indices[k]];
      if (!scene) continue;
      try {
        const frame = await renderer.renderFrame(sceneStillTime(scene, plan.timeline.fps));
        onStill(scene.index, scaledJpeg(frame, width));
      } catch {
        // no still for this scene
      }
      if (k < indices.length - 1) await pause(16);
    }
  } finally {
    renderer.dispose();
  }
}

/** The reel's frame at t as a small JPEG, or null. */
export async function renderCoverThumbnail(
  plan: ReelPlan,
  t: number,
  { resolveMedia, signal, width = 180 }: { resolveMedia?: ResolveMedia; signal?: AbortSignal; width?: number } = {},
): Promise<string | null> {
  let renderer;
  try {
    const { ReelFrameRenderer } = await import('./frameRenderer');
    renderer = await ReelFrameRenderer.create(plan, { resolveMedia, signal, maxLoadedScenes: 2 });
    const last = Math.max(0, plan.timeline.duration - 1 / plan.timeline.fps);
    const frame = await renderer.renderFrame(Math.min(Math.max(0, t), last));
    return scaledJpeg(frame, width);
  } catch {
    return null;
  } finally {
    renderer?.dispose();
  }
}

let thumbQueue: Promise<unknown> = Promise.resolve();

/** A page drawn on its own, as a small JPEG; calls run one at a time. */
export function pageThumbnail(canvasJson: string, page: { w: number; h: number }, width = 180): Promise<string> {
  const run = thumbQueue.then(async () => {
    const [{ StaticCanvas }, { configureCanvasLibrary }, { ensureCanvasFonts }, { decodeImages }] = await Promise.all([
      import('fabric'),
      import('../editor/canvas/library'),
      import('../fonts'),
      import('../editor/canvas/images'),
    ]);
    configureCanvasLibrary();
    await ensureCanvasFonts(canvasJson);
    const element = document.createElement('canvas');
    const canvas = new StaticCanvas(element, { width: page.w, height: page.h, enableRetinaScaling: false, renderOnAddRemove: false });
    try {
      await canvas.loadFromJSON(canvasJson);
      await decodeImages(canvas.getObjects());
      canvas.renderAll();
      return scaledJpeg(element, width);
    } finally {
      void canvas.dispose();
    }
  });
  thumbQueue = run.catch(() => {});
  return run;
}
