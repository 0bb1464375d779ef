// The editor's page records and the page operations that only change the
// page list: blank pages, copies, deletion, order and format variants.
import { translate } from '../../i18n';
import { NEUTRAL_ADJUST, emptyCanvasJson, newDesignId, newPageId, parseDesignDocument, type DesignDocument, type DesignPage, type PageMotion, type PageSize, type PhotoAdjust } from '../../project';
import { cloneMotionWithNewVideoIds } from '../../reel/model';
import { pageTexts, setPageTexts } from '../../carousel/templates';
import { copyHistory, singleHistory, type PageHistory, type PageSnapshot } from './history';

export interface EditorPage extends DesignPage {
  history: PageHistory;
}

export function snapshotOfPage(page: DesignPage, label?: string): PageSnapshot {
  return { json: page.canvas, doc: { w: page.doc.w, h: page.doc.h }, adjust: { ...page.adjust }, ...(label ? { label } : {}) };
}

export function editorPage(page: DesignPage): EditorPage {
  const { history: _ignored, ...stored } = page as DesignPage & { history?: unknown };
  return { ...stored, doc: { ...page.doc }, adjust: { ...page.adjust }, history: singleHistory(snapshotOfPage(page)) };
}

/** The stored page: everything but the history, with its own size and adjustment records. */
export function storedPage(page: EditorPage): DesignPage {
  const { history: _history, ...rest } = page;
  return { ...rest, doc: { ...page.doc }, adjust: { ...page.adjust } };
}

export function copyEditorPage(page: EditorPage): EditorPage {
  return {
    ...page,
    doc: { ...page.doc },
    adjust: { ...page.adjust },
    ...(page.motion ? { motion: structuredClone(page.motion) as PageMotion } : {}),
    history: copyHistory(page.history),
  };
}

/** Writes a snapshot into a page record (its thumbnail is left to the caller). */
export function withSnapshot(page: EditorPage, snapshot: PageSnapshot, history: PageHistory): EditorPage {
  return { ...page, canvas: snapshot.json, doc: { ...snapshot.doc }, adjust: { ...snapshot.adjust }, history: copyHistory(history) };
}

function pageFromParts(size: PageSize, canvas: string, adjust: PhotoAdjust, name: string): EditorPage {
  const page: DesignPage = { id: newPageId(), name, doc: { w: size.w, h: size.h }, adjust: { ...adjust }, canvas };
  return editorPage(page);
}

export function blankPage(like: PageSize): EditorPage {
  return pageFromParts(like, emptyCanvasJson('#ffffff'), { ...NEUTRAL_ADJUST }, translate('editor.page.newName'));
}

export function pageDisplayName(page: Pick<DesignPage, 'name'>, index: number): string {
  return page.name.trim() || translate('common.pageN', { n: index + 1 });
}

export function duplicatePage(source: EditorPage, index: number): EditorPage {
  const copy = pageFromParts(source.doc, source.canvas, source.adjust, translate('editor.page.copyName', { name: pageDisplayName(source, index) }));
  if (source.thumbnail) copy.thumbnail = source.thumbnail;
  if (source.motion) copy.motion = cloneMotionWithNewVideoIds(source.motion);
  return copy;
}

export interface PageListChange {
  pages: EditorPage[];
  activeIndex: number;
}

/** Removing page i; impossible for the only page. The removed active page is not kept. */
export function deletePage(pages: readonly EditorPage[], active: number, i: number): PageListChange | null {
  if (pages.length <= 1 || i < 0 || i >= pages.length) return null;
  const next = pages.filter((_, k) => k !== i);
  let activeIndex = active;
  if (i === active) activeIndex = Math.min(i, next.length - 1);
  else if (i < active) activeIndex = active - 1;
  return { pages: next, activeIndex };
}

/** Swaps page i with its neighbour; the active index follows the page it pointed at. */
export function movePage(pages: readonly EditorPage[], active: number, i: number, by: -1 | 1): PageListChange | null {
  const j = i + by;
  if (i < 0 || i >= pages.length || j < 0 || j >= pages.length) return null;
  const next = [...pages];
  [next[i], next[j]] = [next[j], next[i]];
  const activeIndex = active === i ? j : active === j ? i : active;
  return { pages: next, activeIndex };
}

// ---------------------------------------------------------------- format variants

export interface FormatVariant {
  id: string;
  textKey: string;
  short: string;
  width: number;
  height: number;
}

export const FORMAT_VARIANTS: readonly FormatVariant[] = [
  { id: 'ig-portrait', textKey: 'editor.formatVariant.igPortrait', short: '4:5', width: 1080, height: 1350 },
  { id: 'ig-tall', textKey: 'editor.formatVariant.igTall', short: '3:4', width: 1080, height: 1440 },
  { id: 'ig-square', textKey: 'editor.formatVariant.igSquare', short: '1:1', width: 1080, height: 1080 },
  { id: 'story', textKey: 'editor.formatVariant.story', short: '9:16', width: 1080, height: 1920 },
  { id: 'slides', textKey: 'editor.formatVariant.slides', short: '16:9', width: 1920, height: 1080 },
  { id: 'a4', textKey: 'editor.formatVariant.a4', short: 'A4', width: 1240, height: 1754 },
];

export const PRESELECTED_VARIANTS: readonly string[] = ['story', 'ig-square'];

export function isSameFormat(variant: FormatVariant, size: PageSize): boolean {
  return variant.width === size.w && variant.height === size.h;
}

const finite = (v: unknown, d: number) => (typeof v === 'number' && Number.isFinite(v) ? v : d);

/** The canvas with every top-level object scaled by one factor and the old frame centred in the new one. */
export function scaleCanvasInto(canvasJson: string, from: PageSize, to: PageSize): string {
  const canvas = JSON.parse(canvasJson) as { objects?: unknown };
  const s = Math.min(to.w / from.w, to.h / from.h);
  const dx = (to.w - from.w * s) / 2;
  const dy = (to.h - from.h * s) / 2;
  if (Array.isArray(canvas.objects)) {
    canvas.objects = canvas.objects.map((o) => {
      if (typeof o !== 'object' || o === null) return o;
      const obj = o as Record<string, unknown>;
      return {
        ...obj,
        left: finite(obj.left, 0) * s + dx,
        top: finite(obj.top, 0) * s + dy,
        scaleX: finite(obj.scaleX, 1) * s,
        scaleY: finite(obj.scaleY, 1) * s,
      };
    });
  }
  return JSON.stringify(canvas);
}

/** New pages for the chosen formats other than the source's own size, in table order. */
export function formatVariantPages(source: EditorPage, chosen: ReadonlySet<string>): EditorPage[] {
  return FORMAT_VARIANTS.filter((v) => chosen.has(v.id) && !isSameFormat(v, source.doc)).map((v) => {
    const size = { w: v.width, h: v.height };
    return pageFromParts(size, scaleCanvasInto(source.canvas, source.doc, size), source.adjust, translate(v.textKey));
  });
}

// ---------------------------------------------------------------- fill pages from text

export const MAX_SLIDES = 100;
const PAGE_NAME_CHARS = 34;

export interface Slide {
  raw: string;
  heading: string;
  body: string;
}

/** Slides from pasted text: blank lines or dash lines separate them when present, else every line is one. */
export function splitSlides(text: string): Slide[] {
  const clean = text.replace(/\r/g, '').trim();
  if (!clean) return [];
  const sectioned = /^[ \t]*-{3,}[ \t]*$/m.test(clean) || /\n[ \t]*\n/.test(clean);
  const parts = sectioned ? clean.split(/\n(?:[ \t]*(?:-{3,})?[ \t]*\n)+/) : clean.split('\n');
  return parts
    .map((p) => p.trim())
    .filter((p) => p.length > 0 && !/^-{3,}$/.test(p))
    .slice(0, MAX_SLIDES)
    .map((raw) => {
      const lines = raw.split('\n').map((l) => l.trim()).filter((l) => l.length > 0);
      return { raw, heading: lines[0] ?? '', body: lines.slice(1).join('\n') };
    });
}

export function slidePageName(slide: Slide, position: number): string {
  const name = slide.heading.replace(/\s+/g, ' ').trim().slice(0, PAGE_NAME_CHARS);
  return name || translate('common.pageN', { n: position });
}

const TEXT_TYPES = new Set(['textbox', 'i-text', 'text']);

function textObjects(objects: unknown, out: Record<string, unknown>[] = []): Record<string, unknown>[] {
  if (!Array.isArray(objects)) return out;
  for (const o of objects) {
    if (typeof o !== 'object' || o === null) continue;
    const obj = o as Record<string, unknown>;
    if (typeof obj.type === 'string' && TEXT_TYPES.has(obj.type.toLowerCase()) && typeof obj.text === 'string') out.push(obj);
    textObjects(obj.objects, out);
  }
  return out;
}

/**
 * The template page's canvas carrying one slide, or null when it has no text
 * to carry it. Role texts take heading and body; without them one text box
 * takes the whole slide: the one showing the selected text, else the largest.
 */
export function fillCanvasWithSlide(canvasJson: string, slide: Slide, selectedText?: string): string | null {
  const roles = pageTexts(canvasJson);
  if (roles.heading !== undefined || roles.body !== undefined) {
    const hasHeading = roles.heading !== undefined;
    const hasBody = roles.body !== undefined;
    return setPageTexts(canvasJson, {
      ...(hasHeading ? { heading: hasBody ? slide.heading : slide.raw } : {}),
      ...(hasBody ? { body: hasHeading ? slide.body : slide.raw } : {}),
    });
  }
  const canvas = JSON.parse(canvasJson) as { objects?: unknown };
  const texts = textObjects(canvas.objects);
  if (texts.length === 0) return null;
  const size = (o: Record<string, unknown>) => (typeof o.fontSize === 'number' ? o.fontSize : 0);
  const target =
    (selectedText !== undefined ? texts.find((o) => o.text === selectedText) : undefined) ??
    texts.reduce((best, o) => (size(o) > size(best) ? o : best));
  if (target.text !== slide.raw) delete target.pxmSampleCopy;
  target.text = slide.raw;
  return JSON.stringify(canvas);
}

// ---------------------------------------------------------------- templates as new designs

/**
 * A stored document (a template) turned into a fresh design: read with the
 * default title, without its post record, with a new id, the requested page active.
 */
export function asNewDesign(json: string, defaultTitle: string, pageIndex = 0): DesignDocument {
  const { social: _post, ...doc } = parseDesignDocument(json, defaultTitle);
  const active = doc.pages[pageIndex] ?? doc.pages[0];
  return { ...doc, id: newDesignId(), activePageId: active.id };
}
