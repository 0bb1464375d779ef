// Which composition a page gets.
import type { PageCopy } from '../draft';

export type PageKind = 'cover' | 'closing' | 'image' | 'list' | 'prose' | 'statement' | 'text';

const IMAGE_TEXT_MAX = 280;
const STATEMENT_MAX = 160;
const QUOTE_STATEMENT_MAX = 200;
const QUOTE_BODY_MAX = 70;
const LIST_LINE_MAX = 70;

const LIST_MARK = /^(?:[-–—*•·]|\d{1,2}[.)])\s+\S/;
export const QUOTE_START = /^\s*["“”„«»‘’']/;

/** The lines of a list page (the first line, its heading, left out), or nothing. */
export function listLines(copy: PageCopy): string[] | undefined {
  if (copy.role !== 'content' || !copy.heading) return undefined;
  const source = copy.fullText ?? `${copy.heading}\n${copy.body}`;
  const lines = source
    .split('\n')
    .map((line) => line.trim())
    .filter((line) => line !== '')
    .slice(1);
  if (lines.length < 2) return undefined;
  const marked = lines.filter((line) => LIST_MARK.test(line)).length;
  const bulleted = marked >= 2 && marked >= lines.length - 1;
  const short = lines.length >= 3 && lines.every((line) => line.length <= LIST_LINE_MAX);
  return bulleted || short ? lines : undefined;
}

export function classifyPage(copy: PageCopy, ownPhoto: boolean): PageKind {
  if (copy.role === 'cover' || copy.role === 'closing') return copy.role;
  if (ownPhoto && copy.heading.length + copy.body.length <= IMAGE_TEXT_MAX) return 'image';
  if (listLines(copy)) return 'list';
  if (!copy.heading) return 'prose';
  if (!copy.body && copy.heading.length <= STATEMENT_MAX) return 'statement';
  if (QUOTE_START.test(copy.heading) && copy.body.length <= QUOTE_BODY_MAX && copy.heading.length <= QUOTE_STATEMENT_MAX) {
    return 'statement';
  }
  return 'text';
}
