// Photos entering the carousel work: one file read, decoded (HEIC natively),
// capped at 2,700 px and kept as a data URL; a batch placed on the pages, in
// the shared slot or in the tray. One import at a time; a new one aborts the old.
import { create } from 'zustand';
import { addPhotos, hasPagePhotos, photoFirstPages, type PhotoPlaces } from '../carousel/photos';
import { effectivePages, type CarouselWork, type WorkImage } from '../carousel/work';
import { pickByLanguage, translate } from '../i18n';
import { convertFileSrc, imageToWeb } from '../ipc';
import { IMAGE_WORKER_LANES, imageWorker, type ImageWorker, type WorkerImage } from '../project/imageWorker';
import { useStore, type AppState } from '../store';

export const PHOTO_MAX_BYTES = 26_214_400;
export const PHOTO_MAX_SIDE = 2700;
export const READ_LIMIT_MS = 15_000;
export const DECODE_LIMIT_MS = 15_000;
export const NATIVE_LIMIT_MS = 30_000;
const ALPHA_STRIP_ROWS = 256;
const JPEG_QUALITY = 0.9;

const BROWSER_TYPES = ['image/jpeg', 'image/png', 'image/webp', 'image/avif'];
const NATIVE_TYPES = ['image/heic', 'image/heif', 'image/heic-sequence', 'image/heif-sequence'];
const NATIVE_ENDINGS = /\.(heic|heif|hif)$/i;
const TYPE_OF_ENDING: Record<string, string> = {
  jpg: 'image/jpeg',
  jpeg: 'image/jpeg',
  png: 'image/png',
  webp: 'image/webp',
  avif: 'image/avif',
  heic: 'image/heic',
  heif: 'image/heif',
  hif: 'image/heif',
};

/** A failure of one photo, with the text shown for it. */
export class PhotoImportError extends Error {
  constructor(readonly key: string, values?: Record<string, unknown>) {
    super(translate(key, values));
    this.name = 'PhotoImportError';
  }
}

export interface PhotoFile {
  name: string;
  type: string;
  size: number;
}

export interface LoadedImage {
  width: number;
  height: number;
  release(): void;
}

/** What importing needs of the web view; tests give their own. */
export interface PhotoDecodeEnv<F extends PhotoFile = PhotoFile, I extends LoadedImage = LoadedImage> {
  readDataUrl(file: F, signal: AbortSignal): Promise<string>;
  readBytes(file: F, signal: AbortSignal): Promise<Uint8Array>;
  bytesToDataUrl(bytes: Uint8Array, mime: string): string;
  /** Decodes the image at `src`, whose bytes are `file` when it came from one. */
  loadImage(src: string, signal: AbortSignal, file?: F): Promise<I>;
  /**
   * Decodes `file` itself, where that needs no data URL of it: the file is then
   * read as one only when its own data is kept (a photo that needs no scaling).
   */
  loadFile?(file: F, signal: AbortSignal): Promise<I>;
  /** The image drawn at the size; PNG when any pixel is see-through, else JPEG; null without a drawing context. */
  encode(image: I, width: number, height: number): string | null | Promise<string | null>;
}

export interface PhotoFileOptions {
  signal?: AbortSignal;
  onProgress?: (text: string) => void;
  decodeNative?: (bytes: Uint8Array) => Promise<ArrayBuffer | Uint8Array>;
}

export function photoDecoder(file: PhotoFile): 'browser' | 'native' | null {
  const type = file.type.toLowerCase();
  if (BROWSER_TYPES.includes(type)) return 'browser';
  if (NATIVE_TYPES.includes(type) || (type === '' && NATIVE_ENDINGS.test(file.name))) return 'native';
  return null;
}

export function typeOfPath(path: string): string | undefined {
  const dot = path.lastIndexOf('.');
  return dot < 0 ? undefined : TYPE_OF_ENDING[path.slice(dot + 1).toLowerCase()];
}

/** The size a photo is kept at: its long side at most 2,700 px. */
export function keptSize(width: number, height: number): { width: number; height: number; scaled: boolean } {
  const long = Math.max(width, height);
  if (long <= PHOTO_MAX_SIDE) return { width, height, scaled: false };
  const scale = PHOTO_MAX_SIDE / long;
  return { width: Math.max(1, Math.round(width * scale)), height: Math.max(1, Math.round(height * scale)), scaled: true };
}

const canceled = () => new PhotoImportError('work.photos.canceled');

/**
 * Runs one wait with a time limit; the caller's signal cancels it. Either way
 * the work's own signal is aborted, so it releases what it started.
 */
export function limitedWait<T>(start: (signal: AbortSignal) => Promise<T>, ms: number, timeoutKey: string, signal?: AbortSignal): Promise<T> {
  if (signal?.aborted) return Promise.reject(canceled());
  const own = new AbortController();
  return new Promise<T>((resolve, reject) => {
    let settled = false;
    const finish = (fn: () => void) => {
      if (settled) return;
      settled = true;
      clearTimeout(timer);
      signal?.removeEventListener('abort', onAbort);
      fn();
    };
    const onAbort = () => finish(() => (own.abort(), reject(canceled())));
    const timer = setTimeout(() => finish(() => (own.abort(), reject(new PhotoImportError(timeoutKey)))), ms);
    signal?.addEventListener('abort', onAbort);
    start(own.signal).then(
      (value) => finish(() => resolve(value)),
      (err) => finish(() => reject(err)),
    );
  });
}

const startsWithPng = (bytes: Uint8Array) => bytes.length >= 4 && bytes[0] === 137 && bytes[1] === 80 && bytes[2] === 78 && bytes[3] === 71;

export async function importPhotoFile<F extends PhotoFile, I extends LoadedImage>(
  file: F,
  options: PhotoFileOptions = {},
  env: PhotoDecodeEnv<F, I> = defaultDecodeEnv() as unknown as PhotoDecodeEnv<F, I>,
): Promise<WorkImage> {
  const { signal, onProgress } = options;
  const decoder = photoDecoder(file);
  if (!decoder) throw new PhotoImportError('work.photos.chooseFormat');
  if (file.size > PHOTO_MAX_BYTES) throw new PhotoImportError('work.photos.tooLarge');
  onProgress?.(translate('work.photos.readingFile'));

  const read = <T>(run: (s: AbortSignal) => Promise<T>) =>
    limitedWait(
      (s) =>
        run(s).catch((err) => {
          if (s.aborted) throw canceled();
          throw err instanceof PhotoImportError ? err : new PhotoImportError('work.photos.unreadable');
        }),
      READ_LIMIT_MS,
      'work.photos.fileNotResponding',
      signal,
    );

  // The file's own data URL; a file decoded by itself is read only when its data may be kept.
  let source: string | null = null;
  const readSource = () => read((s) => env.readDataUrl(file, s));
  if (decoder === 'native') {
    const bytes = await read((s) => env.readBytes(file, s));
    onProgress?.(translate('work.photos.openingHeic'));
    const decode = options.decodeNative ?? ((b: Uint8Array) => imageToWeb(b));
    const answer = await limitedWait(
      () =>
        Promise.resolve()
          .then(() => decode(bytes))
          .catch(() => {
            throw new PhotoImportError('work.photos.heicFailed');
          }),
      NATIVE_LIMIT_MS,
      'work.photos.heicTimeout',
      signal,
    );
    const web = answer instanceof Uint8Array ? answer : new Uint8Array(answer);
    source = env.bytesToDataUrl(web, startsWithPng(web) ? 'image/png' : 'image/jpeg');
  } else if (!env.loadFile) {
    source = await readSource();
  }

  onProgress?.(translate('work.photos.decoding'));
  const image = await limitedWait(
    (s) =>
      (source === null && env.loadFile ? env.loadFile(file, s) : env.loadImage(source ?? '', s, decoder === 'browser' ? file : undefined)).catch((err) => {
        if (s.aborted) throw canceled();
        throw err instanceof PhotoImportError ? err : new PhotoImportError('work.photos.formatFailed');
      }),
    DECODE_LIMIT_MS,
    'work.photos.timeout',
    signal,
  );
  try {
    onProgress?.(translate('work.photos.preparingOne'));
    if (!(image.width > 0) || !(image.height > 0)) throw new PhotoImportError('work.photos.noSize');
    const size = keptSize(image.width, image.height);
    const name = file.name;
    // A data URL read from the file carries the file's type.
    const isJpeg = source === null ? file.type === 'image/jpeg' : source.startsWith('data:image/jpeg');
    if (!size.scaled && isJpeg) return { src: source ?? (await readSource()), width: size.width, height: size.height, name };
    const encoded = await env.encode(image, size.width, size.height);
    if (encoded === null) throw new PhotoImportError('work.photos.notPrepared');
    if (size.scaled) return { src: encoded, width: size.width, height: size.height, name };
    // Re-encoding never makes a photo that needed no scaling larger.
    const own = source ?? (await readSource());
    return { src: encoded.length >= own.length ? own : encoded, width: size.width, height: size.height, name };
  } finally {
    image.release();
  }
}

// ---------------------------------------------------------------- the web view's decoders

interface BrowserImage extends LoadedImage {
  element: HTMLImageElement;
}

function readWith<T>(signal: AbortSignal, start: (reader: FileReader) => void): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(reader.result as T);
    reader.onerror = () => reject(reader.error ?? new Error('read failed'));
    reader.onabort = () => reject(canceled());
    signal.addEventListener('abort', () => reader.readyState === FileReader.LOADING && reader.abort(), { once: true });
    start(reader);
  });
}

function base64Of(bytes: Uint8Array): string {
  let text = '';
  const CHUNK = 0x8000;
  for (let i = 0; i < bytes.length; i += CHUNK) text += String.fromCharCode(...bytes.subarray(i, i + CHUNK));
  return btoa(text);
}

/** Whether any pixel is see-through, read 256 rows at a time so a large photo never needs one huge buffer. */
export function hasTransparency(ctx: CanvasRenderingContext2D, width: number, height: number): boolean {
  for (let top = 0; top < height; top += ALPHA_STRIP_ROWS) {
    const rows = Math.min(ALPHA_STRIP_ROWS, height - top);
    const data = ctx.getImageData(0, top, width, rows).data;
    for (let i = 3; i < data.length; i += 4) if (data[i] < 255) return true;
  }
  return false;
}

export function browserDecodeEnv(): PhotoDecodeEnv<File, BrowserImage> {
  return {
    readDataUrl: (file, signal) => readWith<string>(signal, (r) => r.readAsDataURL(file)),
    readBytes: async (file, signal) => new Uint8Array(await readWith<ArrayBuffer>(signal, (r) => r.readAsArrayBuffer(file))),
    bytesToDataUrl: (bytes, mime) => `data:${mime};base64,${base64Of(bytes)}`,
    loadImage: (src, signal) =>
      new Promise<BrowserImage>((resolve, reject) => {
        const element = new Image();
        const release = () => {
          element.onload = element.onerror = null;
          element.removeAttribute('src');
        };
        element.onload = () => resolve({ element, width: element.naturalWidth, height: element.naturalHeight, release });
        element.onerror = () => reject(new PhotoImportError('work.photos.formatFailed'));
        signal.addEventListener('abort', release, { once: true });
        element.src = src;
      }),
    encode: (image, width, height) => {
      const canvas = document.createElement('canvas');
      canvas.width = width;
      canvas.height = height;
      const ctx = canvas.getContext('2d', { willReadFrequently: true });
      if (!ctx) return null;
      ctx.imageSmoothingEnabled = true;
      ctx.imageSmoothingQuality = 'high';
      ctx.drawImage(image.element, 0, 0, width, height);
      return hasTransparency(ctx, width, height) ? canvas.toDataURL('image/png') : canvas.toDataURL('image/jpeg', JPEG_QUALITY);
    },
  };
}

/** The same steps in the image worker: the window keeps drawing while a photo is decoded, scaled and encoded. */
export function workerDecodeEnv(worker: ImageWorker): PhotoDecodeEnv<File, WorkerImage> {
  const page = browserDecodeEnv();
  const loadImage = async (src: string, signal: AbortSignal, file?: File) => {
    const image = await worker.load(src, file);
    // A wait given up meanwhile releases what arrives late.
    if (signal.aborted) image.release();
    else signal.addEventListener('abort', () => image.release(), { once: true });
    return image;
  };
  return {
    readDataUrl: (file) => worker.readDataUrl(file),
    readBytes: page.readBytes,
    bytesToDataUrl: page.bytesToDataUrl,
    loadImage,
    loadFile: (file, signal) => loadImage('', signal, file),
    encode: async (image, width, height) => {
      // A JPEG has no see-through pixels to look for.
      const { drawn, transparent } = await worker.draw(image, width, height, !image.opaque);
      if (!drawn) return null;
      return worker.encode(image, transparent ? 'image/png' : 'image/jpeg', JPEG_QUALITY);
    },
  };
}

/** The worker's steps where this web view runs them (in the lane's worker), else the page's own. */
export function defaultDecodeEnv(lane = 0): PhotoDecodeEnv<File, LoadedImage> {
  const worker = imageWorker(lane);
  return (worker ? workerDecodeEnv(worker) : browserDecodeEnv()) as PhotoDecodeEnv<File, LoadedImage>;
}

// ---------------------------------------------------------------- into the work

export interface PhotoImportState {
  running: boolean;
}

/** Whether an import runs; the work view offers its cancel pill meanwhile. */
export const usePhotoImport = create<PhotoImportState>()(() => ({ running: false }));

export interface ImportOptions {
  photoPages?: boolean;
  fromOutside?: boolean;
}

export type PhotoItem = File | string;

export interface PhotoImportEnv {
  store: { getState(): AppState };
  /** Prepares one photo; photos prepared at the same time have different lanes. */
  importFile(file: File, options: PhotoFileOptions, lane: number): Promise<WorkImage>;
  loadPath(path: string, signal: AbortSignal): Promise<File>;
  setRunning(running: boolean): void;
  /** How many photos of a batch are prepared at once (1 when unset). */
  lanes?(): number;
}

const pathName = (path: string) => path.slice(path.lastIndexOf('/') + 1) || pickByLanguage('bild', 'image');

async function loadPathAsFile(path: string, signal: AbortSignal): Promise<File> {
  const name = pathName(path);
  try {
    const answer = await fetch(convertFileSrc(path), { signal });
    if (!answer.ok) throw new Error(String(answer.status));
    const blob = await answer.blob();
    return new File([blob], name, { type: typeOfPath(path) ?? blob.type });
  } catch {
    if (signal.aborted) throw canceled();
    throw new PhotoImportError('work.photos.fileUnreadable', { name });
  }
}

export function pageImportEnv(): PhotoImportEnv {
  return {
    store: useStore,
    importFile: (file, options, lane) => importPhotoFile(file, options, defaultDecodeEnv(lane)),
    loadPath: loadPathAsFile,
    setRunning: (running) => usePhotoImport.setState({ running }),
    // Side by side only where each photo has a worker of its own; the page's own road gains nothing.
    lanes: () => (imageWorker(0) && imageWorker(IMAGE_WORKER_LANES - 1) ? IMAGE_WORKER_LANES : 1),
  };
}

const placesOf = (work: CarouselWork): PhotoPlaces => ({
  pages: effectivePages(work),
  image: work.image,
  pageImages: work.pageImages,
  spareImages: work.spareImages,
});

const pagesKey = (work: CarouselWork) => JSON.stringify([work.pages, work.rawMode, work.rawDraft]);

export function createPhotoImporter(env: PhotoImportEnv) {
  let running: AbortController | null = null;

  function cancelPhotoImport(): void {
    running?.abort();
  }

  async function importPhotosIntoWork(items: readonly PhotoItem[], target?: number, options: ImportOptions = {}): Promise<number> {
    if (items.length === 0) return 0;
    running?.abort();
    const mine = new AbortController();
    running = mine;
    const { signal } = mine;
    const state = () => env.store.getState();
    const before = pagesKey(state().work);
    // Each item's photo or failure text, in the items' order whichever is ready first.
    const outcomes: ({ photo: WorkImage } | { failure: string } | undefined)[] = items.map(() => undefined);
    const many = items.length > 1;
    let next = 0;
    let finished = 0;
    const showProgress = () =>
      state().setBusy(
        many ? translate('work.photos.preparingMany', { n: Math.min(finished + 1, items.length), total: items.length }) : translate('work.photos.preparingOne'),
      );
    const lane = async (laneIndex: number) => {
      while (next < items.length && !signal.aborted) {
        const n = next++;
        try {
          const item = items[n];
          const file = typeof item === 'string' ? await env.loadPath(item, signal) : item;
          const onProgress = many ? undefined : (text: string) => running === mine && state().setBusy(text);
          outcomes[n] = { photo: await env.importFile(file, { signal, onProgress }, laneIndex) };
        } catch (err) {
          if (signal.aborted) return;
          outcomes[n] = { failure: err instanceof Error && err.message ? err.message : translate('work.photos.oneFailed') };
        }
        finished++;
        if (running === mine && !signal.aborted && finished < items.length) showProgress();
      }
    };
    env.setRunning(true);
    try {
      showProgress();
      const lanes = Math.max(1, Math.min(Math.trunc(env.lanes?.() ?? 1) || 1, items.length));
      await Promise.all(Array.from({ length: lanes }, (_, i) => lane(i)));
    } finally {
      if (running === mine) {
        running = null;
        env.setRunning(false);
        state().setBusy(null);
      }
    }
    const photos = outcomes.flatMap((o) => (o && 'photo' in o ? [o.photo] : []));
    const failures = outcomes.flatMap((o) => (o && 'failure' in o ? [o.failure] : []));
    if (signal.aborted && photos.length === 0) return 0;

    const s = state();
    if (target !== undefined && pagesKey(s.work) !== before) {
      s.showToast(translate('work.photos.pagesChanged'));
      return 0;
    }
    if (photos.length > 0) {
      const work = s.work;
      const places = placesOf(work);
      const first = options.photoPages && target === undefined && !work.rawMode ? photoFirstPages(places, photos) : undefined;
      if (first) {
        const letter = work.templateId === 'magazine' ? { templateId: 'portrait-letter', styleId: 'portrait-letter' } : {};
        s.commitWork({ pages: first.pages, pageImages: first.pageImages, cur: 0, ...letter });
      } else {
        const trayOnly = !!options.fromOutside && hasPagePhotos(places);
        const next = addPhotos(places, photos, target, { trayOnly });
        s.commitWork({ image: next.image, pageImages: [...next.pageImages], spareImages: [...next.spareImages] });
        if (trayOnly)
          s.showToast(photos.length === 1 ? translate('work.photos.waitingOne') : translate('work.photos.waitingMany', { n: photos.length }));
      }
    }
    if (failures.length === 1) s.showToast(failures[0]);
    else if (failures.length > 1) s.showToast(translate('work.photos.manyFailed', { n: failures.length }));
    return photos.length;
  }

  return { importPhotosIntoWork, cancelPhotoImport };
}

const pageImporter = createPhotoImporter(pageImportEnv());
export const importPhotosIntoWork = pageImporter.importPhotosIntoWork;
export const cancelPhotoImport = pageImporter.cancelPhotoImport;
