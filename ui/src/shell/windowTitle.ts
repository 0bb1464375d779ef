import type { ImportedImage } from '../ipc/types';
import type { ViewId } from '../store';

export const PRODUCT_NAME = 'Pixmora';

const VIEWS_WITH_TITLE: ReadonlySet<ViewId> = new Set(['editor', 'work', 'reel']);

// The file name without its extension; a leading dot is part of the name.
export function fileTitle(path: string): string {
  const name = path.slice(path.lastIndexOf('/') + 1);
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(0, dot) : name;
}

export interface TitleInputs {
  view: ViewId;
  editor: Pick<ImportedImage, 'originalPath'> | null;
  projectJson: string | null;
}

// `readTitle` reads the document title out of the project text and may throw.
export function windowTitle(inputs: TitleInputs, readTitle: (json: string) => string): string {
  const { view, editor, projectJson } = inputs;
  if (!editor || !VIEWS_WITH_TITLE.has(view)) return PRODUCT_NAME;
  let title = '';
  if (projectJson) {
    try {
      title = readTitle(projectJson).trim();
    } catch {
      title = '';
    }
  }
  if (!title) title = fileTitle(editor.originalPath);
  return `${PRODUCT_NAME} — ${title}`;
}
