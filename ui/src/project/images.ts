// Images while designs are held in memory: large data URLs as object URLs, a
// bounded cache of embeddable images, embedding every image for a save, the
// preparation of an image for the canvas and the import of a new one.
import { translate } from '../i18n';
import { imageToWeb } from '../ipc/commands';
import type { DesignDocument } from './model';
import { idHash64 } from './saveQueue';
import { walkSources } from './sources';

export const OBJECT_URL_MIN_CHARS = 8192;
export const IMAGE_CACHE_MAX_ENTRIES = 256;
export const IMAGE_CACHE_MAX_CHARS = 96 * 1_048_576;
export const IMPORT_MAX_SIDE = 2700;
export const JPEG_QUALITY = 0.9;
// A re-encoded image replaces an unresized original only at this share of its length or less.
export const REENCODE_MAX_SHARE = 0.8;

export interface PreparedImage {
  dataUrl: string;
  width: number;
  height: number;
}

export interface ImportedSource {
  src: string;
  width: number;
  height: number;
}

// ---------------------------------------------------------------------------
// Data URLs and blobs

const DATA_URL_RUN = /data:image\/[a-z0-9.+-]+;base64,[A-Za-z0-9+/=]+/g;

export function dataUrlMime(dataUrl: string): string {
  const match = /^data:([^;,]*)[;,]/.exec(dataUrl);
  return match ? match[1].toLowerCase() : '';
}

function base64ToBytes(base64: string): Uint8Array {
  const binary = atob(base64);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

export function bytesToBase64(bytes: Uint8Array): string {
  let out = '';
  const step = 0x8000;
  for (let i = 0; i < bytes.length; i += step) out += String.fromCharCode(...bytes.subarray(i, i + step));
  return btoa(out);
}

export async function blobToDataUrl(blob: Blob, type = blob.type): Promise<string> {
  const mime = type || 'application/octet-stream';
  if (typeof FileReader !== 'undefined' && mime === blob.type) {
    return new Promise((resolve, reject) => {
      const reader = new FileReader();
      reader.onload = () => resolve(String(reader.result));
      reader.onerror = () => reject(reader.error ?? new Error('read failed'));
      reader.readAsDataURL(blob);
    });
  }
  return `data:${mime};base64,${bytesToBase64(new Uint8Array(await blob.arrayBuffer()))}`;
}

function dataUrlToBlob(dataUrl: string): Blob {
  const comma = dataUrl.indexOf(',');
  if (comma < 0 || !dataUrl.slice(0, comma).endsWith(';base64')) throw new Error('not a base64 data URL');
  return new Blob([base64ToBytes(dataUrl.slice(comma + 1)) as BlobPart], {
    type: dataUrlMime(dataUrl) || 'application/octet-stream',
  });
}

// ---------------------------------------------------------------------------
// Object URLs for large data URLs (memory only, never saved). Their blobs are
// kept beside them, so a save reads the bytes without loading the URL.

const urlByKey = new Map<string, string>();
const madeUrls = new Map<string, { key: string; blob: Blob }>();

function objectUrlsSupported(): boolean {
  return typeof URL !== 'undefined' && typeof URL.createObjectURL === 'function' && typeof Blob !== 'undefined';
}

export function objectUrlFor(dataUrl: string): string {
  const key = `${idHash64(dataUrl)}:${dataUrl.length}`;
  const known = urlByKey.get(key);
  if (known !== undefined) return known;
  if (!objectUrlsSupported()) return dataUrl;
  try {
    const blob = dataUrlToBlob(dataUrl);
    const url = URL.createObjectURL(blob);
    urlByKey.set(key, url);
    madeUrls.set(url, { key, blob });
    return url;
  } catch {
    return dataUrl;
  }
}

/** An object URL for bytes already held as a blob, found again by `key` while it lives. */
export function objectUrlForBlob(key: string, blob: Blob): string {
  const known = urlByKey.get(key);
  if (known !== undefined) return known;
  const url = URL.createObjectURL(blob);
  urlByKey.set(key, url);
  madeUrls.set(url, { key, blob });
  return url;
}

export function isOwnObjectUrl(source: string): boolean {
  return madeUrls.has(source);
}

/** The bytes behind one of our object URLs (kept beside it), or null. */
export function ownObjectUrlBlob(source: string): Blob | null {
  return madeUrls.get(source)?.blob ?? null;
}

// ---------------------------------------------------------------------------
// Images held in the file a design was opened from: the page loads them by
// URL from its own origin while the design is open, and a save names them
// instead of sending their bytes back.

const HELD_BASE = 'app://localhost/.held/';
const HELD_URL = /^app:\/\/localhost\/\.held\/([0-9a-f]{32})\/([0-9a-f]{64}\.[A-Za-z0-9]+)$/;
const heldTypes = new Map<string, string>();
const heldDesigns = new Set<string>();

/** The URL an image of the opened design `design` is loaded from. */
export function heldImageUrl(design: string, name: string, type: string): string {
  const url = `${HELD_BASE}${design}/${name}`;
  heldDesigns.add(design);
  heldTypes.set(url, type);
  return url;
}

/** For one of those URLs: its type and how a save names it ("<design>/<name>"). */
export function heldImage(source: string): { type: string; ref: string } | null {
  const type = heldTypes.get(source);
  const match = type === undefined ? null : HELD_URL.exec(source);
  return match ? { type: type!, ref: `${match[1]}/${match[2]}` } : null;
}

function releaseHeldDesign(design: string): void {
  heldDesigns.delete(design);
  for (const url of [...heldTypes.keys()]) if (url.startsWith(`${HELD_BASE}${design}/`)) heldTypes.delete(url);
  if (typeof fetch === 'function') void fetch(`${HELD_BASE}${design}`, { method: 'POST' }).catch(() => {});
}

export function toObjectUrls(text: string): string {
  if (!text.includes('data:image/')) return text;
  return text.replace(DATA_URL_RUN, (run) => (run.length >= OBJECT_URL_MIN_CHARS ? objectUrlFor(run) : run));
}

const BLOB_URL = /blob:[^"'\\\s)]*/g;

// Forgets and revokes every object URL none of the texts still mentions, and
// lets go of the opened files whose images none of them names any more.
export function releaseUnusedObjectUrls(texts: readonly string[]): number {
  for (const design of [...heldDesigns]) if (!texts.some((text) => text.includes(`${HELD_BASE}${design}/`))) releaseHeldDesign(design);
  const used = new Set<string>();
  for (const text of texts) for (const match of text.matchAll(BLOB_URL)) used.add(match[0]);
  let released = 0;
  for (const [url, { key }] of [...madeUrls]) {
    if (used.has(url)) continue;
    madeUrls.delete(url);
    urlByKey.delete(key);
    imageCache.forget(url);
    try {
      URL.revokeObjectURL(url);
    } catch {
      // already gone
    }
    released += 1;
  }
  return released;
}

// ---------------------------------------------------------------------------
// The web view's image codecs

export interface LoadedImage {
  element: CanvasImageSource;
  width: number;
  height: number;
}

export interface ImageCodecs {
  load(src: string): Promise<LoadedImage>;
  // Null when no drawing context is available.
  canvas(width: number, height: number): HTMLCanvasElement | null;
  // The native converter: the image of these bytes at most NATIVE_SIDE px on its
  // longest side, upright, as JPEG or (with transparency) PNG bytes.
  scale?(bytes: Uint8Array): Promise<Uint8Array>;
}

// The longest side the native converter scales to.
const NATIVE_SIDE = 2700;
// Photos the converter takes: always opaque, so always answered as JPEG (its PNGs are
// compressed harder than the web view's, which a large see-through image would feel).
const NATIVE_TYPES = new Set(['image/jpeg', 'image/jpg']);

const u16 = (b: Uint8Array, at: number) => (b[at] << 8) | b[at + 1];
const u32 = (b: Uint8Array, at: number) => ((b[at] << 24) | (b[at + 1] << 16) | (b[at + 2] << 8) | b[at + 3]) >>> 0;

/** The stored size a JPEG or PNG file states in its header (before any turn its metadata asks for); null when it states none. */
export function headerSize(b: Uint8Array): { width: number; height: number } | null {
  if (b.length >= 24 && u32(b, 0) === 0x89504e47 && u32(b, 4) === 0x0d0a1a0a && u32(b, 12) === 0x49484452) {
    const width = u32(b, 16), height = u32(b, 20);
    return width > 0 && height > 0 ? { width, height } : null;
  }
  if (b.length < 4 || b[0] !== 0xff || b[1] !== 0xd8) return null;
  let at = 2;
  while (at + 9 <= b.length) {
    if (b[at] !== 0xff) return null;
    const marker = b[at + 1];
    if (marker === 0xff) {
      at += 1; // fill byte
      continue;
    }
    if (marker === 0xd8 || marker === 0x01 || (marker >= 0xd0 && marker <= 0xd7)) {
      at += 2;
      continue;
    }
    const length = u16(b, at + 2);
    if (length < 2) return null;
    // Start of frame: every SOFn but the Huffman (C4), arithmetic (CC) tables and JPG (C8).
    if (marker >= 0xc0 && marker <= 0xcf && marker !== 0xc4 && marker !== 0xc8 && marker !== 0xcc) {
      const height = u16(b, at + 5), width = u16(b, at + 7);
      return width > 0 && height > 0 ? { width, height } : null;
    }
    at += 2 + length;
  }
  return null;
}

function loadElement(src: string): Promise<LoadedImage> {
  return new Promise((resolve, reject) => {
    const img = new Image();
    if (!src.startsWith('data:') && !src.startsWith('blob:')) img.crossOrigin = 'anonymous';
    img.decoding = 'async';
    img.onload = () => resolve({ element: img, width: img.naturalWidth, height: img.naturalHeight });
    img.onerror = () => reject(new Error('unreadable'));
    img.src = src;
  });
}

const browserCodecs: ImageCodecs = {
  load: loadElement,
  canvas(width, height) {
    if (typeof document === 'undefined') return null;
    const canvas = document.createElement('canvas');
    canvas.width = width;
    canvas.height = height;
    return canvas;
  },
  async scale(bytes) {
    return new Uint8Array(await imageToWeb(bytes));
  },
};

let codecs: ImageCodecs = browserCodecs;

// Tests run without a web view; they give codecs of their own.
export function setImageCodecs(next: ImageCodecs | null): void {
  codecs = next ?? browserCodecs;
}

// ---------------------------------------------------------------------------
// Preparing an image for the canvas

const KEPT_TYPES = new Set(['image/jpeg', 'image/jpg', 'image/gif', 'image/svg+xml', 'image/webp', 'image/avif']);

const OPAQUE_TYPES = new Set(['image/jpeg', 'image/jpg']);

export function isKeptType(mime: string): boolean {
  return KEPT_TYPES.has(mime.toLowerCase());
}

type Encoding = 'keep' | 'png' | 'jpeg';

export function encodingFor(mime: string, transparent: boolean, resized: boolean): Encoding {
  if (resized) return transparent ? 'png' : 'jpeg';
  const type = mime.toLowerCase();
  if (isKeptType(type)) return 'keep';
  if (type === 'image/png') return transparent ? 'keep' : 'jpeg';
  return transparent ? 'png' : 'jpeg';
}

const BAND_ROWS = 256;

function hasTransparency(context: CanvasRenderingContext2D, width: number, height: number): boolean {
  for (let top = 0; top < height; top += BAND_ROWS) {
    const rows = Math.min(BAND_ROWS, height - top);
    const data = context.getImageData(0, top, width, rows).data;
    for (let i = 3; i < data.length; i += 4) if (data[i] < 255) return true;
  }
  return false;
}

export interface PrepareOptions {
  /** Longest side; Infinity keeps the full size. */
  maxSide?: number;
  /** The MIME type when the source does not say it (a blob or a file). */
  mime?: string;
  /** The source's bytes, answered as they are when their type is kept. */
  original?: Blob;
}

// The bytes behind a source the page holds itself; null for anything else.
async function heldBytes(src: string, original?: Blob): Promise<Uint8Array | null> {
  try {
    if (original) return new Uint8Array(await original.arrayBuffer());
    if (src.startsWith('data:')) {
      const base64 = src.slice(src.indexOf(',') + 1);
      const fromBase64 = (Uint8Array as unknown as { fromBase64?: (text: string) => Uint8Array }).fromBase64;
      return fromBase64 ? fromBase64(base64) : base64ToBytes(base64);
    }
    if (src.startsWith('blob:')) return new Uint8Array(await (await fetch(src)).arrayBuffer());
  } catch {
    // drawn by the web view instead
  }
  return null;
}

// A JPEG larger than the native converter's cap, scaled by it: it decodes and
// resamples in about half the web view's time, off the page's thread. Sizes are read from
// the headers of the file and of the answer, so the page decodes neither. Null when the
// image is within the cap or the converter cannot take it.
async function scaledNatively(src: string, mime: string, original?: Blob): Promise<PreparedImage | null> {
  if (!codecs.scale || !NATIVE_TYPES.has(mime)) return null;
  const bytes = await heldBytes(src, original);
  const stored = bytes && headerSize(bytes);
  if (!bytes || !stored || Math.max(stored.width, stored.height) <= NATIVE_SIDE) return null;
  const scaled = await codecs.scale(bytes).catch(() => null);
  const size = scaled && headerSize(scaled);
  if (!scaled || !size || Math.max(size.width, size.height) > NATIVE_SIDE) return null;
  return { dataUrl: await blobToDataUrl(new Blob([scaled as BlobPart], { type: scaled[0] === 0x89 ? 'image/png' : 'image/jpeg' })), ...size };
}

export async function prepareImage(src: string, options: PrepareOptions = {}): Promise<PreparedImage> {
  const maxSide = options.maxSide ?? IMPORT_MAX_SIDE;
  const isData = src.startsWith('data:');
  const mime = (options.mime || (isData ? dataUrlMime(src) : '')).toLowerCase();
  if (maxSide === NATIVE_SIDE) {
    const scaled = await scaledNatively(src, mime, options.original);
    if (scaled) return scaled;
  }
  let image: LoadedImage;
  try {
    image = await codecs.load(src);
  } catch {
    throw new Error(translate('editor.image.unreadable'));
  }
  if (!(image.width > 0) || !(image.height > 0)) throw new Error(translate('editor.image.invalidSize'));
  const longest = Math.max(image.width, image.height);
  const scale = longest > maxSide ? maxSide / longest : 1;
  const resized = scale < 1;
  const width = Math.max(1, Math.round(image.width * scale));
  const height = Math.max(1, Math.round(image.height * scale));
  if (isData && !resized && encodingFor(mime, false, false) === 'keep') return { dataUrl: src, width, height };

  const canvas = codecs.canvas(width, height);
  const context = canvas?.getContext('2d', { willReadFrequently: true }) ?? null;
  if (!canvas || !context) throw new Error(translate('editor.image.prepareFailed'));
  context.imageSmoothingEnabled = true;
  context.imageSmoothingQuality = 'high';
  context.drawImage(image.element, 0, 0, width, height);
  // A JPEG has no alpha channel: reading its pixels back would only confirm that.
  const transparent = !OPAQUE_TYPES.has(mime) && hasTransparency(context, width, height);
  const encoding = encodingFor(mime, transparent, resized);
  if (encoding === 'keep') {
    if (isData) return { dataUrl: src, width, height };
    if (options.original) return { dataUrl: await blobToDataUrl(options.original, mime || undefined), width, height };
  }
  const png = encoding === 'png' || (encoding === 'keep' && transparent);
  const encoded = png ? canvas.toDataURL('image/png') : canvas.toDataURL('image/jpeg', JPEG_QUALITY);
  if (isData && !resized && encoded.length > REENCODE_MAX_SHARE * src.length) return { dataUrl: src, width, height };
  return { dataUrl: encoded, width, height };
}

// The response's own type, lower-cased, without parameters.
function responseType(response: Response): string {
  return (response.headers.get('content-type') ?? '').split(';')[0].trim().toLowerCase();
}

// ---------------------------------------------------------------------------
// Resolving a source into an embeddable data URL

// Kept types stay as they are; any other image gets the smaller of its own and a new encoding.
async function normaliseDataUrl(dataUrl: string): Promise<string> {
  if (isKeptType(dataUrlMime(dataUrl))) return dataUrl;
  try {
    return (await prepareImage(dataUrl, { maxSide: Infinity })).dataUrl;
  } catch {
    return dataUrl;
  }
}

// Whether the web view decodes the bytes as an image at all.
async function decodes(dataUrl: string): Promise<boolean> {
  try {
    const image = await codecs.load(dataUrl);
    return image.width > 0 && image.height > 0;
  } catch {
    return false;
  }
}

type FallbackResolver = (source: string) => Promise<string | null> | string | null;
let fallbackResolver: FallbackResolver | null = null;

// The open editor finds an image among its live canvas's objects.
export function setImageFallbackResolver(resolver: FallbackResolver | null): () => void {
  fallbackResolver = resolver;
  return () => {
    if (fallbackResolver === resolver) fallbackResolver = null;
  };
}

async function resolveDirect(source: string): Promise<string | null> {
  const made = madeUrls.get(source);
  if (made) return normaliseDataUrl(await blobToDataUrl(made.blob));
  if (source.startsWith('data:')) return normaliseDataUrl(source);
  let response: Response;
  try {
    response = await fetch(source);
  } catch {
    try {
      return (await prepareImage(source, { maxSide: Infinity })).dataUrl;
    } catch {
      return null;
    }
  }
  if (!response.ok) return null;
  const blob = await response.blob();
  const type = responseType(response) || blob.type.toLowerCase();
  const fetched = await blobToDataUrl(blob, type || undefined);
  // Bytes that are no image stay out of the design, whatever the source claims to be.
  if (!(await decodes(fetched))) return null;
  return isKeptType(type) ? fetched : normaliseDataUrl(fetched);
}

export async function resolveImageSource(source: string): Promise<string | null> {
  let resolved: string | null = null;
  try {
    resolved = await resolveDirect(source);
  } catch {
    resolved = null;
  }
  if (resolved !== null || !fallbackResolver) return resolved;
  try {
    return (await fallbackResolver(source)) ?? null;
  } catch {
    return null;
  }
}

// ---------------------------------------------------------------------------
// The bounded cache of embeddable images

export interface ImageCacheLimits {
  entries: number;
  chars: number;
}

export interface ImageCache {
  get(source: string): Promise<string | null>;
  forget(source: string): void;
  size(): { entries: number; chars: number };
}

export function createImageCache(
  resolve: (source: string) => Promise<string | null>,
  limits: ImageCacheLimits = { entries: IMAGE_CACHE_MAX_ENTRIES, chars: IMAGE_CACHE_MAX_CHARS },
): ImageCache {
  interface Entry {
    promise: Promise<string | null>;
    length: number;
  }
  const entries = new Map<string, Entry>(); // insertion order is age
  let total = 0;

  function remove(source: string): void {
    const entry = entries.get(source);
    if (!entry) return;
    entries.delete(source);
    total -= entry.length;
  }

  function evict(): void {
    while (entries.size > limits.entries || total > limits.chars) {
      const oldest = entries.keys().next();
      if (oldest.done) break;
      remove(oldest.value);
    }
  }

  return {
    get(source) {
      const hit = entries.get(source);
      if (hit) return hit.promise;
      const entry: Entry = { promise: Promise.resolve(null), length: 0 };
      entry.promise = resolve(source)
        .catch(() => null)
        .then((value) => {
          if (entries.get(source) !== entry) return value;
          if (value === null) {
            entries.delete(source);
          } else {
            entry.length = value.length;
            total += value.length;
            evict();
          }
          return value;
        });
      entries.set(source, entry);
      evict();
      return entry.promise;
    },
    forget: remove,
    size: () => ({ entries: entries.size, chars: total }),
  };
}

const imageCache = createImageCache(resolveImageSource);

export function cachedEmbeddableImage(source: string): Promise<string | null> {
  return imageCache.get(source);
}

// ---------------------------------------------------------------------------
// Embedding every image of a document

function parseCanvas(text: string): unknown {
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

export function canvasImageSources(canvasText: string): string[] {
  const found = new Set<string>();
  const parsed = parseCanvas(canvasText);
  if (parsed !== undefined) walkSources(parsed, (_h, _k, value) => found.add(value));
  return [...found];
}

export interface EmbeddedDocument {
  document: DesignDocument;
  unresolved: string[];
}

export async function embedDocumentImages(
  document: DesignDocument,
  resolve: (source: string) => Promise<string | null> = cachedEmbeddableImage,
): Promise<EmbeddedDocument> {
  const sources = new Set<string>();
  for (const page of document.pages) for (const s of canvasImageSources(page.canvas)) sources.add(s);

  const mapped = new Map<string, string>();
  const unresolved: string[] = [];
  await Promise.all(
    [...sources].map(async (source) => {
      let data: string | null = null;
      try {
        data = await resolve(source);
      } catch {
        data = null;
      }
      if (data !== null) mapped.set(source, data);
      else if (!source.startsWith('data:')) unresolved.push(source);
    }),
  );

  const pages = document.pages.map((page) => {
    const copy = { ...page, doc: { ...page.doc }, adjust: { ...page.adjust } };
    const parsed = parseCanvas(page.canvas);
    if (parsed === undefined) return copy;
    let changed = false;
    walkSources(parsed, (holder, key, value) => {
      const data = mapped.get(value);
      if (data !== undefined && data !== value) {
        holder[key] = data;
        changed = true;
      }
    });
    if (changed) copy.canvas = JSON.stringify(parsed);
    return copy;
  });
  return { document: { ...document, pages }, unresolved };
}

// ---------------------------------------------------------------------------
// Importing an image into a design

export async function importImageSource(source: string): Promise<ImportedSource> {
  let temporary: string | null = null;
  let body: Blob | undefined;
  let type = source.startsWith('data:') ? dataUrlMime(source) : '';
  try {
    if (!source.startsWith('data:') && !source.startsWith('blob:')) {
      try {
        const response = await fetch(source);
        if (response.ok) {
          const blob = (body = await response.blob());
          type = responseType(response) || blob.type.toLowerCase();
          temporary = URL.createObjectURL(blob);
          if (isKeptType(type)) {
            const image = await codecs.load(temporary);
            if (image.width > 0 && image.height > 0 && Math.max(image.width, image.height) <= IMPORT_MAX_SIDE) {
              return { src: objectUrlFor(await blobToDataUrl(blob, type)), width: image.width, height: image.height };
            }
          }
        }
      } catch {
        // the source itself is prepared below
      }
    }
    const prepared = await prepareImage(temporary ?? source, { maxSide: IMPORT_MAX_SIDE, mime: type, original: body });
    return { src: objectUrlFor(prepared.dataUrl), width: prepared.width, height: prepared.height };
  } finally {
    if (temporary !== null) URL.revokeObjectURL(temporary);
  }
}
