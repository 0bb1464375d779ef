// Carousel templates (a look with three colours and two fonts) and the
// helpers that read and write a page's texts and put photos into its slots.
import { translate } from '../i18n';
import { pageStorage, type KeyValueStorage } from '../store/storage';
import { applyClip, coverImage, fillImageSlot, fitFontSize, isValidClip, type CanvasObjectJson, type SlotImage, type TextFit } from '../textLayout';
import { panoramaSlice } from './looks/panorama';
import { CAROUSEL_STYLES, carouselStyle, styleName, styleNote } from './looks/registry';
import type { CarouselBrand } from './looks/palette';

export interface CarouselTemplate {
  id: string;
  name: string;
  styleId: string;
  /** [paper, ink, accent] */
  colors: [string, string, string];
  headingFont: string;
  bodyFont: string;
  custom: boolean;
  note: string;
}

export const CAROUSEL_TEMPLATES_KEY = 'pixmora.carouselTemplates.v1';
const DEFAULT_FONT = 'Schibsted Grotesk';

export function builtInCarouselTemplates(): CarouselTemplate[] {
  return CAROUSEL_STYLES.map((style) => ({
    id: style.id,
    name: styleName(style),
    styleId: style.id,
    colors: [...style.swatches] as [string, string, string],
    headingFont: style.headingFont ?? DEFAULT_FONT,
    bodyFont: style.bodyFont ?? DEFAULT_FONT,
    custom: false,
    note: styleNote(style),
  }));
}

const isObject = (v: unknown): v is Record<string, unknown> => v !== null && typeof v === 'object' && !Array.isArray(v);

export function customCarouselTemplates(storage: KeyValueStorage = pageStorage()): CarouselTemplate[] {
  let list: unknown;
  try {
    const text = storage.getItem(CAROUSEL_TEMPLATES_KEY);
    list = text === null ? [] : JSON.parse(text);
  } catch {
    return [];
  }
  if (!Array.isArray(list)) return [];
  const out: CarouselTemplate[] = [];
  for (const item of list) {
    if (!isObject(item)) continue;
    const { id, name, styleId, colors } = item;
    if (typeof id !== 'string' || typeof name !== 'string' || typeof styleId !== 'string') continue;
    if (!Array.isArray(colors) || colors.length !== 3 || !colors.every((c) => typeof c === 'string')) continue;
    out.push({
      id,
      name,
      styleId,
      colors: [...colors] as [string, string, string],
      headingFont: typeof item.headingFont === 'string' ? item.headingFont : DEFAULT_FONT,
      bodyFont: typeof item.bodyFont === 'string' ? item.bodyFont : DEFAULT_FONT,
      custom: true,
      note: typeof item.note === 'string' ? item.note : '',
    });
  }
  return out;
}

export function allCarouselTemplates(storage: KeyValueStorage = pageStorage()): CarouselTemplate[] {
  return [...builtInCarouselTemplates(), ...customCarouselTemplates(storage)];
}

export function saveCustomCarouselTemplates(list: readonly CarouselTemplate[], storage: KeyValueStorage = pageStorage()): void {
  try {
    storage.setItem(CAROUSEL_TEMPLATES_KEY, JSON.stringify(list.filter((t) => t.custom)));
  } catch {
    // storage full or switched off: own templates stay for this session only
  }
}

/** The templates to offer: retired built-ins only when the work already uses them. */
export function offeredCarouselTemplates(list: readonly CarouselTemplate[], currentId: string): CarouselTemplate[] {
  return list.filter((t) => t.custom || !carouselStyle(t.styleId).retired || t.id === currentId);
}

/** The template of an id, else the first template (magazine). */
export function findCarouselTemplate(list: readonly CarouselTemplate[], id: string): CarouselTemplate | undefined {
  return list.find((t) => t.id === id) ?? list[0];
}

export function templateBrand(template: CarouselTemplate): CarouselBrand {
  return { colors: [...template.colors], headingFont: template.headingFont, bodyFont: template.bodyFont };
}

export function newCustomTemplateId(now: () => number = Date.now): string {
  return `egen-${now().toString(36)}`;
}

export function copyTemplateName(template: CarouselTemplate): string {
  return translate('start.templates.copyName', { name: template.name });
}

// ---------------------------------------------------------------- page texts

export type PageTextRole = 'eyebrow' | 'heading' | 'body' | 'footer';
export type PageTexts = Partial<Record<PageTextRole, string>>;
const TEXT_ROLES: readonly PageTextRole[] = ['eyebrow', 'heading', 'body', 'footer'];

function eachObject(objects: unknown, visit: (o: CanvasObjectJson) => void): void {
  if (!Array.isArray(objects)) return;
  for (const o of objects) {
    if (!isObject(o)) continue;
    visit(o);
    eachObject(o.objects, visit);
  }
}

export function pageTexts(canvasJson: string): PageTexts {
  const out: PageTexts = {};
  eachObject((JSON.parse(canvasJson) as { objects?: unknown }).objects, (o) => {
    const role = o.pxmRole as PageTextRole;
    if (TEXT_ROLES.includes(role) && typeof o.text === 'string' && out[role] === undefined) out[role] = o.text;
  });
  return out;
}

export function setPageTexts(canvasJson: string, texts: PageTexts): string {
  const canvas = JSON.parse(canvasJson) as { objects?: unknown };
  eachObject(canvas.objects, (o) => {
    const role = o.pxmRole as PageTextRole;
    if (!TEXT_ROLES.includes(role) || typeof o.text !== 'string') return;
    const text = texts[role];
    if (typeof text !== 'string') return;
    if (text !== o.text) delete o.pxmSampleCopy;
    o.text = text;
    const fit = o.pxmTextFit as TextFit | undefined;
    if (isObject(fit) && typeof o.width === 'number' && o.width > 0) {
      o.fontSize = fitFontSize(text, o.width, { ...fit, lineHeight: fit.lineHeight ?? 1.06 });
    }
  });
  return JSON.stringify(canvas);
}

// ---------------------------------------------------------------- photos into slots

const num = (v: unknown, d: number) => (typeof v === 'number' && Number.isFinite(v) ? v : d);
const INSERT_BOX = { x: 650, y: 0, w: 430, h: 470 };

function photoFor(slotObject: CanvasObjectJson, photo: SlotImage): CanvasObjectJson {
  const box = {
    x: num(slotObject.left, 0),
    y: num(slotObject.top, 0),
    w: num(slotObject.width, 0) * Math.abs(num(slotObject.scaleX, 1)),
    h: num(slotObject.height, 0) * Math.abs(num(slotObject.scaleY, 1)),
  };
  let image: CanvasObjectJson;
  if (slotObject.pxmImageMode === 'panorama') {
    image = panoramaSlice(photo, num(slotObject.pxmPanoramaIndex, 0), num(slotObject.pxmPanoramaTotal, 1), box);
  } else if (slotObject.pxmImageMode === 'private-original') {
    return { ...fillImageSlot(slotObject, photo), pxmRole: 'image' };
  } else {
    image = coverImage(photo, box);
  }
  for (const key of ['pxmId', 'angle', 'opacity', 'selectable', 'evented', 'pxmLocked']) {
    if (slotObject[key] !== undefined) image[key] = slotObject[key];
  }
  image.pxmImageSlot = num(slotObject.pxmImageSlot, 1);
  if (slotObject.pxmImageEffect === 'monochrome') {
    image.pxmImageEffect = 'monochrome';
    image.filters = [{ type: 'Grayscale', mode: 'luminosity' }];
  }
  return isValidClip(slotObject.pxmImageClip) ? applyClip(image, slotObject.pxmImageClip) : image;
}

/** The photo in every image slot of the number (all slots without one); inserted upper right when the page has none. */
export function putPhotoInSlots(canvasJson: string, photo: SlotImage, slot?: number, insert = true): string {
  const canvas = JSON.parse(canvasJson) as { objects?: unknown };
  const objects = Array.isArray(canvas.objects) ? (canvas.objects as CanvasObjectJson[]) : [];
  let replaced = false;
  const next = objects.map((o) => {
    if (!isObject(o) || (o.pxmRole !== 'image' && o.pxmRole !== 'image-placeholder')) return o;
    if (slot !== undefined && num(o.pxmImageSlot, 1) !== slot) return o;
    replaced = true;
    return photoFor(o, photo);
  });
  if (!replaced) {
    if (!insert || slot !== undefined) return canvasJson;
    next.splice(Math.min(1, next.length), 0, { ...coverImage(photo, INSERT_BOX), pxmImageSlot: 1 });
  }
  canvas.objects = next;
  return JSON.stringify(canvas);
}
