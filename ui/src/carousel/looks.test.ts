import { describe, expect, it } from 'vitest';
import { buildCarouselPages, buildInputKey, buildSpecFromWork, pageOverflows, type CarouselBuildSpec } from './build';
import type { PageCopy } from './draft';
import { layoutBand } from './looks/band';
import { classifyPage, listLines } from './looks/classify';
import { corePalette, lookPalette } from './looks/palette';
import { carouselStyle } from './looks/registry';
import { defaultWork } from './work';

type Obj = Record<string, any>;
const canvasOf = (seed: { canvas: string }) => JSON.parse(seed.canvas) as { objects: Obj[]; background: string; pxmTemplate: Obj };
const photo = (w = 2000, h = 1500, src = 'data:image/png;base64,PHOTO') => ({ src, width: w, height: h });
const spec = (pages: string[], extra: Partial<CarouselBuildSpec> = {}): CarouselBuildSpec => ({
  text: JSON.stringify(pages),
  styleId: 'magazine',
  ...extra,
});
const copy = (heading: string, body = '', extra: Partial<PageCopy> = {}): PageCopy => ({
  role: 'content', name: heading, eyebrow: '', heading, body, ...extra,
});
const byRole = (objects: Obj[], role: string) => objects.filter((o) => o.pxmRole === role);

describe('palettes', () => {
  const magazine = carouselStyle('magazine');
  it.each([
    [[], { paper: '#f2eee6', ink: '#1c1b19', accent: '#b0412a' }],
    [['#FFFFFF'], { paper: '#ffffff', ink: '#1c1b19', accent: '#b0412a' }],
    [['#222222'], { paper: '#f2eee6', ink: '#222222', accent: '#222222' }],
    [['#ffffff', '#ffffff'], { paper: '#ffffff', ink: '#1c1b19', accent: '#b0412a' }],
    [['#cf6d37', '#182026', '#ffffff', '#f3f5f7'], { paper: '#ffffff', ink: '#182026', accent: '#cf6d37' }],
    [['#000000', 'red', '#ffffff'], { paper: '#ffffff', ink: '#000000', accent: '#b0412a' }],
  ])('corePalette of %j', (colors, expected) => {
    expect(corePalette(magazine, { colors })).toEqual(expected);
  });

  it('lookPalette takes the first brand colour when no middle colour qualifies', () => {
    expect(lookPalette(carouselStyle('editorial'), { colors: ['#050505', '#fafafa'] })).toEqual({
      light: '#fafafa', dark: '#050505', accent: '#050505',
    });
  });
});

describe('classifyPage', () => {
  it.each([
    ['a cover', copy('T', '', { role: 'cover' }), false, 'cover'],
    ['an own photo with short text', copy('T', 'b'), true, 'image'],
    ['an own photo with 300 characters', copy('T', 'x'.repeat(299)), true, 'text'],
    ['bullets', copy('T', '- a\n- b', { fullText: 'T\n- a\n- b' }), false, 'list'],
    ['three short lines', copy('T', 'a\nb\nc', { fullText: 'T\na\nb\nc' }), false, 'list'],
    ['no heading', copy('', 'body'), false, 'prose'],
    ['a heading alone', copy('Short claim'), false, 'statement'],
    ['„quote with a 70-character body', copy('„Quote"', 'b'.repeat(70)), false, 'statement'],
    ['„quote with a 71-character body', copy('„Quote"', 'b'.repeat(71)), false, 'text'],
    ['heading and body', copy('T', 'b'.repeat(100)), false, 'text'],
  ])('%s → %s', (_, c, own, kind) => {
    expect(classifyPage(c, own)).toBe(kind);
  });

  it('listLines needs marks on all but one line, or three short lines', () => {
    expect(listLines(copy('T', '', { fullText: 'T\n- a\nplain\n- b' }))).toEqual(['- a', 'plain', '- b']);
    expect(listLines(copy('T', '', { fullText: 'T\n- a\nplain\nplain' }))).toEqual(['- a', 'plain', 'plain']);
    expect(listLines(copy('T', '', { fullText: `T\n- a\n${'x'.repeat(80)}` }))).toBeUndefined();
    expect(listLines(copy('T', '', { role: 'cover', fullText: 'T\n- a\n- b' }))).toBeUndefined();
  });
});

describe('layoutBand', () => {
  const block = { role: 'body', x: 0, w: 800, min: 30, max: 40, lineHeight: 1.2, font: 'Schibsted Grotesk', fill: '#000' };

  it('fits, stacks and aligns blocks inside the band', () => {
    const band = layoutBand(
      [{ ...block, role: 'heading', text: 'Heading', min: 60, max: 100, gap: 20 }, { ...block, text: 'Body text' }],
      { top: 100, bottom: 1100, align: 'bottom' },
    );
    expect(band.boxes.map((b) => b.size)).toEqual([100, 44]);
    expect(band.bottom).toBeCloseTo(1100);
    expect(band.boxes[1].top).toBeCloseTo(band.boxes[0].top + band.boxes[0].height + 20);
    expect(band.objects[1]).toMatchObject({ fontWeight: 400, textAlign: 'left', pxmTextFit: { min: 30, max: 44 } });
  });

  it('marks what cannot fit and gives it its minimum', () => {
    const band = layoutBand([{ ...block, text: 'word '.repeat(500) }], { top: 0, bottom: 200 });
    expect(band.objects[0]).toMatchObject({ fontSize: 30, pxmOverflow: true });
  });

  it('balances a heading that breaks into two lines', () => {
    const text = 'A heading that wraps onto a second line';
    const band = layoutBand([{ ...block, role: 'heading', text, min: 60, max: 60, w: 1000, align: 'center' }], { top: 0, bottom: 1000 });
    const o = band.objects[0];
    expect(band.boxes[0].lines).toBe(2);
    expect(o.width).toBeLessThan(1000);
    expect(o.left).toBeCloseTo((1000 - (o.width as number)) / 2);
  });

  it('skips blank blocks', () => {
    expect(layoutBand([{ ...block, text: '  ' }], { top: 0, bottom: 100 }).objects).toEqual([]);
  });
});

describe('buildCarouselPages', () => {
  it('makes a blank page with a photo a photo page, and the first text page the cover', () => {
    const pages = buildCarouselPages(spec(['', 'Hello'], { pageImages: [photo(), null], photoPages: true }));
    expect(pages).toHaveLength(2);
    const [first, second] = pages.map(canvasOf);
    expect(first.pxmTemplate).toMatchObject({ pageRole: 'photo', pageNumber: 1, pageCount: 2 });
    expect(first.objects[1]).toMatchObject({ type: 'image', pxmImageSlot: 1 });
    expect(second.pxmTemplate.pageRole).toBe('cover');
  });

  it('builds an unknown look as magazine', () => {
    const [page] = buildCarouselPages(spec(['Hi'], { styleId: 'nope' }));
    expect(canvasOf(page).pxmTemplate.styleId).toBe('magazine');
  });

  it('shows the swipe arrow on every page but the last, left of a logo', () => {
    const logo = { src: 'data:logo', width: 200, height: 100, name: 'Mark' };
    const pages = buildCarouselPages(spec(['A', 'B', 'C'], { swipeHints: true, logo })).map(canvasOf);
    const hints = pages.map((p) => p.objects.filter((o) => o.pxmSwipeHint));
    expect(hints.map((h) => h.length)).toEqual([2, 2, 0]);
    const logoObject = pages[0].objects.find((o) => o.pxmRole === 'brand-logo')!;
    expect(logoObject).toMatchObject({ pxmName: 'Logga · Mark', scaleX: 0.72 });
    expect(logoObject.left + 200 * 0.72).toBeCloseTo(1016);
    expect(hints[0][0].left + 72).toBeCloseTo(logoObject.left - 20);
    const plain = buildCarouselPages(spec(['A', 'B'], { swipeHints: true })).map(canvasOf);
    expect(plain[0].objects.find((o) => o.type === 'circle')!.left).toBe(1016 - 72);
  });

  it('picks the swipe arrow colours from what lies under it', () => {
    const [light] = buildCarouselPages(spec(['A', 'B'], { swipeHints: true, styleId: 'magazine' })).map(canvasOf);
    // magazine's cover without a photo is on paper: a dark circle with a white arrow
    expect(light.objects.filter((o) => o.pxmSwipeHint).map((o) => o.fill)).toEqual(['rgba(24,27,25,0.86)', '#ffffff']);
    const [dark] = buildCarouselPages(spec(['A', 'B'], { swipeHints: true, image: photo() })).map(canvasOf);
    expect(dark.objects.filter((o) => o.pxmSwipeHint).map((o) => o.fill)).toEqual(['rgba(255,255,255,0.92)', '#1b1f1c']);
  });

  it('composes core looks at the page height and converts the others from 1350', () => {
    const [calm] = buildCarouselPages(spec(['Hi'], { styleId: 'calm', pageHeight: 1440 })).map(canvasOf);
    expect(calm.objects[0]).toMatchObject({ height: 1440 });
    const [panorama] = buildCarouselPages(spec(['Hi'], { styleId: 'panorama-story', pageHeight: 1440, image: photo() }));
    expect(panorama.height).toBe(1440);
    const slice = canvasOf(panorama).objects[0];
    expect(slice.height * slice.scaleY).toBeCloseTo(1440);
  });

  it('moves story pages to 250 / H - 340', () => {
    const [page] = buildCarouselPages(spec(['A', 'B\nbody'], { styleId: 'calm', pageHeight: 1920, pageNumbers: true })).slice(1).map(canvasOf);
    expect(byRole(page.objects, 'index')[0].top).toBe(250);
    const [normal] = buildCarouselPages(spec(['A', 'B\nbody'], { styleId: 'calm', pageNumbers: true })).slice(1).map(canvasOf);
    expect(byRole(normal.objects, 'index')[0].top).toBe(96);
  });

  it('alternates the magazine image page: photo on top on even pages, at the bottom on odd ones', () => {
    const pages = buildCarouselPages(spec(['Cover', 'Even?\nx', 'Odd\nx', 'Even\nx'], { pageImages: [null, photo(), photo(), photo()] })).map(canvasOf);
    const tops = pages.slice(1).map((p) => p.objects.find((o) => o.pxmRole === 'image')!.top);
    expect(tops).toEqual([1350 - 810, 0, 1350 - 810]);
  });

  it('crops the shared photo differently on each soft-photo page, repeating after six', () => {
    const texts = Array.from({ length: 8 }, (_, i) => `Page ${i}\nbody`);
    const pages = buildCarouselPages(spec(texts, { styleId: 'soft-photo', image: photo(3000, 3000), cover: false })).map(canvasOf);
    const crops = pages.map((p) => {
      const o = p.objects.find((x) => x.pxmRole === 'image')!;
      return `${Math.round(o.cropX)},${Math.round(o.cropY)},${o.width.toFixed(1)}`;
    });
    expect(new Set(crops.slice(0, 6)).size).toBe(6);
    expect(crops[6]).toBe(crops[0]);
    expect(crops[7]).toBe(crops[1]);
  });

  it('shows mono page numbers as number / total', () => {
    const pages = buildCarouselPages(spec(Array.from({ length: 8 }, (_, i) => `P${i}\nbody`), { styleId: 'mono', pageNumbers: true })).map(canvasOf);
    expect(byRole(pages[2].objects, 'index')[0].text).toBe('03 / 08');
  });

  it('places the calm closing pill 72 below the text, never lower than bottom - 84', () => {
    const [, closing] = buildCarouselPages(spec(['A', 'CTA: Follow'], { styleId: 'calm', footer: 'Anna' })).map(canvasOf);
    const pill = closing.objects.find((o) => o.stroke)!;
    const body = [...byRole(closing.objects, 'heading'), ...byRole(closing.objects, 'body')].at(-1)!;
    expect(pill.top).toBeLessThanOrEqual(1350 - 96 - 84);
    expect(pill.top).toBeGreaterThan(body.top);
    const [, lone] = buildCarouselPages(spec(['A', 'CTA: Follow'], { styleId: 'calm' })).map(canvasOf);
    expect(lone.objects.some((o) => o.stroke)).toBe(false);
  });

  it.each([1350, 1440, 1920])('statement cover with a photo keeps the lower 40 %% for the photo at %i', (H) => {
    const [cover] = buildCarouselPages(spec(['Hi'], { styleId: 'statement', image: photo(), pageHeight: H })).map(canvasOf);
    const image = cover.objects.find((o) => o.pxmRole === 'image')!;
    expect(image.top).toBe(Math.round(0.6 * H));
    expect(image.height * image.scaleY).toBeCloseTo(H - Math.round(0.6 * H));
  });

  it('upper-cases the manifesto letter text and keeps the case elsewhere', () => {
    const text = (styleId: string) => byRole(canvasOf(buildCarouselPages(spec(['Quiet words'], { styleId }))[0]).objects, 'heading')[0].text;
    expect(text('portrait-manifesto')).toBe('QUIET WORDS');
    expect(text('portrait-letter')).toBe('Quiet words');
  });

  it('breaks letter text inside words only when a word is wider than the box', () => {
    const heading = (word: string) => byRole(canvasOf(buildCarouselPages(spec([word], { styleId: 'portrait-letter' }))[0]).objects, 'heading')[0];
    const fits = heading('a'.repeat(40));
    expect(fits.splitByGrapheme).toBe(false);
    expect(40 * fits.fontSize * 0.64).toBeLessThanOrEqual(790);
    expect(heading('a'.repeat(80)).splitByGrapheme).toBe(true);
    expect(fits).toMatchObject({ pxmFullPageCopy: true, originY: 'center', top: 655, textAlign: 'center' });
  });

  it.each(['solid-statement', 'paper-letter'])('%s draws no photo even when the work has one', (styleId) => {
    const [page] = buildCarouselPages(spec(['Hi'], { styleId, image: photo() })).map(canvasOf);
    expect(page.objects.some((o) => o.type === 'image' || o.pxmRole === 'image-placeholder')).toBe(false);
  });

  it('spreads a panorama over the pages: thirds of a 3240 × 1350 photo, the centre of a wide one', () => {
    const pages = buildCarouselPages(spec(['A', 'B', 'C'], { styleId: 'panorama-story', image: photo(3240, 1350) })).map(canvasOf);
    expect(pages.map((p) => p.objects[0].cropX)).toEqual([0, 1080, 2160]);
    const [single] = buildCarouselPages(spec(['A'], { styleId: 'panorama-story', image: photo(4000, 1350) })).map(canvasOf);
    expect(single.objects[0]).toMatchObject({ cropX: (4000 - 1080) / 2, width: 1080, pxmPanoramaTotal: 1 });
  });

  it('makes signal-grid pages 0, 3 and 6 dark', () => {
    const pages = buildCarouselPages(spec(Array.from({ length: 7 }, (_, i) => `P${i}\nb`), { styleId: 'signal-grid' })).map(canvasOf);
    expect(pages.map((p) => p.background)).toEqual(['#171918', '#ff5d3b', '#ff5d3b', '#171918', '#ff5d3b', '#ff5d3b', '#171918']);
  });

  it('moves a body into the place of an empty heading and drops the accent bar above it', () => {
    const long = 'word '.repeat(25).trim(); // a line over 100 characters: body only
    const [, page] = buildCarouselPages(spec(['Cover', long], { styleId: 'editorial' })).map(canvasOf);
    expect(byRole(page.objects, 'heading')).toEqual([]);
    const body = byRole(page.objects, 'body')[0];
    expect(body).toMatchObject({ left: 80, top: 335, width: 570 });
    expect(body.pxmTextFit.max).toBeGreaterThanOrEqual(48);
    expect(body.opacity).toBe(0.88);
    expect(page.objects.some((o) => o.type === 'rect' && o.top === 265 && o.height === 5)).toBe(false);
  });

  it('raises labels to 28 px and 0.7 opacity', () => {
    const [page] = buildCarouselPages(spec(['Hi'], { styleId: 'editorial', footer: 'Anna' })).map(canvasOf);
    const footer = byRole(page.objects, 'footer')[0];
    expect(footer.fontSize).toBeGreaterThanOrEqual(28);
    expect(footer.opacity).toBe(0.7);
  });

  it('gives every object an id and the canvas the first fill as background', () => {
    const [page] = buildCarouselPages(spec(['Hi'])).map(canvasOf);
    expect(page.objects.map((o) => o.pxmId)).toEqual(page.objects.map((_, n) => `page-1-layer-${n + 1}`));
    expect(page.background).toBe(page.objects[0].fill);
  });
});

describe('buildSpecFromWork', () => {
  const template = { styleId: 'calm', colors: ['#111111', '#eeeeee', '#888888'], headingFont: 'EB Garamond', bodyFont: 'Geist Mono' };
  const profile = { name: 'Studio', palettes: [{ colors: ['#cf6d37'] }], headingFont: 'Fraunces Soft', bodyFont: 'Schibsted Grotesk' };

  it('takes the live pages, the template, and the signature', () => {
    const work = { ...defaultWork(), pages: ['A', '  ', '', 'B'], pageImages: [null, null, photo()], footOn: true, aspect: '3:4' as const, photoDarken: 9 };
    const s = buildSpecFromWork(work, template, profile, null);
    expect(s).toMatchObject({
      text: JSON.stringify(['A', '', 'B']),
      styleId: 'calm',
      brand: { colors: template.colors, headingFont: 'EB Garamond' },
      footer: 'Studio',
      photoDarken: 0.85,
      pageHeight: 1440,
      photoPages: true,
      cover: true,
      logo: null,
    });
    expect(s.pageImages).toEqual([null, photo(), null]);
  });

  it('uses the profile when asked, with its logo', () => {
    const logo = { src: 'data:l', width: 1, height: 1 };
    const s = buildSpecFromWork({ ...defaultWork(), useProfile: true, signature: 'Me', footOn: true }, template, profile, logo);
    expect(s).toMatchObject({ brand: { colors: ['#cf6d37'], headingFont: 'Fraunces Soft' }, footer: 'Me', logo });
  });
});

describe('buildInputKey and pageOverflows', () => {
  it('fingerprints photos instead of carrying their data', () => {
    const big = 'data:image/jpeg;base64,' + 'A'.repeat(100000);
    const key = buildInputKey(spec(['A'], { image: photo(10, 20, big) }));
    expect(key.length).toBeLessThan(1000);
    expect(key).toContain(`10x20:${big.length}:`);
    expect(buildInputKey(spec(['A'], { image: photo(10, 20, big + 'B') }))).not.toBe(key);
  });

  it('lists overflowing texts, also inside groups', () => {
    const canvas = JSON.stringify({
      objects: [
        { text: 'x', pxmOverflow: true, pxmRole: 'body', fontSize: 28 },
        { text: ' ', pxmOverflow: true, pxmRole: 'heading', fontSize: 56 },
        { type: 'group', objects: [{ text: 'y', pxmOverflow: true, pxmRole: 'heading', fontSize: 56 }] },
      ],
    });
    expect(pageOverflows(canvas)).toEqual([
      { role: 'body', fontSize: 28 },
      { role: 'heading', fontSize: 56 },
    ]);
  });
});
