// Reading pasted or typed text as carousel pages: blocks, then per block a
// heading and a body.
import { translate } from '../i18n';

export type DraftKind = 'json' | 'numbered' | 'dashes' | 'paragraphs' | 'lines' | 'sentences' | 'single';

export interface DraftBlocks {
  blocks: string[];
  numbers?: number[];
  kind: DraftKind;
}

export type PageRole = 'cover' | 'content' | 'closing';

export interface PageCopy {
  role: PageRole;
  name: string;
  eyebrow: string;
  heading: string;
  body: string;
  fullText?: string;
}

export interface PageCopyOptions {
  cover?: boolean;
  closingLast?: boolean;
  pageNumbers?: boolean;
}

const SENTENCE_BLOCK_MAX = 210;
const LONG_LINE = 64;
const HEADING_SENTENCE_MIN = 16;
const HEADING_SENTENCE_MAX = 80;
const BODY_ONLY_LINE = 100;
const PAGE_NAME_MAX = 38;
const TITLE_MAX = 54;

const trimLineFeeds = (text: string): string => text.replace(/^\n+|\n+$/g, '');

function firstString(item: Record<string, unknown>, keys: string[]): string {
  for (const key of keys) {
    const value = item[key];
    if (typeof value === 'string') return value.trim();
  }
  return '';
}

function readJson(text: string): DraftBlocks | undefined {
  const bare = text.replace(/^```(?:json)?\s*/i, '').replace(/\s*```$/, '').trim();
  if (!bare.startsWith('[') && !bare.startsWith('{')) return undefined;
  let value: unknown;
  try {
    value = JSON.parse(bare);
  } catch {
    return undefined;
  }
  let items: unknown[] | undefined;
  if (Array.isArray(value)) items = value;
  else if (value !== null && typeof value === 'object' && Array.isArray((value as { pages?: unknown }).pages)) {
    items = (value as { pages: unknown[] }).pages;
  }
  if (!items) return undefined;
  const blocks: string[] = [];
  for (const item of items) {
    let block = '';
    if (typeof item === 'string') block = item.trim();
    else if (item !== null && typeof item === 'object' && !Array.isArray(item)) {
      const record = item as Record<string, unknown>;
      const heading = firstString(record, ['heading', 'title', 'text']);
      const body = firstString(record, ['body', 'copy', 'description']);
      block = heading && body ? `${heading}\n${body}` : heading || body;
    }
    if (block) blocks.push(block);
  }
  return { blocks, kind: 'json' };
}

const HEADER_LINE = /^\s*(?:(?:sida|slide)\s*)?\d+\s*[.):]?\s*$/i;
const ITEM_LINE = /^\s*(?:(?:sida|slide)\s*)?(\d+)\s*[.):\-–—]\s+(\S.*)$/i;

function readNumbered(text: string): DraftBlocks | undefined {
  const lines = text.split('\n');
  const first = lines.find((line) => line.trim() !== '');
  if (first === undefined) return undefined;
  const headers = HEADER_LINE.test(first);
  if (!headers && !ITEM_LINE.test(first)) return undefined;
  const blocks: string[][] = [];
  const numbers: number[] = [];
  for (const line of lines) {
    if (headers && HEADER_LINE.test(line)) {
      blocks.push([]);
      continue;
    }
    const item = headers ? null : ITEM_LINE.exec(line);
    if (item) {
      blocks.push([item[2].trim()]);
      numbers.push(Number(item[1]));
      continue;
    }
    if (blocks.length > 0) blocks[blocks.length - 1].push(line);
  }
  const texts = blocks.map((block) => trimLineFeeds(block.join('\n')));
  if (texts.length < 2 || texts.every((t) => t.trim() === '')) return undefined;
  const kept: string[] = [];
  const keptNumbers: number[] = [];
  texts.forEach((t, i) => {
    if (t.trim() === '') return;
    kept.push(t);
    keptNumbers.push(numbers[i]);
  });
  return headers ? { blocks: kept, kind: 'numbered' } : { blocks: kept, numbers: keptNumbers, kind: 'numbered' };
}

function parts(text: string, separator: RegExp): string[] {
  return text
    .split(separator)
    .map((part) => part.trim())
    .filter((part) => part !== '');
}

function readSentences(text: string): DraftBlocks {
  const sentences = (text.match(/[^.!?]+[.!?]+|[^.!?]+$/g) ?? []).map((s) => s.trim()).filter((s) => s !== '');
  if (sentences.length < 2) return { blocks: [text], kind: 'single' };
  const blocks: string[] = [];
  let block = '';
  for (const sentence of sentences) {
    if (block && block.length + 1 + sentence.length > SENTENCE_BLOCK_MAX) {
      blocks.push(block);
      block = sentence;
    } else {
      block = block ? `${block} ${sentence}` : sentence;
    }
  }
  if (block) blocks.push(block);
  return { blocks, kind: blocks.length > 1 ? 'sentences' : 'single' };
}

/** The text cut into page blocks by the first reading that applies. */
export function parseDraftText(input: string): DraftBlocks {
  const text = input.replace(/\r/g, '').trim();
  if (!text) return { blocks: [], kind: 'single' };

  const json = readJson(text);
  if (json) return json;
  const numbered = readNumbered(text);
  if (numbered) return numbered;

  const dashed = parts(text, /^[^\S\n]*-{3,}[^\S\n]*$/m);
  if (dashed.length >= 2) return { blocks: dashed, kind: 'dashes' };

  const paragraphs = parts(text, /\n\s*\n/);
  if (paragraphs.length >= 2) return { blocks: paragraphs, kind: 'paragraphs' };

  const lines = parts(text, /\n/);
  if (lines.length === 2) return { blocks: [lines.join('\n')], kind: 'single' };
  if (lines.length >= 3) return { blocks: lines, kind: 'lines' };

  return readSentences(text);
}

/** A line without its Markdown heading mark, list mark and "CTA:" prefix. */
export function cleanCopyLine(line: string): string {
  return line
    .trim()
    .replace(/^#{1,6}\s+/, '')
    .replace(/^(?:[-*•]\s+|\d{1,2}\s*[.)\-–—:]\s+)/, '')
    .replace(/^CTA:\s*/i, '');
}

const HEADING_SENTENCE = new RegExp(
  `^([\\s\\S]{${HEADING_SENTENCE_MIN - 1},${HEADING_SENTENCE_MAX - 1}}?[.!?])\\s+(\\S[\\s\\S]*)$`,
);

const pageName = (heading: string): string => Array.from(heading).slice(0, PAGE_NAME_MAX).join('');

/** One page copy per block, with the roles the switches ask for. */
export function buildPageCopies(text: string, addClosing = false, options: PageCopyOptions = {}): PageCopy[] {
  const { blocks, numbers } = parseDraftText(text);
  if (blocks.length === 0) return [];
  const cover = options.cover !== false;
  const copies: PageCopy[] = blocks.map((block, i) => {
    const lines = block
      .split('\n')
      .map(cleanCopyLine)
      .filter((line) => line !== '');
    const callToAction = /^CTA:/i.test(block.trim());
    let heading = lines[0] ?? '';
    let body = lines.slice(1).join('\n');
    if (!body && heading.length > LONG_LINE) {
      const sentence = HEADING_SENTENCE.exec(heading);
      if (sentence) {
        heading = sentence[1];
        body = sentence[2];
      } else if (heading.length > BODY_ONLY_LINE) {
        body = heading;
        heading = '';
      }
    }
    let role: PageRole = 'content';
    if (i === 0 && cover) role = 'cover';
    else if (callToAction || (i === blocks.length - 1 && blocks.length >= 2 && options.closingLast === true)) role = 'closing';
    const number = numbers?.[i] ?? i + 1;
    const eyebrow = role === 'content' && options.pageNumbers === true ? String(number).padStart(2, '0') : '';
    const name =
      role === 'cover' ? translate('start.page.cover') : role === 'closing' ? translate('start.page.closing') : pageName(heading);
    return { role, name, eyebrow, heading, body, fullText: block.trim() };
  });
  if (addClosing && copies[copies.length - 1].role !== 'closing') {
    copies.push({
      role: 'closing',
      name: translate('start.page.closing'),
      eyebrow: '',
      heading: translate('start.carousel.closingHeading'),
      body: translate('start.carousel.closingBody'),
    });
  }
  return copies;
}

/** The carousel's title from its first page's heading. */
export function carouselTitle(text: string): string {
  const heading = (buildPageCopies(text)[0]?.heading ?? '').trim();
  const title = heading.replace(/[.!?]+$/, '').slice(0, TITLE_MAX);
  return title || translate('start.carousel.newTitle');
}
