// One PDF import at a time, around the conversion: progress and cancelling,
// the error shown, the new design opened in the editor, and saving it as a
// template from the report.
import { create } from 'zustand';
import { errText } from '../errors';
import { translate } from '../i18n';
import { dialog, templateSave } from '../ipc';
import { guardDesignSwitch, type DesignDocument } from '../project';
import { useStore } from '../store';
import type { PdfImportResult } from './core';
import { PdfImportError } from './errors';
import { pdfTitle } from '../routing/pathClasses';
import { pdfErrorText } from './texts';
import type { PdfImportProgress, PdfImportReport } from './types';

export type PdfImportPhase = 'idle' | 'working' | 'done' | 'error';

export interface PdfImportState {
  phase: PdfImportPhase;
  title: string;
  progress: PdfImportProgress | null;
  /** Localized text. */
  error: string;
  document: DesignDocument | null;
  report: PdfImportReport | null;
  templateSaved: boolean;
  savingTemplate: boolean;
}

const INITIAL: PdfImportState = {
  phase: 'idle',
  title: '',
  progress: null,
  error: '',
  document: null,
  report: null,
  templateSaved: false,
  savingTemplate: false,
};

export const pdfImportStore = create<PdfImportState>()(() => ({ ...INITIAL }));

/** The running import's controller, kept beside the store. */
let current: AbortController | null = null;

export type PdfImportRun = (options: { signal: AbortSignal; onProgress: (p: PdfImportProgress) => void }) => Promise<PdfImportResult>;

export function isPdfPath(path: string): boolean {
  return /\.pdf$/i.test(path);
}

export async function startPdfImport(title: string, run: PdfImportRun): Promise<void> {
  if (pdfImportStore.getState().phase === 'working') return;
  current?.abort();
  const controller = new AbortController();
  current = controller;
  pdfImportStore.setState({ ...INITIAL, phase: 'working', title });
  const isCurrent = () => current === controller;
  try {
    const result = await run({
      signal: controller.signal,
      onProgress: (progress) => {
        if (isCurrent()) pdfImportStore.setState({ progress });
      },
    });
    if (!isCurrent()) return;
    pdfImportStore.setState({ phase: 'done', document: result.document, report: result.report, progress: null });
    await openImportedDesign(result.document);
  } catch (err) {
    if (!isCurrent()) return;
    if (controller.signal.aborted || (err instanceof PdfImportError && err.code === 'cancelled')) {
      pdfImportStore.setState({ phase: 'idle', progress: null });
    } else {
      pdfImportStore.setState({ phase: 'error', error: pdfErrorText(err), progress: null });
    }
  } finally {
    if (isCurrent()) current = null;
  }
}

export function importPdfAtPath(path: string): Promise<void> {
  // The reading and conversion code is its own chunk, read when a PDF is first imported.
  return startPdfImport(pdfTitle(path), async (options) => (await import('./run')).importPdfFile(path, options));
}

export async function choosePdfToImport(): Promise<void> {
  let chosen: string | string[] | null;
  try {
    chosen = await dialog.open({
      multiple: false,
      title: translate('start.pdf.choose'),
      filters: [{ name: 'PDF', extensions: ['pdf'] }],
    });
  } catch (err) {
    useStore.getState().showToast(errText(err instanceof Error ? err.message : err));
    return;
  }
  const path = Array.isArray(chosen) ? chosen[0] : chosen;
  if (typeof path === 'string' && path) await importPdfAtPath(path);
}

export function cancelPdfImport(): void {
  current?.abort();
  current = null;
  pdfImportStore.setState({ phase: 'idle', progress: null });
}

export function dismissPdfImport(): void {
  pdfImportStore.setState({ phase: 'idle', document: null, report: null, progress: null, error: '' });
}

export async function openImportedDesign(document: DesignDocument): Promise<boolean> {
  if (!(await guardDesignSwitch())) return false;
  const page = document.pages.find((p) => p.id === document.activePageId) ?? document.pages[0];
  const json = JSON.stringify(document);
  const path = `pdf-${document.id}`;
  const s = useStore.getState();
  s.setCloudProject(null);
  s.setEditorMode('design');
  s.setEditor({
    originalPath: path,
    previewPath: path,
    width: page.doc.w,
    height: page.doc.h,
    previewWidth: page.doc.w,
    previewHeight: page.doc.h,
    sizeBytes: json.length,
    hasAlpha: true,
    cacheDoc: true,
  });
  s.setProject(null, json);
  s.setView('editor');
  return true;
}

export async function saveImportAsTemplate(): Promise<void> {
  const { document, savingTemplate } = pdfImportStore.getState();
  if (!document || savingTemplate) return;
  pdfImportStore.setState({ savingTemplate: true });
  try {
    const { social: _social, ...template } = document;
    await templateSave(document.title, JSON.stringify(template));
    pdfImportStore.setState({ templateSaved: true });
    useStore.getState().showToast(translate('start.pdf.savedAsTemplate', { title: document.title }));
  } catch (err) {
    useStore.getState().showToast(errText(err instanceof Error ? err.message : err));
  } finally {
    pdfImportStore.setState({ savingTemplate: false });
  }
}
