// The brand kit: profiles with palettes, fonts and logos, kept in local
// storage and mirrored to "brand-profiles.json". Every rule about the content
// lives here; the native side checks only the outline.
import { translate } from '../i18n';
import { brandProfilesRead, brandProfilesWrite } from '../ipc/commands';
import { pageStorage, readJson, writeQuietly, type KeyValueStorage } from '../store/storage';

export const KIT_KEY = 'pxm_brand_kit_v2';
export const KIT_V1_KEY = 'pxm_brand_kit_v1';
export const COLORS_KEY = 'pxm_brand_colors';
export const KIT_CHANGED_EVENT = 'pixmora:brand-kit-changed';

export const MAX_COLORS = 12;
export const MAX_FONTS = 24;
export const MAX_LOGOS = 12;
export const NEW_COLOR = '#cf6d37';
export const NEW_FONT = 'Helvetica Neue';

export interface BrandPalette {
  id: string;
  name: string;
  colors: string[];
  colorNames?: string[];
}

export interface BrandLogo {
  id: string;
  name: string;
  path: string;
  thumbnailPath?: string;
  mediaId?: string;
  url?: string;
}

/** A Kestro brand kit as the UI holds it. */
export interface WorkspaceKit {
  id: string;
  name: string;
  palette: { name: string; hex: string }[];
  fonts: { heading: string | null; body: string | null };
  logos: { mediaId: string; url: string; name: string }[];
  revision: number;
  updatedAt: string | null;
  isDefault: boolean;
}

export interface BrandSource {
  kind: 'workspace';
  workspaceId: string;
  workspaceName: string;
  kitId: string | null;
  revision: number;
  isDefault?: true;
  dirty?: true;
  syncedAt?: number;
  conflict?: WorkspaceKit;
}

export interface BrandProfile {
  id: string;
  name: string;
  palettes: BrandPalette[];
  headingFont: string;
  bodyFont: string;
  favoriteFonts: string[];
  logos: BrandLogo[];
  source?: BrandSource;
}

export interface BrandProfiles {
  v: 2;
  profiles: BrandProfile[];
  activeProfileId: string;
}

const HEX = /^#[0-9a-f]{6}$/i;
const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);
const trimmed = (v: unknown) => (typeof v === 'string' ? v.trim() : '');

export function newBrandId(prefix: string): string {
  const uuid = globalThis.crypto?.randomUUID?.();
  return uuid ?? `${prefix}-${Date.now()}-${Math.random().toString(36).slice(2, 7)}`;
}

export function newPalette(name: string): BrandPalette {
  return { id: newBrandId('palette'), name, colors: ['#cf6d37', '#182026', '#ffffff'] };
}

export function newBrandProfile(name: string): BrandProfile {
  return {
    id: newBrandId('profile'),
    name,
    palettes: [
      { id: newBrandId('palette'), name: translate('account.brand.mainPalette'), colors: ['#cf6d37', '#182026', '#ffffff', '#f3f5f7'] },
    ],
    headingFont: 'Schibsted Grotesk',
    bodyFont: 'Schibsted Grotesk',
    favoriteFonts: ['Schibsted Grotesk', 'Avenir Next', 'Georgia'],
    logos: [],
  };
}

export function defaultBrandKit(): BrandProfiles {
  const profile = newBrandProfile(translate('account.brand.defaultProfile'));
  return { v: 2, profiles: [profile], activeProfileId: profile.id };
}

function validColors(value: unknown): string[] {
  return Array.isArray(value) ? value.filter((c): c is string => typeof c === 'string' && HEX.test(c)).slice(0, MAX_COLORS) : [];
}

function normalPalette(value: unknown, index: number): BrandPalette | null {
  if (!isRecord(value)) return null;
  const colors = validColors(value.colors);
  if (colors.length === 0) return null;
  const palette: BrandPalette = {
    id: trimmed(value.id) || newBrandId('palette'),
    name: trimmed(value.name) || translate('account.brand.paletteN', { n: index + 1 }),
    colors,
  };
  if (Array.isArray(value.colorNames)) {
    const names = value.colorNames.map((n) => (typeof n === 'string' ? n : '')).slice(0, colors.length);
    if (names.some(Boolean)) palette.colorNames = names;
  }
  return palette;
}

// A stored kit needs a string id and a numeric revision; unusable entries drop out.
export function readStoredKit(value: unknown): WorkspaceKit | null {
  if (!isRecord(value) || typeof value.id !== 'string' || typeof value.revision !== 'number') return null;
  const fonts = isRecord(value.fonts) ? value.fonts : {};
  const palette = Array.isArray(value.palette)
    ? value.palette
        .filter((e): e is Record<string, unknown> => isRecord(e) && typeof e.hex === 'string')
        .map((e) => ({ name: typeof e.name === 'string' ? e.name : '', hex: e.hex as string }))
    : [];
  const logos = Array.isArray(value.logos)
    ? value.logos
        .filter((e): e is Record<string, unknown> => isRecord(e) && typeof e.mediaId === 'string')
        .map((e) => ({
          mediaId: e.mediaId as string,
          url: typeof e.url === 'string' ? e.url : '',
          name: typeof e.name === 'string' ? e.name : '',
        }))
    : [];
  return {
    id: value.id,
    name: typeof value.name === 'string' ? value.name : '',
    palette,
    fonts: {
      heading: typeof fonts.heading === 'string' ? fonts.heading : null,
      body: typeof fonts.body === 'string' ? fonts.body : null,
    },
    logos,
    revision: value.revision,
    updatedAt: typeof value.updatedAt === 'string' ? value.updatedAt : null,
    isDefault: value.isDefault === true,
  };
}

function normalSource(value: unknown): BrandSource | undefined {
  if (!isRecord(value) || value.kind !== 'workspace' || !trimmed(value.workspaceId)) return undefined;
  const source: BrandSource = {
    kind: 'workspace',
    workspaceId: value.workspaceId as string,
    workspaceName: typeof value.workspaceName === 'string' ? value.workspaceName : '',
    kitId: typeof value.kitId === 'string' && value.kitId ? value.kitId : null,
    revision: typeof value.revision === 'number' && Number.isFinite(value.revision) ? value.revision : 0,
  };
  if (value.isDefault === true) source.isDefault = true;
  if (value.dirty === true) source.dirty = true;
  if (typeof value.syncedAt === 'number') source.syncedAt = value.syncedAt;
  const conflict = readStoredKit(value.conflict);
  if (conflict) source.conflict = conflict;
  return source;
}

function normalLogo(value: unknown): BrandLogo | null {
  if (!isRecord(value)) return null;
  const path = trimmed(value.path);
  const mediaId = trimmed(value.mediaId);
  const url = trimmed(value.url);
  if (!path && !(mediaId && url)) return null;
  const logo: BrandLogo = {
    id: trimmed(value.id) || newBrandId('logo'),
    name: trimmed(value.name) || path.slice(path.lastIndexOf('/') + 1) || translate('account.brand.logo'),
    path,
  };
  if (trimmed(value.thumbnailPath)) logo.thumbnailPath = value.thumbnailPath as string;
  if (mediaId) logo.mediaId = mediaId;
  if (url) logo.url = url;
  return logo;
}

export function normalizeBrandProfile(value: unknown, index: number): BrandProfile | null {
  if (!isRecord(value)) return null;
  const fallback = newBrandProfile(translate('account.brand.profileN', { n: index + 1 }));
  const source = normalSource(value.source);
  const palettes = Array.isArray(value.palettes)
    ? value.palettes.map(normalPalette).filter((p): p is BrandPalette => p !== null)
    : [];
  const headingFont = trimmed(value.headingFont) || fallback.headingFont;
  const bodyFont = trimmed(value.bodyFont) || fallback.bodyFont;
  const favoriteFonts = Array.isArray(value.favoriteFonts)
    ? [...new Set(value.favoriteFonts.map(trimmed).filter(Boolean))].slice(0, MAX_FONTS)
    : [...new Set([headingFont, bodyFont])];
  const logos = Array.isArray(value.logos)
    ? value.logos.map(normalLogo).filter((l): l is BrandLogo => l !== null).slice(0, MAX_LOGOS)
    : [];
  const profile: BrandProfile = {
    id: trimmed(value.id) || newBrandId('profile'),
    name: trimmed(value.name) || fallback.name,
    palettes: palettes.length > 0 || source ? palettes : fallback.palettes,
    headingFont,
    bodyFont,
    favoriteFonts,
    logos,
  };
  if (source) profile.source = source;
  return profile;
}

function kitFrom(value: unknown): BrandProfiles | null {
  if (!isRecord(value) || !Array.isArray(value.profiles)) return null;
  const profiles = value.profiles.map(normalizeBrandProfile).filter((p): p is BrandProfile => p !== null);
  if (profiles.length === 0) return null;
  const active = profiles.some((p) => p.id === value.activeProfileId) ? (value.activeProfileId as string) : profiles[0].id;
  return { v: 2, profiles, activeProfileId: active };
}

export function loadBrandKit(storage: KeyValueStorage = pageStorage()): BrandProfiles {
  try {
    const kit = kitFrom(readJson(storage, KIT_KEY));
    if (kit) return kit;
    const old = normalizeBrandProfile(readJson(storage, KIT_V1_KEY), 0);
    if (old) {
      const migrated: BrandProfiles = {
        v: 2,
        profiles: [{ ...old, name: translate('account.brand.defaultProfile') }],
        activeProfileId: old.id,
      };
      saveBrandKit(migrated, storage);
      return migrated;
    }
    const kitDefault = defaultBrandKit();
    const colors = validColors(readJson(storage, COLORS_KEY));
    if (colors.length > 0) kitDefault.profiles[0].palettes[0].colors = colors;
    return kitDefault;
  } catch {
    return defaultBrandKit();
  }
}

export function activeBrandProfile(kit: BrandProfiles): BrandProfile {
  return kit.profiles.find((p) => p.id === kit.activeProfileId) ?? kit.profiles[0];
}

export function brandColors(kit: BrandProfiles): string[] {
  return [...new Set(activeBrandProfile(kit).palettes.flatMap((p) => p.colors))];
}

export function brandLogosOnDisk(profile: BrandProfile): BrandLogo[] {
  return profile.logos.filter((logo) => logo.path !== '');
}

export function saveBrandKit(kit: BrandProfiles, storage: KeyValueStorage = pageStorage()): void {
  const text = JSON.stringify(kit);
  writeQuietly(storage, KIT_KEY, text);
  writeQuietly(storage, COLORS_KEY, JSON.stringify(brandColors(kit)));
  brandProfilesWrite(text).catch(() => {});
}

export function replaceActiveProfile(kit: BrandProfiles, profile: BrandProfile): BrandProfiles {
  const active = activeBrandProfile(kit);
  return { ...kit, profiles: kit.profiles.map((p) => (p.id === active.id ? profile : p)) };
}

export function markProfileDirty(kit: BrandProfiles, id: string): BrandProfiles {
  return {
    ...kit,
    profiles: kit.profiles.map((p) => (p.id === id && p.source && !p.source.dirty ? { ...p, source: { ...p.source, dirty: true } } : p)),
  };
}

export function brandProfileLabel(profile: BrandProfile): string {
  const source = profile.source;
  if (!source) return profile.name;
  const place = source.isDefault
    ? translate('account.brand.workspaceBrandLower')
    : source.workspaceName || translate('account.brand.theWorkspace');
  return `${profile.name} · ${place}`;
}

export function profileRank(profile: BrandProfile, workspaceId: string): number {
  const source = profile.source;
  if (!source) return 3;
  if (source.workspaceId !== workspaceId) return 2;
  return source.isDefault ? 0 : 1;
}

export function orderProfilesForWorkspace(kit: BrandProfiles, workspaceId: string): BrandProfile[] {
  return kit.profiles
    .map((profile, index) => ({ profile, index, rank: profileRank(profile, workspaceId) }))
    .sort((a, b) => a.rank - b.rank || a.index - b.index)
    .map((e) => e.profile);
}

let restoring: Promise<void> | null = null;

// Started once by the shell; views that need the file's kit wait for it.
export function restoreBrandKit(storage: KeyValueStorage = pageStorage()): Promise<void> {
  restoring = restoreFromFile(storage);
  return restoring;
}

export function brandKitReady(): Promise<void> {
  return restoring ?? Promise.resolve();
}

// At start the file wins over local storage; without a file the local kit is written to it.
async function restoreFromFile(storage: KeyValueStorage): Promise<void> {
  try {
    const text = await brandProfilesRead();
    if (text === null) {
      saveBrandKit(loadBrandKit(storage), storage);
      return;
    }
    const parsed = JSON.parse(text) as unknown;
    if (isRecord(parsed) && parsed.v === 2 && Array.isArray(parsed.profiles) && parsed.profiles.length > 0) {
      writeQuietly(storage, KIT_KEY, text);
      const kit = kitFrom(parsed);
      if (kit) writeQuietly(storage, COLORS_KEY, JSON.stringify(brandColors(kit)));
    }
  } catch {
    // local storage stays as it is
  }
}
