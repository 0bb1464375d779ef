// How the finish sheet, the publications list, the plan view and the agent
// tools reach the open editor: one slot for the editor's handle and a set of
// change listeners.
import type { EditorOperations } from '../editor/operations';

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
