// The design document built from the carousel work, and the link between its
// pages and the work's pages: which built page a document page came from, and
// whether the person restyled it in the editor since. Pure.
import { translate } from '../i18n';
import { work as svWork } from '../i18n/catalog/sv/work';
import { work as enWork } from '../i18n/catalog/en/work';
import { createDocument, createPage, newDesignId, type DesignDocument, type DesignPage } from '../project';
import { isBlank } from '../textLayout';
import { imageFingerprint, type CarouselBuildSpec, type CarouselPageSeed } from './build';
import { carouselTitle } from './draft';
import { pageTexts, putPhotoInSlots, setPageTexts, type PageTexts } from './templates';
import type { WorkImage } from './work';

// ---------------------------------------------------------------- fingerprints

/** 16 hex digits: FNV-1a over the UTF-16 units, then a second multiplicative hash mixing in each unit's position. */
export function textFingerprint(text: string): string {
  let a = 2166136261;
  let b = (16777619 ^ text.length) >>> 0;
  for (let i = 0; i < text.length; i++) {
    const unit = text.charCodeAt(i);
    a = Math.imul(a ^ unit, 16777619) >>> 0;
    b = Math.imul(b ^ unit ^ (i % 256), 1540483477) >>> 0;
  }
  return a.toString(16).padStart(8, '0') + b.toString(16).padStart(8, '0');
}

export type LinkRole = 'cover' | 'closing' | 'content';

export interface WorkLinkKey {
  look: string;
  role: LinkRole;
  text: string;
  photo: string;
  image: WorkImage | null;
}

export interface PageContent {
  eyebrow: string;
  heading: string;
  body: string;
  footer: string;
}

export interface WorkPageLink {
  look: string;
  role: LinkRole;
  text: string;
  photo: string;
  print: string;
  source: number;
  content: PageContent;
  fullPage: boolean;
}

export interface WorkEditorLink {
  previewPath: string;
  inputKey: string;
  documentId: string;
  pages: Record<string, WorkPageLink>;
}

const CLOSING_MARK = /^\s*cta:/i;

function specItems(spec: CarouselBuildSpec): { text: string; photo: WorkImage | null }[] {
  let items: unknown;
  try {
    items = JSON.parse(spec.text);
  } catch {
    items = [spec.text];
  }
  const list = Array.isArray(items) ? items : [spec.text];
  const out: { text: string; photo: WorkImage | null }[] = [];
  list.forEach((item, i) => {
    const text = typeof item === 'string' ? item : '';
    const own = spec.pageImages?.[i] ?? null;
    if (!isBlank(text)) out.push({ text, photo: own ?? spec.image ?? null });
    else if (own && spec.photoPages) out.push({ text: '', photo: own });
  });
  return out;
}

/** One key per built page, in the order the page builder makes them. */
export function workLinkKeys(spec: CarouselBuildSpec, count?: number): WorkLinkKey[] {
  const look = textFingerprint(
    JSON.stringify({
      style: spec.styleId || 'editorial',
      brand: spec.brand ?? null,
      height: spec.pageHeight ?? 1350,
      darken: spec.photoDarken ?? null,
      footer: spec.footer ?? '',
      logo: imageFingerprint(spec.logo),
    }),
  );
  const items = specItems(spec);
  const textCount = items.filter((item) => item.text !== '').length;
  let seenTexts = 0;
  const keys = items.map((item): WorkLinkKey => {
    let role: LinkRole = 'content';
    if (item.text !== '') {
      const position = seenTexts++;
      if (position === 0 && spec.cover !== false) role = 'cover';
      else if (CLOSING_MARK.test(item.text) || (spec.closingLast === true && textCount >= 2 && position === textCount - 1)) role = 'closing';
    }
    return {
      look,
      role,
      text: textFingerprint(item.text),
      photo: item.photo ? textFingerprint(imageFingerprint(item.photo)) : '',
      image: item.photo,
    };
  });
  while (count !== undefined && keys.length < count) keys.push({ look, role: 'content', text: textFingerprint(''), photo: '', image: null });
  return count === undefined ? keys : keys.slice(0, count);
}

// ---------------------------------------------------------------- layout print

type Json = Record<string, unknown>;
const isRecord = (v: unknown): v is Json => typeof v === 'object' && v !== null && !Array.isArray(v);
const num = (v: unknown, fallback: number) => (typeof v === 'number' && Number.isFinite(v) ? v : fallback);
const round = (v: unknown, fallback: number) => Math.round(num(v, fallback));

const TEXT_TYPES = new Set(['textbox', 'text', 'i-text', 'itext']);
// Shapes whose size follows from their own geometry; the canvas library works it out on loading.
const DERIVED_SIZE = new Set(['path', 'line', 'polyline', 'polygon']);
// The canvas library's own stroke defaults for the kinds that differ from the rest.
const NO_STROKE_WIDTH = new Set(['image', 'group']);

// A gradient as its geometry and stops, however the canvas library wrote the rest of it.
function paint(value: unknown): unknown {
  if (value === undefined) return null;
  if (typeof value === 'string' || value === null) return value;
  if (isRecord(value) && Array.isArray(value.colorStops)) {
    const coords = isRecord(value.coords) ? Object.fromEntries(Object.entries(value.coords).map(([k, v]) => [k, Math.round(num(v, 0) * 10) / 10])) : null;
    const stops = value.colorStops
      .filter(isRecord)
      .map((s) => [num(s.offset, 0), s.color ?? null, num(s.opacity, 1)] as const)
      .sort((x, y) => x[0] - y[0]);
    return JSON.stringify({ type: value.type ?? null, coords, stops });
  }
  return JSON.stringify(value);
}

function sizeOf(o: Json, type: string, axis: 'width' | 'height'): number | null {
  if (typeof o[axis] === 'number') return Math.round(o[axis] as number);
  if (DERIVED_SIZE.has(type)) return null;
  if (type === 'circle') return Math.round(num(o.radius, 0) * 2);
  if (type === 'ellipse') return Math.round(num(axis === 'width' ? o.rx : o.ry, 0) * 2);
  return 0;
}

function printRow(o: Json): unknown[] {
  const type = String(o.type ?? '').toLowerCase();
  const text = TEXT_TYPES.has(type);
  const fitted = text && isRecord(o.pxmTextFit);
  return [
    type,
    o.pxmRole ?? null,
    round(o.left, 0),
    round(o.top, 0),
    text ? (type === 'textbox' ? round(o.width, 0) : null) : DERIVED_SIZE.has(type) ? null : sizeOf(o, type, 'width'),
    text || DERIVED_SIZE.has(type) ? null : sizeOf(o, type, 'height'),
    Math.round(num(o.scaleX, 1) * 100),
    Math.round(num(o.scaleY, 1) * 100),
    round(o.angle, 0),
    Math.round(num(o.opacity, 1) * 100),
    o.flipX === true,
    o.flipY === true,
    o.visible !== false,
    paint(o.fill === undefined ? 'rgb(0,0,0)' : o.fill),
    paint(o.stroke),
    round(o.strokeWidth, NO_STROKE_WIDTH.has(type) ? 0 : 1),
    text ? (o.fontFamily ?? 'Times New Roman') : null,
    text ? String(o.fontWeight ?? 'normal') : null,
    text ? (o.fontStyle ?? 'normal') : null,
    text ? (o.textAlign ?? 'left') : null,
    text && !fitted ? round(o.fontSize, 40) : null,
    type === 'image' ? round(o.cropX, 0) : null,
    type === 'image' ? round(o.cropY, 0) : null,
    type === 'rect' || type === 'ellipse' ? round(o.rx, 0) : null,
  ];
}

function eachObject(objects: unknown, visit: (o: Json) => void): void {
  if (!Array.isArray(objects)) return;
  for (const o of objects) {
    if (!isRecord(o)) continue;
    visit(o);
    eachObject(o.objects, visit);
  }
}

/** The layout of a page canvas without its texts: equal prints mean the page was not restyled. */
export function layoutPrint(canvasJson: string): string {
  let canvas: unknown;
  try {
    canvas = JSON.parse(canvasJson);
  } catch {
    return '';
  }
  if (!isRecord(canvas)) return '';
  const rows: unknown[][] = [];
  eachObject(canvas.objects, (o) => {
    if (o.excludeFromExport !== true) rows.push(printRow(o));
  });
  return textFingerprint(JSON.stringify({ objects: rows, background: paint(canvas.background) }));
}

export function pageContent(canvasJson: string): { content: PageContent; fullPage: boolean } {
  let texts: PageTexts = {};
  let fullPage = false;
  try {
    texts = pageTexts(canvasJson);
    eachObject((JSON.parse(canvasJson) as Json).objects, (o) => {
      if (o.pxmFullPageCopy === true && typeof o.text === 'string') fullPage = true;
    });
  } catch {
    // an unreadable canvas has no texts
  }
  return {
    content: { eyebrow: texts.eyebrow ?? '', heading: texts.heading ?? '', body: texts.body ?? '', footer: texts.footer ?? '' },
    fullPage,
  };
}

export function newPageLink(key: WorkLinkKey, canvasJson: string, source: number): WorkPageLink {
  return { look: key.look, role: key.role, text: key.text, photo: key.photo, print: layoutPrint(canvasJson), source, ...pageContent(canvasJson) };
}

// ---------------------------------------------------------------- the document

export interface SeedsInput {
  seeds: readonly CarouselPageSeed[];
  keys: readonly WorkLinkKey[];
  sources: readonly number[];
  title: string;
  brandProfileId?: string;
  activeIndex: number;
  previous?: { document: DesignDocument; link: WorkEditorLink } | null;
}

export interface SeedsResult {
  document: DesignDocument;
  pages: Record<string, WorkPageLink>;
  reused: number;
  replaced: number;
}

interface Candidate {
  page: DesignPage;
  link: WorkPageLink;
  edited: boolean;
  rank: number;
  taken: boolean;
}

function restyledPage(candidate: Candidate, seed: CarouselPageSeed, key: WorkLinkKey, source: number): { page: DesignPage; link: WorkPageLink } {
  let canvas = candidate.page.canvas;
  const built = pageContent(seed.canvas);
  try {
    if (candidate.link.text !== key.text) {
      const texts: PageTexts = {};
      const seedTexts = pageTexts(seed.canvas);
      if (seedTexts.heading !== undefined) texts.heading = seedTexts.heading;
      if (seedTexts.body !== undefined) texts.body = seedTexts.body;
      canvas = setPageTexts(canvas, texts);
    }
    if (candidate.link.photo !== key.photo && key.image) canvas = putPhotoInSlots(canvas, key.image, undefined, false);
  } catch {
    // a canvas that cannot be read keeps what it had
  }
  return {
    page: { ...candidate.page, canvas },
    link: { look: key.look, role: key.role, text: key.text, photo: key.photo, print: candidate.link.print, source, ...built },
  };
}

export function documentFromSeeds(input: SeedsInput): SeedsResult {
  const { seeds, keys, sources } = input;
  const previous = input.previous ?? null;
  const candidates: Candidate[] = [];
  for (const page of previous?.document.pages ?? []) {
    const link = previous!.link.pages[page.id];
    if (!link) continue;
    candidates.push({ page, link, edited: layoutPrint(page.canvas) !== link.print, rank: candidates.length, taken: false });
  }
  const fits = (c: Candidate, seed: CarouselPageSeed) => !c.taken && c.page.doc.w === seed.width && c.page.doc.h === seed.height;
  const chosen: (Candidate | undefined)[] = seeds.map(() => undefined);
  const take = (i: number, c: Candidate | undefined) => {
    if (!c) return;
    c.taken = true;
    chosen[i] = c;
  };

  seeds.forEach((seed, i) => {
    const k = keys[i];
    take(i, candidates.find((c) => fits(c, seed) && c.link.look === k.look && c.link.role === k.role && c.link.text === k.text && c.link.photo === k.photo));
  });
  seeds.forEach((seed, i) => {
    if (chosen[i]) return;
    const k = keys[i];
    const sameText = candidates.find(
      (c) => fits(c, seed) && c.link.look === k.look && c.link.role === k.role && c.link.text === k.text && (!c.edited || k.image !== null),
    );
    take(
      i,
      sameText ??
        candidates.find((c) => fits(c, seed) && c.link.look === k.look && c.link.role === k.role && c.link.photo === k.photo && Math.abs(c.rank - i) <= 1),
    );
  });

  const links: Record<string, WorkPageLink> = {};
  const seedPages: DesignPage[] = seeds.map((seed, i) => {
    const c = chosen[i];
    const key = keys[i];
    const source = sources[i] ?? i;
    if (!c) {
      const page = createPage({ w: seed.width, h: seed.height }, seed.canvas, seed.name);
      links[page.id] = newPageLink(key, seed.canvas, source);
      return page;
    }
    if (!c.edited) {
      const page: DesignPage = { ...c.page, name: seed.name, canvas: seed.canvas };
      delete page.thumbnail;
      links[page.id] = newPageLink(key, seed.canvas, source);
      return page;
    }
    const { page, link } = restyledPage(c, seed, key, source);
    links[page.id] = link;
    return page;
  });
  const replaced = candidates.filter((c) => c.edited && !c.taken).length;
  const reused = candidates.filter((c) => c.taken).length;

  // Pages added in the editor stay after as many linked pages as stood before them.
  const pages = [...seedPages];
  if (previous) {
    let linkedBefore = 0;
    const added: { at: number; page: DesignPage }[] = [];
    for (const page of previous.document.pages) {
      if (previous.link.pages[page.id]) linkedBefore++;
      else added.push({ at: linkedBefore, page });
    }
    let shift = 0;
    for (const { at, page } of added) {
      pages.splice(Math.min(at + shift, pages.length), 0, page);
      shift++;
    }
  }

  const base = previous ? { ...previous.document } : createDocument(pages[0], input.title, 'social');
  if (previous && replaced > 0) base.id = newDesignId();
  const active = seedPages[input.activeIndex] ?? pages[0];
  const document: DesignDocument = { ...base, kind: 'social', title: input.title, pages, activePageId: active.id };
  if (input.brandProfileId) document.brandProfileId = input.brandProfileId;
  else delete document.brandProfileId;
  return { document, pages: links, reused, replaced };
}

// ---------------------------------------------------------------- titles

const normalTitle = (t: string) =>
  t
    .replace(/[.!?…]+$/u, '')
    .replace(/\s+/g, ' ')
    .trim()
    .toLocaleLowerCase('sv-SE');

/** Whether a document's title was made by the application rather than typed. */
export function isAutomaticTitle(title: string, document: DesignDocument | null): boolean {
  const t = normalTitle(title);
  if (t === '') return true;
  // Either language's default name, whichever the page speaks (the page reads only its own language's texts).
  if ([svWork['work.newCarousel'], enWork['work.newCarousel']].some((n) => normalTitle(n) === t)) return true;
  if (!document || document.pages.length === 0) return true;
  let first: PageTexts;
  try {
    first = pageTexts(document.pages[0].canvas);
  } catch {
    return false;
  }
  const own = normalTitle(carouselTitle(first.heading || first.body || ''));
  return t === own || (t.length >= 40 && own.startsWith(t));
}

export function workCarouselTitle(name: string, previous: DesignDocument | null, joinedText: string): string {
  if (!isBlank(name)) return name.trim();
  if (previous && !isAutomaticTitle(previous.title, previous)) return previous.title;
  return carouselTitle(joinedText) || translate('work.newCarousel');
}
