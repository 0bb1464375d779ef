// The design document every view shares: types, ids, creators and the one
// parser through which the UI reads any stored or received document.
import { translate } from '../i18n';
import { normalizeSocialPost } from '../publishing/post';
import { normalizePageMotion, normalizeReelSettings, type PageMotion, type ReelSettings } from '../reel/model';

export type DesignKind = 'image' | 'social' | 'presentation' | 'document';

/** Page size in whole canvas pixels. */
export interface PageSize {
  w: number;
  h: number;
}

/** Photo adjustment of a page; unknown keys of newer versions pass through. */
export interface PhotoAdjust {
  exposure: number;
  contrast: number;
  shadows: number;
  saturation: number;
  vibrance: number;
  warmth: number;
  sharpness: number;
  blur: number;
  vignette: number;
  lvBlack: number;
  lvGamma: number;
  lvWhite: number;
  bw: boolean;
  [key: string]: unknown;
}

export type PostFormat = 'carousel' | 'post' | 'story' | 'reel';
export type PostAspect = '4:5' | '3:4' | '9:16' | '1:1';

/** Caption and post details; the publishing model owns its rules. */
export interface SocialPost {
  caption: string;
  hashtags: string[];
  firstComment?: string;
  altText?: string;
  collaborators?: string[];
  altTexts?: Record<string, string>;
  format?: PostFormat;
  aspect?: PostAspect;
  [key: string]: unknown;
}

export type { PageMotion, ReelSettings } from '../reel/model';

export interface DesignPage {
  id: string;
  name: string;
  doc: PageSize;
  adjust: PhotoAdjust;
  /** The page canvas as the canvas library's JSON text. */
  canvas: string;
  thumbnail?: string;
  motion?: PageMotion;
}

export interface DesignDocument {
  v: 2;
  id: string;
  title: string;
  kind: DesignKind;
  brandProfileId?: string;
  pages: DesignPage[];
  activePageId: string;
  social?: SocialPost;
  reel?: ReelSettings;
}

/** The editor's own objects that are not user layers. */
export type PxmKind = 'base' | 'bgfill' | 'vignette' | 'selui' | 'penui' | 'cropui' | 'safeui';
export type PxmPlacement = 'editorial' | 'centered' | 'upper' | 'lower' | 'left' | 'right';

/** The application's custom properties of canvas objects. */
export interface PxmProperties {
  pxmKind?: PxmKind;
  pxmName?: string;
  pxmLocked?: boolean;
  pxmRole?: string;
  pxmId?: string;
  pxmTextFit?: { min: number; max: number; height: number; averageGlyph?: number; lineHeight?: number };
  pxmMaxHeight?: number;
  pxmImageSlot?: number;
  pxmTextBackgroundPadding?: number;
  pxmPlacement?: PxmPlacement;
  pxmImageEffect?: 'monochrome';
  pxmImageClip?: { kind: 'arch' } | { kind: 'round'; radius: number };
  pxmImageMode?: 'panorama' | 'private-original';
  pxmPanoramaIndex?: number;
  pxmPanoramaTotal?: number;
  pxmBrandAssetId?: string;
  pxmSampleCopy?: boolean;
  pxmOriginalFrame?: { x: number; y: number; w: number; h: number };
  pxmOriginalClipPath?: Record<string, unknown>;
  pxmPrivateText?: boolean;
  pxmOriginalTextArea?: { bounds: Record<string, number>; text: string };
  pxmMotion?: { effect: string; delay?: number; duration?: number; direction?: 'in' | 'out' };
}

/** Registered with the canvas library so every object keeps them through save and load. */
export const PXM_PROPERTIES: readonly (keyof PxmProperties)[] = [
  'pxmKind',
  'pxmName',
  'pxmLocked',
  'pxmRole',
  'pxmId',
  'pxmTextFit',
  'pxmMaxHeight',
  'pxmImageSlot',
  'pxmTextBackgroundPadding',
  'pxmPlacement',
  'pxmImageEffect',
  'pxmImageClip',
  'pxmImageMode',
  'pxmPanoramaIndex',
  'pxmPanoramaTotal',
  'pxmBrandAssetId',
  'pxmSampleCopy',
  'pxmOriginalFrame',
  'pxmOriginalClipPath',
  'pxmPrivateText',
  'pxmOriginalTextArea',
  'pxmMotion',
];

/** Markers the page generators write straight into canvas JSON; lost once a page is edited. */
export interface GeneratorMarkers {
  pxmOverflow?: boolean;
  pxmFullPageCopy?: boolean;
  pxmPreviewLines?: number;
  pxmSwipeHint?: boolean;
}

export const NEUTRAL_ADJUST: Readonly<PhotoAdjust> = Object.freeze({
  exposure: 0,
  contrast: 0,
  shadows: 0,
  saturation: 0,
  vibrance: 0,
  warmth: 0,
  sharpness: 0,
  blur: 0,
  vignette: 0,
  lvBlack: 0,
  lvGamma: 50,
  lvWhite: 0,
  bw: false,
});

export const INVALID_DOCUMENT = 'Invalid Pixmora document';

const DEFAULT_SIDE = 1080;
const KINDS: readonly DesignKind[] = ['social', 'presentation', 'document'];

type JsonRecord = Record<string, unknown>;

function isRecord(value: unknown): value is JsonRecord {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function nonEmptyString(value: unknown): value is string {
  return typeof value === 'string' && value.length > 0;
}

function randomBase36(count: number): string {
  let s = '';
  while (s.length < count) s += Math.random().toString(36).slice(2);
  return s.slice(0, count);
}

function randomUuid(): string | null {
  const c = (globalThis as { crypto?: { randomUUID?: () => string } }).crypto;
  return typeof c?.randomUUID === 'function' ? c.randomUUID() : null;
}

export function newPageId(): string {
  return randomUuid() ?? `page-${Date.now()}-${randomBase36(6)}`;
}

export function newDesignId(): string {
  return randomUuid() ?? `design-${Date.now()}-${randomBase36(8)}`;
}

export function emptyCanvasJson(background = '#ffffff'): string {
  return JSON.stringify({ version: '7.4.0', objects: [], background });
}

function pageName(position: number): string {
  return translate('common.pageN', { n: position });
}

export function createPage(size: PageSize, canvas: string = emptyCanvasJson(), name: string = pageName(1)): DesignPage {
  return { id: newPageId(), name, doc: { w: size.w, h: size.h }, adjust: { ...NEUTRAL_ADJUST }, canvas };
}

export function createDocument(
  page: DesignPage,
  title: string = translate('work.doc.untitled'),
  kind: DesignKind = 'image',
  brandProfileId?: string,
): DesignDocument {
  return {
    v: 2,
    id: newDesignId(),
    title,
    kind,
    ...(nonEmptyString(brandProfileId) ? { brandProfileId } : {}),
    pages: [page],
    activePageId: page.id,
  };
}

/** The neutral adjustment with every given key laid over it. */
export function normaliseAdjust(adjust?: unknown): PhotoAdjust {
  // Spreading defines keys as own data, so a stored "__proto__" cannot reach a prototype.
  return isRecord(adjust) ? { ...NEUTRAL_ADJUST, ...adjust } : { ...NEUTRAL_ADJUST };
}

function side(value: unknown): number {
  if (value === undefined || value === null) return DEFAULT_SIDE;
  if (typeof value !== 'number' || !Number.isFinite(value)) return DEFAULT_SIDE;
  return Math.max(1, Math.round(value));
}

function parsePage(given: unknown, index: number): DesignPage {
  const p = isRecord(given) ? given : {};
  const size = isRecord(p.doc) ? p.doc : {};
  const page: DesignPage = {
    id: nonEmptyString(p.id) ? p.id : newPageId(),
    name: nonEmptyString(p.name) ? p.name : pageName(index + 1),
    doc: { w: side(size.w), h: side(size.h) },
    adjust: normaliseAdjust(p.adjust),
    canvas: typeof p.canvas === 'string' ? p.canvas : emptyCanvasJson(),
  };
  if (typeof p.thumbnail === 'string') page.thumbnail = p.thumbnail;
  const motion = normalizePageMotion(p.motion);
  if (motion) page.motion = motion;
  return page;
}

/**
 * Reads a stored or received document: known keys only, defaults filled in.
 * Throws the JSON reader's error for text that is not JSON and
 * "Invalid Pixmora document" for JSON that is no design.
 */
export function parseDesignDocument(text: string, defaultTitle: string = translate('work.doc.untitled')): DesignDocument {
  const raw: unknown = JSON.parse(text);
  const given = isRecord(raw) ? raw : {};
  if (given.v === 2 && Array.isArray(given.pages) && given.pages.length > 0) {
    const pages = given.pages.map(parsePage);
    const active = pages.some((p) => p.id === given.activePageId) ? (given.activePageId as string) : pages[0].id;
    const kind = KINDS.find((k) => k === given.kind) ?? 'image';
    const social = normalizeSocialPost(given.social);
    const reel = normalizeReelSettings(given.reel);
    return {
      v: 2,
      id: nonEmptyString(given.id) ? given.id : newDesignId(),
      title: nonEmptyString(given.title) ? given.title : defaultTitle,
      kind,
      ...(nonEmptyString(given.brandProfileId) ? { brandProfileId: given.brandProfileId } : {}),
      pages,
      activePageId: active,
      ...(social ? { social } : {}),
      ...(reel ? { reel } : {}),
    };
  }
  // The older single-page form {doc, canvas, adjust}.
  if (given.doc === undefined || given.doc === null || typeof given.canvas !== 'string') {
    throw new Error(INVALID_DOCUMENT);
  }
  const page = createPage(given.doc as PageSize, given.canvas, pageName(1));
  page.adjust = normaliseAdjust(given.adjust);
  return createDocument(page, defaultTitle, 'image');
}

/** The page named by activePageId, else the first. */
export function activePage(doc: DesignDocument): DesignPage {
  return doc.pages.find((p) => p.id === doc.activePageId) ?? doc.pages[0];
}
