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

/** A writer that remembers its last design's page texts; `JSON.stringify(document)` for any design. */
export function createDocumentWriter() {
  let last: { json: string; spans: Map<string, [number, number]> } | null = null;

  return (document: DesignDocument): string => {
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
    const pieces: string[] = [];
    const spans = new Map<string, [number, number]>();
    let length = 0;
    let from = 0;
    for (const match of frame.matchAll(MARKED)) {
      const text = literals[Number(match[1])];
      const before = frame.slice(from, match.index);
      pieces.push(before);
      length += before.length;
      const known = last?.spans.get(text);
      // A slice of the last text shares its characters instead of copying them.
      const literal = known ? last!.json.slice(known[0], known[1]) : JSON.stringify(text);
      spans.set(text, [length, length + literal.length]);
      pieces.push(literal);
      length += literal.length;
      from = match.index + match[0].length;
    }
    pieces.push(frame.slice(from));
    const json = pieces.join('');
    last = { json, spans };
    return json;
  };
}

/** The application's writer: the open design's JSON for the store after each save. */
export const documentJson = createDocumentWriter();
