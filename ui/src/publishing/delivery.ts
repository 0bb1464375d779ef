// Delivery preparation: what the person finished (a design, rendered pages, or
// a film with its cover) becomes the exact files that will be uploaded, in
// Instagram's frames, written to the delivery folder, with the post text, the
// alt text per item, blockers, warnings and a hash of this exact content for
// one account and time. Rendering and file writes go through a runtime.
import { translate } from '../i18n';
import type { StagedVideo } from '../ipc/types';
import type { DesignDocument } from '../project/model';
import { deliveryBlocker, REEL_MAX_SECONDS, REEL_MIN_SECONDS, type DeliveryBlocker } from './errors';
import {
  allHashtags,
  APP_PAGES_MAX,
  COLLABORATOR_MAX,
  DIRECT_PAGES_MAX,
  fullPostText,
  normalizeSocialPost,
  validateSocialPost,
  type SocialPost,
} from './post';

export type { DeliveryBlocker };

export interface Frame {
  width: number;
  height: number;
}

export const FEED_FRAME: Frame = { width: 1080, height: 1350 };
export const STORY_FRAME: Frame = { width: 1080, height: 1920 };
export const STORY_RATIO = 0.66;
export const MAX_IMAGE_BYTES = 8388608;
export const MAX_VIDEO_BYTES = 1073741824;
export const TITLE_MAX = 200;
export const MAX_RENDER_EDGE = 2160;
export const JPEG_QUALITIES = [0.92, 0.88, 0.82, 0.74, 0.64] as const;
const HASH_TAG = 'pixmora-delivery/1';
const DEFAULT_TITLE = 'Pixmora';

export type DeliveryFormat = 'post' | 'carousel' | 'story' | 'reel';

interface RasterInfo {
  pageId: string;
  width: number;
  height: number;
  background?: string | null;
  label?: string;
}

/** A page image at a URL the web view can load. */
export interface PageRaster extends RasterInfo {
  src: string;
}

/** A page drawn only when it is composed, so no image file is made in between. */
export interface PendingRaster extends RasterInfo {
  src?: undefined;
  draw(): Promise<CanvasImageSource & { width: number; height: number }>;
}

export type DeliveryRaster = PageRaster | PendingRaster;

export type DeliveryAsset =
  | { kind: 'video'; path: string; durationSec: number; width: number; height: number; coverPath?: string }
  | { kind: 'document'; document: DesignDocument; pages?: PageRaster[] }
  | { kind: 'images'; pages: { pageId: string; path: string; width: number; height: number }[] };

export interface DeliveryItem {
  kind: 'image' | 'video';
  path: string;
  width: number;
  height: number;
  bytes: number;
  sha256: string;
  pageId?: string;
}

export interface PreparedDelivery {
  version: 1;
  format: DeliveryFormat;
  title: string;
  social: SocialPost;
  caption: string;
  items: DeliveryItem[];
  cover: DeliveryItem | null;
  altTexts: string[];
  durationSec?: number;
  contentHash: string;
  accountId: string | null;
  scheduledAt: string | null;
  warnings: string[];
  blockers: DeliveryBlocker[];
  documentId?: string;
  projectId?: string;
  projectRevision?: number;
}

export interface FramePreview {
  edge: number;
  take(dataUrl: string): void;
}

export interface DeliveryRuntime {
  renderDocument(document: DesignDocument): Promise<DeliveryRaster[]>;
  /** `preview`, when given, gets a small JPEG data URL of the composed frame (its longer side at most `edge`). */
  composeJpeg(raster: DeliveryRaster, frame: Frame, background: string | null, maxBytes: number, preview?: FramePreview): Promise<Uint8Array>;
  writeMedia(key: string, files: { name: string; bytes: Uint8Array }[]): Promise<string[]>;
  stageVideo(path: string): Promise<StagedVideo>;
  fileSrc(path: string): string;
}

export interface PrepareOptions {
  runtime?: DeliveryRuntime;
  accountId?: string | null;
  scheduledAt?: unknown;
  title?: string;
  project?: { id: string; revision: number } | null;
}

// ---------------------------------------------------------------- shapes

export function isStoryShaped(width: number, height: number): boolean {
  return width > 0 && height > 0 && width / height < STORY_RATIO;
}

export function fitInFrame(width: number, height: number, frame: Frame) {
  const w = Math.max(1, width);
  const h = Math.max(1, height);
  const scale = Math.min(frame.width / w, frame.height / h);
  const fw = Math.min(frame.width, Math.round(w * scale));
  const fh = Math.min(frame.height, Math.round(h * scale));
  return { x: Math.round((frame.width - fw) / 2), y: Math.round((frame.height - fh) / 2), width: fw, height: fh, scale };
}

function isContained(width: number, height: number, frame: Frame): boolean {
  const fit = fitInFrame(width, height, frame);
  return fit.width < frame.width || fit.height < frame.height;
}

const SHAPES: ReadonlyArray<readonly [string, number]> = [
  ['3:4', 0.75],
  ['1:1', 1],
  ['4:5', 0.8],
  ['16:9', 16 / 9],
  ['1.91:1', 1.91],
];

export function shapeName(width: number, height: number): string {
  const ratio = width / height;
  return SHAPES.find(([, r]) => Math.abs(ratio - r) <= 0.012)?.[0] ?? `${width} × ${height}`;
}

const HEX_COLOUR = /^#(?:[0-9a-f]{3}|[0-9a-f]{6})$/i;
const RGB_COLOUR = /^rgb\(\s*\d{1,3}\s*,\s*\d{1,3}\s*,\s*\d{1,3}\s*\)$/i;
const OPAQUE_RGBA = /^rgba\(\s*\d{1,3}\s*,\s*\d{1,3}\s*,\s*\d{1,3}\s*,\s*(?:1(?:\.0*)?|100%)\s*\)$/i;

/** The page's opaque background colour, or null (transparent, gradients, unreadable JSON). */
export function pageBackground(canvasJson: string): string | null {
  try {
    const parsed: unknown = JSON.parse(canvasJson);
    const bg = typeof parsed === 'object' && parsed !== null ? (parsed as { background?: unknown }).background : undefined;
    if (typeof bg !== 'string') return null;
    const colour = bg.trim();
    return HEX_COLOUR.test(colour) || RGB_COLOUR.test(colour) || OPAQUE_RGBA.test(colour) ? colour : null;
  } catch {
    return null;
  }
}

export async function sha256Hex(data: string | Uint8Array): Promise<string> {
  const bytes = typeof data === 'string' ? new TextEncoder().encode(data) : data;
  const digest = await crypto.subtle.digest('SHA-256', bytes as BufferSource);
  return Array.from(new Uint8Array(digest), (b) => b.toString(16).padStart(2, '0')).join('');
}

export function isoTime(value: unknown): string | null {
  if (value === null || value === undefined || value === '') return null;
  if (typeof value !== 'string' && typeof value !== 'number' && !(value instanceof Date)) return null;
  const time = new Date(value);
  return Number.isNaN(time.getTime()) ? null : time.toISOString();
}

// ---------------------------------------------------------------- plans

interface Plan {
  format: DeliveryFormat;
  warnings: string[];
  blockers: DeliveryBlocker[];
}

export function planImages(pages: readonly { width: number; height: number }[], postFormat?: string): Plan & { frame: Frame } {
  const warnings: string[] = [];
  const blockers: DeliveryBlocker[] = [];
  if (pages.length === 0) return { format: 'post', frame: FEED_FRAME, warnings, blockers: [deliveryBlocker('empty')] };
  if (postFormat === 'reel') blockers.push(deliveryBlocker('reel_requires_video'));
  if (isStoryShaped(pages[0].width, pages[0].height) || postFormat === 'story') {
    if (pages.length > 1) blockers.push(deliveryBlocker('story_one_page'));
    return { format: 'story', frame: STORY_FRAME, warnings, blockers };
  }
  if (pages.length > APP_PAGES_MAX) blockers.push(deliveryBlocker('too_many_pages_app', pages.length));
  else if (pages.length > DIRECT_PAGES_MAX) blockers.push(deliveryBlocker('too_many_pages', pages.length));
  pages.forEach((page, i) => {
    if (!isContained(page.width, page.height, FEED_FRAME)) return;
    const shape = isStoryShaped(page.width, page.height) ? '9:16' : shapeName(page.width, page.height);
    warnings.push(
      pages.length === 1
        ? translate('finish.delivery.containedImage', { shape })
        : translate('finish.delivery.containedPage', { n: i + 1, shape }),
    );
  });
  return { format: pages.length > 1 ? 'carousel' : 'post', frame: FEED_FRAME, warnings, blockers };
}

export function planVideo(
  video: { bytes: number; durationSec: number; width: number; height: number },
  postFormat?: string,
): Plan {
  const warnings: string[] = [];
  const blockers: DeliveryBlocker[] = [];
  if (video.bytes > MAX_VIDEO_BYTES) blockers.push(deliveryBlocker('video_too_large', video.bytes));
  if (video.durationSec > REEL_MAX_SECONDS) blockers.push(deliveryBlocker('video_too_long', video.durationSec));
  else if (video.durationSec > 0 && video.durationSec < REEL_MIN_SECONDS) blockers.push(deliveryBlocker('video_too_short'));
  if (!isStoryShaped(video.width, video.height)) warnings.push(translate('finish.delivery.videoNotVertical'));
  return { format: postFormat === 'story' ? 'story' : 'reel', warnings, blockers };
}

export function planExtras(
  format: DeliveryFormat,
  itemAltTexts: readonly string[],
  firstComment: string | undefined,
  collaborators: readonly string[] | undefined,
) {
  const warnings: string[] = [];
  const blockers: DeliveryBlocker[] = [];
  const trimmed = itemAltTexts.map((t) => t.trim());
  const distinct = [...new Set(trimmed.filter((t) => t !== ''))];
  let altTexts = trimmed.map(() => '');
  if (distinct.length > 0) {
    if (format === 'story' || format === 'reel') {
      warnings.push(translate(format === 'story' ? 'finish.delivery.noAltTextStories' : 'finish.delivery.noAltTextReels'));
    } else if (distinct.length > 1) {
      blockers.push(deliveryBlocker('per_item_alt_text_unsupported'));
    } else {
      altTexts = trimmed.map(() => distinct[0]);
      if (trimmed.length > 1 && trimmed.some((t) => t === '')) warnings.push(translate('finish.delivery.altTextAllImages'));
    }
  }
  let comment = firstComment?.trim() || undefined;
  let names = collaborators && collaborators.length > 0 ? [...collaborators] : undefined;
  if (format === 'story') {
    if (comment) warnings.push(translate('finish.delivery.storyNoComment'));
    if (names) warnings.push(translate('finish.delivery.storyNoCollaborators'));
    comment = undefined;
    names = undefined;
  } else if (names && names.length > COLLABORATOR_MAX) {
    blockers.push(deliveryBlocker('too_many_collaborators'));
  }
  return { altTexts, firstComment: comment, collaborators: names, warnings, blockers };
}

// ---------------------------------------------------------------- the content hash

export async function deliveryContentHash(
  prepared: Pick<PreparedDelivery, 'items' | 'cover' | 'social' | 'altTexts' | 'format'>,
  { accountId, scheduledAt }: { accountId?: string | null; scheduledAt?: unknown },
): Promise<string> {
  const post = prepared.social;
  const parts: unknown[] = [
    HASH_TAG,
    prepared.items.map((item) => item.sha256),
    prepared.cover?.sha256 ?? null,
    post.caption.trim(),
    allHashtags(post),
    prepared.altTexts.map((t) => t.trim()),
    (post.firstComment ?? '').trim(),
    prepared.format,
    accountId ?? null,
    isoTime(scheduledAt),
  ];
  if (post.collaborators && post.collaborators.length > 0) parts.push(['collaborators', post.collaborators]);
  return sha256Hex(JSON.stringify(parts));
}

// ---------------------------------------------------------------- preparing

async function defaultRuntime(): Promise<DeliveryRuntime> {
  const { browserDeliveryRuntime } = await import('./deliveryRender');
  return browserDeliveryRuntime();
}

const pageName = (n: number) => `${String(n).padStart(2, '0')}.jpg`;

export async function prepareDelivery(
  asset: DeliveryAsset,
  social: unknown,
  options: PrepareOptions = {},
): Promise<PreparedDelivery> {
  const runtime = options.runtime ?? (await defaultRuntime());
  const post: SocialPost = normalizeSocialPost(social) ?? { caption: '', hashtags: [] };
  const caption = fullPostText(post);
  const scheduledAt = isoTime(options.scheduledAt);
  let title = (options.title ?? '').trim();
  const warnings: string[] = [];
  const blockers: DeliveryBlocker[] = [];
  let format: DeliveryFormat;
  let items: DeliveryItem[] = [];
  let cover: DeliveryItem | null = null;
  let durationSec: number | undefined;
  let documentId: string | undefined;
  let pageIds: string[] = [];

  if (asset.kind === 'video') {
    const staged = await runtime.stageVideo(asset.path);
    const plan = planVideo({ bytes: staged.bytes, durationSec: asset.durationSec, width: asset.width, height: asset.height }, post.format);
    format = plan.format;
    warnings.push(...plan.warnings);
    blockers.push(...plan.blockers);
    items = [{ kind: 'video', path: staged.path, width: asset.width, height: asset.height, bytes: staged.bytes, sha256: staged.sha256 }];
    durationSec = asset.durationSec;
    if (asset.coverPath && format === 'reel') {
      const raster: PageRaster = { pageId: 'cover', width: STORY_FRAME.width, height: STORY_FRAME.height, src: runtime.fileSrc(asset.coverPath) };
      const jpeg = await runtime.composeJpeg(raster, STORY_FRAME, null, MAX_IMAGE_BYTES);
      const sha256 = await sha256Hex(jpeg);
      const [path] = await runtime.writeMedia(`cover-${sha256.slice(0, 24)}`, [{ name: 'cover.jpg', bytes: jpeg }]);
      cover = { kind: 'image', path, width: STORY_FRAME.width, height: STORY_FRAME.height, bytes: jpeg.length, sha256 };
    }
  } else {
    let rasters: DeliveryRaster[];
    if (asset.kind === 'document') {
      const doc = asset.document;
      documentId = doc.id;
      if (!title) title = doc.title.trim();
      const backgrounds = new Map(doc.pages.map((p) => [p.id, pageBackground(p.canvas)]));
      const given = asset.pages ?? (await runtime.renderDocument(doc));
      rasters = given.map((r) => ({ ...r, background: r.background ?? backgrounds.get(r.pageId) ?? null }));
    } else {
      rasters = asset.pages.map((p) => ({ pageId: p.pageId, width: p.width, height: p.height, src: runtime.fileSrc(p.path), background: null }));
    }
    pageIds = rasters.map((r) => r.pageId);
    const plan = planImages(rasters, post.format);
    format = plan.format;
    warnings.push(...plan.warnings);
    blockers.push(...plan.blockers);
    const composed = rasters.slice(0, format === 'story' ? 1 : DIRECT_PAGES_MAX);
    const jpegs: Uint8Array[] = [];
    for (const [i, raster] of composed.entries()) {
      const jpeg = await runtime.composeJpeg(raster, plan.frame, raster.background ?? null, MAX_IMAGE_BYTES);
      if (jpeg.length > MAX_IMAGE_BYTES) blockers.push(deliveryBlocker('image_too_large', i + 1));
      jpegs.push(jpeg);
    }
    const hashes = await Promise.all(jpegs.map((j) => sha256Hex(j)));
    if (jpegs.length > 0) {
      const key = (await sha256Hex(hashes.join(':'))).slice(0, 24);
      const paths = await runtime.writeMedia(key, jpegs.map((bytes, i) => ({ name: pageName(i + 1), bytes })));
      items = jpegs.map((bytes, i) => ({
        kind: 'image',
        path: paths[i],
        width: plan.frame.width,
        height: plan.frame.height,
        bytes: bytes.length,
        sha256: hashes[i],
        pageId: composed[i].pageId,
      }));
    }
  }

  const { format: _format, aspect: _aspect, ...checked } = post;
  const check = validateSocialPost(checked, pageIds.map((id) => ({ id })));
  for (const error of check.errors) blockers.push({ code: 'social_invalid', message: error });
  warnings.push(...check.warnings);

  const postAlt = post.altText?.trim() ?? '';
  const itemAlts = items.map((item) => postAlt || (item.pageId !== undefined ? (post.altTexts?.[item.pageId] ?? '') : ''));
  const extras = planExtras(format, itemAlts, post.firstComment, post.collaborators);
  warnings.push(...extras.warnings);
  blockers.push(...extras.blockers);
  const { firstComment: _comment, collaborators: _names, ...rest } = post;
  const finalPost: SocialPost = {
    ...rest,
    ...(extras.firstComment !== undefined ? { firstComment: extras.firstComment } : {}),
    ...(extras.collaborators ? { collaborators: extras.collaborators } : {}),
  };

  const prepared: PreparedDelivery = {
    version: 1,
    format,
    title: [...(title || DEFAULT_TITLE)].slice(0, TITLE_MAX).join(''),
    social: finalPost,
    caption,
    items,
    cover,
    altTexts: extras.altTexts,
    ...(durationSec !== undefined ? { durationSec } : {}),
    contentHash: '',
    accountId: options.accountId ?? null,
    scheduledAt,
    warnings: [...new Set(warnings)],
    blockers,
    ...(documentId !== undefined ? { documentId } : {}),
    ...(options.project ? { projectId: options.project.id, projectRevision: options.project.revision } : {}),
  };
  prepared.contentHash = await deliveryContentHash(prepared, { accountId: prepared.accountId, scheduledAt });
  return prepared;
}
