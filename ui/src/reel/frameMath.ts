// The frame renderer's arithmetic, apart from the canvas library: crops, word
// runs, the shadow's geometry, which scenes stay loaded and which scenes are
// the same drawing in two plans.
import type { ReelPlan, ScenePlan } from './engine';

export interface CropStart {
  cropX: number;
  cropY: number;
  width: number;
  height: number;
  scaleX: number;
  scaleY: number;
}

/** The crop that zooms an image's content by `zoom` and pans it, keeping its size on the page. */
export function kenBurnsCrop(start: CropStart, zoom: number, panX: number, panY: number): CropStart & { z: number } {
  const z = Math.max(1, zoom);
  const width = start.width / z;
  const height = start.height / z;
  return {
    z,
    width,
    height,
    cropX: start.cropX + (start.width - width) * (0.5 + 0.5 * panX),
    cropY: start.cropY + (start.height - height) * (0.5 + 0.5 * panY),
    scaleX: start.scaleX * z,
    scaleY: start.scaleY * z,
  };
}

/** The largest centred part of a source rectangle with the target's aspect ratio. */
export function coverFit(
  src: { x: number; y: number; width: number; height: number },
  target: { width: number; height: number },
): { x: number; y: number; width: number; height: number } {
  const w = Math.max(1, src.width);
  const h = Math.max(1, src.height);
  const aspect = target.width / target.height;
  if (w / h > aspect) {
    const width = h * aspect;
    return { x: src.x + (w - width) / 2, y: src.y, width, height: h };
  }
  const height = w / aspect;
  return { x: src.x, y: src.y + (h - height) / 2, width: w, height };
}

export const clampRadius = (radius: number, w: number, h: number): number => Math.max(0, Math.min(radius, w / 2, h / 2));

/**
 * The part of a rounded card that an opaque card surely covers, in whole
 * device pixels (the drawing is offset by dx, dy): inset by the corner radius
 * and a margin for the edge's smoothing. Null when nothing that size is left.
 */
export function coveredRect(x: number, y: number, w: number, h: number, radius: number, dx = 0, dy = 0) {
  const inset = clampRadius(radius, w, h) + 2;
  const left = Math.ceil(x + dx + inset);
  const top = Math.ceil(y + dy + inset);
  const right = Math.floor(x + dx + w - inset);
  const bottom = Math.floor(y + dy + h - inset);
  if (right - left < 16 || bottom - top < 16) return null;
  return { x: left - dx, y: top - dy, width: right - left, height: bottom - top };
}

export interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}

/**
 * The part of a rounded card at (x, y) in device pixels that surely covers
 * whole pixels, as a cross: its middle reaches to 4 pixels from the straight
 * edges, and only the corners keep back by the radius. Non-overlapping
 * rectangles (the band across, then the parts above and below it), or null
 * for a card too small for it.
 */
export function coveredCross(x: number, y: number, w: number, h: number, radius: number): Rect[] | null {
  const corner = clampRadius(radius, w, h) + 2;
  // A picture's own see-through edge, drawn smoothed at a scale, reaches up to about 3 pixels in.
  const edge = 4;
  const across = { left: Math.ceil(x + edge), top: Math.ceil(y + corner), right: Math.floor(x + w - edge), bottom: Math.floor(y + h - corner) };
  const down = { left: Math.ceil(x + corner), top: Math.ceil(y + edge), right: Math.floor(x + w - corner), bottom: Math.floor(y + h - edge) };
  if (down.right - down.left < 16 || across.bottom - across.top < 16) return null;
  const parts = [
    { x: across.left, y: across.top, width: across.right - across.left, height: across.bottom - across.top },
    { x: down.left, y: down.top, width: down.right - down.left, height: across.top - down.top },
    { x: down.left, y: across.bottom, width: down.right - down.left, height: down.bottom - across.bottom },
  ];
  return parts.filter((r) => r.width > 0 && r.height > 0);
}

/** The parts of `a` outside every one of `cut`, none overlapping. */
export function rectMinusAll(a: Rect, cut: readonly Rect[]): Rect[] {
  let parts = [a];
  for (const c of cut) parts = parts.flatMap((r) => rectMinus(r, c));
  return parts;
}

/** The parts of `a` outside `b`: at most four rectangles, none empty. */
export function rectMinus(a: Rect, b: Rect | null): Rect[] {
  if (a.width <= 0 || a.height <= 0) return [];
  const x0 = b ? Math.max(a.x, b.x) : 0;
  const y0 = b ? Math.max(a.y, b.y) : 0;
  const x1 = b ? Math.min(a.x + a.width, b.x + b.width) : 0;
  const y1 = b ? Math.min(a.y + a.height, b.y + b.height) : 0;
  if (!b || x0 >= x1 || y0 >= y1) return [a];
  const out: Rect[] = [];
  const part = (x: number, y: number, width: number, height: number) => {
    if (width > 0 && height > 0) out.push({ x, y, width, height });
  };
  part(a.x, a.y, a.width, y0 - a.y);
  part(a.x, y1, a.width, a.y + a.height - y1);
  part(a.x, y0, x0 - a.x, y1 - y0);
  part(x1, y0, a.x + a.width - x1, y1 - y0);
  return out;
}

/** The overlap of two rectangles, or null when they do not overlap. */
export function intersectRect(a: Rect, b: Rect): Rect | null {
  const x = Math.max(a.x, b.x);
  const y = Math.max(a.y, b.y);
  const right = Math.min(a.x + a.width, b.x + b.width);
  const bottom = Math.min(a.y + a.height, b.y + b.height);
  return right > x && bottom > y ? { x, y, width: right - x, height: bottom - y } : null;
}

/**
 * How far in from each side of a width x height RGBA picture its first pixel
 * that is not fully transparent lies (all of it when none is).
 */
export function transparentMargins(rgba: ArrayLike<number>, width: number, height: number): { left: number; top: number; right: number; bottom: number } {
  let left = width;
  let right = -1;
  let top = height;
  let bottom = -1;
  for (let y = 0; y < height; y++) {
    const row = y * width * 4;
    let first = -1;
    for (let x = 0; x < width; x++) {
      if (rgba[row + x * 4 + 3] !== 0) {
        first = x;
        break;
      }
    }
    if (first < 0) continue;
    let last = first;
    for (let x = width - 1; x > first; x--) {
      if (rgba[row + x * 4 + 3] !== 0) {
        last = x;
        break;
      }
    }
    left = Math.min(left, first);
    right = Math.max(right, last);
    top = Math.min(top, y);
    bottom = y;
  }
  if (right < 0) return { left: width, top: height, right: 0, bottom: 0 };
  return { left, top, right: width - 1 - right, bottom: height - 1 - bottom };
}

/** One axis of a stretched picture: both ends kept, the middle repeated to fill `extra` more pixels. */
function stretchSpans(size: number, end: number, extra: number): { from: number; to: number; length: number }[] | null {
  const middle = size - 2 * end;
  if (middle < 8 || extra < 0 || !Number.isInteger(extra)) return null;
  const spans = [{ from: 0, to: 0, length: end }];
  let to = end;
  for (let left = middle + extra; left > 0; ) {
    const length = Math.min(middle, left);
    spans.push({ from: end, to, length });
    to += length;
    left -= length;
  }
  spans.push({ from: size - end, to, length: end });
  return spans;
}

export interface Piece {
  /** Where in the picture. */
  sx: number;
  sy: number;
  /** Where in the stretched picture. */
  tx: number;
  ty: number;
  width: number;
  height: number;
}

/**
 * A picture whose middle rows and columns are all alike (a rounded card's
 * shadow) made `extraX` x `extraY` whole pixels larger from unscaled copies
 * of its parts: the corners `corner` pixels square kept, the middle repeated.
 * Null when its middle is too thin to repeat.
 */
export function stretchedPieces(width: number, height: number, corner: number, extraX: number, extraY: number): Piece[] | null {
  const cols = stretchSpans(width, corner, extraX);
  const rows = stretchSpans(height, corner, extraY);
  if (!cols || !rows) return null;
  const out: Piece[] = [];
  for (const r of rows) for (const c of cols) out.push({ sx: c.from, sy: r.from, tx: c.to, ty: r.to, width: c.length, height: r.length });
  return out;
}

/** A card's place and rounding in a frame drawn at scale k. */
export function scaledCard<C extends { x: number; y: number; width: number; height: number; radius: number }>(card: C, k: number): C {
  return k === 1 ? card : { ...card, x: card.x * k, y: card.y * k, width: card.width * k, height: card.height * k, radius: card.radius * k };
}

/** The shadow's corner slices: its blur, its drop and the card's rounding stay inside them. */
export const shadowCorner = (pad: number, radius: number): number => Math.ceil(2.25 * pad + radius);

export function cardShadowGeometry(card: { width: number; height: number }) {
  const p = Math.round(0.12 * Math.max(card.width, card.height));
  return { pad: p, width: Math.ceil(card.width + 2 * p), height: Math.ceil(card.height + 2 * p), blur: 0.55 * p, offsetY: 0.18 * p };
}

const SPACE = /\s/;

/** Start of every word: a non-space at the beginning or after a space. */
export function wordStarts(chars: readonly string[]): number[] {
  const starts: number[] = [];
  for (let i = 0; i < chars.length; i++) {
    if (!SPACE.test(chars[i]) && (i === 0 || SPACE.test(chars[i - 1]))) starts.push(i);
  }
  return starts;
}

export interface RevealStep {
  /** Words fully shown. */
  shown: number;
  /** Opacity of the word being revealed, in hundredths. */
  step: number;
}

export const revealStep = (reveal: number): RevealStep => {
  const shown = Math.floor(reveal);
  return { shown, step: Math.round(100 * (reveal - shown)) };
};

/**
 * Per character, the factor its alpha is multiplied by: 1 before word n, the
 * fraction for word n, 0 after it (a run from a word start to the next start).
 */
export function revealAlphas(chars: readonly string[], reveal: number): number[] {
  const starts = wordStarts(chars);
  const { shown } = revealStep(reveal);
  const f = reveal - shown;
  const alphas = new Array<number>(chars.length).fill(1);
  if (shown >= starts.length) return alphas;
  const from = starts[shown];
  const to = starts[shown + 1] ?? chars.length;
  for (let i = from; i < chars.length; i++) alphas[i] = i < to ? f : 0;
  return alphas;
}

/** Scene indices to unload after a frame. `loaded` is in load order, oldest first. */
export function scenesToUnload(loaded: readonly number[], visible: readonly number[], sequential: boolean, maxLoaded: number): number[] {
  if (visible.length === 0) return [];
  if (sequential) {
    const lowest = Math.min(...visible);
    return loaded.filter((i) => i < lowest);
  }
  const limit = Math.max(visible.length, maxLoaded);
  const out: number[] = [];
  let count = loaded.length;
  for (const i of loaded) {
    if (count <= limit) break;
    if (visible.includes(i)) continue;
    out.push(i);
    count--;
  }
  return out;
}

/** Scenes worth loading ahead of time t. */
export function scenesToPrefetch(plan: ReelPlan, t: number): number[] {
  return plan.scenes.filter((s) => s.start <= t + 1 && s.end >= t).map((s) => s.index);
}

const clipKey = (s: ScenePlan) => JSON.stringify(s.videos.map((v) => [v.id, v.assetId, v.objectIndex, v.insertBefore, v.fit]));

/** Whether a loaded scene of one plan can serve a scene of another as it is. */
export function sameSceneDrawing(a: ScenePlan, b: ScenePlan): boolean {
  return (
    a.pageId === b.pageId &&
    a.canvas === b.canvas &&
    a.mode === b.mode &&
    a.renderSize.w === b.renderSize.w &&
    a.renderSize.h === b.renderSize.h &&
    JSON.stringify(a.card ?? null) === JSON.stringify(b.card ?? null) &&
    JSON.stringify(a.backdrop) === JSON.stringify(b.backdrop) &&
    clipKey(a) === clipKey(b)
  );
}

/** For each loaded scene index of the old plan, the index of an equal scene in the new one (each used once). */
export function matchScenes(oldPlan: ReelPlan, newPlan: ReelPlan, loaded: readonly number[]): Map<number, number> {
  const taken = new Set<number>();
  const out = new Map<number, number>();
  for (const i of loaded) {
    const old = oldPlan.scenes[i];
    if (!old) continue;
    const match = newPlan.scenes.find((s) => !taken.has(s.index) && sameSceneDrawing(old, s));
    if (match) {
      taken.add(match.index);
      out.set(i, match.index);
    }
  }
  return out;
}
