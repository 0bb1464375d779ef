import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { memoryStorage } from '../store/storage';
import {
  BROWSER_WORK_KEY,
  browserWorkStorage,
  createWorkAutosave,
  isWorkEmpty,
  parseWorkSnapshot,
  serializeWorkSnapshot,
  type WorkStorage,
} from './snapshot';
import { defaultWork, type CarouselWork } from './work';

const photo = (src: string, extra = {}) => ({ src, width: 100, height: 50, ...extra });

describe('WorkSnapshot', () => {
  it('stores each distinct photo once, in the order it is first met', () => {
    const work: CarouselWork = {
      ...defaultWork(),
      pages: ['a', 'b'],
      image: photo('data:shared'),
      pageImages: [photo('data:page', { name: 'p.jpg', assetId: '' }), photo('data:shared')],
      spareImages: [photo('data:page'), photo('', {})],
    };
    const snap = JSON.parse(serializeWorkSnapshot(work, 5));
    expect(Object.keys(snap)).toEqual(['v', 'savedAt', 'images', 'work']);
    expect(snap.images).toEqual({ 'pxm-work-image:1': 'data:shared', 'pxm-work-image:2': 'data:page' });
    expect(snap.work.pageImages).toEqual([
      { ref: 'pxm-work-image:2', width: 100, height: 50, name: 'p.jpg' },
      { ref: 'pxm-work-image:1', width: 100, height: 50 },
    ]);
    expect(snap.work.spareImages[1]).toBeNull();
    expect(snap.work.past).toBeUndefined();
    expect(parseWorkSnapshot(JSON.stringify(snap))).toMatchObject({
      pages: ['a', 'b'],
      image: photo('data:shared'),
      spareImages: [photo('data:page')],
    });
  });

  it.each([
    ['cur 99 of 3 pages', { cur: 99 }, { cur: 2 }],
    ['cur rounded', { cur: 0.6 }, { cur: 1 }],
    ['photoDarken above the range', { photoDarken: 2 }, { photoDarken: 0.85 }],
    ['an unknown aspect', { aspect: '1:1' }, { aspect: undefined }],
    ['an unknown zoom', { zoom: 'huge' }, { zoom: undefined }],
    ['an empty style id', { styleId: '' }, { styleId: undefined }],
    ['a null signature', { signature: null }, { signature: null }],
  ])('restores %s', (_, fields, expected) => {
    const text = JSON.stringify({ v: 1, images: {}, work: { pages: ['a', 'b', 'c'], ...fields } });
    const parsed = parseWorkSnapshot(text)!;
    for (const [key, value] of Object.entries(expected)) {
      if (value === undefined) expect(key in parsed).toBe(false);
      else expect(parsed[key as keyof CarouselWork]).toEqual(value);
    }
  });

  it('rebuilds page photos one per page and drops references that do not resolve', () => {
    const parsed = parseWorkSnapshot(
      JSON.stringify({
        v: 1,
        images: { r1: 'data:x' },
        work: { pages: ['a', 'b', 'c'], pageImages: [{ ref: 'r1', width: 1, height: 2 }, { ref: 'nope', width: 1, height: 2 }] },
      }),
    )!;
    expect(parsed.pageImages).toEqual([{ src: 'data:x', width: 1, height: 2 }, null, null]);
  });

  it.each([['not json'], ['{"v":2,"work":{"pages":["a"]}}'], ['{"v":1,"work":{"pages":[]}}'], ['{"v":1,"work":{"pages":[1]}}']])(
    'refuses %s',
    (text) => {
      expect(parseWorkSnapshot(text)).toBeUndefined();
    },
  );

  it('isWorkEmpty', () => {
    expect(isWorkEmpty(defaultWork())).toBe(true);
    expect(isWorkEmpty({ ...defaultWork(), name: 'x' })).toBe(false);
    expect(isWorkEmpty({ ...defaultWork(), spareImages: [photo('a')] })).toBe(false);
    expect(isWorkEmpty({ ...defaultWork(), rawDraft: 'draft' })).toBe(false);
  });
});

describe('browserWorkStorage', () => {
  it('sets an unreadable value aside under its own key', () => {
    const kv = memoryStorage();
    kv.setItem(BROWSER_WORK_KEY, 'garbage');
    const storage = browserWorkStorage(kv, () => 42);
    storage.setAside!();
    expect(kv.getItem(`${BROWSER_WORK_KEY}.unreadable-42`)).toBe('garbage');
    expect(kv.getItem(BROWSER_WORK_KEY)).toBe('garbage');
  });
});

describe('createWorkAutosave', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  function harness(stored: string | null, storage: Partial<WorkStorage> = {}) {
    let work = defaultWork();
    const listeners = new Set<() => void>();
    const writes: string[] = [];
    const calls: string[] = [];
    const errors: [string, unknown][] = [];
    const store: WorkStorage = {
      read: async () => stored,
      write: async (text) => {
        calls.push('write');
        writes.push(text);
      },
      setAside: async () => void calls.push('setAside'),
      ...storage,
    };
    const autosave = createWorkAutosave({
      storage: store,
      getWork: () => work,
      restore: (fields) => {
        work = { ...work, ...fields, past: [], futurePages: [] };
      },
      subscribe: (l) => {
        listeners.add(l);
        return () => listeners.delete(l);
      },
      onError: (stage, e) => errors.push([stage, e]),
      now: () => 1234,
    });
    const change = (fields: Partial<CarouselWork>) => {
      work = { ...work, ...fields };
      listeners.forEach((l) => l());
    };
    return { autosave, change, writes, calls, errors, work: () => work };
  }

  it('restores a saved work into an empty one and writes nothing while idle', async () => {
    const saved = serializeWorkSnapshot({ ...defaultWork(), pages: ['Saved'] }, 1);
    const h = harness(saved);
    await h.autosave.ready;
    expect(h.work().pages).toEqual(['Saved']);
    await vi.advanceTimersByTimeAsync(5000);
    expect(await h.autosave.flush()).toBe(true);
    expect(h.writes).toEqual([]);
  });

  it('saves 800 ms after the last change, with the time of the write', async () => {
    const h = harness(null);
    await h.autosave.ready;
    h.change({ pages: ['A'] });
    await vi.advanceTimersByTimeAsync(500);
    h.change({ pages: ['AB'] });
    await vi.advanceTimersByTimeAsync(799);
    expect(h.writes).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(h.writes).toHaveLength(1);
    expect(JSON.parse(h.writes[0])).toMatchObject({ savedAt: 1234, work: { pages: ['AB'] } });
  });

  it('moves an unreadable saved work aside before the first write', async () => {
    const h = harness('{ broken');
    await h.autosave.ready;
    h.change({ pages: ['new'] });
    expect(await h.autosave.flush()).toBe(true);
    expect(h.calls).toEqual(['setAside', 'write']);
    expect(h.errors).toEqual([]);
  });

  it('writes nothing over an unreadable work when the storage cannot set it aside', async () => {
    const h = harness('{ broken', { setAside: undefined });
    await h.autosave.ready;
    h.change({ pages: ['new'] });
    expect(await h.autosave.flush()).toBe(false);
    expect(h.writes).toEqual([]);
    expect(h.errors[0][0]).toBe('write');
    expect(String(h.errors[0][1])).toContain('workErr.unreadable');
  });

  it('reports a failed read and sets aside before writing', async () => {
    const h = harness(null, { read: async () => Promise.reject(new Error('io')) });
    await h.autosave.ready;
    expect(h.errors.map((e) => e[0])).toEqual(['read']);
    h.change({ pages: ['x'] });
    await h.autosave.flush();
    expect(h.calls).toEqual(['setAside', 'write']);
  });

  it('writes again after a failed write', async () => {
    let fail = true;
    const writes: string[] = [];
    const h = harness(null, {
      write: async (text) => {
        if (fail) throw new Error('disk full');
        writes.push(text);
      },
    });
    await h.autosave.ready;
    h.change({ pages: ['x'] });
    expect(await h.autosave.flush()).toBe(false);
    fail = false;
    expect(await h.autosave.flush()).toBe(true);
    expect(writes).toHaveLength(1);
  });

  it('saves work typed before the read finished and does not restore over it', async () => {
    let release: (text: string | null) => void = () => {};
    const h = harness(null, { read: () => new Promise((resolve) => (release = resolve)) });
    h.change({ pages: ['typed early'] });
    release(serializeWorkSnapshot({ ...defaultWork(), pages: ['old'] }, 1));
    await h.autosave.ready;
    expect(h.work().pages).toEqual(['typed early']);
    await vi.advanceTimersByTimeAsync(800);
    expect(JSON.parse(h.writes[0]).work.pages).toEqual(['typed early']);
  });

  it('stops listening', async () => {
    const h = harness(null);
    await h.autosave.ready;
    h.autosave.stop();
    h.change({ pages: ['late'] });
    await vi.advanceTimersByTimeAsync(2000);
    expect(h.writes).toEqual([]);
  });
});
