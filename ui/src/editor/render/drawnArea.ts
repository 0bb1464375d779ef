// The part of a page its objects can paint: a drawing that leaves the rest of
// the page see-through needs only that rectangle drawn, read back and packed.
// Every allowance here errs wide; where an object's reach cannot be told (an
// unknown kind, text on a path, a blend that clears what lies outside it, a
// page background), there is no area and the whole page is drawn.
import type { TMat2D } from 'fabric';
import { looksTheSameDrawnStraight, type DrawnObject } from './straight';

/** A rectangle of output pixels. */
export interface PixelArea {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** What of a canvas the area looks at (the library's static or live canvas). */
export interface AreaCanvas {
  backgroundColor?: unknown;
  backgroundImage?: unknown;
  overlayColor?: unknown;
  overlayImage?: unknown;
  clipPath?: unknown;
}

/** What of an object the area looks at (the library's objects). */
export interface AreaObject {
  type?: string;
  visible?: boolean;
  opacity?: number;
  width?: number;
  height?: number;
  stroke?: unknown;
  strokeWidth?: number;
  strokeUniform?: boolean;
  strokeMiterLimit?: number;
  strokeLineCap?: string;
  shadow?: { blur?: number; offsetX?: number; offsetY?: number } | null;
  globalCompositeOperation?: string;
  fontSize?: number;
  styles?: unknown;
  path?: unknown;
  fill?: unknown;
  calcTransformMatrix(): TMat2D;
  getObjects?: () => AreaObject[];
}

// Kinds whose paint stays within their box, widened by the allowances below.
const SHAPES = new Set(['rect', 'circle', 'ellipse', 'triangle', 'line', 'polygon', 'polyline', 'path', 'image']);
const TEXTS = new Set(['text', 'i-text', 'itext', 'textbox']);
// Glyphs reach past their advance and line box (italics, swashes, marks above capitals): this many ems on every side.
const TEXT_EMS = 1;
// A canvas shadow fades out within about one and a half times its blur; twice is allowed.
const SHADOW_BLURS = 2;
// Smoothing and rounding of the edge, in output pixels.
const EDGE = 2;

const finite = (v: unknown, fallback = 0) => (typeof v === 'number' && Number.isFinite(v) ? v : fallback);

interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

/** The largest font size among a text's own and its characters' styles. */
function largestFontSize(o: AreaObject): number {
  let size = finite(o.fontSize, 0);
  let shift = 0;
  const lines = o.styles && typeof o.styles === 'object' ? Object.values(o.styles as Record<string, unknown>) : [];
  for (const line of lines) {
    if (!line || typeof line !== 'object') continue;
    for (const style of Object.values(line as Record<string, { fontSize?: unknown; deltaY?: unknown }>)) {
      size = Math.max(size, finite(style?.fontSize, 0));
      shift = Math.max(shift, Math.abs(finite(style?.deltaY, 0)));
    }
  }
  return size + shift;
}

// How far a stroke's joins and caps reach past the line it follows: a miter up to its limit in widths, a square cap
// half a width along and across.
function strokeReach(o: AreaObject): number {
  const paints = !!o.stroke && o.stroke !== 'transparent' && finite(o.strokeWidth) > 0;
  if (!paints) return 0;
  return finite(o.strokeWidth) * Math.max(1, finite(o.strokeMiterLimit, 4), o.strokeLineCap === 'square' ? 1.5 : 1);
}

/** The largest scale of a matrix along any direction (an upper bound: the sum of the column lengths). */
const matrixReach = (m: TMat2D) => Math.hypot(m[0], m[1]) + Math.hypot(m[2], m[3]);

function transformedBox(m: TMat2D, halfW: number, halfH: number): Box {
  const box = { left: Infinity, top: Infinity, right: -Infinity, bottom: -Infinity };
  for (const [x, y] of [
    [-halfW, -halfH],
    [halfW, -halfH],
    [halfW, halfH],
    [-halfW, halfH],
  ]) {
    const px = m[0] * x + m[2] * y + m[4];
    const py = m[1] * x + m[3] * y + m[5];
    box.left = Math.min(box.left, px);
    box.right = Math.max(box.right, px);
    box.top = Math.min(box.top, py);
    box.bottom = Math.max(box.bottom, py);
  }
  return box;
}

const widen = (box: Box, by: number): Box => ({ left: box.left - by, top: box.top - by, right: box.right + by, bottom: box.bottom + by });

function union(a: Box | null, b: Box | null): Box | null {
  if (!a) return b;
  if (!b) return a;
  return { left: Math.min(a.left, b.left), top: Math.min(a.top, b.top), right: Math.max(a.right, b.right), bottom: Math.max(a.bottom, b.bottom) };
}

const UNKNOWN = Symbol('unknown');

// The page-space box an object (and its children) may paint; null when it paints nothing, UNKNOWN when that cannot be told.
function objectBox(o: AreaObject): Box | null | typeof UNKNOWN {
  if (o.visible === false || o.opacity === 0) return null;
  // Anything but plain painting over may clear or change pixels outside the object itself.
  if ((o.globalCompositeOperation ?? 'source-over') !== 'source-over') return UNKNOWN;
  const kind = String(o.type ?? '').toLowerCase();
  const m = o.calcTransformMatrix();
  const reach = matrixReach(m);
  if (!m.every(Number.isFinite)) return UNKNOWN;
  const shadow = o.shadow ? SHADOW_BLURS * finite(o.shadow.blur) + Math.max(Math.abs(finite(o.shadow.offsetX)), Math.abs(finite(o.shadow.offsetY))) : 0;
  // Shadows are drawn at the object's scale; the matrix's reach bounds it.
  const shadowReach = shadow * Math.max(1, reach);
  let local: number;
  if (kind === 'group') {
    const children = o.getObjects?.() ?? [];
    let box: Box | null = null;
    for (const child of children) {
      const b = objectBox(child);
      if (b === UNKNOWN) return UNKNOWN;
      box = union(box, b);
    }
    // Its own box too: a group may paint a background over it.
    box = union(box, transformedBox(m, finite(o.width) / 2, finite(o.height) / 2));
    return box && widen(box, shadowReach);
  }
  if (TEXTS.has(kind)) {
    if (o.path) return UNKNOWN;
    local = TEXT_EMS * largestFontSize(o) + strokeReach(o);
  } else if (SHAPES.has(kind)) {
    local = o.strokeUniform ? 0 : strokeReach(o);
  } else {
    return UNKNOWN;
  }
  const box = transformedBox(m, finite(o.width) / 2 + local, finite(o.height) / 2 + local);
  const uniform = o.strokeUniform ? strokeReach(o) : 0;
  return widen(box, shadowReach + uniform);
}

/**
 * The output pixels the page's objects can paint when the page is drawn with
 * its size times `scale`, clipped to the page; null when the whole page must
 * be drawn. No object paints outside the area.
 */
export function drawnArea(canvas: AreaCanvas, objects: readonly AreaObject[], scale: number, size: { width: number; height: number }): PixelArea | null {
  if (canvas.backgroundColor || canvas.backgroundImage || canvas.overlayColor || canvas.overlayImage || canvas.clipPath) return null;
  if (!(scale > 0) || !Number.isFinite(scale)) return null;
  let box: Box | null = null;
  for (const o of objects) {
    const b = objectBox(o);
    if (b === UNKNOWN) return null;
    box = union(box, b);
  }
  // Nothing painted: one see-through pixel stands for the page.
  if (!box) return { x: 0, y: 0, width: 1, height: 1 };
  const left = Math.max(0, Math.floor(box.left * scale) - EDGE);
  const top = Math.max(0, Math.floor(box.top * scale) - EDGE);
  const right = Math.min(size.width, Math.ceil(box.right * scale) + EDGE);
  const bottom = Math.min(size.height, Math.ceil(box.bottom * scale) + EDGE);
  if (!(right > left && bottom > top)) return { x: 0, y: 0, width: 1, height: 1 };
  return { x: left, y: top, width: right - left, height: bottom - top };
}

const plainPaint = (paint: unknown) => paint === undefined || paint === null || typeof paint === 'string';

function plainStyles(styles: unknown): boolean {
  if (!styles || typeof styles !== 'object') return true;
  return Object.values(styles as Record<string, unknown>).every(
    (line) => !line || typeof line !== 'object' || Object.values(line as Record<string, { fill?: unknown; stroke?: unknown }>).every((c) => plainPaint(c?.fill) && plainPaint(c?.stroke)),
  );
}

/**
 * Whether the objects look the same drawn shifted by whole pixels: only when
 * each is drawn straight onto the surface in plain colours. A photo, a
 * gradient or pattern, or an object drawn through a cache surface of its own
 * is resampled, and may land a pixel's value differently when shifted; such
 * a page is drawn in place and only read back in part.
 */
export function drawnTheSameShifted(objects: readonly (AreaObject & DrawnObject)[]): boolean {
  return objects.every(
    (o) => String(o.type ?? '').toLowerCase() !== 'image' && looksTheSameDrawnStraight(o) && plainPaint(o.fill) && plainPaint(o.stroke) && plainStyles(o.styles),
  );
}
