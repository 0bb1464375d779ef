import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { setLanguage } from '../i18n';
import type { ExportPreset } from '../ipc/types';
import { memoryStorage } from '../store/storage';
import type { PageRaster } from '../publishing/delivery';
import { addFilmToPictures, addPagesToPictures, saveImages, type ShareDeps } from './shareActions';
import {
  assetKey,
  editorFormat,
  fnv1a,
  metaLine,
  PostKeeper,
  readImageFormat,
  safeStem,
  SOCIAL_KEY,
  storedSocial,
  storeSocial,
  type FinishContent,
} from './sheet';

beforeAll(() => setLanguage('en'));
afterAll(() => setLanguage('sv'));

describe('file name stems', () => {
  it.each([
    ['Summer: Sale?', 'Summer Sale'],
    ['a/b\\c*d"e<f>g|h', 'a b c d e f g h'],
    ['  tabs\tand\nlines\u0001here  ', 'tabs and lines here'],
    ['::??', 'Pixmora'],
    ['', 'Pixmora'],
    ['x'.repeat(100), 'x'.repeat(80)],
    ['Åsa – vår ö', 'Åsa – vår ö'],
  ])('%j → %j', (title, stem) => {
    expect(safeStem(title)).toBe(stem);
  });
});

describe('asset keys', () => {
  it('hashes with 32-bit FNV-1a over UTF-16 code units', () => {
    expect(fnv1a('')).toBe(2166136261);
    expect(fnv1a('a').toString(16)).toBe('e40c292c');
    expect(fnv1a('foobar').toString(16)).toBe('bf9cf968');
  });

  it('names the kind, the hash and the text length', () => {
    const pages = { kind: 'images' as const, pages: [{ pageId: 'a', path: '/t/1.png', width: 1, height: 1 }, { pageId: 'b', path: '/t/2.png', width: 1, height: 1 }] };
    const text = 'images:/t/1.png|/t/2.png';
    expect(assetKey(pages)).toBe(`images-${fnv1a(text).toString(16).padStart(8, '0')}-${text.length}`);
    expect(assetKey({ kind: 'video', path: '/f.mp4', durationSec: 1, width: 1, height: 1 })).toMatch(/^video-[0-9a-f]{8}-12$/);
    expect(assetKey(undefined)).toBeNull();
  });
});

describe('post texts kept by asset key', () => {
  const post = (caption: string) => ({ caption, hashtags: [] });

  it('finds the text again and loses it after 60 newer assets', () => {
    const storage = memoryStorage();
    storeSocial(storage, 'images-first', post('Hello'), 1000);
    expect(storedSocial(storage, 'images-first')).toEqual(post('Hello'));
    for (let i = 0; i < 59; i++) storeSocial(storage, `images-${i}`, post(`n${i}`), 2000 + i);
    expect(storedSocial(storage, 'images-first')?.caption).toBe('Hello');
    storeSocial(storage, 'images-60th', post('newest'), 5000);
    expect(storedSocial(storage, 'images-first')).toBeUndefined();
    expect(Object.keys(JSON.parse(storage.getItem(SOCIAL_KEY)!))).toHaveLength(60);
  });

  it('removes the entry for an empty post and reads bad values as empty', () => {
    const storage = memoryStorage();
    storeSocial(storage, 'k', post('x'), 1);
    storeSocial(storage, 'k', undefined, 2);
    expect(storedSocial(storage, 'k')).toBeUndefined();
    storage.setItem(SOCIAL_KEY, '{"k": {"at": "soon", "social": {"caption": "x"}}, "__proto__": {"at": 1, "social": {"caption": "p"}}}');
    expect(storedSocial(storage, 'k')).toBeUndefined();
    expect(storedSocial(storage, 'toString')).toBeUndefined();
    storage.setItem(SOCIAL_KEY, 'not json');
    expect(storedSocial(storage, 'k')).toBeUndefined();
  });

  it('ignores a storage that refuses writes', () => {
    const storage = { ...memoryStorage(), setItem: () => { throw new Error('QuotaExceededError'); } };
    expect(() => storeSocial(storage, 'k', post('x'))).not.toThrow();
  });

  it('reads the saved format, anything else as PNG', () => {
    const storage = memoryStorage();
    expect(readImageFormat(storage)).toBe('png');
    storage.setItem('pixmora.finish.format', 'jpeg');
    expect(readImageFormat(storage)).toBe('jpeg');
    storage.setItem('pixmora.finish.format', 'webp');
    expect(readImageFormat(storage)).toBe('png');
  });
});

describe('storing 250 ms after the last edit', () => {
  afterEach(() => vi.useRealTimers());

  it('stores once after the typing settles and at once when the sheet closes', () => {
    vi.useFakeTimers();
    const stored: (string | undefined)[] = [];
    const keeper = new PostKeeper((p) => stored.push(p?.caption));
    keeper.edit({ caption: 'H', hashtags: [] });
    vi.advanceTimersByTime(200);
    keeper.edit({ caption: 'He', hashtags: [] });
    vi.advanceTimersByTime(249);
    expect(stored).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(stored).toEqual(['He']);
    // Typing and closing within 250 ms still stores.
    keeper.edit({ caption: 'Hej', hashtags: [] });
    vi.advanceTimersByTime(100);
    keeper.flush();
    expect(stored).toEqual(['He', 'Hej']);
    vi.advanceTimersByTime(1000);
    keeper.flush();
    expect(stored).toEqual(['He', 'Hej']);
  });

  it('keeps going when a store fails', () => {
    const keeper = new PostKeeper(() => {
      throw new Error('gone');
    });
    keeper.edit(undefined);
    expect(() => keeper.flush()).not.toThrow();
    expect(keeper.waiting).toBe(false);
  });
});

describe('formats and the header', () => {
  const raster = (w: number, h: number): PageRaster => ({ pageId: 'p', width: w, height: h, src: 'x' });
  const content = (pages: PageRaster[], source: FinishContent['source'] = { kind: 'images', pages: [] }): FinishContent => ({
    title: 't',
    rasters: pages,
    pages,
    source,
  });
  const film = { kind: 'video' as const, path: '/f.mp4', durationSec: 14.6, width: 1080, height: 1920 };

  it.each([
    ['a film', content([], film), undefined, 'reel'],
    ['a film posted as a story', content([], film), { caption: '', hashtags: [], format: 'story' as const }, 'story'],
    ['a story-shaped first page', content([raster(1080, 1920), raster(1080, 1080)]), undefined, 'story'],
    ['several pages', content([raster(1080, 1350), raster(1080, 1350)]), undefined, 'carousel'],
    ['one page', content([raster(1080, 1080)]), undefined, 'post'],
  ])('%s is edited as %s', (_name, c, post, format) => {
    expect(editorFormat(c, post)).toBe(format);
  });

  it('writes the meta line for pages and films', () => {
    expect(metaLine(content([raster(1080, 1350), raster(1080, 1350), raster(1080, 1350)]), false)).toBe('3 pages · 1080 × 1350');
    expect(metaLine(content([raster(1080, 1350)]), true)).toBe('1 page · 4:5');
    expect(metaLine(content([], film), false)).toBe('Reel · 15 s');
  });
});

describe('saving and the Pictures folder', () => {
  const rasters: PageRaster[] = [1, 2, 3].map((n) => ({ pageId: `p${n}`, width: 1080, height: 1350, src: `data:image/png;base64,PAGE${n}` }));

  function deps(overrides: Partial<ShareDeps> = {}) {
    const calls: { base: string; png: string; dir: string; presets: ExportPreset[] }[] = [];
    const copied: string[] = [];
    const imported: { name: string; pngBase64: string }[][] = [];
    const d: ShareDeps = {
      chooseFolder: async () => '/home/anna/Bilder/Sommar',
      home: async () => '/home/anna',
      toPng: async (src) => src,
      exportCanvas: async (png, base, dir, presets) => {
        calls.push({ base, png, dir, presets });
        return [{ ok: true, error: null, outPath: `${dir}/${base}.${presets[0].format === 'jpeg' ? 'jpg' : 'png'}` } as never];
      },
      photosImportPngs: async (items) => {
        imported.push(items);
        return items.length;
      },
      photosImportVideo: async () => 1,
      copyText: async (t) => {
        copied.push(t);
        return true;
      },
      ...overrides,
    };
    return { d, calls, copied, imported };
  }

  it("saves three pages titled 'Summer: Sale?' as Summer Sale-01 to -03 in the chosen format", async () => {
    const { d, calls } = deps();
    const outcome = await saveImages(d, rasters, 'Summer: Sale?', 'jpeg');
    expect(calls.map((c) => c.base)).toEqual(['Summer Sale-01', 'Summer Sale-02', 'Summer Sale-03']);
    expect(calls.map((c) => c.png)).toEqual(['PAGE1', 'PAGE2', 'PAGE3']);
    expect(calls[0].presets).toEqual([{ id: 'finish', name: 'Instagram', width: 1080, height: 1350, fit: 'width', format: 'jpeg', quality: 92, suffix: '' }]);
    expect(outcome).toEqual({ line: '3 images were saved in ~/Bilder/Sommar, in the right order.', firstPath: '/home/anna/Bilder/Sommar/Summer Sale-01.jpg' });
  });

  it('names one image without a number and says so', async () => {
    const { d, calls } = deps();
    const outcome = await saveImages(d, rasters.slice(0, 1), 'Post', 'png');
    expect(calls.map((c) => c.base)).toEqual(['Post']);
    expect(outcome?.line).toBe('The image was saved in ~/Bilder/Sommar.');
  });

  it('does nothing when the folder choice is cancelled and stops at the first failed export', async () => {
    const cancelled = deps({ chooseFolder: async () => null });
    expect(await saveImages(cancelled.d, rasters, 't', 'png')).toBeNull();
    expect(cancelled.calls).toEqual([]);
    let n = 0;
    const failing = deps({
      exportCanvas: async () => (++n === 2 ? [{ ok: false, error: 'err.diskFull' } as never] : [{ ok: true, error: null, outPath: '/x' } as never]),
    });
    await expect(saveImages(failing.d, rasters, 't', 'png')).rejects.toThrow('err.diskFull');
    expect(n).toBe(2);
  });

  it('copies the caption first, then adds the pages in order to the Pictures folder', async () => {
    const { d, copied, imported } = deps();
    const line = await addPagesToPictures(d, rasters, 'Summer: Sale?', 'Caption\n\n#sun');
    expect(copied).toEqual(['Caption\n\n#sun']);
    expect(imported[0].map((i) => i.name)).toEqual(['Summer Sale-01.png', 'Summer Sale-02.png', 'Summer Sale-03.png']);
    expect(line).toBe('3 images are in the Pictures folder, in the right order. The caption is copied.');
    const quiet = deps();
    expect(await addPagesToPictures(quiet.d, rasters.slice(0, 1), 't', '')).toBe('The image is in the Pictures folder.');
    expect(quiet.copied).toEqual([]);
  });

  it('adds a film for a manual upload with the sound note', async () => {
    const { d } = deps();
    expect(await addFilmToPictures(d, '/f.mp4', 'text', true)).toBe(
      'The video is in the Pictures folder. The caption is copied. Add the sound when you upload in the Instagram app.',
    );
  });
});
