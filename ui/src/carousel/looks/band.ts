// The band layout: text blocks stacked in a vertical band, each sized from
// its maximum down until it fits what the band leaves it.
import { localeTag } from '../../i18n';
import {
  BODY_MAX_FLOOR,
  BODY_MIN_SIZE,
  HEADING_MIN_SIZE,
  averageAdvance,
  estimateLines,
  isBlank,
  measuredLines,
  textBox,
  widestWord,
  wordsFit,
  type CanvasObjectJson,
  type TextFace,
} from '../../textLayout';

export type TextAlign = 'left' | 'center' | 'right';

export interface BandBlock {
  role: string;
  text: string;
  x: number;
  w: number;
  min: number;
  max: number;
  lineHeight: number;
  font: string;
  fill: string;
  weight?: number;
  italic?: boolean;
  upper?: boolean;
  charSpacing?: number;
  align?: TextAlign;
  opacity?: number;
  balance?: boolean;
  /** The most height the block may take. */
  zone?: number;
  /** Space after the block. */
  gap?: number;
}

export interface BandFrame {
  top: number;
  bottom: number;
  align?: 'top' | 'center' | 'bottom';
}

export interface BandBox {
  top: number;
  height: number;
  size: number;
  role: string;
  x: number;
  w: number;
  lines: number;
  object: CanvasObjectJson;
}

export interface BandResult {
  objects: CanvasObjectJson[];
  top: number;
  bottom: number;
  boxes: BandBox[];
}

const LINE_BOX = 1.13;
const MEASURE_WIDTH = 0.98;
const STEP = 2;

// Average advance (em) of faces without a measured table, or when the text is empty.
function fontConstant(font: string, weight: number, italic: boolean): number {
  switch (font) {
    case 'Instrument Serif':
      return italic ? 0.375 : 0.35;
    case 'EB Garamond':
      return 0.395;
    case 'Fraunces Soft':
      return italic ? 0.44 : 0.445;
    case 'Bricolage Display':
      return weight >= 700 ? 0.47 : weight >= 500 ? 0.45 : 0.445;
    case 'Schibsted Grotesk':
      return weight >= 700 ? 0.5 : weight >= 500 ? 0.485 : 0.475;
    case 'Geist Mono':
      return 0.62;
    case 'Playfair Display':
      return weight >= 700 ? 0.53 : 0.47;
    case 'Noto Serif Display Condensed':
      return 0.37;
    default:
      return weight >= 700 ? 0.58 : 0.53;
  }
}

/** The average glyph width a block's text fit records. */
export function blockAverageGlyph(block: BandBlock, text: string): number {
  const weight = block.weight ?? 400;
  const italic = block.italic === true;
  const measured = averageAdvance(text, block.font, weight, italic, false);
  let glyph =
    measured !== undefined ? measured * 1.04 : fontConstant(block.font, weight, italic) * (block.upper ? 1.26 : 1);
  glyph += (block.charSpacing ?? 0) / 1000;
  return block.role === 'heading' ? glyph * 1.06 : glyph;
}

export const lineBoxHeight = (size: number) => size * LINE_BOX;
export const blockHeight = (size: number, lines: number, lineHeight: number) =>
  size * LINE_BOX * (lineHeight * (lines - 1) + 1);

interface Prepared {
  block: BandBlock;
  text: string;
  min: number;
  max: number;
  glyph: number;
  lines: (size: number, width?: number) => number;
  height: (size: number) => number;
  face: TextFace;
  /** Whether the widest word fits the block at the size: a text box never breaks inside words. */
  wordsFit: (size: number) => boolean;
}

function prepare(block: BandBlock): Prepared {
  const text = block.upper ? block.text.toLocaleUpperCase(localeTag()) : block.text;
  const floor = block.role === 'heading' ? HEADING_MIN_SIZE : BODY_MIN_SIZE;
  const min = Math.max(block.min, floor);
  let max = Math.max(block.max, min);
  if (block.role === 'body') max = Math.max(max, BODY_MAX_FLOOR);
  const glyph = blockAverageGlyph(block, text);
  const weight = block.weight ?? 400;
  const italic = block.italic === true;
  const lines = (size: number, width = block.w) =>
    measuredLines(text, width * MEASURE_WIDTH, size, block.font, weight, italic, block.charSpacing ?? 0) ??
    estimateLines(text, width * MEASURE_WIDTH, size, glyph);
  const height = (size: number) => blockHeight(size, lines(size), block.lineHeight);
  const face: TextFace = { family: block.font, weight, italic, letterSpacing: block.charSpacing ?? 0, averageGlyph: glyph };
  return { block, text, min, max, glyph, lines, height, face, wordsFit: (size) => wordsFit(text, block.w, size, face) };
}

export function layoutBand(blocks: readonly BandBlock[], frame: BandFrame): BandResult {
  const items = blocks.filter((b) => !isBlank(b.text)).map(prepare);
  const range = Math.max(0, frame.bottom - frame.top);
  const reserve = (p: Prepared) => Math.min(range * 0.4, Math.max(lineBoxHeight(p.min), p.height(p.min)) + 6);
  const gapAfter = (k: number) => (k < items.length - 1 ? (items[k].block.gap ?? 0) : 0);

  const sized: { p: Prepared; size: number; height: number; limit: number; overflow: boolean }[] = [];
  let used = 0;
  items.forEach((p, k) => {
    let later = 0;
    for (let j = k + 1; j < items.length; j++) later += reserve(items[j]);
    for (let j = k; j < items.length - 1; j++) later += gapAfter(j);
    const available = Math.max(lineBoxHeight(p.min), range - used - later);
    const limit = Math.min(p.block.zone ?? Infinity, available);
    let size = p.min;
    for (let s = p.max; s >= p.min; s -= STEP) {
      if (p.height(s) <= limit && p.wordsFit(s)) {
        size = s;
        break;
      }
    }
    const height = p.height(size);
    sized.push({ p, size, height, limit, overflow: height > limit + 0.5 });
    used += Math.min(height, limit) + gapAfter(k);
  });

  const total = sized.reduce((sum, s, k) => sum + Math.min(s.height, s.limit) + gapAfter(k), 0);
  const align = frame.align ?? 'top';
  let y = align === 'bottom' ? frame.bottom - total : align === 'center' ? frame.top + Math.max(0, (range - total) / 2) : frame.top;
  const start = y;
  const objects: CanvasObjectJson[] = [];
  const boxes: BandBox[] = [];

  sized.forEach(({ p, size, height, limit, overflow }, k) => {
    const { block } = p;
    let x = block.x;
    let w = block.w;
    const lines = p.lines(size);
    if ((block.role === 'heading' || block.balance) && !p.text.includes('\n') && lines >= 2) {
      // Even out the lines: the narrowest width that keeps the line count.
      let lo = block.w * 0.55;
      let hi = block.w;
      while (hi - lo > 4) {
        const mid = (lo + hi) / 2;
        if (p.lines(size, mid) <= lines) hi = mid;
        else lo = mid;
      }
      // Never narrower than the widest word, which would then stick out of the box.
      const word = widestWord(p.text, size, p.face) / 0.98;
      w = Math.min(block.w, Math.ceil(Math.max(hi * 1.03 + size * 0.3, word + size * 0.3)));
      if (block.align === 'right') x += block.w - w;
      else if (block.align === 'center') x += (block.w - w) / 2;
    }
    const lh = block.lineHeight;
    const fitHeight = Math.max(10, limit / LINE_BOX + (lh < 1 ? -p.max * (1 - lh) : p.min * (lh - 1)));
    // The face goes in with the extras, so the factory measures the words in the face they are drawn in.
    const extra: CanvasObjectJson = { lineHeight: lh, fontWeight: block.weight ?? 400 };
    if (block.italic) extra.fontStyle = 'italic';
    extra.textAlign = block.align ?? 'left';
    if (block.charSpacing !== undefined) extra.charSpacing = block.charSpacing;
    if (block.opacity !== undefined && block.opacity < 1) extra.opacity = block.opacity;
    const object = textBox(block.role, p.text, x, y, w, size, block.fill, block.font, extra);
    object.pxmTextFit = { min: p.min, max: p.max, height: fitHeight, averageGlyph: p.glyph };
    object.pxmMaxHeight = fitHeight;
    if (overflow) object.pxmOverflow = true;
    objects.push(object);
    const shown = Math.min(height, limit);
    boxes.push({ top: y, height: shown, size, role: block.role, x, w, lines, object });
    y += shown + gapAfter(k);
  });

  return { objects, top: start, bottom: start + total, boxes };
}

/** Moves a laid-out band by dy. */
export function shiftBand(result: BandResult, dy: number): BandResult {
  for (const box of result.boxes) {
    box.top += dy;
    box.object.top = (box.object.top as number) + dy;
  }
  return { ...result, top: result.top + dy, bottom: result.bottom + dy };
}
