import { useCallback, useEffect, useState } from 'react';
import { translate, translatePlural } from '../i18n';
import { useStore } from '../store';
import { ReportViewer } from './ReportViewer';
import { diagnosticsStore, useDiagnostics } from './store';
import { settingsViewer, type ViewerChoice } from './viewer';
import './diagnostics.css';

// The settings' "Error reports": the switch, what waits to be sent, and the viewer.
export function ErrorReportsSection({ heading = true }: { heading?: boolean }) {
  const status = useDiagnostics((s) => s.status);
  const [busy, setBusy] = useState(false);
  const [viewer, setViewer] = useState<ViewerChoice | null>(null);
  const closeViewer = useCallback(() => setViewer(null), []);
  useEffect(() => {
    void diagnosticsStore.getState().refresh();
  }, []);
  if (!status) return null;

  const toggle = async () => {
    setBusy(true);
    try {
      await diagnosticsStore.getState().setEnabled(!status.enabled);
    } catch {
      useStore.getState().showToast(translate('account.diag.saveFailed'));
    } finally {
      setBusy(false);
    }
  };
  const on = status.enabled ? ' on' : '';

  return (
    <>
      {heading && <h2>{translate('account.diag.title')}</h2>}
      <div className={`mcp-card diag-card${on}`}>
        <div className="mcp-row">
          <div className="mcp-row-text">
            <strong>{translate('account.diag.switch')}</strong>
            <p className="mcp-hint">{translate('account.diag.body')}</p>
          </div>
          <button
            type="button"
            role="switch"
            aria-checked={status.enabled}
            aria-label={translate('account.diag.switch')}
            className={`mcp-switch${on}`}
            disabled={busy}
            onClick={() => void toggle()}
          />
        </div>
        {status.enabled && status.queued > 0 && (
          <p className="diag-note">{translatePlural(status.queued, 'account.diag.queued.one', 'account.diag.queued.many')}</p>
        )}
        <button type="button" className="mcp-link diag-show" onClick={() => setViewer(settingsViewer(status))}>
          {translate('account.diag.show')}
        </button>
      </div>
      {viewer && <ReportViewer choice={viewer} onClose={closeViewer} />}
    </>
  );
}
