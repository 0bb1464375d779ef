import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createAppContext } from '../../appContext';
import { installFakeBridge, type FakeBridge } from '../../ipc/fakeBridge';
import { KESTRO_MEDIA_ORIGIN } from '../../kestro';
import type { MediaLibraryEntry } from '../../library/mediaLibrary';
import { memoryStorage } from '../../store/storage';
import { importFailure, KESTRO_SEARCH_PAGE_SIZE, NO_PHOTOS_YET, NOT_SIGNED_IN } from './media';
import { callTool, kitContext, media } from './testKit';

type Json = Record<string, unknown>;
const DAY = 86_400_000;
const NOW = Date.UTC(2026, 11, 19, 12);

let bridge: FakeBridge;
beforeEach(() => {
  vi.stubGlobal('localStorage', memoryStorage());
  bridge = installFakeBridge({
    agent_path_check: ({ path }) => {
      if (String(path).includes('/.cache/')) throw 'importErr.place';
      return String(path).replace('/link/', '/Pictures/');
    },
    media_library_write: () => null,
    make_thumb: () => '/cache/thumb.jpg',
  });
});
afterEach(() => {
  bridge.remove();
  vi.unstubAllGlobals();
});

const previews = () => ({
  assetPreview: async (entry: MediaLibraryEntry, edge: number) =>
    entry.kind === 'video' ? null : { data: `${entry.id}@${edge}`, mimeType: 'image/jpeg' as const, width: edge, height: edge },
});

describe('list_media', () => {
  const library = [
    media('a', 'Strand.jpg', { tags: ['sommar'], addedAt: NOW - 3 * DAY }),
    media('b', 'Film.mp4', { kind: 'video', tags: ['SOMMAR'], addedAt: NOW - DAY }),
    media('c', 'ÅSA vid sjön.png', { addedAt: NOW - 2 * DAY }),
    ...Array.from({ length: 37 }, (_, i) => media(`x${i}`, `Bild ${i}.jpg`, { addedAt: NOW - (10 + i) * DAY })),
  ];
  const list = (args: Json) => callTool('list_media', args, kitContext(null, { library }));

  it.each<[string, Json, number, string[]]>([
    ['newest first, 40 at a time', { limit: 3 }, 40, ['b', 'c', 'a']],
    ['by kind', { kind: 'video' }, 1, ['b']],
    ['a query against name and tags, lower-cased the Swedish way', { query: '  sommar ' }, 2, ['b', 'a']],
    ['a query with Swedish letters', { query: 'åsa' }, 1, ['c']],
    ['past the end: an empty page with the total', { offset: 100 }, 40, []],
  ])('lists %s', async (_what, args, total, ids) => {
    const answer = await list(args);
    expect(answer.result.total).toBe(total);
    expect(answer.result.offset).toBe(args.offset ?? 0);
    expect((answer.result.assets as Json[]).map((a) => a.mediaAssetId)).toEqual(ids);
  });

  it('answers summaries with ISO times', async () => {
    const answer = await list({ kind: 'video' });
    expect(answer.result.assets).toEqual([
      { mediaAssetId: 'b', name: 'Film.mp4', kind: 'video', tags: ['SOMMAR'], addedAt: new Date(NOW - DAY).toISOString() },
    ]);
  });
});

describe('suggest_media', () => {
  const library = [
    media('v', 'Strand film.mp4', { kind: 'video', tags: ['strand'], addedAt: NOW }),
    media('s', 'Strand.jpg', { tags: ['hav'], addedAt: NOW }),
    media('h', 'Båt.jpg', { tags: ['hav', 'strand'], addedAt: NOW - 200 * DAY }),
    media('x', 'Kontor.jpg', { addedAt: NOW - 400 * DAY }),
  ];

  it('ranks photos locally by tags, names and recency, with previews at 320 px', async () => {
    const context = kitContext(null, { library, data: previews() });
    const answer = await callTool('suggest_media', { text: 'En dag på stranden vid havet. Strand!', limit: 2 }, context);
    const suggestions = answer.result.suggestions as Json[];
    expect(suggestions.map((s) => [s.mediaAssetId, s.matches])).toEqual([
      ['h', ['strand']],
      ['s', ['strand']],
    ]);
    // 12 for the tag, no age bonus at 200 days, 1 − 1/4 for its place: two decimals.
    expect(suggestions.map((s) => s.score)).toEqual([12.75, 9]);
    expect(answer.result.message).toBeUndefined();
    expect(answer.content.filter((c) => c.type === 'image').map((c) => (c as { data: string }).data)).toEqual(['h@320', 's@320']);
  });

  it('says what to do when the bank has no photos, and leaves previews out when asked', async () => {
    const empty = await callTool('suggest_media', { text: 'strand' }, kitContext(null, { library: [library[0]], data: previews() }));
    expect(empty.result).toEqual({ suggestions: [], message: NO_PHOTOS_YET });
    const bare = await callTool('suggest_media', { text: 'strand', thumbnails: false }, kitContext(null, { library, data: previews() }));
    expect(bare.content.some((c) => c.type === 'image')).toBe(false);
  });
});

describe('import_media', () => {
  const realData = () => {
    let n = 0;
    bridge.handlers.media_library_import = (args) => (args.paths as string[]).map(() => `/home/ann/.local/share/se.quarn.pixmora/media/copy-${++n}.jpg`);
    const { data } = createAppContext();
    return kitContext(null, { data: { ...data, ...previews() } });
  };

  it('reuses a path imported before in this page life, and imports the canonical path', async () => {
    const context = realData();
    const first = await callTool('import_media', { paths: ['/home/ann/link/strand.jpg'] }, context);
    const again = await callTool('import_media', { paths: ['/home/ann/Pictures/strand.jpg', '/home/ann/Pictures/hav.png'] }, context);
    const ids = (a: typeof first) => (a.result.imported as Json[]).map((e) => e.mediaAssetId);
    expect(ids(again)[0]).toBe(ids(first)[0]);
    expect(bridge.called('media_library_import')).toEqual([{ paths: ['/home/ann/Pictures/strand.jpg'] }, { paths: ['/home/ann/Pictures/hav.png'] }]);
    expect(context.data.mediaLibrary()).toHaveLength(2);
    expect(again.content.filter((c) => c.type === 'image')).toHaveLength(2);
  });

  it('tags the imported entries, at most 24 each', async () => {
    const context = realData();
    const tags = Array.from({ length: 24 }, (_, i) => `tagg${i}`);
    const answer = await callTool('import_media', { paths: ['/home/ann/Pictures/a.jpg'], tags }, context);
    expect((answer.result.imported as Json[])[0].tags).toEqual(tags);
    expect(context.data.mediaLibrary()[0].tags).toEqual(tags);
  });

  it.each<[string, Json, string]>([
    ['a hidden folder', { paths: ['/home/ann/.cache/a.jpg'] }, 'is outside the places Pixmora takes files from'],
    ['a relative path', { paths: ['Pictures/a.jpg'] }, '"Pictures/a.jpg" is not an absolute path.'],
    ['a document', { paths: ['/home/ann/a.pdf'] }, '"/home/ann/a.pdf" is not an image or video.'],
    ['more than 24 tags', { paths: ['/home/ann/a.jpg'], tags: Array.from({ length: 25 }, (_, i) => `t${i}`) }, 'tags'],
  ])('refuses %s before anything is copied', async (_what, args, text) => {
    const context = realData();
    const answer = await callTool('import_media', args, context);
    expect(answer.isError).toBe(true);
    expect(answer.text).toContain(text);
    expect(bridge.called('media_library_import')).toEqual([]);
  });

  it.each<[string, string]>([
    ['err.fileMissing: /home/ann/a.jpg', 'One of the files does not exist: err.fileMissing: /home/ann/a.jpg. Check the exact path with the person.'],
    ['Filen finns inte', 'One of the files does not exist: Filen finns inte. Check the exact path with the person.'],
    ['File NOT FOUND', 'One of the files does not exist: File NOT FOUND. Check the exact path with the person.'],
    ['mediaErr.unsupported', 'One of the files is not a supported image or video.'],
    ['err.tooLarge', 'One of the files is too large (max 2 GB) or not a regular file.'],
    ['disk full', 'disk full'],
  ])('reads the import failure %j', async (failure, message) => {
    expect(importFailure(new Error(failure)).message).toBe(message);
    bridge.handlers.media_library_import = () => {
      throw failure;
    };
    const { data } = createAppContext();
    const answer = await callTool('import_media', { paths: ['/home/ann/Pictures/a.jpg'] }, kitContext(null, { data }));
    expect(answer.isError).toBe(true);
    expect(answer.text).toContain(message);
  });
});

describe('Kestro media', () => {
  const item = (id: number, type = 'image') => ({ id, type, url: `${KESTRO_MEDIA_ORIGIN}/m/${id}.${type === 'video' ? 'mp4' : 'jpg'}`, original_name: `Bild ${id}.jpg`, tags: ['kampanj'], width: 1080, height: 1350 });
  const signedIn = (yes: boolean) => ({ account: { signedIn: () => yes, workspaceId: () => 'ws-1', workspaceName: () => 'Studio' } });

  it.each(['list_kestro_media', 'import_kestro_media'])('%s needs the person signed in', async (name) => {
    const answer = await callTool(name, name === 'list_kestro_media' ? {} : { ids: ['1'] }, kitContext(null, { extra: signedIn(false) }));
    expect(answer.text).toBe(NOT_SIGNED_IN);
    expect(bridge.called('ks_media_list')).toEqual([]);
  });

  it('lists one page and says when there is more', async () => {
    bridge.handlers.ks_media_list = (args) => ({ items: [item(7), { id: 8, type: 'image', url: 'https://elsewhere.example/8.jpg' }], total: 45, page: args.page, limit: args.limit });
    const context = kitContext(null, { extra: signedIn(true) });
    const first = await callTool('list_kestro_media', { query: 'kampanj', limit: 20, page: 2 }, context);
    expect(bridge.called('ks_media_list')[0]).toMatchObject({ workspace: 'ws-1', kind: 'image', q: 'kampanj', page: 2, limit: 20 });
    expect(first.result).toEqual({
      total: 45,
      page: 2,
      items: [{ kestroMediaId: '7', name: 'Bild 7.jpg', kind: 'image', width: 1080, height: 1350, tags: ['kampanj'], folder: null, altText: null, createdAt: null }],
      next: 'More items: call again with page + 1.',
    });
    expect((await callTool('list_kestro_media', { limit: 20, page: 3 }, context)).result.next).toBeUndefined();
  });

  it('finds ids through 25 pages of 200 per kind: the 5,001st video is not found', async () => {
    // Every page full: 200 images on page 1 only, then videos 1..5000 and beyond.
    bridge.handlers.ks_media_list = (args) => {
      const page = args.page as number;
      if (args.kind === 'image') return { items: page === 1 ? [item(1)] : [], total: 1, page, limit: args.limit };
      const first = (page - 1) * KESTRO_SEARCH_PAGE_SIZE + 1000;
      return { items: Array.from({ length: KESTRO_SEARCH_PAGE_SIZE }, (_, i) => item(first + i, 'video')), total: 99999, page, limit: args.limit };
    };
    const context = kitContext(null, { extra: signedIn(true) });
    const answer = await callTool('import_kestro_media', { ids: ['1', '5999', '6000'] }, context);
    expect(answer.text).toBe('Not found in the Kestro media library: 6000. Call list_kestro_media for current ids.');
    const calls = bridge.called('ks_media_list');
    expect(calls.filter((c) => c.kind === 'video')).toHaveLength(25);
    expect(calls.every((c) => c.limit === KESTRO_SEARCH_PAGE_SIZE)).toBe(true);
    expect(bridge.called('ks_media_download')).toEqual([]);
  });

  it('imports found items in the given order, reusing one imported before', async () => {
    bridge.handlers.ks_media_list = (args) => ({ items: args.kind === 'image' ? [item(1), item(2)] : [item(3, 'video')], total: 3, page: 1, limit: 200 });
    bridge.handlers.ks_media_download = (args) => `/home/ann/.local/share/se.quarn.pixmora/media/${String(args.url).split('/').pop()}`;
    const { data } = createAppContext();
    const context = kitContext(null, { extra: signedIn(true), data: { ...data, ...previews() } });
    await callTool('import_kestro_media', { ids: ['2'] }, context);
    const answer = await callTool('import_kestro_media', { ids: ['3', '2', '1'] }, context);
    expect((answer.result.imported as Json[]).map((e) => [e.name, e.kind])).toEqual([
      ['Bild 3.jpg', 'video'],
      ['Bild 2.jpg', 'image'],
      ['Bild 1.jpg', 'image'],
    ]);
    expect(bridge.called('ks_media_download').map((c) => c.mediaId)).toEqual(['2', '3', '1']);
    expect(answer.content.filter((c) => c.type === 'image')).toHaveLength(2);
  });
});
