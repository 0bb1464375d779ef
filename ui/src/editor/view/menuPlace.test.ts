import { describe, expect, it } from 'vitest';
import { menuPlace } from './menuPlace';

describe('menuPlace', () => {
  const view = { w: 980, h: 635 };
  const menu = { w: 224, h: 170 };
  it.each([
    ['fits at the point', { x: 300, y: 200 }, { left: 300, top: 200 }],
    ['opens upward near the bottom', { x: 300, y: 600 }, { left: 300, top: 430 }],
    ['moves left near the right edge', { x: 900, y: 200 }, { left: 752, top: 200 }],
    ['both near the bottom right corner', { x: 960, y: 630 }, { left: 752, top: 460 }],
    ['stays in a window shorter than itself', { x: 10, y: 100 }, { left: 10, top: 4 }, { w: 980, h: 150 }],
  ])('%s', (_, at, want, inView = view) => {
    expect(menuPlace(at, menu, inView)).toEqual(want);
  });
});
