// The finish sheet's rules: file name stems, the key that finds the post text
// of finished pages and films again, where that text is kept (and when), the
// saved image format, the format the editor and preview are given, and the
// texts of the header and the done view.
import { translate, translatePlural } from '../i18n';
import { isStoryShaped, type DeliveryAsset, type PageRaster } from '../publishing/delivery';
import { normalizeSocialPost, type SocialPost } from '../publishing/post';
import type { KeyValueStorage } from '../store/storage';
import type { EditorFormat } from './postText';

export const FORMAT_KEY = 'pixmora.finish.format';
export const SOCIAL_KEY = 'pixmora.finish.social.v2';
export const SOCIAL_KEEP = 60;
export const STORE_DELAY_MS = 250;
const STEM_MAX = 80;
const FNV_OFFSET = 2166136261;
const FNV_PRIME = 16777619;

export type ImageFormat = 'png' | 'jpeg';

export interface FinishContent {
  title: string;
  rasters: PageRaster[];
  pages: PageRaster[];
  source: DeliveryAsset;
  documentId?: string;
  video?: { src: string; poster?: string };
}

// ---------------------------------------------------------------- names

// Backslash, slash, colon, asterisk, question mark, double quote, angle brackets, bar and C0 controls.
const UNSAFE_RUN = /[\\/:*?"<>|\u0000-\u001f]+/g;

export function safeStem(title: string): string {
  const stem = String(title ?? '')
    .replace(UNSAFE_RUN, ' ')
    .replace(/\s+/g, ' ')
    .trim()
    .slice(0, STEM_MAX)
    .trim();
  return stem || 'Pixmora';
}

/** The stem, plus "-01", "-02" … when there is more than one image. */
export function numberedName(title: string, index: number, count: number): string {
  const stem = safeStem(title);
  return count > 1 ? `${stem}-${String(index + 1).padStart(2, '0')}` : stem;
}

// ---------------------------------------------------------------- asset keys

export function fnv1a(text: string): number {
  let hash = FNV_OFFSET;
  for (let i = 0; i < text.length; i++) {
    hash ^= text.charCodeAt(i);
    hash = Math.imul(hash, FNV_PRIME) >>> 0;
  }
  return hash >>> 0;
}

/** The key of finished pages or a film, or nothing for a design delivery. */
export function assetKey(asset: DeliveryAsset | undefined): string | null {
  if (!asset || asset.kind === 'document') return null;
  const text = asset.kind === 'video' ? `video:${asset.path}` : `images:${asset.pages.map((p) => p.path).join('|')}`;
  return `${asset.kind}-${fnv1a(text).toString(16).padStart(8, '0')}-${text.length}`;
}

// ---------------------------------------------------------------- stored post texts

interface StoredSocial {
  at: number;
  social: SocialPost;
}

function readSocialStore(storage: KeyValueStorage): Record<string, StoredSocial> {
  try {
    const parsed: unknown = JSON.parse(storage.getItem(SOCIAL_KEY) ?? '{}');
    if (typeof parsed !== 'object' || parsed === null || Array.isArray(parsed)) return {};
    const out: Record<string, StoredSocial> = {};
    for (const [key, value] of Object.entries(parsed as Record<string, unknown>)) {
      const entry = value as { at?: unknown; social?: unknown } | null;
      const social = normalizeSocialPost(entry?.social);
      if (social && typeof entry?.at === 'number' && Number.isFinite(entry.at))
        Object.defineProperty(out, key, { value: { at: entry.at, social }, enumerable: true, writable: true, configurable: true });
    }
    return out;
  } catch {
    return {};
  }
}

export function storedSocial(storage: KeyValueStorage, key: string): SocialPost | undefined {
  const store = readSocialStore(storage);
  return Object.hasOwn(store, key) ? store[key].social : undefined;
}

/** Keeps the post under the key (an empty post removes it), at most the 60 newest entries. */
export function storeSocial(storage: KeyValueStorage, key: string, post: SocialPost | undefined, now = Date.now()): void {
  try {
    const store = readSocialStore(storage);
    const entries = Object.entries(store).filter(([k]) => k !== key);
    const social = normalizeSocialPost(post);
    if (social) entries.push([key, { at: now, social }]);
    entries.sort((a, b) => b[1].at - a[1].at);
    const kept: Record<string, StoredSocial> = {};
    for (const [k, v] of entries.slice(0, SOCIAL_KEEP))
      Object.defineProperty(kept, k, { value: v, enumerable: true, writable: true, configurable: true });
    storage.setItem(SOCIAL_KEY, JSON.stringify(kept));
  } catch {
    // A full or refused storage only loses the remembered text.
  }
}

export function readImageFormat(storage: KeyValueStorage): ImageFormat {
  try {
    return storage.getItem(FORMAT_KEY) === 'jpeg' ? 'jpeg' : 'png';
  } catch {
    return 'png';
  }
}

export function writeImageFormat(storage: KeyValueStorage, format: ImageFormat): void {
  try {
    storage.setItem(FORMAT_KEY, format);
  } catch {
    // remembered next time it can be
  }
}

/**
 * Every edit is stored 250 ms after the last one; a pending store runs at once
 * on flush (closing, going to publish, the sheet taken down).
 */
export class PostKeeper {
  private timer: ReturnType<typeof setTimeout> | null = null;
  private pending: { post: SocialPost | undefined } | null = null;

  constructor(private readonly store: (post: SocialPost | undefined) => void) {}

  edit(post: SocialPost | undefined): void {
    this.pending = { post };
    if (this.timer) clearTimeout(this.timer);
    this.timer = setTimeout(() => this.flush(), STORE_DELAY_MS);
  }

  flush(): void {
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
    const pending = this.pending;
    this.pending = null;
    if (!pending) return;
    try {
      this.store(pending.post);
    } catch {
      // Storing never fails visibly.
    }
  }

  get waiting(): boolean {
    return this.pending !== null;
  }
}

// ---------------------------------------------------------------- formats and texts

export function editorFormat(content: Pick<FinishContent, 'source' | 'pages'> | null, post: SocialPost | undefined): EditorFormat | undefined {
  if (!content) return undefined;
  if (content.source.kind === 'video') return post?.format === 'story' ? 'story' : 'reel';
  const first = content.pages[0];
  if (first && isStoryShaped(first.width, first.height)) return 'story';
  return content.pages.length > 1 ? 'carousel' : 'post';
}

export function ratioName(width: number, height: number): string {
  if (width <= 0 || height <= 0) return '';
  const r = width / height;
  const named: [string, number][] = [
    ['4:5', 4 / 5],
    ['3:4', 3 / 4],
    ['1:1', 1],
    ['9:16', 9 / 16],
    ['16:9', 16 / 9],
    ['1.91:1', 1.91],
  ];
  return named.find(([, v]) => Math.abs(r - v) / v <= 0.01)?.[0] ?? '';
}

export function metaLine(content: FinishContent | null, phone: boolean): string {
  if (!content) return '';
  if (content.source.kind === 'video') return translate('finish.sheet.reelMeta', { n: Math.round(content.source.durationSec) });
  const count = translatePlural(content.pages.length, 'finish.sheet.pagesOne', 'finish.sheet.pagesMany');
  const first = content.pages[0];
  if (!first) return count;
  const size = phone ? ratioName(first.width, first.height) : `${first.width} × ${first.height}`;
  return size ? `${count} · ${size}` : count;
}

/** The outcome line after saving, the folder's home part as "~". */
export function savedText(count: number, folder: string): string {
  return count === 1 ? translate('finish.sheet.savedOne', { folder }) : translate('finish.sheet.savedMany', { n: count, folder });
}

export function photosText(count: number, copied: boolean): string {
  const base = count === 1 ? translate('finish.sheet.imageInPhotos') : translate('finish.sheet.imagesInPhotos', { n: count });
  return copied ? translate('finish.sheet.captionCopiedSuffix', { base }) : base;
}

export function videoPhotosText(copied: boolean, manual: boolean): string {
  const base = translate(copied ? 'finish.sheet.videoInPhotosCopied' : 'finish.sheet.videoInPhotos');
  return manual ? `${base} ${translate('finish.sheet.addMusic')}` : base;
}
