import { describe, expect, it } from 'vitest';
import { buildReelPlan } from './engine';
import { page, reel } from './fixtures';
import { cardShadowGeometry, clampRadius, coveredCross, coveredRect, coverFit, intersectRect, kenBurnsCrop, matchScenes, rectMinus, rectMinusAll, revealAlphas, revealStep, scenesToPrefetch, scenesToUnload, stretchedPieces, transparentMargins, wordStarts, type Rect } from './frameMath';

const chars = (text: string) => [...text];

describe('ken-burns crop', () => {
  const start = { cropX: 100, cropY: 50, width: 1000, height: 800, scaleX: 0.5, scaleY: 0.5 };

  it.each([
    // zoom, panX, panY → crop x, crop y, width, height, scale
    [1, 0, 0, 100, 50, 1000, 800, 0.5],
    [1.1, 0, 0, 100 + (1000 - 1000 / 1.1) / 2, 50 + (800 - 800 / 1.1) / 2, 1000 / 1.1, 800 / 1.1, 0.55],
    [1.1, -1, -1, 100, 50, 1000 / 1.1, 800 / 1.1, 0.55],
    [1.1, 1, 1, 100 + 1000 - 1000 / 1.1, 50 + 800 - 800 / 1.1, 1000 / 1.1, 800 / 1.1, 0.55],
    // a zoom below 1 never shows beyond the picture
    [0.8, 0, 0, 100, 50, 1000, 800, 0.5],
  ])('zoom %f pan %f/%f', (zoom, panX, panY, x, y, w, h, scale) => {
    const c = kenBurnsCrop(start, zoom, panX, panY);
    expect(c.cropX).toBeCloseTo(x, 6);
    expect(c.cropY).toBeCloseTo(y, 6);
    expect(c.width).toBeCloseTo(w, 6);
    expect(c.height).toBeCloseTo(h, 6);
    expect(c.scaleX).toBeCloseTo(scale, 6);
    // the object keeps its size on the page
    expect(c.width * c.scaleX).toBeCloseTo(start.width * start.scaleX, 6);
  });
});

describe('cover fit and rounded corners', () => {
  it.each([
    [{ x: 0, y: 0, width: 2000, height: 1000 }, { width: 100, height: 100 }, { x: 500, y: 0, width: 1000, height: 1000 }],
    [{ x: 10, y: 20, width: 1000, height: 3000 }, { width: 9, height: 16 }, { x: 10, y: 20 + (3000 - 1000 * (16 / 9)) / 2, width: 1000, height: 1000 * (16 / 9) }],
    // a crop of zero size counts as 1 x 1
    [{ x: 0, y: 0, width: 0, height: 0 }, { width: 10, height: 10 }, { x: 0, y: 0, width: 1, height: 1 }],
  ])('%o into %o', (src, target, want) => {
    const got = coverFit(src, target);
    for (const k of ['x', 'y', 'width', 'height'] as const) expect(got[k]).toBeCloseTo(want[k], 6);
  });

  it('clamps the radius to half the shorter side and never below 0', () => {
    expect(clampRadius(50, 60, 400)).toBe(30);
    expect(clampRadius(-3, 60, 400)).toBe(0);
    expect(clampRadius(10, 60, 400)).toBe(10);
  });

  it('pads the card shadow by 12 % of the long side', () => {
    expect(cardShadowGeometry({ width: 900, height: 1125 })).toEqual({ pad: 135, width: 1170, height: 1395, blur: 74.25, offsetY: 24.3 });
  });
});

describe('word reveal', () => {
  it('finds words after spaces and line breaks, ignoring leading and doubled spaces', () => {
    expect(wordStarts(chars('one two'))).toEqual([0, 4]);
    expect(wordStarts(chars('  a  b\nc'))).toEqual([2, 5, 7]);
    expect(wordStarts(chars('   '))).toEqual([]);
  });

  it('shows whole words, fades the next one and hides the rest', () => {
    // "ab cd ef": word 1 ("cd ") at 40 %
    expect(revealAlphas(chars('ab cd ef'), 1.4)).toEqual([1, 1, 1, 0.3999999999999999, 0.3999999999999999, 0.3999999999999999, 0, 0]);
    expect(revealAlphas(chars('ab cd'), 0)).toEqual([0, 0, 0, 0, 0]);
    expect(revealAlphas(chars('ab cd'), 2)).toEqual([1, 1, 1, 1, 1]);
  });

  it('counts a step as the shown words and hundredths of the next', () => {
    expect(revealStep(2.456)).toEqual({ shown: 2, step: 46 });
    expect(revealStep(0)).toEqual({ shown: 0, step: 0 });
  });
});

describe('the scene cache', () => {
  it.each([
    // loaded (oldest first), visible, sequential, max → unloaded
    [[0, 1, 2], [2], true, 3, [0, 1]],
    [[0, 1, 2, 3], [1, 2], false, 3, [0]],
    [[3, 0, 1, 2], [0, 1], false, 3, [3]],
    [[0, 1, 2, 3, 4], [3, 4], false, 1, [0, 1, 2]],
    [[0, 1], [0, 1], false, 1, []],
    [[0, 1], [], false, 1, []],
  ])('loaded %o, visible %o, sequential %s, max %i', (loaded, visible, sequential, max, want) => {
    expect(scenesToUnload(loaded, visible, sequential, max)).toEqual(want);
  });

  const threeScenes = () =>
    reel([page('a', { duration: 3 }), page('b', { duration: 3 }), page('c', { duration: 3 })]);

  it('prefetches the scenes that start within a second and have not ended', () => {
    const plan = buildReelPlan(threeScenes());
    expect(scenesToPrefetch(plan, 0)).toEqual([0]);
    expect(scenesToPrefetch(plan, 2.2)).toEqual([0, 1]);
    expect(scenesToPrefetch(plan, plan.timeline.duration - 0.01)).toEqual([2]);
  });

  it('keeps loaded scenes across a plan that only changed its title, and matches moved pages', () => {
    const doc = threeScenes();
    const before = buildReelPlan(doc);
    const retitled = buildReelPlan({ ...doc, reel: { ...doc.reel, title: 'Other' } as typeof doc.reel });
    expect([...matchScenes(before, retitled, [0, 1, 2])]).toEqual([[0, 0], [1, 1], [2, 2]]);
    const moved = buildReelPlan({ ...doc, pages: [doc.pages[2], doc.pages[0]] });
    expect([...matchScenes(before, moved, [0, 1, 2])]).toEqual([[0, 1], [2, 0]]);
    const changed = buildReelPlan({ ...doc, pages: [{ ...doc.pages[0], canvas: '{"objects":[],"background":"#000"}' }, doc.pages[1], doc.pages[2]] });
    expect(matchScenes(before, changed, [0]).size).toBe(0);
  });
});

describe('the part of a card its picture surely covers', () => {
  it.each([
    // x, y, w, h, radius, dx, dy → covered x, y, width, height (device pixels = value + d)
    [90, 300, 900, 1125, 40, 0, 0, 132, 342, 816, 1041],
    [90.4, 300.6, 899.2, 1124.5, 40, 0, 0, 133, 343, 814, 1040],
    // offset by a slide: whole device pixels, the same inset
    [90, 300, 900, 1125, 40, 0, 960.5, 132, 342.5, 816, 1040],
    // a card smaller than its corners covers nothing for sure
    [0, 0, 30, 30, 40, 0, 0, null, null, null, null],
  ])('card %f,%f %fx%f r %f offset %f,%f', (x, y, w, h, r, dx, dy, cx, cy, cw, ch) => {
    const c = coveredRect(x, y, w, h, r, dx, dy);
    if (cx === null) return expect(c).toBeNull();
    expect(c).toEqual({ x: cx, y: cy, width: cw, height: ch });
    expect(Number.isInteger(c!.x + dx) && Number.isInteger(c!.y + dy)).toBe(true);
    // inside the card by more than its corner
    expect(c!.x - x).toBeGreaterThan(Math.min(r, w / 2, h / 2));
    expect(x + w - (c!.x + c!.width)).toBeGreaterThan(Math.min(r, w / 2, h / 2));
  });
});

describe('the cross of a rounded card drawn without its clip', () => {
  const overlaps = (a: Rect, b: Rect) => a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
  // How far a point lies inside a rounded rectangle (negative: outside).
  const inside = (px: number, py: number, x: number, y: number, w: number, h: number, r: number) => {
    const cx = Math.min(Math.max(px, x + r), x + w - r);
    const cy = Math.min(Math.max(py, y + r), y + h - r);
    const straight = Math.min(px - x, x + w - px, py - y, y + h - py);
    return px === cx || py === cy ? straight : r - Math.hypot(px - cx, py - cy);
  };
  it.each([
    // x, y, w, h, radius
    [90, 300, 900, 1125, 24],
    [90.4, 300.6, 899.2, 1124.5, 24.7],
    [-40.3, 960.5, 900, 1125, 40],
    [10.5, 10, 90, 300, 30],
  ])('card %f,%f %fx%f r %f', (x, y, w, h, r) => {
    const cross = coveredCross(x, y, w, h, r)!;
    const box = { x: Math.floor(x), y: Math.floor(y), width: Math.ceil(x + w) - Math.floor(x), height: Math.ceil(y + h) - Math.floor(y) };
    const rim = rectMinusAll(box, cross);
    const all = [...cross, ...rim];
    all.forEach((a, i) => all.slice(i + 1).forEach((b) => expect(overlaps(a, b)).toBe(false)));
    expect(all.reduce((sum, q) => sum + q.width * q.height, 0)).toBe(box.width * box.height);
    // Whole pixels, each at least a pixel inside the card (a convex shape: its corners tell).
    const rr = clampRadius(r, w, h);
    for (const q of cross) {
      expect([q.x, q.y, q.width, q.height].every(Number.isInteger)).toBe(true);
      for (const [cx, cy] of [[q.x, q.y], [q.x + q.width, q.y], [q.x, q.y + q.height], [q.x + q.width, q.y + q.height]]) {
        expect(inside(cx, cy, x, y, w, h, rr)).toBeGreaterThanOrEqual(1);
      }
    }
    // The rim left for the rounded clip: the corners and a few pixels along the edges, far less than around the plain covered part.
    const covered = coveredRect(x, y, w, h, r);
    if (covered) expect(rim.reduce((sum, q) => sum + q.width * q.height, 0)).toBeLessThan(0.5 * rectMinus(box, covered).reduce((sum, q) => sum + q.width * q.height, 0));
  });

  it('a card smaller than its corners has no cross', () => {
    expect(coveredCross(0, 0, 30, 30, 40)).toBeNull();
  });
});

describe('drawing around a covered part', () => {
  const area = (rs: Rect[]) => rs.reduce((a, r) => a + r.width * r.height, 0);
  const overlaps = (a: Rect, b: Rect) => a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
  const a = { x: 0, y: 0, width: 100, height: 80 };
  it.each([
    ['nothing covered', null, 8000, 1],
    ['apart', { x: 200, y: 0, width: 10, height: 10 }, 8000, 1],
    ['a hole in the middle', { x: 20, y: 10, width: 50, height: 40 }, 8000 - 2000, 4],
    ['across one edge', { x: -10, y: 20, width: 40, height: 20 }, 8000 - 600, 3],
    ['a corner', { x: 90, y: 70, width: 50, height: 50 }, 8000 - 100, 2],
    ['all of it', { x: -1, y: -1, width: 102, height: 82 }, 0, 0],
  ])('%s', (_name, b, left, parts) => {
    const out = rectMinus(a, b);
    expect(out).toHaveLength(parts);
    expect(area(out)).toBe(left);
    for (const r of out) {
      expect(r.width > 0 && r.height > 0).toBe(true);
      if (b) expect(overlaps(r, b)).toBe(false);
      expect(r.x >= a.x && r.y >= a.y && r.x + r.width <= 100 && r.y + r.height <= 80).toBe(true);
    }
    out.forEach((r, i) => out.slice(i + 1).forEach((q) => expect(overlaps(r, q)).toBe(false)));
  });
});

describe('a shadow grown by copies of its parts', () => {
  // Every pixel of the grown picture is drawn exactly once, from inside the picture.
  function coverage(w: number, h: number, corner: number, ex: number, ey: number) {
    const pieces = stretchedPieces(w, h, corner, ex, ey)!;
    const hits = new Uint8Array((w + ex) * (h + ey));
    for (const p of pieces) {
      expect(p.sx >= 0 && p.sy >= 0 && p.sx + p.width <= w && p.sy + p.height <= h).toBe(true);
      for (let y = p.ty; y < p.ty + p.height; y++) for (let x = p.tx; x < p.tx + p.width; x++) hits[y * (w + ex) + x]++;
    }
    return { pieces, hits };
  }
  it.each([
    ['as made', 40, 30, 10, 0, 0],
    ['a little larger', 40, 30, 10, 3, 2],
    ['by more than its middle', 40, 30, 10, 45, 25],
  ])('%s', (_name, w, h, corner, ex, ey) => {
    const { pieces, hits } = coverage(w, h, corner, ex, ey);
    expect([...hits].every((n) => n === 1)).toBe(true);
    // the corners are kept whole at the four corners
    const far = pieces.find((p) => p.sx === w - corner && p.sy === h - corner)!;
    expect(far).toMatchObject({ tx: w + ex - corner, ty: h + ey - corner, width: corner, height: corner });
    // the grown part comes from the middle only
    for (const p of pieces) if (p.tx !== p.sx && p.tx < w + ex - corner) expect(p.sx).toBe(corner);
  });
  it.each([
    ['a middle too thin to repeat', 24, 30, 10, 2, 2],
    ['smaller', 40, 30, 10, -1, 0],
    ['by part of a pixel', 40, 30, 10, 0.5, 0],
  ])('none when %s', (_name, w, h, corner, ex, ey) => {
    expect(stretchedPieces(w, h, corner, ex, ey)).toBeNull();
  });
});

describe('the overlap of two rectangles', () => {
  const a = { x: 0, y: 0, width: 100, height: 80 };
  it.each([
    ['inside', { x: 10, y: 20, width: 30, height: 40 }, { x: 10, y: 20, width: 30, height: 40 }],
    ['across a corner', { x: 90, y: -10, width: 30, height: 30 }, { x: 90, y: 0, width: 10, height: 20 }],
    ['touching an edge only', { x: 100, y: 0, width: 10, height: 10 }, null],
    ['apart', { x: -50, y: 0, width: 10, height: 10 }, null],
  ])('%s', (_name, b, want) => {
    expect(intersectRect(a, b)).toEqual(want);
    expect(intersectRect(b, a)).toEqual(want);
  });
});

describe('a picture\'s fully transparent margins', () => {
  // 6 x 4 pictures, the alpha of each pixel given row by row
  const picture = (alphas: number[]) => alphas.flatMap((a) => [0, 0, 0, a]);
  it.each([
    ['one faint pixel', [0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0], { left: 2, top: 1, right: 3, bottom: 2 }],
    ['pixels at opposite corners', [9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255], { left: 0, top: 0, right: 0, bottom: 0 }],
    ['a row with a gap', [0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0], { left: 1, top: 1, right: 1, bottom: 2 }],
    ['nothing', new Array(24).fill(0), { left: 6, top: 4, right: 0, bottom: 0 }],
  ])('%s', (_name, alphas, want) => {
    expect(transparentMargins(picture(alphas), 6, 4)).toEqual(want);
  });
});
