// The page-wide slot of the live editor, read by the tool context: the handle
// the editor view registers while its canvas is ready.
import { activeEditor, onActiveEditorChange, registerActiveEditor, type LiveEditor } from '../shell/activeEditor';

export type { LiveEditor };

export const liveEditors = {
  get(): LiveEditor | null {
    return activeEditor()?.live ?? null;
  },

  // For views (and tests) that offer only the live handle.
  set(live: LiveEditor): () => void {
    return registerActiveEditor({
      getDocument: () => live.document(),
      renderPages: async () => [],
      setSocial: () => {},
      live,
    });
  },

  // Resolves as soon as the slot holds a handle the predicate accepts; checked
  // at once and at every change of the slot. Rejects with "timeout".
  waitFor(predicate: (live: LiveEditor) => boolean, timeoutMs: number): Promise<LiveEditor> {
    return new Promise((resolve, reject) => {
      let done = false;
      let off: () => void = () => {};
      const finish = () => {
        done = true;
        clearTimeout(timer);
        off();
      };
      const check = () => {
        if (done) return;
        const live = liveEditors.get();
        let accepted = false;
        try {
          accepted = !!live && predicate(live);
        } catch {
          accepted = false;
        }
        if (live && accepted) {
          finish();
          resolve(live);
        }
      };
      const timer = setTimeout(() => {
        if (done) return;
        finish();
        reject(new Error('timeout'));
      }, timeoutMs);
      off = onActiveEditorChange(check);
      check();
    });
  },
};
