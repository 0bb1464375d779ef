import { createElement } from 'react';
import { renderToStaticMarkup } from 'react-dom/server';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { setLanguage } from '../i18n';
import { PostPreview } from './PostPreview';
import { captionPieces, captionPreview, gridCropMargins, mediaAspect, previewForm, shownIndex, shownName } from './preview';

beforeAll(() => setLanguage('en'));
afterAll(() => setLanguage('sv'));

const page = (width: number, height: number, n = 1) => ({ src: `data:image/png;base64,${n}`, width, height, label: `Page ${n}` });

describe('post preview rules', () => {
  it.each([
    ['square', 1080, 1080, 1],
    ['portrait 4:5', 1080, 1350, 0.8],
    ['landscape 1.8', 1080, 600, 1.8],
    ['wide, clamped to 1.91', 1080, 500, 1.91],
    ['tall 2:3, clamped to 3:4', 1000, 1500, 0.75],
  ])('a %s first page gives the media area its aspect', (_name, w, h, aspect) => {
    expect(mediaAspect([page(w, h)])).toBeCloseTo(aspect, 6);
  });

  it('uses 4:5 without pages', () => {
    expect(mediaAspect([])).toBe(0.8);
  });

  it.each([
    ['4:5 cuts left and right', 1080, 1350, { left: 3.125, right: 3.125, top: 0, bottom: 0 }],
    ['3:4 fits', 1080, 1440, null],
    ['square cuts the sides', 1080, 1080, { left: 12.5, right: 12.5, top: 0, bottom: 0 }],
    ['9:16 cuts top and bottom', 1080, 1920, { left: 0, right: 0, top: 12.5, bottom: 12.5 }],
  ])('grid crop: %s', (_name, w, h, margins) => {
    const got = gridCropMargins(w, h);
    if (margins === null) expect(got).toBeNull();
    else for (const [side, value] of Object.entries(margins)) expect(got?.[side as keyof typeof margins]).toBeCloseTo(value, 6);
  });

  it('shows a caption of 96 characters whole and cuts 97 with an ellipsis', () => {
    expect(captionPreview('a'.repeat(96))).toEqual({ text: 'a'.repeat(96), cut: false });
    expect(captionPreview('a'.repeat(97))).toEqual({ text: `${'a'.repeat(96)}…`, cut: true });
    expect(captionPreview(`${'a'.repeat(95)}  b`)).toEqual({ text: `${'a'.repeat(95)}…`, cut: true });
  });

  it('links hashtags and names at the start or after white space', () => {
    expect(captionPieces('#sol och @anna.b, mail@x #')).toEqual([
      { text: '#sol', link: true },
      { text: ' och ', link: false },
      { text: '@anna.b', link: true },
      { text: ', mail@x #', link: false },
    ]);
  });

  it('names the account without "@", else your_account', () => {
    expect(shownName('@studio')).toBe('studio');
    expect(shownName(' ')).toBe('your_account');
  });

  it('reports the page a swipe settles on, clamped', () => {
    expect(shownIndex(640, 320, 5)).toBe(2);
    expect(shownIndex(650, 320, 5)).toBe(2);
    expect(shownIndex(5000, 320, 5)).toBe(4);
    expect(shownIndex(-10, 320, 5)).toBe(0);
  });

  it('shows a film and a story-shaped first page as a story', () => {
    expect(previewForm([], { src: 'x' })).toBe('story');
    expect(previewForm([page(1080, 1920)], null)).toBe('story');
    expect(previewForm([page(1080, 1350)], null)).toBe('feed');
  });
});

describe('post preview markup', () => {
  const render = (props: Partial<Parameters<typeof PostPreview>[0]>) =>
    renderToStaticMarkup(createElement(PostPreview, { pages: [], caption: '', ...props }));

  it('shows twenty-five pages with a counter 1/25 and only twenty dots', () => {
    const pages = Array.from({ length: 25 }, (_, i) => page(1080, 1350, i + 1));
    const html = render({ pages });
    expect(html).toContain('<span class="pp-counter">1/25</span>');
    expect(html.match(/<i class="(on)?"><\/i>/g)).toHaveLength(20);
    expect(html).not.toContain('Previous page');
    expect(html).toContain('Next page');
  });

  it('labels a film as a Reel with the safe zones on', () => {
    const html = render({ video: { src: 'asset://localhost/film.mp4', poster: 'data:image/jpeg;base64,x' }, accountName: 'studio' });
    expect(html).toContain('data-form="story"');
    // The web view's media element cannot read the asset scheme: the poster, then frames on a canvas.
    expect(html).not.toContain('<video');
    expect(html).toContain('<canvas class="film-view-canvas"');
    expect(html).toContain('src="data:image/jpeg;base64,x"');
    expect(html).toContain('>Reel<');
    expect(html.match(/Kept clear of text/g)).toHaveLength(2);
    expect(html).toContain('pp-safe-side');
  });

  it('offers the grid-crop guide for a 4:5 first page only', () => {
    expect(render({ pages: [page(1080, 1350)] })).toContain('Grid crop');
    expect(render({ pages: [page(1080, 1440)] })).not.toContain('Grid crop');
  });

  it('shows a placeholder for an empty caption and a more button for a long one', () => {
    expect(render({ pages: [page(1080, 1080)] })).toContain('The caption shows here.');
    const long = render({ pages: [page(1080, 1080)], caption: 'x'.repeat(97) });
    expect(long).toContain('>more<');
  });
});
