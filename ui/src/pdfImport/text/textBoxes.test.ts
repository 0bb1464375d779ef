import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { setLanguage } from '../../i18n';
import type { PdfTextRun } from '../types';
import type { PdfFontChoice } from './fontNames';
import { assignTextRoles, buildTextBoxes, paragraphAlignment, type Measure } from './textBoxes';

const SANS: PdfFontChoice = {
  fontFamily: 'Schibsted Grotesk', fontWeight: 400, fontStyle: 'normal', source: 'bundled', drawnWith: 'Schibsted Grotesk', requested: 'Schibsted Grotesk',
};
const BOLD: PdfFontChoice = { ...SANS, fontWeight: 700 };
const SUBSTITUTE: PdfFontChoice = { ...SANS, source: 'substitute', requested: 'Brandon Grotesque' };

// Every character half the size wide, in the PDF and when measured.
const measure: Measure = (text, font) => [...text].length * font.size * 0.5;

let op = 0;
function run(text: string, x: number, y: number, size: number, extra: Partial<PdfTextRun> = {}): PdfTextRun {
  return {
    op: op++, text, fontId: 'f1', x, y, width: [...text].length * size * 0.5, size, angle: 0, fill: '#111111', fillAlpha: 1,
    mode: 0, stroke: '#000000', strokeWidth: 0, charSpacing: 0, glyphs: [], ...extra,
  };
}

const page = { pageWidth: 1080, pageHeight: 1350, idPrefix: 'pdf-1', measure };
const boxes = (runs: PdfTextRun[], fontOf: (r: PdfTextRun) => PdfFontChoice = () => SANS) => buildTextBoxes(runs, { ...page, fontOf });

beforeEach(() => setLanguage('sv'));
afterEach(() => setLanguage('en'));

describe('buildTextBoxes', () => {
  it('keeps one of two identical runs a pixel apart (a shadow) and counts it', () => {
    const { texts, collapsed } = boxes([run('Hej', 101, 201, 40), run('Hej', 100, 200, 40)]);
    expect(collapsed).toBe(1);
    expect(texts).toHaveLength(1);
    expect(texts[0].object.left).toBe(100);
  });

  it('gives a heading, a body, an eyebrow and a footer their roles', () => {
    const { texts } = boxes([
      run('Tre saker att veta', 100, 300, 48),
      run('Den första raden av brödtexten', 100, 400, 18),
      run('den andra raden, lite kortare', 100, 425, 18),
      run('och den tredje.', 100, 450, 18),
      run('NYHETER FRÅN ATELJÉN', 100, 250, 12),
      run('pixmora.se', 100, 1300, 12),
    ]);
    const byRole = Object.fromEntries(texts.map((t) => [t.role, t]));
    expect(Object.keys(byRole).sort()).toEqual(['body', 'eyebrow', 'footer', 'heading']);
    expect(byRole.body.text.split('\n')).toHaveLength(3);
    expect(byRole.heading.object.pxmName).toBe('Rubrik · Tre saker att veta');
    expect(byRole.body.object.pxmRole).toBe('body');
    expect(byRole.body.object.pxmPrivateText).toBe(true);
  });

  it.each([
    [90, 'heading'],
    [91, 'body'],
  ])('a single block of %i characters is a %s', (n, role) => {
    const text = 'x'.repeat(n);
    expect(boxes([run(text, 20, 300, 10)]).texts[0].role).toBe(role);
  });

  it('shrinks a substituted font that measures 30 % wider than the PDF text by no more than 0.82', () => {
    const wide: Measure = (text, font) => measure(text, font) * 1.3;
    const { texts } = buildTextBoxes([run('Brandon', 100, 300, 50)], { ...page, measure: wide, fontOf: () => SUBSTITUTE });
    expect(texts[0].object.fontSize).toBe(41);
    expect(texts[0].substituted).toEqual(['Brandon Grotesque']);
    expect(String(texts[0].object.pxmName)).toMatch(/ · ersatt typsnitt$/);
  });

  it('puts the style of a differing run on its characters, counting the space put between runs', () => {
    const a = run('Vanlig', 100, 300, 20);
    const b = run('fet', 100 + a.width + 6, 300, 20, { fill: '#ff0000' });
    const { texts } = boxes([a, b], (r) => (r === b ? BOLD : SANS));
    const object = texts[0].object;
    expect(object.text).toBe('Vanlig fet');
    const styles = object.styles as Record<string, Record<string, Record<string, unknown>>>;
    expect(Object.keys(styles['0'])).toEqual(['7', '8', '9']);
    expect(styles['0']['7']).toEqual({ fontFamily: 'Schibsted Grotesk', fontWeight: 700, fontStyle: 'normal', fill: '#ff0000' });
  });

  it('writes a justified paragraph so that its short last line is not stretched', () => {
    const { texts } = boxes([
      run('Ett tätt vävt linne skrynklar mindre', 100, 400, 18, { width: 600 }),
      run('än ett glest, och en blandning med', 100, 425, 18, { width: 600 }),
      run('faller vackrare.', 100, 450, 18, { width: 300 }),
    ]);
    expect(texts).toHaveLength(1);
    expect(texts[0].object.textAlign).toBe('justify-left');
  });

  it('keeps a wide gap inside a paragraph as an empty line', () => {
    const { texts } = boxes([run('ett', 100, 300, 20), run('två', 100, 326, 20), run('tre', 100, 378, 20)]);
    expect(texts).toHaveLength(1);
    expect(texts[0].object.text).toBe('ett\ntvå\n\ntre');
    expect(texts[0].object.lineHeight).toBe(1.15);
  });

  it('writes outlined text as a stroke over a transparent fill', () => {
    const { texts } = boxes([run('Kontur', 100, 300, 60, { mode: 1, fill: 'transparent', stroke: '#224466', strokeWidth: 2 })]);
    const o = texts[0].object;
    expect([o.fill, o.stroke, o.strokeWidth, o.paintFirst]).toEqual(['transparent', '#224466', 2, 'fill']);
  });

  it('places rotated text in its own coordinates and rotates the box back', () => {
    const { texts } = boxes([run('Snett', 300, 400, 30, { angle: -90 })]);
    const o = texts[0].object;
    expect(o.angle).toBe(-90);
    // The box's top left lies ascent-wise to the left of the baseline origin.
    expect(o.left as number).toBeLessThan(300);
    expect(o.top).toBeCloseTo(400, 5);
  });

  it('fits the box: the fit never drops below 70 % of the size, nor above it', () => {
    const { texts } = boxes([run('Rubrik', 100, 300, 80)]);
    const fit = texts[0].object.pxmTextFit as Record<string, number>;
    expect(fit.min).toBe(56);
    expect(fit.max).toBe(80);
    expect(fit.height).toBeCloseTo(1.15 * 80 * 1.13, 1);
  });
});

describe('assignTextRoles', () => {
  it('takes the higher block on a tie of sizes as the heading; an equal block no longer than it stays a note', () => {
    const roles = assignTextRoles(
      [
        { text: 'andra', size: 40, top: 500 },
        { text: 'första', size: 40, top: 100 },
      ],
      1350,
    );
    expect(roles).toEqual(['note', 'heading']);
  });
});

describe('paragraphAlignment', () => {
  const line = (left: number, end: number, size = 20) => ({ left, end, size, bucket: 0 });
  it.each([
    ['equal lefts, two equal rights and a short last line', 'justify', [line(100, 600), line(100, 600), line(100, 300)]],
    ['equal lefts, ragged rights', 'left', [line(100, 600), line(100, 520), line(100, 580)]],
    ['equal centres', 'center', [line(300, 780), line(400, 680)]],
    ['equal rights', 'right', [line(300, 980), line(500, 980), line(200, 980)]],
    ['a centred line starting within the left 12 %', 'left', [line(100, 980)]],
    ['a centred line', 'center', [line(340, 740)]],
  ])('%s: %s', (_name, expected, lines) => {
    expect(paragraphAlignment(lines, 1080)).toBe(expected);
  });
});
