// Opt-in diagnostics in the page: the report filer and its handlers, the
// store, and the views (settings section, crash prompt, report viewer).
export { CrashPrompt } from './CrashPrompt';
export { ErrorReportsSection } from './ErrorReportsSection';
export { ReportViewer } from './ReportViewer';
export { fileReport, installWindowErrorReporting, reportCode, type ReportFields } from './filer';
export { diagnosticsStore, useDiagnostics, type DiagnosticsStatus } from './store';
