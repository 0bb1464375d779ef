// Per-page snapshot history: what one entry holds, when two entries are the
// same, and how the stack is trimmed so a long session stays within memory.
import type { PageSize, PhotoAdjust } from '../../project';

export interface PageSnapshot {
  /** The canvas JSON text as the live canvas serialises it. */
  json: string;
  doc: PageSize;
  adjust: PhotoAdjust;
  label?: string;
}

export interface PageHistory {
  stack: PageSnapshot[];
  index: number;
}

export const HISTORY_LIMIT = 40;
/** Canvas JSON characters the kept entries may hold together (24 MiB). */
export const HISTORY_CHARS = 25_165_824;

/** An adjustment's JSON with its keys in order, so records that differ only in key order compare equal. */
export function adjustText(adjust: PhotoAdjust): string {
  return JSON.stringify(Object.fromEntries(Object.entries(adjust).sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0))));
}

export function sameSnapshot(a: PageSnapshot, b: PageSnapshot): boolean {
  return a.json === b.json && a.doc.w === b.doc.w && a.doc.h === b.doc.h && adjustText(a.adjust) === adjustText(b.adjust);
}

export function singleHistory(snapshot: PageSnapshot): PageHistory {
  return { stack: [snapshot], index: 0 };
}

/** The list is copied, the entries are shared: an entry never changes once made. */
export function copyHistory(history: PageHistory): PageHistory {
  return { stack: [...history.stack], index: history.index };
}

export function currentEntry(history: PageHistory): PageSnapshot | undefined {
  return history.stack[history.index];
}

/**
 * The history after a finished action, or null when the snapshot equals the
 * current entry. Entries after the index go; then the oldest go until at most
 * 40 remain and, while more than 24 MiB of JSON is kept, until the newest is
 * alone.
 */
export function pushEntry(history: PageHistory, snapshot: PageSnapshot): PageHistory | null {
  const current = currentEntry(history);
  if (current && sameSnapshot(current, snapshot)) return null;
  let stack = [...history.stack.slice(0, history.index + 1), snapshot];
  if (stack.length > HISTORY_LIMIT) stack = stack.slice(stack.length - HISTORY_LIMIT);
  let chars = stack.reduce((sum, entry) => sum + entry.json.length, 0);
  let first = 0;
  while (chars > HISTORY_CHARS && first < stack.length - 1) {
    chars -= stack[first].json.length;
    first += 1;
  }
  if (first > 0) stack = stack.slice(first);
  return { stack, index: stack.length - 1 };
}

/** The simpler rule for pages that are not live: keep up to the index, append, keep the last 40. */
export function appendEntry(history: PageHistory, snapshot: PageSnapshot): PageHistory {
  const stack = [...history.stack.slice(0, history.index + 1), snapshot].slice(-HISTORY_LIMIT);
  return { stack, index: stack.length - 1 };
}

/** A move is valid only to an integer index inside the stack other than the current one. */
export function canMoveTo(history: PageHistory, index: number): boolean {
  return Number.isInteger(index) && index >= 0 && index < history.stack.length && index !== history.index;
}
