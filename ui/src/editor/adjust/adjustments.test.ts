import { describe, expect, it } from 'vitest';
import { NEUTRAL_ADJUST, type PhotoAdjust } from '../../project';
import {
  IDENTITY_CURVE,
  autoCorrection,
  curveLut,
  filterChain,
  histogramBars,
  isNeutral,
  levelsEndPoints,
  luminanceHistogram,
  moveCurvePoint,
  vignetteSpec,
} from './adjustments';

const adjust = (values: Partial<PhotoAdjust>): PhotoAdjust => ({ ...NEUTRAL_ADJUST, ...values });

function sample(pixel: (i: number) => [number, number, number], count = 96 * 96): Uint8ClampedArray {
  const data = new Uint8ClampedArray(count * 4);
  for (let i = 0; i < count; i++) data.set([...pixel(i), 255], i * 4);
  return data;
}

describe('the filter chain', () => {
  it('is empty for a neutral record, with no vignette', () => {
    expect(isNeutral(adjust({}))).toBe(true);
    expect(filterChain(adjust({}))).toEqual([]);
    expect(vignetteSpec(adjust({}), { w: 100, h: 100 })).toBeNull();
  });

  it('keeps the fixed order with the exact coefficients', () => {
    const chain = filterChain(adjust({ lvBlack: 20, lvGamma: 75, exposure: 50, contrast: -50, shadows: 65, saturation: 30, vibrance: -40, warmth: 100, sharpness: 100, blur: 40, bw: true }));
    expect(chain.map((f) => f.type)).toEqual(['ColorMatrix', 'Gamma', 'Brightness', 'Contrast', 'Gamma', 'Saturation', 'Vibrance', 'ColorMatrix', 'Convolute', 'Blur', 'Grayscale']);
    expect(chain[1]).toEqual({ type: 'Gamma', gamma: [2 ** 0.5, 2 ** 0.5, 2 ** 0.5] });
    expect(chain[2]).toEqual({ type: 'Brightness', brightness: 0.175 });
    expect(chain[3]).toEqual({ type: 'Contrast', contrast: -0.3 });
    expect(chain[4]).toEqual({ type: 'Gamma', gamma: [0.5, 0.5, 0.5].map(() => 2 ** 0.5) });
    expect(chain[7]).toEqual({ type: 'ColorMatrix', matrix: [1.1, 0, 0, 0, 0.02, 0, 1.02, 0, 0, 0, 0, 0, 0.9, 0, -0.02, 0, 0, 0, 1, 0] });
    const k = 0.55;
    expect(chain[8]).toEqual({ type: 'Convolute', matrix: [0, -k, 0, -k, 1 + 4 * k, -k, 0, -k, 0] });
    expect(chain[9]).toEqual({ type: 'Blur', blur: 0.2 });
  });

  it('turns full levels end points into 0.45 and 0.55 with scale 10', () => {
    const p = levelsEndPoints(100, 100);
    expect(p.a).toBeCloseTo(0.45);
    expect(p.b).toBeCloseTo(0.55);
    expect(p.scale).toBeCloseTo(10);
    const [matrix] = filterChain(adjust({ lvBlack: 100, lvWhite: 100 }));
    expect(matrix.type === 'ColorMatrix' && matrix.matrix[0]).toBeCloseTo(10);
    expect(matrix.type === 'ColorMatrix' && matrix.matrix[4]).toBeCloseTo(-4.5);
  });

  it('draws the vignette from 0.45 to 1.05 of half the diagonal at its opacity', () => {
    expect(vignetteSpec(adjust({ vignette: 45 }), { w: 600, h: 800 })).toEqual({ width: 600, height: 800, opacity: 0.45, centre: { x: 300, y: 400 }, inner: 225, outer: 525 });
  });
});

describe('automatic correction', () => {
  it('an all-grey photo (luminance 122, no chroma) gives exposure 0, contrast 25, shadows 0, vibrance 22', () => {
    expect(autoCorrection(sample(() => [122, 122, 122]))).toEqual({ exposure: 0, contrast: 25, shadows: 0, vibrance: 22 });
  });

  it('clamps a dark, colourful photo and lifts its shadows', () => {
    // Half black, half deep red: mean luminance 27, p2 = 0, p98 = 54, chroma 90.
    const result = autoCorrection(sample((i) => (i % 2 ? [0, 0, 0] : [255, 0, 0])));
    expect(result).toEqual({ exposure: 30, contrast: 25, shadows: 15, vibrance: 0 });
  });

  it('a bright photo with deep blacks is darkened within −30 and needs no contrast', () => {
    // 3 % black, the rest white: mean 247, p2 = 0, p98 = 255.
    const result = autoCorrection(sample((i) => (i % 100 < 3 ? [0, 0, 0] : [255, 255, 255])));
    expect(result).toEqual({ exposure: -30, contrast: 0, shadows: 15, vibrance: 22 });
  });
});

describe('histograms', () => {
  it('puts round(luminance / 4) into 64 bins, white into the last', () => {
    const bins = luminanceHistogram(sample((i) => (i % 2 ? [255, 255, 255] : [8, 8, 8]), 10));
    expect(bins).toHaveLength(64);
    expect(bins[63]).toBe(5);
    expect(bins[2]).toBe(5);
    expect(histogramBars([0, 4, 1], 110).map((h) => Math.round(h))).toEqual([0, 106, Math.round(0.25 ** 0.55 * 106)]);
  });
});

describe('curves', () => {
  it('with only the two end points the table is the identity', () => {
    expect([...curveLut(IDENTITY_CURVE)]).toEqual(Array.from({ length: 256 }, (_, v) => v));
  });

  it('passes through its points and stays monotone', () => {
    const lut = curveLut([{ x: 0, y: 0 }, { x: 0.5, y: 0.75 }, { x: 1, y: 1 }]);
    expect(lut[Math.round(0.5 * 255)]).toBeCloseTo(191, -1);
    for (let v = 1; v < 256; v++) expect(lut[v]).toBeGreaterThanOrEqual(lut[v - 1]);
    // A steep rise meets the Fritsch–Carlson limit without overshooting.
    const steep = curveLut([{ x: 0, y: 0 }, { x: 0.1, y: 0.9 }, { x: 0.2, y: 1 }, { x: 1, y: 1 }]);
    for (let v = 1; v < 256; v++) expect(steep[v]).toBeGreaterThanOrEqual(steep[v - 1]);
    expect(Math.max(...steep)).toBe(255);
  });

  it('flat segments stay flat, the points sorted by x first', () => {
    const lut = curveLut([{ x: 1, y: 0.5 }, { x: 0, y: 0.5 }]);
    expect(new Set(lut)).toEqual(new Set([128]));
  });

  it('moves end points vertically only and keeps inner points 0.01 from their neighbours', () => {
    const pts = [{ x: 0, y: 0 }, { x: 0.5, y: 0.5 }, { x: 1, y: 1 }];
    expect(moveCurvePoint(pts, 0, { x: 0.3, y: 1.4 })[0]).toEqual({ x: 0, y: 1 });
    expect(moveCurvePoint(pts, 1, { x: 0.999, y: -1 })[1]).toEqual({ x: 0.99, y: 0 });
  });
});
