import { afterEach, describe, expect, it, vi } from 'vitest';
import type { McpHostStatus } from './commands';
import { startMcpRuntimeStarter, type StarterDeps } from './starter';

const on = { supported: true, enabled: true } as McpHostStatus;
const off = { supported: true, enabled: false } as McpHostStatus;

function harness(runtime: { start: () => unknown; stop: () => unknown }, first: McpHostStatus = on) {
  let push: (s: McpHostStatus) => void = () => {};
  const unlisten = vi.fn();
  const log = vi.fn();
  const synced: McpHostStatus[] = [];
  const deps: Partial<StarterDeps> = {
    inShell: true,
    hostStatus: () => Promise.resolve(first),
    listenStatus: (handler) => {
      push = handler;
      return Promise.resolve(unlisten);
    },
    load: () => Promise.resolve(runtime),
    syncSettings: (s) => synced.push(s),
    setTimer: (run, ms) => setTimeout(run, ms),
    clearTimer: (t) => clearTimeout(t as ReturnType<typeof setTimeout>),
    log,
  };
  const dispose = startMcpRuntimeStarter(deps);
  return { dispose, push: (s: McpHostStatus) => push(s), unlisten, log, synced };
}

afterEach(() => vi.useRealTimers());

describe('the runtime starter', () => {
  it('retries a failed start after 2, 4, 8, 16 and then 30 seconds until the host goes off', async () => {
    vi.useFakeTimers();
    const start = vi.fn(() => Promise.reject(new Error('no')));
    const stop = vi.fn();
    const h = harness({ start, stop });
    await vi.advanceTimersByTimeAsync(0);
    expect(start).toHaveBeenCalledTimes(1);
    const gaps = [2000, 4000, 8000, 16000, 30000, 30000];
    for (const [i, gap] of gaps.entries()) {
      await vi.advanceTimersByTimeAsync(gap - 1);
      expect(start).toHaveBeenCalledTimes(i + 1);
      await vi.advanceTimersByTimeAsync(1);
      expect(start).toHaveBeenCalledTimes(i + 2);
    }
    expect(h.log).toHaveBeenCalledWith('MCP runtime did not start', expect.any(Error));
    h.push(off);
    await vi.advanceTimersByTimeAsync(0);
    expect(stop).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(120000);
    expect(start).toHaveBeenCalledTimes(gaps.length + 1);
    h.dispose();
  });

  it('starts once per change, syncs every status and stops on dispose', async () => {
    const start = vi.fn();
    const stop = vi.fn();
    const h = harness({ start, stop }, off);
    await Promise.resolve();
    await Promise.resolve();
    expect(start).not.toHaveBeenCalled();
    h.push(on);
    h.push(on);
    await new Promise((r) => setTimeout(r, 0));
    expect(start).toHaveBeenCalledTimes(1);
    expect(h.synced.length).toBe(3);
    h.dispose();
    await new Promise((r) => setTimeout(r, 0));
    expect(stop).toHaveBeenCalledTimes(1);
    expect(h.unlisten).toHaveBeenCalled();
    h.push(off);
    expect(h.synced.length).toBe(3);
  });

  it('does nothing outside the desktop shell', () => {
    const hostStatus = vi.fn(() => Promise.resolve(on));
    const dispose = startMcpRuntimeStarter({ inShell: false, hostStatus });
    expect(hostStatus).not.toHaveBeenCalled();
    dispose();
  });
});
