// A design written out for a save: every image source replaced by its data,
// the document as JSON text, and that text once more as the UTF-8 bytes of a
// JSON string, ready to be sent as an argument; or, for the ordinary save,
// the text in pieces with the images' bytes beside it. A large design does
// this in a worker, so the editor keeps drawing meanwhile.
import type { DesignParts } from '../ipc/types';
import type { DesignDocument } from './model';
import { createTextCourier, type KeepMessage, type WireRequest } from './keptTexts';
import { walkSources } from './sources';
import { workerClient } from './workerClient';

/** An image left in the file its design was opened from: "<design>/<name>". */
export interface HeldSource {
  held: string;
}

/**
 * Image data by source: a data URL, the bytes of a kept type to be read as
 * one, or (for the save in parts only) a held image the native side reads.
 */
export type ImageSources = Record<string, string | Blob | HeldSource>;

const isHeld = (value: string | Blob | HeldSource): value is HeldSource => typeof value === 'object' && 'held' in value;

export interface SerialiseRequest {
  document: DesignDocument;
  images: ImageSources;
}

export interface Serialised {
  json: string;
  /** UTF-8 of `JSON.stringify(json)`. */
  literal: Uint8Array;
}

/** The document's JSON text with each image source `replace` answers for put in its place. */
function withSources(document: DesignDocument, replace: (source: string) => string | undefined): string {
  const pages = document.pages.map((page) => {
    let parsed: unknown;
    try {
      parsed = JSON.parse(page.canvas);
    } catch {
      return page;
    }
    let changed = false;
    walkSources(parsed, (holder, key, value) => {
      const next = replace(value);
      if (next !== undefined && next !== value) {
        holder[key] = next;
        changed = true;
      }
    });
    return changed ? { ...page, canvas: JSON.stringify(parsed) } : page;
  });
  return JSON.stringify({ ...document, pages });
}

export function serialiseDocument(request: SerialiseRequest, readBlob: (blob: Blob) => string): Serialised {
  const data = new Map<string, string>();
  const valueOf = (source: string): string | undefined => {
    const known = data.get(source);
    if (known !== undefined) return known;
    const given = request.images[source];
    if (given === undefined) return undefined;
    if (isHeld(given)) throw new Error('a held image has no bytes here');
    const text = typeof given === 'string' ? given : readBlob(given);
    data.set(source, text);
    return text;
  };
  const json = withSources(request.document, valueOf);
  return { json, literal: new TextEncoder().encode(JSON.stringify(json)) };
}

export type SerialisedParts = DesignParts;

// Images whose type the native side writes exactly as their data URL would be.
const BYTE_TYPE = /^image\/[a-z0-9.+-]+$/;

function nonce(): string {
  const bytes = new Uint8Array(16);
  globalThis.crypto.getRandomValues(bytes);
  return Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
}

function chunked(pieces: readonly Uint8Array[], size: number): ArrayBuffer[] {
  const total = pieces.reduce((n, p) => n + p.length, 0);
  const chunks: ArrayBuffer[] = [];
  let piece = 0;
  let offset = 0;
  for (let start = 0; start < total; start += size) {
    const chunk = new Uint8Array(Math.min(size, total - start));
    let filled = 0;
    while (filled < chunk.length) {
      const take = Math.min(chunk.length - filled, pieces[piece].length - offset);
      chunk.set(pieces[piece].subarray(offset, offset + take), filled);
      filled += take;
      offset += take;
      if (offset === pieces[piece].length) {
        piece += 1;
        offset = 0;
      }
    }
    chunks.push(chunk.buffer);
  }
  return chunks;
}

/**
 * The same design as `serialiseDocument` writes, with each image held as
 * bytes sent beside the text instead of inside it: the text is cut where
 * those images' data URLs would stand. Data URLs given as text stay inline.
 */
export function serialiseParts(
  request: SerialiseRequest,
  readBytes: (blob: Blob) => ArrayBuffer,
  chunkBytes: number,
  readBlob: (blob: Blob) => string,
): SerialisedParts {
  // Marks where an image goes; random, so no text of the design can look like one.
  const mark = `pxm-part-${nonce()}-`;
  const sent: (Blob | HeldSource)[] = [];
  const indexOf = new Map<string, number>();
  const inline = new Map<string, string>();
  const replacement = (source: string): string | undefined => {
    const given = request.images[source];
    if (given === undefined) return undefined;
    if (typeof given === 'string') return given;
    if (!isHeld(given) && !BYTE_TYPE.test(given.type)) {
      let text = inline.get(source);
      if (text === undefined) inline.set(source, (text = readBlob(given)));
      return text;
    }
    let index = indexOf.get(source);
    if (index === undefined) {
      index = sent.push(given) - 1;
      indexOf.set(source, index);
    }
    return `${mark}${index}-`;
  };
  const json = withSources(request.document, replacement);
  const encoder = new TextEncoder();
  const texts: Uint8Array[] = [];
  const order: number[] = [];
  let from = 0;
  for (const match of json.matchAll(new RegExp(`${mark}(\\d+)-`, 'g'))) {
    texts.push(encoder.encode(json.slice(from, match.index)));
    order.push(Number(match[1]));
    from = match.index + match[0].length;
  }
  texts.push(encoder.encode(json.slice(from)));
  const bytes = sent.map((image) => (isHeld(image) ? null : new Uint8Array(readBytes(image))));
  return {
    layout: {
      text: texts.map((t) => t.length),
      images: sent.map((image, i) => (isHeld(image) ? { held: image.held } : { type: image.type, size: bytes[i]!.length })),
      order,
    },
    chunks: chunked([...texts, ...bytes.filter((b) => b !== null)], chunkBytes),
  };
}

async function readBlobsHere(images: ImageSources): Promise<ImageSources> {
  const { blobToDataUrl } = await import('./images');
  const out: ImageSources = {};
  for (const [source, value] of Object.entries(images)) {
    if (isHeld(value)) throw new Error('a held image has no bytes here');
    out[source] = typeof value === 'string' ? value : await blobToDataUrl(value);
  }
  return out;
}

export type SerialiseJob = { kind: 'text' } | { kind: 'parts'; chunkBytes: number };

export type WorkerJob =
  | ({ request: WireRequest } & SerialiseJob)
  | { kind: 'keep'; text: KeepMessage }
  | { kind: 'forget' };

const client = workerClient<WorkerJob, Serialised | SerialisedParts | null>(() => new Worker(new URL('./serialise.worker.ts', import.meta.url), { type: 'module' }));
const courier = createTextCourier((text) => client.ask({ kind: 'keep', text }));

// The worker lets go of a design's texts once saves stop for a while.
const FORGET_AFTER_MS = 30_000;
let forgetTimer: ReturnType<typeof setTimeout> | undefined;
// Requests are named and sent one after another, so each names only texts the worker holds.
let sending: Promise<unknown> = Promise.resolve();

async function inWorker<T extends Serialised | SerialisedParts>(request: SerialiseRequest, job: SerialiseJob): Promise<T | null> {
  if (!client.running()) return null;
  clearTimeout(forgetTimer);
  const posted = sending.then(async () => {
    const wire = await courier.wire(request);
    return { answer: client.ask({ ...job, request: wire }) };
  });
  sending = posted.catch(() => undefined);
  try {
    return (await (await posted).answer) as T;
  } catch {
    courier.forget();
    return null; // the page's own thread does it
  } finally {
    clearTimeout(forgetTimer);
    forgetTimer = setTimeout(() => {
      courier.forget();
      void client.ask({ kind: 'forget' }).catch(() => undefined);
    }, FORGET_AFTER_MS);
  }
}

/** `serialiseParts` in the worker when there is one, else here. */
export async function serialisePartsOffThread(request: SerialiseRequest, chunkBytes: number): Promise<SerialisedParts> {
  const done = await inWorker<SerialisedParts>(request, { kind: 'parts', chunkBytes });
  if (done) return done;
  const bytes = new Map<Blob, ArrayBuffer>();
  const texts = new Map<Blob, string>();
  const { blobToDataUrl } = await import('./images');
  for (const value of Object.values(request.images)) {
    if (typeof value === 'string' || isHeld(value)) continue;
    if (BYTE_TYPE.test(value.type)) bytes.set(value, await value.arrayBuffer());
    else texts.set(value, await blobToDataUrl(value));
  }
  return serialiseParts(request, (blob) => bytes.get(blob)!, chunkBytes, (blob) => texts.get(blob)!);
}

/** Serialises in the worker when there is one, else here. */
export async function serialiseOffThread(request: SerialiseRequest): Promise<Serialised> {
  const done = await inWorker<Serialised>(request, { kind: 'text' });
  if (done) return done;
  const images = await readBlobsHere(request.images);
  return serialiseDocument({ ...request, images }, () => {
    throw new Error('unread image bytes');
  });
}
