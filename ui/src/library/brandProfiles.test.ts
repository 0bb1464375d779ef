import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import { setLanguage } from '../i18n';
import { installFakeBridge } from '../ipc/fakeBridge';
import { memoryStorage } from '../store/storage';
import {
  COLORS_KEY,
  KIT_KEY,
  KIT_V1_KEY,
  brandColors,
  brandLogosOnDisk,
  brandProfileLabel,
  loadBrandKit,
  normalizeBrandProfile,
  orderProfilesForWorkspace,
  restoreBrandKit,
  type BrandProfile,
} from './brandProfiles';

beforeAll(() => setLanguage('en'));
let bridge = installFakeBridge();
afterEach(() => bridge.remove());

const color = (i: number) => `#${i.toString(16).padStart(6, '0')}`;

describe('normalising a stored profile', () => {
  it.each([
    {
      name: 'only invalid colours and no source: the default palette',
      value: { palettes: [{ colors: ['red', '#12345', 7] }] },
      check: (p: BrandProfile) => expect(p.palettes[0].colors).toEqual(['#cf6d37', '#182026', '#ffffff', '#f3f5f7']),
    },
    {
      name: 'only invalid colours with a workspace source: no palette at all',
      value: { palettes: [{ colors: ['red'] }], source: { kind: 'workspace', workspaceId: 'w1' } },
      check: (p: BrandProfile) => {
        expect(p.palettes).toEqual([]);
        expect(p.source).toEqual({ kind: 'workspace', workspaceId: 'w1', workspaceName: '', kitId: null, revision: 0 });
      },
    },
    {
      name: 'thirteen colours: the first twelve, case kept',
      value: { palettes: [{ colors: ['#ABCDEF', ...Array.from({ length: 12 }, (_, i) => color(i))] }] },
      check: (p: BrandProfile) => expect(p.palettes[0].colors).toEqual(['#ABCDEF', ...Array.from({ length: 11 }, (_, i) => color(i))]),
    },
    {
      name: 'thirty favourite fonts with blanks and repeats: twenty-four distinct',
      value: { favoriteFonts: [' A ', 'A', '', 3, ...Array.from({ length: 30 }, (_, i) => `F${i}`)] },
      check: (p: BrandProfile) => {
        expect(p.favoriteFonts).toHaveLength(24);
        expect(p.favoriteFonts.slice(0, 2)).toEqual(['A', 'F0']);
      },
    },
    {
      name: 'no favourite list: the heading and body pair once',
      value: { headingFont: ' Geist Mono ', bodyFont: 'Geist Mono' },
      check: (p: BrandProfile) => expect(p.favoriteFonts).toEqual(['Geist Mono']),
    },
    {
      name: 'logos need a path or both a media id and a URL',
      value: {
        logos: [
          { path: ' /logos/mark.png ' },
          { mediaId: 'm1', url: 'https://x/y.png' },
          { mediaId: 'm2' },
          { name: 'nothing' },
          'junk',
        ],
      },
      check: (p: BrandProfile) => {
        expect(p.logos.map((l) => [l.name, l.path, l.mediaId])).toEqual([
          ['mark.png', '/logos/mark.png', undefined],
          ['Logo', '', 'm1'],
        ]);
        expect(brandLogosOnDisk(p).map((l) => l.path)).toEqual(['/logos/mark.png']);
      },
    },
    {
      name: 'colour names are cut to the colours and kept only when one is set',
      value: { palettes: [{ colors: ['#111111', '#222222'], colorNames: ['Svart', 4, 'extra'] }, { colors: ['#333333'], colorNames: ['', ''] }] },
      check: (p: BrandProfile) => {
        expect(p.palettes[0].colorNames).toEqual(['Svart', '']);
        expect(p.palettes[1].colorNames).toBeUndefined();
        expect(p.palettes[1].name).toBe('Palette 2');
      },
    },
    {
      name: 'a conflict is kept only when it reads as a workspace kit',
      value: {
        source: {
          kind: 'workspace',
          workspaceId: 'w1',
          revision: 4,
          dirty: true,
          isDefault: false,
          conflict: { id: 'k1', revision: 5, palette: [{ name: 'a', hex: '#000000' }, { hex: 1 }], logos: [{ mediaId: 'm', url: 'u' }, {}] },
        },
      },
      check: (p: BrandProfile) =>
        expect(p.source).toEqual({
          kind: 'workspace',
          workspaceId: 'w1',
          workspaceName: '',
          kitId: null,
          revision: 4,
          dirty: true,
          conflict: {
            id: 'k1',
            name: '',
            palette: [{ name: 'a', hex: '#000000' }],
            fonts: { heading: null, body: null },
            logos: [{ mediaId: 'm', url: 'u', name: '' }],
            revision: 5,
            updatedAt: null,
            isDefault: false,
          },
        }),
    },
  ])('$name', ({ value, check }) => check(normalizeBrandProfile(value, 1)!));

  it('gives a profile without a name the numbered fallback and refuses what is no object', () => {
    expect(normalizeBrandProfile({}, 2)!.name).toBe('Profile 3');
    expect(normalizeBrandProfile('x', 0)).toBeNull();
    expect(normalizeBrandProfile([], 0)).toBeNull();
  });
});

describe('loading and restoring the kit', () => {
  it('falls back to the first profile when the active id names none', () => {
    const storage = memoryStorage();
    storage.setItem(KIT_KEY, JSON.stringify({ v: 2, activeProfileId: 'gone', profiles: [{ id: 'p1' }, { id: 'p2' }, 'junk'] }));
    const kit = loadBrandKit(storage);
    expect(kit.activeProfileId).toBe('p1');
    expect(kit.profiles.map((p) => p.id)).toEqual(['p1', 'p2']);
  });

  it('migrates an older single kit under the new key and to the file', async () => {
    bridge = installFakeBridge({ brand_profiles_write: () => null });
    const storage = memoryStorage();
    storage.setItem(KIT_V1_KEY, JSON.stringify({ name: 'Old', palettes: [{ colors: ['#010203'] }] }));
    const kit = loadBrandKit(storage);
    expect(kit.profiles).toHaveLength(1);
    expect(kit.profiles[0].name).toBe('My brand profile');
    expect(JSON.parse(storage.getItem(KIT_KEY)!)).toEqual(kit);
    expect(JSON.parse(storage.getItem(COLORS_KEY)!)).toEqual(['#010203']);
    await Promise.resolve();
    expect(bridge.called('brand_profiles_write').map((a) => JSON.parse(a.json as string))).toEqual([kit]);
  });

  it('takes only the stored colours into the default kit when nothing else is stored', () => {
    const storage = memoryStorage();
    storage.setItem(COLORS_KEY, JSON.stringify(['#111111', 'nope']));
    expect(loadBrandKit(storage).profiles[0].palettes[0].colors).toEqual(['#111111']);
    storage.setItem(COLORS_KEY, '{');
    expect(loadBrandKit(storage).profiles[0].palettes[0].colors).toHaveLength(4);
  });

  it('writes the local kit to disk when there is no file yet', async () => {
    bridge = installFakeBridge({ brand_profiles_read: () => null, brand_profiles_write: () => null });
    const storage = memoryStorage();
    storage.setItem(KIT_KEY, JSON.stringify({ v: 2, activeProfileId: 'p1', profiles: [{ id: 'p1', name: 'Local' }] }));
    await restoreBrandKit(storage);
    const [written] = bridge.called('brand_profiles_write');
    expect(JSON.parse(written.json as string).profiles[0].name).toBe('Local');
  });

  it('lets the file win at start, and ignores a file that is not a kit', async () => {
    const file = JSON.stringify({ v: 2, activeProfileId: 'f', profiles: [{ id: 'f', name: 'From file', palettes: [{ colors: ['#abcdef'] }] }] });
    bridge = installFakeBridge({ brand_profiles_read: () => file });
    const storage = memoryStorage();
    storage.setItem(KIT_KEY, JSON.stringify({ v: 2, activeProfileId: 'l', profiles: [{ id: 'l', name: 'Local' }] }));
    await restoreBrandKit(storage);
    expect(storage.getItem(KIT_KEY)).toBe(file);
    expect(JSON.parse(storage.getItem(COLORS_KEY)!)).toEqual(['#abcdef']);
    expect(loadBrandKit(storage).profiles[0].name).toBe('From file');

    for (const damaged of ['{"v":2,"profiles":[]}', '{"v":1,"profiles":[{}]}', 'not json']) {
      bridge.handlers.brand_profiles_read = () => damaged;
      await restoreBrandKit(storage);
      expect(storage.getItem(KIT_KEY)).toBe(file);
    }
  });
});

describe('using the kit', () => {
  const kit = loadBrandKit(memoryStorage());
  const ws = (id: string, extra: object = {}) => ({ kind: 'workspace' as const, workspaceId: id, workspaceName: `WS ${id}`, kitId: null, revision: 0, ...extra });
  const profiles: BrandProfile[] = [
    { ...kit.profiles[0], id: 'local', name: 'Local' },
    { ...kit.profiles[0], id: 'other', name: 'Other', source: ws('w2') },
    { ...kit.profiles[0], id: 'kit', name: 'Kit', source: ws('w1') },
    { ...kit.profiles[0], id: 'default', name: 'Default', source: ws('w1', { isDefault: true }) },
  ];

  it('orders profiles for a workspace: its default kit, its kits, other workspaces, local', () => {
    expect(orderProfilesForWorkspace({ ...kit, profiles }, 'w1').map((p) => p.id)).toEqual(['default', 'kit', 'other', 'local']);
  });

  it('labels workspace profiles with their place', () => {
    expect(profiles.map(brandProfileLabel)).toEqual(['Local', 'Other · WS w2', 'Kit · WS w1', "Default · the workspace's brand"]);
  });

  it('lists the distinct colours of the active profile in palette order', () => {
    const two = { ...profiles[0], palettes: [{ id: 'a', name: 'A', colors: ['#111111', '#222222'] }, { id: 'b', name: 'B', colors: ['#222222', '#333333'] }] };
    expect(brandColors({ v: 2, profiles: [two], activeProfileId: 'nope' })).toEqual(['#111111', '#222222', '#333333']);
  });
});
