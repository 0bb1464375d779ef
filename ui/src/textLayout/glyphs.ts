// Line counts measured with the carried fonts' glyph advances.
import { GLYPH_ALPHABET, GLYPH_TABLES } from 'virtual:pixmora-glyph-tables';
import { localeTag } from '../i18n';

type Table = Map<string, number>;

// Width used for a character the table lacks when it has no "m" either.
const UNKNOWN_WIDTH = 0.8;

const parsed = new Map<string, Table>();

function table(key: string): Table {
  let found = parsed.get(key);
  if (!found) {
    found = new Map();
    const row = GLYPH_TABLES[key] ?? [];
    let i = 0;
    for (const char of GLYPH_ALPHABET) {
      const width = row[i++];
      if (typeof width === 'number') found.set(char, width / 1000);
    }
    parsed.set(key, found);
  }
  return found;
}

const familyKeys = new Map<string, { key: string; weight: number; italic: boolean }[]>();
for (const key of Object.keys(GLYPH_TABLES)) {
  const [family, weight, style] = key.split('|');
  const list = familyKeys.get(family) ?? [];
  list.push({ key, weight: Number(weight), italic: style === 'i' });
  familyKeys.set(family, list);
}

/** The family's table nearest to the weight and style asked for, or nothing. */
export function glyphTable(family: string, weight = 400, italic = false): Table | undefined {
  const keys = familyKeys.get(family);
  if (!keys) return undefined;
  let best = keys[0];
  let bestScore = Infinity;
  for (const entry of keys) {
    const score = Math.abs(entry.weight - weight) + (entry.italic !== italic ? 1000 : 0);
    if (score < bestScore) {
      best = entry;
      bestScore = score;
    }
  }
  return table(best.key);
}

export function hasGlyphTable(family: string): boolean {
  return familyKeys.has(family);
}

function charWidth(t: Table, char: string): number {
  return t.get(char) ?? t.get('m') ?? UNKNOWN_WIDTH;
}

function stringWidth(t: Table, text: string, fontSize: number, letterSpacing: number): number {
  let em = 0;
  for (const char of text) em += charWidth(t, char) + letterSpacing / 1000;
  return em * fontSize;
}

/** Lines the text takes in the box at that size, or nothing when the family has no table. */
export function measuredLines(
  text: string,
  width: number,
  fontSize: number,
  family: string,
  weight = 400,
  italic = false,
  letterSpacing = 0,
): number | undefined {
  const t = glyphTable(family, weight, italic);
  if (!t) return undefined;
  const space = stringWidth(t, ' ', fontSize, letterSpacing);
  let lines = 0;
  for (const line of text.split('\n')) {
    lines += 1;
    let content = 0;
    for (const word of line.split(' ')) {
      if (word === '') continue;
      const wordWidth = stringWidth(t, word, fontSize, letterSpacing);
      if (content > 0 && content + space + wordWidth > width) {
        lines += 1;
        content = 0;
      }
      if (wordWidth > width) {
        lines += Math.ceil(wordWidth / width) - 1;
        content = wordWidth % width;
      } else {
        content += (content > 0 ? space : 0) + wordWidth;
      }
    }
  }
  return lines;
}

/** The face a text box is drawn in, for measuring its words. */
export interface TextFace {
  family?: string;
  weight?: number;
  italic?: boolean;
  /** Letter spacing in thousandths of an em (the canvas's charSpacing). */
  letterSpacing?: number;
  /** Average advance (em) of a face without a table. */
  averageGlyph?: number;
}

// Faces without a table: a monospaced face's advance is known; for others the
// average glyph is widened, since one word varies more than a whole text.
const MONO_ADVANCE: Record<string, number> = { 'Geist Mono': 0.6 };
const UNMEASURED_WORD_FACTOR = 1.15;

/**
 * The widest word of the text at the size, in px. A text box never breaks
 * inside a word, so this is how wide the box must be for its words to stay in it.
 */
export function widestWord(text: string, fontSize: number, face: TextFace = {}): number {
  const spacing = (face.letterSpacing ?? 0) / 1000;
  const t = face.family ? glyphTable(face.family, face.weight ?? 400, face.italic === true) : undefined;
  const perChar =
    face.family && MONO_ADVANCE[face.family] !== undefined
      ? MONO_ADVANCE[face.family] + spacing
      : (face.averageGlyph ?? 0.53) * UNMEASURED_WORD_FACTOR + spacing;
  let widest = 0;
  for (const word of text.split(/\s+/)) {
    if (word === '') continue;
    let width: number;
    if (t) width = stringWidth(t, word, fontSize, face.letterSpacing ?? 0);
    else {
      let chars = 0;
      for (const _ of word) chars++;
      width = chars * perChar * fontSize;
    }
    if (width > widest) widest = width;
  }
  return widest;
}

// Advances leave out kerning and rendering; keep this much of the width spare.
const WORD_WIDTH_SHARE = 0.98;

/** Whether every word of the text fits a box of the width at the size. */
export function wordsFit(text: string, boxWidth: number, fontSize: number, face: TextFace = {}): boolean {
  return widestWord(text, fontSize, face) <= boxWidth * WORD_WIDTH_SHARE;
}

/** The face of a text box as its JSON gives it. */
export function faceOf(object: Record<string, unknown>): TextFace {
  const fit = object.pxmTextFit as { averageGlyph?: unknown } | undefined;
  return {
    family: typeof object.fontFamily === 'string' ? object.fontFamily : undefined,
    weight: typeof object.fontWeight === 'number' ? object.fontWeight : Number(object.fontWeight) || 400,
    italic: object.fontStyle === 'italic',
    letterSpacing: typeof object.charSpacing === 'number' ? object.charSpacing : 0,
    averageGlyph: fit && typeof fit.averageGlyph === 'number' ? fit.averageGlyph : undefined,
  };
}

/**
 * Whether a text box as it stands has a word wider than the box: the canvas
 * would then widen the box past its place (and past the page). Boxes that
 * break by grapheme keep every word inside.
 */
export function wordRunsOut(object: Record<string, unknown>): boolean {
  if (object.splitByGrapheme === true || typeof object.text !== 'string') return false;
  const width = Number(object.width);
  const size = Number(object.fontSize);
  if (!(width > 0 && size > 0)) return false;
  return !wordsFit(object.text, width, size, faceOf(object));
}

// The canvas draws each line 1.13 font sizes high, spaced by the line height.
const LINE_BOX = 1.13;

/** A text box's lines as the canvas breaks them (at spaces, or anywhere when it breaks by grapheme), each with its width (px). */
export function brokenLines(object: Record<string, unknown>): { text: string; width: number }[] {
  const face = faceOf(object);
  const size = Number(object.fontSize) > 0 ? Number(object.fontSize) : 16;
  const boxWidth = Number(object.width) > 0 ? Number(object.width) : Infinity;
  const t = face.family ? glyphTable(face.family, face.weight ?? 400, face.italic === true) : undefined;
  const perChar = ((face.averageGlyph ?? 0.53) + (face.letterSpacing ?? 0) / 1000) * size;
  const width = (s: string) => (t ? stringWidth(t, s, size, face.letterSpacing ?? 0) : [...s].length * perChar);
  const byGrapheme = object.splitByGrapheme === true;
  const out: { text: string; width: number }[] = [];
  for (const line of String(object.text ?? '').split('\n')) {
    const pieces = byGrapheme ? [...line] : line.split(' ');
    const join = byGrapheme ? '' : ' ';
    let current = '';
    for (const piece of pieces) {
      const next = current ? `${current}${join}${piece}` : piece;
      if (current && width(next) > boxWidth) {
        out.push({ text: current, width: width(current) });
        current = piece;
      } else current = next;
    }
    out.push({ text: current, width: width(current) });
  }
  return out;
}

/** The widths (px) of a text box's lines as the canvas breaks them. */
export function lineWidths(object: Record<string, unknown>): number[] {
  return brokenLines(object).map((line) => line.width);
}

export interface InkBox {
  x0: number;
  x1: number;
  y0: number;
  y1: number;
}

/** Where a text box's text lies on the page: its widest line placed by the alignment, and the height of its lines. */
export function inkBox(object: Record<string, unknown>): InkBox {
  const num = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);
  const size = Number(object.fontSize) > 0 ? Number(object.fontSize) : 16;
  const lineHeight = typeof object.lineHeight === 'number' ? object.lineHeight : 1.16;
  const lines = lineWidths(object);
  const h = size * LINE_BOX * (lineHeight * (lines.length - 1) + 1);
  const w = num(object.width);
  const left = object.originX === 'center' ? num(object.left) - w / 2 : num(object.left);
  const ink = Math.min(w, Math.max(0, ...lines));
  const x0 = object.textAlign === 'center' ? left + (w - ink) / 2 : object.textAlign === 'right' ? left + w - ink : left;
  const y0 = object.originY === 'center' ? num(object.top) - h / 2 : num(object.top);
  return { x0, x1: x0 + ink, y0, y1: y0 + h };
}

/** Mean advance per character in em, or nothing for empty text or a family without a table. */
export function averageAdvance(text: string, family: string, weight = 400, italic = false, upper = false): number | undefined {
  const t = glyphTable(family, weight, italic);
  if (!t) return undefined;
  let chars = text.replace(/[\r\n]/g, '');
  if (upper) chars = chars.toLocaleUpperCase(localeTag());
  let total = 0;
  let count = 0;
  for (const char of chars) {
    total += charWidth(t, char);
    count++;
  }
  return count === 0 ? undefined : total / count;
}
