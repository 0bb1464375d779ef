import { describe, expect, it } from 'vitest';
import { addPhotos, dropPhotoOnPage, hasPagePhotos, pagePhotoToTray, photoFirstPages, placeWaitingPhotos, removePhoto, type PhotoPlaces, type PhotoSource } from './photos';
import type { WorkImage } from './work';

const photo = (name: string): WorkImage => ({ src: `data:image/jpeg;base64,${name}`, width: 10, height: 10, name });
const [A, B, C, D, S, T] = ['a', 'b', 'c', 'd', 's', 't'].map(photo);

const places = (pages: string[], pageImages: (WorkImage | null)[] = [], image: WorkImage | null = null, spareImages: WorkImage[] = []): PhotoPlaces => ({
  pages,
  image,
  pageImages,
  spareImages,
});

// Names of the photos in each place, so a table reads like the work view.
const shown = (p: PhotoPlaces) => ({
  shared: p.image?.name ?? null,
  pages: p.pages.map((_, i) => p.pageImages[i]?.name ?? null),
  tray: p.spareImages.map((s) => s.name),
});

describe('addPhotos', () => {
  it.each<[string, PhotoPlaces, WorkImage[], number | undefined, boolean, ReturnType<typeof shown>]>([
    ['one photo without a target becomes the shared photo; the old shared one waits', places(['x'], [], S), [A], undefined, false,
      { shared: 'a', pages: [null], tray: ['s'] }],
    ['untargeted photos go to the text pages without one', places(['x', '', 'y', 'z'], [null, null, C]), [A, B], undefined, false,
      { shared: null, pages: ['a', null, 'c', 'b'], tray: [] }],
    ['every text page has one: pages 1 and 2 are replaced, the old photos wait', places(['x', 'y', 'z'], [C, D, T]), [A, B], undefined, false,
      { shared: null, pages: ['a', 'b', 't'], tray: ['c', 'd'] }],
    ['a target takes the first photo, the text pages after it the rest, leftovers wait', places(['x', 'y'], [null, D]), [A, B, C], 0, false,
      { shared: null, pages: ['a', 'b'], tray: ['d', 'c'] }],
    ['a target past the end is the last page', places(['x', 'y']), [A], 9, false, { shared: null, pages: [null, 'a'], tray: [] }],
    ['tray only', places(['x'], [C]), [A, B], undefined, true, { shared: null, pages: ['c'], tray: ['a', 'b'] }],
  ])('%s', (_, before, photos, target, trayOnly, after) => {
    expect(shown(addPhotos(before, photos, target, { trayOnly }))).toEqual(after);
  });
});

describe('moving and removing photos', () => {
  const start = places(['x', 'y', ''], [A, null, null], S, [T]);
  it.each<[string, PhotoSource, number, ReturnType<typeof shown>]>([
    ['the shared photo dropped on page 2 is copied there', { kind: 'shared' }, 1, { shared: 's', pages: ['a', 's', null], tray: ['t'] }],
    ['a tray photo on a page with a photo trades places with it', { kind: 'spare', index: 0 }, 0, { shared: 's', pages: ['t', null, null], tray: ['a'] }],
    ['a tray photo on a page without one leaves the tray', { kind: 'spare', index: 0 }, 1, { shared: 's', pages: ['a', 't', null], tray: [] }],
    ['page photos swap', { kind: 'page', index: 0 }, 1, { shared: 's', pages: [null, 'a', null], tray: ['t'] }],
    ['a page without a photo gives nothing', { kind: 'page', index: 1 }, 0, shown(start)],
    ['an invalid page changes nothing', { kind: 'shared' }, 7, shown(start)],
  ])('%s', (_, source, page, after) => {
    expect(shown(dropPhotoOnPage(start, source, page))).toEqual(after);
  });

  it('removes from each place, and nothing from an empty one', () => {
    expect(shown(removePhoto(start, { kind: 'shared' })).shared).toBeNull();
    expect(shown(removePhoto(start, { kind: 'spare', index: 0 })).tray).toEqual([]);
    expect(shown(removePhoto(start, { kind: 'page', index: 0 })).pages).toEqual([null, null, null]);
    expect(removePhoto(start, { kind: 'page', index: 1 })).toBe(start);
    expect(shown(pagePhotoToTray(start, 0))).toEqual({ shared: 's', pages: [null, null, null], tray: ['t', 'a'] });
  });

  it('puts waiting photos on text pages only, and leaves the places alone when none moves', () => {
    const waiting = places(['x', '', 'y'], [], null, [A, B, C]);
    expect(shown(placeWaitingPhotos(waiting))).toEqual({ shared: null, pages: ['a', null, 'b'], tray: ['c'] });
    const none = places([''], [], null, [A]);
    expect(placeWaitingPhotos(none)).toBe(none);
  });
});

describe('photo-first pages', () => {
  it('makes one blank page per photo only for an empty work and two or more photos', () => {
    expect(photoFirstPages(places(['']), [A, B, C])).toEqual({ pages: ['', '', ''], pageImages: [A, B, C] });
    expect(photoFirstPages(places(['']), [A])).toBeUndefined();
    expect(photoFirstPages(places(['text']), [A, B])).toBeUndefined();
    expect(photoFirstPages(places([''], [C]), [A, B])).toBeUndefined();
    expect(hasPagePhotos(places(['', 'x'], [A]))).toBe(false);
    expect(hasPagePhotos(places(['', 'x'], [null, A]))).toBe(true);
  });
});
