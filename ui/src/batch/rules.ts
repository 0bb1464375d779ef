// The batch view's pure rules: sizes as people read them, the summary of a
// run and the destination label.
import { translate } from '../i18n';
import type { ExportResult } from '../ipc/types';
import { OUTPUT_FOLDER_NAME, displayPath } from '../editor/export/rules';

export const BATCH_EXTENSIONS = ['jpg', 'jpeg', 'png', 'webp', 'heic', 'heif', 'tiff', 'tif', 'bmp', 'gif', 'avif'];

const MB = 1048576;

/** "2 kB", "5,0 MB", "12 MB". */
export function formatFileSize(bytes: number): string {
  if (!Number.isFinite(bytes) || bytes <= 0) return '0 kB';
  if (bytes < MB) return `${Math.max(1, Math.round(bytes / 1024))} kB`;
  const mb = bytes / MB;
  return `${(mb < 10 ? mb.toFixed(1) : Math.round(mb).toString()).replace('.', ',')} MB`;
}

/** "−75 %", "+20 %", "±0 %", or nothing when a size is unknown. */
export function formatSizeChange(bytesIn: number, bytesOut: number): string {
  if (!(bytesIn > 0) || !(bytesOut > 0)) return '';
  const a = Math.round((1 - bytesOut / bytesIn) * 100);
  if (a === 0) return '±0 %';
  return a > 0 ? `\u2212${a} %` : `+${-a} %`;
}

export interface BatchSummary {
  files: number;
  exports: number;
  failed: number;
  bytesIn: number;
  bytesOut: number;
  firstOut: string | null;
}

export function batchSummary(results: readonly ExportResult[]): BatchSummary {
  const sources = new Map<string, number>();
  for (const r of results) if (!sources.has(r.srcPath)) sources.set(r.srcPath, r.bytesIn > 0 ? r.bytesIn : 0);
  const ok = results.filter((r) => r.ok);
  return {
    files: sources.size,
    exports: ok.length,
    failed: results.length - ok.length,
    bytesIn: [...sources.values()].reduce((a, b) => a + b, 0),
    bytesOut: ok.reduce((a, r) => a + (r.bytesOut > 0 ? r.bytesOut : 0), 0),
    firstOut: ok[0]?.outPath ?? null,
  };
}

/**
 * The destination as shown. Outputs always go into a "Pixmora" folder beside
 * each source unless a folder was chosen, so the label says that; a chosen
 * folder shows the home folder as "~".
 */
export function destinationLabel(outDir: string | null, home: string | null): string {
  if (outDir) return displayPath(outDir, home);
  return `${translate('editor.batch.besideOriginals')} (${OUTPUT_FOLDER_NAME})`;
}

export function resultsBySource(results: readonly ExportResult[]): Record<string, ExportResult[]> {
  const out: Record<string, ExportResult[]> = {};
  for (const r of results) (out[r.srcPath] ??= []).push(r);
  return out;
}

export type FileStatus = { key: string; values?: Record<string, number> } | null;

/** A file row's status: waiting while the run has not reached it, else its counts. */
export function fileStatus(results: readonly ExportResult[] | undefined, running: boolean): FileStatus {
  if (!results || results.length === 0) return running ? { key: 'editor.batch.waiting' } : null;
  const ok = results.filter((r) => r.ok).length;
  const fail = results.length - ok;
  return fail > 0 ? { key: 'editor.batch.statusFailed', values: { ok, fail } } : { key: 'editor.batch.statusDone', values: { ok } };
}
