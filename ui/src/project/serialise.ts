// A design written out for a save: every image source replaced by its data,
// the document as JSON text, and that text once more as the UTF-8 bytes of a
// JSON string, ready to be sent as an argument. A large design does this in a
// worker, so the editor keeps drawing meanwhile.
import type { DesignDocument } from './model';
import { walkSources } from './sources';

/** Image data by source: a data URL, or the bytes of a kept type to be read as one. */
export type ImageSources = Record<string, string | Blob>;

export interface SerialiseRequest {
  document: DesignDocument;
  images: ImageSources;
}

export interface Serialised {
  json: string;
  /** UTF-8 of `JSON.stringify(json)`. */
  literal: Uint8Array;
}

export function serialiseDocument(request: SerialiseRequest, readBlob: (blob: Blob) => string): Serialised {
  const data = new Map<string, string>();
  const valueOf = (source: string): string | undefined => {
    const known = data.get(source);
    if (known !== undefined) return known;
    const given = request.images[source];
    if (given === undefined) return undefined;
    const text = typeof given === 'string' ? given : readBlob(given);
    data.set(source, text);
    return text;
  };
  const pages = request.document.pages.map((page) => {
    let parsed: unknown;
    try {
      parsed = JSON.parse(page.canvas);
    } catch {
      return page;
    }
    let changed = false;
    walkSources(parsed, (holder, key, value) => {
      const replacement = valueOf(value);
      if (replacement !== undefined && replacement !== value) {
        holder[key] = replacement;
        changed = true;
      }
    });
    return changed ? { ...page, canvas: JSON.stringify(parsed) } : page;
  });
  const json = JSON.stringify({ ...request.document, pages });
  return { json, literal: new TextEncoder().encode(JSON.stringify(json)) };
}

let worker: Worker | null = null;
let broken = false;
let nextId = 0;
const waiting = new Map<number, { resolve(s: Serialised): void; reject(e: unknown): void }>();

function theWorker(): Worker | null {
  if (broken || typeof Worker === 'undefined') return null;
  if (worker) return worker;
  try {
    worker = new Worker(new URL('./serialise.worker.ts', import.meta.url), { type: 'module' });
  } catch {
    broken = true;
    return null;
  }
  worker.onmessage = (e: MessageEvent<{ id: number; result?: Serialised; error?: string }>) => {
    const job = waiting.get(e.data.id);
    if (!job) return;
    waiting.delete(e.data.id);
    if (e.data.result) job.resolve(e.data.result);
    else job.reject(new Error(e.data.error ?? 'serialise failed'));
  };
  worker.onerror = (e) => {
    // A worker that cannot start or run hands its jobs back; later saves serialise here.
    e.preventDefault?.();
    broken = true;
    worker?.terminate();
    worker = null;
    for (const [, job] of waiting) job.reject(new Error('worker failed'));
    waiting.clear();
  };
  return worker;
}

async function readBlobsHere(images: ImageSources): Promise<ImageSources> {
  const { blobToDataUrl } = await import('./images');
  const out: ImageSources = {};
  for (const [source, value] of Object.entries(images)) out[source] = typeof value === 'string' ? value : await blobToDataUrl(value);
  return out;
}

/** Serialises in the worker when there is one, else here. */
export async function serialiseOffThread(request: SerialiseRequest): Promise<Serialised> {
  const w = theWorker();
  if (w) {
    try {
      return await new Promise<Serialised>((resolve, reject) => {
        const id = ++nextId;
        waiting.set(id, { resolve, reject });
        w.postMessage({ id, request });
      });
    } catch {
      // falls through to the page's own thread
    }
  }
  const images = await readBlobsHere(request.images);
  return serialiseDocument({ ...request, images }, () => {
    throw new Error('unread image bytes');
  });
}
