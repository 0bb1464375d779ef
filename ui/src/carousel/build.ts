// Building carousel pages from text: the same spec always gives the same pages.
import { currentLanguage, translate } from '../i18n';
import {
  coverImage,
  faceOf,
  fitFontSize,
  inkBox,
  isBlank,
  keepWordsInside,
  relayoutPage,
  rect,
  textOverflows,
  wordRunsOut,
  wordsFit,
  type CanvasObjectJson,
  type TextFit,
} from '../textLayout';
import { isHexColor, luminance } from './colors';
import { buildPageCopies, type PageCopy } from './draft';
import { composeCalm } from './looks/calm';
import { SWIPE_ARROW, type ComposeInput, type Composer } from './looks/context';
import { composeLetter } from './looks/letter';
import { composeMagazine } from './looks/magazine';
import { composeMono } from './looks/mono';
import { lookPalette, type CarouselBrand } from './looks/palette';
import { composePanorama } from './looks/panorama';
import { layer } from './looks/pieces';
import { carouselStyle, isCoreLook, isLetterLook, styleName } from './looks/registry';
import {
  composeBoldStory,
  composeEditorial,
  composeMarginNotes,
  composePhotoEssay,
  composeSignalGrid,
  composeSoftFrame,
} from './looks/retired';
import { composeSoftPhoto } from './looks/softPhoto';
import { composeStatement } from './looks/statement';
import { composeWarm } from './looks/warm';
import {
  DEFAULT_PHOTO_DARKEN,
  MAX_PHOTO_DARKEN,
  effectivePages,
  livePageIndices,
  workPageSize,
  type CarouselWork,
  type WorkImage,
} from './work';

export interface CarouselLogo {
  src: string;
  width: number;
  height: number;
  name?: string;
}

export interface CarouselBuildSpec {
  text: string;
  styleId: string;
  brand?: CarouselBrand;
  footer?: string;
  image?: WorkImage | null;
  pageImages?: (WorkImage | null)[];
  photoDarken?: number;
  cover?: boolean;
  closingLast?: boolean;
  pageNumbers?: boolean;
  swipeHints?: boolean;
  includeClosing?: boolean;
  pageHeight?: number;
  photoPages?: boolean;
  logo?: CarouselLogo | null;
}

export type PageTemplateRole = 'cover' | 'content' | 'closing' | 'photo';

export interface CarouselPageSeed {
  name: string;
  width: 1080;
  height: number;
  canvas: string;
}

const COMPOSERS: Record<string, Composer> = {
  magazine: composeMagazine,
  calm: composeCalm,
  statement: composeStatement,
  'soft-photo': composeSoftPhoto,
  mono: composeMono,
  warm: composeWarm,
  'portrait-letter': composeLetter,
  'paper-letter': composeLetter,
  'portrait-display': composeLetter,
  'portrait-notes': composeLetter,
  'portrait-manifesto': composeLetter,
  'solid-statement': composeLetter,
  editorial: composeEditorial,
  'soft-frame': composeSoftFrame,
  'bold-story': composeBoldStory,
  'margin-notes': composeMarginNotes,
  'photo-essay': composePhotoEssay,
  'signal-grid': composeSignalGrid,
  'panorama-story': composePanorama,
};

/** One page as the look's own composer lays it out, without the builder's page fixes. */
export function composeLookPage(input: ComposeInput): CanvasObjectJson[] {
  return (COMPOSERS[input.style.id] ?? composeMagazine)(input);
}

const BASE_HEIGHT = 1350;
const LABEL_MIN = 28;

type Slot = { kind: 'text'; copy: number; photo: WorkImage | null } | { kind: 'photo'; photo: WorkImage };

const num = (value: unknown, fallback: number) => (typeof value === 'number' && Number.isFinite(value) ? value : fallback);

// ---------------------------------------------------------------- page fixes

const isTextObject = (o: CanvasObjectJson) => ['textbox', 'text', 'i-text'].includes(String(o.type).toLowerCase());

/** A blank heading gives its place to the body below it (looks with fixed text positions). */
function emptyHeadingFix(objects: CanvasObjectJson[]): CanvasObjectJson[] {
  const heading = objects.find((o) => o.pxmRole === 'heading' && isTextObject(o));
  const body = objects.find((o) => o.pxmRole === 'body' && isTextObject(o));
  if (!heading || !body || !isBlank(String(heading.text ?? '')) || isBlank(String(body.text ?? ''))) return objects;
  const fit = body.pxmTextFit as TextFit | undefined;
  if (!fit || heading.originY === 'center' || body.originY === 'center') return objects;
  const headTop = num(heading.top, 0);
  const bodyBottom = num(body.top, 0) + fit.height;
  if (!(bodyBottom > headTop)) return objects;
  const width = Math.max(num(body.width, 0), num(heading.width, 0));
  const newFit: TextFit = { ...fit, height: bodyBottom - headTop, max: Math.max(fit.max, 48) };
  const text = String(body.text);
  const size = fitFontSize(text, width, newFit, faceOf(body));
  const moved: CanvasObjectJson = {
    ...body,
    left: heading.left,
    top: headTop,
    width,
    fontSize: size,
    opacity: Math.max(num(body.opacity, 1), 0.88),
    pxmTextFit: newFit,
    pxmMaxHeight: newFit.height,
  };
  if (moved.opacity === 1) delete moved.opacity;
  if (textOverflows(text, width, size, newFit)) moved.pxmOverflow = true;
  else delete moved.pxmOverflow;
  return objects
    .filter((o) => {
      if (o === heading) return false;
      if (String(o.type).toLowerCase() !== 'rect') return true;
      // Accent bars that belonged to the heading go with it.
      const h = num(o.height, 0) * Math.abs(num(o.scaleY, 1));
      const w = num(o.width, 0) * Math.abs(num(o.scaleX, 1));
      const top = num(o.top, 0);
      return !(h <= 8 && w <= 160 && top < headTop && top >= headTop - 140);
    })
    .map((o) => (o === body ? moved : o));
}

// Free space kept between texts placed one above the other.
const STACK_GAP = 12;

/** The largest size from the fit's max down to its min at which the text ends above `floor` and its words fit. */
function sizeForRoom(o: CanvasObjectJson, fit: TextFit, top: number, floor: number): { size: number; fits: boolean } {
  for (let size = Math.max(fit.max, fit.min); size >= fit.min; size -= 2) {
    const trial = { ...o, top, fontSize: size };
    if (inkBox(trial).y1 <= floor && wordsFit(String(o.text), num(o.width, 0), size, faceOf(o))) return { size, fits: true };
  }
  return { size: fit.min, fits: false };
}

/**
 * Looks with fixed text positions: a body gives way to the text above it (a
 * heading that runs long), ends above the labels below it (signature, page
 * number), and takes the room its heading leaves when it needs more.
 */
function stackFix(objects: CanvasObjectJson[]): CanvasObjectJson[] {
  const texts = objects.filter((o) => isTextObject(o) && !isBlank(String(o.text ?? '')) && !o.pxmSwipeHint);
  return objects.map((o) => {
    const fit = o.pxmTextFit as TextFit | undefined;
    if (o.pxmRole !== 'body' || !texts.includes(o) || !fit || o.originY === 'center') return o;
    const top = num(o.top, 0);
    const x0 = num(o.left, 0);
    const x1 = x0 + num(o.width, 0);
    let ceiling = -Infinity;
    let floor = top + fit.height;
    for (const other of texts) {
      if (other === o) continue;
      const ink = inkBox(other);
      if (Math.min(x1, ink.x1) - Math.max(x0, ink.x0) <= 4) continue;
      if (ink.y0 < top) ceiling = Math.max(ceiling, ink.y1 + STACK_GAP);
      else floor = Math.min(floor, ink.y0 - STACK_GAP);
    }
    const own = inkBox(o);
    if (own.y0 >= ceiling && own.y1 <= floor) return o;
    let newTop = Math.max(top, ceiling);
    let room = sizeForRoom(o, fit, newTop, floor);
    // Still too much: start higher, as far as the text above allows.
    if (!room.fits && Number.isFinite(ceiling) && ceiling < newTop) {
      newTop = Math.max(ceiling, top - (inkBox({ ...o, fontSize: fit.min }).y1 - floor));
      room = sizeForRoom(o, fit, newTop, floor);
    }
    const height = Math.max(10, floor - newTop);
    const moved: CanvasObjectJson = {
      ...o,
      top: newTop,
      fontSize: room.size,
      pxmTextFit: { ...fit, height },
      pxmMaxHeight: height,
    };
    if (room.fits) delete moved.pxmOverflow;
    else moved.pxmOverflow = true;
    return moved;
  });
}

/** Labels are never smaller than 28 px nor fainter than 0.7. */
function smallTextFix(objects: CanvasObjectJson[]): CanvasObjectJson[] {
  return objects.map((o) => {
    if (!isTextObject(o) || !['footer', 'index', 'eyebrow'].includes(String(o.pxmRole)) || o.pxmSwipeHint) return o;
    const text = String(o.text ?? '');
    if (isBlank(text)) return o;
    const out = { ...o };
    if (num(o.fontSize, LABEL_MIN) < LABEL_MIN) {
      const fit = o.pxmTextFit as TextFit | undefined;
      if (fit && typeof fit === 'object') {
        const lineHeight = num(o.lineHeight, 1.05);
        const raised: TextFit = {
          ...fit,
          min: LABEL_MIN,
          max: Math.max(fit.max, LABEL_MIN),
          height: Math.max(fit.height, Math.ceil(LABEL_MIN * lineHeight) + 2),
        };
        out.pxmTextFit = raised;
        out.pxmMaxHeight = raised.height;
        out.fontSize = fitFontSize(text, num(o.width, 0), raised, faceOf(o));
        if (textOverflows(text, num(o.width, 0), out.fontSize as number, raised)) out.pxmOverflow = true;
        else delete out.pxmOverflow;
      } else {
        out.fontSize = LABEL_MIN;
      }
    }
    if (typeof o.opacity === 'number' && o.opacity < 0.7) out.opacity = 0.7;
    return out;
  });
}

// ---------------------------------------------------------------- logo and swipe arrow

function logoObject(logo: CarouselLogo, height: number): CanvasObjectJson {
  const scale = Math.min(168 / logo.width, 72 / logo.height);
  return {
    type: 'image',
    src: logo.src,
    left: 1016 - logo.width * scale,
    top: height - 60 - logo.height * scale,
    width: logo.width,
    height: logo.height,
    scaleX: scale,
    scaleY: scale,
    crossOrigin: 'anonymous',
    pxmRole: 'brand-logo',
    pxmName: `Logga · ${logo.name || 'profil'}`,
  };
}

/** Whether the ground under a point is dark: the topmost photo or solid rectangle there decides. */
function darkAt(objects: CanvasObjectJson[], x: number, y: number): boolean {
  for (let i = objects.length - 1; i >= 0; i--) {
    const o = objects[i];
    const type = String(o.type).toLowerCase();
    if (type !== 'rect' && type !== 'image') continue;
    const left = num(o.left, 0);
    const top = num(o.top, 0);
    const w = num(o.width, 0) * Math.abs(num(o.scaleX, 1));
    const h = num(o.height, 0) * Math.abs(num(o.scaleY, 1));
    if (x < left || x > left + w || y < top || y > top + h) continue;
    if (type === 'image') return true;
    if (isHexColor(o.fill) && num(o.opacity, 1) >= 0.5) return (luminance(o.fill) ?? 1) <= 0.45;
  }
  return false;
}

function swipeArrow(objects: CanvasObjectJson[], height: number, logoLeft?: number): CanvasObjectJson[] {
  const right = logoLeft === undefined ? SWIPE_ARROW.right : logoLeft - 20;
  const left = right - SWIPE_ARROW.size;
  const top = height - SWIPE_ARROW.bottom - SWIPE_ARROW.size;
  const dark = darkAt(objects, left + 36, top + 36);
  const name = layer('swipeHint');
  return [
    {
      type: 'circle', left, top, radius: 36, fill: dark ? 'rgba(255,255,255,0.92)' : 'rgba(24,27,25,0.86)',
      selectable: false, pxmSwipeHint: true, pxmName: name,
    },
    {
      type: 'textbox', text: '→', left, top: top + 15, width: 72, fontSize: 38, fontFamily: 'Schibsted Grotesk', fontWeight: 500,
      fill: dark ? '#1b1f1c' : '#ffffff', lineHeight: 1.05, textAlign: 'center', splitByGrapheme: false,
      selectable: false, pxmRole: 'index', pxmSwipeHint: true, pxmName: name,
    },
  ];
}

/** Page numbers and signatures that would lie under the swipe arrow move left of it. */
function clearSwipeArrow(objects: CanvasObjectJson[], arrow: CanvasObjectJson): CanvasObjectJson[] {
  const a = { x0: num(arrow.left, 0), y0: num(arrow.top, 0), x1: num(arrow.left, 0) + SWIPE_ARROW.size, y1: num(arrow.top, 0) + SWIPE_ARROW.size };
  return objects.map((o) => {
    if (!isTextObject(o) || o.pxmSwipeHint || !['index', 'footer', 'eyebrow'].includes(String(o.pxmRole))) return o;
    const ink = inkBox(o);
    const meets = Math.min(ink.x1, a.x1) - Math.max(ink.x0, a.x0) > -STACK_GAP && Math.min(ink.y1, a.y1) - Math.max(ink.y0, a.y0) > 0;
    if (!meets) return o;
    const shift = Math.min(ink.x1 - (a.x0 - 16), Math.max(0, ink.x0 - 24));
    return shift > 0 ? { ...o, left: num(o.left, 0) - shift } : o;
  });
}

// ---------------------------------------------------------------- building

function respace(objects: CanvasObjectJson[], height: number): CanvasObjectJson[] {
  const canvas = JSON.parse(relayoutPage(JSON.stringify({ objects }), BASE_HEIGHT, height)) as { objects: CanvasObjectJson[] };
  return canvas.objects;
}

function photoSlots(spec: CarouselBuildSpec): { spec: CarouselBuildSpec; slots?: Slot[] } {
  if (!spec.photoPages) return { spec };
  let items: unknown;
  try {
    items = JSON.parse(spec.text);
  } catch {
    return { spec };
  }
  if (!Array.isArray(items)) return { spec };
  const texts: string[] = [];
  const textImages: (WorkImage | null)[] = [];
  const slots: Slot[] = [];
  items.forEach((item, i) => {
    const photo = spec.pageImages?.[i] ?? null;
    if (typeof item === 'string' && !isBlank(item)) {
      slots.push({ kind: 'text', copy: texts.length, photo });
      texts.push(item);
      textImages.push(photo);
    } else if (photo) {
      slots.push({ kind: 'photo', photo });
    }
  });
  if (!slots.some((s) => s.kind === 'photo')) return { spec };
  return { spec: { ...spec, text: JSON.stringify(texts), pageImages: textImages }, slots };
}

/** Pages built before, by what each was built from: a page whose inputs are unchanged is not built again. */
export interface PageBuildCache {
  pages: Map<string, CarouselPageSeed>;
}

export function createPageBuildCache(): PageBuildCache {
  return { pages: new Map() };
}

// Beyond this many kept pages only those of the latest build stay.
const PAGE_CACHE_MAX = 120;

export function buildCarouselPages(input: CarouselBuildSpec, cache?: PageBuildCache): CarouselPageSeed[] {
  const { spec, slots: photoSlotList } = photoSlots(input);
  const style = carouselStyle(spec.styleId);
  const copies: PageCopy[] = buildPageCopies(spec.text, spec.includeClosing === true, {
    cover: spec.cover !== false,
    closingLast: spec.closingLast === true,
    pageNumbers: spec.pageNumbers === true,
  });
  const H = typeof spec.pageHeight === 'number' && spec.pageHeight > 0 ? Math.round(spec.pageHeight) : BASE_HEIGHT;
  const slots: Slot[] = photoSlotList ? [...photoSlotList] : copies.map((_, i) => ({ kind: 'text', copy: i, photo: spec.pageImages?.[i] ?? null }));
  const textSlots = slots.filter((s) => s.kind === 'text').length;
  for (let i = textSlots; i < copies.length; i++) slots.push({ kind: 'text', copy: i, photo: null });

  const core = isCoreLook(style.id);
  const letter = isLetterLook(style.id);
  const composer = COMPOSERS[style.id] ?? composeMagazine;
  const brand = spec.brand ?? {};
  const footer = spec.footer ?? '';
  const name = styleName(style);
  const light = lookPalette(style, brand).light;

  // What every page is built from besides its own slot; the page names are in the language shown.
  const shared = cache ? JSON.stringify([currentLanguage(), buildInputKey({ ...input, text: '', pageImages: [] })]) : '';
  const pageKey = (slot: Slot, position: number) =>
    JSON.stringify([shared, position, slots.length, copies.length, slot.kind, slot.kind === 'text' ? [slot.copy, copies[slot.copy]] : null, imageFingerprint(slot.photo)]);

  const seeds = slots.map((slot, position) => {
    const key = cache ? pageKey(slot, position) : '';
    const known = cache?.pages.get(key);
    if (known) return { ...known };
    const seed = buildPage(slot, position);
    cache?.pages.set(key, seed);
    return { ...seed };
  });
  if (cache && cache.pages.size > PAGE_CACHE_MAX) {
    const kept = new Set(slots.map(pageKey));
    for (const key of [...cache.pages.keys()]) if (!kept.has(key)) cache.pages.delete(key);
  }
  return seeds;

  function buildPage(slot: Slot, position: number): CarouselPageSeed {
    let objects: CanvasObjectJson[];
    let role: PageTemplateRole;
    let pageName: string;
    if (slot.kind === 'photo') {
      objects = [
        rect(0, 0, 1080, H, light, { selectable: false, pxmName: layer('background') }),
        { ...coverImage(slot.photo, { x: 0, y: 0, w: 1080, h: H }), selectable: false, pxmImageSlot: 1 },
      ];
      role = 'photo';
      pageName = translate('start.page.photo');
    } else {
      const copy = copies[slot.copy];
      const own = slot.photo;
      const composeInput: ComposeInput = {
        copy,
        index: slot.copy,
        total: copies.length,
        height: core ? H : BASE_HEIGHT,
        photo: own ?? spec.image ?? null,
        ownPhoto: own !== null && own !== undefined,
        brand,
        footer,
        style,
        photoDarken: num(spec.photoDarken, DEFAULT_PHOTO_DARKEN),
        pageNumbers: spec.pageNumbers === true,
        swipeHint: spec.swipeHints === true && position < slots.length - 1,
      };
      objects = composer(composeInput);
      if (!core && !letter) objects = emptyHeadingFix(objects);
      objects = smallTextFix(objects);
      if (!core && !letter) objects = stackFix(objects);
      // Whatever a look or a fix left: a word wider than its box breaks instead of leaving the page.
      objects = objects.map((o) => (isTextObject(o) ? keepWordsInside(o) : o));
      // Composed at 1350; re-spaced for the page height.
      if (!core && H !== BASE_HEIGHT) objects = respace(objects, H);
      role = copy.role;
      pageName = copy.name;
    }
    let logoLeft: number | undefined;
    if (spec.logo && spec.logo.width > 0 && spec.logo.height > 0) {
      const logo = logoObject(spec.logo, H);
      logoLeft = logo.left as number;
      objects.push(logo);
    }
    if (spec.swipeHints === true && position < slots.length - 1) {
      const arrow = swipeArrow(objects, H, logoLeft);
      objects = clearSwipeArrow(objects, arrow[0]);
      objects.push(...arrow);
    }
    objects.forEach((o, n) => {
      if (typeof o.pxmId !== 'string' || o.pxmId === '') o.pxmId = `page-${position + 1}-layer-${n + 1}`;
    });
    const first = objects[0];
    const canvas = {
      version: '7.4.0',
      objects,
      background: first && typeof first.fill === 'string' && first.fill !== '' ? first.fill : style.swatches[0],
      pxmTemplate: { styleId: style.id, styleName: name, pageRole: role, pageNumber: position + 1, pageCount: slots.length },
    };
    return {
      name: pageName || `Sida ${position + 1}`,
      width: 1080 as const,
      height: H,
      canvas: JSON.stringify(canvas),
    };
  }
}

// ---------------------------------------------------------------- from the work

/** What a template gives the page builder. */
export interface TemplateLike {
  styleId: string;
  colors: readonly string[];
  headingFont?: string;
  bodyFont?: string;
}

/** What a brand profile gives the page builder. */
export interface ProfileLike {
  name?: string;
  palettes?: readonly { colors?: readonly string[] }[];
  headingFont?: string;
  bodyFont?: string;
}

export function buildSpecFromWork(
  work: CarouselWork,
  template?: TemplateLike | null,
  profile?: ProfileLike | null,
  logo?: CarouselLogo | null,
): CarouselBuildSpec {
  const pages = effectivePages(work);
  const live = livePageIndices(pages, work.pageImages);
  const useProfile = work.useProfile && !!profile;
  const brand: CarouselBrand =
    useProfile || !template
      ? {
          colors: [...(profile?.palettes?.[0]?.colors ?? [])],
          ...(profile?.headingFont ? { headingFont: profile.headingFont } : {}),
          ...(profile?.bodyFont ? { bodyFont: profile.bodyFont } : {}),
        }
      : { colors: [...template.colors], headingFont: template.headingFont, bodyFont: template.bodyFont };
  const darken = num(work.photoDarken, DEFAULT_PHOTO_DARKEN);
  return {
    text: JSON.stringify(live.map((i) => pages[i])),
    styleId: template?.styleId ?? 'magazine',
    brand,
    footer: work.footOn ? (work.signature ?? profile?.name ?? '') : '',
    image: work.image,
    pageImages: live.map((i) => work.pageImages[i] ?? null),
    photoDarken: Math.min(Math.max(0, darken), MAX_PHOTO_DARKEN),
    cover: work.coverPage !== false,
    closingLast: work.closingPage === true,
    pageNumbers: work.pageNumbers === true,
    swipeHints: work.swipeHint === true,
    pageHeight: workPageSize(work.aspect).h,
    photoPages: true,
    logo: useProfile ? (logo ?? null) : null,
  };
}

/** An image as its size, source length and the ends of its source: cheap, and equal for equal images. */
export function imageFingerprint(image: { src?: unknown; width?: unknown; height?: unknown } | null | undefined): string {
  if (!image) return '';
  const src = typeof image.src === 'string' ? image.src : '';
  return `${image.width}x${image.height}:${src.length}:${src.slice(0, 32)}:${src.slice(-48)}`;
}

/** The spec as text with photos reduced to fingerprints: equal keys build equal pages. */
export function buildInputKey(spec: CarouselBuildSpec): string {
  return JSON.stringify({
    ...spec,
    image: imageFingerprint(spec.image),
    pageImages: (spec.pageImages ?? []).map(imageFingerprint),
    logo: imageFingerprint(spec.logo),
  });
}

/** Texts on a page that still do not fit their boxes: too tall, or with a word wider than the box. */
export function pageOverflows(canvasJson: string): { role: string; fontSize: number }[] {
  const out: { role: string; fontSize: number }[] = [];
  const visit = (objects: unknown) => {
    if (!Array.isArray(objects)) return;
    for (const o of objects as CanvasObjectJson[]) {
      if (!o || typeof o !== 'object') continue;
      if (typeof o.text === 'string' && !isBlank(o.text) && (o.pxmOverflow === true || wordRunsOut(o))) {
        out.push({ role: String(o.pxmRole ?? ''), fontSize: num(o.fontSize, 0) });
      }
      visit(o.objects);
    }
  };
  try {
    visit((JSON.parse(canvasJson) as { objects?: unknown }).objects);
  } catch {
    return [];
  }
  return out;
}
