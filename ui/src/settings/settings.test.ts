import { beforeAll, describe, expect, it, vi } from 'vitest';
import { setLanguage } from '../i18n';
import type { ExportPreset } from '../ipc/types';
import { createAppStore } from '../store';
import { builtInPresets } from '../store/presets';
import { memoryStorage } from '../store/storage';
import { defaultBrandKit, newBrandProfile, type BrandProfile, type BrandProfiles, type BrandSource } from '../library/brandProfiles';
import * as edit from './brandEdits';
import { canSavePreset, newPreset, parseSize, presetSummary, sizeFieldShown, withSavedPreset } from './presetForm';
import { sectionScrollTop } from './SettingsView';

beforeAll(() => setLanguage('en'));

const profile = (fields: Partial<BrandProfile> = {}): BrandProfile => ({ ...newBrandProfile('P'), ...fields });
const logos = (n: number) => Array.from({ length: n }, (_, i) => ({ id: `l${i}`, name: `L${i}`, path: `/logo${i}.png` }));

describe('brand profile limits', () => {
  it('considers only as many chosen logos as still fit, skipping one already there', async () => {
    const thumb = vi.fn(async (p: string) => `${p}.thumb`);
    const eleven = profile({ logos: logos(11) });
    expect(await edit.addLogos(eleven, ['/logo3.png', '/new.png', '/other.png'], thumb)).toBe(eleven);
    const added = await edit.addLogos(eleven, ['/brand/Mark.final.webp', '/x.png'], thumb);
    expect(added.logos).toHaveLength(12);
    expect(added.logos[11]).toMatchObject({ name: 'Mark.final', path: '/brand/Mark.final.webp', thumbnailPath: '/brand/Mark.final.webp.thumb' });
  });

  it('keeps a logo whose thumbnail fails, without a thumbnail', async () => {
    const added = await edit.addLogos(profile(), ['/a.png'], async () => Promise.reject('err.decode'));
    expect(added.logos[0].thumbnailPath).toBeUndefined();
  });

  it('never removes the only colour, palette or profile', () => {
    const one = profile({ palettes: [{ id: 'p', name: 'Only', colors: ['#000000'] }] });
    expect(edit.removeColor(one, 0, 0)).toEqual(one);
    expect(edit.removePalette(one, 0)).toEqual(one);
    const kit = defaultBrandKit();
    expect(edit.canRemoveProfile(kit)).toBe(false);
    expect(edit.removeActiveProfile(kit)).toBe(kit);
  });

  it('removes a colour together with its name, and drops the names when none is left', () => {
    const named = profile({ palettes: [{ id: 'p', name: 'N', colors: ['#111111', '#222222'], colorNames: ['', 'Night'] }] });
    const without = edit.removeColor(named, 0, 1);
    expect(without.palettes[0]).toEqual({ id: 'p', name: 'N', colors: ['#111111'] });
    const kept = edit.removeColor(named, 0, 0);
    expect(kept.palettes[0].colorNames).toEqual(['Night']);
  });

  it('adds colours up to 12 and fonts up to 24', () => {
    let p = profile();
    for (let i = 0; i < 20; i++) p = edit.addColor(p, 0);
    expect(p.palettes[0].colors).toHaveLength(12);
    for (let i = 0; i < 30; i++) p = edit.addFavoriteFont(p);
    expect(p.favoriteFonts).toHaveLength(24);
    expect(p.favoriteFonts.at(-1)).toBe('Helvetica Neue');
  });

  it('names new profiles and palettes by their number and makes the new profile active', () => {
    const kit = edit.addProfile(defaultBrandKit());
    expect(kit.profiles[1].name).toBe('Profile 2');
    expect(kit.activeProfileId).toBe(kit.profiles[1].id);
    expect(edit.addPalette(profile()).palettes[1]).toMatchObject({ name: 'Palette 2', colors: ['#cf6d37', '#182026', '#ffffff'] });
  });

  it('removes only a local active profile and makes the first remaining one active', () => {
    const local = edit.addProfile(defaultBrandKit());
    const after = edit.removeActiveProfile(local);
    expect(after.profiles).toHaveLength(1);
    expect(after.activeProfileId).toBe(after.profiles[0].id);
    const shared: BrandProfiles = {
      ...local,
      profiles: local.profiles.map((p, i) => (i === 1 ? { ...p, source: { kind: 'workspace', workspaceId: 'w', workspaceName: 'W', kitId: 'k', revision: 1 } } : p)),
    };
    expect(edit.canRemoveProfile(shared)).toBe(false);
  });

  it('marks a changed workspace profile and asks for its push; a local one saves only', () => {
    const kit = defaultBrandKit();
    const local = edit.changeActiveProfile(kit, { ...kit.profiles[0], name: 'Renamed' });
    expect(local.push).toBeNull();
    const ws = { ...kit.profiles[0], source: { kind: 'workspace' as const, workspaceId: 'w', workspaceName: 'W', kitId: 'k', revision: 2 } };
    const shared = edit.changeActiveProfile({ ...kit, profiles: [ws] }, { ...ws, name: 'Renamed' });
    expect(shared.push).toBe(ws.id);
    expect(shared.kit.profiles[0].source?.dirty).toBe(true);
  });

  it('groups the profile choice by workspace, the active workspace first, and local last', () => {
    const src = (workspaceId: string, workspaceName: string, isDefault = false): BrandSource => ({
      kind: 'workspace',
      workspaceId,
      workspaceName,
      kitId: 'k',
      revision: 1,
      ...(isDefault ? { isDefault: true as const } : {}),
    });
    const kit: BrandProfiles = {
      v: 2,
      activeProfileId: 'a',
      profiles: [
        profile({ id: 'a', name: 'Mine' }),
        profile({ id: 'b', name: 'Other', source: src('w2', 'Beta') }),
        profile({ id: 'c', name: 'Extra', source: src('w1', 'Alpha') }),
        profile({ id: 'd', name: 'Brand', source: src('w1', 'Alpha', true) }),
      ],
    };
    expect(edit.profileGroups(kit, 'w1')).toEqual([
      { label: 'In Alpha', choices: [{ id: 'd', label: "Brand · the workspace's brand" }, { id: 'c', label: 'Extra · Alpha' }] },
      { label: 'In Beta', choices: [{ id: 'b', label: 'Other · Beta' }] },
      { label: 'On this device', choices: [{ id: 'a', label: 'Mine' }] },
    ]);
    expect(edit.profileGroups(defaultBrandKit(), 'w1')[0].label).toBeNull();
  });
});

describe('export formats', () => {
  const preset = (fields: Partial<ExportPreset>): ExportPreset => ({ ...newPreset(), ...fields });

  it.each<[Partial<ExportPreset>, string]>([
    [{ id: 'ig-feed', fit: 'width', width: 1080, quality: 92 }, 'Page format · JPEG 92'],
    [{ fit: 'width', width: 1200, format: 'webp', quality: 82, suffix: '-web' }, '1200 px wide · WEBP 82 · -web'],
    [{ fit: 'height', height: 900, format: 'png' }, '900 px high · PNG'],
    [{ fit: 'cover', width: 1080, height: 1350, quality: 85, suffix: '-ig' }, '1080 × 1350 · JPEG 85 · -ig'],
  ])('summarises %o as %s', (fields, text) => expect(presetSummary(preset(fields))).toBe(text));

  it('creates a new format that stays in the list as it is when cancelled', () => {
    const store = createAppStore({ storage: memoryStorage(), prefersDark: () => false, setThemeAttribute: () => {}, ksAccount: vi.fn(), workLink: { get: () => null, set: () => {} } });
    const fresh = newPreset();
    store.getState().setPresets([...store.getState().presets, fresh]);
    expect(store.getState().presets.at(-1)).toMatchObject({ name: 'New format', width: 1200, height: null, fit: 'width', format: 'jpeg', quality: 85 });
  });

  it('keeps the width of a preset switched to fit "height" while its field shows empty', () => {
    const switched = preset({ fit: 'height', width: 1200, height: 800 });
    expect(sizeFieldShown(switched, 'width')).toEqual({ value: '', disabled: true });
    expect(sizeFieldShown(switched, 'height')).toEqual({ value: '800', disabled: false });
    expect(withSavedPreset([switched], switched)[0].width).toBe(1200);
  });

  it('saves only with a name and the sizes the fit needs', () => {
    expect(canSavePreset(preset({ name: '  ' }))).toBe(false);
    expect(canSavePreset(preset({ fit: 'width', width: null }))).toBe(false);
    expect(canSavePreset(preset({ fit: 'height', width: null, height: 500 }))).toBe(true);
    expect(canSavePreset(preset({ fit: 'cover', width: 10, height: null }))).toBe(false);
    expect(['', ' ', '0', '-4', '2.5', 'x'].map(parseSize)).toEqual([null, null, null, null, null, null]);
    expect(parseSize(' 640 ')).toBe(640);
  });

  it('replaces a saved preset of the same id, or appends a new one', () => {
    const list = builtInPresets();
    const changed = { ...list[1], name: 'Mine' };
    expect(withSavedPreset(list, changed).map((p) => p.name)[1]).toBe('Mine');
    expect(withSavedPreset(list, preset({})).length).toBe(list.length + 1);
  });

  it('restoring the defaults keeps the selection, dropping ids that are gone', () => {
    const store = createAppStore({ storage: memoryStorage(), prefersDark: () => false, setThemeAttribute: () => {}, ksAccount: vi.fn(), workLink: { get: () => null, set: () => {} } });
    const own = newPreset();
    store.getState().setPresets([...store.getState().presets, own]);
    store.getState().toggleSelected(own.id);
    store.getState().toggleSelected('web');
    store.getState().setPresets(builtInPresets());
    expect(store.getState().selectedIds).toEqual(['ig-feed', 'web']);
  });
});

describe('section links', () => {
  it('put the section 12 px below the top of the page, never above 0', () => {
    expect(sectionScrollTop(500, 100, 40)).toBe(428);
    expect(sectionScrollTop(105, 100, 0)).toBe(0);
  });
});
