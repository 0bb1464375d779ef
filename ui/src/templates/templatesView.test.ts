import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import { allCarouselTemplates, builtInCarouselTemplates, type CarouselTemplate } from '../carousel';
import { setLanguage } from '../i18n';
import type { BrandProfile } from '../library/brandProfiles';
import { memoryStorage } from '../store/storage';
import { deleteOwnTemplate, fromProfile, saveAsNew, saveWorkingCopy, templateFontChoices, TEMPLATE_FONTS } from './edits';
import { forgetPackFontsForTests, loadPackFonts } from './packFonts';

beforeAll(() => setLanguage('en'));
afterEach(() => forgetPackFontsForTests());

const clock = () => 1_700_000_000_000;
const builtIns = () => allCarouselTemplates(memoryStorage());

describe('editing carousel templates', () => {
  it('saves a built-in as an own template named "mine" and selects it', () => {
    const list = builtIns();
    const magazine = list[0];
    const change = saveWorkingCopy(list, { ...magazine, colors: ['#000000', '#ffffff', '#ff0000'] }, clock);
    const added = change.list[change.list.length - 1];
    expect(added).toMatchObject({ name: 'Magazine — mine', custom: true, styleId: 'magazine', colors: ['#000000', '#ffffff', '#ff0000'] });
    expect(added.id).not.toBe(magazine.id);
    expect(change.selectedId).toBe(added.id);
    expect(change.toast).toBe('Template "Magazine — mine" saved.');
    expect(change.list.filter((t) => t.custom)).toHaveLength(1);
  });

  it('saves an own template in place with the saved mark, and "save as new" copies it by name', () => {
    const own: CarouselTemplate = { ...builtIns()[1], id: 'egen-1', name: 'Autumn', custom: true };
    const list = [...builtIns(), own];
    const saved = saveWorkingCopy(list, { ...own, name: 'Autumn 2' });
    expect(saved.savedMark).toBe(true);
    expect(saved.list.filter((t) => t.custom).map((t) => t.name)).toEqual(['Autumn 2']);
    const copy = saveAsNew(list, own, clock);
    expect(copy.list.filter((t) => t.custom).map((t) => t.name)).toEqual(['Autumn', 'Autumn copy']);
  });

  it('selects the first built-in after deleting the selected own template', () => {
    const own: CarouselTemplate = { ...builtIns()[2], id: 'egen-2', name: 'Mine', custom: true };
    const change = deleteOwnTemplate([...builtIns(), own], 'egen-2');
    expect(change.selectedId).toBe('magazine');
    expect(change.list.some((t) => t.id === 'egen-2')).toBe(false);
    expect(change.toast).toBe('Template removed.');
  });

  it.each([
    ['two colours leave the copy unchanged', [['#111111', '#222222']], 'Inter', null],
    ['no palette', [], 'Inter', null],
    ['three colours and the fonts', [['#111111', '#222222', '#333333', '#444444']], 'Inter', ['#111111', '#222222', '#333333']],
    ['a profile without fonts keeps the template fonts', [['#111111', '#222222', '#333333']], '', ['#111111', '#222222', '#333333']],
  ])('from the profile: %s', (_name, palettes, font, colors) => {
    const working = builtInCarouselTemplates()[0];
    const profile = { palettes: palettes.map((c) => ({ id: 'p', name: 'P', colors: c })), headingFont: font, bodyFont: font } as unknown as BrandProfile;
    const next = fromProfile(working, profile);
    if (colors === null) expect(next).toBeNull();
    else {
      expect(next?.colors).toEqual(colors);
      expect(next?.headingFont).toBe(font || working.headingFont);
      expect(next?.bodyFont).toBe(font || working.bodyFont);
    }
  });

  it('offers the ten families first, then the UI list without repeats', () => {
    expect(templateFontChoices(null)).toEqual(TEMPLATE_FONTS);
    expect(templateFontChoices(['Georgia', 'Inter', 'Schibsted Grotesk', 'Noto Sans'])).toEqual([...TEMPLATE_FONTS, 'Inter', 'Noto Sans']);
  });
});

describe('pack fonts', () => {
  const font = (family: string, src = 'data:font/ttf;base64,AA') => ({ family, weight: '400', style: 'normal' as const, src });

  it('registers each face once, and tries a failed one again', async () => {
    const loads: string[] = [];
    let fail = true;
    const host = {
      load: async (f: { family: string }) => {
        loads.push(f.family);
        if (f.family === 'Bad' && fail) throw new Error('broken');
      },
    };
    const fonts = async () => [font('Good'), font('Good'), font('Bad')];
    await expect(loadPackFonts(fonts, host)).rejects.toThrow('broken');
    fail = false;
    await loadPackFonts(fonts, host);
    expect(loads).toEqual(['Good', 'Bad', 'Bad']);
  });

  it('fails with the family named when a face does not load in time', async () => {
    const host = { load: () => new Promise<void>(() => {}) };
    await expect(loadPackFonts(async () => [font('Slow Serif')], host, 20)).rejects.toThrow('The font Slow Serif could not be opened in time.');
  });
});
