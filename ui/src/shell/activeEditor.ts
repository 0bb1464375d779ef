// How the finish sheet, the publications list, the plan view and the agent
// tools reach the open editor: one slot for the editor's handle and a set of
// change listeners.
import type { EditorOperations } from '../editor/operations';
import type { DesignDocument } from '../project';

export interface RenderedPage {
  pageId: string;
  width: number;
  height: number;
  src: string;
  background: string | null;
}

/** A live command as agents write it ({op, …fields}). */
export type LiveEditorCommand = { op: string; [field: string]: unknown };

/** The open editor's operations for the tool runtime; pages are 0-based. */
export interface LiveEditor {
  sessionId: string;
  /**
   * The design with unsaved edits; throws "The editor has no pages yet."
   * thumbnails false only reads: the open page's edits since its thumbnail was
   * drawn leave it without one, and nothing in the editor is refreshed.
   */
  document(options?: { thumbnails?: boolean }): DesignDocument;
  activePage(): number;
  /** The ids of the selected objects. */
  selection(): string[];
  history(): { canUndo: boolean; canRedo: boolean };
  projectPath(): string | null;
  /** The commands as one undo step; throws with the agent-facing message, the page unchanged. */
  apply(change: { page: number; label: string; commands: LiveEditorCommand[] }): Promise<{ applied: number }>;
  /** A whole new document as one design-level undo step. */
  commit(document: DesignDocument, options?: { label?: string; focusPageId?: string }): Promise<void>;
  /** The label of the step undone or redone, or null when there was none. */
  undo(): Promise<string | null>;
  redo(): Promise<string | null>;
  showPage(index: number): Promise<void>;
}

export interface EditorHandle {
  getDocument(): unknown;
  /** Every page drawn; an aborted `signal` stops the drawing before the next page. */
  renderPages(signal?: AbortSignal): Promise<RenderedPage[]>;
  setSocial(social: unknown): void;
  /** The session's operations object; absent for views that are no canvas editor. */
  operations?: EditorOperations;
  /** The live editor for agents; absent for views that are no canvas editor. */
  live?: LiveEditor;
}

type Listener = () => void;

let slot: EditorHandle | null = null;
const listeners = new Set<Listener>();

function announce(): void {
  for (const listener of [...listeners]) {
    try {
      listener();
    } catch (err) {
      console.error('active editor listener failed:', err);
    }
  }
}

export function registerActiveEditor(handle: EditorHandle): () => void {
  slot = handle;
  announce();
  return () => {
    // A late unregister of an older editor must not remove a newer one.
    if (slot !== handle) return;
    slot = null;
    announce();
  };
}

export function activeEditor(): EditorHandle | null {
  return slot;
}

export function onActiveEditorChange(listener: Listener): () => void {
  listeners.add(listener);
  return () => void listeners.delete(listener);
}
