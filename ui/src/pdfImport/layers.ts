// The layers of an imported page: large pictures become photo slots or
// movable graphics, and everything else between them is flattened into
// locked artwork layers, each drawn by the PDF renderer with only its own
// operations.
import { pickByLanguage, translate } from '../i18n';
import type { PdfPageSize } from './pageSize';
import type { CanvasObjectJson, PdfPaint } from './types';

export const MAX_LAYER_PIXELS = 16_000_000;
export const MAX_LAYER_SIDE = 2700;
export const DEFAULT_MAX_RASTER_SCALE = 2;
/** An image of its own covers at least this share of the page … */
const IMAGE_AREA_SHARE = 0.025;
/** … and its shorter side at least this share of the page width. */
const IMAGE_SIDE_SHARE = 0.06;

export interface LayerArea {
  x: number;
  y: number;
  w: number;
  h: number;
}

export interface RasterLayer {
  src: string;
  left: number;
  top: number;
  width: number;
  height: number;
  pixelWidth: number;
  pixelHeight: number;
  transparent: boolean;
  /** A PNG of the same size holding only the alpha, for photos that are not opaque. */
  mask?: string;
}

/** Draws chosen operations of a page into cropped layer images. */
export interface PageRasterizer<Page = unknown> {
  layer(page: Page, size: PdfPageSize, area: LayerArea, maxScale: number, filter: (op: number) => boolean, options: { photo: boolean }): Promise<RasterLayer | null>;
  thumbnail(page: Page, size: PdfPageSize, width?: number): Promise<string | null>;
}

export interface ArtworkItem {
  kind: 'artwork';
  ops: number[];
}

export interface ImageItem {
  kind: 'image';
  paint: PdfPaint;
  /** The bbox clipped to the page and widened to whole pixels. */
  area: LayerArea;
  /** The image's own pixel width, when known. */
  pixelWidth?: number;
  transparent: boolean;
}

export type LayerItem = ArtworkItem | ImageItem;

export function clipToPage(bbox: readonly [number, number, number, number], width: number, height: number) {
  const x0 = Math.max(0, Math.min(width, bbox[0]));
  const y0 = Math.max(0, Math.min(height, bbox[1]));
  const x1 = Math.max(0, Math.min(width, bbox[2]));
  const y1 = Math.max(0, Math.min(height, bbox[3]));
  return { x0, y0, x1, y1 };
}

/** Which paints become layers of their own, in paint order; text paints are left to the text boxes. */
export function planLayers(
  paints: readonly PdfPaint[],
  width: number,
  height: number,
  imageDetails: (paint: PdfPaint) => { pixelWidth?: number; transparent: boolean } = () => ({ transparent: false }),
): LayerItem[] {
  const items: LayerItem[] = [];
  for (const p of paints) {
    if (p.kind === 'text') continue;
    if (p.kind === 'image' && p.bbox) {
      const { x0, y0, x1, y1 } = clipToPage(p.bbox, width, height);
      const w = x1 - x0;
      const h = y1 - y0;
      if (w * h >= IMAGE_AREA_SHARE * width * height && Math.min(w, h) >= IMAGE_SIDE_SHARE * width) {
        const ax = Math.floor(x0);
        const ay = Math.floor(y0);
        const area = { x: ax, y: ay, w: Math.ceil(x1) - ax, h: Math.ceil(y1) - ay };
        items.push({ kind: 'image', paint: p, area, ...imageDetails(p) });
        continue;
      }
    }
    const last = items[items.length - 1];
    if (last?.kind === 'artwork') last.ops.push(p.op);
    else items.push({ kind: 'artwork', ops: [p.op] });
  }
  return items;
}

const r2 = (x: number) => Math.round(x * 100) / 100;
const r6 = (x: number) => Math.round(x * 1e6) / 1e6;

/** 1×1 opaque black, for callers that need the structure only. */
export const PLACEHOLDER_PNG =
  'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1PeAAAADElEQVR42mNgYGAAAAAEAAHI6uv5AAAAAElFTkSuQmCC';

function placeholder(area: LayerArea): RasterLayer {
  return { src: PLACEHOLDER_PNG, left: area.x, top: area.y, width: area.w, height: area.h, pixelWidth: 1, pixelHeight: 1, transparent: false };
}

export function layerImage(layer: RasterLayer): CanvasObjectJson {
  return {
    type: 'Image',
    version: '7.4.0',
    originX: 'left',
    originY: 'top',
    left: r2(layer.left),
    top: r2(layer.top),
    width: layer.pixelWidth,
    height: layer.pixelHeight,
    scaleX: r6(layer.width / layer.pixelWidth),
    scaleY: r6(layer.height / layer.pixelHeight),
    src: layer.src,
  };
}

export interface LayerBuild<Page> {
  page: Page;
  size: PdfPageSize;
  idPrefix: string;
  rasterizer?: PageRasterizer<Page>;
  maxRasterScale: number;
  /** The document-wide photo slot counter. */
  nextSlot(): number;
  checkpoint(): void;
}

export interface PageLayers {
  objects: CanvasObjectJson[];
  photos: number;
  graphics: number;
}

export async function buildLayers<Page>(items: readonly LayerItem[], paints: readonly PdfPaint[], build: LayerBuild<Page>): Promise<PageLayers> {
  const { size, idPrefix, rasterizer, maxRasterScale } = build;
  const paintOps = new Set(paints.map((p) => p.op));
  const only = (own: ReadonlySet<number>) => (op: number) => !paintOps.has(op) || own.has(op);
  const page: LayerArea = { x: 0, y: 0, w: size.width, h: size.height };
  const objects: CanvasObjectJson[] = [];
  let artwork = 0;
  let photos = 0;
  let graphics = 0;
  for (const item of items) {
    build.checkpoint();
    if (item.kind === 'artwork') {
      const layer = rasterizer
        ? await rasterizer.layer(build.page, size, page, maxRasterScale, only(new Set(item.ops)), { photo: false })
        : placeholder(page);
      if (!layer) continue;
      artwork++;
      objects.push({
        ...layerImage(layer),
        selectable: false,
        evented: false,
        pxmLocked: true,
        pxmName: translate(artwork === 1 ? 'start.layer.background' : 'start.layer.graphic'),
        pxmId: `${idPrefix}-artwork-${artwork}`,
      });
      continue;
    }
    const bboxWidth = item.paint.bbox ? item.paint.bbox[2] - item.paint.bbox[0] : 0;
    const scale =
      item.pixelWidth && bboxWidth > 0 ? Math.min(maxRasterScale, Math.max(1, item.pixelWidth / bboxWidth)) : maxRasterScale;
    const layer = rasterizer
      ? await rasterizer.layer(build.page, size, item.area, scale, only(new Set([item.paint.op])), { photo: true })
      : placeholder(item.area);
    if (!layer) continue;
    if (item.transparent) {
      graphics++;
      objects.push({
        ...layerImage(layer),
        pxmName: `${pickByLanguage('Grafik', 'Graphic')} ${graphics}`,
        pxmId: `${idPrefix}-graphic-${graphics}`,
      });
      continue;
    }
    photos++;
    const object: CanvasObjectJson = {
      ...layerImage(layer),
      pxmRole: 'image',
      pxmImageSlot: build.nextSlot(),
      pxmImageMode: 'private-original',
      pxmName: `${pickByLanguage('Foto', 'Photo')} ${photos}`,
      pxmId: `${idPrefix}-photo-${photos}`,
      pxmOriginalFrame: { x: r2(layer.left), y: r2(layer.top), w: layer.pixelWidth, h: layer.pixelHeight },
    };
    if (layer.mask) {
      const w = layer.pixelWidth;
      const h = layer.pixelHeight;
      object.pxmOriginalClipPath = {
        type: 'Image', version: '7.4.0', originX: 'left', originY: 'top', left: -w / 2, top: -h / 2, width: w, height: h, src: layer.mask,
      };
    }
    objects.push(object);
  }
  return { objects, photos, graphics };
}
