// Interim updates and diagnostics views; the updates and diagnostics subsystem's modules replace them.
import { useEffect, useState } from 'react';
import { errText } from '../errors';
import { localeTag, translate, translatePlural } from '../i18n';
import { invoke, listen } from '../ipc';

export interface UpdateState {
  status: 'checking' | 'downloading' | 'ready' | 'up_to_date' | 'failed';
  version: string | null;
  notes: string | null;
  error: string | null;
  requested: boolean;
}

export interface UpdateOverview {
  version: string;
  last: UpdateState | null;
  checkedAt: number | null;
}

export interface DiagnosticsStatus {
  enabled: boolean;
  asked: boolean;
  pendingCrash: boolean;
  queued: number;
  [field: string]: unknown;
}

export const UPDATE_EVENT = 'pixmora://app-update';
export const BANNER_MS = 6000;

export const appUpdateOverview = () => invoke<UpdateOverview>('app_update_overview');
export const diagnosticsStatus = () => invoke<DiagnosticsStatus>('diagnostics_status');

export interface ReportFields {
  area: 'webview';
  message: string;
  stack: string;
}

export function errorReport(event: Pick<ErrorEvent, 'message' | 'error' | 'filename' | 'lineno' | 'colno'>): ReportFields | null {
  const error = event.error as { message?: unknown; stack?: unknown } | null | undefined;
  const message = event.message || (typeof error?.message === 'string' ? error.message : '');
  if (!message && !error) return null;
  const stack =
    typeof error?.stack === 'string' && error.stack
      ? error.stack
      : ` at ${event.filename ?? ''}:${event.lineno ?? 0}:${event.colno ?? 0}`;
  return { area: 'webview', message, stack };
}

export function rejectionReport(reason: unknown): ReportFields {
  const r = reason as { message?: unknown; stack?: unknown } | null | undefined;
  const message = typeof r?.message === 'string' ? r.message : String(reason);
  return { area: 'webview', message: `Unhandled rejection: ${message}`, stack: typeof r?.stack === 'string' ? r.stack : '' };
}

let installed = false;

export function installWindowErrorReporting(target: Window = window): void {
  if (installed) return;
  installed = true;
  const send = (report: ReportFields | null) => {
    if (report) invoke('diagnostics_report', { ...report }).catch(() => {});
  };
  target.addEventListener('error', (e) => send(errorReport(e)));
  target.addEventListener('unhandledrejection', (e) => send(rejectionReport(e.reason)));
  diagnosticsStatus().catch(() => {});
}

function bannerText(state: UpdateState): string {
  switch (state.status) {
    case 'checking':
      return translate('account.update.checking');
    case 'downloading':
      return translate('account.update.downloading', { version: state.version ?? '' });
    case 'ready':
      return state.version ? translate('account.update.readyVersion', { version: state.version }) : translate('account.update.ready');
    case 'up_to_date':
      return state.version ? translate('account.update.latestVersion', { version: state.version }) : translate('account.update.latest');
    default:
      return state.error || translate('account.update.failed');
  }
}

export function UpdateBanner() {
  const [state, setState] = useState<UpdateState | null>(null);
  useEffect(() => {
    let active = true;
    let off: (() => void) | undefined;
    listen<UpdateState>(UPDATE_EVENT, (e) => {
      if (e.payload && (e.payload.status === 'ready' || e.payload.requested)) setState(e.payload);
    }).then((u) => (active ? (off = u) : u()), () => {});
    return () => {
      active = false;
      off?.();
    };
  }, []);
  useEffect(() => {
    if (!state || state.status === 'ready') return;
    const timer = setTimeout(() => setState(null), BANNER_MS);
    return () => clearTimeout(timer);
  }, [state]);
  if (!state) return null;
  return (
    <div className="app-update" role="status">
      <span className={`app-update-dot${state.status === 'failed' ? ' bad' : ''}`} />
      <span className="app-update-text">{bannerText(state)}</span>
      <button type="button" className="app-update-close" aria-label={translate('common.close')} onClick={() => setState(null)}>
        ×
      </button>
    </div>
  );
}

export function CrashPrompt() {
  return null;
}

export function ErrorReportsSection() {
  const [status, setStatus] = useState<DiagnosticsStatus | null>(null);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    diagnosticsStatus().then(setStatus, () => {});
  }, []);
  async function toggle() {
    setError(null);
    try {
      setStatus(await invoke<DiagnosticsStatus>('diagnostics_set_enabled', { enabled: !status?.enabled }));
    } catch {
      setError(translate('account.diag.saveFailed'));
    }
  }
  return (
    <div className="diag-card">
      <label className="check-row">
        <input type="checkbox" checked={!!status?.enabled} disabled={!status} onChange={() => void toggle()} />
        {translate('account.diag.switch')}
      </label>
      <p className="settings-hint">{translate('account.diag.body')}</p>
      {!!status?.queued && (
        <p className="diag-note">{translatePlural(status.queued, 'account.diag.queued.one', 'account.diag.queued.many')}</p>
      )}
      {error && <p className="diag-note">{error}</p>}
    </div>
  );
}

export function UpdatesSection({ overview }: { overview: UpdateOverview }) {
  const [error, setError] = useState<string | null>(null);
  const when = overview.checkedAt
    ? new Date(overview.checkedAt * 1000).toLocaleString(localeTag(), { dateStyle: 'medium', timeStyle: 'short' })
    : null;
  return (
    <div>
      <p className="settings-hint">
        {translate('system.updates.version', { version: overview.version })}
        <br />
        {when ? translate('system.updates.lastChecked', { when }) : translate('system.updates.notChecked')}
      </p>
      <button
        type="button"
        className="btn sm"
        onClick={() => invoke('app_update_check').then(() => setError(null), (err) => setError(errText(err)))}
      >
        {translate('system.updates.check')}
      </button>
      {error && <p className="settings-hint">{error}</p>}
    </div>
  );
}
