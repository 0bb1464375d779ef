// Pages of a design drawn off screen for tools and hand-offs, through the
// editor's one render path, and encoded as images.
import { readableCanvas, renderStoredPageArea, renderStoredPageElement, type AreaDrawing } from '../editor/render/renderPage';
import { loadPrivateTemplateFonts } from '../templateSync/sync';
import type { PageSize } from '../project';
import { fitScale, scaledSize } from './geometry';
import { bytesBase64, surfacePng } from './pngWriter';

/** A rendered image: base64 bytes without a data-URL prefix. */
export interface RenderedImage {
  data: string;
  mimeType: string;
  width: number;
  height: number;
}

/** What a page render needs of a page: its canvas JSON and its size. */
export interface RenderablePage {
  canvas: string;
  doc: PageSize;
}

/** One font face waits at most this long; a face that does not come is drawn with a fallback. */
export const FONT_FACE_WAIT_MS = 15_000;

let fontsReady: Promise<void> | null = null;

/**
 * The stored document fonts and the private template fonts, made available
 * once per page life; every later render waits for the same preparation.
 */
export function readyDocumentFonts(prepare: () => Promise<void> = loadPrivateTemplateFonts): Promise<void> {
  if (!fontsReady) {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const waited = new Promise<void>((resolve) => {
      timer = setTimeout(resolve, FONT_FACE_WAIT_MS);
    });
    fontsReady = Promise.race([prepare().catch(() => {}), waited]).finally(() => clearTimeout(timer));
  }
  return fontsReady;
}

/** Forgets the font preparation (tests start a new page life). */
export function resetDocumentFontsForTests(): void {
  fontsReady = null;
}

/**
 * A drawing surface of round(width × scale) by round(height × scale) pixels
 * (at least 1 each) showing the page without the editor's helper objects.
 * A built-in family that cannot be loaded fails the render.
 */
export async function renderPageCanvas(page: RenderablePage, scale: number, signal?: AbortSignal): Promise<HTMLCanvasElement> {
  await readyDocumentFonts();
  const { width, height } = scaledSize(page.doc, scale);
  const element = await renderStoredPageElement(page.canvas, page.doc, Math.max(page.doc.w, page.doc.h) * scale, signal);
  if (element.width === width && element.height === height) return element;
  // Rounding of the long side can land one pixel off the asked size; the surface keeps the asked one.
  const exact = readableCanvas(width, height);
  exact.ctx.drawImage(element, 0, 0, width, height);
  return exact.element;
}

/**
 * The page drawn as `renderPageCanvas` draws it, for a page without a
 * background (a see-through layer), but mostly only the part its objects can
 * paint: of the `width` × `height` output only `area` may be painted, and the
 * element holds it from its pixel `at`.
 */
export async function renderPageArea(page: RenderablePage, scale: number, signal?: AbortSignal): Promise<AreaDrawing> {
  await readyDocumentFonts();
  const { width, height } = scaledSize(page.doc, scale);
  const drawn = await renderStoredPageArea(page.canvas, page.doc, Math.max(page.doc.w, page.doc.h) * scale, signal);
  if (drawn.width === width && drawn.height === height) return drawn;
  // The long side's rounding landed off the asked size: the whole page, drawn to the asked size.
  drawn.element.width = 0;
  drawn.element.height = 0;
  const element = await renderPageCanvas(page, scale, signal);
  return { element, area: { x: 0, y: 0, width, height }, at: { x: 0, y: 0 }, width, height };
}

/** A drawing of part of a page as PNG bytes of the whole page, in two steps as `surfacePng`. */
export function areaPng(drawn: AreaDrawing): Promise<{ png: Promise<Uint8Array | null> }> {
  const { element, area, at, width, height } = drawn;
  return surfacePng(element, { place: { width, height, area, at } });
}

export type SurfaceFormat = 'png' | 'jpeg';

/** A surface as a rendered image: PNG unless asked, JPEG at 0.9 unless another quality is given. */
export function surfaceImage(surface: HTMLCanvasElement, format: SurfaceFormat = 'png', quality = 0.9): RenderedImage {
  const mimeType = format === 'jpeg' ? 'image/jpeg' : 'image/png';
  let source = surface;
  if (format === 'jpeg') {
    // JPEG has no transparency: see-through parts land on white, as in the editor's JPEG exports.
    const flat = readableCanvas(surface.width, surface.height);
    source = flat.element;
    const ctx = flat.ctx;
    ctx.fillStyle = '#ffffff';
    ctx.fillRect(0, 0, source.width, source.height);
    ctx.drawImage(surface, 0, 0);
  }
  const url = source.toDataURL(mimeType, format === 'jpeg' ? quality : undefined);
  return { data: url.slice(url.indexOf(',') + 1), mimeType, width: surface.width, height: surface.height };
}

/** A surface as a PNG rendered image, packed by the page's PNG writer (the web view's where that gives nothing). */
export async function surfacePngImage(surface: HTMLCanvasElement, options: { opaque?: boolean } = {}): Promise<RenderedImage> {
  const png = await (await surfacePng(surface, options)).png;
  if (!png) return surfaceImage(surface);
  return { data: bytesBase64(png), mimeType: 'image/png', width: surface.width, height: surface.height };
}

/** A surface's PNG bytes, or null when the web view gives none. */
export async function canvasPngBytes(surface: HTMLCanvasElement): Promise<Uint8Array | null> {
  return (await surfacePng(surface)).png;
}

// Drawn pages whose PNGs may still be packing while the next is drawn.
const PAGES_AHEAD = 3;

/**
 * Pages rendered one after another, each with its longer side at most
 * `maxEdge` (never enlarged), as PNG: each page's PNG is packed in workers
 * while the next pages are drawn.
 */
export async function renderPages(pages: readonly RenderablePage[], maxEdge: number, signal?: AbortSignal): Promise<RenderedImage[]> {
  const out: Promise<RenderedImage>[] = [];
  for (const [k, page] of pages.entries()) {
    if (k >= PAGES_AHEAD) await out[k - PAGES_AHEAD];
    const surface = await renderPageCanvas(page, fitScale(page.doc, maxEdge), signal);
    // The surface's pixels go with it once its image is made; only the encoded image stays.
    const image = surfacePngImage(surface).finally(() => {
      surface.width = 0;
      surface.height = 0;
    });
    image.catch(() => {});
    out.push(image);
  }
  return Promise.all(out);
}
