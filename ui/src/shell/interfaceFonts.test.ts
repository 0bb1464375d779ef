import { afterEach, describe, expect, it, vi } from 'vitest';
import { firstFamilies, loadInterfaceFaces, type FaceSetLike } from './interfaceFonts';

const face = (family: string, weight: string, style = 'normal') => ({ family, weight, style });

function faceSet(faces: ReturnType<typeof face>[], load: (font: string) => Promise<unknown>): FaceSetLike & { asked: string[] } {
  const asked: string[] = [];
  return {
    asked,
    [Symbol.iterator]: () => faces[Symbol.iterator](),
    load: (font: string) => {
      asked.push(font);
      return load(font);
    },
  };
}

afterEach(() => vi.useRealTimers());

describe('the interface faces read before the first render', () => {
  it.each([
    ['"Schibsted Grotesk", sans-serif', 'Schibsted Grotesk'],
    ["'Geist Mono', monospace", 'Geist Mono'],
    ['sans-serif', 'sans-serif'],
    ['', null],
  ])('takes the first family of %j', (stack, family) => {
    expect([...firstFamilies([stack])]).toEqual(family === null ? [] : [family]);
  });

  it('loads each weight and style of the interface families once, and no other family', async () => {
    const faces = faceSet(
      [
        // Two subsets of one weight are two faces: one load picks the text's own.
        face('"Schibsted Grotesk"', '400'),
        face('"Schibsted Grotesk"', '400'),
        face('"Schibsted Grotesk"', '700'),
        // A variable face covers a range of weights: one load reads it.
        face('"Schibsted Grotesk"', '500 800'),
        face('Geist Mono', '500', 'italic'),
        face('"EB Garamond"', '400'),
      ],
      () => Promise.resolve([]),
    );
    await loadInterfaceFaces(faces, new Set(['Schibsted Grotesk', 'Geist Mono']), 200);
    expect(faces.asked.sort()).toEqual([
      'italic 500 16px "Geist Mono"',
      'normal 400 16px "Schibsted Grotesk"',
      'normal 500 16px "Schibsted Grotesk"',
      'normal 700 16px "Schibsted Grotesk"',
    ]);
  });

  it.each([
    // A failure lets the render go at once, a load that hangs at the limit.
    ['never settles', () => new Promise<never>(() => {}), false],
    ['fails', () => Promise.reject(new Error('network')), true],
  ])('lets the render go when a load %s', async (_, load, beforeTheLimit) => {
    vi.useFakeTimers();
    let done = false;
    void loadInterfaceFaces(faceSet([face('Geist Mono', '400')], load), new Set(['Geist Mono']), 200).then(() => (done = true));
    await vi.advanceTimersByTimeAsync(199);
    expect(done).toBe(beforeTheLimit);
    await vi.advanceTimersByTimeAsync(1);
    expect(done).toBe(true);
  });
});
