// The one way a page becomes pixels. The live page, thumbnails, exports and
// off-screen renders of stored pages are all drawn by `drawPage`: the page
// area at identity, helper objects left out, scaled to the asked size.
import { StaticCanvas, type Canvas, type TMat2D } from 'fabric';
import { ensureCanvasFonts } from '../../fonts';
import type { PageSize } from '../../project';
import { bytesBase64, surfacePng } from '../../render/pngWriter';
import { configureCanvasLibrary, drawingInMemory } from '../canvas/library';
import { decodeImages } from '../canvas/images';
import { fitScaledImages, previewJson } from '../canvas/previewImages';
import { HELPER_KINDS } from '../canvas/kinds';
import { drawStraightWherePossible } from './straight';
import { drawnArea, drawnTheSameShifted, type PixelArea } from './drawnArea';
import { boxSize, longSide, offscreenScale } from '../export/rules';
import { nextTask } from '../../shell/stepwise';

export type ImageFormat = 'png' | 'jpeg';

export interface DrawOptions {
  /** Pixels of the long side of the result. */
  longSide: number;
  format?: ImageFormat;
  /** 0..1, for JPEG. */
  quality?: number;
}

export interface PageImage {
  dataUrl: string;
  width: number;
  height: number;
}

const IDENTITY: TMat2D = [1, 0, 0, 1, 0, 0];

/**
 * A drawing surface whose pixels stay in memory: every drawing made here is
 * read back (encoded or copied), and the web view's accelerated surfaces pay a
 * read-back per use and stay in its graphics memory until collected.
 */
export function readableCanvas(width: number, height: number): { element: HTMLCanvasElement; ctx: CanvasRenderingContext2D } {
  const element = document.createElement('canvas');
  element.width = width;
  element.height = height;
  const ctx = element.getContext('2d', { willReadFrequently: true });
  if (!ctx) throw new Error('the page could not be drawn');
  return { element, ctx };
}

/** Gives a surface's pixels back now rather than at the next garbage collection. */
function releaseCanvas(element: HTMLCanvasElement): void {
  element.width = 0;
  element.height = 0;
}

/** Output pixels of a page drawn with its long side at `side`, each at least 1. */
export function outputSize(page: PageSize, side: number): { width: number; height: number; scale: number } {
  const scale = side / longSide(page);
  return { width: Math.max(1, Math.round(page.w * scale)), height: Math.max(1, Math.round(page.h * scale)), scale };
}

/** Draws the page area of a canvas (live or static) into a new image; the canvas is left as it was. */
export function drawPage(canvas: Canvas | StaticCanvas, page: PageSize, options: DrawOptions): PageImage {
  return encodePageElement(drawPageElement(canvas, page, options.longSide), options.format, options.quality);
}

/** A drawn page encoded as PNG (default) or JPEG. */
export function encodePageElement(element: HTMLCanvasElement, format: ImageFormat = 'png', quality?: number): PageImage {
  const { width, height } = element;
  if (format === 'jpeg') {
    // JPEG has no transparency: what is see-through lands on white, as in every other JPEG export.
    const { element: flat, ctx: fctx } = readableCanvas(width, height);
    fctx.fillStyle = '#ffffff';
    fctx.fillRect(0, 0, width, height);
    fctx.drawImage(element, 0, 0);
    const dataUrl = flat.toDataURL('image/jpeg', quality ?? 0.86);
    releaseCanvas(flat);
    return { dataUrl, width, height };
  }
  return { dataUrl: element.toDataURL('image/png'), width, height };
}

/**
 * A drawn page as a PNG data URL, packed by the page's PNG writer in workers so
 * the page's thread only reads the pixels back; the web view's writer where
 * that gives nothing.
 */
export async function encodePagePngOffThread(element: HTMLCanvasElement): Promise<string> {
  // The element stays for the web view's writer: its pixels can go to the workers as they are.
  const png = await (await surfacePng(element, { handOver: true })).png;
  return png ? `data:image/png;base64,${bytesBase64(png)}` : element.toDataURL('image/png');
}

/**
 * The same PNG as its bytes (null where the web view gives none). The pixels
 * are read back in a task of their own: drawing a large page and reading it
 * back are each a good part of a frame. After a timer and then a message, so
 * what was queued behind the drawing (input, a timer's message) runs between.
 */
export async function encodePagePngBytesOffThread(element: HTMLCanvasElement): Promise<Uint8Array | null> {
  await new Promise<void>((resolve) => setTimeout(resolve, 0));
  await nextTask();
  const png = await (await surfacePng(element, { handOver: true })).png;
  if (png) return png;
  const blob = await new Promise<Blob | null>((resolve) => element.toBlob(resolve, 'image/png'));
  return blob && blob.size > 0 ? new Uint8Array(await blob.arrayBuffer()) : null;
}

/**
 * A drawn page scaled down to a long side of `side` pixels: one `drawImage`
 * instead of drawing the page's objects again. Never enlarges.
 */
export function scalePageElement(element: HTMLCanvasElement, page: PageSize, side: number): HTMLCanvasElement {
  const { width, height } = outputSize(page, side);
  if (width >= element.width && height >= element.height) return element;
  const { element: scaled, ctx } = readableCanvas(width, height);
  ctx.imageSmoothingEnabled = true;
  ctx.imageSmoothingQuality = 'high';
  ctx.drawImage(element, 0, 0, width, height);
  return scaled;
}

/**
 * Editing helpers never reach pixels: neither those the editor marks as kept
 * out of exports nor a helper kind that was left in stored JSON.
 */
function isDrawnInRenders(o: { excludeFromExport?: boolean; pxmKind?: string }): boolean {
  return !o.excludeFromExport && !(HELPER_KINDS as readonly (string | undefined)[]).includes(o.pxmKind);
}

/**
 * The page area drawn into a canvas element of its own (for callers that want
 * the pixels); with `area`, only that rectangle of the output, the element its size.
 */
export function drawPageElement(canvas: Canvas | StaticCanvas, page: PageSize, longSide: number, area?: PixelArea): HTMLCanvasElement {
  const size = outputSize(page, longSide);
  const { scale } = size;
  const { x, y, width, height } = area ?? { x: 0, y: 0, width: size.width, height: size.height };
  const { element, ctx } = readableCanvas(width, height);

  // Controls are drawn on the interactive canvas's own layer unless told not to.
  const controls = canvas as unknown as { skipControlsDrawing: boolean };
  const saved = {
    vpt: canvas.viewportTransform,
    width: canvas.width,
    height: canvas.height,
    retina: canvas.enableRetinaScaling,
    skipControls: controls.skipControlsDrawing,
  };
  // Remembering the view and drawing at identity scaled to the output, so
  // zoom and pan never reach the pixels.
  canvas.viewportTransform = [scale, 0, 0, scale, -x, -y];
  canvas.width = width;
  canvas.height = height;
  canvas.enableRetinaScaling = false;
  controls.skipControlsDrawing = true;
  try {
    canvas.calcViewportBoundaries();
    const objects = canvas.getObjects().filter(isDrawnInRenders);
    const cachesBack = drawStraightWherePossible(objects);
    try {
      canvas.renderCanvas(ctx, objects);
    } finally {
      cachesBack();
    }
  } finally {
    canvas.viewportTransform = saved.vpt ?? IDENTITY;
    canvas.width = saved.width;
    canvas.height = saved.height;
    canvas.enableRetinaScaling = saved.retina;
    controls.skipControlsDrawing = saved.skipControls;
    canvas.calcViewportBoundaries();
  }
  return element;
}

export interface StoredRenderOptions {
  /** Long side limit (2160 unless given); never enlarged. */
  maxSide?: number;
  /** Fit into a square box instead (thumbnails). */
  box?: number;
  format?: ImageFormat;
  quality?: number;
  signal?: AbortSignal;
  /** A small preview: photos may be decoded at about its size instead of their own. */
  preview?: boolean;
}

/**
 * Renders stored page JSON off-screen after its fonts have loaded: a static
 * canvas of the page, disposed afterwards.
 */
export async function renderStoredPage(json: string, page: PageSize, options: StoredRenderOptions = {}): Promise<PageImage> {
  const side = options.box
    ? Math.max(boxSize(page, options.box).width, boxSize(page, options.box).height)
    : Math.round(longSide(page) * offscreenScale(page, options.maxSide));
  const element = await renderStoredPageElement(json, page, side, options.signal, options.preview);
  try {
    return encodePageElement(element, options.format, options.quality);
  } finally {
    releaseCanvas(element);
  }
}

/**
 * Stored page JSON drawn off-screen into a canvas element of its own, the long
 * side `side` pixels, after its fonts have loaded; the static canvas is
 * disposed also when loading fails.
 */
export async function renderStoredPageElement(json: string, page: PageSize, side: number, signal?: AbortSignal, preview = false): Promise<HTMLCanvasElement> {
  return (await drawStoredPage(json, page, side, signal, preview, false)).element;
}

/**
 * A drawing of which only `area` may be painted, all else see-through: the
 * element's top left pixel is the output's pixel `at`.
 */
export interface AreaDrawing {
  element: HTMLCanvasElement;
  area: PixelArea;
  at: { x: number; y: number };
  /** The whole output's size. */
  width: number;
  height: number;
}

/**
 * Stored page JSON drawn as `renderStoredPageElement` draws it, but only the
 * part its objects can paint (the whole page where that cannot be told), for
 * a drawing without a background that is read back.
 */
export function renderStoredPageArea(json: string, page: PageSize, side: number, signal?: AbortSignal): Promise<AreaDrawing> {
  return drawStoredPage(json, page, side, signal, false, true);
}

async function drawStoredPage(json: string, page: PageSize, side: number, signal: AbortSignal | undefined, preview: boolean, bounded: boolean): Promise<AreaDrawing> {
  configureCanvasLibrary();
  await ensureCanvasFonts(json, { signal });
  // The library draws through the context made here, so the page's own surface stays in memory too.
  const { element } = readableCanvas(page.w, page.h);
  const canvas = new StaticCanvas(element, { width: page.w, height: page.h, enableRetinaScaling: false, renderOnAddRemove: false });
  try {
    const { page: source, scaled } = preview ? previewJson(json, outputSize(page, side).scale) : { page: json, scaled: false };
    await canvas.loadFromJSON(source, undefined, { signal });
    if (scaled) fitScaledImages(canvas.getObjects());
    await decodeImages(canvas.getObjects());
    if (signal?.aborted) throw new DOMException('Render aborted', 'AbortError');
    const size = outputSize(page, side);
    const drawn = canvas.getObjects().filter(isDrawnInRenders);
    const area = bounded ? drawnArea(canvas, drawn, size.scale, size) : null;
    const base = { width: size.width, height: size.height };
    // Only the area is drawn, shifted to the surface's corner, where that draws the same pixels.
    const shifted = area && drawnTheSameShifted(drawn) ? area : undefined;
    return {
      ...base,
      element: drawingInMemory(document, () => drawPageElement(canvas, page, side, shifted)),
      area: area ?? { x: 0, y: 0, ...base },
      at: shifted ? { x: shifted.x, y: shifted.y } : { x: 0, y: 0 },
    };
  } finally {
    void canvas.dispose();
    // The library's browser set-up keeps a disposed canvas's pixels until the next collection; this one is ours.
    releaseCanvas(element);
  }
}
