// The brand tools: list_brand_profiles and apply_brand_profile (the editor's
// own profile rule on one page or all, one undo step).
import type { AppContext } from '../../appContext';
import { applyProfileToCanvas, paletteRoles, type ProfileApplication } from '../../editor/images/brandApply';
import { activeBrandProfile, type BrandProfile, type BrandProfiles } from '../../library/brandProfiles';
import type { DesignPage } from '../../project';
import type { ToolDefinition } from '../registry';
import { boolean, IDEMPOTENT_EDIT, object, READ, string } from '../schema';
import { editResult, optionalPage } from '../shared';
import { ToolError } from '../toolError';

export type ProfileSource =
  | { type: 'local' }
  | { type: 'workspace'; workspace: string; isDefault: boolean; sync: 'conflict' | 'pending' | 'synced' };

export function profileSource(profile: BrandProfile): ProfileSource {
  const source = profile.source;
  if (!source) return { type: 'local' };
  const sync = source.conflict ? 'conflict' : source.dirty || !source.kitId ? 'pending' : 'synced';
  return { type: 'workspace', workspace: source.workspaceName, isDefault: source.isDefault === true, sync };
}

function readKit(context: AppContext): BrandProfiles {
  return context.data.brandKit();
}

export const listBrandProfiles: ToolDefinition = {
  name: 'list_brand_profiles',
  title: 'List brand profiles',
  description:
    "Lists the person's brand profiles: colours (the first palette), all palettes, heading and body fonts and logo names. source.type 'local' is a profile kept on this device; 'workspace' is a brand kit of the Kestro workspace, synced with Zovidi and the person's other devices (source.sync says whether it is synced, pending or in conflict; isDefault marks the workspace's own brand). create_instagram_carousel uses the active profile unless told otherwise; apply_brand_profile restyles the open design.",
  inputSchema: object({}),
  annotations: { ...READ, title: 'List brand profiles' },
  async run(_args, context) {
    const kit = readKit(context);
    return {
      result: {
        activeProfileId: kit.activeProfileId,
        profiles: kit.profiles.map((p) => ({
          id: p.id,
          name: p.name,
          colors: [...(p.palettes[0]?.colors ?? [])],
          palettes: p.palettes.map((palette) => ({ name: palette.name, colors: [...palette.colors] })),
          headingFont: p.headingFont,
          bodyFont: p.bodyFont,
          logos: p.logos.map((l) => l.name),
          source: profileSource(p),
        })),
      },
    };
  },
};

export const NOTHING_TO_APPLY = 'Nothing to apply: set fonts or colors to true.';

/** How a profile is applied: fonts unless false, colours only when true and the first palette has any. */
export function profileApplication(profile: BrandProfile, fonts: boolean, colors: boolean): ProfileApplication {
  const roles = colors ? paletteRoles(profile.palettes[0]?.colors ?? []) : null;
  return {
    ...(fonts ? { fonts: { heading: profile.headingFont, body: profile.bodyFont } } : {}),
    ...(roles ? { roles } : {}),
  };
}

export const applyBrandProfile: ToolDefinition = {
  name: 'apply_brand_profile',
  title: 'Apply a brand profile',
  description:
    "Restyles the open design with a brand profile: fonts are chosen by text size and weight (large or bold text gets the heading font, the rest the body font); with colors true every colour is mapped by lightness to the palette (dark for text-dark colours, light for surfaces, the accent for the rest), alpha kept. Photos are never recoloured. One page (default: the open one) or allPages; the whole change is one undo step. Default profile: the design's own, else the active one (list_brand_profiles).",
  inputSchema: object({
    brandProfileId: string('Id from list_brand_profiles. Default: the design\'s profile, else the active one.', { minLength: 1, maxLength: 120 }),
    page: optionalPage(),
    allPages: boolean('Apply to every page (default false).'),
    fonts: boolean('Set heading and body fonts (default true).'),
    colors: boolean('Map colours to the palette (default false).'),
  }),
  annotations: { ...IDEMPOTENT_EDIT, title: 'Apply a brand profile' },
  async run(args, context) {
    return editResult(context, async (live, before) => {
      const kit = readKit(context);
      const id = (args.brandProfileId as string | undefined) ?? before.brandProfileId ?? activeBrandProfile(kit)?.id ?? '';
      const profile = kit.profiles.find((p) => p.id === id);
      if (!profile) throw new ToolError(`No brand profile has id "${id}". Call list_brand_profiles for the ids.`);
      const fonts = args.fonts !== false;
      const colors = args.colors === true;
      if (!fonts && !colors) throw new ToolError(NOTHING_TO_APPLY);
      const count = before.pages.length;
      const page = args.page as number | undefined;
      if (page !== undefined && page > count) {
        throw new ToolError(`Page ${page} does not exist; the design has ${count} ${count === 1 ? 'page' : 'pages'}.`);
      }
      const targets = args.allPages === true ? before.pages.map((_, i) => i) : [page !== undefined ? page - 1 : live.activePage()];
      const how = profileApplication(profile, fonts, colors);
      const chosen = new Set(targets);
      const pages = before.pages.map((p, i): DesignPage => {
        if (!chosen.has(i)) return p;
        const { thumbnail: _dropped, ...rest } = p;
        return { ...rest, canvas: applyProfileToCanvas(p.canvas, how) };
      });
      const committed = { ...before, brandProfileId: profile.id, pages };
      await live.commit(committed, { label: `Profil · ${profile.name}`, focusPageId: pages[targets[0]].id });
      return {
        fields: {
          brandProfile: { id: profile.id, name: profile.name, source: profileSource(profile).type },
          pagesStyled: targets.map((i) => i + 1),
          fonts,
          colors,
        },
        next: 'Check the result with render_preview.',
        committed,
      };
    });
  },
};

export const brandTools: ToolDefinition[] = [listBrandProfiles, applyBrandProfile];
