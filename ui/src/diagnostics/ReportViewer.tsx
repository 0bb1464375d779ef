import { useEffect, useRef } from 'react';
import { translate } from '../i18n';
import { useStore } from '../store';
import { LEAD_KEYS, deviceKey, type ViewerChoice } from './viewer';
import './diagnostics.css';

// The report exactly as it is or would be sent.
export function ReportViewer({ choice, onClose }: { choice: ViewerChoice; onClose: () => void }) {
  const platform = useStore((s) => s.platform);
  const close = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    close.current?.focus();
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') {
        e.stopPropagation();
        onClose();
      }
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, [onClose]);
  const lead = translate(LEAD_KEYS[choice.lead], { device: translate(deviceKey(platform)) });
  return (
    <div
      className="modal-overlay diag-overlay"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) onClose();
      }}
    >
      <div className="modal-card diag-sheet" role="dialog" aria-modal="true" aria-labelledby="diag-sheet-title">
        <h3 id="diag-sheet-title">{translate('account.diag.sheetTitle')}</h3>
        <p className="diag-lead">{lead}</p>
        <pre className="diag-json" tabIndex={0} aria-label={translate('account.diag.json')}>
          {choice.report}
        </pre>
        <p className="diag-note">{translate('account.diag.where')}</p>
        <div className="modal-actions">
          <button ref={close} type="button" className="btn" onClick={onClose}>
            {translate('common.close')}
          </button>
        </div>
      </div>
    </div>
  );
}
