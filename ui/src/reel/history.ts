// The reel view's own undo history. A keyed edit repeated within a short pause
// replaces the present, so a drag or a slider is one step.
export const HISTORY_STEPS = 60;
export const MERGE_MS = 1200;

export interface ReelHistory<D> {
  past: D[];
  present: D;
  future: D[];
  lastKey: string | null;
  lastAt: number;
}

export function startHistory<D>(present: D): ReelHistory<D> {
  return { past: [], present, future: [], lastKey: null, lastAt: 0 };
}

/** The history after an edit that made `next`; the same history when nothing changed. */
export function recordEdit<D>(history: ReelHistory<D>, next: D, key: string | null, now: number): ReelHistory<D> {
  if (next === history.present) return history;
  const merge = key !== null && key === history.lastKey && now - history.lastAt <= MERGE_MS && history.past.length > 0;
  const past = merge ? history.past : [...history.past, history.present].slice(-HISTORY_STEPS);
  return { past, present: next, future: [], lastKey: key, lastAt: now };
}

export function undoHistory<D>(history: ReelHistory<D>): ReelHistory<D> {
  if (history.past.length === 0) return history;
  const present = history.past[history.past.length - 1];
  return { past: history.past.slice(0, -1), present, future: [history.present, ...history.future], lastKey: null, lastAt: history.lastAt };
}

export function redoHistory<D>(history: ReelHistory<D>): ReelHistory<D> {
  if (history.future.length === 0) return history;
  const [present, ...future] = history.future;
  return { past: [...history.past, history.present].slice(-HISTORY_STEPS), present, future, lastKey: null, lastAt: history.lastAt };
}

/** Edit keys: one step per drag or slider of the same thing. */
export const editKey = {
  title: 'title',
  cover: 'cover',
  social: 'social',
  music: (part: 'start' | 'gain' | 'fadeIn' | 'fadeOut') => `music:${part}`,
  duration: (pageId: string) => `duration:${pageId}`,
  trim: (clipId: string) => `trim:${clipId}`,
  gain: (clipId: string) => `gain:${clipId}`,
};
