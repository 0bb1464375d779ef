// What people and agents are told about an import: errors, notes, font
// lines, the summary and the progress step, localized, plus the fixed
// English messages the automation callers receive.
import { translate, translatePlural } from '../i18n';
import { MAX_PDF_PAGES } from './limits';
import { PdfImportError, messageOf } from './errors';
import type { PdfFontReport, PdfImportNote, PdfImportProgress, PdfImportReport } from './types';

const ERROR_KEYS: Record<string, string> = {
  encrypted: 'start.pdf.error.encrypted',
  invalid: 'start.pdf.error.invalid',
  tooLarge: 'start.pdf.error.tooLarge',
  empty: 'start.pdf.error.empty',
  cancelled: 'start.pdf.error.cancelled',
};

export function pdfErrorText(err: unknown): string {
  if (err instanceof PdfImportError) {
    if (err.code === 'tooManyPages') return translate('start.pdf.error.tooManyPages', { n: err.detail, max: MAX_PDF_PAGES });
    const key = ERROR_KEYS[err.code];
    if (key) return translate(key);
    if (err.detail === 'missing') return translate('start.pdf.error.missing');
  }
  return translate('start.pdf.error.failed');
}

export function pdfErrorMessageEn(err: unknown): string {
  const code = err instanceof PdfImportError ? err.code : 'failed';
  const detail = err instanceof PdfImportError ? err.detail : '';
  switch (code) {
    case 'encrypted':
      return 'The PDF is password protected. Ask the person to export it again without a password.';
    case 'invalid':
      return 'The file is not a readable PDF. Ask the person to download it again from Canva as PDF.';
    case 'tooLarge':
      return 'The PDF is larger than 150 MB. Ask the person to export fewer pages.';
    case 'tooManyPages':
      return `The PDF has ${detail} pages; import at most ${MAX_PDF_PAGES} at a time.`;
    case 'empty':
      return 'The PDF has no pages.';
    case 'cancelled':
      return 'The import was cancelled.';
  }
  if (detail === 'missing') return 'The file does not exist. Check the exact path with the person.';
  return `The PDF could not be imported (${messageOf(err)}).`;
}

const NOTE_KEYS: Record<string, string> = {
  effects: 'start.pdf.note.effects',
  substitutedFonts: 'start.pdf.note.substitutedFonts',
  embeddedFonts: 'start.pdf.note.embeddedFonts',
  'kept:pattern': 'start.pdf.note.pattern',
  'kept:clip': 'start.pdf.note.clip',
  'kept:vertical': 'start.pdf.note.vertical',
  'kept:skewed': 'start.pdf.note.skewed',
  'kept:mirrored': 'start.pdf.note.skewed',
  'kept:softMask': 'start.pdf.note.softMask',
  'kept:unreadable': 'start.pdf.note.unreadable',
};

/** "page 2", or "pages 1, 2 and 4". */
export function pdfPagesText(pages: readonly number[]): string {
  if (pages.length === 1) return translate('start.pdf.whereOne', { n: pages[0] });
  const list = translate('start.home.both', { a: pages.slice(0, -1).join(', '), b: pages[pages.length - 1] });
  return translate('start.pdf.whereMany', { list });
}

export function pdfNoteText(note: PdfImportNote): string {
  const key = NOTE_KEYS[note.code];
  return key ? translate(key, { where: pdfPagesText(note.pages) }) : '';
}

export function pdfNoteMessageEn(note: PdfImportNote): string {
  const t = `${note.pages.length === 1 ? 'page' : 'pages'} ${note.pages.join(', ')}`;
  switch (note.code) {
    case 'effects':
      return `Text shadows/outlines became plain text on ${t}.`;
    case 'substitutedFonts':
      return `Substituted fonts on ${t}: the PDF's font is not available here, the nearest bundled one is used (layer names end with "${translate('start.pdf.substitutedMark')}").`;
    case 'embeddedFonts':
      return `Fonts embedded in the PDF are used on ${t} (this device only; new letters fall back to a bundled font).`;
  }
  if (note.code.startsWith('kept:')) return `Some text stayed part of the artwork (not editable) on ${t}: ${note.code.slice(5)}.`;
  return '';
}

const WEIGHT_NAMES: Record<number, string> = {
  100: 'Thin', 200: 'ExtraLight', 300: 'Light', 500: 'Medium', 600: 'SemiBold', 700: 'Bold', 800: 'ExtraBold', 900: 'Black',
};

export function pdfFontLine(font: PdfFontReport): string {
  const name = [font.requested, WEIGHT_NAMES[font.weight], font.style === 'italic' ? 'Italic' : undefined].filter(Boolean).join(' ');
  switch (font.source) {
    case 'installed':
      return translate('start.pdf.font.installed', { name });
    case 'bundled':
      return translate('start.pdf.font.bundled', { name });
    case 'embedded':
      return translate('start.pdf.font.embedded', { name });
    default:
      return translate('start.pdf.font.substitute', { name, font: font.drawnWith });
  }
}

export function pdfImportSummary(report: PdfImportReport): string {
  const texts = report.pages.reduce((n, p) => n + p.texts, 0);
  const photos = report.pages.reduce((n, p) => n + p.photos, 0);
  const parts = [
    translatePlural(report.pageCount, 'start.home.pageOne', 'start.home.pageMany'),
    translatePlural(texts, 'start.pdf.textBoxOne', 'start.pdf.textBoxMany'),
  ];
  if (photos > 0) parts.push(translatePlural(photos, 'start.pdf.photoOne', 'start.pdf.photoMany'));
  return parts.join(' · ');
}

export function pdfProgressFraction(progress: PdfImportProgress | null): number {
  if (!progress || !progress.total) return 0.04;
  switch (progress.stage) {
    case 'read':
      return 0.05 + (0.2 * progress.page) / progress.total;
    case 'fonts':
      return 0.27;
    case 'build':
      return 0.3 + (0.7 * (progress.page - 0.5)) / progress.total;
  }
  return 0.04;
}

export function pdfProgressStep(progress: PdfImportProgress | null): string {
  switch (progress?.stage) {
    case 'read':
      return translate('start.pdf.progressRead', { page: progress.page, total: progress.total });
    case 'fonts':
      return translate('start.pdf.progressFonts');
    case 'build':
      return translate('start.pdf.progressBuild', { page: progress.page, total: progress.total });
  }
  return translate('start.pdf.progressOpen');
}
