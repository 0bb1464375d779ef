// What the Kestro media picker lists: one kind, a search, pages of 60 that
// "Show more" appends. Typing waits 300 ms (the first load none), and an answer
// that arrives after a newer question is dropped.
import type { KestroMediaItem, KestroMediaPage } from './mediaLibrary';

export const MEDIA_PAGE_SIZE = 60;
export const SEARCH_DEBOUNCE_MS = 300;

export type MediaKindTab = 'image' | 'video';

export interface MediaListQuery {
  kind: MediaKindTab;
  q: string;
  page: number;
  limit: number;
}

export interface MediaBrowserState {
  kind: MediaKindTab;
  query: string;
  items: KestroMediaItem[];
  total: number;
  pagesLoaded: number;
  loading: boolean;
  error: unknown;
}

export interface MediaBrowser {
  state(): MediaBrowserState;
  start(): void;
  setQuery(query: string): void;
  setKind(kind: MediaKindTab): void;
  more(): void;
  /** How many are left to show after the pages loaded so far. */
  remaining(): number;
  dispose(): void;
}

export function createMediaBrowser(
  list: (query: MediaListQuery) => Promise<KestroMediaPage>,
  onChange: (state: MediaBrowserState) => void,
  kind: MediaKindTab = 'image',
  debounceMs = SEARCH_DEBOUNCE_MS,
): MediaBrowser {
  let current: MediaBrowserState = { kind, query: '', items: [], total: 0, pagesLoaded: 0, loading: false, error: null };
  let asked = 0;
  let timer: ReturnType<typeof setTimeout> | null = null;
  let disposed = false;

  const set = (patch: Partial<MediaBrowserState>) => {
    current = { ...current, ...patch };
    if (!disposed) onChange(current);
  };

  function load(page: number): void {
    const mine = ++asked;
    const { kind: k, query } = current;
    set({ loading: true, error: null });
    list({ kind: k, q: query.trim(), page, limit: MEDIA_PAGE_SIZE }).then(
      (answer) => {
        if (mine !== asked || disposed) return;
        const known = page === 1 ? new Set<string>() : new Set(current.items.map((i) => i.id));
        const fresh = answer.items.filter((i) => i.kind === k && !known.has(i.id) && (known.add(i.id), true));
        set({
          items: page === 1 ? fresh : [...current.items, ...fresh],
          total: answer.total,
          pagesLoaded: page,
          loading: false,
        });
      },
      (error) => {
        if (mine !== asked || disposed) return;
        set({ loading: false, error });
      },
    );
  }

  function schedule(wait: number): void {
    if (timer) clearTimeout(timer);
    timer = setTimeout(() => {
      timer = null;
      load(1);
    }, wait);
  }

  return {
    state: () => current,
    start: () => schedule(0),
    setQuery: (query) => {
      set({ query });
      schedule(debounceMs);
    },
    setKind: (next) => {
      if (next === current.kind) return;
      set({ kind: next, items: [], total: 0, pagesLoaded: 0 });
      schedule(0);
    },
    more: () => {
      if (!current.loading && current.pagesLoaded > 0) load(current.pagesLoaded + 1);
    },
    remaining: () => Math.max(0, current.total - current.pagesLoaded * MEDIA_PAGE_SIZE),
    dispose: () => {
      disposed = true;
      if (timer) clearTimeout(timer);
    },
  };
}

/** A click on an item: added at the end of the choice, or taken out; one at a time replaces. */
export function toggleChoice(chosen: readonly string[], id: string, multiple: boolean): string[] {
  if (chosen.includes(id)) return chosen.filter((c) => c !== id);
  return multiple ? [...chosen, id] : [id];
}
