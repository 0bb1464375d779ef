import { afterEach, describe, expect, it } from 'vitest';
import { setLanguage } from '../i18n';
import { PdfImportError } from './errors';
import {
  pdfErrorMessageEn,
  pdfErrorText,
  pdfFontLine,
  pdfImportSummary,
  pdfNoteMessageEn,
  pdfNoteText,
  pdfProgressFraction,
  pdfProgressStep,
} from './texts';
import type { PdfImportReport } from './types';

afterEach(() => setLanguage('en'));

describe('errors', () => {
  it.each<[PdfImportError | Error, string, string]>([
    [new PdfImportError('tooManyPages', '75'), 'The PDF has 75 pages. Import at most 60 pages at a time.', 'The PDF has 75 pages; import at most 60 at a time.'],
    [new PdfImportError('failed', 'missing'), 'The file was not found. It may have been moved.', 'The file does not exist. Check the exact path with the person.'],
    [new PdfImportError('encrypted'), 'The PDF is password protected. Download it again from Canva without a password and try again.', 'The PDF is password protected. Ask the person to export it again without a password.'],
    [new PdfImportError('cancelled'), 'The import was canceled.', 'The import was cancelled.'],
    [new PdfImportError('failed', 'bad xref'), 'The PDF could not be imported. Try again, or download it again from Canva.', 'The PDF could not be imported (pdfImport.failed: bad xref).'],
    [new Error('boom'), 'The PDF could not be imported. Try again, or download it again from Canva.', 'The PDF could not be imported (boom).'],
  ])('%s', (err, shown, automation) => {
    expect(pdfErrorText(err)).toBe(shown);
    expect(pdfErrorMessageEn(err)).toBe(automation);
  });

  it('speaks Swedish to a Swedish person and English to the tools', () => {
    setLanguage('sv');
    const err = new PdfImportError('empty');
    expect(pdfErrorText(err)).toBe('PDF:en har inga sidor.');
    expect(pdfErrorMessageEn(err)).toBe('The PDF has no pages.');
  });
});

describe('notes', () => {
  it('places a note on one page or several', () => {
    setLanguage('sv');
    expect(pdfNoteText({ code: 'kept:clip', pages: [2] })).toBe('Text som maskar en bild ligger kvar som bild på sida 2.');
    expect(pdfNoteText({ code: 'effects', pages: [1, 2, 4] })).toBe('Textskugga eller kontur blev vanlig text på sidorna 1, 2 och 4.');
    expect(pdfNoteText({ code: 'kept:mirrored', pages: [3] })).toBe('Lutande eller spegelvänd text ligger kvar som bild på sida 3.');
    expect(pdfNoteText({ code: 'somethingNew', pages: [1] })).toBe('');
  });

  it('gives the tools the fixed English sentences', () => {
    setLanguage('sv');
    expect(pdfNoteMessageEn({ code: 'kept:softMask', pages: [1, 3] })).toBe(
      'Some text stayed part of the artwork (not editable) on pages 1, 3: softMask.',
    );
    expect(pdfNoteMessageEn({ code: 'substitutedFonts', pages: [2] })).toBe(
      'Substituted fonts on page 2: the PDF\'s font is not available here, the nearest bundled one is used (layer names end with "ersatt typsnitt").',
    );
  });
});

describe('the report', () => {
  it('names a font with its weight and slant and says where it came from', () => {
    const font = { requested: 'Montserrat', postScriptName: 'Montserrat-SemiBoldItalic', weight: 600, style: 'italic' as const };
    expect(pdfFontLine({ ...font, source: 'substitute', drawnWith: 'Schibsted Grotesk' })).toBe(
      'Montserrat SemiBold Italic – substituted font: Schibsted Grotesk',
    );
    expect(pdfFontLine({ ...font, weight: 400, style: 'normal', source: 'embedded', drawnWith: 'x' })).toBe('Montserrat – from the PDF');
  });

  it('sums up pages, text boxes and photos, leaving out photos when there are none', () => {
    const page = { page: 1, width: 1080, height: 1350, graphics: 0, roles: {} };
    const report = (photos: number): PdfImportReport => ({
      pageCount: 2, knownSize: true, fonts: [], notes: [],
      pages: [{ ...page, texts: 1, photos }, { ...page, page: 2, texts: 0, photos: 0 }],
    });
    expect(pdfImportSummary(report(0))).toBe('2 pages · 1 text box');
    expect(pdfImportSummary(report(3))).toBe('2 pages · 1 text box · 3 photos');
  });

  it.each([
    [null, 0.04, 'Opening the PDF …'],
    [{ stage: 'open', page: 0, total: 0 }, 0.04, 'Opening the PDF …'],
    [{ stage: 'read', page: 2, total: 4 }, 0.15, 'Reading page 2 of 4 …'],
    [{ stage: 'fonts', page: 4, total: 4 }, 0.27, 'Choosing fonts …'],
    [{ stage: 'build', page: 4, total: 4 }, 0.3 + 0.7 * (3.5 / 4), 'Building page 4 of 4 …'],
  ] as const)('progress %j', (progress, fraction, step) => {
    expect(pdfProgressFraction(progress)).toBeCloseTo(fraction, 10);
    expect(pdfProgressStep(progress)).toBe(step);
  });
});
