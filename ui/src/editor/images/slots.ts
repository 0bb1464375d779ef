// Image slots on page canvases, as JSON: which slot a picture goes into, the
// picture fitted into it, whole pages filled, logos placed, and the slots a
// saved template leaves for new photos. Pure: the editor, the start screen
// and the agents' tools share these rules.
import { putPhotoInSlots } from '../../carousel/templates';
import type { DesignDocument } from '../../project';
import { applyClip, fillImageSlot, isValidClip, type CanvasObjectJson, type SlotImage } from '../../textLayout';

export type { SlotImage };

const num = (value: unknown, fallback: number): number => (typeof value === 'number' && Number.isFinite(value) ? value : fallback);
const isRecord = (v: unknown): v is CanvasObjectJson => typeof v === 'object' && v !== null && !Array.isArray(v);

export const isImageJson = (o: CanvasObjectJson) => typeof o.type === 'string' && o.type.toLowerCase() === 'image';
export const isPlaceholder = (o: CanvasObjectJson) => o.pxmRole === 'image-placeholder';
export const hasSlotNumber = (o: CanvasObjectJson) => o.pxmRole === 'image' && typeof o.pxmImageSlot === 'number' && Number.isFinite(o.pxmImageSlot);

/** A placeholder, or an image with a slot number. */
export const isSlot = (o: CanvasObjectJson) => isPlaceholder(o) || (isImageJson(o) && hasSlotNumber(o));

/** The slot a picture goes into: the selected one when it is a slot, else the first placeholder, else the first numbered image. */
export function chooseSlot(objects: readonly CanvasObjectJson[], selected?: number | null): number | null {
  if (selected !== undefined && selected !== null && objects[selected] && isSlot(objects[selected])) return selected;
  const placeholder = objects.findIndex(isPlaceholder);
  if (placeholder >= 0) return placeholder;
  const numbered = objects.findIndex((o) => isImageJson(o) && hasSlotNumber(o));
  return numbered >= 0 ? numbered : null;
}

export const placeholderCount = (objects: readonly CanvasObjectJson[]) => objects.filter(isPlaceholder).length;

/** The displayed size of an object. */
export function shownSize(o: CanvasObjectJson): { w: number; h: number } {
  return { w: num(o.width, 0) * Math.abs(num(o.scaleX, 1)), h: num(o.height, 0) * Math.abs(num(o.scaleY, 1)) };
}

export interface SlotFill {
  /** The new object's id. */
  id: string;
  /** The layer name when the slot has none (the file name). */
  fallbackName?: string;
}

/** The picture as it fills the slot: cover-fitted (or the slot's own frame and clip kept), with the slot's marks. */
export function filledSlot(slot: CanvasObjectJson, image: SlotImage, fill: SlotFill): CanvasObjectJson {
  let out: CanvasObjectJson;
  if (slot.pxmImageMode === 'private-original') {
    out = { ...fillImageSlot(slot, image) };
  } else {
    const { w, h } = shownSize(slot);
    const b = Math.max(w / image.width, h / image.height);
    if (!(Number.isFinite(b) && b > 0)) throw new Error('editor.image.slotInvalidSize');
    const cw = w / b;
    const ch = h / b;
    out = {
      type: 'image',
      src: image.src,
      left: num(slot.left, 0),
      top: num(slot.top, 0),
      originX: slot.originX ?? 'left',
      originY: slot.originY ?? 'top',
      angle: num(slot.angle, 0),
      width: cw,
      height: ch,
      cropX: Math.max(0, (image.width - cw) / 2),
      cropY: Math.max(0, (image.height - ch) / 2),
      scaleX: b,
      scaleY: b,
      crossOrigin: 'anonymous',
    };
    for (const key of ['opacity', 'pxmLocked', 'pxmImageMode', 'pxmPanoramaIndex', 'pxmPanoramaTotal']) if (slot[key] !== undefined) out[key] = slot[key];
  }
  if (slot.pxmKind !== undefined) out.pxmKind = slot.pxmKind;
  out.pxmRole = 'image';
  out.pxmImageSlot = num(slot.pxmImageSlot, 1);
  if (slot.pxmImageEffect !== undefined) out.pxmImageEffect = slot.pxmImageEffect;
  else delete out.pxmImageEffect;
  const name = typeof slot.pxmName === 'string' && slot.pxmName ? slot.pxmName : fill.fallbackName;
  if (name) out.pxmName = name;
  out.pxmId = fill.id;
  if (slot.pxmImageMode !== 'private-original') {
    delete out.clipPath;
    if (isValidClip(slot.pxmImageClip)) out = applyClip(out, slot.pxmImageClip);
  }
  out.filters = slot.pxmImageEffect === 'monochrome' ? [{ type: 'Grayscale', mode: 'luminosity' }] : [];
  if (slot.pxmKind === 'base') {
    out.selectable = false;
    out.evented = false;
  }
  return out;
}

/** Fills the chosen slot of a page canvas; null when the page has no slot. */
export function fillSlotInCanvas(canvasJson: string, image: SlotImage, fill: SlotFill & { selectedId?: string }): { canvas: string; index: number } | null {
  const canvas = JSON.parse(canvasJson) as { objects?: unknown };
  const objects = Array.isArray(canvas.objects) ? (canvas.objects as CanvasObjectJson[]) : [];
  const selected = fill.selectedId ? objects.findIndex((o) => o.pxmId === fill.selectedId) : -1;
  const index = chooseSlot(objects, selected >= 0 ? selected : null);
  if (index === null) return null;
  objects[index] = filledSlot(objects[index], image, fill);
  canvas.objects = objects;
  return { canvas: JSON.stringify(canvas), index };
}

/** A panorama spread over several pages: every page's slots of the number take their slice. */
export function spreadPanorama(canvases: readonly string[], image: SlotImage, slotNumber: number): { canvases: string[]; changed: boolean[] } {
  const out = canvases.map((c) => putPhotoInSlots(c, image, slotNumber, false));
  return { canvases: out, changed: out.map((c, i) => c !== canvases[i]) };
}

/** Every page's slots of every number take the photo; `insert` puts it on pages without a slot. */
export function replaceOnAllPages(canvases: readonly string[], image: SlotImage, insert: boolean): { canvases: string[]; changed: boolean[] } {
  const out = canvases.map((c) => putPhotoInSlots(c, image, undefined, insert));
  return { canvases: out, changed: out.map((c, i) => c !== canvases[i]) };
}

export function hasPrivateOriginal(canvases: readonly string[]): boolean {
  return canvases.some((c) => {
    let found = false;
    eachObjectDeep(parseObjects(c), (o) => {
      if (o.pxmImageMode === 'private-original') found = true;
    });
    return found;
  });
}

// ---------------------------------------------------------------- placing pictures and logos

export interface Placement {
  left: number;
  top: number;
  scale: number;
}

export const LOGO_WIDTH_SHARE = 0.22;
export const LOGO_MARGIN_SHARE = 0.03;
export const LOGO_OPACITY = 0.92;
export const PROFILE_LOGO_WIDTH = 0.18;
export const PROFILE_LOGO_HEIGHT = 0.1;
export const PROFILE_LOGO_MARGIN = 0.045;
export const LIBRARY_FIT_SHARE = 0.82;
export const PASTE_FIT_SHARE = 0.9;

/** An inserted logo: 22 % of the page width, in the bottom-right corner with a 3 % margin. */
export function logoPlacement(page: { w: number; h: number }, image: { width: number; height: number }): Placement {
  const scale = (LOGO_WIDTH_SHARE * page.w) / image.width;
  const m = LOGO_MARGIN_SHARE * page.w;
  return { scale, left: page.w - m - image.width * scale, top: page.h - m - image.height * scale };
}

/** A profile logo on a page without one: bottom-right, at most 18 % wide and 10 % high, margin 4.5 %. */
export function profileLogoPlacement(page: { w: number; h: number }, logo: { width: number; height: number }): Placement {
  const scale = Math.min((PROFILE_LOGO_WIDTH * page.w) / logo.width, (PROFILE_LOGO_HEIGHT * page.h) / logo.height);
  const m = PROFILE_LOGO_MARGIN * page.w;
  return { scale, left: page.w - m - logo.width * scale, top: page.h - m - logo.height * scale };
}

/** The logo contained in an old logo's box, centred on its centre. */
export function containedPlacement(box: { left: number; top: number; w: number; h: number }, logo: { width: number; height: number }): Placement {
  const scale = Math.min(box.w / logo.width, box.h / logo.height);
  return { scale, left: box.left + (box.w - logo.width * scale) / 2, top: box.top + (box.h - logo.height * scale) / 2 };
}

/** Scaled down (never up) to fit the share of the page both ways, centred. */
export function centredFit(page: { w: number; h: number }, image: { width: number; height: number }, share: number): Placement {
  const scale = Math.min(1, (share * page.w) / image.width, (share * page.h) / image.height);
  return { scale, left: (page.w - image.width * scale) / 2, top: (page.h - image.height * scale) / 2 };
}

export const isLogoName = (name: unknown) => typeof name === 'string' && /logo|logga/i.test(name);

/** An image that is a brand logo: its role says so, or its layer name holds the word. */
export const isBrandLogo = (o: CanvasObjectJson) => isImageJson(o) && (o.pxmRole === 'brand-logo' || isLogoName(o.pxmName));

// ---------------------------------------------------------------- templates

function parseObjects(canvasJson: string): CanvasObjectJson[] {
  try {
    const parsed = JSON.parse(canvasJson) as { objects?: unknown };
    return Array.isArray(parsed.objects) ? (parsed.objects as CanvasObjectJson[]) : [];
  } catch {
    return [];
  }
}

/** Depth first, groups included. */
export function eachObjectDeep(objects: unknown, visit: (o: CanvasObjectJson) => void): void {
  if (!Array.isArray(objects)) return;
  for (const o of objects) {
    if (!isRecord(o)) continue;
    visit(o);
    eachObjectDeep(o.objects, visit);
  }
}

export interface SlotNames {
  main: string;
  numbered(n: number): string;
}

/**
 * Every image that is no logo becomes a numbered slot of the template: its own
 * positive slot number, else the number its source (or id) already has in the
 * document, else the next one. Answers the document and the count of slots.
 */
export function numberTemplateSlots(document: DesignDocument, names: SlotNames, newId: () => string): { document: DesignDocument; slots: number } {
  const bySource = new Map<string, number>();
  const byId = new Map<string, number>();
  const used = new Set<number>();
  let highest = 0;
  const pages = document.pages.map((page) => {
    let canvas: Record<string, unknown>;
    try {
      canvas = JSON.parse(page.canvas) as Record<string, unknown>;
    } catch {
      return page;
    }
    eachObjectDeep(canvas.objects, (o) => {
      if (!isImageJson(o) || isLogoName(o.pxmName)) return;
      const src = typeof o.src === 'string' && o.src ? o.src : null;
      const id = typeof o.pxmId === 'string' && o.pxmId ? o.pxmId : null;
      const own = typeof o.pxmImageSlot === 'number' && Number.isInteger(o.pxmImageSlot) && o.pxmImageSlot > 0 ? o.pxmImageSlot : null;
      const known = src ? bySource.get(src) : id ? byId.get(id) : undefined;
      const slot = own ?? known ?? highest + 1;
      highest = Math.max(highest, slot);
      if (src && !bySource.has(src)) bySource.set(src, slot);
      if (!src && id && !byId.has(id)) byId.set(id, slot);
      used.add(slot);
      o.pxmRole = 'image';
      o.pxmImageSlot = slot;
      if (typeof o.pxmName !== 'string' || !o.pxmName) o.pxmName = slot === 1 ? names.main : names.numbered(slot);
      if (!id) o.pxmId = newId();
    });
    return { ...page, canvas: JSON.stringify(canvas) };
  });
  return { document: { ...document, pages }, slots: used.size };
}
