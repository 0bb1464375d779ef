// Photo adjustments as numbers: the filter chain a record turns into, the
// vignette, the automatic correction, histograms and the curve's lookup table.
// The canvas side turns these descriptions into the canvas library's filters.
import { NEUTRAL_ADJUST, type PageSize, type PhotoAdjust } from '../../project';

export type AdjustKey = 'exposure' | 'contrast' | 'shadows' | 'saturation' | 'vibrance' | 'warmth' | 'sharpness' | 'blur' | 'vignette' | 'lvBlack' | 'lvGamma' | 'lvWhite';

export interface AdjustRange {
  key: AdjustKey;
  min: number;
  max: number;
}

export const ADJUST_GROUPS: readonly { heading: string; keys: readonly AdjustRange[] }[] = [
  {
    heading: 'editor.adjust.groupLight',
    keys: [
      { key: 'exposure', min: -100, max: 100 },
      { key: 'contrast', min: -100, max: 100 },
      { key: 'shadows', min: -100, max: 100 },
    ],
  },
  {
    heading: 'editor.adjust.groupColor',
    keys: [
      { key: 'saturation', min: -100, max: 100 },
      { key: 'vibrance', min: -100, max: 100 },
      { key: 'warmth', min: -100, max: 100 },
    ],
  },
  {
    heading: 'editor.adjust.groupDetail',
    keys: [
      { key: 'sharpness', min: 0, max: 100 },
      { key: 'blur', min: 0, max: 100 },
      { key: 'vignette', min: 0, max: 100 },
    ],
  },
];

const NUMERIC_KEYS: readonly AdjustKey[] = ['exposure', 'contrast', 'shadows', 'saturation', 'vibrance', 'warmth', 'sharpness', 'blur', 'vignette', 'lvBlack', 'lvGamma', 'lvWhite'];

export function isNeutral(adjust: PhotoAdjust): boolean {
  return NUMERIC_KEYS.every((k) => adjust[k] === NEUTRAL_ADJUST[k]) && !adjust.bw;
}

/** One filter of the canvas library, in its JSON form. */
export type FilterSpec =
  | { type: 'ColorMatrix'; matrix: number[] }
  | { type: 'Gamma'; gamma: [number, number, number] }
  | { type: 'Brightness'; brightness: number }
  | { type: 'Contrast'; contrast: number }
  | { type: 'Saturation'; saturation: number }
  | { type: 'Vibrance'; vibrance: number }
  | { type: 'Convolute'; matrix: number[] }
  | { type: 'Blur'; blur: number }
  | { type: 'Grayscale'; mode: 'luminosity' };

/** A colour matrix (4 × 5, offsets on the 0..1 scale) scaling and offsetting red, green and blue. */
function colourMatrix(scale: [number, number, number], offset: [number, number, number]): number[] {
  return [scale[0], 0, 0, 0, offset[0], 0, scale[1], 0, 0, offset[1], 0, 0, scale[2], 0, offset[2], 0, 0, 0, 1, 0];
}

export function levelsEndPoints(lvBlack: number, lvWhite: number): { a: number; b: number; scale: number; offset: number } {
  const a = (lvBlack / 100) * 0.45;
  const b = 1 - (lvWhite / 100) * 0.45;
  const scale = 1 / Math.max(0.05, b - a);
  return { a, b, scale, offset: -a * scale };
}

export const levelsGamma = (lvGamma: number) => 2 ** ((lvGamma - 50) / 50);

/** The chain, in its fixed order, each filter only when its value is off neutral. */
export function filterChain(adjust: PhotoAdjust): FilterSpec[] {
  const chain: FilterSpec[] = [];
  const v = (k: AdjustKey) => (typeof adjust[k] === 'number' ? (adjust[k] as number) : NEUTRAL_ADJUST[k]);
  if (v('lvBlack') !== 0 || v('lvWhite') !== 0) {
    const { scale, offset } = levelsEndPoints(v('lvBlack'), v('lvWhite'));
    chain.push({ type: 'ColorMatrix', matrix: colourMatrix([scale, scale, scale], [offset, offset, offset]) });
  }
  if (v('lvGamma') !== 50) {
    const g = levelsGamma(v('lvGamma'));
    chain.push({ type: 'Gamma', gamma: [g, g, g] });
  }
  if (v('exposure') !== 0) chain.push({ type: 'Brightness', brightness: (v('exposure') / 100) * 0.35 });
  if (v('contrast') !== 0) chain.push({ type: 'Contrast', contrast: (v('contrast') / 100) * 0.6 });
  if (v('shadows') !== 0) {
    const g = 2 ** (v('shadows') / 130);
    chain.push({ type: 'Gamma', gamma: [g, g, g] });
  }
  if (v('saturation') !== 0) chain.push({ type: 'Saturation', saturation: v('saturation') / 100 });
  if (v('vibrance') !== 0) chain.push({ type: 'Vibrance', vibrance: v('vibrance') / 100 });
  if (v('warmth') !== 0) {
    const w = v('warmth') / 100;
    chain.push({ type: 'ColorMatrix', matrix: colourMatrix([1 + 0.1 * w, 1 + 0.02 * w, 1 - 0.1 * w], [0.02 * w, 0, -0.02 * w]) });
  }
  if (v('sharpness') > 0) {
    const k = (v('sharpness') / 100) * 0.55;
    chain.push({ type: 'Convolute', matrix: [0, -k, 0, -k, 1 + 4 * k, -k, 0, -k, 0] });
  }
  if (v('blur') > 0) chain.push({ type: 'Blur', blur: (v('blur') / 100) * 0.5 });
  if (adjust.bw) chain.push({ type: 'Grayscale', mode: 'luminosity' });
  return chain;
}

export interface VignetteSpec {
  width: number;
  height: number;
  opacity: number;
  centre: { x: number; y: number };
  inner: number;
  outer: number;
}

/** The vignette rectangle of a page, or null when the value is 0. */
export function vignetteSpec(adjust: PhotoAdjust, page: PageSize): VignetteSpec | null {
  const amount = typeof adjust.vignette === 'number' ? adjust.vignette : 0;
  if (amount <= 0) return null;
  const d = Math.hypot(page.w, page.h) / 2;
  return { width: page.w, height: page.h, opacity: amount / 100, centre: { x: page.w / 2, y: page.h / 2 }, inner: 0.45 * d, outer: 1.05 * d };
}

// ---------------------------------------------------------------- automatic correction

export const AUTO_SAMPLE = 96;

export interface AutoCorrection {
  exposure: number;
  contrast: number;
  shadows: number;
  vibrance: number;
}

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

/** The four values measured from an RGBA sample (96 × 96 in the editor). */
export function autoCorrection(rgba: ArrayLike<number>): AutoCorrection {
  const pixels = Math.floor(rgba.length / 4);
  const bins = new Array<number>(256).fill(0);
  let sumL = 0;
  let sumChroma = 0;
  for (let i = 0; i < pixels; i++) {
    const r = rgba[i * 4];
    const g = rgba[i * 4 + 1];
    const b = rgba[i * 4 + 2];
    const l = clamp(Math.round(0.2126 * r + 0.7152 * g + 0.0722 * b), 0, 255);
    bins[l] += 1;
    sumL += l;
    sumChroma += Math.max(r, g, b) - Math.min(r, g, b);
  }
  const mean = pixels > 0 ? sumL / pixels : 0;
  const chroma = pixels > 0 ? sumChroma / pixels : 0;
  const percentile = (share: number) => {
    let seen = 0;
    for (let v = 0; v < 256; v++) {
      seen += bins[v];
      if (seen >= share * pixels) return v;
    }
    return 255;
  };
  const p2 = percentile(0.02);
  const p98 = percentile(0.98);
  return {
    exposure: clamp(Math.round((122 - mean) * 0.45), -30, 30),
    contrast: clamp(Math.round((225 - (p98 - p2)) * 0.3), 0, 25),
    shadows: p2 < 30 ? clamp(Math.round((30 - p2) * 0.5), 0, 18) : 0,
    vibrance: chroma < 70 ? clamp(Math.round((70 - chroma) * 0.35), 0, 22) : 0,
  };
}

// ---------------------------------------------------------------- histograms

export const HISTOGRAM_BINS = 64;

/** 64 bins of round(luminance / 4), capped at 63. */
export function luminanceHistogram(rgba: ArrayLike<number>): number[] {
  const bins = new Array<number>(HISTOGRAM_BINS).fill(0);
  for (let i = 0; i + 3 < rgba.length; i += 4) {
    const l = 0.2126 * rgba[i] + 0.7152 * rgba[i + 1] + 0.0722 * rgba[i + 2];
    bins[Math.min(HISTOGRAM_BINS - 1, Math.round(l / 4))] += 1;
  }
  return bins;
}

/** Bar heights of the levels histogram: (count / largest)^0.55 × the usable height. */
export function histogramBars(bins: readonly number[], height: number): number[] {
  const largest = Math.max(1, ...bins);
  return bins.map((n) => (n / largest) ** 0.55 * (height - 4));
}

// ---------------------------------------------------------------- curves

export interface CurvePoint {
  x: number;
  y: number;
}

export const IDENTITY_CURVE: readonly CurvePoint[] = [
  { x: 0, y: 0 },
  { x: 1, y: 1 },
];
export const CURVE_MIN_GAP = 0.01;

/** The 256-entry table of a monotone cubic (Fritsch–Carlson) through the points. */
export function curveLut(points: readonly CurvePoint[]): Uint8Array {
  const pts = [...points].sort((a, b) => a.x - b.x);
  const n = pts.length;
  const lut = new Uint8Array(256);
  if (n === 0) {
    for (let v = 0; v < 256; v++) lut[v] = v;
    return lut;
  }
  if (n === 1) return lut.fill(Math.round(clamp(pts[0].y, 0, 1) * 255));
  const xs = pts.map((p) => p.x);
  const ys = pts.map((p) => p.y);
  const s: number[] = [];
  for (let i = 0; i < n - 1; i++) s.push((ys[i + 1] - ys[i]) / Math.max(1e-6, xs[i + 1] - xs[i]));
  const m: number[] = new Array(n).fill(0);
  m[0] = s[0];
  m[n - 1] = s[n - 2];
  for (let i = 1; i < n - 1; i++) m[i] = s[i - 1] * s[i] <= 0 ? 0 : (s[i - 1] + s[i]) / 2;
  for (let i = 0; i < n - 1; i++) {
    if (s[i] === 0) {
      m[i] = 0;
      m[i + 1] = 0;
      continue;
    }
    const alpha = m[i] / s[i];
    const beta = m[i + 1] / s[i];
    const sum = alpha * alpha + beta * beta;
    if (sum > 9) {
      const tau = 3 / Math.sqrt(sum);
      m[i] = tau * alpha * s[i];
      m[i + 1] = tau * beta * s[i];
    }
  }
  for (let v = 0; v < 256; v++) {
    const x = v / 255;
    let p = 0;
    while (p < n - 2 && x > xs[p + 1]) p++;
    const h = Math.max(1e-6, xs[p + 1] - xs[p]);
    const t = (x - xs[p]) / h;
    const t2 = t * t;
    const t3 = t2 * t;
    const y = (2 * t3 - 3 * t2 + 1) * ys[p] + (t3 - 2 * t2 + t) * h * m[p] + (-2 * t3 + 3 * t2) * ys[p + 1] + (t3 - t2) * h * m[p + 1];
    lut[v] = Math.round(clamp(y, 0, 1) * 255);
  }
  return lut;
}

/** Applies a table to red, green and blue in place; alpha is kept. */
export function applyLut(rgba: Uint8ClampedArray | Uint8Array, lut: Uint8Array): void {
  for (let i = 0; i + 3 < rgba.length; i += 4) {
    rgba[i] = lut[rgba[i]];
    rgba[i + 1] = lut[rgba[i + 1]];
    rgba[i + 2] = lut[rgba[i + 2]];
  }
}

/** Moving a curve point: ends move only vertically, inner points keep 0.01 from their neighbours. */
export function moveCurvePoint(points: readonly CurvePoint[], index: number, to: CurvePoint): CurvePoint[] {
  const next = points.map((p) => ({ ...p }));
  const y = clamp(to.y, 0, 1);
  if (index === 0 || index === points.length - 1) {
    next[index] = { x: points[index].x, y };
    return next;
  }
  const lo = points[index - 1].x + CURVE_MIN_GAP;
  const hi = points[index + 1].x - CURVE_MIN_GAP;
  next[index] = { x: clamp(to.x, lo, Math.max(lo, hi)), y };
  return next;
}
