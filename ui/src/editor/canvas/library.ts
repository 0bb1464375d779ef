// The canvas library set up once for the whole page: objects anchored at their
// top left corner, the properties every object keeps in its JSON, and text
// measurements made again when a face arrives late.
import { Canvas2dFilterBackend, FabricObject, cache, config, initFilterBackend, setFilterBackend, type Canvas, type StaticCanvas } from 'fabric';
import { setCanvasMeasureReset } from '../../fonts';
import { PXM_PROPERTIES, type PxmProperties } from '../../project';
import { EXTRA_SERIALISED } from './kinds';

export const CANVAS_VERSION = '7.4.0';
/** Photos on a page are at most 2700 px; previews of imported images up to 4096 px. */
const FILTER_TEXTURE = 4096;

let configured = false;

export function configureCanvasLibrary(): void {
  if (configured) return;
  configured = true;
  FabricObject.ownDefaults.originX = 'left';
  FabricObject.ownDefaults.originY = 'top';
  FabricObject.customProperties = [...PXM_PROPERTIES, ...EXTRA_SERIALISED];
  config.textureSize = Math.max(config.textureSize, FILTER_TEXTURE);
  setCanvasMeasureReset((family) => cache.clearFontCache(family));
  // Photo filters run on the processor until the live page first filters a photo: the graphics card's filter surface is
  // the texture size squared (hundreds of MB with a software renderer), and a page drawn off screen
  // (previews, cards, tool renders) filters each photo once.
  setFilterBackend(new Canvas2dFilterBackend());
}

/**
 * Runs a synchronous drawing whose result is read back (an off-screen page):
 * every canvas the library makes meanwhile (object caches, clip layers) keeps
 * its pixels in memory. An accelerated cache drawn onto a surface in memory is
 * read back at each use, and one accelerated canvas is enough to bring the web
 * view's graphics context into the page for the rest of its life.
 */
export function drawingInMemory<T>(doc: Pick<Document, 'createElement'>, draw: () => T): T {
  const own = Object.prototype.hasOwnProperty.call(doc, 'createElement');
  const make = doc.createElement;
  // A canvas's context keeps the attributes of the first call that made it.
  doc.createElement = function (this: unknown, tag: string, options?: ElementCreationOptions) {
    const element = make.call(doc, tag, options);
    if (tag.toLowerCase() === 'canvas') (element as HTMLCanvasElement).getContext('2d', { willReadFrequently: true });
    return element;
  } as Document['createElement'];
  try {
    return draw();
  } finally {
    if (own) doc.createElement = make;
    else delete (doc as { createElement?: unknown }).createElement;
  }
}

let gpuFilters = false;

/** The live page's photo adjustments, filtered again at every step of a slider, run on the graphics card where there is one. */
export function useGpuFilters(): void {
  if (gpuFilters) return;
  gpuFilters = true;
  setFilterBackend(initFilterBackend());
}

/**
 * The page canvas as JSON text: the library's form with the registered
 * properties; helper objects (excluded from export) and the page clip are
 * never written.
 */
export function serialiseCanvas(canvas: Canvas | StaticCanvas): string {
  const data = canvas.toObject() as Record<string, unknown>;
  delete data.clipPath;
  data.version = CANVAS_VERSION;
  return JSON.stringify(data);
}

declare module 'fabric' {
  // The application's own properties travel on every object.
  interface FabricObject extends PxmProperties {}
  interface SerializedObjectProps extends PxmProperties {}
}
