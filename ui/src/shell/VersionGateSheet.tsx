import { useEffect, useRef, useState } from 'react';
import { currentLanguage, translate } from '../i18n';
import { opener } from '../ipc';
import { downloadPage } from '../maker';
import { insideShell } from '../platform';
import { versionGate, type VersionGateResult } from './startupWork';

// Shown only when the service no longer accepts this version; it cannot be dismissed.
export function VersionGateSheet() {
  const [gate, setGate] = useState<VersionGateResult | null>(null);
  const button = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    if (!insideShell()) return;
    let alive = true;
    versionGate().then((answer) => alive && setGate(answer), () => {});
    return () => {
      alive = false;
    };
  }, []);
  const shown = gate !== null && gate.supported === false;
  useEffect(() => {
    if (shown) button.current?.focus();
  }, [shown]);
  if (!shown) return null;
  const url = gate.updateUrl || downloadPage(currentLanguage());
  return (
    <div className="modal-overlay version-gate">
      <div className="modal-card" role="alertdialog" aria-modal="true" aria-labelledby="version-gate-title">
        <h3 id="version-gate-title">{translate('system.gate.title')}</h3>
        <p>{translate('system.gate.body')}</p>
        <div className="modal-actions">
          <button ref={button} type="button" className="btn primary" onClick={() => void opener.openUrl(url).catch(() => {})}>
            {translate('system.gate.openStore')}
          </button>
        </div>
      </div>
    </div>
  );
}
