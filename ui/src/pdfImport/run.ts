// The roads into the conversion: the file through the native reader, the
// fonts the web view has, and the fonts it keeps. The AI tools take the same
// road through `importPdfFile`.
import { ensureCanvasFonts } from '../fonts';
import { invoke } from '../ipc';
import { pdfTitle } from '../routing/pathClasses';
import { pdfImportCore, type PdfImportResult } from './core';
import { keepDocumentFont } from './documentFonts';
import { PdfImportError, messageOf } from './errors';
import { loadPdfJs } from './pdfjs';
import type { PdfFontChoice } from './text/fontNames';
import type { PdfImportProgress } from './types';

export { pdfTitle };

export interface RunOptions {
  title?: string;
  signal?: AbortSignal;
  onProgress?: (progress: PdfImportProgress) => void;
}

export async function readPdfFile(path: string): Promise<Uint8Array> {
  return new Uint8Array(await invoke<ArrayBuffer>('pdf_import_read', { path }));
}

let installed: Promise<string[]> | null = null;

/** The installed font families, asked once; a failure gives none. */
function installedFamilies(): Promise<string[]> {
  installed ??= invoke<string[]>('font_families').then(
    (list) => (Array.isArray(list) ? list.filter((f): f is string => typeof f === 'string') : []),
    () => [],
  );
  return installed;
}

/** Loads every family the text boxes will name before anything is measured. */
function prepareFonts(choices: readonly PdfFontChoice[]): Promise<void> {
  const objects = choices.map((c) => ({ type: 'Textbox', text: '', fontFamily: c.fontFamily, fontWeight: String(c.fontWeight), fontStyle: c.fontStyle }));
  return ensureCanvasFonts({ objects });
}

export async function runPdfImport(bytes: Uint8Array, options: RunOptions & { title: string }): Promise<PdfImportResult> {
  let pdfjs;
  let families: string[];
  try {
    [pdfjs, families] = await Promise.all([loadPdfJs(), installedFamilies()]);
  } catch (err) {
    if (options.signal?.aborted) throw new PdfImportError('cancelled');
    throw new PdfImportError('failed', messageOf(err));
  }
  return pdfImportCore(bytes, {
    pdfjs,
    title: options.title,
    signal: options.signal,
    onProgress: options.onProgress,
    installedFamilies: families,
    registerFont: keepDocumentFont,
    prepareFonts,
  });
}

/** The native reader's failure as the import's own. */
export function readFailure(err: unknown): PdfImportError {
  const text = messageOf(err);
  if (text.includes('tooLarge')) return new PdfImportError('tooLarge');
  if (text.includes('notPdf')) return new PdfImportError('invalid');
  if (text.includes('missing')) return new PdfImportError('failed', 'missing');
  return new PdfImportError('failed', text);
}

export async function importPdfFile(path: string, options: RunOptions = {}): Promise<PdfImportResult> {
  let bytes: Uint8Array;
  try {
    bytes = await readPdfFile(path);
  } catch (err) {
    throw readFailure(err);
  }
  if (options.signal?.aborted) throw new PdfImportError('cancelled');
  return runPdfImport(bytes, { ...options, title: options.title ?? pdfTitle(path) });
}
