// The start-up work of the root view. Each piece starts on its own, catches its
// own failures and answers a function that stops it.
import { browserWorkStorage, createWorkAutosave, desktopWorkStorage, type WorkStorage } from '../carousel/snapshot';
import { translate } from '../i18n';
import { invoke, listen, type UnlistenFn } from '../ipc';
import type { AppState } from '../store';
import { flushAllBeforeQuit, flushSeriesText, registerFlushHook } from '../project/unsaved';
import { mcpHostStatus, mirrorMcpSettings, startMcpRuntime, stopMcpRuntime, MCP_STATUS_EVENT, type McpHostStatus } from '../interim/mcp';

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

export const MCP_RETRY_FIRST_MS = 2000;
export const MCP_RETRY_MAX_MS = 30000;

export function nextMcpRetry(previous: number | null): number {
  return previous === null ? MCP_RETRY_FIRST_MS : Math.min(previous * 2, MCP_RETRY_MAX_MS);
}

export interface McpRuntime {
  start(): Promise<void>;
  stop(): void;
}

// Starts the tool runtime while the host is supported and enabled, retrying a failed start.
export function createMcpFollower(runtime: McpRuntime) {
  let running = false;
  let enabled = false;
  let wait: number | null = null;
  let timer: ReturnType<typeof setTimeout> | undefined;
  let stopped = false;

  const clearRetry = () => {
    if (timer !== undefined) clearTimeout(timer);
    timer = undefined;
  };

  async function attempt() {
    if (!enabled || stopped || running) return;
    try {
      await runtime.start();
      if (!enabled || stopped) return runtime.stop();
      running = true;
      wait = null;
    } catch {
      if (!enabled || stopped) return;
      wait = nextMcpRetry(wait);
      timer = setTimeout(() => {
        timer = undefined;
        void attempt();
      }, wait);
    }
  }

  return {
    status(status: McpHostStatus) {
      const now = !!status.supported && !!status.enabled;
      if (now === enabled) return;
      enabled = now;
      if (now) {
        void attempt();
      } else {
        clearRetry();
        wait = null;
        if (running) runtime.stop();
        running = false;
      }
    },
    stop() {
      stopped = true;
      clearRetry();
      if (running) runtime.stop();
      running = false;
    },
  };
}

export function followMcpHost(): () => void {
  let alive = true;
  const follower = createMcpFollower({ start: startMcpRuntime, stop: stopMcpRuntime });
  const take = (status: McpHostStatus) => {
    if (!alive || !status) return;
    mirrorMcpSettings(status);
    follower.status(status);
  };
  mcpHostStatus().then(take, () => {});
  const off = listenWhile<McpHostStatus>(MCP_STATUS_EVENT, take, () => alive);
  return () => {
    alive = false;
    off();
    follower.stop();
  };
}

export interface VersionGateResult {
  supported: boolean;
  updateUrl?: string | null;
}

export const versionGate = () => invoke<VersionGateResult>('version_gate');

