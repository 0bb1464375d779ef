import { describe, expect, it } from 'vitest';
import { estimateLines, fitFontSize, fitRecord, roleMinimum, textBox, textOverflows, widestWord } from './index';

describe('estimateLines', () => {
  // width 100 at size 10 with glyph 0.5 gives 20 characters per line
  it.each([
    ['', 1],
    ['   ', 1],
    ['short words fit', 1],
    ['aaaa bbbb cccc dddd eeee', 2],
    ['a'.repeat(45), 3],
    ['xx ' + 'a'.repeat(45), 4],
    ['one\n\ntwo', 3],
  ])('%j takes %i lines', (text, lines) => {
    expect(estimateLines(text, 100, 10, 0.5)).toBe(lines);
  });

  it('never counts fewer than three characters per line', () => {
    expect(estimateLines('abc abc', 1, 100)).toBe(2);
  });
});

describe('fitFontSize', () => {
  const rule = { min: 28, max: 44, height: 100 };

  it('returns the maximum for text that fits at once', () => {
    expect(fitFontSize('Hi', 800, rule)).toBe(44);
  });

  it('returns the minimum for text that never fits', () => {
    expect(fitFontSize('word '.repeat(400), 800, rule)).toBe(28);
  });

  it('tries the sizes from max down in steps of 2', () => {
    // two lines need s * 2 * 1.06 <= 80, so 36 is the first size that fits
    const sizes = [];
    for (let s = 44; s >= 28; s -= 2) sizes.push(s);
    const text = 'aaaa aaaa aaaa aaaa aaaa aaaa';
    const width = 36 * 0.53 * 20; // 20 characters per line at 36
    const got = fitFontSize(text, width, { min: 28, max: 44, height: 80 });
    expect(sizes).toContain(got);
    expect(estimateLines(text, width, got) * got * 1.06).toBeLessThanOrEqual(80);
    expect(estimateLines(text, width, got + 2) * (got + 2) * 1.06).toBeGreaterThan(80);
  });

  // The box never breaks inside a word: a size at which the widest word is
  // wider than the box does not fit, however few lines the estimate counts.
  it.each([
    ['a Swedish compound', 'Totalomstruktureringsprocessen', 1000, { min: 56, max: 184, height: 600 }, 'Bricolage Display', 800],
    ['a URL', 'https://kestro.example/pixmora/carousel-guide', 760, { min: 28, max: 64, height: 400 }, 'Schibsted Grotesk', 400],
    ['a word in a face without a table', 'Arbetsmiljöförbättringar', 600, { min: 28, max: 96, height: 400 }, 'Geist Mono', 400],
  ])('fits %s so that its widest word stays in the box', (_, text, width, rule, family, weight) => {
    const face = { family, weight };
    const size = fitFontSize(text, width, rule, face);
    expect(size).toBeGreaterThan(rule.min);
    expect(widestWord(text, size, face)).toBeLessThanOrEqual(width);
    expect(widestWord(text, size + 2, face)).toBeGreaterThan(width * 0.98);
  });

  it('answers the minimum when the widest word is too wide even there', () => {
    expect(fitFontSize('Totalomstruktureringsprocessen', 300, { min: 56, max: 120, height: 2000 }, { family: 'Bricolage Display', weight: 800 })).toBe(56);
  });

  it('starts at the minimum when max is below it', () => {
    expect(fitFontSize('Hi', 800, { min: 30, max: 20, height: 1000 })).toBe(30);
  });
});

describe('textOverflows', () => {
  it.each([
    ['', false],
    ['   ', false],
    ['word '.repeat(200), true],
    ['Hi', false],
  ])('%j overflows: %s', (text, expected) => {
    expect(textOverflows(text, 400, 28, { min: 28, max: 44, height: 60 })).toBe(expected);
  });
});

describe('roleMinimum', () => {
  it.each([
    ['heading', false, 56],
    ['body', false, 28],
    ['heading', true, 28],
    ['footer', false, 0],
    ['eyebrow', false, 0],
  ])('%s (full page %s) → %i', (role, full, min) => {
    expect(roleMinimum(role, full)).toBe(min);
  });
});

describe('textBox', () => {
  it('holds a body fit rule to the role limits and marks overflow', () => {
    const box = textBox('body', 'word '.repeat(300), 10, 20, 400, 30, '#111111', 'Schibsted Grotesk', fitRecord(20, 30, 80));
    expect(box.pxmTextFit).toEqual({ min: 28, max: 44, height: 80 });
    expect(box.fontSize).toBe(28);
    expect(box.pxmOverflow).toBe(true);
    expect(box).toMatchObject({ type: 'textbox', fontWeight: 400, lineHeight: 1.34, splitByGrapheme: false, pxmRole: 'body' });
  });

  it('keeps the given size without a rule and uses the heading defaults', () => {
    const box = textBox('heading', 'Title', 0, 0, 500, 72, '#000000', 'EB Garamond');
    expect(box).toMatchObject({ fontSize: 72, fontWeight: 700, lineHeight: 1.05 });
    expect(box.pxmOverflow).toBeUndefined();
    expect(box.pxmTextFit).toBeUndefined();
  });

  it('lets a full-page heading fit down to 28', () => {
    const box = textBox('heading', 'word '.repeat(400), 0, 0, 500, 52, '#000', 'EB Garamond', {
      pxmFullPageCopy: true,
      ...fitRecord(28, 52, 990),
    });
    expect(box.fontSize).toBe(28);
    expect((box.pxmTextFit as { min: number }).min).toBe(28);
  });
});
