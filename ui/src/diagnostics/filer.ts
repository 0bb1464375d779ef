// The page's own report filer: it redacts and cuts what it files, keeps to its
// throttle, and files only while the person has switched reports on.
import { MESSAGE_LIMIT, STACK_LIMIT, cut, normaliseCode, scrub, signature, thrownText } from './redact';
import { diagnosticsReport, diagnosticsStore, type DiagnosticsStatus, type ReportArgs } from './store';
import { createThrottle, type Throttle } from './throttle';

export interface ReportFields {
  kind?: string;
  area: string;
  message?: string;
  stack?: string;
  code?: unknown;
}

export interface FilerDeps {
  status: () => DiagnosticsStatus | null;
  throttle: Throttle;
  now: () => number;
  send: (report: ReportArgs) => Promise<unknown>;
}

const CODE_ONLY_AREAS = new Set(['export', 'render', 'delivery']);

// One throttle per page load.
const pageDeps: FilerDeps = {
  status: () => diagnosticsStore.getState().status,
  throttle: createThrottle(),
  now: () => Date.now(),
  send: diagnosticsReport,
};

// True when the report went out to the native side (which may still refuse it).
export function fileReport(fields: ReportFields, deps: FilerDeps = pageDeps): boolean {
  if (!deps.status()?.enabled) return false;
  const kind = fields.kind === 'crash' ? 'crash' : 'error';
  const code = normaliseCode(fields.code);
  let message: string;
  let stack: string;
  if (CODE_ONLY_AREAS.has(fields.area)) {
    message = code ?? 'unknown';
    stack = '';
  } else {
    message = cut(scrub(fields.message ?? '').trim(), MESSAGE_LIMIT);
    stack = cut(scrub(fields.stack ?? '').trim(), STACK_LIMIT);
  }
  if (message === '' && stack === '') return false;
  if (!deps.throttle(signature(kind, fields.area, code, message, stack), deps.now())) return false;
  deps.send({ kind, area: fields.area, message, stack, code }).catch(() => {});
  return true;
}

// The code reporter of the views: the area and the error's code, nothing else.
export function reportCode(area: string, error: unknown, deps: FilerDeps = pageDeps): boolean {
  return fileReport({ area, code: error }, deps);
}

export interface ErrorEventLike {
  message?: string;
  error?: unknown;
  filename?: string;
  lineno?: number;
  colno?: number;
}

export interface RejectionEventLike {
  reason?: unknown;
}

export function reportErrorEvent(event: ErrorEventLike, deps: FilerDeps = pageDeps): boolean {
  const hasError = event.error !== undefined && event.error !== null;
  if (!event.message && !hasError) return false;
  let { message, stack } = hasError ? thrownText(event.error) : { message: event.message ?? '', stack: '' };
  if (stack === '' && event.filename) stack = `at ${event.filename}:${event.lineno ?? 0}:${event.colno ?? 0}`;
  return fileReport({ area: 'webview', message, stack }, deps);
}

export function reportRejection(event: RejectionEventLike, deps: FilerDeps = pageDeps): boolean {
  const { message, stack } = thrownText(event.reason);
  return fileReport({ area: 'webview', message: `Unhandled rejection: ${message}`, stack }, deps);
}

const installedOn = new WeakSet<object>();

// Installed once by the entry script inside the shell: the status first, then the window's handlers.
export function installWindowErrorReporting(
  target: EventTarget = window,
  deps: FilerDeps = pageDeps,
  refresh: () => Promise<unknown> = () => diagnosticsStore.getState().refresh(),
): void {
  if (installedOn.has(target)) return;
  installedOn.add(target);
  void refresh();
  target.addEventListener('error', (event) => void reportErrorEvent(event as ErrorEventLike, deps));
  target.addEventListener('unhandledrejection', (event) => void reportRejection(event as RejectionEventLike, deps));
}
