// Draws chosen operations of a pdf.js page into layer images, in the web
// view's own canvases, and looks at the page's image objects.
import type { PDFPageProxy, PageViewport } from 'pdfjs-dist';
import type { OperatorList } from './analyse';
import { PdfImportError } from './errors';
import { MAX_LAYER_PIXELS, MAX_LAYER_SIDE, type LayerArea, type PageRasterizer, type RasterLayer } from './layers';
import type { PdfPageSize } from './pageSize';
import type { PdfJsModule } from './pdfjs';
import type { PdfPaint } from './types';

const VISIBLE_ALPHA = 2;
const OPAQUE_ALPHA = 250;
const THUMB_WIDTH = 320;
const TRANSPARENCY_SAMPLE_WIDTH = 160;

function canvasOf(width: number, height: number): { canvas: HTMLCanvasElement; ctx: CanvasRenderingContext2D } {
  const canvas = document.createElement('canvas');
  canvas.width = Math.max(1, width);
  canvas.height = Math.max(1, height);
  const ctx = canvas.getContext('2d', { willReadFrequently: true });
  if (!ctx) throw new Error('no canvas');
  return { canvas, ctx };
}

// WebKit keeps a canvas's pixels until its size goes to zero.
function release(canvas: HTMLCanvasElement): void {
  canvas.width = 0;
  canvas.height = 0;
}

function encode(canvas: HTMLCanvasElement, type: 'image/png' | 'image/jpeg', quality?: number): Promise<string> {
  return new Promise((resolve, reject) => {
    canvas.toBlob(
      (blob) => {
        if (!blob) return reject(new Error('the layer could not be encoded'));
        const reader = new FileReader();
        reader.onload = () => resolve(String(reader.result));
        reader.onerror = () => reject(reader.error ?? new Error('the layer could not be read'));
        reader.readAsDataURL(blob);
      },
      type,
      quality,
    );
  });
}

export interface ImageObject {
  width?: number;
  height?: number;
  kind?: number;
  data?: Uint8Array | Uint8ClampedArray;
  bitmap?: ImageBitmap;
}

export function createPageRasterizer(pdfjs: PdfJsModule, signal?: AbortSignal): PageRasterizer<PDFPageProxy> {
  async function draw(page: PDFPageProxy, viewport: PageViewport, ctx: CanvasRenderingContext2D, background: string, filter?: (op: number) => boolean) {
    if (signal?.aborted) throw new PdfImportError('cancelled');
    const task = page.render({
      canvas: null,
      canvasContext: ctx,
      viewport,
      background,
      annotationMode: pdfjs.AnnotationMode.DISABLE,
      ...(filter ? { operationsFilter: (op: number) => filter(op) } : {}),
    });
    // Each slice of drawing gives the window a turn.
    task.onContinue = (go: () => void) => void setTimeout(go, 0);
    const cancel = () => task.cancel();
    signal?.addEventListener('abort', cancel, { once: true });
    try {
      await task.promise;
    } catch (err) {
      if (signal?.aborted || (err as { name?: string } | null)?.name === 'RenderingCancelledException') throw new PdfImportError('cancelled');
      throw err;
    } finally {
      signal?.removeEventListener('abort', cancel);
    }
  }

  return {
    async layer(page, size: PdfPageSize, area: LayerArea, maxScale, filter, { photo }): Promise<RasterLayer | null> {
      const p = Math.min(maxScale, Math.sqrt(MAX_LAYER_PIXELS / Math.max(1, area.w * area.h)), MAX_LAYER_SIDE / Math.max(area.w, area.h));
      const cw = Math.ceil(area.w * p);
      const ch = Math.ceil(area.h * p);
      const { canvas, ctx } = canvasOf(cw, ch);
      try {
        const viewport = page.getViewport({ scale: size.scale * p, offsetX: -area.x * p, offsetY: -area.y * p });
        await draw(page, viewport, ctx, 'rgba(0,0,0,0)', filter);
        const pixels = ctx.getImageData(0, 0, cw, ch).data;
        let x0 = cw, y0 = ch, x1 = -1, y1 = -1;
        for (let y = 0; y < ch; y++) {
          const row = y * cw * 4;
          for (let x = 0; x < cw; x++) {
            if (pixels[row + x * 4 + 3] > VISIBLE_ALPHA) {
              if (x < x0) x0 = x;
              if (x > x1) x1 = x;
              if (y < y0) y0 = y;
              if (y > y1) y1 = y;
            }
          }
        }
        if (x1 < 0) return null;
        const bw = x1 - x0 + 1;
        const bh = y1 - y0 + 1;
        let opaque = true;
        for (let y = y0; y <= y1 && opaque; y++) {
          const row = y * cw * 4;
          for (let x = x0; x <= x1; x++) {
            if (pixels[row + x * 4 + 3] < OPAQUE_ALPHA) {
              opaque = false;
              break;
            }
          }
        }
        const crop = canvasOf(bw, bh);
        let mask: string | undefined;
        try {
          crop.ctx.drawImage(canvas, x0, y0, bw, bh, 0, 0, bw, bh);
          if (signal?.aborted) throw new PdfImportError('cancelled');
          const src = photo && opaque ? await encode(crop.canvas, 'image/jpeg', 0.92) : await encode(crop.canvas, 'image/png');
          if (photo && !opaque) {
            const alpha = crop.ctx.getImageData(0, 0, bw, bh);
            const a = alpha.data;
            for (let i = 0; i < a.length; i += 4) a[i] = a[i + 1] = a[i + 2] = 0;
            crop.ctx.putImageData(alpha, 0, 0);
            mask = await encode(crop.canvas, 'image/png');
          }
          return {
            src,
            left: area.x + x0 / p,
            top: area.y + y0 / p,
            width: bw / p,
            height: bh / p,
            pixelWidth: bw,
            pixelHeight: bh,
            transparent: !opaque,
            ...(mask ? { mask } : {}),
          };
        } finally {
          release(crop.canvas);
        }
      } finally {
        release(canvas);
      }
    },

    async thumbnail(page, size, width = THUMB_WIDTH) {
      const t = Math.min(1, width / size.width);
      const { canvas, ctx } = canvasOf(Math.ceil(size.width * t), Math.ceil(size.height * t));
      try {
        await draw(page, page.getViewport({ scale: size.scale * t }), ctx, '#ffffff');
        return await encode(canvas, 'image/jpeg', 0.82);
      } finally {
        release(canvas);
      }
    },
  };
}

/** The decoded image an image paint draws, while the page's objects are still held. */
export function imageObjectOf(page: PDFPageProxy, paint: PdfPaint, list: OperatorList): ImageObject | null {
  try {
    if (paint.objId) {
      const objs = paint.objId.startsWith('g_') ? page.commonObjs : page.objs;
      return objs.has(paint.objId) ? ((objs.get(paint.objId) as ImageObject | null) ?? null) : null;
    }
    const args = list.argsArray[paint.op] as unknown[] | undefined;
    return (args?.[0] as ImageObject | undefined) ?? null;
  } catch {
    return null;
  }
}

/** Any alpha below 250 in every seventh pixel of the decoded data, or anywhere in its bitmap drawn at most 160 px wide. */
export function imageHasTransparency(image: ImageObject | null, rgbaKind: number): boolean {
  if (!image) return false;
  if (image.data && image.kind === rgbaKind) {
    const d = image.data;
    for (let i = 3; i < d.length; i += 28) if (d[i] < OPAQUE_ALPHA) return true;
    return false;
  }
  const bitmap = image.bitmap;
  if (bitmap && bitmap.width > 0 && bitmap.height > 0) {
    const w = Math.min(TRANSPARENCY_SAMPLE_WIDTH, bitmap.width);
    const h = Math.max(1, Math.round((bitmap.height * w) / bitmap.width));
    const { canvas, ctx } = canvasOf(w, h);
    try {
      ctx.drawImage(bitmap, 0, 0, w, h);
      const d = ctx.getImageData(0, 0, w, h).data;
      for (let i = 3; i < d.length; i += 4) if (d[i] < OPAQUE_ALPHA) return true;
    } finally {
      release(canvas);
    }
  }
  return false;
}
