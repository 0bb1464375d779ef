// The delivery render module, loaded on first use: pages drawn off-screen at
// most 2160 px after their fonts load, composed into Instagram's frames as
// JPEG within the size limit, videos probed, and the files handed to the
// native delivery folder.
import { CanvasSink, type Input } from 'mediabunny';
import { convertFileSrc, deliveryStageVideo, deliveryWriteMedia } from '../ipc';
import type { DesignDocument } from '../project/model';
import { longSide, offscreenScale } from '../editor/export/rules';
import { renderStoredPage, renderStoredPageElement } from '../editor/render/renderPage';
import { withAbortAndTimeout } from '../reel/errors';
import { openMediaInput, type ReelMediaSource } from '../reel/reelMedia';
import {
  fitInFrame,
  JPEG_QUALITIES,
  MAX_RENDER_EDGE,
  pageBackground,
  type DeliveryRaster,
  type DeliveryRuntime,
  type Frame,
  type FramePreview,
  type PageRaster,
  type PendingRaster,
} from './delivery';

const PROBE_TIMEOUT_MS = 15000;
const PROBE_SEEK_S = 0.5;
const EDGE_SAMPLE = 48;
const THUMB_EDGE = 160;
const BASE64_SLICE = 32768;

const isInlineUrl = (src: string) => /^(data|blob):/i.test(src);

export function bytesToBase64(bytes: Uint8Array): string {
  let binary = '';
  for (let i = 0; i < bytes.length; i += BASE64_SLICE)
    binary += String.fromCharCode(...bytes.subarray(i, i + BASE64_SLICE));
  return btoa(binary);
}

export function loadImage(src: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const img = new Image();
    // The asset scheme answers with CORS headers, so the canvas stays readable.
    if (!isInlineUrl(src)) img.crossOrigin = 'anonymous';
    img.decoding = 'async';
    img.onload = () => resolve(img);
    img.onerror = () => reject(new Error('err.decode'));
    img.src = src;
  });
}

export async function renderDocumentOffline(document: DesignDocument): Promise<PageRaster[]> {
  const rasters: PageRaster[] = [];
  for (const page of document.pages) {
    const image = await renderStoredPage(page.canvas, page.doc, { maxSide: MAX_RENDER_EDGE, format: 'png' });
    rasters.push({
      pageId: page.id,
      width: page.doc.w,
      height: page.doc.h,
      src: image.dataUrl,
      background: pageBackground(page.canvas),
    });
  }
  return rasters;
}

/** The average colour of the image's outer edge, drawn at 48 × 48 over white. */
export function edgeColor(image: CanvasImageSource): string {
  const canvas = document.createElement('canvas');
  canvas.width = EDGE_SAMPLE;
  canvas.height = EDGE_SAMPLE;
  const ctx = canvas.getContext('2d', { willReadFrequently: true });
  if (!ctx) return '#ffffff';
  ctx.fillStyle = '#ffffff';
  ctx.fillRect(0, 0, EDGE_SAMPLE, EDGE_SAMPLE);
  ctx.drawImage(image, 0, 0, EDGE_SAMPLE, EDGE_SAMPLE);
  const { data } = ctx.getImageData(0, 0, EDGE_SAMPLE, EDGE_SAMPLE);
  let r = 0, g = 0, b = 0, n = 0;
  for (let y = 0; y < EDGE_SAMPLE; y++) {
    for (let x = 0; x < EDGE_SAMPLE; x++) {
      if (x > 1 && x < EDGE_SAMPLE - 2 && y > 1 && y < EDGE_SAMPLE - 2) continue;
      const i = (y * EDGE_SAMPLE + x) * 4;
      r += data[i];
      g += data[i + 1];
      b += data[i + 2];
      n++;
    }
  }
  const hex = (v: number) => Math.round(v / n).toString(16).padStart(2, '0');
  return `#${hex(r)}${hex(g)}${hex(b)}`;
}

function encodeJpeg(canvas: HTMLCanvasElement, quality: number): Promise<Uint8Array> {
  return new Promise((resolve, reject) => {
    canvas.toBlob(
      (blob) => {
        if (!blob) return reject(new Error('err.encode'));
        blob.arrayBuffer().then((b) => resolve(new Uint8Array(b)), () => reject(new Error('err.encode')));
      },
      'image/jpeg',
      quality,
    );
  });
}

/**
 * The pages as rasters drawn when they are composed: preparing needs their
 * pixels only once, so no PNG is encoded and decoded again on the way, and a
 * page that is not delivered is never drawn.
 */
export function pendingRasters(document: DesignDocument): PendingRaster[] {
  return document.pages.map((page) => ({
    pageId: page.id,
    width: page.doc.w,
    height: page.doc.h,
    background: pageBackground(page.canvas),
    draw: () => renderStoredPageElement(page.canvas, page.doc, Math.round(longSide(page.doc) * offscreenScale(page.doc, MAX_RENDER_EDGE))),
  }));
}

export async function composeDeliveryJpeg(
  raster: DeliveryRaster,
  frame: Frame,
  background: string | null,
  maxBytes: number,
  preview?: FramePreview,
): Promise<Uint8Array> {
  const image = raster.src === undefined ? await raster.draw() : await loadImage(raster.src);
  const canvas = document.createElement('canvas');
  canvas.width = frame.width;
  canvas.height = frame.height;
  try {
    // Pixels in memory: the JPEG encoder reads them without a readback from the accelerated path.
    const ctx = canvas.getContext('2d', { colorSpace: 'srgb', willReadFrequently: true });
    if (!ctx) throw new Error('err.encode');
    ctx.fillStyle = background ?? edgeColor(image);
    ctx.fillRect(0, 0, frame.width, frame.height);
    const fit = fitInFrame(raster.width, raster.height, frame);
    ctx.imageSmoothingEnabled = true;
    ctx.imageSmoothingQuality = 'high';
    ctx.drawImage(image, fit.x, fit.y, fit.width, fit.height);
    // The small picture comes from the frame in memory, never from the file decoded again.
    if (preview) {
      const small = scaledJpeg(canvas, frame.width, frame.height, preview.edge);
      if (small) preview.take(small);
    }
    let jpeg: Uint8Array = new Uint8Array();
    for (const quality of JPEG_QUALITIES) {
      jpeg = await encodeJpeg(canvas, quality);
      if (jpeg.length <= maxBytes) break;
    }
    return jpeg;
  } finally {
    // Large frames are let go at once rather than when the collector comes by.
    canvas.width = 0;
    canvas.height = 0;
    if (raster.src === undefined && image instanceof HTMLCanvasElement) {
      image.width = 0;
      image.height = 0;
    }
  }
}

export async function rasterToPng(src: string): Promise<string> {
  if (/^data:image\/png[;,]/i.test(src)) return src;
  const image = await loadImage(src);
  const canvas = document.createElement('canvas');
  canvas.width = image.naturalWidth;
  canvas.height = image.naturalHeight;
  const ctx = canvas.getContext('2d');
  if (!ctx) throw new Error('err.encode');
  ctx.drawImage(image, 0, 0);
  return canvas.toDataURL('image/png');
}

function scaledJpeg(image: CanvasImageSource, width: number, height: number, longestEdge: number): string | undefined {
  const scale = Math.min(1, longestEdge / Math.max(width, height, 1));
  const canvas = document.createElement('canvas');
  canvas.width = Math.max(1, Math.round(width * scale));
  canvas.height = Math.max(1, Math.round(height * scale));
  const ctx = canvas.getContext('2d');
  if (!ctx) return undefined;
  ctx.drawImage(image, 0, 0, canvas.width, canvas.height);
  return canvas.toDataURL('image/jpeg', 0.8);
}

export async function thumbnailJpeg(src: string, longestEdge = THUMB_EDGE): Promise<string | undefined> {
  try {
    const image = await loadImage(src);
    return scaledJpeg(image, image.naturalWidth, image.naturalHeight, longestEdge);
  } catch {
    return undefined;
  }
}

export interface VideoProbe {
  durationSec: number;
  width: number;
  height: number;
  frame?: string;
}

/**
 * Duration, display size and one frame of a film, read by the container
 * library through range requests: the web view's media element cannot load
 * films from the asset scheme, and no film is held whole in memory.
 */
export async function probeVideo(src: string, seek = PROBE_SEEK_S): Promise<VideoProbe> {
  let input: Input | null = null;
  const reading = (async () => {
    const source: ReelMediaSource = isInlineUrl(src)
      ? await fetch(src).then((res) => res.blob()).then((blob) => ({ url: src, size: blob.size, blob }))
      : { url: src, size: null };
    input = openMediaInput(source);
    const track = await input.getPrimaryVideoTrack();
    if (!track || !(await track.canDecode())) throw new Error('err.decode');
    const [width, height, duration] = await Promise.all([track.getDisplayWidth(), track.getDisplayHeight(), track.computeDuration()]);
    const finite = Number.isFinite(duration);
    const probe: VideoProbe = { durationSec: finite ? duration : 0, width, height };
    const known = finite ? duration : 1;
    try {
      const wrapped = await new CanvasSink(track, { poolSize: 1 }).getCanvas(Math.min(seek, Math.max(0, known / 2)));
      if (wrapped) probe.frame = jpegDataUrl(wrapped.canvas, 0.9);
    } catch {
      // A frame that cannot be drawn is left out.
    }
    return probe;
  })();
  try {
    return await withAbortAndTimeout(reading, { timeoutMs: PROBE_TIMEOUT_MS, onTimeout: () => new Error('err.decode') });
  } catch {
    throw new Error('err.decode');
  } finally {
    // A probe that timed out releases its reader once the read settles.
    void reading.catch(() => {}).finally(() => (input as Input | null)?.dispose());
  }
}

function jpegDataUrl(frame: HTMLCanvasElement | OffscreenCanvas, quality: number): string | undefined {
  const canvas = document.createElement('canvas');
  canvas.width = frame.width;
  canvas.height = frame.height;
  const ctx = canvas.getContext('2d');
  if (!ctx || canvas.width === 0 || canvas.height === 0) return undefined;
  ctx.drawImage(frame, 0, 0);
  return canvas.toDataURL('image/jpeg', quality);
}

export function fileSrc(path: string): string {
  return /^(data:|blob:|https?:)/i.test(path) ? path : convertFileSrc(path);
}

export function browserDeliveryRuntime(): DeliveryRuntime {
  return {
    renderDocument: async (document) => pendingRasters(document),
    composeJpeg: composeDeliveryJpeg,
    writeMedia: (key, files) => deliveryWriteMedia(key, files.map((f) => ({ name: f.name, dataBase64: bytesToBase64(f.bytes) }))),
    stageVideo: (path) => deliveryStageVideo(path),
    fileSrc,
  };
}
