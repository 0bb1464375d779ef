// Starts the MCP tool runtime whenever the host is on, and retries a start that
// failed after 2, 4, 8, 16 and then every 30 seconds.
import type { UnlistenFn } from '../ipc';
import { insideShell } from '../platform';
import { listenMcpStatus, mcpHostStatus, type McpHostStatus } from './commands';
import { useMcpSettings } from './store';

export interface ToolRuntime {
  start(): unknown;
  stop(): unknown;
}
export type ToolRuntimeLoader = () => Promise<ToolRuntime>;

export const FIRST_RETRY_MS = 2000;
export const LONGEST_RETRY_MS = 30000;

// The tool runtime module hands its loader in here.
let providedLoader: ToolRuntimeLoader | null = null;

export function provideToolRuntime(loader: ToolRuntimeLoader | null): void {
  providedLoader = loader;
}

export const loadToolRuntime: ToolRuntimeLoader = () =>
  providedLoader ? providedLoader() : Promise.reject(new Error('the MCP tool runtime is not in this build'));

export interface StarterDeps {
  inShell: boolean;
  hostStatus: () => Promise<McpHostStatus>;
  listenStatus: (handler: (status: McpHostStatus) => void) => Promise<UnlistenFn>;
  load: ToolRuntimeLoader;
  syncSettings: (status: McpHostStatus) => void;
  setTimer: (run: () => void, ms: number) => unknown;
  clearTimer: (timer: unknown) => void;
  log: (message: string, error: unknown) => void;
}

function defaultDeps(): StarterDeps {
  return {
    inShell: insideShell(),
    hostStatus: mcpHostStatus,
    listenStatus: (handler) => listenMcpStatus((event) => handler(event.payload)),
    load: loadToolRuntime,
    syncSettings: (status) => useMcpSettings.getState().syncFromHost(status),
    setTimer: (run, ms) => setTimeout(run, ms),
    clearTimer: (timer) => clearTimeout(timer as ReturnType<typeof setTimeout>),
    log: (message, error) => console.error(message, error),
  };
}

// Mounted once by the root view; returns its disposer.
export function startMcpRuntimeStarter(overrides: Partial<StarterDeps> = {}): () => void {
  const deps: StarterDeps = { ...defaultDeps(), ...overrides };
  if (!deps.inShell) return () => {};
  let disposed = false;
  let active = false;
  let retry: unknown = null;
  let unlisten: UnlistenFn | null = null;

  const clearRetry = () => {
    if (retry !== null) deps.clearTimer(retry);
    retry = null;
  };

  const start = async (delay: number) => {
    try {
      const runtime = await deps.load();
      if (disposed || !active) return;
      await runtime.start();
    } catch (error) {
      deps.log('MCP runtime did not start', error);
      if (active && !disposed) {
        clearRetry();
        retry = deps.setTimer(() => {
          retry = null;
          void start(Math.min(2 * delay, LONGEST_RETRY_MS));
        }, delay);
      }
    }
  };

  const stop = async () => {
    clearRetry();
    try {
      const runtime = await deps.load();
      await runtime.stop();
    } catch {
      // nothing runs that could be stopped
    }
  };

  const take = (status: McpHostStatus) => {
    if (disposed || !status) return;
    deps.syncSettings(status);
    const wanted = !!status.supported && !!status.enabled;
    if (wanted === active) return;
    active = wanted;
    if (wanted) void start(FIRST_RETRY_MS);
    else void stop();
  };

  deps.hostStatus().then(take, () => {});
  deps.listenStatus(take).then(
    (off) => {
      if (disposed) off();
      else unlisten = off;
    },
    () => {},
  );

  return () => {
    disposed = true;
    unlisten?.();
    unlisten = null;
    if (active) void stop();
    active = false;
  };
}
