// The frame renderer's own composition steps that take many 2D calls, as
// plain functions of a real context and plain values. The page's thread runs
// them on its canvases; recording, each is written down as one call by its
// name and the worker runs the same function on its own canvas, so both
// sides draw the same pixels. Each leaves the context's state as it found it.
import { clampRadius } from './frameMath';

type Ctx = CanvasRenderingContext2D | OffscreenCanvasRenderingContext2D;

/** Rectangles as x, y, width, height in a row: sent as they are. */
export type Rects = number[];

export function roundRectPath(ctx: Ctx, x: number, y: number, w: number, h: number, radius: number): void {
  const r = clampRadius(radius, w, h);
  ctx.beginPath();
  ctx.moveTo(x + r, y);
  ctx.arcTo(x + w, y, x + w, y + h, r);
  ctx.arcTo(x + w, y + h, x, y + h, r);
  ctx.arcTo(x, y + h, x, y, r);
  ctx.arcTo(x, y, x + w, y, r);
  ctx.closePath();
}

export function clipTo(ctx: Ctx, x: number, y: number, width: number, height: number): void {
  ctx.beginPath();
  ctx.rect(x, y, width, height);
  ctx.clip();
}

/** A picture drawn at (x, y, w, h) moved by (dx, dy), through each of `parts` (each part its own plain clip). */
function backdropParts(ctx: Ctx, parts: Rects, dx: number, dy: number, picture: CanvasImageSource, smooth: boolean, x: number, y: number, w: number, h: number): void {
  for (let i = 0; i + 3 < parts.length; i += 4) {
    ctx.save();
    clipTo(ctx, parts[i], parts[i + 1], parts[i + 2], parts[i + 3]);
    ctx.setTransform(1, 0, 0, 1, dx, dy);
    ctx.imageSmoothingEnabled = smooth;
    ctx.drawImage(picture, x, y, w, h);
    ctx.imageSmoothingEnabled = true;
    ctx.restore();
  }
}

/** A colour over width x height moved by (dx, dy), through each of `parts`. */
function colourParts(ctx: Ctx, parts: Rects, dx: number, dy: number, colour: string, width: number, height: number): void {
  for (let i = 0; i + 3 < parts.length; i += 4) {
    ctx.save();
    clipTo(ctx, parts[i], parts[i + 1], parts[i + 2], parts[i + 3]);
    ctx.setTransform(1, 0, 0, 1, dx, dy);
    ctx.fillStyle = colour;
    ctx.fillRect(0, 0, width, height);
    ctx.restore();
  }
}

/** Unscaled copies of parts of a picture: source x, y, width, height, then the target's x, y, six numbers a copy. */
function copies(ctx: Ctx, picture: CanvasImageSource, list: number[]): void {
  for (let i = 0; i + 5 < list.length; i += 6) {
    const w = list[i + 2];
    const h = list[i + 3];
    ctx.drawImage(picture, list[i], list[i + 1], w, h, list[i + 4], list[i + 5], w, h);
  }
}

/**
 * A rounded card's rim band by band: each band of the page (whose corner sits
 * at left, top) through the band's rectangle and the rounded outline at
 * (x, y, w, h). The rounded clip's mask is then made over the bands only.
 */
function rimBands(ctx: Ctx, page: CanvasImageSource, bands: Rects, left: number, top: number, x: number, y: number, w: number, h: number, radius: number): void {
  for (let i = 0; i + 3 < bands.length; i += 4) {
    const bx = bands[i];
    const by = bands[i + 1];
    const bw = bands[i + 2];
    const bh = bands[i + 3];
    ctx.save();
    clipTo(ctx, bx, by, bw, bh);
    roundRectPath(ctx, x, y, w, h, radius);
    ctx.clip();
    ctx.drawImage(page, bx - left, by - top, bw, bh, bx, by, bw, bh);
    ctx.restore();
  }
}

const DRAWINGS = { backdropParts, colourParts, copies, rimBands };

type Drawings = typeof DRAWINGS;
export type DrawingName = keyof Drawings;
type ArgsOf<N extends DrawingName> = Drawings[N] extends (ctx: Ctx, ...args: infer A) => void ? A : never;

/** A recording context's writer of named drawings (a real context has none). */
export const NAMED = Symbol('named drawing');

interface Writer {
  [NAMED]?: (name: DrawingName, args: unknown[]) => void;
}

/** Draws one of the named drawings, or writes it down as one call on a recording context. */
export function drawNamed<N extends DrawingName>(ctx: Ctx, name: N, ...args: ArgsOf<N>): void {
  const write = (ctx as Writer)[NAMED];
  if (write) write(name, args);
  else (DRAWINGS[name] as (ctx: Ctx, ...rest: unknown[]) => void)(ctx, ...args);
}

/** Runs a named drawing as written down; an unknown name fails the frame. */
export function runNamed(ctx: Ctx, name: unknown, args: unknown[]): void {
  if (typeof name !== 'string' || !Object.hasOwn(DRAWINGS, name)) throw new Error(`no named drawing ${String(name)}`);
  (DRAWINGS[name as DrawingName] as (ctx: Ctx, ...rest: unknown[]) => void)(ctx, ...args);
}

/** Rectangles in a row. */
export const rects = (list: readonly { x: number; y: number; width: number; height: number }[]): Rects => {
  const out: Rects = [];
  for (const r of list) out.push(r.x, r.y, r.width, r.height);
  return out;
};
