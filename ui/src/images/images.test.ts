import { afterEach, describe, expect, it } from 'vitest';
import { installFakeBridge } from '../ipc/fakeBridge';
import { newMediaEntry } from '../library/mediaLibrary';
import { addImportedPaths, matchesQuery } from './ImagesView';

let bridge = installFakeBridge();
afterEach(() => bridge.remove());

describe('the Images view', () => {
  it('finds an entry by a piece of its name or of a tag, in any letter case', () => {
    const entry = { ...newMediaEntry('/m/IMG_0042.JPG', null, 'Midsommar på Ängö'), tags: ['Strand', 'familj'] };
    expect(['', '  ', 'midsommar', 'ÄNGÖ', 'stra', ' FAMILJ '].map((q) => matchesQuery(entry, q))).toEqual([true, true, true, true, true, true]);
    expect(matchesQuery(entry, 'jul')).toBe(false);
    expect(matchesQuery(entry, 'img_0042')).toBe(false);
  });

  it('puts answered paths first once, with thumbnails for images only', async () => {
    bridge = installFakeBridge({
      make_thumb: ({ path }) => {
        if (path === '/m/broken.jpg') throw 'err.decode';
        return `/thumbs/${String(path).split('/').pop()}`;
      },
    });
    const existing = newMediaEntry('/m/old.jpg');
    const { list, added } = await addImportedPaths(['/m/a.jpg', '/m/old.jpg', '/m/clip.mp4', '/m/broken.jpg'], [existing]);
    expect(added).toBe(4);
    expect(list.map((e) => [e.path, e.thumbnailPath])).toEqual([
      ['/m/broken.jpg', undefined],
      ['/m/clip.mp4', undefined],
      ['/m/a.jpg', '/thumbs/a.jpg'],
      ['/m/old.jpg', undefined],
    ]);
    expect(bridge.called('make_thumb').map((a) => a.path)).toEqual(['/m/a.jpg', '/m/broken.jpg']);
  });
});
