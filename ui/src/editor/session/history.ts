// Per-page snapshot history: what one entry holds, when two entries are the
// same, and how the stack is trimmed so a long session stays within memory.
import { HISTORY_MAX_CHARS, HISTORY_MAX_ENTRIES, trimHistory, type PageSize, type PhotoAdjust } from '../../project';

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

/** 40 entries, and at most 24 MiB of canvas JSON kept together. */
export const HISTORY_LIMIT = HISTORY_MAX_ENTRIES;
export const HISTORY_CHARS = HISTORY_MAX_CHARS;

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
  const stack = [...history.stack.slice(0, history.index + 1), snapshot];
  return trimHistory(stack, stack.length - 1, HISTORY_LIMIT, HISTORY_CHARS);
}

/** The simpler rule for pages that are not live: keep up to the index, append, keep the last 40. */
export function appendEntry(history: PageHistory, snapshot: PageSnapshot): PageHistory {
  const stack = [...history.stack.slice(0, history.index + 1), snapshot];
  return trimHistory(stack, stack.length - 1, HISTORY_LIMIT, Infinity);
}

/** A move is valid only to an integer index inside the stack other than the current one. */
export function canMoveTo(history: PageHistory, index: number): boolean {
  return Number.isInteger(index) && index >= 0 && index < history.stack.length && index !== history.index;
}
