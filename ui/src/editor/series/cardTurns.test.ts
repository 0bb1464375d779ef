import { describe, expect, it } from 'vitest';
import { firstCardFirst, type FrameClock } from './cardTurns';

function clock(hidden = false) {
  const frames: (() => void)[] = [];
  const c: FrameClock = { nextFrame: (run) => frames.push(run), hidden: () => hidden };
  return { c, frame: () => frames.splice(0).forEach((run) => run()), pending: () => frames.length };
}

const settled = async (p: Promise<void>) => {
  let done = false;
  void p.then(() => (done = true));
  await new Promise((r) => setTimeout(r, 0));
  return done;
};

describe('firstCardFirst', () => {
  it('lets the first card draw at once and the others after a frame has shown it', async () => {
    const { c, frame, pending } = clock();
    const turns = firstCardFirst(c);
    const first = turns.take();
    const second = turns.take();
    const third = turns.take();
    expect(await settled(first.ready)).toBe(true);
    expect(await settled(second.ready)).toBe(false);
    // Only the first card's end counts, and only once.
    second.done();
    third.done();
    expect(pending()).toBe(0);
    first.done();
    first.done();
    expect(pending()).toBe(1);
    expect(await settled(third.ready)).toBe(false);
    frame();
    expect(await settled(second.ready)).toBe(true);
    expect(await settled(third.ready)).toBe(true);
    expect(await settled(turns.shown)).toBe(true);
    // A card asking later goes at once.
    expect(await settled(turns.take().ready)).toBe(true);
  });

  it('waits for no frame while the window is hidden', async () => {
    const { c, pending } = clock(true);
    const turns = firstCardFirst(c);
    turns.take().done();
    expect(pending()).toBe(0);
    expect(await settled(turns.take().ready)).toBe(true);
  });
});
