import { describe, expect, it } from 'vitest';
import { drawnSize, FilmPlayer, type FilmFrame, type FilmFrameSource } from './filmPlayer';

// A film of frames at the given times; each frame's canvas is named by its time.
function fakeFilm(times: number[], duration: number, { decodeMs = 0, clock }: { decodeMs?: number; clock?: { t: number } } = {}) {
  const log = { opened: [] as number[], stills: [] as number[], disposed: false };
  const frame = (t: number): FilmFrame => ({ canvas: { t } as unknown as HTMLCanvasElement, timestamp: t });
  const source: FilmFrameSource = {
    duration,
    frameSize: { width: 9, height: 16 },
    async frameAt(t) {
      log.stills.push(t);
      await new Promise((r) => setTimeout(r, 5));
      return frame([...times].reverse().find((x) => x <= t) ?? times[0]);
    },
    async *framesFrom(t) {
      log.opened.push(t);
      for (const x of times) {
        if (x < t - 1e-9) continue;
        if (clock) clock.t += decodeMs;
        yield frame(x);
      }
    },
    dispose() {
      log.disposed = true;
    },
  };
  return { source, log };
}

function fakeClock() {
  const clock = { t: 1000 };
  // A paint every 16 ms of its own time, each a task of its own.
  return { clock, deps: { now: () => clock.t, nextFrame: (cb: () => void) => void setTimeout(() => ((clock.t += 16), cb()), 0) } };
}

const until = async (test: () => boolean) => {
  for (let i = 0; i < 2000 && !test(); i++) await new Promise((r) => setTimeout(r, 0));
  expect(test()).toBe(true);
};

const drawnTime = (c: unknown) => (c as { t: number }).t;

describe('film player', () => {
  it('plays the frames in order at their times and loops back to the start', async () => {
    const { clock, deps } = fakeClock();
    const { source, log } = fakeFilm([0, 0.5, 1], 1.5);
    const drawn: { t: number; at: number }[] = [];
    const player = new FilmPlayer(source, (c) => drawn.push({ t: drawnTime(c), at: clock.t }), { loop: true, deps });
    player.play();
    await until(() => drawn.length >= 5);
    player.dispose();
    expect(drawn.slice(0, 5).map((d) => d.t)).toEqual([0, 0.5, 1, 0, 0.5]);
    // Each frame waits for its time: half a second apart, within one paint.
    expect(drawn[1].at - drawn[0].at).toBeGreaterThanOrEqual(496);
    expect(drawn[1].at - drawn[0].at).toBeLessThan(520);
    expect(log.opened.slice(0, 2)).toEqual([0, 0]);
    expect(player.state.drawn).toBe(true);
  });

  it('without looping stops at the end, and plays again from the start', async () => {
    const { deps } = fakeClock();
    const { source, log } = fakeFilm([0, 0.5], 1);
    const states: boolean[] = [];
    const player = new FilmPlayer(source, () => {}, { deps, onState: (s) => states.push(s.playing) });
    player.play();
    await until(() => !player.state.playing);
    expect(player.state.time).toBe(1);
    player.play();
    await until(() => log.opened.length === 2);
    expect(log.opened).toEqual([0, 0]);
    player.dispose();
  });

  it('draws a frame decoded late at once and lets the clock wait for it', async () => {
    const { clock, deps } = fakeClock();
    const { source } = fakeFilm([0, 0.04, 0.08, 0.12], 0.16, { decodeMs: 100, clock });
    const drawn: number[] = [];
    const player = new FilmPlayer(source, (c) => drawn.push(drawnTime(c)), { deps });
    player.play();
    await until(() => !player.state.playing);
    // Every frame is shown, none is dropped for being late.
    expect(drawn).toEqual([0, 0.04, 0.08, 0.12]);
  });

  it('shows only the newest of several quick seeks', async () => {
    const { source, log } = fakeFilm([0, 1, 2, 3], 4);
    const drawn: number[] = [];
    const player = new FilmPlayer(source, (c) => drawn.push(drawnTime(c)));
    player.seek(1);
    player.seek(2);
    player.seek(3.5);
    await until(() => drawn.length > 0 && log.stills.length === 2);
    await new Promise((r) => setTimeout(r, 20));
    expect(log.stills).toEqual([1, 3.5]);
    expect(drawn).toEqual([3]);
    expect(player.state.time).toBe(3.5);
  });

  it('draws nothing once paused or disposed, and disposes the film once', async () => {
    const { deps } = fakeClock();
    const { source, log } = fakeFilm([0, 0.5, 1, 1.5], 2);
    let count = 0;
    const player = new FilmPlayer(source, () => count++, { loop: true, deps });
    player.play();
    await until(() => count >= 1);
    player.pause();
    const paused = count;
    await new Promise((r) => setTimeout(r, 20));
    expect(count).toBe(paused);
    player.dispose();
    player.dispose();
    player.play();
    player.seek(1);
    await new Promise((r) => setTimeout(r, 20));
    expect(count).toBe(paused);
    expect(log.disposed).toBe(true);
  });

  it.each([
    ['a 1080 × 1920 film in the preview box', 1080, 1920, { width: 720, height: 1280 }],
    ['a small film keeps its size', 540, 960, { width: 540, height: 960 }],
    ['a landscape film', 3840, 2160, { width: 720, height: 405 }],
  ])('draws %s at its own shape', (_name, w, h, size) => {
    expect(drawnSize(w, h, { width: 720, height: 1280 })).toEqual(size);
  });
});
