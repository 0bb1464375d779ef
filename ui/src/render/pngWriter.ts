// PNG bytes of drawn pixels, packed in strips on several workers at once. The
// web view's own PNG writer runs on one thread at a slow level; here the page's
// thread only reads the pixels back and lays the strips' chunks one after
// another. Pictures without a see-through pixel are written as RGB. Where no
// worker runs, or one fails, the web view's writer packs the picture instead.
import { workerClient, type WorkerClient } from '../project/workerClient';
import { allOpaque } from './opaque';
import { assemblePng, type StripJob, type StripReply } from './pngStrips';

/**
 * Rows of pixels read back: `rows(from, to)` gives rows from ≤ y < to as RGBA
 * (not premultiplied), in a buffer of their own. With `area`, every pixel
 * outside it is see-through, and `rows` gives only the area's columns of rows
 * within it.
 */
export interface PixelSource {
  width: number;
  height: number;
  area?: { x: number; y: number; width: number; height: number };
  rows(from: number, to: number): Uint8Array | Uint8ClampedArray;
}

export interface PngWriterPorts {
  /** How many strips may be packed at once. */
  lanes: number;
  /** The fewest bytes of pixels worth a strip of their own. */
  minStripBytes?: number;
  /** Packs one strip in a worker; rejected where none runs or it fails. `handOver`: its pixels go to the worker, not a copy. */
  pack(job: StripJob, handOver?: boolean): Promise<StripReply>;
  /** The whole picture packed by the web view's writer. */
  fallback(pixels: Uint8ClampedArray, width: number, height: number): Promise<Uint8Array>;
}

export interface PngWriter {
  /**
   * Reads the pixels at once (the source may change after); `png` settles with the file's bytes. With `handOver`
   * the pixels go to the workers instead of copies of them (megabytes copied on the page's thread otherwise), and
   * a worker that fails with them fails the write: the caller still holds what it drew.
   */
  write(source: PixelSource, options?: { opaque?: boolean; handOver?: boolean }): { png: Promise<Uint8Array> };
}

// A strip below this many bytes of pixels costs more in messages than it saves.
const MIN_STRIP_BYTES = 192 * 1024;

/** The picture's rows split into at most `strips` runs of near-equal length, none empty. */
export function stripRanges(height: number, strips: number): { from: number; to: number }[] {
  const n = Math.max(1, Math.min(height, Math.floor(strips)));
  const out: { from: number; to: number }[] = [];
  for (let i = 0; i < n; i++) out.push({ from: Math.floor((i * height) / n), to: Math.floor(((i + 1) * height) / n) });
  return out;
}

export function pngWriter(ports: PngWriterPorts): PngWriter {
  return {
    write(source, options = {}) {
      const { width, height } = source;
      if (!(width >= 1 && height >= 1)) throw new Error('an empty picture has no PNG');
      const stride = width * 4;
      const area = source.area ?? { x: 0, y: 0, width, height };
      if (!(area.x >= 0 && area.y >= 0 && area.width >= 0 && area.height >= 0 && area.x + area.width <= width && area.y + area.height <= height)) {
        throw new Error('the area is not within the picture');
      }
      const whole = area.x === 0 && area.y === 0 && area.width === width && area.height === height;
      const areaStride = area.width * 4;
      const areaEnd = area.y + area.height;
      // The area's rows are split among the lanes; the see-through rows above and below it are a strip each.
      const inner = stripRanges(area.height, Math.min(ports.lanes, Math.ceil((areaStride * area.height) / (ports.minStripBytes ?? MIN_STRIP_BYTES))));
      const ranges = [
        ...(area.y > 0 ? [{ from: 0, to: area.y }] : []),
        ...(area.height > 0 ? inner.map(({ from, to }) => ({ from: area.y + from, to: area.y + to })) : []),
        ...(areaEnd < height ? [{ from: areaEnd, to: height }] : []),
      ];
      // Each strip but the first brings the row above it, which its first row is filtered against; only the area's rows
      // of it are read.
      const strips = ranges.map(({ from, to }) => {
        const start = from === 0 ? 0 : from - 1;
        // A strip of see-through rows reads nothing, not even the row above it.
        const blank = Math.min(to, areaEnd) <= Math.max(from, area.y);
        const lo = Math.max(start, area.y);
        const hi = blank ? lo : Math.min(to, areaEnd);
        const pixels = hi > lo ? source.rows(lo, hi) : new Uint8Array(0);
        if (pixels.length !== areaStride * Math.max(0, hi - lo)) throw new Error('pixels do not match the picture');
        return { pixels, start, lo, rows: Math.max(0, hi - lo) };
      });
      const opaque = options.opaque ?? (whole && strips.every((s) => allOpaque(s.pixels)));
      const channels = opaque ? 3 : 4;
      const fallback = () => {
        if (strips.some((s) => s.rows > 0 && s.pixels.byteLength === 0)) throw new Error('the pixels went with a worker that failed');
        const all = new Uint8ClampedArray(stride * height);
        for (const s of strips) {
          for (let r = 0; r < s.rows; r++) all.set(s.pixels.subarray(r * areaStride, (r + 1) * areaStride), (s.lo + r) * stride + area.x * 4);
        }
        return ports.fallback(all, width, height);
      };
      const png = (async () => {
        let replies: StripReply[];
        try {
          replies = await Promise.all(
            strips.map((s, i) => {
              const { pixels } = s;
              // The buffer is the strip's own (copied into the worker's message, kept here for the fallback).
              const own = pixels.byteOffset === 0 && pixels.byteLength === pixels.buffer.byteLength ? pixels.buffer : pixels.slice().buffer;
              return ports.pack({
                pixels: own as ArrayBuffer,
                width,
                rows: ranges[i].to - ranges[i].from,
                above: i > 0,
                ...(whole ? {} : { span: { row: s.lo - s.start, column: area.x, rows: s.rows, columns: area.width } }),
                channels,
                first: i === 0,
                last: i === strips.length - 1,
              }, options.handOver);
            }),
          );
        } catch {
          return fallback();
        }
        return assemblePng(width, height, channels, replies);
      })();
      return { png };
    },
  };
}

/** The web view's own PNG writer, from pixels put back on a surface of their own. */
export async function webViewPng(pixels: Uint8ClampedArray, width: number, height: number): Promise<Uint8Array> {
  const surface = document.createElement('canvas');
  surface.width = width;
  surface.height = height;
  try {
    const ctx = surface.getContext('2d');
    if (!ctx) throw new Error('no surface for the PNG');
    ctx.putImageData(new ImageData(pixels as Uint8ClampedArray<ArrayBuffer>, width, height), 0, 0);
    const blob = await new Promise<Blob | null>((resolve) => surface.toBlob(resolve, 'image/png'));
    if (!blob || blob.size === 0) throw new Error('the web view gave no PNG');
    return new Uint8Array(await blob.arrayBuffer());
  } finally {
    surface.width = 0;
    surface.height = 0;
  }
}

// Workers side by side, leaving a core or two to the page and the web view's own threads.
const LANES = Math.max(2, Math.min(6, ((typeof navigator !== 'undefined' && navigator.hardwareConcurrency) || 4) - 1));
const lanes: { client: WorkerClient<StripJob, StripReply>; jobs: number }[] = [];

function packInWorker(job: StripJob, handOver = false): Promise<StripReply> {
  if (lanes.length === 0) {
    for (let i = 0; i < LANES; i++) {
      lanes.push({ client: workerClient<StripJob, StripReply>(() => new Worker(new URL('./pngStrip.worker.ts', import.meta.url), { type: 'module' })), jobs: 0 });
    }
  }
  const lane = lanes.reduce((best, l) => (l.jobs < best.jobs ? l : best));
  if (!lane.client.running()) return Promise.reject(new Error('no worker'));
  lane.jobs += 1;
  return lane.client.ask(job, handOver ? [job.pixels] : []).finally(() => {
    lane.jobs -= 1;
  });
}

let shared: PngWriter | null = null;

/** The page's PNG writer: strips packed in workers, the web view's writer where none runs. */
export function pagePngWriter(): PngWriter {
  return (shared ??= pngWriter({ lanes: LANES, pack: packInWorker, fallback: webViewPng }));
}

/**
 * A surface as part of a larger picture of `width` × `height`: the surface's
 * top left pixel is the picture's `at`; only `area` (within the surface) may
 * be painted, all else is see-through.
 */
export interface SurfacePlace {
  width: number;
  height: number;
  area: { x: number; y: number; width: number; height: number };
  at: { x: number; y: number };
}

/**
 * A surface's pixels, read back row by row; with `place`, those of the larger
 * picture, of which only the area is read. Null where the surface has no 2D
 * pixels or the area is not on it.
 */
export function surfacePixels(surface: HTMLCanvasElement, place?: SurfacePlace): PixelSource | null {
  if (surface.width < 1 || surface.height < 1) return null;
  const ctx = surface.getContext('2d');
  if (!ctx) return null;
  const { width, height } = surface;
  if (!place) return { width, height, rows: (from, to) => ctx.getImageData(0, from, width, to - from).data };
  const { area, at } = place;
  const left = area.x - at.x;
  const top = area.y - at.y;
  if (left < 0 || top < 0 || left + area.width > width || top + area.height > height) return null;
  return { width: place.width, height: place.height, area, rows: (from, to) => ctx.getImageData(left, from - at.y, area.width, to - from).data };
}

/**
 * A surface's PNG bytes (null when the web view gives none), in two steps: the
 * outer promise settles once the pixels are read back, so the surface may go
 * and the next one be drawn while these are packed in workers.
 */
export async function surfacePng(
  surface: HTMLCanvasElement,
  options: { opaque?: boolean; place?: SurfacePlace; handOver?: boolean } = {},
): Promise<{ png: Promise<Uint8Array | null> }> {
  const source = surfacePixels(surface, options.place);
  if (source) return { png: pagePngWriter().write(source, { opaque: options.opaque, handOver: options.handOver }).png.catch(() => null) };
  // Without 2D pixels (or with an area off the surface) there is no placing the surface in a larger picture.
  if (options.place && (options.place.width !== surface.width || options.place.height !== surface.height)) return { png: Promise.resolve(null) };
  const blob = await new Promise<Blob | null>((resolve) => surface.toBlob(resolve, 'image/png'));
  return { png: blob && blob.size > 0 ? blob.arrayBuffer().then((b) => new Uint8Array(b)) : Promise.resolve(null) };
}

/** PNG bytes as base64, without a data-URL prefix. */
export function bytesBase64(bytes: Uint8Array): string {
  const native = (bytes as Uint8Array & { toBase64?: () => string }).toBase64;
  if (typeof native === 'function') return native.call(bytes);
  let text = '';
  for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(text);
}
