import { describe, expect, it, vi } from 'vitest';
import { cellOrigin, contactSheetLayout, fitInCell, fitLabel, fitScale, scaledSize } from './geometry';
import { mediaResolver } from './media';
import { readyDocumentFonts, resetDocumentFontsForTests, FONT_FACE_WAIT_MS } from './pages';

describe('page render sizes', () => {
  it.each([
    { page: { w: 1080, h: 1350 }, maxEdge: 360, size: { width: 288, height: 360 } },
    { page: { w: 1080, h: 1350 }, maxEdge: 4000, size: { width: 1080, height: 1350 } },
    { page: { w: 1920, h: 1080 }, maxEdge: 960, size: { width: 960, height: 540 } },
    { page: { w: 3, h: 4000 }, maxEdge: 100, size: { width: 1, height: 100 } },
  ])('$page.w × $page.h at maxEdge $maxEdge', ({ page, maxEdge, size }) => {
    expect(scaledSize(page, fitScale(page, maxEdge))).toEqual(size);
  });

  it('never enlarges and ignores a meaningless edge', () => {
    expect(fitScale({ w: 100, h: 100 }, 1e6)).toBe(1);
    expect(fitScale({ w: 100, h: 100 }, 0)).toBe(1);
    expect(fitScale({ w: 100, h: 100 }, Number.NaN)).toBe(1);
  });
});

describe('contact sheet layout', () => {
  it('five images at 1600 px: three columns, two rows, gap 35, label band 37', () => {
    const layout = contactSheetLayout(5, 1600, [1.25, 1.25, 1.25, 1.25, 1.25]);
    expect(layout).toMatchObject({ columns: 3, rows: 2, gap: 35, band: 37, cellWidth: 486, cellHeight: 608, width: 1600 });
    expect(layout.height).toBe(35 + 2 * (608 + 37 + 35));
    expect(cellOrigin(layout, 4)).toEqual({ x: 35 + 486 + 35, y: 35 + 608 + 37 + 35 });
  });

  it.each([
    [1, 1, 1],
    [4, 4, 1],
    [6, 3, 2],
    [7, 4, 2],
    [12, 4, 3],
  ])('%i images: %i columns, %i rows', (n, columns, rows) => {
    expect(contactSheetLayout(n, 1600, Array(n).fill(1))).toMatchObject({ columns, rows });
  });

  it('small sheets keep the floors of gap and band', () => {
    expect(contactSheetLayout(2, 400, [1, 1])).toMatchObject({ gap: 16, band: 28 });
  });

  it('the cell takes the tallest image, and a wider one is centred in it', () => {
    const layout = contactSheetLayout(2, 1600, [1, 1920 / 1080]);
    expect(layout.cellHeight).toBe(Math.round(layout.cellWidth * (1920 / 1080)));
    const square = fitInCell(layout, 0, 500, 500);
    expect(square.width).toBeCloseTo(layout.cellWidth);
    expect(square.y - cellOrigin(layout, 0).y).toBeCloseTo((layout.cellHeight - layout.cellWidth) / 2);
  });

  it('shortens a long label with "…" and never below four characters', () => {
    const measure = (t: string) => Array.from(t).length * 10;
    expect(fitLabel('Page 1', 100, measure)).toBe('Page 1');
    expect(fitLabel('A rather long label', 100, measure)).toBe('A rather …');
    expect(fitLabel('Abcdefgh', 0, measure)).toBe('Abc…');
    expect(fitLabel('Åäö', 0, measure)).toBe('Åäö');
  });
});

describe('media resolver', () => {
  it('reads the asset through its URL', async () => {
    const fetchUrl = vi.fn(async () => new Response(new Uint8Array([1, 2, 3])));
    const resolve = mediaResolver((id) => (id === 'a1' ? '/media/a1.mp4' : null), (p) => `asset://${p}`, fetchUrl as unknown as typeof fetch);
    const blob = await resolve({ assetId: 'a1' });
    expect(blob.size).toBe(3);
    expect(fetchUrl).toHaveBeenCalledWith('asset:///media/a1.mp4');
  });

  it.each([
    ['an asset the library no longer has', async () => null, async () => new Response(''), 'The media file a1 is no longer in the media bank.'],
    ['a failed read', async () => '/m/a1.mp4', async () => new Response('', { status: 404 }), 'The media file /m/a1.mp4 could not be read.'],
    [
      'a refused request',
      async () => '/m/a1.mp4',
      async () => {
        throw new TypeError('Load failed');
      },
      'The media file /m/a1.mp4 could not be read.',
    ],
  ])('%s', async (_name, lookup, fetchUrl, message) => {
    const resolve = mediaResolver(lookup, (p) => p, fetchUrl as unknown as typeof fetch);
    await expect(resolve({ assetId: 'a1' })).rejects.toThrow(message);
  });
});

describe('document fonts', () => {
  it('are prepared once per page life, and a face that never comes stops waiting', async () => {
    vi.useFakeTimers();
    try {
      resetDocumentFontsForTests();
      const prepare = vi.fn(() => new Promise<void>(() => {}));
      const first = readyDocumentFonts(prepare);
      const second = readyDocumentFonts(prepare);
      expect(prepare).toHaveBeenCalledTimes(1);
      await vi.advanceTimersByTimeAsync(FONT_FACE_WAIT_MS);
      await expect(Promise.all([first, second])).resolves.toBeDefined();
    } finally {
      resetDocumentFontsForTests();
      vi.useRealTimers();
    }
  });

  it('a failed preparation does not fail renders', async () => {
    resetDocumentFontsForTests();
    await expect(readyDocumentFonts(() => Promise.reject(new Error('no fonts')))).resolves.toBeUndefined();
    resetDocumentFontsForTests();
  });
});

describe('reel frame times', () => {
  it.each([
    [0, 0],
    [1.5, 1.5],
    [12, 12 - 1 / 30],
    [99, 12 - 1 / 30],
    [-3, 0],
    [Number.NaN, 0],
  ])('%s s of a 12 s reel at 30 fps is drawn at %s s', async (t, want) => {
    const { reelFrameTime } = await import('./reel');
    expect(reelFrameTime(t, 12, 30)).toBeCloseTo(want, 9);
  });

  it('a reel shorter than a frame shows its first frame', async () => {
    const { reelFrameTime } = await import('./reel');
    expect(reelFrameTime(5, 0.01, 30)).toBe(0);
  });
});
