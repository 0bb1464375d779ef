// The numbers of photo mode: dabs along a stroke, page-to-image pixels,
// selections, the crop frame and straightening, and the page transforms.
import type { PageSize } from '../../project';

export interface Point {
  x: number;
  y: number;
}

export interface Rect {
  x: number;
  y: number;
  w: number;
  h: number;
}

// ---------------------------------------------------------------- brushes and dabs

export const RASTER_BRUSH_MIN = 2;
export const RASTER_BRUSH_MAX = 200;
export const DAB_MAX = 2048;
export const DAB_SPACING = 0.35;
export const DODGE_STRENGTH = 0.6;
export const FEATHER_MAX = 60;

/** Dab radius in image pixels for a brush size in page units on an image scaled by `scaleX`. */
export const dabRadius = (brushSize: number, scaleX: number) => Math.max(1, brushSize / Math.abs(scaleX || 1) / 2);

export const dabDiameter = (radius: number) => Math.min(DAB_MAX, Math.max(2, Math.ceil(2 * radius)));

/** The radius up to which a dab is fully opaque. */
export const dabSolidRadius = (diameter: number, hardness: number) => (diameter / 2) * Math.max(0.01, hardness / 100);

/** The dabs of one segment of a drag (the first point has its own): evenly spaced, the last at `to`. */
export function segmentDabs(from: Point, to: Point, radius: number): Point[] {
  const length = Math.hypot(to.x - from.x, to.y - from.y);
  const count = Math.max(1, Math.ceil(length / Math.max(1, DAB_SPACING * radius)));
  const out: Point[] = [];
  for (let i = 1; i <= count; i++) out.push({ x: from.x + ((to.x - from.x) * i) / count, y: from.y + ((to.y - from.y) * i) / count });
  return out;
}

export interface ImagePlacement {
  left: number;
  top: number;
  scaleX: number;
  scaleY: number;
  /** The image's natural size. */
  width: number;
  height: number;
  flipX?: boolean;
  flipY?: boolean;
}

/** A page point in the image's pixels, mirrored when the image is flipped. */
export function toImagePoint(p: Point, image: ImagePlacement): Point {
  let x = (p.x - image.left) / (image.scaleX || 1);
  let y = (p.y - image.top) / (image.scaleY || 1);
  if (image.flipX) x = image.width - x;
  if (image.flipY) y = image.height - y;
  return { x, y };
}

/** An image pixel on the page. */
export function toPagePoint(p: Point, image: ImagePlacement): Point {
  const x = image.flipX ? image.width - p.x : p.x;
  const y = image.flipY ? image.height - p.y : p.y;
  return { x: image.left + x * (image.scaleX || 1), y: image.top + y * (image.scaleY || 1) };
}

/** A layer is edited pixel by pixel only when it is upright. */
export const isUpright = (angle: number | undefined) => {
  const a = (((angle ?? 0) % 360) + 360) % 360;
  return Math.min(a, 360 - a) <= 0.01;
};

// ---------------------------------------------------------------- selections

export const SELECTION_MIN = 4;
export const LASSO_STEP = 2.5;
export const LASSO_MIN_POINTS = 4;

/** The dragged rectangle (Shift: a square of the larger side), or null when smaller than 4 px either way. */
export function marqueeRect(from: Point, to: Point, square: boolean): Rect | null {
  let w = to.x - from.x;
  let h = to.y - from.y;
  if (square) {
    const side = Math.max(Math.abs(w), Math.abs(h));
    w = Math.sign(w || 1) * side;
    h = Math.sign(h || 1) * side;
  }
  const rect = { x: Math.min(from.x, from.x + w), y: Math.min(from.y, from.y + h), w: Math.abs(w), h: Math.abs(h) };
  return rect.w < SELECTION_MIN || rect.h < SELECTION_MIN ? null : rect;
}

/** Adds the pointer to a lasso when it moved more than 2.5 screen pixels from the last point. */
export function lassoWith(points: readonly Point[], p: Point, zoom: number): Point[] {
  const last = points[points.length - 1];
  if (last && Math.hypot(p.x - last.x, p.y - last.y) <= LASSO_STEP / (zoom || 1)) return points as Point[];
  return [...points, { x: p.x, y: p.y }];
}

export function boundsOf(points: readonly Point[]): Rect {
  const xs = points.map((p) => p.x);
  const ys = points.map((p) => p.y);
  const x = Math.min(...xs);
  const y = Math.min(...ys);
  return { x, y, w: Math.max(...xs) - x, h: Math.max(...ys) - y };
}

export const rectPoints = (r: Rect): Point[] => [
  { x: r.x, y: r.y },
  { x: r.x + r.w, y: r.y },
  { x: r.x + r.w, y: r.y + r.h },
  { x: r.x, y: r.y + r.h },
];

// ---------------------------------------------------------------- crop

export const PAGE_MIN = 8;
export const FRAME_MIN = 16;
export const STRAIGHTEN_MAX = 15;
export const STRAIGHTEN_STEP = 0.2;

export type CropRatio = 'free' | '1:1' | '4:5' | '9:16' | '16:9' | '3:2';
export const CROP_RATIOS: readonly CropRatio[] = ['free', '1:1', '4:5', '9:16', '16:9', '3:2'];

export function ratioValue(ratio: CropRatio): number | null {
  if (ratio === 'free') return null;
  const [a, b] = ratio.split(':').map(Number);
  return a / b;
}

/** The page area a crop keeps: inside the page and never smaller than 8 × 8. */
export function clampCrop(rect: Rect, page: PageSize): Rect {
  const x = Math.min(Math.max(0, rect.x), page.w - PAGE_MIN);
  const y = Math.min(Math.max(0, rect.y), page.h - PAGE_MIN);
  const w = Math.min(Math.max(PAGE_MIN, rect.w), page.w - x);
  const h = Math.min(Math.max(PAGE_MIN, rect.h), page.h - y);
  return { x, y, w, h };
}

/** The frame moved back inside the page. */
export function clampFramePosition(frame: Rect, page: PageSize): Rect {
  return {
    ...frame,
    x: Math.min(Math.max(0, frame.x), Math.max(0, page.w - frame.w)),
    y: Math.min(Math.max(0, frame.y), Math.max(0, page.h - frame.h)),
  };
}

/** After a resize: the size within 16 px .. the page, then the position clamped. */
export function clampFrameSize(frame: Rect, page: PageSize): Rect {
  const w = Math.min(Math.max(FRAME_MIN, frame.w), page.w);
  const h = Math.min(Math.max(FRAME_MIN, frame.h), page.h);
  return clampFramePosition({ ...frame, w, h }, page);
}

/** The largest frame of the ratio inside the page, centred on `centre` and kept inside; free is the whole page. */
export function ratioFrame(page: PageSize, ratio: CropRatio, centre: Point = { x: page.w / 2, y: page.h / 2 }): Rect {
  const r = ratioValue(ratio);
  if (r === null) return { x: 0, y: 0, w: page.w, h: page.h };
  const w = page.w / page.h > r ? page.h * r : page.w;
  const h = page.w / page.h > r ? page.h : page.w / r;
  return clampFramePosition({ x: centre.x - w / 2, y: centre.y - h / 2, w, h }, page);
}

/** Whether a point lies inside a w × h rectangle centred on `c` and turned by `angle` degrees, with a margin. */
function insideTurned(p: Point, c: Point, w: number, h: number, angle: number, margin: number): boolean {
  const a = (-angle * Math.PI) / 180;
  const dx = p.x - c.x;
  const dy = p.y - c.y;
  const x = dx * Math.cos(a) - dy * Math.sin(a);
  const y = dx * Math.sin(a) + dy * Math.cos(a);
  return Math.abs(x) <= w / 2 - margin && Math.abs(y) <= h / 2 - margin;
}

export interface TurnedImage {
  centre: Point;
  /** Its displayed size. */
  w: number;
  h: number;
  angle: number;
}

/** The frame shrunk about its centre until its corners lie inside the turned image (40 halvings). */
export function straightenedFrame(frame: Rect, image: TurnedImage, margin = 0.5): Rect {
  const c = { x: frame.x + frame.w / 2, y: frame.y + frame.h / 2 };
  const fits = (s: number) =>
    rectPoints({ x: c.x - (frame.w * s) / 2, y: c.y - (frame.h * s) / 2, w: frame.w * s, h: frame.h * s }).every((p) =>
      insideTurned(p, image.centre, image.w, image.h, image.angle, margin),
    );
  let lo = 0;
  let hi = 1;
  if (fits(1)) lo = 1;
  else {
    for (let i = 0; i < 40; i++) {
      const mid = (lo + hi) / 2;
      if (fits(mid)) lo = mid;
      else hi = mid;
    }
  }
  return { x: c.x - (frame.w * lo) / 2, y: c.y - (frame.h * lo) / 2, w: frame.w * lo, h: frame.h * lo };
}

export const clampStraighten = (angle: number) => Math.round(Math.min(STRAIGHTEN_MAX, Math.max(-STRAIGHTEN_MAX, angle)) / STRAIGHTEN_STEP) * STRAIGHTEN_STEP;

// ---------------------------------------------------------------- page transforms

export const SIZE_MIN = 8;
export const SIZE_MAX = 8192;
export const SIZE_FALLBACK = 1080;

export type Rotation = 'right' | 'left' | 'half';

/** Where an object's centre goes when the page turns; w and h are the page's size before. */
export function rotatedCentre(kind: Rotation, p: Point, page: PageSize): Point {
  if (kind === 'right') return { x: page.h - p.y, y: p.x };
  if (kind === 'left') return { x: p.y, y: page.w - p.x };
  return { x: page.w - p.x, y: page.h - p.y };
}

export const rotationAngle = (kind: Rotation) => (kind === 'right' ? 90 : kind === 'left' ? -90 : 180);

export const rotatedPage = (kind: Rotation, page: PageSize): PageSize => (kind === 'half' ? { ...page } : { w: page.h, h: page.w });

/** A typed page side: a number within 8..8192, anything else 1080. */
export function pageSide(value: unknown): number {
  const n = typeof value === 'number' ? value : Number(String(value ?? '').trim());
  if (String(value ?? '').trim() === '' || !Number.isFinite(n)) return SIZE_FALLBACK;
  return Math.min(SIZE_MAX, Math.max(SIZE_MIN, Math.round(n)));
}

/** Image size factors, or null when both are within 0.001 of 1 (nothing to do). */
export function sizeFactors(page: PageSize, w: number, h: number): { fx: number; fy: number } | null {
  const fx = w / page.w;
  const fy = h / page.h;
  return Math.abs(fx - 1) < 0.001 && Math.abs(fy - 1) < 0.001 ? null : { fx, fy };
}

export const canvasSizeChanges = (page: PageSize, w: number, h: number) => Math.abs(w - page.w) >= 0.5 || Math.abs(h - page.h) >= 0.5;

/** The other side when the proportions are kept. */
export const linkedSide = (changed: number, from: number, to: number) => Math.max(SIZE_MIN, Math.min(SIZE_MAX, Math.round((changed * to) / (from || 1))));
