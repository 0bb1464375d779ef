// The page clip as cleared bands around the page. The canvas library clips by
// compositing a page-sized picture 'destination-in' over the whole drawing,
// a pass over every pixel of the canvas that costs the web view tens of
// milliseconds each frame on its on-screen surface. A page seen straight (no
// rotation or skew) is clipped by clearing what lies outside it instead;
// pixels the page's edge crosses are kept.
import type { Canvas, FabricObject, StaticCanvas, TMat2D } from 'fabric';

export interface Bands {
  /** Rectangles to clear, in device pixels: x, y, width, height. */
  rects: [number, number, number, number][];
}

/** What lies outside the device-pixel box x0..x1 × y0..y1 on a width × height surface. */
export function outsideBands(width: number, height: number, x0: number, y0: number, x1: number, y1: number): Bands {
  const left = Math.min(width, Math.max(0, Math.floor(Math.min(x0, x1))));
  const right = Math.min(width, Math.max(left, Math.ceil(Math.max(x0, x1))));
  const top = Math.min(height, Math.max(0, Math.floor(Math.min(y0, y1))));
  const bottom = Math.min(height, Math.max(top, Math.ceil(Math.max(y0, y1))));
  const rects: Bands['rects'] = [
    [0, 0, width, top],
    [0, bottom, width, height - bottom],
    [0, top, left, bottom - top],
    [right, top, width - right, bottom - top],
  ];
  return { rects: rects.filter(([, , w, h]) => w > 0 && h > 0) };
}

type Matrix = { a: number; b: number; c: number; d: number; e: number; f: number };

/** The clip's box through `m` in device pixels; null unless the clip is an upright rectangle seen straight. */
export function straightBox(m: Matrix, clip: Pick<FabricObject, 'type' | 'left' | 'top' | 'width' | 'height' | 'scaleX' | 'scaleY' | 'angle' | 'skewX' | 'skewY' | 'originX' | 'originY'>): [number, number, number, number] | null {
  if (clip.type.toLowerCase() !== 'rect' || m.b !== 0 || m.c !== 0) return null;
  if (clip.angle || clip.skewX || clip.skewY || clip.originX !== 'left' || clip.originY !== 'top') return null;
  const x0 = clip.left, y0 = clip.top;
  const x1 = x0 + clip.width * clip.scaleX, y1 = y0 + clip.height * clip.scaleY;
  return [m.a * x0 + m.e, m.d * y0 + m.f, m.a * x1 + m.e, m.d * y1 + m.f];
}

function times(p: Matrix, v: TMat2D): Matrix {
  return {
    a: p.a * v[0] + p.c * v[1],
    b: p.b * v[0] + p.d * v[1],
    c: p.a * v[2] + p.c * v[3],
    d: p.b * v[2] + p.d * v[3],
    e: p.a * v[4] + p.c * v[5] + p.e,
    f: p.b * v[4] + p.d * v[5] + p.f,
  };
}

export function installPageClip(canvas: Canvas | StaticCanvas): void {
  const host = canvas as unknown as { drawClipPathOnCanvas(ctx: CanvasRenderingContext2D, clip: FabricObject): void };
  const own = host.drawClipPathOnCanvas;
  host.drawClipPathOnCanvas = function (ctx, clip) {
    const box = straightBox(times(ctx.getTransform(), canvas.viewportTransform), clip);
    if (!box) return own.call(canvas, ctx, clip);
    ctx.save();
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    for (const [x, y, w, h] of outsideBands(ctx.canvas.width, ctx.canvas.height, ...box).rects) ctx.clearRect(x, y, w, h);
    ctx.restore();
  };
}
