// What agents see of the open design: the design state of get_design and
// open_design, page by page and object by object.
import { normalizeSocialPost } from '../publishing/post';
import type { DesignDocument, DesignPage } from '../project';

type Json = Record<string, unknown>;

export const SAVED_IN_APP = "Pixmora's own projects (autosaved)";
const TEXT_UNITS = 600;
const TEXT_TYPES = new Set(['textbox', 'i-text', 'itext', 'text']);
const SHAPE_TYPES = new Set(['rect', 'ellipse', 'circle', 'polygon', 'triangle']);
const ROLES = ['eyebrow', 'heading', 'body', 'footer'] as const;

const isRecord = (v: unknown): v is Json => typeof v === 'object' && v !== null && !Array.isArray(v);
const num = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) ? v : 0);
const whole = (v: unknown) => Math.round(num(v));
const oneDecimal = (v: number) => Math.round(v * 10) / 10;
const scaleOf = (v: unknown) => {
  const s = num(v);
  return s === 0 ? 1 : Math.abs(s);
};

export function readCanvas(text: string): Json | null {
  try {
    const parsed: unknown = JSON.parse(text);
    return isRecord(parsed) ? parsed : null;
  } catch {
    return null;
  }
}

export const objectsOf = (canvas: Json | null): Json[] =>
  Array.isArray(canvas?.objects) ? (canvas.objects as unknown[]).filter(isRecord) : [];

/** The objects agents see: the editor's own helpers (any kind marker) are left out. */
export const listedObjects = (canvas: Json | null): Json[] => objectsOf(canvas).filter((o) => !o.pxmKind);

export function hasText(o: Json): boolean {
  return TEXT_TYPES.has(String(o.type ?? '').toLowerCase()) || typeof o.text === 'string';
}

export function objectKind(o: Json): string {
  const type = String(o.type ?? '').toLowerCase();
  if (hasText(o)) return 'text';
  if (type === 'image') return 'image';
  if (SHAPE_TYPES.has(type)) return 'shape';
  if (type === 'group') return 'group';
  if (type === 'line') return 'line';
  if (type === 'path') return 'path';
  return 'other';
}

function boxSize(o: Json): { width: number; height: number } {
  const type = String(o.type ?? '').toLowerCase();
  let w = num(o.width);
  let h = num(o.height);
  if (type === 'ellipse') {
    w = 2 * num(o.rx);
    h = 2 * num(o.ry);
  } else if (type === 'circle') {
    w = h = 2 * num(o.radius);
  }
  return { width: Math.round(w * scaleOf(o.scaleX)), height: Math.round(h * scaleOf(o.scaleY)) };
}

const cut = (text: string, units: number) => (text.length > units ? `${text.slice(0, units)}…` : text);

export function objectEntry(o: Json, layer: number): Json {
  const kind = objectKind(o);
  const entry: Json = {
    id: typeof o.pxmId === 'string' && o.pxmId ? o.pxmId : null,
    layer,
    kind,
    type: o.type ?? null,
    x: whole(o.left),
    y: whole(o.top),
    ...boxSize(o),
  };
  if (typeof o.pxmRole === 'string' && o.pxmRole) entry.role = o.pxmRole;
  if (typeof o.pxmName === 'string' && o.pxmName) entry.name = o.pxmName;
  if (kind === 'text') {
    entry.text = cut(typeof o.text === 'string' ? o.text : '', TEXT_UNITS);
    entry.fontSize = oneDecimal(num(o.fontSize) * scaleOf(o.scaleY));
    if (typeof o.fontFamily === 'string' && o.fontFamily) entry.fontFamily = o.fontFamily;
    if (o.fontWeight !== undefined && o.fontWeight !== null && o.fontWeight !== '') entry.fontWeight = o.fontWeight;
    if (typeof o.textAlign === 'string' && o.textAlign !== 'left') entry.textAlign = o.textAlign;
    if (o.pxmSampleCopy === true) entry.sampleCopy = true;
  }
  const angle = num(o.angle);
  if (angle !== 0) entry.angle = oneDecimal(angle);
  if (kind !== 'image' && typeof o.fill === 'string' && o.fill !== '') entry.fill = o.fill;
  if (num(o.strokeWidth) > 0 && typeof o.stroke === 'string' && o.stroke) entry.stroke = o.stroke;
  if (typeof o.opacity === 'number' && o.opacity < 1) entry.opacity = Math.round(o.opacity * 100) / 100;
  if (typeof o.pxmImageSlot === 'number') entry.imageSlot = o.pxmImageSlot;
  if (o.pxmRole === 'image-placeholder') entry.placeholder = true;
  if (o.pxmLocked === true) entry.locked = true;
  if (o.visible === false) entry.hidden = true;
  if (kind === 'group' && Array.isArray(o.objects)) entry.children = o.objects.length;
  return entry;
}

// Walks objects and the members of groups, depth first in stacking order.
function walk(objects: readonly Json[], visit: (o: Json) => void): void {
  for (const o of objects) {
    visit(o);
    if (Array.isArray(o.objects)) walk((o.objects as unknown[]).filter(isRecord), visit);
  }
}

export function pageContent(objects: readonly Json[]): Json {
  const content: Json = {};
  walk(objects, (o) => {
    const role = o.pxmRole;
    if (typeof role !== 'string' || !(ROLES as readonly string[]).includes(role) || role in content) return;
    if (typeof o.text === 'string') content[role] = o.text;
  });
  return content;
}

export function imageSlots(objects: readonly Json[]): Json[] {
  const slots = new Map<number, Json>();
  walk(objects, (o) => {
    const own = o.pxmImageSlot;
    const isImage = String(o.type ?? '').toLowerCase() === 'image';
    const ownSlot = typeof own === 'number' && Number.isInteger(own) && own > 0 ? own : null;
    // An image without a slot number of its own fills slot 1 while that is free.
    const slot = ownSlot ?? (isImage && o.pxmRole === 'image' ? 1 : null);
    if (slot === null || slots.has(slot)) return;
    slots.set(slot, { slot, objectId: typeof o.pxmId === 'string' && o.pxmId ? o.pxmId : null, filled: isImage });
  });
  return [...slots.values()].sort((a, b) => num(a.slot) - num(b.slot));
}

function pageBackground(canvas: Json | null): string | null {
  const fill = objectsOf(canvas).find((o) => o.pxmKind === 'bgfill');
  if (fill && typeof fill.fill === 'string') return fill.fill;
  return typeof canvas?.background === 'string' ? canvas.background : null;
}

export function pageEntry(page: DesignPage, index: number, detailed: boolean, altText?: string): Json {
  const canvas = readCanvas(page.canvas);
  const listed = listedObjects(canvas);
  const entry: Json = {
    page: index + 1,
    pageId: page.id,
    name: page.name,
    width: page.doc.w,
    height: page.doc.h,
    background: pageBackground(canvas),
  };
  const marker = canvas?.pxmTemplate;
  if (isRecord(marker) && typeof marker.styleName === 'string') entry.template = marker.styleName;
  entry.content = pageContent(listed);
  entry.imageSlots = imageSlots(listed);
  if (detailed) entry.objects = listed.map((o, i) => objectEntry(o, i + 1));
  else entry.objectCount = listed.length;
  if (altText) entry.altText = altText;
  if (page.motion) entry.motion = page.motion;
  return entry;
}

export interface StateOptions {
  activePage: number; // 0-based
  selection: readonly string[];
  history: { canUndo: boolean; canRedo: boolean };
  projectPath: string | null;
  brandProfileName?: string;
  detailPages?: readonly number[]; // 1-based; all pages when absent
}

export function socialState(document: DesignDocument): Json | null {
  const post = normalizeSocialPost(document.social);
  if (!post) return null;
  const altTexts = post.altTexts ?? {};
  const social: Json = { caption: post.caption, hashtags: post.hashtags };
  if (post.firstComment) social.firstComment = post.firstComment;
  if (post.format) social.format = post.format;
  if (post.aspect) social.aspect = post.aspect;
  social.altTextPages = document.pages.flatMap((p, i) => (altTexts[p.id] ? [i + 1] : []));
  return social;
}

export function designState(document: DesignDocument, options: StateOptions): Json {
  const sizes = new Set(document.pages.map((p) => `${p.doc.w}x${p.doc.h}`));
  const first = document.pages[0];
  const detail = options.detailPages ? new Set(options.detailPages) : null;
  const altTexts = normalizeSocialPost(document.social)?.altTexts ?? {};
  const state: Json = {
    open: true,
    designId: document.id,
    title: document.title,
    kind: document.kind,
    pageCount: document.pages.length,
    activePage: options.activePage + 1,
    pageSize: sizes.size === 1 && first ? { width: first.doc.w, height: first.doc.h } : 'mixed',
    brandProfileId: document.brandProfileId ?? null,
  };
  if (options.brandProfileName !== undefined) state.brandProfile = options.brandProfileName;
  state.selection = [...options.selection];
  state.history = { canUndo: options.history.canUndo, canRedo: options.history.canRedo };
  state.savedTo = options.projectPath || SAVED_IN_APP;
  state.social = socialState(document);
  state.reel = document.reel ?? null;
  state.pages = document.pages.map((page, i) => pageEntry(page, i, !detail || detail.has(i + 1), altTexts[page.id]));
  return state;
}
