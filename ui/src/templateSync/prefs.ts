// What this device remembers about template sync, in the web view's local
// storage: its device id, the person's choices and consents, what it pushed,
// the fonts it uploaded, and the thumbnails of workspace templates.
import type { UserTemplateSummary } from '../ipc/types';

export const DEVICE_ID_KEY = 'pixmora.device-id';
export const PREFS_KEY = 'pixmora.template-sync.v1';
export const THUMBS_KEY = 'pixmora.workspace-template-thumbs.v1';
export const PREFS_CHANGED_EVENT = 'pixmora:template-sync-changed';
export const MAX_CACHED_THUMBS = 32;

export interface SyncRecord {
  remoteId: string;
  revision: number;
  syncedAt: number;
  updatedAt: number;
  fonts: string;
}

export interface TemplateSyncPrefs {
  enabled: boolean;
  perTemplate: Record<string, boolean>;
  fontConsent: Record<string, string[]>;
  synced: Record<string, SyncRecord>;
  fontRefs: Record<string, string>;
}

export interface TemplateFont {
  family: string;
  weight: string;
  style: 'normal' | 'italic';
  fontId?: string;
}

type Storage = Pick<globalThis.Storage, 'getItem' | 'setItem'>;

function defaultStorage(): Storage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

function randomBase36(n: number): string {
  let out = '';
  while (out.length < n) out += Math.random().toString(36).slice(2);
  return out.slice(0, n);
}

/** Made once and kept; without storage a time-based id for this call only. */
export function deviceId(storage: Storage | null = defaultStorage()): string {
  try {
    const stored = storage?.getItem(DEVICE_ID_KEY);
    if (stored) return stored;
    const id =
      typeof crypto !== 'undefined' && typeof crypto.randomUUID === 'function'
        ? crypto.randomUUID()
        : `device-${Date.now()}-${randomBase36(8)}`;
    if (!storage) throw new Error('no storage');
    storage.setItem(DEVICE_ID_KEY, id);
    return id;
  } catch {
    return `device-${Date.now()}`;
  }
}

const isPlainObject = (v: unknown): v is Record<string, unknown> =>
  typeof v === 'object' && v !== null && !Array.isArray(v);

export function emptyPrefs(): TemplateSyncPrefs {
  return { enabled: false, perTemplate: {}, fontConsent: {}, synced: {}, fontRefs: {} };
}

export function readPrefs(storage: Storage | null = defaultStorage()): TemplateSyncPrefs {
  let value: unknown;
  try {
    value = JSON.parse(storage?.getItem(PREFS_KEY) ?? 'null');
  } catch {
    return emptyPrefs();
  }
  if (!isPlainObject(value)) return emptyPrefs();
  const member = <T>(key: string) => (isPlainObject(value[key]) ? (value[key] as T) : ({} as T));
  return {
    enabled: value.enabled === true,
    perTemplate: member('perTemplate'),
    fontConsent: member('fontConsent'),
    synced: member('synced'),
    fontRefs: member('fontRefs'),
  };
}

export function writePrefs(prefs: TemplateSyncPrefs, storage: Storage | null = defaultStorage()): void {
  try {
    storage?.setItem(PREFS_KEY, JSON.stringify(prefs));
  } catch {
    // the prefs then live until the next read
  }
  if (typeof window !== 'undefined') window.dispatchEvent(new Event(PREFS_CHANGED_EVENT));
}

/** Reads the stored copy, changes it and writes it back. */
export function updatePrefs(change: (prefs: TemplateSyncPrefs) => void, storage: Storage | null = defaultStorage()): TemplateSyncPrefs {
  const prefs = readPrefs(storage);
  change(prefs);
  writePrefs(prefs, storage);
  return prefs;
}

export const syncKey = (workspaceId: string, templateId: string) => `${workspaceId}|${templateId}`;

export function fontKey(font: Pick<TemplateFont, 'family' | 'weight' | 'style'>): string {
  return `${font.family}:${font.weight}:${font.style}`;
}

export function isPackTemplate(t: Pick<UserTemplateSummary, 'id' | 'packName'>): boolean {
  return !!t.packName || t.id.startsWith('pack:');
}

/** Pack templates sync only when turned on one by one; saved ones follow the default otherwise. */
export function templateSyncs(t: Pick<UserTemplateSummary, 'id' | 'packName'>, prefs: TemplateSyncPrefs): boolean {
  const own = prefs.perTemplate[t.id];
  if (isPackTemplate(t)) return own === true;
  return typeof own === 'boolean' ? own : prefs.enabled;
}

export function consentedKeys(prefs: TemplateSyncPrefs, templateId: string): string[] {
  const list = prefs.fontConsent[templateId];
  return Array.isArray(list) ? [...new Set(list.filter((k) => typeof k === 'string'))].sort() : [];
}

/** Families of the application and the system that are never uploaded nor counted as template fonts. */
export const BUILT_IN_FAMILIES: ReadonlySet<string> = new Set([
  'EB Garamond',
  'Noto Serif Display Condensed',
  'Playfair Display',
  'Schibsted Grotesk',
  'Geist Mono',
  'Helvetica Neue',
  'Helvetica',
  'Georgia',
  'Avenir Next',
  'Avenir',
  'Arial',
  'Times New Roman',
  'Courier New',
  'Verdana',
  'Times',
  'Courier',
  'Menlo',
  'Futura',
  'Gill Sans',
  'Baskerville',
  'Didot',
  'Palatino',
  'American Typewriter',
  'system-ui',
  '-apple-system',
  'sans-serif',
  'serif',
  'monospace',
]);

// ---- the thumbnail cache ---------------------------------------------------------

export interface ThumbEntry {
  revision: number;
  thumbnail: string | null;
  fonts: TemplateFont[];
}

export function readThumbs(storage: Storage | null = defaultStorage()): Record<string, ThumbEntry> {
  try {
    const value: unknown = JSON.parse(storage?.getItem(THUMBS_KEY) ?? 'null');
    return isPlainObject(value) ? (value as Record<string, ThumbEntry>) : {};
  } catch {
    return {};
  }
}

/** Keeps the last entries in the object's order: later additions come later, updates keep their place. */
export function writeThumbs(cache: Record<string, ThumbEntry>, storage: Storage | null = defaultStorage()): void {
  const keys = Object.keys(cache);
  const kept: Record<string, ThumbEntry> = {};
  for (const key of keys.slice(Math.max(0, keys.length - MAX_CACHED_THUMBS))) kept[key] = cache[key];
  try {
    storage?.setItem(THUMBS_KEY, JSON.stringify(kept));
  } catch {
    // a cache; the next reload fetches again
  }
}
