// PDF import: a PDF becomes an editable design. `importPdfFile` is the one
// road for every caller (the flow below and the AI tools); the flow adds the
// one-at-a-time store, the dialog and the report.
export { PdfImportError, type PdfImportErrorCode } from './errors';
export type { PdfImportProgress, PdfImportReport, PdfPageReport, PdfFontReport, PdfImportNote, PdfTextRun, PdfPaint } from './types';
export { pdfImportCore, MAX_PDF_BYTES, MAX_PDF_PAGES, type PdfImportOptions, type PdfImportResult } from './core';
export { loadPdfJs } from './pdfjs';
export { pdfPageSize, type PdfPageSize } from './pageSize';
export { readPdfFile, runPdfImport, importPdfFile, pdfTitle, type RunOptions } from './run';
export { registerDocumentFont, loadDocumentFonts, keepDocumentFont } from './documentFonts';
export { parsePdfFontName, choosePdfFont, substituteFamily, type PdfFontChoice } from './text/fontNames';
export { rebuildEmbeddedFont } from './text/rebuildFont';
export { buildTextBoxes } from './text/textBoxes';
export {
  pdfImportStore,
  startPdfImport,
  importPdfAtPath,
  choosePdfToImport,
  cancelPdfImport,
  dismissPdfImport,
  openImportedDesign,
  saveImportAsTemplate,
  isPdfPath,
  type PdfImportState,
  type PdfImportPhase,
} from './flow';
export { pdfErrorText, pdfErrorMessageEn, pdfNoteText, pdfNoteMessageEn, pdfFontLine, pdfImportSummary, pdfProgressFraction } from './texts';
export { PdfImportDialog, PdfImportCard } from './PdfImportDialog';
