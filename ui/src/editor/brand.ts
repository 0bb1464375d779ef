// What the editor reads of the brand kit: the active profile, its colours and
// fonts. One place, so the editor follows the brand model wherever it lives.
import { activeBrandProfile, loadBrandKit, saveBrandKit, type BrandProfile } from '../library/brandProfiles';
import { builtInFontFaces } from '../fonts';

export type { BrandProfile };

export function brandProfiles(): BrandProfile[] {
  return loadBrandKit().profiles;
}

export function activeProfile(): BrandProfile | null {
  try {
    return activeBrandProfile(loadBrandKit());
  } catch {
    return null;
  }
}

export function profileById(id: string | undefined | null): BrandProfile | null {
  if (!id) return activeProfile();
  return brandProfiles().find((p) => p.id === id) ?? activeProfile();
}

/** Stores a profile as the kit's active one. */
export function setActiveProfile(id: string): void {
  const kit = loadBrandKit();
  if (!kit.profiles.some((p) => p.id === id)) return;
  saveBrandKit({ ...kit, activeProfileId: id });
}

export function profileColors(profile: BrandProfile | null): string[] {
  if (!profile) return [];
  return [...new Set(profile.palettes.flatMap((p) => p.colors))];
}

export const DEFAULT_FONT = 'Schibsted Grotesk';

/**
 * The font menu: the profile's heading, body and favourite fonts, then the
 * carried and installed families, without repeats.
 */
export function fontMenu(profile: BrandProfile | null, families: readonly string[]): string[] {
  const first = profile ? [profile.headingFont, profile.bodyFont, ...profile.favoriteFonts] : [];
  const carried = Object.keys(builtInFontFaces);
  const seen = new Set<string>();
  const out: string[] = [];
  for (const name of [...first, ...families, ...carried]) {
    const n = typeof name === 'string' ? name.trim() : '';
    if (!n || seen.has(n)) continue;
    seen.add(n);
    out.push(n);
  }
  return out;
}
