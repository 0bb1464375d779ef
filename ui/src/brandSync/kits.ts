// Brand kits of a Kestro workspace and the brand profiles linked to them: reading
// the service's kits, the body sent for a profile, a profile made from a kit and
// the plan that brings profiles and a listing together.
import { translate } from '../i18n';
import {
  MAX_COLORS,
  newBrandId,
  type BrandLogo,
  type BrandPalette,
  type BrandProfile,
  type WorkspaceKit,
} from '../library/brandProfiles';

export interface WorkspaceRef {
  id: string;
  name: string;
}

export interface KitBody {
  name: string;
  palette: { name: string; hex: string }[];
  fonts: { heading: string | null; body: string | null };
  logos: { media_id: string; name: string }[];
}

export type KitSyncAction =
  | { type: 'create' | 'detach' | 'push'; profileId: string }
  | { type: 'conflict' | 'update'; profileId: string; kit: WorkspaceKit }
  | { type: 'add'; kit: WorkspaceKit };

export const DEFAULT_HEADING_FONT = 'Schibsted Grotesk';
const HEX = /^#[0-9a-f]{6}$/i;

const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);
const text = (v: unknown) => (typeof v === 'string' ? v.trim() : '');
const fontOrNull = (v: unknown) => text(v) || null;

function idText(v: unknown): string {
  if (typeof v === 'string') return v.trim();
  if (typeof v === 'number' && Number.isFinite(v)) return String(v);
  return '';
}

/** A kit as the service sends it, or null when it has no id. */
export function readWorkspaceKit(value: unknown): WorkspaceKit | null {
  if (!isRecord(value)) return null;
  const id = idText(value.id);
  if (!id) return null;
  const palette = Array.isArray(value.palette)
    ? value.palette.flatMap((e) => {
        if (!isRecord(e)) return [];
        const hex = text(e.hex);
        return HEX.test(hex) ? [{ name: text(e.name), hex: hex.toLowerCase() }] : [];
      })
    : [];
  const fonts = isRecord(value.fonts) ? value.fonts : {};
  const logos = Array.isArray(value.logos)
    ? value.logos.flatMap((e) => {
        if (!isRecord(e)) return [];
        const mediaId = idText(e.media_id);
        const url = text(e.url);
        return mediaId && url ? [{ mediaId, url, name: text(e.name) || translate('account.brand.logo') }] : [];
      })
    : [];
  return {
    id,
    name: text(value.name) || translate('account.brand.brand'),
    palette,
    fonts: { heading: fontOrNull(fonts.heading), body: fontOrNull(fonts.body) },
    logos,
    revision: typeof value.revision === 'number' && Number.isFinite(value.revision) ? value.revision : 0,
    updatedAt: text(value.updated_at) || null,
    isDefault: value.is_default === true,
  };
}

/** The readable kits of a listing, the default kit first and the rest in listing order. */
export function readKitList(value: unknown): WorkspaceKit[] {
  const list = isRecord(value) && Array.isArray(value.kits) ? value.kits : [];
  const kits = list.map(readWorkspaceKit).filter((k): k is WorkspaceKit => k !== null);
  const first = kits.findIndex((k) => k.isDefault);
  return first <= 0 ? kits : [kits[first], ...kits.slice(0, first), ...kits.slice(first + 1)];
}

/** Every colour of every palette in order, named by its colour name or else its palette's name. */
export function flatPalette(profile: Pick<BrandProfile, 'palettes'>): { name: string; hex: string }[] {
  return profile.palettes.flatMap((p) => p.colors.map((hex, i) => ({ name: p.colorNames?.[i] || p.name, hex: hex.toLowerCase() })));
}

export function kitBody(profile: BrandProfile): KitBody {
  return {
    name: profile.name.trim() || translate('account.brand.brand'),
    palette: flatPalette(profile),
    fonts: { heading: profile.headingFont || null, body: profile.bodyFont || null },
    logos: profile.logos.filter((l) => l.mediaId).map((l) => ({ media_id: l.mediaId!, name: l.name })),
  };
}

export function kitSignature(profile: BrandProfile): string {
  return JSON.stringify(kitBody(profile));
}

function samePalette(a: { name: string; hex: string }[], b: { name: string; hex: string }[]): boolean {
  return a.length === b.length && a.every((e, i) => e.hex === b[i].hex && e.name === b[i].name);
}

function chunks<T>(list: T[], size: number): T[][] {
  const out: T[][] = [];
  for (let i = 0; i < list.length; i += size) out.push(list.slice(i, i + size));
  return out;
}

/** The kit's colours as palettes: the existing ones while they say the same, else regrouped by name. */
export function palettesFromKit(kit: WorkspaceKit, existing: BrandProfile | null): BrandPalette[] {
  if (existing && samePalette(flatPalette(existing), kit.palette)) return existing.palettes;
  const out: BrandPalette[] = [];
  let loose: { name: string; hex: string }[] = [];
  let looseCount = 0;
  const flushLoose = () => {
    for (const part of chunks(loose, MAX_COLORS)) {
      looseCount++;
      const palette: BrandPalette = {
        id: newBrandId('palette'),
        name: looseCount === 1 ? translate('account.brand.colors') : translate('account.brand.colorsN', { n: looseCount }),
        colors: part.map((e) => e.hex),
      };
      if (part.some((e) => e.name)) palette.colorNames = part.map((e) => e.name);
      out.push(palette);
    }
    loose = [];
  };
  const groups: { name: string; hex: string }[][] = [];
  for (const entry of kit.palette) {
    const last = groups[groups.length - 1];
    if (last && last[0].name === entry.name) last.push(entry);
    else groups.push([entry]);
  }
  for (const group of groups) {
    if (group.length < 2 || !group[0].name) {
      loose.push(...group);
      continue;
    }
    flushLoose();
    chunks(group, MAX_COLORS).forEach((part, i) =>
      out.push({ id: newBrandId('palette'), name: i === 0 ? group[0].name : `${group[0].name} ${i + 1}`, colors: part.map((e) => e.hex) }),
    );
  }
  flushLoose();
  return out;
}

export function profileFromKit(kit: WorkspaceKit, workspace: WorkspaceRef, existing: BrandProfile | null, now: number): BrandProfile {
  const headingFont = kit.fonts.heading ?? existing?.headingFont ?? DEFAULT_HEADING_FONT;
  const bodyFont = kit.fonts.body ?? existing?.bodyFont ?? headingFont;
  const logos: BrandLogo[] = kit.logos.map((l) => {
    const known = existing?.logos.find((e) => e.mediaId === l.mediaId);
    if (known) return { ...known, name: l.name, url: l.url };
    return { id: newBrandId('logo'), name: l.name, path: '', mediaId: l.mediaId, url: l.url };
  });
  return {
    id: existing?.id ?? newBrandId('profile'),
    name: kit.name,
    palettes: palettesFromKit(kit, existing),
    headingFont,
    bodyFont,
    favoriteFonts: existing && existing.favoriteFonts.length > 0 ? existing.favoriteFonts : [...new Set([headingFont, bodyFont])],
    logos,
    source: {
      kind: 'workspace',
      workspaceId: workspace.id,
      workspaceName: workspace.name,
      kitId: kit.id,
      revision: kit.revision,
      ...(kit.isDefault ? { isDefault: true as const } : {}),
      syncedAt: now,
    },
  };
}

// A linked profile whose kit is missing from a listing is always kept as a local
// profile: a listing cut short must never cost the person a profile.
export function planKitSync(profiles: readonly BrandProfile[], kits: readonly WorkspaceKit[], workspaceId: string): KitSyncAction[] {
  const actions: KitSyncAction[] = [];
  const matched = new Set<string>();
  for (const profile of profiles) {
    const source = profile.source;
    if (!source || source.workspaceId !== workspaceId) continue;
    if (!source.kitId) {
      actions.push({ type: 'create', profileId: profile.id });
      continue;
    }
    const kit = kits.find((k) => k.id === source.kitId);
    if (!kit) {
      actions.push({ type: 'detach', profileId: profile.id });
      continue;
    }
    matched.add(kit.id);
    if (source.conflict) {
      if (kit.revision !== source.conflict.revision) actions.push({ type: 'conflict', profileId: profile.id, kit });
    } else if (source.dirty) {
      actions.push(kit.revision === source.revision ? { type: 'push', profileId: profile.id } : { type: 'conflict', profileId: profile.id, kit });
    } else if (kit.revision !== source.revision) {
      actions.push({ type: 'update', profileId: profile.id, kit });
    }
  }
  for (const kit of kits) if (!matched.has(kit.id)) actions.push({ type: 'add', kit });
  return actions;
}
