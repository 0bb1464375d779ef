// The delivery render module, loaded on first use: pages drawn off-screen at
// most 2160 px after their fonts load, composed into Instagram's frames as
// JPEG within the size limit, videos probed, and the files handed to the
// native delivery folder.
import { convertFileSrc, deliveryStageVideo, deliveryWriteMedia } from '../ipc';
import type { DesignDocument } from '../project/model';
import { renderStoredPage } from '../editor/render/renderPage';
import {
  fitInFrame,
  JPEG_QUALITIES,
  MAX_RENDER_EDGE,
  pageBackground,
  type DeliveryRuntime,
  type Frame,
  type PageRaster,
} from './delivery';

const PROBE_TIMEOUT_MS = 15000;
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

export async function composeDeliveryJpeg(
  raster: PageRaster,
  frame: Frame,
  background: string | null,
  maxBytes: number,
): Promise<Uint8Array> {
  const image = await loadImage(raster.src);
  const canvas = document.createElement('canvas');
  canvas.width = frame.width;
  canvas.height = frame.height;
  const ctx = canvas.getContext('2d', { colorSpace: 'srgb' });
  if (!ctx) throw new Error('err.encode');
  ctx.fillStyle = background ?? edgeColor(image);
  ctx.fillRect(0, 0, frame.width, frame.height);
  const fit = fitInFrame(raster.width, raster.height, frame);
  ctx.imageSmoothingEnabled = true;
  ctx.imageSmoothingQuality = 'high';
  ctx.drawImage(image, fit.x, fit.y, fit.width, fit.height);
  let jpeg: Uint8Array = new Uint8Array();
  for (const quality of JPEG_QUALITIES) {
    jpeg = await encodeJpeg(canvas, quality);
    if (jpeg.length <= maxBytes) break;
  }
  return jpeg;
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

export async function thumbnailJpeg(src: string, longestEdge = THUMB_EDGE): Promise<string | undefined> {
  try {
    const image = await loadImage(src);
    const scale = Math.min(1, longestEdge / Math.max(image.naturalWidth, image.naturalHeight, 1));
    const canvas = document.createElement('canvas');
    canvas.width = Math.max(1, Math.round(image.naturalWidth * scale));
    canvas.height = Math.max(1, Math.round(image.naturalHeight * scale));
    const ctx = canvas.getContext('2d');
    if (!ctx) return undefined;
    ctx.drawImage(image, 0, 0, canvas.width, canvas.height);
    return canvas.toDataURL('image/jpeg', 0.8);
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

export function probeVideo(src: string): Promise<VideoProbe> {
  return new Promise((resolve, reject) => {
    const video = document.createElement('video');
    video.muted = true;
    video.playsInline = true;
    video.preload = 'auto';
    if (!isInlineUrl(src)) video.crossOrigin = 'anonymous';
    let settled = false;
    const finish = (fn: () => void) => {
      if (settled) return;
      settled = true;
      clearTimeout(timer);
      fn();
      video.removeAttribute('src');
      video.load();
    };
    const timer = setTimeout(() => finish(() => reject(new Error('err.decode'))), PROBE_TIMEOUT_MS);
    video.onerror = () => finish(() => reject(new Error('err.decode')));
    video.onloadedmetadata = () => {
      const known = Number.isFinite(video.duration) ? video.duration : 1;
      video.currentTime = Math.min(0.5, Math.max(0, known / 2));
    };
    video.onseeked = () =>
      finish(() => {
        const durationSec = Number.isFinite(video.duration) ? video.duration : 0;
        const probe: VideoProbe = { durationSec, width: video.videoWidth, height: video.videoHeight };
        try {
          const canvas = document.createElement('canvas');
          canvas.width = video.videoWidth;
          canvas.height = video.videoHeight;
          const ctx = canvas.getContext('2d');
          if (ctx && canvas.width > 0 && canvas.height > 0) {
            ctx.drawImage(video, 0, 0);
            probe.frame = canvas.toDataURL('image/jpeg', 0.9);
          }
        } catch {
          // A frame that cannot be drawn is left out.
        }
        resolve(probe);
      });
    video.src = src;
  });
}

export function fileSrc(path: string): string {
  return /^(data:|blob:|https?:)/i.test(path) ? path : convertFileSrc(path);
}

export function browserDeliveryRuntime(): DeliveryRuntime {
  return {
    renderDocument: renderDocumentOffline,
    composeJpeg: composeDeliveryJpeg,
    writeMedia: (key, files) => deliveryWriteMedia(key, files.map((f) => ({ name: f.name, dataBase64: bytesToBase64(f.bytes) }))),
    stageVideo: (path) => deliveryStageVideo(path),
    fileSrc,
  };
}
