import { describe, expect, it } from 'vitest';
import { analysePdfPage, type Matrix, type PdfFontInfo } from './analyse';
import { PDF_OPERATIONS, operationTable, type PdfOperation } from './operators';
import { installedPdfJsOps } from './testOps';

const OPS = installedPdfJsOps();
const table = operationTable(OPS);

describe('the operation table', () => {
  it('finds every operation the analysis names in the installed pdf.js, each under its own number', () => {
    const codes = PDF_OPERATIONS.map((name) => OPS[name]);
    expect(codes.every((c) => typeof c === 'number')).toBe(true);
    expect(new Set(codes).size).toBe(codes.length);
    expect(table.nameOf(OPS.showText)).toBe('showText');
    expect(table.nameOf(OPS.dependency)).toBeUndefined();
  });

  it('refuses a pdf.js that lacks one', () => {
    const { showText: _gone, ...older } = OPS;
    expect(() => operationTable(older)).toThrow(/showText/);
  });
});

// A page of 1080 × 1350 pixels at scale 1: PDF y up becomes page y down.
const VIEWPORT: Matrix = [1, 0, 0, -1, 0, 1350];
const FONT: PdfFontInfo = { name: 'Montserrat-Bold', fontMatrix: [0.001, 0, 0, 0.001, 0, 0] };

type Op = [PdfOperation, ...unknown[]];
const glyphs = (text: string) => [...text].map((c) => ({ unicode: c, fontChar: c, width: 500, isSpace: c === ' ' }));

function analyse(ops: Op[], fonts: Record<string, PdfFontInfo> = { f1: FONT }) {
  return analysePdfPage(
    { fnArray: ops.map(([name]) => OPS[name]), argsArray: ops.map(([, ...args]) => args) },
    VIEWPORT,
    (id) => fonts[id] ?? null,
    table,
  );
}

const text = (s: string, extra: Op[] = [], matrix = [1, 0, 0, 1, 100, 1000]): Op[] => [
  ['beginText'],
  ['setFont', 'f1', 40],
  ['setTextMatrix', matrix],
  ...extra,
  ['showText', glyphs(s)],
];

describe('analysePdfPage', () => {
  it('tells a gradient shape, a full-bleed photo and a heading apart, in paint order', () => {
    const { paints, runs } = analyse([
      ['setFillColorN', 'Shading'],
      ['constructPath', OPS.fill, [], [0, 0, 1080, 1350]],
      ['save'],
      ['transform', 1080, 0, 0, 1350, 0, 0],
      ['paintImageXObject', 'img_p0_1', 1200, 1500],
      ['restore'],
      ['setFillRGBColor', '#FFFFFF'],
      ...text('Rubrik'),
    ]);
    expect(paints.map((p) => p.kind)).toEqual(['artwork', 'image', 'text']);
    expect(paints[1]).toMatchObject({ objId: 'img_p0_1', bbox: [0, 0, 1080, 1350] });
    expect(runs).toHaveLength(1);
    expect(runs[0]).toMatchObject({ text: 'Rubrik', x: 100, y: 350, size: 40, fill: '#ffffff', angle: 0, mode: 0, width: 120 });
  });

  it('draws a clipping path without painting it', () => {
    const { paints } = analyse([
      ['constructPath', OPS.endPath, [], null],
      ['clip'],
      ['constructPath', OPS.endPath, [], null],
      ['clip'],
      ['constructPath', OPS.fill, [], null],
      ['constructPath', OPS.fill, [], null],
    ]);
    expect(paints).toHaveLength(1);
  });

  it.each<[string, Op[], string | null, Partial<Record<string, unknown>>]>([
    ['outlined text', [['setTextRenderingMode', 1], ['setLineWidth', 2], ['setStrokeRGBColor', 0, 0.5, 1]], null, { mode: 1, fill: 'transparent', stroke: '#0080ff', strokeWidth: 2 }],
    ['filled and outlined text', [['setTextRenderingMode', 2]], null, { mode: 2, strokeWidth: 1 }],
    ['text painted with a gradient', [['setFillColorN', 'Shading']], 'pattern', {}],
    ['text under a soft mask', [['setGState', [['SMask', true]]]], 'softMask', {}],
    ['slanted text', [['setTextMatrix', [1, 0, 0.4, 1, 100, 1000]]], 'skewed', {}],
    ['mirrored text', [['setTextMatrix', [-1, 0, 0, 1, 500, 1000]]], 'mirrored', {}],
    ['text with a negative horizontal scale', [['setHScale', -100]], 'mirrored', {}],
  ])('%s', (_name, extra, reason, run) => {
    const { paints, runs, reasons } = analyse(text('Kontur', extra));
    if (reason) {
      expect([...reasons]).toEqual([reason]);
      expect(paints).toEqual([{ op: expect.any(Number), kind: 'artwork' }]);
      expect(runs).toEqual([]);
    } else {
      expect(runs).toHaveLength(1);
      expect(runs[0]).toMatchObject(run);
    }
  });

  it('keeps text used as a clip with every layer and notes it', () => {
    const { paints, runs, reasons } = analyse(text('Maske', [['setTextRenderingMode', 7]]));
    expect([paints, runs, [...reasons]]).toEqual([[], [], ['clip']]);
  });

  it('keeps vertical text and text without readable characters as artwork', () => {
    expect([...analyse(text('縦書き'), { f1: { ...FONT, vertical: true } }).reasons]).toEqual(['vertical']);
    const privateUse = [{ unicode: '\u{e012}', fontChar: 'a', width: 500 }];
    expect([...analyse([['setFont', 'f1', 20], ['showText', privateUse]]).reasons]).toEqual(['unreadable']);
  });

  it('ignores invisible text and draws what a soft-masked group holds with every layer', () => {
    const hidden = analyse(text('Osynlig', [['setTextRenderingMode', 3]]));
    expect([hidden.paints, hidden.runs]).toEqual([[], []]);
    const masked = analyse([
      ['beginGroup', { smask: { subtype: 'Alpha' } }],
      ['paintImageXObject', 'img', 10, 10],
      ...text('I masken'),
      ['endGroup', {}],
      ['constructPath', OPS.fill, [], null],
    ]);
    expect(masked.paints).toEqual([{ op: 7, kind: 'artwork' }]);
    expect(masked.runs).toEqual([]);
  });

  it('splits a line at a wide kerning gap and writes a space at a narrow one', () => {
    const { runs } = analyse([
      ['beginText'],
      ['setFont', 'f1', 10],
      ['setTextMatrix', [1, 0, 0, 1, 0, 1000]],
      ['showText', [...glyphs('ab'), -300, ...glyphs('cd'), -3000, ...glyphs('ef  ')]],
    ]);
    expect(runs.map((r) => [r.text, r.x])).toEqual([['ab cd', 0], ['ef', 53]]);
  });

  it('follows the text position across operations and states', () => {
    const { runs } = analyse([
      ['beginText'],
      ['setFont', 'f1', 20],
      ['setLeading', 30],
      ['moveText', 100, 1000],
      ['showText', glyphs('ett')],
      ['save'],
      ['setCharSpacing', 2],
      ['nextLine'],
      ['showText', glyphs('två')],
      ['restore'],
      ['setTextRise', 5],
      ['showText', glyphs('tre')],
    ]);
    expect(runs.map((r) => [r.text, r.x, r.y, r.charSpacing])).toEqual([
      ['ett', 100, 350, 0],
      ['två', 100, 380, 100],
      ['tre', 130, 345, 0],
    ]);
  });

  it('reads the fill of three numbers in either range', () => {
    const fill = (...rgb: number[]) => analyse([['setFillRGBColor', ...rgb], ...text('x')]).runs[0].fill;
    expect([fill(1, 0, 0.5), fill(255, 128, 0), fill(2, 300, -1)]).toEqual(['#ff0080', '#ff8000', '#02ff00']);
  });
});
