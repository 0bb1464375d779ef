// Photos of small previews (page cards, thumbnails) decoded at the preview's
// size: a photo held in its design file is asked for at a fraction of its
// pixels, which the native side decodes that small to begin with, and its
// image object is told how much smaller its element is. A 2,700 px photo on a
// 280 px card then costs a sixteenth of its pixels.
import type { FabricObject } from 'fabric';

const HELD_JPEG = /^app:\/\/localhost\/\.held\/[0-9a-f]{32}\/[0-9a-f]{64}\.jpe?g$/;
const SCALED = /\?eighths=([1-7])$/;

// Filters that work pixel by pixel look the same on fewer pixels; the others
// (blur, sharpening, pixelation…) measure in pixels and would not.
const PIXELWISE_FILTERS = new Set([
  'brightness',
  'contrast',
  'saturation',
  'vibrance',
  'gamma',
  'colormatrix',
  'grayscale',
  'invert',
  'sepia',
  'huerotation',
  'blendcolor',
]);

/** The eighths of its size a photo is decoded at when drawn `scale` device pixels per pixel; 8 is all of it. */
export function eighthsFor(scale: number): number {
  if (!(scale > 0) || !Number.isFinite(scale)) return 8;
  return Math.min(8, Math.max(1, Math.ceil(scale * 8 - 1e-9)));
}

type Plain = Record<string, unknown>;

const num = (v: unknown, fallback: number) => (typeof v === 'number' && Number.isFinite(v) ? v : fallback);

function scalable(o: Plain): boolean {
  if (typeof o.src !== 'string' || !HELD_JPEG.test(o.src)) return false;
  // Without its own size the object would take the smaller element's.
  if (!(num(o.width, 0) > 0) || !(num(o.height, 0) > 0)) return false;
  if (o.resizeFilter) return false;
  const filters = Array.isArray(o.filters) ? o.filters : [];
  return filters.every((f) => !f || (typeof (f as Plain).type === 'string' && PIXELWISE_FILTERS.has(((f as Plain).type as string).toLowerCase())));
}

function walk(objects: unknown, scale: number): number {
  if (!Array.isArray(objects)) return 0;
  let changed = 0;
  for (const item of objects) {
    if (!item || typeof item !== 'object') continue;
    const o = item as Plain;
    const own = scale * Math.max(Math.abs(num(o.scaleX, 1)), Math.abs(num(o.scaleY, 1)));
    const type = typeof o.type === 'string' ? o.type.toLowerCase() : '';
    if (type === 'image' && scalable(o)) {
      const eighths = eighthsFor(own);
      if (eighths < 8) {
        o.src = `${o.src as string}?eighths=${eighths}`;
        changed += 1;
      }
    }
    changed += walk(o.objects, own);
  }
  return changed;
}

/**
 * A page's JSON for drawing at `scale` device pixels per page unit: held
 * photos shown smaller than their own size are asked for at that size.
 * Answers the parsed page with `scaled` set when anything changed, else the text.
 */
export function previewJson(json: string, scale: number): { page: string | Plain; scaled: boolean } {
  if (!json.includes('/.held/')) return { page: json, scaled: false };
  let page: Plain;
  try {
    page = JSON.parse(json) as Plain;
  } catch {
    return { page: json, scaled: false };
  }
  return walk(page.objects, scale) > 0 ? { page, scaled: true } : { page: json, scaled: false };
}

type ImageLike = FabricObject & { getSrc(): string; _filterScalingX: number; _filterScalingY: number; getObjects?: () => FabricObject[] };

/** After loading a preview's page: each photo asked for smaller draws its smaller element in the place of the whole one. */
export function fitScaledImages(objects: readonly FabricObject[]): void {
  for (const object of objects) {
    const o = object as ImageLike;
    if (o.type.toLowerCase() === 'image') {
      const match = SCALED.exec(o.getSrc());
      if (match) {
        o._filterScalingX = o._filterScalingY = Number(match[1]) / 8;
        o.set('dirty', true);
      }
    } else if (typeof o.getObjects === 'function') fitScaledImages(o.getObjects());
  }
}
