// Line estimates and font-size fitting without font metrics: pure arithmetic
// over word lengths, so generators can fit many boxes while the user types.
import { wordsFit, type TextFace } from './glyphs';

export const DEFAULT_AVERAGE_GLYPH = 0.53;
export const FIT_LINE_HEIGHT = 1.06;
export const FIT_STEP = 2;

/** `pxmTextFit`: the automatic font-size rule of a text box. */
export interface TextFit {
  min: number;
  max: number;
  height: number;
  averageGlyph?: number;
  lineHeight?: number;
}

export const isBlank = (text: string | null | undefined): boolean => !text || text.trim() === '';

const charCount = (word: string): number => {
  let n = 0;
  for (const _ of word) n++;
  return n;
};

/** Lines a text needs in a box of the given width. */
export function estimateLines(text: string, boxWidth: number, fontSize: number, averageGlyph = DEFAULT_AVERAGE_GLYPH): number {
  const perLine = Math.max(3, Math.floor(boxWidth / (fontSize * averageGlyph)));
  let total = 0;
  for (const line of text.split(/\r?\n/)) {
    if (line.trim() === '') {
      total += 1;
      continue;
    }
    let lines = 1;
    let used = 0;
    for (const word of line.trim().split(/\s+/)) {
      const length = charCount(word);
      if (length > perLine) {
        if (used > 0) lines += 1;
        lines += Math.floor((length - 1) / perLine);
        used = ((length - 1) % perLine) + 1;
      } else if (used > 0 && used + 1 + length > perLine) {
        lines += 1;
        used = length;
      } else {
        used += used > 0 ? length + 1 : length;
      }
    }
    total += lines;
  }
  return total;
}

/**
 * The largest size from max down to min in steps of 2 whose estimated height
 * fits and at which the widest word fits the box (a text box never breaks
 * inside a word); min when none does. With a face the words are measured with
 * its glyph table, else estimated from the rule's average glyph.
 */
export function fitFontSize(text: string, boxWidth: number, rule: TextFit, face?: TextFace): number {
  const lineHeight = rule.lineHeight ?? FIT_LINE_HEIGHT;
  const averageGlyph = rule.averageGlyph ?? DEFAULT_AVERAGE_GLYPH;
  const wordFace: TextFace = { averageGlyph, ...face };
  for (let size = Math.max(rule.max, rule.min); size >= rule.min; size -= FIT_STEP) {
    if (
      estimateLines(text, boxWidth, size, averageGlyph) * size * lineHeight <= rule.height &&
      wordsFit(text, boxWidth, size, wordFace)
    )
      return size;
  }
  return rule.min;
}

export function textOverflows(text: string, boxWidth: number, fontSize: number, rule: TextFit): boolean {
  if (isBlank(text)) return false;
  const lineHeight = rule.lineHeight ?? FIT_LINE_HEIGHT;
  const lines = estimateLines(text, boxWidth, fontSize, rule.averageGlyph ?? DEFAULT_AVERAGE_GLYPH);
  return lines * fontSize * lineHeight > rule.height + 0.5;
}

export const HEADING_MIN_SIZE = 56;
export const BODY_MIN_SIZE = 28;
export const BODY_MAX_FLOOR = 44;

/** The smallest size a role may be fitted to. */
export function roleMinimum(role: string, fullPage = false): number {
  if (fullPage) return BODY_MIN_SIZE;
  if (role === 'heading') return HEADING_MIN_SIZE;
  if (role === 'body') return BODY_MIN_SIZE;
  return 0;
}

export function fitRecord(min: number, max: number, height: number, averageGlyph?: number) {
  const pxmTextFit: TextFit = averageGlyph === undefined ? { min, max, height } : { min, max, height, averageGlyph };
  return { pxmTextFit, pxmMaxHeight: height };
}
