import { describe, expect, it } from 'vitest';
import { outsideBands, straightBox } from './pageClip';

const page = { type: 'Rect', left: 0, top: 0, width: 1080, height: 1350, scaleX: 1, scaleY: 1, angle: 0, skewX: 0, skewY: 0, originX: 'left', originY: 'top' } as const;
const matrix = (a: number, d: number, e: number, f: number, b = 0, c = 0) => ({ a, b, c, d, e, f });

describe('the page clip as cleared bands', () => {
  it.each([
    // box, bands cleared around it on a 100 × 80 surface
    ['a box inside', [10, 5, 90, 75], [[0, 0, 100, 5], [0, 75, 100, 5], [0, 5, 10, 70], [90, 5, 10, 70]]],
    ['pixels the edge crosses are kept', [10.4, 5.6, 89.5, 74.2], [[0, 0, 100, 5], [0, 75, 100, 5], [0, 5, 10, 70], [90, 5, 10, 70]]],
    ['a box filling the surface', [0, 0, 100, 80], []],
    ['a box larger than the surface', [-20, -10, 140, 95], []],
    ['a box partly off the surface', [-20, 20, 50, 95], [[0, 0, 100, 20], [50, 20, 50, 60]]],
    ['a box given right to left', [90, 75, 10, 5], [[0, 0, 100, 5], [0, 75, 100, 5], [0, 5, 10, 70], [90, 5, 10, 70]]],
    ['a box off the surface altogether', [120, 10, 150, 20], [[0, 0, 100, 10], [0, 20, 100, 60], [0, 10, 100, 10]]],
  ] as const)('%s', (_what, [x0, y0, x1, y1], rects) => {
    expect(outsideBands(100, 80, x0, y0, x1, y1).rects).toEqual(rects);
  });

  it('finds the page through the view and the surface scale, and only a page seen straight', () => {
    expect(straightBox(matrix(0.5, 0.5, 20, 10), page)).toEqual([20, 10, 560, 685]);
    expect(straightBox(matrix(0.5, 0.5, 20, 10), { ...page, scaleX: 2 })).toEqual([20, 10, 1100, 685]);
    expect(straightBox(matrix(0.5, 0.5, 0, 0, 0.1, 0), page)).toBeNull();
    expect(straightBox(matrix(1, 1, 0, 0), { ...page, angle: 3 })).toBeNull();
    expect(straightBox(matrix(1, 1, 0, 0), { ...page, originX: 'center' })).toBeNull();
    expect(straightBox(matrix(1, 1, 0, 0), { ...page, type: 'Circle' })).toBeNull();
  });
});
