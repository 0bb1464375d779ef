// The carousel work: page texts, photos, look and switches, with its own
// history. Pure functions; the application store holds the record and calls
// these for its actions.
import { isBlank } from '../textLayout';
import { parseDraftText } from './draft';

export interface WorkImage {
  src: string;
  width: number;
  height: number;
  name?: string;
  assetId?: string;
}

export type WorkZoom = 'liten' | 'medel' | 'stor';
export type WorkAspect = '4:5' | '3:4';

/** What undo and redo bring back. `name` and `handoff` only in the entry New carousel makes. */
export interface WorkHistoryEntry {
  pages: string[];
  pageImages: (WorkImage | null)[];
  image: WorkImage | null;
  spareImages: WorkImage[];
  cur: number;
  rawMode: boolean;
  rawDraft: string;
  name?: string;
  handoff?: unknown;
}

export interface CarouselWork {
  name: string;
  pages: string[];
  image: WorkImage | null;
  pageImages: (WorkImage | null)[];
  spareImages: WorkImage[];
  cur: number;
  rawMode: boolean;
  rawDraft: string;
  zoom: WorkZoom;
  styleId: string;
  templateId: string;
  footOn: boolean;
  signature: string | null;
  photoDarken: number;
  aspect: WorkAspect;
  coverPage: boolean;
  closingPage: boolean;
  pageNumbers: boolean;
  swipeHint: boolean;
  useProfile: boolean;
  past: WorkHistoryEntry[];
  futurePages: WorkHistoryEntry[];
}

export const WORK_HISTORY = 40;
export const DEFAULT_PHOTO_DARKEN = 0.42;
export const MAX_PHOTO_DARKEN = 0.85;

export const WORK_ASPECTS: Readonly<Record<WorkAspect, { w: number; h: number }>> = {
  '4:5': { w: 1080, h: 1350 },
  '3:4': { w: 1080, h: 1440 },
};

export function workPageSize(aspect: unknown): { w: number; h: number } {
  return aspect === '3:4' ? WORK_ASPECTS['3:4'] : WORK_ASPECTS['4:5'];
}

export function defaultWork(): CarouselWork {
  return {
    name: '',
    pages: [''],
    image: null,
    pageImages: [null],
    spareImages: [],
    cur: 0,
    rawMode: false,
    rawDraft: '',
    zoom: 'medel',
    styleId: 'magazine',
    templateId: 'magazine',
    footOn: false,
    signature: null,
    photoDarken: DEFAULT_PHOTO_DARKEN,
    aspect: '4:5',
    coverPage: true,
    closingPage: false,
    pageNumbers: false,
    swipeHint: false,
    useProfile: false,
    past: [],
    futurePages: [],
  };
}

// ---------------------------------------------------------------- history

export function historyEntry(work: CarouselWork): WorkHistoryEntry {
  return {
    pages: [...work.pages],
    pageImages: [...work.pageImages],
    image: work.image,
    spareImages: [...work.spareImages],
    cur: work.cur,
    rawMode: work.rawMode,
    rawDraft: work.rawDraft,
  };
}

function withHistory(before: CarouselWork, after: CarouselWork, entry: WorkHistoryEntry = historyEntry(before)): CarouselWork {
  return { ...after, past: [...before.past, entry].slice(-WORK_HISTORY), futurePages: [] };
}

export function patchWork(work: CarouselWork, fields: Partial<CarouselWork>): CarouselWork {
  return { ...work, ...fields };
}

export function commitWork(work: CarouselWork, fields: Partial<CarouselWork>): CarouselWork {
  return withHistory(work, { ...work, ...fields });
}

/** New page texts; each new page takes the photo of its source index (-1: none). */
export function commitPages(work: CarouselWork, pages: string[], sourceIndices?: number[]): CarouselWork {
  const next = pages.length > 0 ? [...pages] : [''];
  const pageImages = next.map((_, i) => {
    const source = sourceIndices ? sourceIndices[i] : i;
    return source === undefined || source < 0 ? null : (work.pageImages[source] ?? null);
  });
  const cur = Math.min(Math.max(0, work.cur), next.length - 1);
  return withHistory(work, {
    ...work,
    pages: next,
    pageImages,
    cur,
    rawDraft: work.rawMode ? joinPages(next) : work.rawDraft,
  });
}

/** The photo of one page, or the shared photo without an index. */
export function setWorkImage(work: CarouselWork, image: WorkImage | null, pageIndex?: number): CarouselWork {
  if (pageIndex === undefined) return withHistory(work, { ...work, image });
  const pageImages = [...work.pageImages];
  while (pageImages.length <= pageIndex) pageImages.push(null);
  pageImages[pageIndex] = image;
  return withHistory(work, { ...work, pageImages });
}

/** The result of undo or redo: the work, and the editor link to set when the entry carried one. */
export interface HistoryStep {
  work: CarouselWork;
  handoff?: { value: unknown };
}

function step(work: CarouselWork, from: 'past' | 'futurePages', currentHandoff: unknown): HistoryStep | undefined {
  const list = work[from];
  if (list.length === 0) return undefined;
  const taken = list[list.length - 1];
  const current = historyEntry(work);
  if (taken.name !== undefined) current.name = work.name;
  if (taken.handoff !== undefined) current.handoff = currentHandoff;
  const to = from === 'past' ? 'futurePages' : 'past';
  const next: CarouselWork = {
    ...work,
    pages: [...taken.pages],
    pageImages: [...taken.pageImages],
    image: taken.image,
    spareImages: [...taken.spareImages],
    cur: taken.cur,
    rawMode: taken.rawMode,
    rawDraft: taken.rawDraft,
    [from]: list.slice(0, -1),
    [to]: [...work[to], current].slice(-WORK_HISTORY),
  };
  if (taken.name !== undefined) next.name = taken.name;
  return taken.handoff !== undefined ? { work: next, handoff: { value: taken.handoff } } : { work: next };
}

export const undoWork = (work: CarouselWork, currentHandoff: unknown = null) => step(work, 'past', currentHandoff);
export const redoWork = (work: CarouselWork, currentHandoff: unknown = null) => step(work, 'futurePages', currentHandoff);

/** A fresh carousel; undo brings back the text, photos, name and editor link. Look, template, aspect and switches stay. */
export function newCarousel(work: CarouselWork, currentHandoff: unknown = null): CarouselWork {
  const entry: WorkHistoryEntry = { ...historyEntry(work), name: work.name, handoff: currentHandoff ?? null };
  return withHistory(
    work,
    { ...work, pages: [''], pageImages: [null], image: null, spareImages: [], rawMode: false, rawDraft: '', name: '', cur: 0 },
    entry,
  );
}

export function enterFullText(work: CarouselWork): CarouselWork {
  return { ...work, rawDraft: joinPages(work.pages), rawMode: true };
}

export function leaveFullText(work: CarouselWork): CarouselWork {
  const pages = splitFullText(work.rawDraft);
  const committed = commitPages({ ...work, rawMode: false }, pages);
  return { ...committed, past: [...work.past, historyEntry(work)].slice(-WORK_HISTORY), cur: 0, rawMode: false };
}

// ---------------------------------------------------------------- text helpers

export function effectivePages(work: Pick<CarouselWork, 'rawMode' | 'rawDraft' | 'pages'>): string[] {
  return work.rawMode ? splitFullText(work.rawDraft) : work.pages;
}

/** Pages with text or a photo of their own, in order. */
export function livePageIndices(pages: readonly string[], pageImages: readonly (WorkImage | null | undefined)[]): number[] {
  const live: number[] = [];
  pages.forEach((text, i) => {
    if (!isBlank(text) || pageImages[i]) live.push(i);
  });
  return live;
}

export function livePageCount(work: CarouselWork): number {
  return livePageIndices(effectivePages(work), work.pageImages).length;
}

const NUMBER_LINE = /^\s*(\d+)\s*[.)]?\s*$/;

/** The numbered-lines form ("1", text, "2", text …), or nothing when the text does not start with the number line 1. */
export function numberedLinePages(text: string): string[] | undefined {
  const lines = text.replace(/\r/g, '').split('\n');
  const start = lines.findIndex((line) => line.trim() !== '');
  if (start < 0) return undefined;
  const first = NUMBER_LINE.exec(lines[start]);
  if (!first || Number(first[1]) !== 1) return undefined;
  const pages: string[][] = [];
  let expected = 1;
  for (const line of lines.slice(start)) {
    const number = NUMBER_LINE.exec(line);
    if (number && Number(number[1]) === expected) {
      pages.push([]);
      expected += 1;
    } else {
      pages[pages.length - 1].push(line);
    }
  }
  return pages.map((page) => page.join('\n').replace(/^\n+|\n+$/g, ''));
}

export function splitFullText(text: string): string[] {
  const numbered = numberedLinePages(text);
  if (numbered) return numbered;
  const { blocks } = parseDraftText(text);
  return blocks.length > 0 ? blocks : [''];
}

const samePages = (a: readonly string[], b: readonly string[]) => a.length === b.length && a.every((page, i) => page === b[i]);

/** The full text of the pages, in a form `splitFullText` reads back as the same pages. */
export function joinPages(pages: readonly string[]): string {
  if (pages.every((page) => isBlank(page))) return '';
  const plain = pages.join('\n\n');
  if (pages.every((page) => !isBlank(page) && page === page.trim()) && samePages(splitFullText(plain), pages)) return plain;
  return pages
    .map((page, k) => `${k + 1}\n${page}`)
    .join('\n\n')
    .trimEnd();
}

/** Pasted text as pages when it clearly holds several, else [] (it stays ordinary text). */
export function splitPastedText(text: string): string[] {
  const numbered = numberedLinePages(text);
  if (numbered && numbered.length >= 2) return numbered;
  const parsed = parseDraftText(text);
  if (parsed.blocks.length >= 2 && ['json', 'numbered', 'dashes', 'paragraphs'].includes(parsed.kind)) return parsed.blocks;
  return [];
}

// ---------------------------------------------------------------- page operations

export interface PageChange {
  pages: string[];
  sourceIndices: number[];
}

const identity = (n: number) => Array.from({ length: n }, (_, i) => i);

export function insertPages(pages: readonly string[], added: readonly string[], at?: number): PageChange & { inserted: number[] } {
  const fresh = added.filter((page) => !isBlank(page));
  if (fresh.length === 0) return { pages: [...pages], sourceIndices: identity(pages.length), inserted: [] };
  if (pages.every((page) => isBlank(page))) {
    return {
      pages: [...fresh],
      sourceIndices: fresh.map((_, i) => (i < pages.length ? i : -1)),
      inserted: identity(fresh.length),
    };
  }
  const sources = identity(pages.length);
  if (at !== undefined && Number.isInteger(at) && at >= 0 && at < pages.length && isBlank(pages[at])) {
    return {
      pages: [...pages.slice(0, at), ...fresh, ...pages.slice(at + 1)],
      sourceIndices: [...sources.slice(0, at), at, ...fresh.slice(1).map(() => -1), ...sources.slice(at + 1)],
      inserted: fresh.map((_, i) => at + i),
    };
  }
  const position = at === undefined ? pages.length : Math.min(Math.max(0, at + 1), pages.length);
  return {
    pages: [...pages.slice(0, position), ...fresh, ...pages.slice(position)],
    sourceIndices: [...sources.slice(0, position), ...fresh.map(() => -1), ...sources.slice(position)],
    inserted: fresh.map((_, i) => position + i),
  };
}

export function movePage(
  pages: readonly string[],
  from: number,
  to: number,
  after: boolean,
): (PageChange & { index: number }) | undefined {
  const valid = (i: number) => Number.isInteger(i) && i >= 0 && i < pages.length;
  if (!valid(from) || !valid(to) || from === to) return undefined;
  const order = identity(pages.length).filter((i) => i !== from);
  const target = order.indexOf(to);
  order.splice(after ? target + 1 : target, 0, from);
  if (order.every((source, i) => source === i)) return undefined;
  return { pages: order.map((i) => pages[i]), sourceIndices: order, index: order.indexOf(from) };
}

/** The page removed; the last remaining page becomes one blank page without photo. */
export function removePage(pages: readonly string[], index: number): PageChange | undefined {
  if (!Number.isInteger(index) || index < 0 || index >= pages.length) return undefined;
  if (pages.length === 1) return { pages: [''], sourceIndices: [-1] };
  const sources = identity(pages.length).filter((i) => i !== index);
  return { pages: sources.map((i) => pages[i]), sourceIndices: sources };
}

const SPLIT_KINDS: { pattern: RegExp; cutAt?: number }[] = [
  { pattern: /\n[ \t]*\n\s*/g },
  { pattern: /\n\s*/g },
  // The punctuation (and a closing mark) stays with the first part: the cut is the white space.
  { pattern: /[.!?…]["»”’)]?(\s+)/g, cutAt: 1 },
  { pattern: /\s+/g },
];

/** The trimmed text cut in two at its most balanced point, or the text alone. */
export function balancedSplit(text: string): string[] {
  const t = text.trim();
  const half = t.length / 2;
  let best: { parts: string[]; balance: number } | undefined;
  for (const { pattern, cutAt } of SPLIT_KINDS) {
    let cut: [number, number] | undefined;
    let distance = Infinity;
    for (const match of t.matchAll(pattern)) {
      const whole = match.index ?? 0;
      const start = cutAt ? whole + match[0].length - match[cutAt].length : whole;
      const end = whole + match[0].length;
      if (start === 0 || end === t.length) continue;
      const d = Math.abs((start + end) / 2 - half);
      if (d < distance) {
        distance = d;
        cut = [start, end];
      }
    }
    if (!cut) continue;
    const first = t.slice(0, cut[0]).trim();
    const second = t.slice(cut[1]).trim();
    if (!first || !second) continue;
    const balance = Math.min(first.length, second.length) / Math.max(first.length, second.length);
    if (balance >= 1 / 3) return [first, second];
    if (!best || balance > best.balance) best = { parts: [first, second], balance };
  }
  return best ? best.parts : [t];
}

export function splitPageBalanced(pages: readonly string[], index: number): PageChange | undefined {
  if (!Number.isInteger(index) || index < 0 || index >= pages.length) return undefined;
  const halves = balancedSplit(pages[index]);
  if (halves.length < 2) return undefined;
  const sources = identity(pages.length);
  return {
    pages: [...pages.slice(0, index), ...halves, ...pages.slice(index + 1)],
    sourceIndices: [...sources.slice(0, index), index, index, ...sources.slice(index + 1)],
  };
}

/** An edit made on a page canvas folded back into the page's text. */
export function editPageText(
  text: string,
  role: string,
  value: string,
  fullPage: boolean,
  oldHeading?: string | null,
): string {
  if (role === 'heading') {
    if (fullPage) return value;
    if (oldHeading) {
      const at = text.indexOf(oldHeading);
      if (at >= 0) return text.slice(0, at) + value + text.slice(at + oldHeading.length);
    }
    const lineFeed = text.indexOf('\n');
    return value + (lineFeed >= 0 ? text.slice(lineFeed) : '');
  }
  if (role === 'body') {
    const heading = oldHeading ?? text.split('\n')[0];
    if (!heading) return value;
    return value ? `${heading}\n${value}` : heading;
  }
  return text;
}
