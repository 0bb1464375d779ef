import { describe, expect, it } from 'vitest';
import { NAMED, drawNamed, type DrawingName } from './composite';
import { Replayer } from './replay';

/** A context that writes down what is done to it (pictures by their name). */
function loggingContext(log: string[], name = 'ctx') {
  const show = (a: unknown) => (typeof a === 'object' && a !== null && 'name' in a ? String((a as { name: string }).name) : Array.isArray(a) ? `[${a.join(' ')}]` : String(a));
  return new Proxy({} as Record<string | symbol, unknown>, {
    get: (_t, key) => (typeof key === 'string' ? (...args: unknown[]) => void log.push(`${name}.${key}(${args.map(show).join(',')})`) : undefined),
    set: (_t, key, value) => {
      log.push(`${name}.${String(key)}=${show(value)}`);
      return true;
    },
  }) as unknown as CanvasRenderingContext2D;
}

/** Any drawing by its name, with arguments of the table. */
const draw = drawNamed as (ctx: CanvasRenderingContext2D, name: DrawingName, ...args: unknown[]) => void;

const picture = { name: 'picture', width: 10, height: 10 } as unknown as HTMLCanvasElement;

// Each drawing with arguments that make it draw twice.
const cases: [DrawingName, unknown[]][] = [
  ['backdropParts', [[0, 0, 5, 5, 5, 0, 5, 5], 1.5, -2, picture, false, -3, -4, 20, 30]],
  ['colourParts', [[0, 0, 5, 5, 0, 5, 5, 5], 0, 2, '#123456', 10, 10]],
  ['copies', [picture, [0, 0, 2, 3, 4, 5, 1, 1, 2, 2, 7, 7]]],
  ['rimBands', [picture, [0, 0, 10, 2, 0, 8, 10, 2], 1, 1, 1.25, 1.5, 8.5, 8, 3]],
];

describe('named drawings', () => {
  it.each(cases)('%s leaves the context as it found it', (name, args) => {
    const log: string[] = [];
    draw(loggingContext(log), name, ...args);
    expect(log.filter((c) => /drawImage|fillRect/.test(c))).toHaveLength(2);
    // Every change of state lies between a save and its restore.
    let depth = 0;
    for (const call of log) {
      if (call.endsWith('.save()')) depth++;
      else if (call.endsWith('.restore()')) depth--;
      else if (/=|setTransform|clip\(/.test(call)) expect(depth, call).toBeGreaterThan(0);
      expect(depth).toBeGreaterThanOrEqual(0);
    }
    expect(depth).toBe(0);
  });

  it.each(cases)('%s written down as one call draws on the worker what it draws on the page', (name, args) => {
    // The page's own canvas.
    const direct: string[] = [];
    draw(loggingContext(direct, 'c1'), name, ...args);
    // Recording: one call, the picture named by its id; the worker resolves it to its own canvas.
    const written: unknown[][] = [];
    const recording = { [NAMED]: (drawing: string, rest: unknown[]) => written.push([1, 'named', drawing, ...rest.map((a) => (a === picture ? { s: 2 } : a))]) };
    draw(recording as unknown as CanvasRenderingContext2D, name, ...args);
    expect(written).toHaveLength(1);
    const replayed: string[] = [];
    let made = 0;
    // The worker's surfaces: 1 drawn on, 2 the picture (named as the page's own picture).
    const replayer = new Replayer((width, height) => (++made === 1 ? { canvas: { width, height }, ctx: loggingContext(replayed, 'c1') } : { canvas: picture, ctx: loggingContext([]) }));
    replayer.surface({ id: 1, width: 10, height: 10, alpha: true });
    replayer.surface({ id: 2, width: 10, height: 10, alpha: true });
    replayer.run(written as never);
    expect(replayed).toEqual(direct);
  });

  it('an unknown name fails the frame', () => {
    const replayer = new Replayer((width, height) => ({ canvas: { width, height }, ctx: loggingContext([]) }));
    replayer.surface({ id: 1, width: 4, height: 4, alpha: true });
    expect(() => replayer.run([[1, 'named', 'constructor']])).toThrow(/no named drawing constructor/);
  });
});
