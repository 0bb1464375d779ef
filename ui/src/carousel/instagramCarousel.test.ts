import { beforeAll, describe, expect, it } from 'vitest';
import { setLanguage } from '../i18n';
import type { MediaLibraryEntry } from '../library/mediaLibrary';
import { buildCarouselDocument, carouselPageWarnings, chooseCarouselPhotos, pageCopiesOf, photoWarnings, smallTextPages } from './instagramCarousel';

beforeAll(() => setLanguage('en'));

let ids = 0;
const createId = () => `id-${++ids}`;
const TEXT = 'Three habits\n\nSleep early\nThe body repairs itself at night.\n\nWalk daily\nTwenty minutes is enough.';
const photo = { src: 'data:image/jpeg;base64,/9j/x', width: 1200, height: 900 };

const entry = (id: string, name: string, tags: string[]): MediaLibraryEntry => ({ id, name, path: `/m/${id}.jpg`, kind: 'image', tags, addedAt: 0 });

describe('buildCarouselDocument', () => {
  it('builds in soft-photo with photos and in magazine without', () => {
    const withPhotos = buildCarouselDocument({ text: TEXT, pageImages: [photo, null, null], createId });
    expect(withPhotos.style).toBe('soft-photo');
    const plain = buildCarouselDocument({ text: TEXT, createId });
    expect(plain.style).toBe('magazine');
    expect(plain.document).toMatchObject({ v: 2, kind: 'social', title: 'Three habits', social: { caption: '', hashtags: [], format: 'carousel', aspect: '4:5' } });
    expect(plain.document.pages).toHaveLength(3);
    expect(plain.document.activePageId).toBe(plain.document.pages[0].id);
  });

  it('builds 3:4 at 1350 and converts every page to 1440', () => {
    const result = buildCarouselDocument({ text: TEXT, aspect: '3:4', createId });
    expect(result.size).toEqual({ w: 1080, h: 1440 });
    expect(result.document.pages.every((p) => p.doc.h === 1440)).toBe(true);
    const tallest = Math.max(...JSON.parse(result.document.pages[0].canvas).objects.map((o: { top?: number; height?: number }) => (o.top ?? 0) + (o.height ?? 0)));
    expect(tallest).toBeGreaterThan(1350);
    // The post check sees the aspect: 3:4 suits manual upload.
    expect(result.warnings).toContain("3:4 suits manual upload. Through Kestro, the images are sent as 4:5 with the page's background color around them.");
  });

  it('fails with the post check that refuses the caption', () => {
    expect(() => buildCarouselDocument({ text: TEXT, caption: 'x'.repeat(2201), createId })).toThrow('The caption has 2201 characters. Instagram allows at most 2200.');
    expect(() => buildCarouselDocument({ text: '   ', createId })).toThrow("The text didn't make any pages.");
  });

  it('cleans the tags, keeps a profile id and cuts the title', () => {
    const result = buildCarouselDocument({
      text: TEXT,
      hashtags: '#Sleep, sleep walk',
      firstComment: ' ',
      title: `  ${'T'.repeat(130)} `,
      profile: { id: 'profile-1', palettes: [{ colors: ['#112233', '#ffffff', '#cc0000'] }], headingFont: 'EB Garamond' },
      createId,
    });
    expect(result.document.social).toEqual({ caption: '', hashtags: ['Sleep', 'walk'], format: 'carousel', aspect: '4:5' });
    expect(result.document.brandProfileId).toBe('profile-1');
    expect(result.document.title).toHaveLength(120);
    expect(buildCarouselDocument({ text: TEXT, profile: { palettes: [] }, createId }).document.brandProfileId).toBeUndefined();
  });
});

describe('page warnings', () => {
  const page = (objects: object[]) => ({ canvas: JSON.stringify({ objects }) });
  it('names small text first, else text that does not fit', () => {
    const pages = [
      page([{ type: 'textbox', pxmRole: 'heading', text: 'Big', fontSize: 60 }]),
      page([{ type: 'group', objects: [{ type: 'textbox', pxmRole: 'body', text: 'Tiny', fontSize: 40, scaleY: 0.5 }] }]),
      page([{ type: 'textbox', pxmRole: 'body', text: 'Long', fontSize: 30, pxmOverflow: true }]),
      page([{ type: 'textbox', pxmRole: 'footer', text: 'small footer', fontSize: 12 }]),
    ];
    expect(smallTextPages(pages)).toEqual([{ page: 2, px: 20 }]);
    expect(carouselPageWarnings(pages)).toEqual([
      'Page 2: the text comes out at 20 px. Shorten it or split it across two pages.',
      "Page 3: the text doesn't fit. Shorten it or split it across two pages.",
    ]);
  });
});

describe('chooseCarouselPhotos', () => {
  const copy = pageCopiesOf('Forest walk\n\nMountain lake\n\nCity night');
  const bank = [
    entry('a', 'forest.jpg', ['forest', 'walk']),
    entry('b', 'lake.jpg', ['mountain', 'lake']),
    entry('c', 'night.jpg', ['city', 'night']),
    entry('d', 'forest2.jpg', ['forest']),
    entry('e', 'city2.jpg', ['city']),
  ];

  it('one explicit photo goes on every page', () => {
    const choice = chooseCarouselPhotos({ explicit: [{ key: 'x', asset: photo }], copy, candidates: bank, text: '', title: '' });
    expect(choice.chosen.map((c) => c?.key)).toEqual(['x', 'x', 'x']);
    expect(choice.autoPhotos).toBe(false);
  });

  it('matches each page to a different library item', () => {
    const choice = chooseCarouselPhotos({ explicit: [], copy, style: 'soft-photo', candidates: bank, text: '', title: '' });
    const keys = choice.chosen.map((c) => c?.key);
    expect(new Set(keys).size).toBe(3);
    expect(keys).toEqual(['a', 'b', 'c']);
    expect(photoWarnings(choice, bank.length)).toEqual([]);
  });

  it('uses one match on every page of a panorama, and tells what did not match', () => {
    const panorama = chooseCarouselPhotos({ explicit: [], copy, style: 'panorama-story', candidates: bank, text: 'mountain lake', title: '' });
    expect(panorama.chosen.map((c) => c?.key)).toEqual(['b', 'b', 'b']);
    const none = chooseCarouselPhotos({ explicit: [], copy, style: 'panorama-story', candidates: bank, text: 'ocean', title: '' });
    expect(photoWarnings(none, bank.length)).toEqual(['No image in the image bank fits the text. The pages have no photo; choose one with mediaAssetIds.']);
    const some = chooseCarouselPhotos({ explicit: [], copy: pageCopiesOf('Forest\n\nOcean\n\nForest again'), candidates: [bank[0]], text: '', title: '' });
    expect(photoWarnings(some, 1)).toEqual([
      'No image in the image bank fits page 2. Those pages have no photo.',
      'The same image (forest.jpg) is used on page 1, 3.',
    ]);
    expect(photoWarnings(chooseCarouselPhotos({ explicit: [], copy, candidates: [], text: '', title: '' }), 0)).toEqual([
      'The image bank has no JPEG or PNG images to choose from. The pages have no photo.',
    ]);
  });

  it('chooses nothing for a look without photos or when told so', () => {
    expect(chooseCarouselPhotos({ explicit: [], copy, style: 'magazine', candidates: bank, text: '', title: '' }).chosen).toEqual([null, null, null]);
    expect(chooseCarouselPhotos({ explicit: [], copy, media: 'none', candidates: bank, text: '', title: '' }).autoPhotos).toBe(false);
  });
});
