// Design-level undo of whole-document changes (an assistant's commit): the
// design snapshot, the identity mark that tells whether anything changed since,
// the manager of 30 steps, and the merge of a committed document into the pages.
import type { DesignDocument, DesignKind, ReelSettings, SocialPost } from '../../project';
import { HISTORY_LIMIT, adjustText, currentEntry, type PageHistory } from './history';
import { copyEditorPage, editorPage, snapshotOfPage, type EditorPage } from './pages';

export interface DesignMeta {
  id: string;
  title: string;
  kind: DesignKind;
  brandProfileId?: string;
  social?: SocialPost;
  reel?: ReelSettings;
}

export interface DesignSnapshot {
  pages: EditorPage[];
  activeIndex: number;
  meta: DesignMeta;
}

/** Compared element by element with identity: any new history entry changes it. */
export type DesignMark = readonly unknown[];

export function designMark(meta: DesignMeta, pages: readonly EditorPage[], activeIndex: number, liveHistory: PageHistory | null): DesignMark {
  const mark: unknown[] = [JSON.stringify([meta.title, meta.kind, meta.brandProfileId ?? null, meta.social ?? null, meta.reel ?? null])];
  pages.forEach((page, i) => {
    const history = i === activeIndex && liveHistory ? liveHistory : page.history;
    mark.push(page.id, page.name, currentEntry(history), JSON.stringify(page.motion ?? null));
  });
  return mark;
}

export function sameMark(a: DesignMark | null | undefined, b: DesignMark | null | undefined): boolean {
  if (!a || !b || a.length !== b.length) return false;
  return a.every((v, i) => v === b[i]);
}

export function snapshotDesign(pages: readonly EditorPage[], activeIndex: number, meta: DesignMeta): DesignSnapshot {
  return { pages: pages.map(copyEditorPage), activeIndex, meta: structuredClone(meta) };
}

export interface DesignUndoEntry {
  label: string;
  before: DesignSnapshot;
  after: DesignSnapshot;
  afterMark: DesignMark;
  beforeMark?: DesignMark;
}

export const DESIGN_UNDO_LIMIT = 30;

export class DesignUndoManager {
  readonly limit = DESIGN_UNDO_LIMIT;
  done: DesignUndoEntry[] = [];
  undone: DesignUndoEntry[] = [];

  record(entry: DesignUndoEntry): void {
    this.done = [...this.done, { ...entry }].slice(-this.limit);
    this.undone = [];
  }

  canUndo(mark: DesignMark): boolean {
    const last = this.done[this.done.length - 1];
    return !!last && sameMark(last.afterMark, mark);
  }

  canRedo(mark: DesignMark): boolean {
    const last = this.undone[this.undone.length - 1];
    return !!last && sameMark(last.beforeMark, mark);
  }

  /** Takes the entry to undo; the caller restores `before` and then calls `undid` with the new mark. */
  takeUndo(): DesignUndoEntry | undefined {
    return this.done.pop();
  }

  undid(entry: DesignUndoEntry, beforeMark: DesignMark): void {
    this.undone.push({ ...entry, beforeMark });
  }

  takeRedo(): DesignUndoEntry | undefined {
    return this.undone.pop();
  }

  redid(entry: DesignUndoEntry, afterMark: DesignMark): void {
    this.done.push({ ...entry, afterMark });
  }
}

export interface MergedPages {
  pages: EditorPage[];
  /** Ids of pages that were added or whose content changed, in page order. */
  changedIds: string[];
  addedCount: number;
}

/** The committed document's pages laid over the old ones by id, keeping what did not change. */
export function mergeCommittedPages(old: readonly EditorPage[], incoming: DesignDocument, label: string): MergedPages {
  const byId = new Map(old.map((p) => [p.id, p]));
  const changedIds: string[] = [];
  let addedCount = 0;
  const pages = incoming.pages.map((page) => {
    const before = byId.get(page.id);
    if (!before) {
      addedCount += 1;
      changedIds.push(page.id);
      return editorPage(page);
    }
    const unchanged =
      before.canvas === page.canvas && before.doc.w === page.doc.w && before.doc.h === page.doc.h && adjustText(before.adjust) === adjustText(page.adjust);
    const refreshed: EditorPage = {
      ...before,
      name: page.name,
      canvas: page.canvas,
      doc: { ...page.doc },
      adjust: { ...page.adjust },
      history: { stack: [...before.history.stack], index: before.history.index },
    };
    if (page.motion) refreshed.motion = structuredClone(page.motion);
    else delete refreshed.motion;
    if (unchanged) return refreshed;
    changedIds.push(page.id);
    const stack = [...before.history.stack.slice(0, before.history.index + 1), snapshotOfPage(page, label)].slice(-HISTORY_LIMIT);
    refreshed.history = { stack, index: stack.length - 1 };
    delete refreshed.thumbnail;
    return refreshed;
  });
  return { pages, changedIds, addedCount };
}

/** The record after a commit: the id stays, the other members follow the document. */
export function mergeCommittedMeta(meta: DesignMeta, incoming: DesignDocument): DesignMeta {
  const next: DesignMeta = {
    id: meta.id,
    title: incoming.title.trim() ? incoming.title : meta.title,
    kind: incoming.kind,
  };
  const brand = incoming.brandProfileId ?? meta.brandProfileId;
  if (brand) next.brandProfileId = brand;
  if (incoming.social) next.social = structuredClone(incoming.social);
  if (incoming.reel) next.reel = structuredClone(incoming.reel);
  return next;
}

/** The page a commit shows: the focus page, else the first changed one, else the one that was active, else the first. */
export function commitFocusIndex(pages: readonly EditorPage[], changedIds: readonly string[], focusId: string | undefined, previousId: string | undefined): number {
  const at = (id: string | undefined) => (id === undefined ? -1 : pages.findIndex((p) => p.id === id));
  for (const candidate of [at(focusId), changedIds.length > 0 ? at(changedIds[0]) : -1, at(previousId)]) {
    if (candidate >= 0) return candidate;
  }
  return 0;
}
