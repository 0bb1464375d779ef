// Photo adjustments on the live canvas: the base image's filter chain, the
// vignette object, and reading pixels of an image for measurement.
import { Gradient, Rect, filters, type FabricImage, type FabricObject } from 'fabric';
import type { PageSize, PhotoAdjust } from '../../project';
import { useGpuFilters } from '../canvas/library';
import { filterChain, vignetteSpec, type FilterSpec } from './adjustments';

function makeFilter(spec: FilterSpec) {
  switch (spec.type) {
    case 'ColorMatrix':
      return new filters.ColorMatrix({ matrix: spec.matrix, colorsOnly: true });
    case 'Gamma':
      return new filters.Gamma({ gamma: spec.gamma });
    case 'Brightness':
      return new filters.Brightness({ brightness: spec.brightness });
    case 'Contrast':
      return new filters.Contrast({ contrast: spec.contrast });
    case 'Saturation':
      return new filters.Saturation({ saturation: spec.saturation });
    case 'Vibrance':
      return new filters.Vibrance({ vibrance: spec.vibrance });
    case 'Convolute':
      return new filters.Convolute({ matrix: spec.matrix });
    case 'Blur':
      return new filters.Blur({ blur: spec.blur });
    case 'Grayscale':
      return new filters.Grayscale({ mode: spec.mode });
  }
}

/** Rebuilds the image's filters from the record and applies them. */
export function applyAdjustFilters(image: FabricImage, adjust: PhotoAdjust): void {
  image.filters = filterChain(adjust).map(makeFilter);
  // The graphics card's filter surface costs a first open over 100 ms to set up; it waits for a first filter.
  if (image.filters.length > 0) useGpuFilters();
  image.applyFilters();
}

/** A new vignette object for the page, or null when the record has none. */
export function vignetteObject(adjust: PhotoAdjust, page: PageSize): Rect | null {
  const spec = vignetteSpec(adjust, page);
  if (!spec) return null;
  const fill = new Gradient({
    type: 'radial',
    gradientUnits: 'pixels',
    coords: { x1: spec.centre.x, y1: spec.centre.y, r1: spec.inner, x2: spec.centre.x, y2: spec.centre.y, r2: spec.outer },
    colorStops: [
      { offset: 0, color: 'rgba(0,0,0,0)' },
      { offset: 1, color: 'rgba(0,0,0,0.9)' },
    ],
  });
  return new Rect({
    left: 0,
    top: 0,
    width: spec.width,
    height: spec.height,
    fill,
    opacity: spec.opacity,
    selectable: false,
    evented: false,
    objectCaching: false,
    strokeWidth: 0,
    pxmKind: 'vignette',
  });
}

/** The RGBA pixels of an image drawn into w × h, or null when they cannot be read. */
export function samplePixels(source: CanvasImageSource, w: number, h: number): Uint8ClampedArray | null {
  try {
    const el = document.createElement('canvas');
    el.width = w;
    el.height = h;
    const ctx = el.getContext('2d', { willReadFrequently: true });
    if (!ctx) return null;
    ctx.drawImage(source, 0, 0, w, h);
    return ctx.getImageData(0, 0, w, h).data;
  } catch {
    // A cross-origin image taints the canvas: nothing to measure.
    return null;
  }
}

export function isImage(o: FabricObject | undefined): o is FabricImage {
  return !!o && o.type.toLowerCase() === 'image';
}
