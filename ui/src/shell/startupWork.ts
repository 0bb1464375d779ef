// The start-up work of the root view. Each piece starts on its own, catches its
// own failures and answers a function that stops it.
import { browserWorkStorage, createWorkAutosave, desktopWorkStorage, type WorkStorage } from '../carousel/snapshot';
import { translate } from '../i18n';
import { invoke, listen, type UnlistenFn } from '../ipc';
import type { AppState } from '../store';
import { flushAllBeforeQuit, flushSeriesText, registerFlushHook } from '../project/unsaved';

type Store = { getState(): AppState; setState(partial: Partial<AppState>): void; subscribe(l: () => void): () => void };

// Listens through the shell and drops a listener that arrives after stopping.
export function listenWhile<T>(event: string, handler: (payload: T) => void, alive: () => boolean): () => void {
  let off: UnlistenFn | undefined;
  listen<T>(event, (e) => handler(e.payload)).then(
    (u) => (alive() ? (off = u) : u()),
    () => {},
  );
  return () => off?.();
}

export interface WorkAutosaveHandle {
  flush(): Promise<boolean>;
  stop(): void;
}

export { browserWorkStorage, desktopWorkStorage };

export function startWorkAutosave(store: Store, storage: WorkStorage): WorkAutosaveHandle {
  const shown = new Set<string>();
  const autosave = createWorkAutosave({
    storage,
    getWork: () => store.getState().work,
    restore: (fields) => {
      const { past: _p, futurePages: _f, ...kept } = fields;
      store.setState({ work: { ...store.getState().work, ...kept, past: [], futurePages: [] } });
    },
    subscribe: (listener) => {
      let last = store.getState().work;
      return store.subscribe(() => {
        const next = store.getState().work;
        if (next !== last) {
          last = next;
          listener();
        }
      });
    },
    onError: (kind) => {
      if (shown.has(kind)) return;
      shown.add(kind);
      store.getState().showToast(translate(kind === 'read' ? 'work.app.workUnreadable' : 'work.app.workNotSaved'));
    },
  });
  const unregister = registerFlushHook(() => {
    flushSeriesText();
    return autosave.flush();
  });
  const onHidden = () => {
    if (document.visibilityState === 'hidden') void flushAllBeforeQuit();
  };
  document.addEventListener('visibilitychange', onHidden);
  return {
    flush: autosave.flush,
    stop: () => {
      unregister();
      document.removeEventListener('visibilitychange', onHidden);
      autosave.stop();
    },
  };
}

export interface VersionGateResult {
  supported: boolean;
  updateUrl?: string | null;
}

export const versionGate = () => invoke<VersionGateResult>('version_gate');

