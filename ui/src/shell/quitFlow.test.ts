import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { setLanguage } from '../i18n';
import { QUIT_PROGRESS_MS, createQuitFlow, type QuitFlowEnv } from './quitFlow';

beforeAll(() => setLanguage('en'));
beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

interface Deferred<T> {
  promise: Promise<T>;
  resolve(value: T): void;
}

function deferred<T>(): Deferred<T> {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

function setup(overrides: Partial<QuitFlowEnv> = {}) {
  const calls: string[] = [];
  const env: QuitFlowEnv = {
    flushAll: vi.fn(async () => true),
    countUnsentPublications: vi.fn(() => 0),
    quitProgress: vi.fn(async () => void calls.push('progress')),
    quitReady: vi.fn(async () => void calls.push('ready')),
    quitCancel: vi.fn(async () => void calls.push('cancel')),
    confirmUnsentQuit: vi.fn(async () => {
      calls.push('ask-unsent');
      return false;
    }),
    confirmUnsavedLoss: vi.fn(async () => {
      calls.push('ask-unsaved');
      return false;
    }),
    openPublications: vi.fn(() => void calls.push('publications')),
    setBusy: vi.fn(),
    showToast: vi.fn(),
    ...overrides,
  };
  return { env, calls, handle: createQuitFlow(env) };
}

describe('flush before quitting', () => {
  it('saves, reports progress every 4 s while saving, then lets the application quit', async () => {
    const flush = deferred<boolean>();
    const { env, calls, handle } = setup({ flushAll: () => flush.promise });
    const done = handle();
    expect(env.setBusy).toHaveBeenCalledWith('Saving before Pixmora quits …');
    await vi.advanceTimersByTimeAsync(QUIT_PROGRESS_MS - 1);
    expect(calls).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    await vi.advanceTimersByTimeAsync(QUIT_PROGRESS_MS * 2);
    expect(calls).toEqual(['progress', 'progress', 'progress']);
    flush.resolve(true);
    await done;
    expect(calls).toEqual(['progress', 'progress', 'progress', 'ready']);
    await vi.advanceTimersByTimeAsync(QUIT_PROGRESS_MS * 3);
    expect(env.quitProgress).toHaveBeenCalledTimes(3);
    expect(env.setBusy).toHaveBeenLastCalledWith(null);
  });

  it('calls the quit off before asking about a failed save, and stays open when the person stays', async () => {
    const { env, calls, handle } = setup({ flushAll: async () => false });
    await handle();
    expect(calls).toEqual(['cancel', 'ask-unsaved']);
    expect(env.confirmUnsavedLoss).toHaveBeenCalledWith('Quit without saving', 'Pixmora');
    expect(env.showToast).toHaveBeenCalledWith('Pixmora is still open. Try again or choose Save As…');
    expect(env.quitReady).not.toHaveBeenCalled();
    // the busy overlay is gone before the question shows
    expect(vi.mocked(env.setBusy).mock.calls.slice(-2)).toEqual([[null], [null]]);
  });

  it('quits without saving when the person confirms, and counts a throwing flush as a failed save', async () => {
    const { calls, handle } = setup({
      flushAll: async () => Promise.reject(new Error('disk')),
      confirmUnsavedLoss: async () => true,
    });
    await handle();
    expect(calls).toEqual(['cancel', 'ready']);
  });

  it('asks about unsent posts after a good save: waiting opens the publications, quitting anyway quits', async () => {
    const waits = setup({ countUnsentPublications: () => 2 });
    await waits.handle();
    expect(waits.calls).toEqual(['cancel', 'ask-unsent', 'publications']);
    expect(waits.env.confirmUnsentQuit).toHaveBeenCalledWith(2);

    const quits = setup({ countUnsentPublications: () => 1, confirmUnsentQuit: async () => true });
    await quits.handle();
    expect(quits.calls).toEqual(['cancel', 'ready']);
  });

  it('ignores a second request while still saving; its attempt is kept alive by the progress reports', async () => {
    const flush = deferred<boolean>();
    const { env, calls, handle } = setup({ flushAll: vi.fn(() => flush.promise) });
    const first = handle();
    await handle();
    await vi.advanceTimersByTimeAsync(QUIT_PROGRESS_MS);
    expect(env.flushAll).toHaveBeenCalledTimes(1);
    expect(calls).toEqual(['progress']);
    flush.resolve(true);
    await first;
    expect(calls).toEqual(['progress', 'ready']);
  });

  it('calls a second quit off at once while the unsaved question is open, so nothing ends under it', async () => {
    const answer = deferred<boolean>();
    const { env, calls, handle } = setup({
      flushAll: async () => false,
      confirmUnsavedLoss: vi.fn(() => {
        calls.push('ask-unsaved');
        return answer.promise;
      }),
    });
    const first = handle();
    await vi.waitFor(() => expect(calls).toContain('ask-unsaved'));
    await handle();
    expect(calls).toEqual(['cancel', 'ask-unsaved', 'cancel']);
    expect(env.confirmUnsavedLoss).toHaveBeenCalledTimes(1);
    answer.resolve(false);
    await first;
    expect(env.quitReady).not.toHaveBeenCalled();
    // once the question is answered, a new request is handled from the start
    await handle();
    expect(env.confirmUnsavedLoss).toHaveBeenCalledTimes(2);
  });

  it('goes on when the native calls fail', async () => {
    const { env, handle } = setup({
      flushAll: async () => false,
      quitCancel: async () => Promise.reject('gone'),
      confirmUnsavedLoss: async () => true,
      quitReady: vi.fn(async () => Promise.reject('gone')),
    });
    await expect(handle()).resolves.toBeUndefined();
    expect(env.quitReady).toHaveBeenCalled();
  });
});
