// A carousel from Quarn AI's answer: the answer read defensively, a photo per
// page from the media library and else from the Kestro workspace, the pages
// built by the carousel builder and opened in the editor.
import type { AppContext, CanvasImage } from '../appContext';
import { buildCarouselDocument, type CarouselDocumentResult } from '../carousel/instagramCarousel';
import type { WorkImage } from '../carousel/work';
import { translate } from '../i18n';
import { activeBrandProfile } from '../library/brandProfiles';
import { assignMediaToSlots, type KestroMediaItem, type MediaLibraryEntry } from '../library/mediaLibrary';
import { ideaRequest, type NormalizedIdea } from './logic';

export const MAX_PAGES = 20;
export const MAX_HINTS_READ = 40;
export const MAX_HASHTAGS = 30;
export const MAX_SEARCHES = 6;
export const FALLBACK_TITLE = 'Karusell';
const HEADING_MAX = 300;
const BODY_MAX = 2000;
const HINT_MAX = 200;
const TITLE_MAX = 120;
const CAPTION_MAX = 2200;

export interface AnswerPage {
  heading: string;
  body: string;
}

export interface CarouselAnswer {
  title: string;
  pages: AnswerPage[];
  caption: string;
  hashtags: string[];
  firstComment: string;
  imageHints: string[];
  voiceUsed: boolean | null;
}

export interface IdeaCarouselOptions {
  aiCarousel(request: unknown): Promise<unknown>;
  searchKestro?: (hint: string) => Promise<KestroMediaItem[]>;
  importKestro(items: readonly KestroMediaItem[]): Promise<MediaLibraryEntry[]>;
  context: AppContext;
  onStep(label: string): void;
  isCancelled(): boolean;
}

export interface PhotoChoice {
  asset: MediaLibraryEntry;
  source: 'bank' | 'kestro';
}

export interface IdeaCarouselResult {
  designId: string;
  title: string;
  pageCount: number;
  caption: string;
  hashtags: string[];
  photos: { bank: number; kestro: number };
  voiceUsed: boolean | null;
  warnings: string[];
}

type Json = Record<string, unknown>;
const isObject = (v: unknown): v is Json => typeof v === 'object' && v !== null && !Array.isArray(v);
const text = (v: unknown, max: number) => (typeof v === 'string' ? v.trim().slice(0, max) : '');
const firstText = (o: Json, keys: readonly string[], max: number) => {
  for (const key of keys) if (typeof o[key] === 'string') return text(o[key], max);
  return '';
};

function readPages(raw: unknown): AnswerPage[] {
  const pages: AnswerPage[] = [];
  for (const entry of Array.isArray(raw) ? raw : []) {
    if (pages.length >= MAX_PAGES) break;
    let page: AnswerPage | null = null;
    if (typeof entry === 'string') page = { heading: text(entry, HEADING_MAX), body: '' };
    else if (isObject(entry)) page = { heading: firstText(entry, ['heading', 'title'], HEADING_MAX), body: firstText(entry, ['body', 'text'], BODY_MAX) };
    if (page && (page.heading !== '' || page.body !== '')) pages.push(page);
  }
  return pages;
}

function readHints(raw: unknown, pageCount: number): string[] {
  const hints = Array.from({ length: pageCount }, () => '');
  const entries = Array.isArray(raw) ? raw.slice(0, MAX_HINTS_READ) : [];
  entries.forEach((entry, position) => {
    let page = position + 1;
    let hint = '';
    if (typeof entry === 'string') hint = text(entry, HINT_MAX);
    else if (isObject(entry)) {
      if (typeof entry.page === 'number' && Number.isInteger(entry.page) && entry.page >= 1) page = entry.page;
      hint = firstText(entry, ['hint', 'query', 'description', 'text'], HINT_MAX);
    }
    if (hint !== '' && page <= pageCount && hints[page - 1] === '') hints[page - 1] = hint;
  });
  return hints;
}

function readHashtags(raw: unknown): string[] {
  const items = Array.isArray(raw) ? raw : typeof raw === 'string' ? raw.split(/[\s,]+/) : [];
  const tags = items
    .filter((t): t is string => typeof t === 'string')
    .map((t) => t.trim().replace(/^#+/, ''))
    .filter((t) => t !== '')
    .slice(0, MAX_HASHTAGS);
  return [...new Set(tags)];
}

function readVoice(a: Json): boolean | null {
  for (const key of ['voice_used', 'used_voice', 'voice_applied']) if (typeof a[key] === 'boolean') return a[key] as boolean;
  if (a.voice_unavailable === true || a.voice === 'not_granted' || a.voice === 'unavailable') return false;
  if (a.voice === 'used' || a.voice === 'granted') return true;
  return null;
}

/** The service's carousel as the sheet uses it; no usable page fails with "aiErr.empty". */
export function readAiCarousel(answer: unknown): CarouselAnswer {
  const a = isObject(answer) ? answer : {};
  const pages = readPages(a.pages);
  if (pages.length === 0) throw new Error('aiErr.empty');
  return {
    title: text(a.title, TITLE_MAX) || pages[0].heading.slice(0, TITLE_MAX) || FALLBACK_TITLE,
    pages,
    caption: text(a.caption, CAPTION_MAX),
    hashtags: readHashtags(a.hashtags),
    firstComment: text(a.first_comment, CAPTION_MAX),
    imageHints: readHints(a.image_hints, pages.length),
    voiceUsed: readVoice(a),
  };
}

export function carouselText(answer: CarouselAnswer): string {
  return JSON.stringify(answer.pages.map((p) => ({ heading: p.heading, body: p.body })));
}

export type PhotoOptions = Pick<IdeaCarouselOptions, 'context' | 'searchKestro' | 'importKestro'>;

/** A photo per page: the media library first, then at most six Kestro searches and one import. */
export async function pickPhotos(answer: CarouselAnswer, options: PhotoOptions): Promise<(PhotoChoice | null)[]> {
  const candidates = options.context.data.mediaLibrary().filter((e) => e.kind === 'image');
  const texts = answer.pages.map((p, i) => [answer.imageHints[i] ?? '', p.heading, p.body].filter((t) => t !== '').join('\n'));
  const bestPerPage = assignMediaToSlots(candidates, texts, answer.title, { requireMatch: true });
  const taken = new Set<string>();
  const bank: (PhotoChoice | null)[] = bestPerPage.map((best) => {
    if (!best || taken.has(best.asset.id)) return null;
    taken.add(best.asset.id);
    return { asset: best.asset, source: 'bank' };
  });
  if (!options.searchKestro) return bank;

  const found: { page: number; item: KestroMediaItem }[] = [];
  const foundIds = new Set<string>();
  let searches = 0;
  for (let page = 0; page < answer.pages.length && searches < MAX_SEARCHES; page++) {
    const hint = answer.imageHints[page] ?? '';
    if (bank[page] || hint === '') continue;
    searches++;
    let items: KestroMediaItem[];
    try {
      items = await options.searchKestro(hint);
    } catch {
      break;
    }
    const item = items.find((i) => i.kind === 'image' && !foundIds.has(i.id));
    if (!item) continue;
    foundIds.add(item.id);
    found.push({ page, item });
  }
  if (found.length === 0) return bank;
  let imported: MediaLibraryEntry[];
  try {
    imported = await options.importKestro(found.map((f) => f.item));
  } catch {
    return bank;
  }
  const photos = [...bank];
  imported.forEach((asset, i) => {
    const target = found[i];
    if (!target || !asset || taken.has(asset.id)) return;
    taken.add(asset.id);
    photos[target.page] = { asset, source: 'kestro' };
  });
  return photos;
}

const cancelled = (options: IdeaCarouselOptions) => {
  if (options.isCancelled()) throw new Error('cancelled');
};

export async function createCarouselFromIdea(idea: NormalizedIdea, options: IdeaCarouselOptions): Promise<IdeaCarouselResult> {
  const { context } = options;
  options.onStep(translate('account.ai.step.writeText'));
  const answer = readAiCarousel(await options.aiCarousel(ideaRequest(idea)));

  cancelled(options);
  options.onStep(translate('account.ai.step.chooseImages'));
  const photos = await pickPhotos(answer, options);

  const loaded = new Map<string, CanvasImage | null>();
  for (const photo of photos) {
    if (!photo || loaded.has(photo.asset.id)) continue;
    loaded.set(photo.asset.id, await context.data.imageForAsset(photo.asset).catch(() => null));
  }
  const placed = { bank: 0, kestro: 0 };
  const pageImages: (WorkImage | null)[] = photos.map((photo) => {
    const image = photo ? loaded.get(photo.asset.id) : null;
    if (!photo || !image) return null;
    placed[photo.source]++;
    return { src: image.src, width: image.width, height: image.height, name: image.name, assetId: photo.asset.id };
  });

  cancelled(options);
  options.onStep(translate('account.ai.step.createPages'));
  const kit = context.data.brandKit();
  const profile = kit.profiles.length > 0 ? activeBrandProfile(kit) : null;
  const base = { text: carouselText(answer), title: answer.title, profile, pageImages, createId: () => context.createId() };
  const notes: string[] = [];
  let built: CarouselDocumentResult;
  try {
    built = buildCarouselDocument({
      ...base,
      ...(answer.caption !== '' ? { caption: answer.caption } : {}),
      hashtags: answer.hashtags,
      ...(answer.firstComment !== '' ? { firstComment: answer.firstComment } : {}),
    });
  } catch {
    built = buildCarouselDocument(base);
    notes.push(translate('account.ai.note.captionTooLong'));
  }

  cancelled(options);
  const live = await context.editor.open(built.document);
  const opened = live.document();
  return {
    designId: opened.id,
    title: opened.title,
    pageCount: opened.pages.length,
    caption: opened.social?.caption ?? answer.caption,
    hashtags: opened.social?.hashtags ?? answer.hashtags,
    photos: placed,
    voiceUsed: answer.voiceUsed,
    warnings: [...notes, ...built.warnings],
  };
}
