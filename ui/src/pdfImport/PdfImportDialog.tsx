// The PDF import over every view: a modal progress dialog while working, the
// error with a way to choose another file, and when done a status card with
// what became editable, which fonts drew the text and what stayed flat.
import { useEffect, useRef, useState } from 'react';
import { translate, translatePlural } from '../i18n';
import { useStore } from '../store';
import {
  cancelPdfImport,
  choosePdfToImport,
  dismissPdfImport,
  openImportedDesign,
  pdfImportStore,
  saveImportAsTemplate,
} from './flow';
import { pdfFontLine, pdfImportSummary, pdfNoteText, pdfProgressFraction, pdfProgressStep } from './texts';
import './pdfImport.css';

function ProgressDialog() {
  const phase = pdfImportStore((s) => s.phase);
  const title = pdfImportStore((s) => s.title);
  const progress = pdfImportStore((s) => s.progress);
  const error = pdfImportStore((s) => s.error);
  const cancelRef = useRef<HTMLButtonElement>(null);
  const working = phase === 'working';

  useEffect(() => {
    if (working) cancelRef.current?.focus();
  }, [working]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      e.preventDefault();
      if (pdfImportStore.getState().phase === 'working') cancelPdfImport();
      else dismissPdfImport();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  const percent = Math.round(pdfProgressFraction(progress) * 100);
  return (
    <div className="modal-overlay pdf-import-overlay">
      <div className="modal-card pdf-import" role="dialog" aria-modal="true" aria-labelledby="pdf-import-title" data-phase={phase}>
        <div>
          <div className="pdf-import-kicker">{translate('start.pdf.kicker')}</div>
          <h3 id="pdf-import-title">{title || 'PDF'}</h3>
        </div>
        {working ? (
          <>
            <div className="pdf-import-bar" role="progressbar" aria-valuemin={0} aria-valuemax={100} aria-valuenow={percent}>
              <span style={{ width: `${percent}%` }} />
            </div>
            <div className="pdf-import-step">{pdfProgressStep(progress)}</div>
            <div className="modal-actions">
              <button ref={cancelRef} type="button" className="btn" onClick={cancelPdfImport}>
                {translate('common.cancel')}
              </button>
            </div>
          </>
        ) : (
          <>
            <p className="pdf-import-error" role="alert">
              {error}
            </p>
            <div className="modal-actions">
              <button type="button" className="btn" onClick={dismissPdfImport}>
                {translate('common.close')}
              </button>
              <button
                type="button"
                className="btn primary"
                onClick={() => {
                  dismissPdfImport();
                  void choosePdfToImport();
                }}
              >
                {translate('start.pdf.chooseAnother')}
              </button>
            </div>
          </>
        )}
      </div>
    </div>
  );
}

function ReportPanel() {
  const title = pdfImportStore((s) => s.title);
  const document = pdfImportStore((s) => s.document);
  const report = pdfImportStore((s) => s.report);
  const saving = pdfImportStore((s) => s.savingTemplate);
  const saved = pdfImportStore((s) => s.templateSaved);
  const view = useStore((s) => s.view);
  const [fontsShown, setFontsShown] = useState(false);
  if (!document || !report) return null;

  const substituted = report.fonts.filter((f) => f.source === 'substitute');
  const fromPdf = report.fonts.some((f) => f.source === 'embedded');
  const notes = report.notes.filter((n) => n.code !== 'embeddedFonts' && n.code !== 'substitutedFonts');
  const mark = translate('start.pdf.substitutedMark');
  return (
    <section className="pdf-import-done" role="status" aria-label={translate('start.pdf.importedAria')}>
      <header>
        <h3>{translate('start.pdf.imported', { title })}</h3>
        <button type="button" className="pdf-import-close" aria-label={translate('common.close')} onClick={dismissPdfImport}>
          ×
        </button>
      </header>
      <p>{pdfImportSummary(report)}</p>
      {substituted.length > 0 && (
        <p className="pdf-import-warn">
          {translatePlural(substituted.length, 'start.pdf.substitutedOne', 'start.pdf.substitutedMany', { mark })}
        </p>
      )}
      {report.fonts.length > 0 && (
        <button type="button" className="pdf-import-toggle" aria-expanded={fontsShown} onClick={() => setFontsShown(!fontsShown)}>
          {fontsShown ? translate('start.pdf.hideFonts') : translate('start.pdf.showFonts', { n: report.fonts.length })}
        </button>
      )}
      {fontsShown && (
        <ul className="pdf-import-fonts">
          {report.fonts.map((f) => (
            <li key={`${f.postScriptName}:${f.source}`} className={f.source === 'substitute' ? 'substituted' : undefined}>
              {pdfFontLine(f)}
            </li>
          ))}
        </ul>
      )}
      {fromPdf && <p className="pdf-import-licence">{translate('start.pdf.licence')}</p>}
      {notes.length > 0 && (
        <ul className="pdf-import-notes">
          {notes.map((n) => {
            const text = pdfNoteText(n);
            return text ? <li key={n.code}>{text}</li> : null;
          })}
        </ul>
      )}
      <div className="pdf-import-actions">
        {view !== 'editor' && (
          <button type="button" className="btn sm" onClick={() => void openImportedDesign(document)}>
            {translate('start.pdf.openDesign')}
          </button>
        )}
        <button type="button" className="btn sm" disabled={saving || saved} onClick={() => void saveImportAsTemplate()}>
          {saved ? translate('start.pdf.savedTemplate') : saving ? translate('start.pdf.saving') : translate('start.pdf.saveTemplate')}
        </button>
        <button type="button" className="btn sm primary" onClick={dismissPdfImport}>
          {translate('common.done')}
        </button>
      </div>
    </section>
  );
}

/** Drawn by the application shell over every view. */
export function PdfImportDialog() {
  const phase = pdfImportStore((s) => s.phase);
  if (phase === 'working' || phase === 'error') return <ProgressDialog />;
  // Keyed by the phase so that the fonts list is closed again whenever it leaves "done".
  if (phase === 'done') return <ReportPanel key="done" />;
  return null;
}

/** The templates view's entry to PDF import (the view lays it out). */
export function PdfImportCard() {
  const working = pdfImportStore((s) => s.phase === 'working');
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
