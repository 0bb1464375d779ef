import { describe, expect, it } from 'vitest';
import {
  clampCrop,
  clampFrameSize,
  dabDiameter,
  dabRadius,
  isUpright,
  lassoWith,
  linkedSide,
  marqueeRect,
  pageSide,
  ratioFrame,
  rotatedCentre,
  segmentDabs,
  sizeFactors,
  straightenedFrame,
} from './rules';

describe('dabs', () => {
  it.each([
    // brush size, image scale → radius in image pixels, diameter
    [1, 0.25, 2, 4],
    [1, 4, 1, 2],
    [120, 1, 60, 120],
    [200, 0.05, 2000, 2048],
  ])('a %s px brush on an image shown at %s: radius %s, diameter %s', (size, scale, radius, diameter) => {
    expect(dabRadius(size, scale)).toBe(radius);
    expect(dabDiameter(dabRadius(size, scale))).toBe(diameter);
  });

  it('spaces dabs at 0.35 of the radius along a segment, the last on its end', () => {
    const dabs = segmentDabs({ x: 0, y: 0 }, { x: 70, y: 0 }, 20);
    expect(dabs).toHaveLength(10);
    expect(dabs.at(-1)).toEqual({ x: 70, y: 0 });
    expect(segmentDabs({ x: 5, y: 5 }, { x: 5, y: 5 }, 20)).toEqual([{ x: 5, y: 5 }]);
  });

  it.each([
    [0, true],
    [360.005, true],
    [-0.009, true],
    [0.02, false],
    [90, false],
  ])('an angle of %s° is upright: %s', (angle, upright) => expect(isUpright(angle)).toBe(upright));
});

describe('selections', () => {
  it('discards a marquee under 4 px either way; Shift makes a square of the larger side', () => {
    expect(marqueeRect({ x: 10, y: 10 }, { x: 13, y: 60 }, false)).toBeNull();
    expect(marqueeRect({ x: 50, y: 50 }, { x: 10, y: 40 }, false)).toEqual({ x: 10, y: 40, w: 40, h: 10 });
    expect(marqueeRect({ x: 50, y: 50 }, { x: 10, y: 40 }, true)).toEqual({ x: 10, y: 10, w: 40, h: 40 });
  });

  it('adds lasso points only when the pointer moved more than 2.5 screen pixels', () => {
    const start = [{ x: 0, y: 0 }];
    expect(lassoWith(start, { x: 2, y: 0 }, 1)).toBe(start);
    expect(lassoWith(start, { x: 2, y: 0 }, 2)).toHaveLength(2);
  });
});

describe('the crop', () => {
  const page = { w: 1000, h: 800 };

  it.each([
    [{ x: -50, y: -20, w: 300, h: 200 }, { x: 0, y: 0, w: 300, h: 200 }],
    [{ x: 995, y: 10, w: 100, h: 100 }, { x: 992, y: 10, w: 8, h: 100 }],
    [{ x: 10, y: 10, w: 2, h: 1 }, { x: 10, y: 10, w: 8, h: 8 }],
    [{ x: 100, y: 100, w: 5000, h: 5000 }, { x: 100, y: 100, w: 900, h: 700 }],
  ])('%j is cropped as %j', (area, crop) => expect(clampCrop(area, page)).toEqual(crop));

  it('makes the largest frame of a ratio, centred and kept inside the page', () => {
    expect(ratioFrame(page, '1:1')).toEqual({ x: 100, y: 0, w: 800, h: 800 });
    expect(ratioFrame(page, '16:9')).toEqual({ x: 0, y: 118.75, w: 1000, h: 562.5 });
    expect(ratioFrame(page, '4:5', { x: 950, y: 400 })).toEqual({ x: 360, y: 0, w: 640, h: 800 });
    expect(ratioFrame(page, 'free')).toEqual({ x: 0, y: 0, w: 1000, h: 800 });
    expect(clampFrameSize({ x: 990, y: -5, w: 3, h: 2000 }, page)).toEqual({ x: 984, y: 0, w: 16, h: 800 });
  });

  it('shrinks a straightened frame until its corners lie inside the turned image', () => {
    const frame = straightenedFrame({ x: 0, y: 0, w: 1000, h: 800 }, { centre: { x: 500, y: 400 }, w: 1000, h: 800, angle: 10 });
    expect(frame.w / frame.h).toBeCloseTo(1.25, 6);
    expect(frame.w).toBeLessThan(1000);
    expect(frame.w).toBeGreaterThan(700);
    const a = (-10 * Math.PI) / 180;
    for (const [x, y] of [[frame.x, frame.y], [frame.x + frame.w, frame.y], [frame.x, frame.y + frame.h], [frame.x + frame.w, frame.y + frame.h]]) {
      const dx = x - 500;
      const dy = y - 400;
      expect(Math.abs(dx * Math.cos(a) - dy * Math.sin(a))).toBeLessThanOrEqual(499.5 + 1e-6);
      expect(Math.abs(dx * Math.sin(a) + dy * Math.cos(a))).toBeLessThanOrEqual(399.5 + 1e-6);
    }
    expect(straightenedFrame({ x: 100, y: 100, w: 200, h: 200 }, { centre: { x: 500, y: 400 }, w: 1000, h: 800, angle: 0 })).toEqual({ x: 100, y: 100, w: 200, h: 200 });
  });
});

describe('page transforms', () => {
  const page = { w: 1000, h: 600 };

  it.each([
    ['right', { x: 600 - 100, y: 200 }],
    ['left', { x: 100, y: 1000 - 200 }],
    ['half', { x: 800, y: 500 }],
  ] as const)('turning %s maps the centre (200, 100) to %j', (kind, to) => expect(rotatedCentre(kind, { x: 200, y: 100 }, page)).toEqual(to));

  it.each([
    ['1200', 1200],
    ['3', 8],
    ['99999', 8192],
    ['abc', 1080],
    ['', 1080],
    [640.4, 640],
  ])('a typed side of %j is %s', (typed, side) => expect(pageSide(typed)).toBe(side));

  it('does nothing for sizes within 0.001 of the page, and keeps proportions when linked', () => {
    expect(sizeFactors(page, 1000.5, 600.3)).toBeNull();
    expect(sizeFactors(page, 500, 600)).toEqual({ fx: 0.5, fy: 1 });
    expect(linkedSide(500, 1000, 600)).toBe(300);
  });
});
