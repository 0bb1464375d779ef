import { beforeAll, describe, expect, it } from 'vitest';
import { setLanguage } from '../i18n';
import { memoryStorage } from '../store/storage';
import { COLORS_KEY, KIT_KEY, KIT_V1_KEY, loadBrandKit } from './brandKit';
import { flushAll, registerFlush } from './flush';
import { interceptDrop, registerDropInterceptor, viewForDocument } from './reel';

beforeAll(() => setLanguage('en'));

describe('flush registry', () => {
  it('answers true only when every participant does; a throwing one counts as false', async () => {
    expect(await flushAll()).toBe(true);
    const good = registerFlush(async () => true);
    const bad = registerFlush(() => {
      throw new Error('boom');
    });
    expect(await flushAll()).toBe(false);
    bad();
    expect(await flushAll()).toBe(true);
    good();
  });
});

describe('reel interfaces', () => {
  it('asks drop interceptors newest first and stops at the first that takes the drop', () => {
    const asked: string[] = [];
    const offOld = registerDropInterceptor(() => (asked.push('old'), true));
    const offNew = registerDropInterceptor(() => (asked.push('new'), false));
    expect(interceptDrop(['/a.mp4'])).toBe(true);
    expect(asked).toEqual(['new', 'old']);
    offOld();
    offNew();
    expect(interceptDrop(['/a.mp4'])).toBe(false);
  });

  it('opens a document in the reel view only with a reel record and pages', () => {
    expect(viewForDocument({ reel: {}, pages: [{}] })).toBe('reel');
    expect(viewForDocument({ reel: {}, pages: [] })).toBe('editor');
    expect(viewForDocument(null)).toBe('editor');
  });
});

describe('brand kit loading', () => {
  it('drops invalid colours and empty palettes, keeping a local profile usable', () => {
    const storage = memoryStorage();
    storage.setItem(KIT_KEY, JSON.stringify({
      v: 2,
      activeProfileId: 'gone',
      profiles: [{ id: 'p1', name: ' Studio ', palettes: [{ colors: ['#ABCDEF', 'red', 7] }, { colors: [] }], favoriteFonts: ['A', ' A ', '', 'B'] }, 'junk'],
    }));
    const kit = loadBrandKit(storage);
    expect(kit.activeProfileId).toBe('p1');
    expect(kit.profiles).toHaveLength(1);
    expect(kit.profiles[0]).toMatchObject({ name: 'Studio', favoriteFonts: ['A', 'B'] });
    expect(kit.profiles[0].palettes.map((p) => p.colors)).toEqual([['#ABCDEF']]);
  });

  it('migrates an older single kit, else takes the stored colours into the default kit', () => {
    const old = memoryStorage();
    old.setItem(KIT_V1_KEY, JSON.stringify({ palettes: [{ colors: ['#010203'] }] }));
    const migrated = loadBrandKit(old);
    expect(migrated.profiles[0].name).toBe('My brand profile');
    expect(JSON.parse(old.getItem(KIT_KEY)!).profiles).toHaveLength(1);

    const colors = memoryStorage();
    colors.setItem(COLORS_KEY, JSON.stringify(['#111111', 'nope']));
    expect(loadBrandKit(colors).profiles[0].palettes[0].colors).toEqual(['#111111']);
  });
});
