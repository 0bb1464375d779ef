// Large texts of a save request (page canvases, inline image data) handed to
// the serialiser's worker once and named by number afterwards. Copying a
// design's hundred million characters into a worker took the page's thread
// a quarter of a second per save; now a save hands over only the texts that
// changed since the last one, each in a message of its own.
import type { DesignDocument } from './model';
import type { ImageSources, SerialiseRequest } from './serialise';

/** Texts shorter than this travel inside the request. */
export const KEPT_TEXT_MIN_CHARS = 65_536;

export type TextRef = { ref: number };

/** A serialise request as sent: its large texts named by number. */
export interface WireRequest {
  /** The document with each named page canvas left empty. */
  document: DesignDocument;
  /** Per page, the number of its canvas text, or null when it is in the document. */
  canvases: (number | null)[];
  images: Record<string, ImageSources[string] | TextRef>;
  /** Every number the request names: the worker keeps these and lets go of the rest. */
  live: number[];
}

export interface KeepMessage {
  id: number;
  text: string;
}

/** The page's side: which texts the worker holds. `send` hands one over and settles once the worker has it. */
export function createTextCourier(send: (message: KeepMessage) => Promise<unknown>) {
  let held = new Map<string, number>();
  let nextId = 0;

  async function refOf(text: string, next: Map<string, number>): Promise<number | null> {
    if (text.length < KEPT_TEXT_MIN_CHARS) return null;
    let id = next.get(text) ?? held.get(text);
    if (id === undefined) {
      id = ++nextId;
      // One message a text: no one task copies the whole design.
      await send({ id, text });
    }
    next.set(text, id);
    return id;
  }

  return {
    /** The request with its large texts named; those the worker does not hold yet are handed over first. */
    async wire(request: SerialiseRequest): Promise<WireRequest> {
      const next = new Map<string, number>();
      const canvases: (number | null)[] = [];
      const pages = [];
      for (const page of request.document.pages) {
        const id = await refOf(page.canvas, next);
        canvases.push(id);
        pages.push(id === null ? page : { ...page, canvas: '' });
      }
      const images: WireRequest['images'] = {};
      for (const [source, value] of Object.entries(request.images)) {
        const id = typeof value === 'string' ? await refOf(value, next) : null;
        images[source] = id === null ? value : { ref: id };
      }
      // The worker keeps what this request names, so the next one may name it too.
      held = next;
      return { document: { ...request.document, pages }, canvases, images, live: [...new Set(next.values())] };
    },
    /** The worker let go of everything (it is idle, or gone). */
    forget(): void {
      held = new Map();
    },
  };
}

const isRef = (value: unknown): value is TextRef => typeof value === 'object' && value !== null && 'ref' in value && typeof (value as TextRef).ref === 'number';

/** The worker's side: the texts handed over, and requests read back whole. */
export function createTextStore() {
  const texts = new Map<number, string>();
  const text = (id: number): string => {
    const found = texts.get(id);
    if (found === undefined) throw new Error('a text of the request was not handed over');
    return found;
  };
  return {
    keep({ id, text: value }: KeepMessage): void {
      texts.set(id, value);
    },
    /** The request as the page made it; the texts it does not name are let go. */
    unwire(wire: WireRequest): SerialiseRequest {
      const pages = wire.document.pages.map((page, i) => {
        const id = wire.canvases[i];
        return id === null || id === undefined ? page : { ...page, canvas: text(id) };
      });
      const images: ImageSources = {};
      for (const [source, value] of Object.entries(wire.images)) images[source] = isRef(value) ? text(value.ref) : value;
      const live = new Set(wire.live);
      for (const id of [...texts.keys()]) if (!live.has(id)) texts.delete(id);
      return { document: { ...wire.document, pages }, images };
    },
    forget(): void {
      texts.clear();
    },
  };
}
