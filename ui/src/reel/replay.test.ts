import { describe, expect, it } from 'vitest';
import { STATE_PROPERTIES, type Op } from './recording';
import { Replayer, type FrameJob, type Step } from './replay';

/** Surfaces whose contexts write down what is done to them, in one log. */
function logged() {
  const log: string[] = [];
  let made = 0;
  const replayer = new Replayer((width, height) => {
    const name = `c${++made}`;
    const ctx = new Proxy({} as Record<string, unknown>, {
      get: (_t, key) => (typeof key === 'string' ? (...args: unknown[]) => void log.push(`${name}.${key}(${args.join(',')})`) : undefined),
      set: (_t, key, value) => {
        log.push(`${name}.${String(key)}=${String(value)}`);
        return true;
      },
    });
    return { canvas: { width, height }, ctx: ctx as unknown as CanvasRenderingContext2D };
  });
  return { log, replayer };
}

const surfaces = [
  { id: 1, width: 4, height: 4, alpha: false },
  { id: 2, width: 4, height: 4, alpha: true },
];
const job = (index: number, steps: Step[], drop?: number[]): FrameJob => ({ index, timestamp: 0, duration: 1, surfaces, steps, out: 1, ...(drop ? { drop } : {}) });

describe('recorded drawings replayed', () => {
  const written: Op[] = [[1, 'save'], [1, 'transform', 2, 0, 0, 2, 5, 5], [1, 'fillRect', 0, 0, 1, 1], [1, 'restore']];

  it.each([
    // where the drawing is called, what the worker then does
    ['on the surface it was written on', 1, 'c1'],
    ['on another surface, inside its transform', 2, 'c2'],
  ])('%s', (_name, on, ctx) => {
    const { log, replayer } = logged();
    replayer.frame(job(0, [{ macros: [{ id: 9, ops: written }] }, { ops: [[on, 'translate', 3, 0], [on, 'macro', 9]] }]));
    // Kept for later frames: sent once, drawn again by its id.
    replayer.frame(job(1, [{ ops: [[on, 'macro', 9]] }]));
    const calls = [`${ctx}.save()`, `${ctx}.transform(2,0,0,2,5,5)`, `${ctx}.fillRect(0,0,1,1)`, `${ctx}.restore()`];
    expect(log).toEqual([`${ctx}.translate(3,0)`, ...calls, ...calls]);
  });

  it('a dropped drawing is not drawn from: the frame fails', () => {
    const { replayer } = logged();
    replayer.frame(job(0, [{ macros: [{ id: 9, ops: written }] }, { ops: [[1, 'macro', 9]] }], [9]));
    expect(() => replayer.frame(job(1, [{ ops: [[1, 'macro', 9]] }]))).toThrow(/no drawing 9/);
  });

  it('a surface\'s state sets its transform, every carried property in order, then its line dash', () => {
    const { log, replayer } = logged();
    const values = STATE_PROPERTIES.map((p, i) => `${p}-${i}`);
    replayer.frame(job(0, [{ ops: [[2, 'state', [1, 0, 0, 1, 7, 8], values, [3, 1]]] }]));
    expect(log).toEqual(['c2.setTransform(1,0,0,1,7,8)', ...STATE_PROPERTIES.map((p, i) => `c2.${p}=${values[i]}`), 'c2.setLineDash(3,1)']);
  });
});
