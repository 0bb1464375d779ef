// A design's JSON text as `JSON.stringify` writes it, made from the texts of
// its pages written for the last design: a page with its images inline is
// millions of characters to escape, and only the page that changed needs it.

import type { DesignDocument } from './model';

function nonce(): string {
  const bytes = new Uint8Array(16);
  globalThis.crypto.getRandomValues(bytes);
  return Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
}

// Stands where a page's canvas goes; random, so no text of the design can look like one.
const MARK = `pxm-canvas-${nonce()}-`;
const MARKED = new RegExp(`"${MARK}(\\d+)"`, 'g');

/** Canvas texts at least this long are written once and reused. */
const REUSED_MIN_CHARS = 65_536;

/** Reading a new page's text takes milliseconds: an asynchronous writing breathes between such pages. */
const SLICE_MS = 8;

const nextTask = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

/**
 * A writer that remembers its last design's page texts: `JSON.stringify(document)`
 * for any design, at once or (`sliced`) letting other tasks run while it escapes new page texts.
 */
export function createDocumentWriter() {
  // The last design's page texts and their literals.
  let last: Map<string, string> | null = null;

  // Yields before each new page text it escapes; the caller decides whether to wait.
  function* writing(document: DesignDocument): Generator<void, string> {
    const literals: string[] = [];
    const pages = document.pages.map((page) => {
      if (typeof page.canvas !== 'string' || page.canvas.length < REUSED_MIN_CHARS) return page;
      literals.push(page.canvas);
      return { ...page, canvas: `${MARK}${literals.length - 1}` };
    });
    if (literals.length === 0) {
      last = null;
      return JSON.stringify(document);
    }
    const frame = JSON.stringify({ ...document, pages });
    const written = new Map<string, string>();
    const before = last;
    // Joined with `+`, the pieces stay pieces until something reads the text: made flat, a text of a
    // hundred megabytes costs the page's thread tens of milliseconds, and the editor never reads it.
    let json = '';
    let from = 0;
    for (const match of frame.matchAll(MARKED)) {
      const text = literals[Number(match[1])];
      json += frame.slice(from, match.index);
      let literal = written.get(text) ?? before?.get(text);
      if (literal === undefined) {
        yield;
        literal = JSON.stringify(text);
      }
      written.set(text, literal);
      json += literal;
      from = match.index + match[0].length;
    }
    json += frame.slice(from);
    last = written;
    return json;
  }

  return {
    now(document: DesignDocument): string {
      const run = writing(document);
      for (;;) {
        const step = run.next();
        if (step.done) return step.value;
      }
    },
    async sliced(document: DesignDocument): Promise<string> {
      const run = writing(document);
      let slice = performance.now();
      for (;;) {
        const step = run.next();
        if (step.done) return step.value;
        if (performance.now() - slice > SLICE_MS) {
          await nextTask();
          slice = performance.now();
        }
      }
    },
  };
}

const writer = createDocumentWriter();

/** The open design's JSON for the store: as `JSON.stringify` writes it. */
export const documentJson = (document: DesignDocument): string => writer.now(document);

/** The same, letting the page's thread breathe between pages it has not written before. */
export const documentJsonSliced = (document: DesignDocument): Promise<string> => writer.sliced(document);
