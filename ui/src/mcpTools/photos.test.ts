import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { AppContext } from '../appContext';
import { installFakeBridge, type FakeBridge } from '../ipc/fakeBridge';
import type { MediaLibraryEntry } from '../library/mediaLibrary';
import { resolvePhotos } from './photos';

// The native place check as it answers for this home: canonical paths, links resolved.
const HOME = '/home/ann';
const links: Record<string, string> = { '/home/ann/Pictures/etc-link.jpg': '/etc/passwd.jpg' };
function nativeCheck(args: Record<string, unknown>): string {
  const path = links[args.path as string] ?? (args.path as string);
  if (path.includes('missing')) throw 'importErr.missing';
  const below = path.startsWith(`${HOME}/`) ? path.slice(HOME.length + 1) : path.startsWith('/media/') ? path.slice(7) : null;
  if (below === null || below.split('/').some((part) => part.startsWith('.'))) throw 'importErr.place';
  return path;
}

const library: MediaLibraryEntry[] = [
  { id: 'm1', name: 'Strand.jpg', path: '/data/media/strand.jpg', kind: 'image', tags: [], addedAt: 1 },
  { id: 'v1', name: 'Film.mp4', path: '/data/media/film.mp4', kind: 'video', tags: [], addedAt: 1 },
];

function context(): AppContext & { imported: string[][] } {
  const imported: string[][] = [];
  return {
    imported,
    data: {
      mediaLibrary: () => library,
      importMedia: async (paths: readonly string[]) => {
        imported.push([...paths]);
        return paths.map((p) => ({ id: `imp-${p}`, name: p.split('/').pop(), path: p, kind: /\.(mp4|mov)$/.test(p) ? 'video' : 'image', tags: [], addedAt: 1 }));
      },
      imageForAsset: async (entry: MediaLibraryEntry) => {
        if (entry.id === 'm1') throw new Error('file not found');
        return { src: 'x', width: 1, height: 1, name: entry.name };
      },
    },
  } as unknown as AppContext & { imported: string[][] };
}

let bridge: FakeBridge;
beforeEach(() => (bridge = installFakeBridge({ agent_path_check: nativeCheck })));
afterEach(() => bridge.remove());

const PLACES =
  "Pixmora takes files only from the person's home folder (not from hidden folders such as ~/.cache) or from a removable disk under /media, /run/media or /mnt. Ask the person for a file there.";

describe('photo arguments', () => {
  it.each<[string, { mediaAssetId?: string; path?: string }, string | null]>([
    ['a photo in ~/Pictures', { path: '/home/ann/Pictures/beach.JPG' }, null],
    ['a photo on a removable disk', { path: '/media/usb/DCIM/img.heic' }, null],
    ['a media-bank id', { mediaAssetId: 'm1' }, null],
    ['a relative path', { path: 'Pictures/beach.jpg' }, '"Pictures/beach.jpg" is not an absolute path. Ask the person for the full path of the file (e.g. /home/name/Pictures/photo.jpg); do not guess.'],
    ['a ".." component', { path: '/home/ann/../bo/beach.jpg' }, '"/home/ann/../bo/beach.jpg" contains "..". Give the file\'s full, direct path.'],
    [
      'a document',
      { path: '/home/ann/notes.pdf' },
      '"/home/ann/notes.pdf" is not an image or video. Pixmora accepts jpg, jpeg, png, webp, heic, heif, tiff, tif, bmp, gif, avif, mov, mp4, m4v, webm.',
    ],
    ['a hidden folder', { path: '/home/ann/.cache/thumb.png' }, `"/home/ann/.cache/thumb.png" is outside the places Pixmora takes files from. ${PLACES}`],
    ['a system folder', { path: '/etc/shadow.png' }, `"/etc/shadow.png" is outside the places Pixmora takes files from. ${PLACES}`],
    ['a link from ~/Pictures to /etc', { path: '/home/ann/Pictures/etc-link.jpg' }, `"/home/ann/Pictures/etc-link.jpg" is outside the places Pixmora takes files from. ${PLACES}`],
    ['a file that does not exist', { path: '/home/ann/missing.jpg' }, '"/home/ann/missing.jpg" does not exist. Ask the person for the file\'s full path; do not guess.'],
    ['an unknown id', { mediaAssetId: 'zz' }, 'No media-bank photo has id "zz". Use suggest_media or list_media for valid ids, or import_media for a file the person named.'],
    ['a video id', { mediaAssetId: 'v1' }, '"Film.mp4" is a video. Use a photo here; videos go into reels with set_reel.'],
    ['a video path', { path: '/home/ann/Videos/clip.mp4' }, '/home/ann/Videos/clip.mp4 is a video. Use a photo here.'],
  ])('%s', async (_name, photo, failure) => {
    const ctx = context();
    const answer = resolvePhotos(ctx, [photo]);
    if (failure === null) {
      await expect(answer).resolves.toHaveLength(1);
    } else {
      await expect(answer).rejects.toThrow(failure);
      if (photo.path && failure.includes('outside')) expect(ctx.imported).toEqual([]);
    }
  });

  it('checks every path before importing them together, in order, and loads each asset once', async () => {
    const ctx = context();
    const resolved = await resolvePhotos(ctx, [
      { path: ' /home/ann/a.png ' },
      { mediaAssetId: 'm1', path: '/ignored.txt' },
      { path: ' /home/ann/a.png ' },
      { path: '/home/ann/b.webp' },
    ]);
    expect(ctx.imported).toEqual([['/home/ann/a.png', '/home/ann/b.webp']]);
    expect(resolved?.map((r) => r.entry.id)).toEqual(['imp-/home/ann/a.png', 'm1', 'imp-/home/ann/a.png', 'imp-/home/ann/b.webp']);
    expect(await resolvePhotos(ctx, [])).toBeUndefined();

    const load = vi.spyOn(ctx.data, 'imageForAsset');
    await expect(resolvePhotos(ctx, [{ mediaAssetId: 'm1' }, { mediaAssetId: 'm1' }], { load: true })).rejects.toThrow(
      'The photo "Strand.jpg" could not be read (file not found). It may have been moved; pick another with suggest_media.',
    );
    expect(load).toHaveBeenCalledTimes(1);
  });
});
