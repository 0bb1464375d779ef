import { describe, expect, it } from 'vitest';
import { flushAllBeforeQuit, guardDesignSwitch, registerFlushHook, setUnsavedGuard, trackSave, waitForSaves, watchSaveQueue } from './unsaved';

describe('flushing before quitting', () => {
  it('answers true only when every hook does, after every pending save and the queue settled', async () => {
    const order: string[] = [];
    let release!: () => void;
    const slow = new Promise<void>((resolve) => (release = resolve)).then(() => order.push('save'));
    trackSave(slow);
    watchSaveQueue({ idle: async () => void order.push('queue idle') });
    const good = registerFlushHook(async () => true);
    const bad = registerFlushHook(() => {
      throw new Error('boom');
    });
    const flushed = flushAllBeforeQuit().then((ok) => (order.push('answered'), ok));
    setTimeout(release, 5);
    expect(await flushed).toBe(false);
    expect(order).toEqual(['save', 'queue idle', 'answered']);
    bad();
    expect(await flushAllBeforeQuit()).toBe(true);
    good();
  });

  it('waits for saves that join while it waits, and a rejected save does not break it', async () => {
    watchSaveQueue({ idle: async () => {} });
    let joined = false;
    const first = trackSave(
      new Promise<void>((resolve) =>
        setTimeout(() => {
          trackSave(new Promise<void>((r) => setTimeout(() => ((joined = true), r()), 5)));
          resolve();
        }, 5),
      ),
    );
    trackSave(Promise.reject(new Error('failed save'))).catch(() => {});
    await waitForSaves();
    await first;
    expect(joined).toBe(true);
  });
});

describe('switching designs', () => {
  it('goes ahead without a guard or when it answers true; outside the shell a failing guard stops the switch', async () => {
    expect(await guardDesignSwitch()).toBe(true);
    const remove = setUnsavedGuard(async () => true);
    expect(await guardDesignSwitch()).toBe(true);
    const other = setUnsavedGuard(() => {
      throw new Error('not saved');
    });
    remove(); // no longer the guard in the slot: nothing happens
    expect(await guardDesignSwitch()).toBe(false);
    other();
    expect(await guardDesignSwitch()).toBe(true);
  });
});
