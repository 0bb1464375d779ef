// The work saved as a `WorkSnapshot` (version 1) and the autosave that keeps
// the working document current.
import { workDocRead, workDocSetAside, workDocWrite } from '../ipc/commands';
import { pageStorage, type KeyValueStorage } from '../store/storage';
import { isBlank } from '../textLayout';
import { MAX_PHOTO_DARKEN, WORK_ASPECTS, type CarouselWork, type WorkImage } from './work';

const IMAGE_REF = 'pxm-work-image:';

interface StoredImage {
  ref: string;
  width: number;
  height: number;
  name?: string;
  assetId?: string;
}

/** The snapshot's JSON text; every distinct photo source is stored once. */
export function serializeWorkSnapshot(work: CarouselWork, savedAt: number): string {
  const images: Record<string, string> = {};
  const refs = new Map<string, string>();
  const store = (image: WorkImage | null | undefined): StoredImage | null => {
    if (!image || typeof image.src !== 'string' || image.src === '') return null;
    let ref = refs.get(image.src);
    if (!ref) {
      ref = IMAGE_REF + (refs.size + 1);
      refs.set(image.src, ref);
      images[ref] = image.src;
    }
    const out: StoredImage = { ref, width: image.width, height: image.height };
    if (image.name !== undefined) out.name = image.name;
    if (typeof image.assetId === 'string' && image.assetId !== '') out.assetId = image.assetId;
    return out;
  };
  const image = store(work.image);
  const pageImages = work.pageImages.map(store);
  const spareImages = work.spareImages.map(store);
  return JSON.stringify({
    v: 1,
    savedAt,
    images,
    work: {
      name: work.name,
      pages: work.pages,
      image,
      pageImages,
      spareImages,
      cur: work.cur,
      rawMode: work.rawMode,
      rawDraft: work.rawDraft,
      zoom: work.zoom,
      styleId: work.styleId,
      templateId: work.templateId,
      footOn: work.footOn,
      signature: work.signature,
      photoDarken: work.photoDarken,
      aspect: work.aspect,
      coverPage: work.coverPage,
      closingPage: work.closingPage,
      pageNumbers: work.pageNumbers,
      swipeHint: work.swipeHint,
      useProfile: work.useProfile,
    },
  });
}

const isObject = (value: unknown): value is Record<string, unknown> =>
  value !== null && typeof value === 'object' && !Array.isArray(value);
const finite = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value);

const BOOLEAN_FIELDS = ['rawMode', 'footOn', 'coverPage', 'closingPage', 'pageNumbers', 'swipeHint', 'useProfile'] as const;

/** The fields a snapshot validly holds, or nothing when it is not a snapshot. */
export function parseWorkSnapshot(text: string): Partial<CarouselWork> | undefined {
  let root: unknown;
  try {
    root = JSON.parse(text);
  } catch {
    return undefined;
  }
  if (!isObject(root) || root.v !== 1 || !isObject(root.work)) return undefined;
  const w = root.work;
  const pages = w.pages;
  if (!Array.isArray(pages) || pages.length === 0 || !pages.every((p) => typeof p === 'string')) return undefined;
  const images = isObject(root.images) ? root.images : {};
  const resolve = (entry: unknown): WorkImage | null => {
    if (!isObject(entry) || typeof entry.ref !== 'string') return null;
    const src = Object.hasOwn(images, entry.ref) ? images[entry.ref] : undefined;
    if (typeof src !== 'string' || src === '' || !finite(entry.width) || !finite(entry.height)) return null;
    const image: WorkImage = { src, width: entry.width, height: entry.height };
    if (typeof entry.name === 'string') image.name = entry.name;
    if (typeof entry.assetId === 'string' && entry.assetId !== '') image.assetId = entry.assetId;
    return image;
  };
  const storedPageImages = Array.isArray(w.pageImages) ? w.pageImages : [];
  const out: Partial<CarouselWork> = {
    pages: [...(pages as string[])],
    pageImages: pages.map((_, i) => resolve(storedPageImages[i])),
    image: resolve(w.image),
    spareImages: (Array.isArray(w.spareImages) ? w.spareImages : []).map(resolve).filter((i): i is WorkImage => i !== null),
  };
  if (typeof w.name === 'string') out.name = w.name;
  if (finite(w.cur)) out.cur = Math.min(Math.max(0, Math.round(w.cur)), pages.length - 1);
  for (const key of BOOLEAN_FIELDS) if (typeof w[key] === 'boolean') out[key] = w[key] as boolean;
  if (typeof w.rawDraft === 'string') out.rawDraft = w.rawDraft;
  if (w.zoom === 'liten' || w.zoom === 'medel' || w.zoom === 'stor') out.zoom = w.zoom;
  if (typeof w.styleId === 'string' && w.styleId !== '') out.styleId = w.styleId;
  if (typeof w.templateId === 'string' && w.templateId !== '') out.templateId = w.templateId;
  if (w.signature === null || typeof w.signature === 'string') out.signature = w.signature;
  if (finite(w.photoDarken)) out.photoDarken = Math.min(Math.max(0, w.photoDarken), MAX_PHOTO_DARKEN);
  if (typeof w.aspect === 'string' && Object.hasOwn(WORK_ASPECTS, w.aspect)) out.aspect = w.aspect as CarouselWork['aspect'];
  return out;
}

export function isWorkEmpty(work: CarouselWork): boolean {
  return (
    isBlank(work.name) &&
    work.pages.every((page) => isBlank(page)) &&
    isBlank(work.rawDraft) &&
    !work.image &&
    !work.pageImages.some((image) => image) &&
    work.spareImages.length === 0
  );
}

// ---------------------------------------------------------------- storage

/** Where the autosave keeps the snapshot. */
export interface WorkStorage {
  read(): Promise<string | null> | string | null;
  write(text: string): Promise<unknown> | unknown;
  setAside?(): Promise<unknown> | unknown;
}

/** The desktop application's working document. */
export function desktopWorkStorage(): WorkStorage {
  return { read: () => workDocRead(), write: (json) => workDocWrite(json), setAside: () => workDocSetAside() };
}

export const BROWSER_WORK_KEY = 'pixmora.work.v1';

/** Local storage outside the desktop shell; setting aside copies the value to a key of its own. */
export function browserWorkStorage(storage: KeyValueStorage = pageStorage(), now: () => number = Date.now): WorkStorage {
  return {
    read: () => storage.getItem(BROWSER_WORK_KEY),
    write: (text) => storage.setItem(BROWSER_WORK_KEY, text),
    setAside: () => {
      const value = storage.getItem(BROWSER_WORK_KEY);
      if (value !== null) storage.setItem(`${BROWSER_WORK_KEY}.unreadable-${now()}`, value);
    },
  };
}

// ---------------------------------------------------------------- autosave

export interface WorkAutosaveOptions {
  storage: WorkStorage;
  getWork: () => CarouselWork;
  /** Merges restored fields into the work and empties its undo lists. */
  restore: (fields: Partial<CarouselWork>) => void;
  subscribe: (listener: () => void) => () => void;
  onError?: (stage: 'read' | 'write', error: unknown) => void;
  debounceMs?: number;
  now?: () => number;
}

export interface WorkAutosave {
  ready: Promise<void>;
  flush: () => Promise<boolean>;
  stop: () => void;
}

export function createWorkAutosave(options: WorkAutosaveOptions): WorkAutosave {
  const { storage, getWork, restore, subscribe, onError, debounceMs = 800, now = Date.now } = options;
  let stopped = false;
  let isReady = false;
  let setAsidePending = false;
  let lastWritten: string | undefined;
  let lastWrite: Promise<boolean> = Promise.resolve(true);
  let queue: Promise<unknown> = Promise.resolve();
  let timer: ReturnType<typeof setTimeout> | undefined;

  const cancelTimer = () => {
    if (timer !== undefined) clearTimeout(timer);
    timer = undefined;
  };

  const save = (): Promise<boolean> => {
    const text = serializeWorkSnapshot(getWork(), 0);
    if (text === lastWritten) return lastWrite;
    lastWritten = text;
    const stamped = text.replace('"savedAt":0', `"savedAt":${now()}`);
    const job = queue.then(async () => {
      // An unreadable saved work is moved aside before anything overwrites it.
      if (setAsidePending) {
        if (!storage.setAside) throw new Error('workErr.unreadable');
        await storage.setAside();
        setAsidePending = false;
      }
      await storage.write(stamped);
    });
    queue = job.catch(() => undefined);
    lastWrite = job.then(
      () => true,
      (error: unknown) => {
        if (lastWritten === text) lastWritten = undefined;
        onError?.('write', error);
        return false;
      },
    );
    return lastWrite;
  };

  const schedule = () => {
    if (!isReady || stopped) return;
    cancelTimer();
    timer = setTimeout(() => {
      timer = undefined;
      void save();
    }, debounceMs);
  };

  const unsubscribe = subscribe(schedule);

  const ready = (async () => {
    let restored = false;
    let text: string | null = null;
    try {
      text = await storage.read();
    } catch (error) {
      setAsidePending = true;
      onError?.('read', error);
    }
    if (text !== null && text !== undefined) {
      const fields = parseWorkSnapshot(text);
      if (!fields) setAsidePending = true;
      else if (isWorkEmpty(getWork()) && !stopped) {
        restore(fields);
        restored = true;
      }
    }
    lastWritten = serializeWorkSnapshot(getWork(), 0);
    isReady = true;
    // Work typed before the read finished is saved.
    if (!restored && !isWorkEmpty(getWork())) {
      lastWritten = undefined;
      schedule();
    }
  })();

  return {
    ready,
    flush: async () => {
      await ready;
      cancelTimer();
      return save();
    },
    stop: () => {
      stopped = true;
      cancelTimer();
      unsubscribe();
    },
  };
}
