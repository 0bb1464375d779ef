// The colour theme: the stored choice, else the system colour scheme read once at start.

export type Theme = 'light' | 'dark';

export const THEME_STORAGE_KEY = 'pixmora.theme';

type ReadStorage = Pick<Storage, 'getItem'>;
type WriteStorage = Pick<Storage, 'setItem'>;
type MatchMedia = (query: string) => Pick<MediaQueryList, 'matches'>;

function pageStorage(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null; // reading the property itself throws when storage is blocked
  }
}

function pageMatchMedia(): MatchMedia | null {
  return typeof globalThis.matchMedia === 'function' ? globalThis.matchMedia.bind(globalThis) : null;
}

/** Each step that cannot be read is skipped; when both fail the theme is light. */
export function initialTheme(
  storage: ReadStorage | null = pageStorage(),
  matchMedia: MatchMedia | null = pageMatchMedia(),
): Theme {
  try {
    const stored = storage?.getItem(THEME_STORAGE_KEY);
    if (stored === 'dark' || stored === 'light') return stored;
  } catch {
    /* unreadable storage: the system decides */
  }
  try {
    if (matchMedia?.('(prefers-color-scheme: dark)').matches) return 'dark';
  } catch {
    /* unreadable media query */
  }
  return 'light';
}

/** Remembers the choice; a storage failure only means it is not remembered. */
export function storeTheme(theme: Theme, storage: WriteStorage | null = pageStorage()): void {
  try {
    storage?.setItem(THEME_STORAGE_KEY, theme);
  } catch {
    /* the running window still switches */
  }
}

/** Sets the root element's data-theme; only "dark" has rules. */
export function applyTheme(theme: Theme, root: HTMLElement | undefined = globalThis.document?.documentElement): void {
  if (root) root.dataset.theme = theme;
}
