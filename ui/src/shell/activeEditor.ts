// How the finish sheet, the publications list, the plan view and the agent
// tools reach the open editor: one slot for the editor's handle and a set of
// change listeners.
import type { EditorOperations } from '../editor/operations';
import type { DesignDocument } from '../project/model';

/** A live command of the agent services (op plus its fields). */
export type LiveCommand = { op: string } & Record<string, unknown>;

/** How tools read and change the open design: the same actions a person's edits take, each one undo step. */
export interface LiveEditor {
  sessionId: string;
  /** The current design including unsaved edits; throws "The editor has no pages yet." */
  document(): DesignDocument;
  /** 0-based. */
  activePage(): number;
  selection(): string[];
  history(): { canUndo: boolean; canRedo: boolean };
  projectPath(): string | null;
  /** page is 0-based; runs the commands as one undo step. */
  apply(request: { page: number; label: string; commands: LiveCommand[] }): Promise<{ applied: number }>;
  commit(document: DesignDocument, options: { label: string; focusPageId?: string }): Promise<void>;
  /** The label of the step undone or redone, or null when there was none. */
  undo(): Promise<string | null>;
  redo(): Promise<string | null>;
  showPage(index: number): Promise<void>;
}

export interface RenderedPage {
  pageId: string;
  width: number;
  height: number;
  src: string;
  background: string | null;
}

export interface EditorHandle {
  getDocument(): unknown;
  renderPages(): Promise<RenderedPage[]>;
  setSocial(social: unknown): void;
  /** The session's operations object; absent for views that are no canvas editor. */
  operations?: EditorOperations;
  /** The agent services' handle, while the canvas is ready. */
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
