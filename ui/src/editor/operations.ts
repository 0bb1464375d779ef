// The editor's operations object: the one handle through which saving, the
// agent services, the finish flow and the export loop reach the open session.
import type { DesignDocument } from '../project';
import type { EditorController } from './controller/EditorController';
import type { DesignMeta } from './session/designUndo';
import type { PageHistory, PageSnapshot } from './session/history';
import type { EditorPage } from './session/pages';

export interface Ref<T> {
  readonly current: T;
}

export interface EditorOperations {
  sessionId: string;
  pagesRef: Ref<EditorPage[]>;
  activePageIndexRef: Ref<number>;
  historyRef: Ref<PageHistory>;
  designMetaRef: Ref<DesignMeta>;
  takeSnapshot(): PageSnapshot | undefined;
  restore(snapshot: PageSnapshot): Promise<void>;
  syncCurrentPage(): Promise<void>;
  settle(): void;
  capturePageThumbnail(): string | undefined;
  captureDocument(options?: { full?: boolean }): DesignDocument | null;
  switchPage(index: number, options?: { save?: boolean }): Promise<void>;
  afterChange(): void;
  refreshThumbnails(): Promise<void>;
  /** Told after every recorded change; answers a remover. */
  onChange(listener: () => void): () => void;
  setActivePageIndex(index: number): void;
  toast(text: string): void;
  drafting(): boolean;
  liveReady(): boolean;
  exportDepth(): number;
  isDirty(): boolean;
  markSaved(): void;
  pushHistory(label?: string): void;
  commit(doc: DesignDocument, label: string, focusPageId?: string): Promise<void>;
  undo(): void;
  redo(): void;
  /** The live canvas (a fabric.js Canvas) for agents' live requests and tests. */
  canvas(): unknown;
}

export function operationsOf(editor: EditorController): EditorOperations {
  const ref = <T>(get: () => T): Ref<T> => ({
    get current() {
      return get();
    },
  });
  return {
    sessionId: editor.sessionId,
    pagesRef: ref(() => editor.pages),
    activePageIndexRef: ref(() => editor.activeIndex),
    historyRef: ref(() => editor.liveHistory),
    designMetaRef: ref(() => editor.meta),
    takeSnapshot: () => editor.takeSnapshot(),
    restore: (s) => editor.restore(s),
    syncCurrentPage: () => editor.syncCurrentPage(),
    settle: () => editor.settle(),
    capturePageThumbnail: () => editor.capturePageThumbnail(),
    captureDocument: (o) => editor.captureDocument(o),
    switchPage: (i, o) => editor.switchPage(i, o),
    afterChange: () => editor.afterChange(),
    refreshThumbnails: () => editor.refreshThumbnails(),
    onChange: (l) => editor.onChange(l),
    setActivePageIndex: (i) => editor.setActivePageIndex(i),
    toast: (t) => editor.env.toast(t),
    drafting: () => editor.drafting(),
    liveReady: () => editor.liveReady(),
    exportDepth: () => editor.exportDepth,
    isDirty: () => editor.isDirty(),
    markSaved: () => editor.markSaved(),
    pushHistory: (l) => editor.pushHistory(l),
    commit: (d, l, f) => editor.commit(d, l, f),
    undo: () => editor.undo(),
    redo: () => editor.redo(),
    canvas: () => editor.canvas,
  };
}
