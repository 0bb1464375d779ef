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
