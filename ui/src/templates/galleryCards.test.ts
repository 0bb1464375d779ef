import { describe, expect, it } from 'vitest';
import { createCardQueue, STILL_MS, type CardImage, type CardPage } from './galleryCards';

// A queue on a hand-moved clock: sleeping moves the clock on, a painted frame takes 16 ms.
function setup(drawFails = new Set<string>()) {
  let now = 1000;
  const steps: string[] = [];
  const drawnAt = new Map<string, number>();
  const queue = createCardQueue({
    now: () => now,
    sleep: async (ms) => {
      now += ms;
    },
    afterPaint: async () => {
      now += 16;
    },
    draw: async (page, side) => {
      steps.push(`draw ${page.canvas} @${side}`);
      drawnAt.set(page.canvas, now);
      if (drawFails.has(page.canvas)) throw new Error('draw failed');
      return `img:${page.canvas}`;
    },
  });
  const shown = new Map<string, CardImage | null>();
  const card = (key: string, opts: { near?: () => boolean; page?: CardPage | null; onBuild?: () => void } = {}) =>
    queue.request({
      key,
      near: opts.near ?? (() => true),
      build: () => {
        steps.push(`build ${key}`);
        opts.onBuild?.();
        return opts.page === undefined ? { canvas: key, width: 1080, height: 1350 } : opts.page;
      },
      side: () => 250,
      done: (image) => shown.set(key, image),
    });
  const settle = async () => {
    for (let i = 0; i < 50; i++) await new Promise((r) => setTimeout(r, 0));
  };
  return { queue, steps, drawnAt, shown, card, settle, at: () => now };
}

describe('gallery cards', () => {
  it('builds and draws one step at a time, in view first, and keeps each image', async () => {
    const t = setup();
    t.card('far', { near: () => false });
    t.card('a');
    t.card('b');
    await t.settle();
    expect(t.steps).toEqual(['build a', 'draw a @250', 'build b', 'draw b @250', 'build far', 'draw far @250']);
    // The first card in view of an idle queue goes at once; then one painted frame before each card, its page
    // built and drawn in the same step.
    expect(['a', 'b', 'far'].map((k) => t.drawnAt.get(k))).toEqual([1000, 1016, 1032]);
    expect(t.shown.get('a')).toEqual({ src: 'img:a', width: 1080, height: 1350 });
    expect(t.queue.cached('far')).toEqual({ src: 'img:far', width: 1080, height: 1350 });
    // A card of the same template shown again is answered from the cache, nothing drawn.
    t.steps.length = 0;
    t.card('a');
    await t.settle();
    expect(t.steps).toEqual([]);
  });

  it('waits for a painted frame before the first card when none in view waits', async () => {
    const t = setup();
    t.card('far', { near: () => false });
    await t.settle();
    expect(t.drawnAt.get('far')).toBe(1016);
  });

  it('takes no step while the gallery moves, and goes on once it has been still', async () => {
    const t = setup();
    t.queue.moved();
    const movedAt = t.at();
    let builtAt = 0;
    t.card('a', { onBuild: () => (builtAt = t.at()) });
    await t.settle();
    expect(builtAt - movedAt).toBeGreaterThanOrEqual(STILL_MS);
    // Moving between the build and the draw holds the draw back as well.
    const s = setup();
    let movedAgainAt = 0;
    s.card('b', {
      onBuild: () => {
        s.queue.moved();
        movedAgainAt = s.at();
      },
    });
    await s.settle();
    expect(s.steps).toEqual(['build b', 'draw b @250']);
    expect(s.drawnAt.get('b')! - movedAgainAt).toBeGreaterThanOrEqual(STILL_MS);
    expect(s.shown.get('b')?.src).toBe('img:b');
  });

  it('tells once the gallery has been still: soon when it is, a while after the last move, never once cancelled', async () => {
    const t = setup();
    const told: string[] = [];
    t.queue.whenStill(() => told.push(`still @${t.at()}`));
    await t.settle();
    t.queue.moved();
    t.queue.whenStill(() => told.push(`after a move @${t.at()}`));
    const stop = t.queue.whenStill(() => told.push('cancelled'));
    stop();
    await t.settle();
    expect(told).toEqual(['still @1000', `after a move @${1000 + STILL_MS}`]);
  });

  it('drops cancelled cards, marks a page that cannot be built, and does not keep a failed drawing', async () => {
    const t = setup(new Set(['bad']));
    const cancel = t.card('gone');
    cancel();
    t.card('empty', { page: null });
    t.card('throws', {
      onBuild: () => {
        throw new Error('no look');
      },
    });
    t.card('bad');
    await t.settle();
    expect(t.steps).toEqual(['build empty', 'build throws', 'build bad', 'draw bad @250']);
    expect(t.shown.get('empty')).toBeNull();
    expect(t.shown.get('throws')).toBeNull();
    expect(t.shown.has('gone')).toBe(false);
    expect(t.shown.has('bad')).toBe(false);
    expect(t.queue.cached('bad')).toBeUndefined();
  });

  it('tells once a card near the view is drawn or none waits: at once, after the first near one drawn, past a cancelled or failed one', async () => {
    const t = setup(new Set(['bad']));
    const told: string[] = [];
    const drawn = () => t.steps.filter((s) => s.startsWith('draw')).join(', ');
    t.queue.whenNearDrawn(() => told.push('empty queue'));
    expect(told).toEqual(['empty queue']);
    // Only far cards wait: nothing near is left to draw.
    t.card('far', { near: () => false });
    t.queue.whenNearDrawn(() => told.push(`far only after "${drawn()}"`));
    t.card('a');
    t.queue.whenNearDrawn(() => told.push(`after "${drawn()}"`));
    await t.settle();
    expect(told).toEqual(['empty queue', 'far only after ""', 'after "draw a @250"']);
    // A near card cancelled, and one whose drawing failed, no longer wait.
    const cancel = t.card('gone');
    t.queue.whenNearDrawn(() => told.push('after the cancelled one'));
    cancel();
    t.card('bad');
    t.queue.whenNearDrawn(() => told.push(`after "${drawn()}"`));
    await t.settle();
    expect(told.slice(3)).toEqual(['after the cancelled one', 'after "draw a @250, draw far @250, draw bad @250"']);
    // Cancelled before it was told, a listener is not told.
    t.card('c');
    const stop = t.queue.whenNearDrawn(() => told.push('cancelled'));
    stop();
    await t.settle();
    expect(told).not.toContain('cancelled');
  });
});
