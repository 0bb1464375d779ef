import { useEffect, useRef, useState } from 'react';
import { translate } from '../i18n';
import { useStore } from '../store';
import { ReportViewer } from './ReportViewer';
import { diagnosticsStore, useDiagnostics } from './store';
import { crashPromptShown, promptViewer, type ViewerChoice } from './viewer';
import './diagnostics.css';

// Asks once, after a crash, whether reports may be sent; the answer is the standing consent.
export function CrashPrompt() {
  const status = useDiagnostics((s) => s.status);
  const [busy, setBusy] = useState(false);
  const [viewer, setViewer] = useState<ViewerChoice | null>(null);
  const send = useRef<HTMLButtonElement>(null);
  const shown = crashPromptShown(status);
  useEffect(() => {
    if (shown) send.current?.focus();
  }, [shown]);
  if (!shown || !status) return null;

  const answer = async (value: boolean) => {
    setBusy(true);
    try {
      await diagnosticsStore.getState().answerCrash(value);
    } catch {
      useStore.getState().showToast(translate('account.diag.answerFailed'));
    } finally {
      setBusy(false);
    }
  };

  return (
    <>
      <div className="modal-overlay diag-overlay">
        <div className="modal-card diag-prompt" role="alertdialog" aria-modal="true" aria-labelledby="diag-prompt-title">
          <h3 id="diag-prompt-title">{translate('account.diag.crashTitle')}</h3>
          <p>{translate('account.diag.crashBody')}</p>
          <button type="button" className="mcp-link diag-show" onClick={() => setViewer(promptViewer(status))}>
            {translate('account.diag.show')}
          </button>
          <p className="modal-note">{translate('account.diag.crashNote')}</p>
          <div className="modal-actions">
            <button type="button" className="btn" disabled={busy} onClick={() => void answer(false)}>
              {translate('account.diag.dontSend')}
            </button>
            <button ref={send} type="button" className="btn primary" disabled={busy} onClick={() => void answer(true)}>
              {translate('account.diag.send')}
            </button>
          </div>
        </div>
      </div>
      {viewer && <ReportViewer choice={viewer} onClose={() => setViewer(null)} />}
    </>
  );
}
