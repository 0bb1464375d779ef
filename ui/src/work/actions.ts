// What the work view's controls do to the carousel work. Each page operation
// in full-text mode first commits the split pages and leaves the mode.
import { dropPhotoOnPage, pagePhotoToTray, placeWaitingPhotos, removePhoto, type PhotoPlaces, type PhotoSource } from '../carousel/photos';
import {
  editPageText,
  effectivePages,
  enterFullText,
  insertPages,
  leaveFullText,
  livePageIndices,
  movePage,
  removePage,
  splitFullText,
  splitPageBalanced,
  splitPastedText,
  type CarouselWork,
  type PageChange,
} from '../carousel/work';
import { translate, translatePlural } from '../i18n';
import { isBlank } from '../textLayout';
import type { AppState } from '../store';

export const KESTRO_PAGES_MAX = 10;
export const SIGNATURE_MAX = 120;
export const DARKEN_STEP = 0.01;

export interface WorkStore {
  getState(): AppState;
  setState(partial: Partial<AppState> | ((s: AppState) => Partial<AppState>)): void;
}

const placesOf = (work: CarouselWork): PhotoPlaces => ({
  pages: work.pages,
  image: work.image,
  pageImages: work.pageImages,
  spareImages: work.spareImages,
});

export function createWorkActions(store: WorkStore) {
  const work = () => store.getState().work;

  /** Leaves full-text mode with its pages committed, so the operation sees real pages. */
  function inPageMode(): CarouselWork {
    const w = work();
    if (!w.rawMode) return w;
    store.setState({ work: leaveFullText(w) });
    return work();
  }

  function commitChange(change: PageChange | undefined, cur?: number): boolean {
    if (!change) return false;
    const s = store.getState();
    s.commitPages(change.pages, change.sourceIndices);
    if (cur !== undefined) s.patchWork({ cur: Math.min(Math.max(0, cur), change.pages.length - 1) });
    return true;
  }

  function settlePhotos(): void {
    const places = placesOf(work());
    const next = placeWaitingPhotos(places);
    if (next !== places) store.getState().patchWork({ pageImages: [...next.pageImages], spareImages: [...next.spareImages] });
  }

  function commitPlaces(next: PhotoPlaces): void {
    store.getState().commitWork({ image: next.image, pageImages: [...next.pageImages], spareImages: [...next.spareImages] });
  }

  return {
    setFullText(on: boolean): void {
      const w = work();
      if (on === w.rawMode) return;
      if (on) store.getState().patchWork(enterFullText(w));
      else {
        store.setState({ work: leaveFullText(w) });
        settlePhotos();
      }
    },

    /** A row's text; `fresh` starts a new undo step, later keystrokes of the same edit join it. */
    editRow(index: number, text: string, fresh: boolean): void {
      const w = inPageMode();
      if (index < 0 || index >= w.pages.length) return;
      const pages = [...w.pages];
      pages[index] = text;
      if (fresh) store.getState().commitPages(pages);
      else store.getState().patchWork({ pages });
    },

    move(index: number, by: -1 | 1): boolean {
      const w = inPageMode();
      const change = movePage(w.pages, index, index + by, by > 0);
      return commitChange(change, change?.index);
    },

    moveTo(from: number, to: number, after: boolean): boolean {
      const w = inPageMode();
      const change = movePage(w.pages, from, to, after);
      return commitChange(change, change?.index);
    },

    duplicate(index: number): boolean {
      const w = inPageMode();
      if (index < 0 || index >= w.pages.length) return false;
      const sources = w.pages.map((_, i) => i);
      sources.splice(index + 1, 0, index);
      return commitChange({ pages: sources.map((i) => w.pages[i]), sourceIndices: sources }, index + 1);
    },

    remove(index: number): boolean {
      const w = inPageMode();
      return commitChange(removePage(w.pages, index), Math.min(index, w.pages.length - 2));
    },

    addPage(): void {
      const w = inPageMode();
      const sources = [...w.pages.map((_, i) => i), -1];
      commitChange({ pages: [...w.pages, ''], sourceIndices: sources }, w.pages.length);
    },

    split(index: number): boolean {
      const w = inPageMode();
      const change = splitPageBalanced(w.pages, index);
      if (!change) {
        store.getState().showToast(translate('work.cannotSplit'));
        return false;
      }
      commitChange(change, index);
      settlePhotos();
      return true;
    },

    /** A tile's heading or body folded back into its page. */
    editTile(index: number, role: string, text: string, fullPage: boolean, heading: string | null): void {
      const w = inPageMode();
      if (index < 0 || index >= w.pages.length) return;
      const next = editPageText(w.pages[index], role, text, fullPage, heading);
      if (next === w.pages[index]) return;
      const pages = [...w.pages];
      pages[index] = next;
      store.getState().commitPages(pages);
    },

    /** Text pasted into a row: several pages are inserted there, else the paste stays ordinary. */
    pasteIntoRow(index: number, text: string): boolean {
      const added = splitPastedText(text);
      if (added.length < 2) return false;
      const w = inPageMode();
      const hadText = w.pages.some((p) => !isBlank(p));
      const change = insertPages(w.pages, added, index);
      commitChange(change, change.inserted[0]);
      settlePhotos();
      if (hadText) store.getState().showToast(translatePlural(change.inserted.length, 'work.pagesAddedOne', 'work.pagesAddedMany'));
      return true;
    },

    /** Text pasted into the empty text box replaces the pages. */
    pasteIntoEmpty(text: string): boolean {
      const pages = splitFullText(text).filter((p) => !isBlank(p));
      if (pages.length === 0) return false;
      const w = inPageMode();
      const change = insertPages(w.pages, pages);
      commitChange(change, 0);
      settlePhotos();
      return true;
    },

    /** Text pasted outside the fields: pages after the current one (at the end in full-text mode). */
    pasteAfterCurrent(text: string): boolean {
      const pages = splitFullText(text).filter((p) => !isBlank(p));
      if (pages.length === 0) return false;
      const raw = work().rawMode;
      const w = inPageMode();
      const change = insertPages(w.pages, pages, raw ? undefined : w.cur);
      commitChange(change, change.inserted[0]);
      settlePhotos();
      return true;
    },

    dropPhoto(source: PhotoSource, page: number): boolean {
      const w = inPageMode();
      if (isBlank(w.pages[page] ?? '')) return false;
      const places = placesOf(w);
      const next = dropPhotoOnPage(places, source, page);
      if (next === places) return false;
      commitPlaces(next);
      return true;
    },

    photoToTray(page: number): boolean {
      const places = placesOf(work());
      const next = pagePhotoToTray(places, page);
      if (next === places) return false;
      commitPlaces(next);
      return true;
    },

    removePhoto(source: PhotoSource): boolean {
      const places = placesOf(work());
      const next = removePhoto(places, source);
      if (next === places) return false;
      commitPlaces(next);
      return true;
    },

    /** The current page moved among the live pages; answers the page now current. */
    step(by: -1 | 1): number | undefined {
      const w = work();
      const next = nextLivePage(w, by);
      if (next === undefined) return undefined;
      store.getState().patchWork({ cur: next });
      return next;
    },
  };
}

/** The live page after (or before) the current one, clamped; blank pages without a photo are skipped. */
export function nextLivePage(work: CarouselWork, by: -1 | 1): number | undefined {
  const live = livePageIndices(effectivePages(work), work.pageImages);
  if (live.length === 0) return undefined;
  const at = live.indexOf(work.cur);
  if (at < 0) {
    const after = live.find((i) => (by > 0 ? i > work.cur : i >= work.cur));
    return by > 0 ? (after ?? live[live.length - 1]) : ([...live].reverse().find((i) => i < work.cur) ?? live[0]);
  }
  return live[Math.min(Math.max(0, at + by), live.length - 1)];
}

export const overLimit = (livePages: number) => livePages > KESTRO_PAGES_MAX;

/** The darkening slider: only over a photo, and only for the portrait looks. */
export function showsDarken(work: CarouselWork, styleId: string): boolean {
  const hasPhoto = !!work.image || work.pageImages.some(Boolean);
  return hasPhoto && styleId.startsWith('portrait-');
}
