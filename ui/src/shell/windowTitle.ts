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

// ---------------------------------------------------------------- the title alone

const SPACE = new Set([' ', '\t', '\n', '\r']);

function skipSpace(s: string, i: number): number {
  while (SPACE.has(s[i])) i++;
  return i;
}

/** The index after the string literal that opens at `i`. */
function stringEnd(s: string, i: number): number {
  for (let j = i + 1; ; ) {
    const q = s.indexOf('"', j);
    if (q < 0) throw new Error('unterminated string');
    let slashes = 0;
    while (s[q - 1 - slashes] === '\\') slashes++;
    if (slashes % 2 === 0) return q + 1;
    j = q + 1;
  }
}

/** The index after the value that starts at `i`. */
function valueEnd(s: string, i: number): number {
  const c = s[i];
  if (c === '"') return stringEnd(s, i);
  if (c === '{' || c === '[') {
    let depth = 0;
    for (let j = i; j < s.length; ) {
      const d = s[j];
      if (d === '"') {
        j = stringEnd(s, j);
        continue;
      }
      if (d === '{' || d === '[') depth++;
      else if (d === '}' || d === ']') depth--;
      j++;
      if (depth === 0) return j;
    }
    throw new Error('unterminated value');
  }
  let j = i;
  while (j < s.length && !SPACE.has(s[j]) && s[j] !== ',' && s[j] !== '}' && s[j] !== ']') j++;
  if (j === i) throw new Error('missing value');
  return j;
}

/**
 * The top-level "title" of a design document, read without parsing its pages: a
 * design of many photos is a JSON text of a hundred megabytes. Answers '' when
 * there is none or it is not a string; throws when the text is not an object.
 */
export function designTitle(json: string): string {
  let i = skipSpace(json, 0);
  if (json[i] !== '{') throw new Error('not an object');
  i = skipSpace(json, i + 1);
  if (json[i] === '}') return '';
  for (;;) {
    if (json[i] !== '"') throw new Error('expected a key');
    const keyEnd = stringEnd(json, i);
    const key: unknown = JSON.parse(json.slice(i, keyEnd));
    i = skipSpace(json, keyEnd);
    if (json[i] !== ':') throw new Error('expected a colon');
    i = skipSpace(json, i + 1);
    const end = valueEnd(json, i);
    if (key === 'title') {
      const value: unknown = JSON.parse(json.slice(i, end));
      return typeof value === 'string' ? value : '';
    }
    i = skipSpace(json, end);
    if (json[i] === '}') return '';
    if (json[i] !== ',') throw new Error('expected a comma');
    i = skipSpace(json, i + 1);
  }
}
