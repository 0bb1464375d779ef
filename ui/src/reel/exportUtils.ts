// The small utilities around saving films: the remembered folder, folder labels,
// error, progress and time-left texts. The Clipvane and film-cover sheets use them as well.
import { errText } from '../errors';
import { decimalText, translate } from '../i18n';
import { isAbortError, isReelRenderError } from './errors';
import type { ReelFolder } from './files';
import type { ReelProgress } from './render';

export const REEL_DIR_KEY = 'pixmora.reel.dir';

interface KeyValue {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  removeItem(key: string): void;
}

const pageStorage = (): KeyValue | null => (typeof localStorage === 'undefined' ? null : localStorage);

export function storedReelFolder(storage: KeyValue | null = pageStorage()): string | null {
  try {
    const value = storage?.getItem(REEL_DIR_KEY) ?? null;
    return value && value.trim() ? value : null;
  } catch {
    return null;
  }
}

export function setStoredReelFolder(folder: string | null, storage: KeyValue | null = pageStorage()): void {
  try {
    if (folder && folder.trim()) storage?.setItem(REEL_DIR_KEY, folder);
    else storage?.removeItem(REEL_DIR_KEY);
  } catch {
    // A full or refused storage keeps the default folder next time.
  }
}

const placeKey = (place: string | undefined) => (place === 'downloads' || place === 'documents' ? place : 'movies');

/** The default folder by its name ("Videos › Pixmora"), any other by its last two components. */
export function reelFolderLabel(path: string | null | undefined, defaultFolder: ReelFolder | null | undefined): string {
  const trimmed = (p: string) => p.replace(/\/+$/, '');
  if (!path || (defaultFolder && trimmed(path) === trimmed(defaultFolder.path))) return translate(`reel.folder.${placeKey(defaultFolder?.place)}`);
  const parts = path.split('/').filter(Boolean);
  if (parts.length === 0) return path;
  return parts.slice(-2).join(' › ');
}

export const reelFolderShortLabel = (defaultFolder: ReelFolder | null | undefined): string =>
  translate(`reel.folder.${placeKey(defaultFolder?.place)}Short`);

const ERROR_KEYS: Record<string, string> = {
  'reelErr.folder': 'reel.exportErr.folder',
  'reelErr.folderUnknown': 'reel.exportErr.folderUnknown',
  'shareErr.unavailable': 'reel.exportErr.shareUnavailable',
  'shareErr.count': 'reel.exportErr.shareCount',
  'reelErr.write': 'reel.exportErr.write',
  'reelErr.invalid': 'reel.exportErr.invalid',
  'reelErr.tooLarge': 'reel.exportErr.tooLarge',
  'reelErr.expired': 'reel.exportErr.expired',
  'reelErr.notOurs': 'reel.exportErr.notOurs',
};

/** A reel failure as text: cancelling, the renderer's own message, the reel keys, else the central text. */
export function reelErrorText(error: unknown): string {
  if (isAbortError(error)) return translate('reel.error.exportCanceled');
  if (isReelRenderError(error)) return error.message;
  const text = error instanceof Error ? error.message : String(error);
  const key = ERROR_KEYS[text] ?? ERROR_KEYS[text.split(':')[0]];
  return key ? translate(key) : errText(error);
}

export const isFolderError = (error: unknown): boolean => {
  const text = error instanceof Error ? error.message : String(error);
  const head = text.split(':')[0];
  return head === 'reelErr.folder' || head === 'reelErr.folderUnknown';
};

export function reelProgressLabel(progress: ReelProgress | null | undefined): string {
  if (!progress) return translate('reel.progress.preparing');
  if (progress.attempt > 1 && progress.phase === 'video') return translate('reel.progress.retrying');
  switch (progress.phase) {
    case 'audio':
      return translate('reel.progress.mixing');
    case 'video':
      return translate('reel.progress.frame', { frame: progress.frame, count: progress.frameCount });
    case 'finish':
      return translate('reel.progress.saving');
    default:
      return translate('reel.progress.preparing');
  }
}

export function reelTimeLeft(fraction: number, elapsedMs: number): number | null {
  if (!(fraction >= 0.08) || elapsedMs < 1500 || fraction >= 1) return null;
  return Math.max(1, Math.round((elapsedMs / fraction - elapsedMs) / 1000));
}

export function formatMegabytes(bytes: number): string {
  return `${decimalText(Math.round(bytes / 100000) / 10)} MB`;
}

/** How often the running sheet redraws (its time estimate moves on meanwhile). */
export const SHEET_TICK_MS = 500;

interface Ticker {
  setInterval(run: () => void, ms: number): unknown;
  clearInterval(id: unknown): void;
}

const pageTicker: Ticker = {
  setInterval: (run, ms) => setInterval(run, ms),
  clearInterval: (id) => clearInterval(id as ReturnType<typeof setInterval>),
};

/**
 * Progress as the running sheet shows it. Frames report far more often than
 * the sheet is worth redrawing, and in this web view every redraw of the page
 * costs the film's frames time: a report waits for the next tick, except the
 * first one and a new phase or attempt, which show at once. Every tick shows
 * the latest report (or the same one again, for the time estimate).
 */
export function paceProgress(show: (progress: ReelProgress | null) => void, ticker: Ticker = pageTicker, tickMs = SHEET_TICK_MS) {
  let latest: ReelProgress | null = null;
  let shown: ReelProgress | null = null;
  const timer = ticker.setInterval(() => {
    shown = latest;
    show(latest);
  }, tickMs);
  return {
    report(progress: ReelProgress) {
      latest = progress;
      if (shown && shown.phase === progress.phase && shown.attempt === progress.attempt) return;
      shown = progress;
      show(progress);
    },
    stop() {
      ticker.clearInterval(timer);
    },
  };
}
