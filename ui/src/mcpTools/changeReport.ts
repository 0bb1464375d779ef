// The change report every editing tool answers: what differs between the
// design before and after, page by page and object by object, with summary lines.
import { normalizeSocialPost } from '../publishing/post';
import type { DesignDocument, DesignPage } from '../project';
import { listedObjects, readCanvas } from './designState';

type Json = Record<string, unknown>;

const TOLERANCE = 0.01;
const REPORT_TEXT_UNITS = 120;
// Past this many object changes on a page, stack moves are noise.
const MOVES_KEPT_UP_TO = 12;

// Canvas property -> the name it is reported under.
const COMPARED: [string, string][] = [
  ['text', 'text'],
  ['left', 'x'],
  ['top', 'y'],
  ['width', 'width'],
  ['height', 'height'],
  ['scaleX', 'scaleX'],
  ['scaleY', 'scaleY'],
  ['angle', 'angle'],
  ['fill', 'fill'],
  ['stroke', 'stroke'],
  ['strokeWidth', 'strokeWidth'],
  ['opacity', 'opacity'],
  ['fontSize', 'fontSize'],
  ['fontFamily', 'fontFamily'],
  ['fontWeight', 'fontWeight'],
  ['fontStyle', 'fontStyle'],
  ['textAlign', 'textAlign'],
  ['lineHeight', 'lineHeight'],
  ['charSpacing', 'charSpacing'],
  ['visible', 'visible'],
  ['pxmName', 'name'],
  ['pxmRole', 'role'],
  ['pxmLocked', 'locked'],
  ['src', 'photo'],
  ['cropX', 'crop'],
  ['cropY', 'crop'],
];

const SOCIAL_FIELDS = ['caption', 'hashtags', 'firstComment', 'altText', 'altTexts', 'collaborators', 'format', 'aspect'];

export function sameValue(a: unknown, b: unknown): boolean {
  const absent = (v: unknown) => v === undefined || v === null;
  if (absent(a) || absent(b)) return absent(a) && absent(b);
  if (typeof a === 'number' && typeof b === 'number') return Math.abs(a - b) <= TOLERANCE;
  if (typeof a === 'object' || typeof b === 'object') return JSON.stringify(a) === JSON.stringify(b);
  return a === b;
}

export function reportText(value: unknown): string {
  const text = String(value ?? '').replace(/\s+/gu, ' ').trim();
  return text.length > REPORT_TEXT_UNITS ? `${text.slice(0, REPORT_TEXT_UNITS)}…` : text;
}

export interface ObjectChange {
  id: string;
  change: 'added' | 'changed' | 'moved-in-stack' | 'removed';
  kind?: string;
  role?: string;
  name?: string;
  fields?: string[];
  text?: { before?: string; after?: string };
}

function describe(o: Json): Pick<ObjectChange, 'kind' | 'role' | 'name'> {
  const out: Pick<ObjectChange, 'kind' | 'role' | 'name'> = { kind: String(o.type ?? '').toLowerCase() };
  if (typeof o.pxmRole === 'string' && o.pxmRole) out.role = o.pxmRole;
  if (typeof o.pxmName === 'string' && o.pxmName) out.name = o.pxmName;
  return out;
}

const keyed = (objects: Json[]) =>
  new Map(objects.map((o, i) => [typeof o.pxmId === 'string' && o.pxmId ? o.pxmId : `#${i + 1}`, { o, at: i }]));

export function objectChanges(beforeCanvas: string, afterCanvas: string): ObjectChange[] {
  const before = keyed(listedObjects(readCanvas(beforeCanvas)));
  const after = keyed(listedObjects(readCanvas(afterCanvas)));
  const changes: ObjectChange[] = [];
  for (const [id, { o, at }] of after) {
    const old = before.get(id);
    if (!old) {
      changes.push({ id, change: 'added', ...describe(o), ...(typeof o.text === 'string' ? { text: { after: reportText(o.text) } } : {}) });
      continue;
    }
    const fields: string[] = [];
    for (const [property, name] of COMPARED) {
      if (!sameValue(old.o[property], o[property]) && !fields.includes(name)) fields.push(name);
    }
    if (fields.length > 0) {
      const change: ObjectChange = { id, change: 'changed', ...describe(o), fields };
      if (fields.includes('text')) change.text = { before: reportText(old.o.text), after: reportText(o.text) };
      changes.push(change);
    } else if (old.at !== at) {
      changes.push({ id, change: 'moved-in-stack', ...describe(o) });
    }
  }
  for (const [id, { o }] of before) {
    if (after.has(id)) continue;
    changes.push({ id, change: 'removed', ...describe(o), ...(typeof o.text === 'string' ? { text: { before: reportText(o.text) } } : {}) });
  }
  if (changes.length > MOVES_KEPT_UP_TO && changes.some((c) => c.change !== 'moved-in-stack')) {
    return changes.filter((c) => c.change !== 'moved-in-stack');
  }
  return changes;
}

export interface PageChange {
  page: number;
  pageId: string;
  name: string;
  change: 'added' | 'changed' | 'resized' | 'renamed' | 'removed';
  objects?: ObjectChange[];
}

export interface ChangeReport {
  changed: boolean;
  summary: string[];
  pages: PageChange[];
  order?: { before: string[]; after: string[] };
  social?: string[];
  reel?: true;
  title?: { before: string; after: string };
}

const sized = (a: DesignPage, b: DesignPage) => a.doc.w !== b.doc.w || a.doc.h !== b.doc.h;

function countLine(objects: readonly ObjectChange[]): string {
  if (objects.length === 0) return 'content changed';
  const counts = new Map<string, number>();
  for (const o of objects) counts.set(o.change, (counts.get(o.change) ?? 0) + 1);
  return [...counts].map(([kind, n]) => `${n} ${kind}`).join(', ');
}

export function changeReport(before: DesignDocument, after: DesignDocument): ChangeReport {
  const beforeById = new Map(before.pages.map((p, i) => [p.id, { p, at: i }]));
  const afterIds = new Set(after.pages.map((p) => p.id));
  const pages: PageChange[] = [];
  after.pages.forEach((page, i) => {
    const old = beforeById.get(page.id)?.p;
    const head = { page: i + 1, pageId: page.id, name: page.name };
    if (!old) {
      pages.push({ ...head, change: 'added' });
      return;
    }
    const objects = old.canvas !== page.canvas ? objectChanges(old.canvas, page.canvas) : [];
    if (objects.length > 0 || sized(old, page)) {
      pages.push({ ...head, change: sized(old, page) ? 'resized' : 'changed', objects });
    } else if (old.name !== page.name) {
      pages.push({ ...head, change: 'renamed' });
    }
  });
  before.pages.forEach((page, i) => {
    if (!afterIds.has(page.id)) pages.push({ page: i + 1, pageId: page.id, name: page.name, change: 'removed' });
  });

  const report: ChangeReport = { changed: false, summary: [], pages };
  const keptBefore = before.pages.filter((p) => afterIds.has(p.id)).map((p) => p.id);
  const keptAfter = after.pages.filter((p) => beforeById.has(p.id)).map((p) => p.id);
  if (keptBefore.join('\n') !== keptAfter.join('\n')) report.order = { before: keptBefore, after: keptAfter };

  const oldPost = normalizeSocialPost(before.social);
  const newPost = normalizeSocialPost(after.social);
  if (JSON.stringify(oldPost ?? null) !== JSON.stringify(newPost ?? null)) {
    report.social = SOCIAL_FIELDS.filter((field) => !sameValue(oldPost?.[field], newPost?.[field]));
  }

  const motionChanged = after.pages.some((page) => {
    const old = beforeById.get(page.id)?.p;
    return old !== undefined && !sameValue(old.motion, page.motion);
  });
  if ((before.reel || after.reel) && (!sameValue(before.reel, after.reel) || motionChanged)) report.reel = true;
  if (before.title !== after.title) report.title = { before: before.title, after: after.title };

  const summary: string[] = [];
  const added = pages.filter((p) => p.change === 'added').map((p) => p.page);
  if (added.length > 0) summary.push(`Added ${added.length === 1 ? 'page' : 'pages'} ${added.join(', ')}.`);
  const removed = pages.filter((p) => p.change === 'removed');
  if (removed.length > 0) {
    summary.push(`Removed ${removed.length === 1 ? 'page' : 'pages'} ${removed.map((p) => `${p.page} ("${p.name}")`).join(', ')}.`);
  }
  for (const p of pages) {
    if (p.change === 'changed' || p.change === 'resized') summary.push(`Page ${p.page}: ${countLine(p.objects ?? [])}.`);
  }
  for (const p of pages) if (p.change === 'renamed') summary.push(`Page ${p.page} renamed to "${p.name}".`);
  if (report.order) {
    const oldNumber = (id: string) => (beforeById.get(id)?.at ?? 0) + 1;
    summary.push(`Pages reordered; new order (old page numbers): ${report.order.after.map(oldNumber).join(', ')}.`);
  }
  if (report.social) summary.push(`Post package changed: ${report.social.length > 0 ? report.social.join(', ') : 'cleared'}.`);
  if (report.reel) summary.push('Reel settings changed.');
  if (report.title) summary.push(`Title changed to "${after.title}".`);

  report.changed = summary.length > 0;
  report.summary = summary.length > 0 ? summary : ['Nothing changed.'];
  return report;
}
