// Interim PDF import entry and dialog; the PDF import of the home, templates and library subsystem replaces them.
import { create } from 'zustand';
import { translate } from '../i18n';
import { dialog } from '../ipc';
import { pdfTitle } from '../routing/pathClasses';

export interface PdfImportRun {
  path: string;
  title: string;
}

export const usePdfImport = create<{ run: PdfImportRun | null; close(): void }>()((set) => ({
  run: null,
  close: () => set({ run: null }),
}));

export function startPdfImport(path: string): void {
  if (usePdfImport.getState().run) return;
  usePdfImport.setState({ run: { path, title: pdfTitle(path) } });
}

// A PDF chosen in a dialog goes the same way as one opened from the system.
export async function choosePdfToImport(): Promise<void> {
  const chosen = await dialog.open({ multiple: false, filters: [{ name: 'PDF', extensions: ['pdf'] }] }).catch(() => null);
  const path = Array.isArray(chosen) ? chosen[0] : chosen;
  if (path) startPdfImport(path);
}

// The import card of the templates view; the PDF import's own card replaces it.
export function PdfImportCard() {
  const working = usePdfImport((s) => s.run !== null);
  return (
    <section className="pdf-import-card" data-pdf-card>
      <div>
        <h2>{translate('start.pdf.cardTitle')}</h2>
        <p>{translate('start.pdf.cardBody')}</p>
      </div>
      <button type="button" className="btn sm primary" disabled={working} onClick={() => void choosePdfToImport()}>
        {translate(working ? 'start.pdf.importing' : 'start.home.importCanva')}
      </button>
    </section>
  );
}

export function PdfImportProgress() {
  const run = usePdfImport((s) => s.run);
  const close = usePdfImport((s) => s.close);
  if (!run) return null;
  return (
    <div className="modal-overlay" data-pdf-import={run.path}>
      <div className="modal-card" role="dialog" aria-label={run.title}>
        <h3>{run.title}</h3>
        <p className="modal-note">{run.path}</p>
        <div className="modal-actions">
          <button type="button" className="btn" onClick={close}>
            {translate('common.close')}
          </button>
        </div>
      </div>
    </div>
  );
}
