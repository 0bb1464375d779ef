import { GLYPH_ALPHABET, GLYPH_TABLES } from 'virtual:pixmora-glyph-tables';
import { describe, expect, it } from 'vitest';
import { averageAdvance, glyphTable, measuredLines } from './index';

describe('glyph tables', () => {
  it('cover the 99 characters for every table, generated from the carried fonts', () => {
    expect([...GLYPH_ALPHABET]).toHaveLength(99);
    for (const [key, row] of Object.entries(GLYPH_TABLES)) {
      expect(row, key).toHaveLength(99);
      expect(row.every((w) => typeof w === 'number' && w > 0), key).toBe(true);
    }
    expect(Object.keys(GLYPH_TABLES)).toEqual(
      expect.arrayContaining(['Instrument Serif|400|i', 'Fraunces Soft|500|i', 'Bricolage Display|800|n', 'Avenir Next|700|n', 'Arial Black|900|n']),
    );
  });

  // Rows of families whose carried files are the measured faces themselves.
  it.each([
    ['Instrument Serif|400|n', [170, 704, 665, 223, 460]],
    ['EB Garamond|400|i', [200, 789, 991, 294, 480]],
    ['Schibsted Grotesk|400|n', [254, 873, 868, 242, 611]],
    ['Schibsted Grotesk|700|n', [210, 913, 936, 284, 632]],
  ])('%s has the known advances of space, m, M, i and 0', (key, expected) => {
    const row = GLYPH_TABLES[key];
    expect([' ', 'm', 'M', 'i', '0'].map((c) => row[GLYPH_ALPHABET.indexOf(c)])).toEqual(expected);
  });

  it('picks the nearest weight, and a matching style before any weight', () => {
    expect(glyphTable('Schibsted Grotesk', 650)).toBe(glyphTable('Schibsted Grotesk', 600));
    expect(glyphTable('Fraunces Soft', 400, true)).toBe(glyphTable('Fraunces Soft', 500, true));
    expect(glyphTable('Schibsted Grotesk', 400, true)).toBe(glyphTable('Schibsted Grotesk', 400));
    expect(glyphTable('Comic Sans')).toBeUndefined();
  });
});

describe('measuredLines', () => {
  const m = (glyphTable('Schibsted Grotesk')!.get('m') ?? 0) * 100; // width of "m" at size 100

  it('is nothing for a family without a table', () => {
    expect(measuredLines('Hello', 500, 40, 'Comic Sans')).toBeUndefined();
  });

  it.each([
    ['one line per line break', 'a\nb\n', 1000, 3],
    ['wraps when the next word does not fit', 'mm mm', m * 3, 2],
    ['keeps words that fit on one line', 'mm mm', m * 5, 1],
    ['spreads a word wider than the box', 'mmmmmmm', m * 3, 3],
  ])('%s', (_, text, width, lines) => {
    expect(measuredLines(text, width, 100, 'Schibsted Grotesk')).toBe(lines);
  });

  it('counts letter spacing per character', () => {
    const text = 'mmm mmm';
    expect(measuredLines(text, m * 7, 100, 'Schibsted Grotesk')).toBe(1);
    expect(measuredLines(text, m * 7, 100, 'Schibsted Grotesk', 400, false, 200)).toBe(2);
  });

  it('measures characters outside the alphabet as "m"', () => {
    expect(measuredLines('ЖЖЖ', m * 3 + 0.01, 100, 'Schibsted Grotesk')).toBe(1);
    expect(measuredLines('ЖЖЖ', m * 2.9, 100, 'Schibsted Grotesk')).toBe(2);
  });
});

describe('averageAdvance', () => {
  it('is the mean width per character, upper-cased when asked', () => {
    const t = glyphTable('EB Garamond')!;
    expect(averageAdvance('ab', 'EB Garamond')).toBeCloseTo(((t.get('a') ?? 0) + (t.get('b') ?? 0)) / 2, 6);
    expect(averageAdvance('ab', 'EB Garamond', 400, false, true)).toBeCloseTo(((t.get('A') ?? 0) + (t.get('B') ?? 0)) / 2, 6);
  });

  it('is nothing for empty text or an unknown family', () => {
    expect(averageAdvance('\n', 'EB Garamond')).toBeUndefined();
    expect(averageAdvance('abc', 'Unknown')).toBeUndefined();
  });
});
