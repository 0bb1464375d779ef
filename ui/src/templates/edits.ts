// The templates view's edits of carousel templates, as pure steps over the list.
import { copyTemplateName, newCustomTemplateId, type CarouselTemplate } from '../carousel';
import { translate } from '../i18n';
import type { BrandProfile } from '../library/brandProfiles';

export const TEMPLATE_FONTS: readonly string[] = [
  'Schibsted Grotesk',
  'Instrument Serif',
  'EB Garamond',
  'Fraunces Soft',
  'Bricolage Display',
  'Avenir Next',
  'Helvetica Neue',
  'Arial Black',
  'Georgia',
  'Times New Roman',
];

/** The ten families, then the UI's font list without them; the ten alone when the list cannot be had. */
export function templateFontChoices(uiFonts: readonly string[] | null): string[] {
  return [...TEMPLATE_FONTS, ...(uiFonts ?? []).filter((f) => !TEMPLATE_FONTS.includes(f))];
}

export interface ListChange {
  list: CarouselTemplate[];
  selectedId: string;
  toast?: string;
  savedMark?: boolean;
}

/** A new own template from the working copy: "copy" of an own one, "mine" of a built-in. */
export function saveAsNew(list: readonly CarouselTemplate[], working: CarouselTemplate, now: () => number = Date.now): ListChange {
  const name = working.custom ? copyTemplateName(working) : translate('start.templates.mineName', { name: working.name });
  const created: CarouselTemplate = { ...working, colors: [...working.colors], id: newCustomTemplateId(now), name, custom: true };
  return { list: [...list, created], selectedId: created.id, toast: translate('start.templates.saved', { name }) };
}

/** The main button: an own template is saved in place, a built-in becomes a new own one. */
export function saveWorkingCopy(list: readonly CarouselTemplate[], working: CarouselTemplate, now: () => number = Date.now): ListChange {
  if (!working.custom) return saveAsNew(list, working, now);
  return { list: list.map((t) => (t.id === working.id ? { ...working } : t)), selectedId: working.id, savedMark: true };
}

export function deleteOwnTemplate(list: readonly CarouselTemplate[], id: string): ListChange {
  const rest = list.filter((t) => t.id !== id);
  const firstBuiltIn = rest.find((t) => !t.custom);
  return { list: rest, selectedId: firstBuiltIn?.id ?? '', toast: translate('start.templates.removed') };
}

/** The profile's first three colours and its fonts; null when its first palette has fewer than three colours. */
export function fromProfile(working: CarouselTemplate, profile: BrandProfile | undefined): CarouselTemplate | null {
  const colors = profile?.palettes[0]?.colors ?? [];
  if (colors.length < 3) return null;
  return {
    ...working,
    colors: [colors[0], colors[1], colors[2]],
    headingFont: profile?.headingFont || working.headingFont,
    bodyFont: profile?.bodyFont || working.bodyFont,
  };
}

export const SAMPLE_PAGE = () =>
  JSON.stringify([{ heading: translate('start.templates.sampleHeading'), body: translate('start.templates.sampleBody') }]);
