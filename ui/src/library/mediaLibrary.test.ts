import { readFileSync } from 'node:fs';
import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import { setLanguage } from '../i18n';
import { installFakeBridge } from '../ipc/fakeBridge';
import { KESTRO_MEDIA_ORIGIN, setKestroMediaOrigin } from '../kestro';
import { memoryStorage } from '../store/storage';
import {
  MEDIA_KEY,
  assignMediaToSlots,
  capMediaLibrary,
  importKestroMedia,
  isQuarnMediaUrl,
  loadMediaLibrary,
  mediaTokens,
  newMediaEntry,
  readKestroMediaPage,
  restoreMediaLibrary,
  suggestMedia,
  type MediaLibraryEntry,
} from './mediaLibrary';

beforeAll(() => setLanguage('en'));
let bridge = installFakeBridge();
afterEach(() => {
  bridge.remove();
  setKestroMediaOrigin(KESTRO_MEDIA_ORIGIN);
});

const NOW = 1_800_000_000_000;
const entry = (over: Partial<MediaLibraryEntry>): MediaLibraryEntry => ({
  ...newMediaEntry(over.path ?? '/m/x.jpg', null, null, NOW),
  ...over,
});

describe('the stored list', () => {
  it('keeps the first 500 images and the others, in order', () => {
    const list = [
      ...Array.from({ length: 600 }, (_, i) => entry({ id: `i${i}`, path: `/m/${i}.jpg` })),
      ...Array.from({ length: 10 }, (_, i) => entry({ id: `v${i}`, path: `/m/${i}.mp4` })),
    ];
    const capped = capMediaLibrary(list);
    expect(capped.filter((e) => e.kind === 'image')).toHaveLength(500);
    expect(capped.filter((e) => e.kind === 'video')).toHaveLength(10);
    expect(capped[499].id).toBe('i499');
    const storage = memoryStorage();
    storage.setItem(MEDIA_KEY, JSON.stringify(list));
    expect(loadMediaLibrary(storage)).toHaveLength(510);
  });

  it('drops items without a string id and path and settles their kind', () => {
    const storage = memoryStorage();
    storage.setItem(
      MEDIA_KEY,
      JSON.stringify([{ id: 'a', path: '/m/Song.M4A', kind: 'nonsense' }, { id: 'b', path: '/m/c.mov', kind: 'image' }, { id: 3, path: '/x' }, 'junk']),
    );
    expect(loadMediaLibrary(storage).map((e) => [e.id, e.kind])).toEqual([
      ['a', 'audio'],
      ['b', 'image'],
    ]);
    storage.setItem(MEDIA_KEY, '{"not":"a list"}');
    expect(loadMediaLibrary(storage)).toEqual([]);
  });

  it('names a new entry by the given name, else the file', () => {
    expect(newMediaEntry('/m/strand.jpg', '/t/s.jpg', null, NOW)).toMatchObject({ name: 'strand.jpg', thumbnailPath: '/t/s.jpg', kind: 'image', tags: [], addedAt: NOW });
    expect(newMediaEntry('/m/', null, null).name).toBe('Media');
    expect(newMediaEntry('/m/a.webm', undefined, 'Klipp').name).toBe('Klipp');
  });

  it('writes the local list to disk when there is no file, and otherwise lets the file win', async () => {
    bridge = installFakeBridge({ media_library_read: () => null, media_library_write: () => null });
    const storage = memoryStorage();
    storage.setItem(MEDIA_KEY, JSON.stringify([entry({ id: 'local' })]));
    await restoreMediaLibrary(storage);
    expect(JSON.parse(bridge.called('media_library_write')[0].json as string)[0].id).toBe('local');

    const file = JSON.stringify([entry({ id: 'file' })]);
    bridge.handlers.media_library_read = () => file;
    await restoreMediaLibrary(storage);
    expect(storage.getItem(MEDIA_KEY)).toBe(file);
    bridge.handlers.media_library_read = () => '{"broken"';
    await restoreMediaLibrary(storage);
    expect(storage.getItem(MEDIA_KEY)).toBe(file);
  });
});

describe('suggestions', () => {
  it('folds Swedish letters and drops short tokens and stop words', () => {
    expect(mediaTokens('Sommarfest på stranden, från Göteborg och för alla!')).toEqual(['sommarfest', 'stranden', 'goteborg', 'alla']);
    expect(mediaTokens('Är det THE end?')).toEqual(['end']);
  });

  it('ranks a tag match above a name match of the same age and position', () => {
    const named = entry({ id: 'named', name: 'sommarfest.jpg', path: '/m/sommarfest.jpg', addedAt: NOW });
    const tagged = entry({ id: 'tagged', name: 'IMG_1.jpg', path: '/m/IMG_1.jpg', tags: ['Sommarfest'], addedAt: NOW });
    const [first, second] = suggestMedia([named, tagged], 'Sommarfest på stranden', 6, NOW);
    expect(first.asset.id).toBe('tagged');
    expect(first.matches).toEqual(['sommarfest']);
    // 12 for the tag, 2 for being new, 1 − 1/2 for the position.
    expect(first.score).toBeCloseTo(14.5);
    expect(second.score).toBeCloseTo(9);
    expect(suggestMedia([tagged], 'från och för', 6, NOW)[0].matches).toEqual([]);
  });

  it('adds for favourites, fades with age, ties by newest, and skips what is not an image', () => {
    const old = entry({ id: 'old', addedAt: NOW - 180 * 86_400_000 });
    const fav = entry({ id: 'fav', tags: [' Hero '], addedAt: NOW - 180 * 86_400_000 });
    const video = entry({ id: 'v', path: '/m/v.mp4', tags: ['hero'] });
    const ranked = suggestMedia([video, old, fav], 'anything', 6, NOW);
    expect(ranked.map((s) => s.asset.id)).toEqual(['fav', 'old']);
    expect(ranked[0].score - ranked[1].score).toBeCloseTo(4 - 1 / 3);
    const twins = [entry({ id: 'a', addedAt: 1 }), entry({ id: 'b', addedAt: 2 })];
    expect(suggestMedia(twins, '', 6, NOW).map((s) => s.asset.id)).toEqual(['a', 'b']);
    expect(suggestMedia(Array.from({ length: 30 }, (_, i) => entry({ id: `${i}` })), '', 0, NOW)).toHaveLength(1);
    expect(suggestMedia(Array.from({ length: 30 }, (_, i) => entry({ id: `${i}` })), '', 50, NOW)).toHaveLength(20);
  });

  it('spreads images over slots, the least used first, and never answers null while images exist', () => {
    const images = [entry({ id: 'a', addedAt: NOW }), entry({ id: 'b', addedAt: NOW })];
    const picks = assignMediaToSlots(images, ['ett', 'två', 'tre'], '', {}, NOW);
    expect(picks.map((p) => p?.asset.id)).toEqual(['a', 'b', 'a']);
    expect(assignMediaToSlots([], ['x'], '')).toEqual([null]);
    expect(assignMediaToSlots(images, ['strand'], '', { requireMatch: true }, NOW)).toEqual([null]);
    const beach = entry({ id: 'beach', tags: ['strand'] });
    expect(assignMediaToSlots([...images, beach], ['Dag på stranden', 'Mer'], 'strand', { requireMatch: true }, NOW).map((p) => p?.asset.id)).toEqual([
      'beach',
      'beach',
    ]);
  });
});

describe('Kestro media', () => {
  it.each([
    ['https://media.kestro.quarn.se/a/b.jpg', true],
    ['https://media.kestro.quarn.se:443/a.jpg', true],
    ['https://media.kestro.quarn.se:8443/a.jpg', false],
    ['http://media.kestro.quarn.se/a.jpg', false],
    ['https://evil.example/media.kestro.quarn.se/a.jpg', false],
    ['https://media.kestro.quarn.se.evil.example/a.jpg', false],
    ['not a url', false],
  ])('isQuarnMediaUrl(%j) is %s', (url, ok) => expect(isQuarnMediaUrl(url)).toBe(ok));

  it('follows the media origin the native side gives, port included', () => {
    setKestroMediaOrigin('https://127.0.0.1:8443');
    expect(isQuarnMediaUrl('https://127.0.0.1:8443/m.jpg')).toBe(true);
    expect(isQuarnMediaUrl('https://127.0.0.1/m.jpg')).toBe(false);
  });

  it('has the same built-in media host as the native side', () => {
    const config = readFileSync(new URL('../../../src/kestro/config.hpp', import.meta.url), 'utf8');
    expect(config).toContain(`kDefaultMediaOrigin = "${KESTRO_MEDIA_ORIGIN}"`);
  });

  it('reads a listing, dropping items off the media host or without id, url or kind', () => {
    const host = 'https://media.kestro.quarn.se';
    const page = readKestroMediaPage({
      items: [
        { id: 42, type: 'image', url: ` ${host}/42.jpg `, thumb_url: 'https://cdn.example/t.jpg', width: 1080, height: -1, tags: ['a', 3], original_name: ' ', filename: 'f.jpg', folder: ' Vår ', created_at: '2026-01-01', description: ' Alt ' },
        { id: ' v1 ', type: 'video', url: `${host}/v.mp4`, thumb_url: `${host}/v.jpg` },
        { id: 'x', type: 'image', url: `${host}:8443/x.jpg` },
        { id: 'y', type: 'audio', url: `${host}/y.mp3` },
        { id: '', type: 'image', url: `${host}/z.jpg` },
        'junk',
      ],
      total: '9',
    });
    expect(page).toEqual({
      items: [
        { id: '42', kind: 'image', name: 'f.jpg', url: `${host}/42.jpg`, thumbUrl: null, width: 1080, height: null, tags: ['a'], folder: 'Vår', createdAt: '2026-01-01', altText: 'Alt' },
        { id: 'v1', kind: 'video', name: 'Image', url: `${host}/v.mp4`, thumbUrl: `${host}/v.jpg`, width: null, height: null, tags: [], folder: null, createdAt: null, altText: null },
      ],
      total: 2,
      page: 1,
      limit: 2,
    });
    expect(readKestroMediaPage(null)).toEqual({ items: [], total: 0, page: 1, limit: 0 });
  });

  it('imports items once, reusing local copies, with one save at the end', async () => {
    const host = 'https://media.kestro.quarn.se';
    const storage = memoryStorage();
    const linked = entry({ id: 'linked', kestro: { workspaceId: 'w1', url: `${host}/1.jpg`, mediaId: '1', syncedAt: 1 } });
    const sameFile = entry({ id: 'same', path: '/media/kestro-2.jpg' });
    storage.setItem(MEDIA_KEY, JSON.stringify([linked, sameFile]));
    bridge = installFakeBridge({
      ks_media_download: ({ mediaId }) => `/media/kestro-${mediaId}.${mediaId === '3' ? 'mp4' : 'jpg'}`,
      make_thumb: () => '/thumbs/t.jpg',
      media_library_write: () => null,
    });
    const tags = Array.from({ length: 25 }, (_, i) => `t${i}`);
    const items = readKestroMediaPage({
      items: [
        { id: '1', type: 'image', url: `${host}/1.jpg` },
        { id: '2', type: 'image', url: `${host}/2.jpg`, tags, original_name: 'Strand' },
        { id: '3', type: 'video', url: `${host}/3.mp4` },
      ],
    }).items;
    const answered = await importKestroMedia('w1', items, storage);
    expect(answered.map((e) => e.id)[0]).toBe('linked');
    expect(answered[1]).toMatchObject({ name: 'Strand', path: '/media/kestro-2.jpg', thumbnailPath: '/thumbs/t.jpg', kestro: { workspaceId: 'w1', mediaId: '2' } });
    expect(answered[1].tags).toHaveLength(20);
    expect(answered[2].thumbnailPath).toBeUndefined();
    expect(bridge.called('make_thumb')).toHaveLength(1);
    expect(bridge.called('media_library_write')).toHaveLength(1);
    expect(loadMediaLibrary(storage).map((e) => e.path)).toEqual(['/media/kestro-3.mp4', '/media/kestro-2.jpg', linked.path]);

    bridge.handlers.ks_media_download = () => {
      throw 'mediaErr.missing';
    };
    await expect(importKestroMedia('w1', [{ ...items[1], id: '9' }], storage)).rejects.toBe('mediaErr.missing');
    expect(bridge.called('media_library_write')).toHaveLength(1);
  });
});
