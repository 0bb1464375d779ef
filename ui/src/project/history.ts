// History kept within bounds, and a cheap signature telling whether a design
// changed since it was last saved.

export const HISTORY_MAX_ENTRIES = 40;
export const HISTORY_MAX_CHARS = 24 * 1_048_576;

export interface HistoryEntry {
  json: string;
}

export interface TrimmedHistory<T> {
  stack: T[];
  index: number;
}

// Drops the oldest entries beyond the count, then beyond the text limit, never past the current one.
export function trimHistory<T extends HistoryEntry>(
  stack: T[],
  index: number,
  maxEntries = HISTORY_MAX_ENTRIES,
  maxChars = HISTORY_MAX_CHARS,
): TrimmedHistory<T> {
  let start = Math.max(0, stack.length - maxEntries);
  let chars = 0;
  for (let i = start; i < stack.length; i++) chars += stack[i].json.length;
  while (chars > maxChars && start < index) {
    chars -= stack[start].json.length;
    start += 1;
  }
  if (start === 0) return { stack, index };
  return { stack: stack.slice(start), index: Math.max(0, index - start) };
}

export interface SignaturePage {
  id: string;
  name: string;
  doc: { w: number; h: number };
  history: { entries: readonly unknown[]; index: number } | null;
}

export interface SignatureParts {
  title: string;
  kind: string;
  brandProfileId?: string | null;
  typing?: unknown;
  extra?: unknown;
  pages: readonly SignaturePage[];
  activeIndex: number;
  activeHistory: { entries: readonly unknown[]; index: number } | null;
}

export function designSignature(parts: SignatureParts): unknown[] {
  const out: unknown[] = [parts.title, parts.kind, parts.brandProfileId ?? '', parts.typing ?? null, parts.extra ?? null];
  parts.pages.forEach((page, i) => {
    const history = i === parts.activeIndex ? parts.activeHistory : page.history;
    out.push(page.id, page.name, page.doc.w, page.doc.h, history ? (history.entries[history.index] ?? null) : null);
  });
  return out;
}

// Same values, or for objects the very same object: no deep comparison.
export function sameSignature(a: readonly unknown[] | null | undefined, b: readonly unknown[] | null | undefined): boolean {
  if (!a || !b || a.length !== b.length) return false;
  return a.every((value, i) => Object.is(value, b[i]));
}
