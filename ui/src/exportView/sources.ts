// What the export view shows: the open design or the carousel being written,
// and the file name each page gets.
import { translate } from '../i18n';
import type { ExportPreset } from '../ipc/types';
import { parseDesignDocument, type DesignDocument } from '../project';
import { exportFileName } from '../editor/export/rules';

export type ExportSource = 'design' | 'work';

export interface SourcePage {
  name: string;
  w: number;
  h: number;
  canvas: string;
}

/** The source shown: the one chosen when it exists, else the open design, else the work when it has pages. */
export function shownSource(chosen: ExportSource | null, hasDesign: boolean, workPages: number): ExportSource | null {
  if (chosen === 'design' && hasDesign) return 'design';
  if (chosen === 'work' && workPages > 0) return 'work';
  if (hasDesign) return 'design';
  return workPages > 0 ? 'work' : null;
}

/** The open design as the store holds it, or null when there is none or it cannot be read. */
export function openDesign(projectJson: string | null, hasEditor: boolean): DesignDocument | null {
  if (!hasEditor || !projectJson) return null;
  try {
    return parseDesignDocument(projectJson, translate('editor.file.untitledDesign'));
  } catch {
    return null;
  }
}

/** The caption of page i: its file name under the first selected preset, plus the count of the others. */
export function pageFileCaption(title: string, index: number, selected: readonly ExportPreset[]): string {
  if (selected.length === 0) return translate('editor.exportView.noFormat');
  const name = exportFileName(title, index, selected[0]);
  return selected.length > 1 ? `${name} +${selected.length - 1}` : name;
}

export function fileCountText(files: number): string {
  return files === 1 ? translate('editor.exportView.fileOne', { n: files }) : translate('editor.exportView.fileMany', { n: files });
}
