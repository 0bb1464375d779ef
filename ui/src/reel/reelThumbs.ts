// Keys of scene stills and cover thumbnails: equal keys draw equal pictures, so
// a still is made again only when its scene changed.
import type { ReelPlan } from './engine';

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
