// The person's own bank of images, videos and sound: the list in local
// storage mirrored to "media-library.json", the files copied into the managed
// media folder, suggestions for texts, and items brought in from Kestro.
import { translate } from '../i18n';
import { ksMediaDownload, ksMediaList, makeThumb, mediaLibraryImport, mediaLibraryRead, mediaLibraryWrite } from '../ipc/commands';
import type { MediaQuery } from '../ipc/types';
import { kestroMediaOrigin } from '../kestro';
import { pageStorage, readJson, writeQuietly, type KeyValueStorage } from '../store/storage';

export const MEDIA_KEY = 'pixmora_asset_library_v1';
export const MAX_IMAGES = 500;
export const MAX_OTHERS = 1000;
export const KESTRO_TAGS_KEPT = 20;
export const SUGGESTIONS_DEFAULT = 6;
export const SUGGESTIONS_MAX = 20;

export type MediaKind = 'image' | 'video' | 'audio';

export interface KestroLink {
  workspaceId: string;
  url: string;
  mediaId: string;
  syncedAt: number;
}

export interface MediaLibraryEntry {
  id: string;
  name: string;
  path: string;
  thumbnailPath?: string;
  kind: MediaKind;
  tags: string[];
  addedAt: number;
  kestro?: KestroLink;
}

export interface MediaSuggestion {
  asset: MediaLibraryEntry;
  score: number;
  matches: string[];
}

export interface KestroMediaItem {
  id: string;
  kind: 'image' | 'video';
  name: string;
  url: string;
  thumbUrl: string | null;
  width: number | null;
  height: number | null;
  tags: string[];
  folder: string | null;
  createdAt: string | null;
  altText: string | null;
}

export interface KestroMediaPage {
  items: KestroMediaItem[];
  total: number;
  page: number;
  limit: number;
}

const VIDEO = ['mov', 'mp4', 'm4v', 'webm'];
const AUDIO = ['mp3', 'm4a', 'aac', 'wav', 'aif', 'aiff', 'caf'];

export function mediaKindOf(path: string): MediaKind {
  const dot = path.lastIndexOf('.');
  const ext = dot < 0 ? '' : path.slice(dot + 1).toLowerCase();
  if (VIDEO.includes(ext)) return 'video';
  if (AUDIO.includes(ext)) return 'audio';
  return 'image';
}

const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

function lastSegment(path: string): string {
  return path.slice(path.lastIndexOf('/') + 1);
}

export function newMediaId(): string {
  const uuid = globalThis.crypto?.randomUUID?.();
  return uuid ?? `asset-${Date.now()}-${Math.random().toString(36).slice(2, 7).padEnd(5, '0')}`;
}

export function newMediaEntry(path: string, thumbnailPath?: string | null, name?: string | null, now = Date.now()): MediaLibraryEntry {
  return {
    id: newMediaId(),
    name: name || lastSegment(path) || 'Media',
    path,
    ...(thumbnailPath ? { thumbnailPath } : {}),
    kind: mediaKindOf(path),
    tags: [],
    addedAt: now,
  };
}

// The first 500 images and the first 1000 other items, in list order.
export function capMediaLibrary<T extends { kind: MediaKind }>(list: readonly T[]): T[] {
  let images = 0;
  let others = 0;
  return list.filter((entry) => {
    if (entry.kind === 'image') {
      if (images >= MAX_IMAGES) return false;
      images += 1;
    } else {
      if (others >= MAX_OTHERS) return false;
      others += 1;
    }
    return true;
  });
}

function settleEntry(value: unknown): MediaLibraryEntry | null {
  if (!isRecord(value) || typeof value.id !== 'string' || typeof value.path !== 'string') return null;
  const kind = value.kind === 'image' || value.kind === 'video' || value.kind === 'audio' ? value.kind : mediaKindOf(value.path);
  return { ...(value as unknown as MediaLibraryEntry), kind };
}

export function loadMediaLibrary(storage: KeyValueStorage = pageStorage()): MediaLibraryEntry[] {
  const stored = readJson(storage, MEDIA_KEY);
  if (!Array.isArray(stored)) return [];
  return capMediaLibrary(stored.map(settleEntry).filter((e): e is MediaLibraryEntry => e !== null));
}

export async function saveMediaLibrary(list: readonly MediaLibraryEntry[], storage: KeyValueStorage = pageStorage()): Promise<void> {
  const text = JSON.stringify(capMediaLibrary(list));
  writeQuietly(storage, MEDIA_KEY, text);
  try {
    await mediaLibraryWrite(text);
  } catch {
    // local storage is the working copy; the file catches up at the next save
  }
}

let restoring: Promise<void> | null = null;

// Started once by the shell; views that show the list wait for it.
/** Adds files to the library: copied in, listed paths skipped, thumbnails for images, new ones first. */
export async function addMedia(paths: readonly string[]): Promise<number> {
  const copies = await mediaLibraryImport([...paths]);
  let list = loadMediaLibrary();
  let added = 0;
  for (const path of copies) {
    if (list.some((e) => e.path === path)) continue;
    const entry = newMediaEntry(path);
    const thumb = entry.kind === 'image' ? await makeThumb(path).catch(() => null) : null;
    list = [thumb ? { ...entry, thumbnailPath: thumb } : entry, ...list];
    added++;
  }
  await saveMediaLibrary(list);
  return added;
}

export function restoreMediaLibrary(storage: KeyValueStorage = pageStorage()): Promise<void> {
  restoring = restoreFromFile(storage);
  return restoring;
}

export function mediaLibraryReady(): Promise<void> {
  return restoring ?? Promise.resolve();
}

// At start the file wins over local storage; without a file the local list is written to it.
async function restoreFromFile(storage: KeyValueStorage): Promise<void> {
  try {
    const text = await mediaLibraryRead();
    if (text === null) {
      await saveMediaLibrary(loadMediaLibrary(storage), storage);
      return;
    }
    if (Array.isArray(JSON.parse(text))) writeQuietly(storage, MEDIA_KEY, text);
  } catch {
    // local storage stays as it is
  }
}

// ---------------------------------------------------------------------------
// Suggestions

const ASCII = /^[\x00-\x7f]*$/;
const STOP_WORDS = new Set(
  [
    'och', 'att', 'det', 'den', 'detta', 'denna', 'som', 'för', 'från', 'med', 'till', 'ett', 'en', 'är', 'var',
    'har', 'kan', 'ska', 'jag', 'du', 'vi', 'de', 'sig', 'sin', 'sina', 'inte', 'men', 'the', 'and', 'that', 'this',
    'with', 'from', 'your', 'you', 'for', 'are', 'was', 'have', 'has',
  ].map((w) => foldText(w)),
);
const FAVOURITE_TAGS = new Set(['favorit', 'favorite', 'hero']);
const DAY_MS = 24 * 60 * 60 * 1000;

// Swedish has no casing rules of its own, so plain lower-casing is the Swedish one.
function foldText(text: string): string {
  const plain = ASCII.test(text) ? text : text.normalize('NFD').replace(/[\u0300-\u036f]/g, '');
  return plain
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, ' ')
    .trim();
}

function tokensOf(text: string): string[] {
  const seen = new Set<string>();
  for (const token of foldText(text).split(' ')) {
    if (token.length > 2 && !STOP_WORDS.has(token)) seen.add(token);
  }
  return [...seen];
}

// Names and tags repeat from call to call; their tokens are kept for the next one.
const TOKEN_CACHE_MAX = 8192;
const tokenCache = new Map<string, readonly string[]>();

function cachedTokens(text: string): readonly string[] {
  let tokens = tokenCache.get(text);
  if (tokens === undefined) {
    if (tokenCache.size >= TOKEN_CACHE_MAX) tokenCache.clear();
    tokens = tokensOf(text);
    tokenCache.set(text, tokens);
  }
  return tokens;
}

export function mediaTokens(text: string): string[] {
  return [...cachedTokens(text)];
}

interface EntryTokens {
  name: string;
  path: string;
  tags: unknown;
  tagTokens: readonly string[];
  nameTokens: readonly string[];
  favourite: boolean;
}

// Entries are replaced, not changed, when edited; their tokens stay with them.
const entryCache = new WeakMap<MediaLibraryEntry, EntryTokens>();

function entryTokens(asset: MediaLibraryEntry): EntryTokens {
  const known = entryCache.get(asset);
  if (known && known.name === asset.name && known.path === asset.path && known.tags === asset.tags) return known;
  const tags = Array.isArray(asset.tags) ? asset.tags.filter((t): t is string => typeof t === 'string') : [];
  const made: EntryTokens = {
    name: asset.name,
    path: asset.path,
    tags: asset.tags,
    tagTokens: cachedTokens(tags.join(' ')),
    nameTokens: cachedTokens(`${asset.name ?? ''} ${lastSegment(asset.path)}`),
    favourite: tags.some((t) => FAVOURITE_TAGS.has(t.trim().toLowerCase())),
  };
  entryCache.set(asset, made);
  return made;
}

export function suggestMedia(
  entries: readonly MediaLibraryEntry[],
  text: string,
  limit = SUGGESTIONS_DEFAULT,
  now = Date.now(),
): MediaSuggestion[] {
  const query = mediaTokens(text);
  const given = Math.max(1, entries.length);
  const scored = entries
    .filter((e) => e.kind === 'image')
    .map((asset, index) => {
      const { tagTokens, nameTokens, favourite } = entryTokens(asset);
      const matches = query.filter((t) => tagTokens.includes(t) || nameTokens.includes(t));
      let score = matches.reduce((sum, t) => sum + (tagTokens.includes(t) ? 12 : 6), 0);
      if (favourite) score += 4;
      const addedAt = typeof asset.addedAt === 'number' && Number.isFinite(asset.addedAt) ? asset.addedAt : 0;
      const days = Math.max(0, now - addedAt) / DAY_MS;
      score += Math.max(0, 2 - days / 90) + Math.max(0, 1 - index / given);
      return { asset, score, matches, addedAt };
    });
  scored.sort((a, b) => b.score - a.score || b.addedAt - a.addedAt);
  return scored.slice(0, Math.max(1, Math.min(SUGGESTIONS_MAX, limit))).map(({ asset, score, matches }) => ({ asset, score, matches }));
}

export interface AssignOptions {
  requireMatch?: boolean;
}

// One suggestion per text, spreading the images: an unused one first, else the least used.
export function assignMediaToSlots(
  entries: readonly MediaLibraryEntry[],
  texts: readonly string[],
  context = '',
  options: AssignOptions = {},
  now = Date.now(),
): (MediaSuggestion | null)[] {
  const images = entries.filter((e) => e.kind === 'image');
  if (images.length === 0) return texts.map(() => null);
  const uses = new Map<string, number>();
  return texts.map((text) => {
    let ranked = suggestMedia(images, `${text}\n${context}`, images.length, now);
    if (options.requireMatch) ranked = ranked.filter((s) => s.matches.length > 0);
    if (ranked.length === 0) return null;
    const used = (s: MediaSuggestion) => uses.get(s.asset.id) ?? 0;
    let pick = ranked.find((s) => used(s) === 0);
    if (!pick) {
      const fewest = Math.min(...ranked.map(used));
      pick = ranked.find((s) => used(s) === fewest) ?? ranked[0];
    }
    uses.set(pick.asset.id, used(pick) + 1);
    return pick;
  });
}

// ---------------------------------------------------------------------------
// Kestro media

// https on the Kestro media host, with no port of its own.
export function isQuarnMediaUrl(url: string): boolean {
  try {
    const parsed = new URL(url);
    const media = new URL(kestroMediaOrigin());
    return parsed.protocol === 'https:' && parsed.hostname === media.hostname && parsed.port === media.port;
  } catch {
    return false;
  }
}

const trimmedText = (v: unknown): string => (typeof v === 'string' ? v.trim() : '');
const positive = (v: unknown): number | null => (typeof v === 'number' && Number.isFinite(v) && v > 0 ? v : null);

export function readKestroMediaPage(answer: unknown): KestroMediaPage {
  const page = isRecord(answer) ? answer : {};
  const items: KestroMediaItem[] = [];
  for (const raw of Array.isArray(page.items) ? page.items : []) {
    if (!isRecord(raw)) continue;
    const id = typeof raw.id === 'number' && Number.isFinite(raw.id) ? String(raw.id) : trimmedText(raw.id);
    const url = trimmedText(raw.url);
    const kind = raw.type === 'image' || raw.type === 'video' ? raw.type : null;
    if (!id || !url || !kind || !isQuarnMediaUrl(url)) continue;
    const thumb = trimmedText(raw.thumb_url);
    items.push({
      id,
      kind,
      name: trimmedText(raw.original_name) || trimmedText(raw.filename) || translate('finish.media.untitledImage'),
      url,
      thumbUrl: thumb && isQuarnMediaUrl(thumb) ? thumb : null,
      width: positive(raw.width),
      height: positive(raw.height),
      tags: Array.isArray(raw.tags) ? raw.tags.filter((t): t is string => typeof t === 'string') : [],
      folder: trimmedText(raw.folder) || null,
      createdAt: trimmedText(raw.created_at) || null,
      altText: trimmedText(raw.alt_text) || trimmedText(raw.description) || null,
    });
  }
  const numeric = (v: unknown, fallback: number) => (typeof v === 'number' && Number.isFinite(v) ? v : fallback);
  return {
    items,
    total: numeric(page.total, items.length),
    page: numeric(page.page, 1),
    limit: numeric(page.limit, items.length),
  };
}

export async function listKestroMedia(workspace: string, query: MediaQuery = {}): Promise<KestroMediaPage> {
  return readKestroMediaPage(await ksMediaList(workspace || undefined, query));
}

export function localCopyOf(entries: readonly MediaLibraryEntry[], mediaId: string): MediaLibraryEntry | undefined {
  return entries.find((e) => e.kestro?.mediaId === mediaId);
}

// Downloads what is not in the library yet, in order; one save at the end.
export async function importKestroMedia(
  workspaceId: string,
  items: readonly KestroMediaItem[],
  storage: KeyValueStorage = pageStorage(),
): Promise<MediaLibraryEntry[]> {
  let list = loadMediaLibrary(storage);
  const answered: MediaLibraryEntry[] = [];
  for (const item of items) {
    const known = localCopyOf(list, item.id);
    if (known) {
      answered.push(known);
      continue;
    }
    const path = await ksMediaDownload(item.url, item.id);
    let thumb: string | null = null;
    if (item.kind === 'image') thumb = await makeThumb(path).catch(() => null);
    const entry: MediaLibraryEntry = {
      ...newMediaEntry(path, thumb, item.name),
      tags: item.tags.slice(0, KESTRO_TAGS_KEPT),
      kestro: { workspaceId, url: item.url, mediaId: item.id, syncedAt: Date.now() },
    };
    list = [entry, ...list.filter((e) => e.path !== path)];
    answered.push(entry);
  }
  await saveMediaLibrary(list, storage);
  return answered;
}

