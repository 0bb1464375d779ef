// The edits the brand profile editor makes, each answering a new value.
import { translate } from '../i18n';
import {
  MAX_COLORS,
  MAX_FONTS,
  MAX_LOGOS,
  NEW_COLOR,
  NEW_FONT,
  activeBrandProfile,
  brandProfileLabel,
  markProfileDirty,
  newBrandId,
  newBrandProfile,
  newPalette,
  orderProfilesForWorkspace,
  replaceActiveProfile,
  type BrandLogo,
  type BrandPalette,
  type BrandProfile,
  type BrandProfiles,
} from '../library/brandProfiles';

export function addProfile(kit: BrandProfiles): BrandProfiles {
  const profile = newBrandProfile(translate('account.brand.profileN', { n: kit.profiles.length + 1 }));
  return { ...kit, profiles: [...kit.profiles, profile], activeProfileId: profile.id };
}

// Only a local profile goes, and never the last one.
export function canRemoveProfile(kit: BrandProfiles): boolean {
  return kit.profiles.length > 1 && !activeBrandProfile(kit).source;
}

export function removeActiveProfile(kit: BrandProfiles): BrandProfiles {
  if (!canRemoveProfile(kit)) return kit;
  const active = activeBrandProfile(kit);
  const profiles = kit.profiles.filter((p) => p.id !== active.id);
  return { ...kit, profiles, activeProfileId: profiles[0].id };
}

export function chooseProfile(kit: BrandProfiles, id: string): BrandProfiles {
  return kit.profiles.some((p) => p.id === id) ? { ...kit, activeProfileId: id } : kit;
}

export interface ProfileChange {
  kit: BrandProfiles;
  // A workspace profile changed here is pushed to its workspace afterwards.
  push: string | null;
}

export function changeActiveProfile(kit: BrandProfiles, profile: BrandProfile): ProfileChange {
  const next = replaceActiveProfile(kit, profile);
  if (!profile.source) return { kit: next, push: null };
  return { kit: markProfileDirty(next, profile.id), push: profile.id };
}

function withPalette(profile: BrandProfile, index: number, change: (p: BrandPalette) => BrandPalette): BrandProfile {
  return { ...profile, palettes: profile.palettes.map((p, i) => (i === index ? change(p) : p)) };
}

export function addPalette(profile: BrandProfile): BrandProfile {
  return { ...profile, palettes: [...profile.palettes, newPalette(translate('account.brand.paletteN', { n: profile.palettes.length + 1 }))] };
}

export function removePalette(profile: BrandProfile, index: number): BrandProfile {
  if (profile.palettes.length <= 1) return profile;
  return { ...profile, palettes: profile.palettes.filter((_, i) => i !== index) };
}

export function renamePalette(profile: BrandProfile, index: number, name: string): BrandProfile {
  return withPalette(profile, index, (p) => ({ ...p, name }));
}

export function setColor(profile: BrandProfile, palette: number, color: number, hex: string): BrandProfile {
  if (!/^#[0-9a-f]{6}$/i.test(hex)) return profile;
  return withPalette(profile, palette, (p) => ({ ...p, colors: p.colors.map((c, i) => (i === color ? hex.toLowerCase() : c)) }));
}

export function addColor(profile: BrandProfile, palette: number): BrandProfile {
  return withPalette(profile, palette, (p) => {
    if (p.colors.length >= MAX_COLORS) return p;
    const next: BrandPalette = { ...p, colors: [...p.colors, NEW_COLOR] };
    if (p.colorNames) next.colorNames = [...p.colorNames, ''];
    return next;
  });
}

// The colour's name goes with it.
export function removeColor(profile: BrandProfile, palette: number, color: number): BrandProfile {
  return withPalette(profile, palette, (p) => {
    if (p.colors.length <= 1) return p;
    const next: BrandPalette = { ...p, colors: p.colors.filter((_, i) => i !== color) };
    if (p.colorNames) {
      const names = p.colorNames.filter((_, i) => i !== color);
      if (names.some(Boolean)) next.colorNames = names;
      else delete next.colorNames;
    }
    return next;
  });
}

export function setFavoriteFont(profile: BrandProfile, index: number, font: string): BrandProfile {
  return { ...profile, favoriteFonts: profile.favoriteFonts.map((f, i) => (i === index ? font : f)) };
}

export function addFavoriteFont(profile: BrandProfile): BrandProfile {
  if (profile.favoriteFonts.length >= MAX_FONTS) return profile;
  return { ...profile, favoriteFonts: [...profile.favoriteFonts, NEW_FONT] };
}

export function removeFavoriteFont(profile: BrandProfile, index: number): BrandProfile {
  return { ...profile, favoriteFonts: profile.favoriteFonts.filter((_, i) => i !== index) };
}

function logoName(path: string): string {
  const file = path.slice(path.lastIndexOf('/') + 1);
  const dot = file.lastIndexOf('.');
  return (dot > 0 ? file.slice(0, dot) : file) || translate('account.brand.logo');
}

// Of the chosen files only as many as still fit are considered; known paths are skipped.
export async function addLogos(
  profile: BrandProfile,
  chosen: readonly string[],
  makeThumb: (path: string) => Promise<string>,
): Promise<BrandProfile> {
  const room = Math.max(0, MAX_LOGOS - profile.logos.length);
  const known = new Set(profile.logos.map((l) => l.path));
  const fresh: BrandLogo[] = [];
  for (const path of chosen.slice(0, room)) {
    if (known.has(path)) continue;
    known.add(path);
    const logo: BrandLogo = { id: newBrandId('logo'), name: logoName(path), path };
    try {
      logo.thumbnailPath = await makeThumb(path);
    } catch {
      // the logo shows its file instead
    }
    fresh.push(logo);
  }
  return fresh.length === 0 ? profile : { ...profile, logos: [...profile.logos, ...fresh] };
}

export function renameLogo(profile: BrandProfile, id: string, name: string): BrandProfile {
  return { ...profile, logos: profile.logos.map((l) => (l.id === id ? { ...l, name } : l)) };
}

export function removeLogo(profile: BrandProfile, id: string): BrandProfile {
  return { ...profile, logos: profile.logos.filter((l) => l.id !== id) };
}

export interface ProfileChoice {
  id: string;
  label: string;
}

export interface ProfileGroup {
  label: string | null;
  choices: ProfileChoice[];
}

// One group per workspace (the active one first) and one for local profiles;
// a single group is shown without a heading.
export function profileGroups(kit: BrandProfiles, activeWorkspaceId: string): ProfileGroup[] {
  const groups: ProfileGroup[] = [];
  let lastKey: string | null = null;
  for (const profile of orderProfilesForWorkspace(kit, activeWorkspaceId)) {
    const key = profile.source ? `ws:${profile.source.workspaceId}` : 'local';
    if (key !== lastKey) {
      const label = profile.source
        ? translate('account.brand.inWorkspace', { name: profile.source.workspaceName || translate('account.brand.theWorkspace') })
        : translate('account.settings.localGroup');
      groups.push({ label, choices: [] });
      lastKey = key;
    }
    groups[groups.length - 1].choices.push({ id: profile.id, label: brandProfileLabel(profile) });
  }
  if (groups.length === 1) return [{ label: null, choices: kit.profiles.map((p) => ({ id: p.id, label: brandProfileLabel(p) })) }];
  return groups;
}
