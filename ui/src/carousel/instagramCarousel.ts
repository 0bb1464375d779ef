// A finished carousel in one step, for AI assistants and the AI carousel flow:
// text, optional photos and a brand profile become a social design with its
// post, photos chosen from the media library when asked, and the warnings an
// assistant can pass on. Loaded on demand.
import { translate } from '../i18n';
import { NEUTRAL_ADJUST, type DesignDocument, type DesignPage } from '../project';
import { parseHashtags, validateSocialPost, type SocialPost } from '../publishing/post';
import { assignMediaToSlots, suggestMedia, type MediaLibraryEntry } from '../library/mediaLibrary';
import { isBlank, relayoutPage } from '../textLayout';
import { buildCarouselPages } from './build';
import type { CarouselBrand } from './looks/palette';
import { buildPageCopies, carouselTitle, type PageCopy } from './draft';
import { WORK_ASPECTS, type WorkAspect, type WorkImage } from './work';

export const MIN_READABLE_PX = 28;
const BUILD_HEIGHT = 1350;
const TITLE_MAX = 120;

export const PHOTO_LOOKS: readonly string[] = [
  'soft-photo',
  'soft-frame',
  'photo-essay',
  'panorama-story',
  'portrait-letter',
  'portrait-display',
  'portrait-notes',
  'portrait-manifesto',
];

export interface CarouselProfile {
  id?: string;
  palettes?: readonly { colors?: readonly string[] }[];
  headingFont?: string;
  bodyFont?: string;
}

export interface CarouselDocumentRequest {
  text: string;
  style?: string;
  aspect?: WorkAspect;
  pageImages?: (WorkImage | null)[];
  profile?: CarouselProfile | null;
  swipeHints?: boolean;
  footer?: string;
  caption?: string;
  hashtags?: string | readonly string[];
  firstComment?: string;
  title?: string;
  createId: () => string;
}

export interface CarouselDocumentResult {
  document: DesignDocument;
  style: string;
  aspect: WorkAspect;
  size: { w: number; h: number };
  warnings: string[];
}

// Profiles carried over from the one-profile brand kit have no id of their own.
const isLegacyProfile = (profile: CarouselProfile) => typeof profile.id !== 'string' || profile.id.trim() === '' || profile.id === 'legacy';

function brandOf(profile: CarouselProfile | null | undefined): CarouselBrand {
  if (!profile) return {};
  return {
    colors: [...(profile.palettes?.[0]?.colors ?? [])],
    ...(profile.headingFont ? { headingFont: profile.headingFont } : {}),
    ...(profile.bodyFont ? { bodyFont: profile.bodyFont } : {}),
  };
}

export function pageCopiesOf(text: string): PageCopy[] {
  return buildPageCopies(text);
}

type Json = Record<string, unknown>;
const TEXT_TYPES = new Set(['textbox', 'text', 'i-text', 'itext']);

function eachObject(objects: unknown, visit: (o: Json) => void): void {
  if (!Array.isArray(objects)) return;
  for (const o of objects) {
    if (!o || typeof o !== 'object') continue;
    visit(o as Json);
    eachObject((o as Json).objects, visit);
  }
}

function readCanvas(canvasJson: string): Json | null {
  try {
    const canvas = JSON.parse(canvasJson) as unknown;
    return canvas && typeof canvas === 'object' ? (canvas as Json) : null;
  } catch {
    return null;
  }
}

/** The smallest drawn size of a page's heading and body texts. */
function smallestText(canvas: Json): number | undefined {
  let smallest: number | undefined;
  eachObject(canvas.objects, (o) => {
    if (!TEXT_TYPES.has(String(o.type).toLowerCase()) || (o.pxmRole !== 'heading' && o.pxmRole !== 'body')) return;
    if (typeof o.text !== 'string' || isBlank(o.text)) return;
    const size = (typeof o.fontSize === 'number' ? o.fontSize : 40) * Math.abs(typeof o.scaleY === 'number' ? o.scaleY : 1);
    smallest = smallest === undefined ? size : Math.min(smallest, size);
  });
  return smallest;
}

export function smallTextPages(pages: readonly { canvas: string }[], minimum = MIN_READABLE_PX): { page: number; px: number }[] {
  const out: { page: number; px: number }[] = [];
  pages.forEach((p, i) => {
    const canvas = readCanvas(p.canvas);
    const size = canvas ? smallestText(canvas) : undefined;
    if (size !== undefined && size < minimum) out.push({ page: i + 1, px: Math.round(size) });
  });
  return out;
}

export function carouselPageWarnings(pages: readonly { canvas: string }[]): string[] {
  const small = new Map(smallTextPages(pages).map((s) => [s.page, s.px]));
  const out: string[] = [];
  pages.forEach((p, i) => {
    const n = i + 1;
    const px = small.get(n);
    if (px !== undefined) {
      out.push(translate('finish.carousel.smallText', { n, px }));
      return;
    }
    const canvas = readCanvas(p.canvas);
    let overflow = false;
    if (canvas) eachObject(canvas.objects, (o) => void (o.pxmOverflow === true && (overflow = true)));
    if (overflow) out.push(translate('finish.carousel.textOverflow', { n }));
  });
  return out;
}

export function buildCarouselDocument(request: CarouselDocumentRequest): CarouselDocumentResult {
  const aspect: WorkAspect = request.aspect === '3:4' ? '3:4' : '4:5';
  const size = WORK_ASPECTS[aspect];
  const photos = request.pageImages ?? [];
  const hasPhotos = photos.some(Boolean);
  const style = request.style || (hasPhotos ? 'soft-photo' : 'magazine');
  const seeds = buildCarouselPages({
    text: request.text,
    styleId: style,
    brand: brandOf(request.profile),
    footer: request.footer ?? '',
    includeClosing: false,
    swipeHints: request.swipeHints === true,
    pageHeight: BUILD_HEIGHT,
    ...(hasPhotos ? { pageImages: photos } : {}),
  });
  if (seeds.length === 0) throw new Error(translate('finish.carousel.noPages'));

  const pages: DesignPage[] = seeds.map((seed) => ({
    id: request.createId(),
    name: seed.name,
    doc: { w: size.w, h: size.h },
    adjust: { ...NEUTRAL_ADJUST },
    canvas: seed.height === size.h ? seed.canvas : relayoutPage(seed.canvas, seed.height, size.h),
  }));

  const social: SocialPost = {
    caption: request.caption ?? '',
    hashtags: request.hashtags === undefined ? [] : parseHashtags(request.hashtags),
    ...(request.firstComment && !isBlank(request.firstComment) ? { firstComment: request.firstComment } : {}),
    format: 'carousel',
    aspect,
  };
  const check = validateSocialPost(social, pages);
  if (check.errors.length > 0) throw new Error(check.errors.join(' '));

  const title = (request.title?.trim() || carouselTitle(request.text)).slice(0, TITLE_MAX);
  const profile = request.profile;
  const document: DesignDocument = {
    v: 2,
    id: request.createId(),
    title,
    kind: 'social',
    ...(profile && !isLegacyProfile(profile) ? { brandProfileId: profile.id } : {}),
    pages,
    activePageId: pages[0].id,
    social,
  };
  return { document, style, aspect, size: { w: size.w, h: size.h }, warnings: [...carouselPageWarnings(pages), ...check.warnings] };
}

// ---------------------------------------------------------------- photos from the media library

export interface ExplicitPhoto<T> {
  key: string;
  asset: T;
}

export interface ChosenPhoto<T> {
  key: string;
  asset: T;
  matches: string[];
}

export interface PhotoChoiceRequest<T> {
  explicit: readonly ExplicitPhoto<T>[];
  copy: readonly PageCopy[];
  style?: string;
  media?: string;
  candidates: readonly MediaLibraryEntry[];
  text: string;
  title: string;
}

export interface PhotoChoice<T> {
  chosen: (ChosenPhoto<T | MediaLibraryEntry> | null)[];
  autoPhotos: boolean;
  panorama: boolean;
}

const pageText = (copy: PageCopy) => copy.fullText ?? [copy.heading, copy.body].filter((t) => t !== '').join('\n');

export function chooseCarouselPhotos<T>(request: PhotoChoiceRequest<T>): PhotoChoice<T> {
  const panorama = request.style === 'panorama-story';
  const autoPhotos = request.explicit.length === 0 && request.media !== 'none' && (!request.style || PHOTO_LOOKS.includes(request.style));
  const pages = request.copy.length;
  if (request.explicit.length > 0) {
    const chosen = request.copy.map((_, i) => {
      const photo = request.explicit[panorama ? 0 : i % request.explicit.length];
      return { key: photo.key, asset: photo.asset, matches: [] };
    });
    return { chosen, autoPhotos: false, panorama };
  }
  if (!autoPhotos) return { chosen: request.copy.map(() => null), autoPhotos, panorama };
  if (panorama) {
    const match = suggestMedia(request.candidates, `${request.text}\n${request.title}`, request.candidates.length).find((s) => s.matches.length > 0);
    const chosen = Array.from({ length: pages }, () => (match ? { key: match.asset.id, asset: match.asset, matches: match.matches } : null));
    return { chosen, autoPhotos, panorama };
  }
  const picks = assignMediaToSlots(request.candidates, request.copy.map(pageText), '', { requireMatch: true });
  return { chosen: picks.map((s) => (s ? { key: s.asset.id, asset: s.asset, matches: s.matches } : null)), autoPhotos, panorama };
}

const nameOf = (asset: unknown) =>
  asset && typeof asset === 'object' && typeof (asset as { name?: unknown }).name === 'string' ? (asset as { name: string }).name : '';

export function photoWarnings<T>(choice: PhotoChoice<T>, candidateCount: number): string[] {
  if (!choice.autoPhotos) return [];
  if (candidateCount === 0) return [translate('finish.carousel.noBankImages')];
  if (choice.panorama) return choice.chosen.some(Boolean) ? [] : [translate('finish.carousel.noMatchPanorama')];
  const out: string[] = [];
  const missing = choice.chosen.flatMap((c, i) => (c ? [] : [i + 1]));
  if (missing.length === choice.chosen.length && missing.length > 0) out.push(translate('finish.carousel.noMatchAll'));
  else if (missing.length > 0) out.push(translate('finish.carousel.noMatchPages', { pages: missing.join(', ') }));
  const uses = new Map<string, { name: string; pages: number[] }>();
  choice.chosen.forEach((c, i) => {
    if (!c) return;
    const entry = uses.get(c.key) ?? { name: nameOf(c.asset), pages: [] };
    entry.pages.push(i + 1);
    uses.set(c.key, entry);
  });
  for (const { name, pages } of uses.values()) {
    if (pages.length > 1) out.push(translate('finish.carousel.sameImage', { name, pages: pages.join(', ') }));
  }
  return out;
}
