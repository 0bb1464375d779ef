import { describe, expect, it } from 'vitest';
import { setLanguage } from '../../i18n';
import type { ExportPreset } from '../../ipc/types';
import { builtInPresets } from '../../store/presets';
import {
  boxSize,
  containInSlide,
  defaultOutputFolder,
  displayPath,
  exportFileName,
  nativePreset,
  offscreenScale,
  outputFolder,
  pageBaseName,
  pdfPageSize,
  photosName,
  pptxLayout,
  presetLabel,
  presetRenderSide,
  slug,
  withPngExtension,
} from './rules';

const preset = (width: number | null, height: number | null = null): ExportPreset => ({ id: `p${width}`, name: '', width, height, fit: 'width', format: 'jpeg', quality: 85, suffix: '' });

describe('render sizes', () => {
  it.each([
    ['presets of 1080 and 1920 px, a 3000 px page at preview scale 1', 3000, [preset(1080), preset(1920)], 1, 1920],
    ['the same page from a 1200 px source', 3000, [preset(1080), preset(1920)], 1200 / 3000, 1200],
    ['a small page rises to the largest preset', 800, [preset(1080, 1350)], 4, 1350],
    ['no preset with a size: the page up to 1920', 2500, [preset(null)], 2, 1920],
    ['never above 4096', 5000, [preset(6000)], 2, 4096],
  ] as const)('%s', (_name, side, presets, scale, expected) => {
    expect(presetRenderSide({ w: side, h: side * 0.8 }, presets, scale)).toBe(expected);
  });

  it('scales off-screen renders into 2160 px without enlarging, and into boxes of at least 1 px', () => {
    expect(offscreenScale({ w: 4320, h: 1000 })).toBe(0.5);
    expect(offscreenScale({ w: 1080, h: 1350 })).toBe(1);
    expect(boxSize({ w: 1080, h: 1350 }, 180)).toEqual({ width: 144, height: 180 });
    expect(boxSize({ w: 10000, h: 10 }, 180)).toEqual({ width: 180, height: 1 });
  });
});

describe('documents', () => {
  it('a 1080 × 1350 page becomes a 576 × 720 pt PDF page; the long side is always 720 pt', () => {
    expect(pdfPageSize({ w: 1080, h: 1350 })).toEqual({ width: 576, height: 720 });
    expect(pdfPageSize({ w: 1920, h: 1080 })).toEqual({ width: 720, height: 405 });
  });

  it('a portrait first page gives a 10.6664 × 13.333 in layout; a landscape page is contained and centred', () => {
    const layout = pptxLayout({ w: 1080, h: 1350 });
    expect(layout.width).toBeCloseTo(10.6664, 4);
    expect(layout.height).toBe(13.333);
    expect(pptxLayout({ w: 1920, h: 1080 })).toEqual({ width: 13.333, height: 13.333 / (1920 / 1080) });
    const placed = containInSlide({ w: 1920, h: 1080 }, layout);
    expect(placed.w).toBeCloseTo(layout.width);
    expect(placed.x).toBeCloseTo(0);
    expect(placed.y).toBeCloseTo((13.333 - placed.h) / 2);
  });
});

describe('names', () => {
  it.each([
    ['Höstens bästa erbjudanden just nu', 'hostens-basta'],
    ['!!! ... ???', 'design'],
    ['', 'design'],
    ['Vår kampanj', 'var-kampanj'],
    ['Æbleskiver på Søndag', 'aebleskiver-pa-sondag'],
    ['Crème brûlée', 'creme-br-lee'],
    ['abcdefghijklmnopqrstuvwxyz0123', 'abcdefghijklmnopqrstuvwx'], // no dash to cut at
    ['abcdefg-hijklmnopqrstuvwxyz', 'abcdefg-hijklmnopqrstuvw'], // the dash lies before position 9
  ])('slug of %j is %j', (title, expected) => {
    expect(slug(title)).toBe(expected);
  });

  it('names page 3 of Vår kampanj under ig-post var-kampanj-03-ig.jpg', () => {
    const igPost = builtInPresets().find((p) => p.id === 'ig-post')!;
    expect(exportFileName('Vår kampanj', 2, igPost)).toBe('var-kampanj-03-ig.jpg');
    expect(exportFileName('x', 0, { format: 'webp', suffix: '-webb' })).toBe('x-01-webb.webp');
  });

  it('numbers base names only for designs of several pages', () => {
    expect(pageBaseName('Kampanj', 0, 1)).toBe('Kampanj');
    expect(pageBaseName('Kampanj', 2, 12)).toBe('Kampanj-03');
    expect(photosName('', 0, 1)).toBe('Pixmora.png');
    expect(photosName('Bild', 1, 2)).toBe('Bild-02.png');
    expect(withPngExtension('/a/b.PNG')).toBe('/a/b.PNG');
    expect(withPngExtension('/a/b.jpg')).toBe('/a/b.jpg.png');
  });

  it('labels presets by fit, format and quality', () => {
    setLanguage('en');
    const labels = Object.fromEntries(builtInPresets().map((p) => [p.id, presetLabel(p)]));
    expect(labels.web).toBe('1200 px wide · WEBP 82');
    expect(labels['ig-post']).toBe('1080×1350 · JPEG 85');
    expect(presetLabel({ ...preset(null, 500), fit: 'height', format: 'png' })).toBe('500 px high · PNG');
    expect(nativePreset('p1', 'Omslag', { w: 1080.4, h: 1349.6 })).toMatchObject({ id: 'native-p1', width: 1080, height: 1350, fit: 'cover', format: 'png', quality: 100, suffix: '' });
  });
});

describe('the output folder', () => {
  it.each([
    ['beside the source file', { cacheDoc: false, sourcePath: '/home/a/Designs/Vår.pixmora', downloads: '/home/a/Hämtningar' }, '/home/a/Designs/Pixmora'],
    ['in Downloads for a design that lives in the cache', { cacheDoc: true, sourcePath: '/home/a/.cache/x/doc.png', downloads: '/home/a/Hämtningar/' }, '/home/a/Hämtningar/Pixmora'],
    ['in Downloads for a design named by a title only', { cacheDoc: false, sourcePath: 'Ny design', downloads: '/home/a/Downloads' }, '/home/a/Downloads/Pixmora'],
    ['nowhere when Downloads is not known', { cacheDoc: true, sourcePath: '/x/y.png', downloads: null }, null],
  ])('%s', (_name, input, expected) => {
    expect(defaultOutputFolder(input)).toBe(expected);
  });

  it('a chosen folder wins; paths show the home folder as ~', () => {
    expect(outputFolder({ chosen: '/mnt/usb', cacheDoc: true, sourcePath: '', downloads: '/d' })).toBe('/mnt/usb');
    expect(displayPath('/home/åsa/Bilder/Pixmora', '/home/åsa')).toBe('~/Bilder/Pixmora');
    expect(displayPath('/home/åsaberg/x', '/home/åsa')).toBe('/home/åsaberg/x');
  });
});
