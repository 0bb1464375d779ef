// What every view shares while it holds unsaved designs: the flush hooks and
// pending saves the quit flow waits for, the guard asked before switching
// designs, the questions before losing work, and two window events.
import { translate } from '../i18n';
import { dialog } from '../ipc/plugins';
import { insideShell } from '../platform';

export const PROJECTS_CHANGED_EVENT = 'pixmora:projects-changed';
export const FLUSH_SERIES_TEXT_EVENT = 'pixmora:flush-series-text';
export const QUIT_CONTEXT = 'Pixmora';
export const SWITCH_CONTEXT = 'designen';

function dispatch(name: string): void {
  if (typeof window !== 'undefined') window.dispatchEvent(new Event(name));
}

export const announceProjectsChanged = () => dispatch(PROJECTS_CHANGED_EVENT);
export const flushSeriesText = () => dispatch(FLUSH_SERIES_TEXT_EVENT);

export type FlushHook = () => Promise<boolean> | boolean;

const hooks = new Set<{ hook: FlushHook }>();
const pendingSaves = new Set<Promise<unknown>>();

// One entry per registration, so a hook registered twice is removed once at a time.
export function registerFlushHook(hook: FlushHook): () => void {
  const entry = { hook };
  hooks.add(entry);
  return () => void hooks.delete(entry);
}

export function trackSave<T>(save: Promise<T>): Promise<T> {
  pendingSaves.add(save);
  const forget = () => void pendingSaves.delete(save);
  save.then(forget, forget);
  return save;
}

interface Idle {
  idle(): Promise<void>;
}

let queue: Idle | null = null;

// The save queue whose idleness `waitForSaves` waits for as well.
export function watchSaveQueue(saveQueue: Idle): void {
  queue = saveQueue;
}

export async function waitForSaves(): Promise<void> {
  while (pendingSaves.size > 0) await Promise.allSettled([...pendingSaves]);
  await queue?.idle();
}

export async function flushAllBeforeQuit(): Promise<boolean> {
  flushSeriesText();
  const answers = await Promise.all(
    [...hooks].map(async ({ hook }) => {
      try {
        return (await hook()) === true;
      } catch {
        return false;
      }
    }),
  );
  await waitForSaves();
  return answers.every(Boolean);
}

export type UnsavedGuard = () => Promise<boolean> | boolean;
let guard: UnsavedGuard | null = null;

export function setUnsavedGuard(next: UnsavedGuard): () => void {
  guard = next;
  return () => {
    if (guard === next) guard = null;
  };
}

export async function confirmLeaveUnsaved(okLabel: string, what: string): Promise<boolean> {
  if (!insideShell()) return false;
  try {
    return await dialog.message(translate(what === QUIT_CONTEXT ? 'account.unsaved.quit' : 'account.unsaved.switch'), {
      title: translate('account.unsaved.title'),
      kind: 'warning',
      okLabel,
      cancelLabel: translate('account.unsaved.stay'),
    });
  } catch {
    return false;
  }
}

export async function confirmQuitWithUnsent(n: number): Promise<boolean> {
  if (!insideShell()) return true;
  try {
    return await dialog.message(n === 1 ? translate('account.unsent.one') : translate('account.unsent.many', { n }), {
      title: translate('account.unsent.title'),
      kind: 'warning',
      okLabel: translate('account.unsent.quit'),
      cancelLabel: translate('account.unsent.wait'),
    });
  } catch {
    return true;
  }
}

export async function guardDesignSwitch(): Promise<boolean> {
  if (!guard) return true;
  try {
    if ((await guard()) === true) return true;
  } catch {
    // a failing guard counts as not saved
  }
  return confirmLeaveUnsaved(translate('work.session.switchAnyway'), SWITCH_CONTEXT);
}
