import { beforeAll, describe, expect, it, vi } from 'vitest';
import { setLanguage, translate } from '../i18n';
import { pageMotionOf } from './model';
import { carouselToReel, fitDurationsToCap, hookReel, reelPageFromTemplate, reelTemplateFields, removeSwipeHints, titleFromText, videoReel } from './builders';
import { offerDrop, registerDropHandler } from './drops';
import { carouselPostToReelPost } from './edits';
import { makeReelFromCarousel, type MakeReelEnv } from './open';
import { buildReelTimeline, readCanvas } from './timeline';
import { page, reel } from './fixtures';

beforeAll(() => setLanguage('en'));

const text = (t: string, role: string, extra: Record<string, unknown> = {}) => ({ type: 'textbox', text: t, pxmRole: role, ...extra });
const canvasOf = (...objects: unknown[]) => JSON.stringify({ objects });
const sequence = () => {
  let n = 0;
  return () => `id-${++n}`;
};

describe('swipe hints', () => {
  // [text, role, removed]
  const cases: [string, string, boolean][] = [
    ['3/10', 'footer', true],
    ['3 / 10', 'index', true],
    ['3/10', 'heading', false],
    ['10 sidor att spara →', 'footer', true],
    ['8 SIDOR', 'eyebrow', true],
    ['Swipe for more »', 'footer', true],
    ['Svep  vidare ›››', 'footer', true],
    ['svep för mer', 'footer', true],
    ['→', 'footer', true],
    [' >> ', 'index', true],
    ['Swipe for more', 'heading', false],
    ['Swipe right', 'footer', false],
    ['123/10', 'index', false],
    ['Pixmora', 'footer', false],
    ['   ', 'footer', false],
  ];
  it.each(cases)('%j as %s: removed %s', (t, role, removed) => {
    const canvas = canvasOf(text(t, role), text('Stay', 'heading'));
    const out = removeSwipeHints(canvas);
    expect(readCanvas(out).objects.length).toBe(removed ? 1 : 2);
    if (!removed) expect(out).toBe(canvas);
  });

  it('removes marked hints of any kind and leaves an unreadable canvas alone', () => {
    expect(readCanvas(removeSwipeHints(canvasOf({ type: 'path', pxmSwipeHint: true }))).objects).toEqual([]);
    expect(removeSwipeHints('oops')).toBe('oops');
  });
});

describe('fitting lengths to the cap', () => {
  it.each([
    [[3, 3], [0, 0], 10, [3, 3]],
    [[7, 3], [0, 0], 8, [5.2, 2.8]],
    [[7, 7], [1, 1], 8, [5, 5]],
    [[3, 3], [0, 0], 4, [2, 2]],
    [[], [], 10, []],
  ])('%j with overlaps %j under %f s', (lengths, overlaps, cap, fitted) => {
    fitDurationsToCap(lengths, overlaps, cap).forEach((v, i) => expect(v).toBeCloseTo(fitted[i], 9));
    expect(fitDurationsToCap(lengths, overlaps, cap).length).toBe(fitted.length);
  });
});

describe('carousel to reel', () => {
  const sevenSeconds = canvasOf(text(Array.from({ length: 40 }, (_, i) => `word${i}`).join(' '), 'body'));

  it('fits twelve 7 s pages with crossfades inside a 60 s cap in whole frames', () => {
    const carousel = reel(Array.from({ length: 12 }, (_, i) => page(`p${i}`, undefined, sevenSeconds)));
    delete carousel.reel;
    const out = carouselToReel(carousel, { makeId: sequence() });
    const t = buildReelTimeline(out);
    expect(t.duration).toBeLessThanOrEqual(60 + 1e-9);
    expect(t.duration).toBeGreaterThan(59);
    for (const p of out.pages) {
      const d = p.motion!.duration!;
      expect(Math.abs(d * 30 - Math.round(d * 30))).toBeLessThan(0.05);
    }
    expect(out.title).toBe('R – Reel');
    expect(out.reel).toMatchObject({ layout: 'card', background: 'blur', maxDuration: 60 });
    expect(out.pages[0].motion!.transition).toBeUndefined();
    expect(out.pages[1].motion!.transition).toEqual({ type: 'crossfade', duration: 0.5 });
    expect(new Set(out.pages.map((p) => p.id)).size).toBe(12);
    expect(carousel.pages[0].id).toBe('p0');
  });

  it('keeps short carousels as they are, strips hints and carries brand and options', () => {
    const carousel = reel([page('a', undefined, canvasOf(text('Hello', 'heading'), text('1/2', 'index'))), page('b', { duration: 3 })]);
    const out = carouselToReel(
      { ...carousel, brandProfileId: 'brand' },
      { makeId: sequence(), transition: 'slide', preset: 'still', brandColor: 'navy', maxDuration: 200, title: 'Mine', layout: 'full' },
    );
    expect(out.pages[0].motion).toEqual({ preset: 'still' });
    expect(out.pages[1].motion).toEqual({ duration: 3, preset: 'still', transition: { type: 'slide', duration: 0.45, direction: 'left' } });
    expect(readCanvas(out.pages[0].canvas).objects).toHaveLength(1);
    expect(out).toMatchObject({ title: 'Mine', brandProfileId: 'brand', reel: { maxDuration: 90, layout: 'full' } });
    expect(out.reel!.brandColor).toBeUndefined();
  });

  it('refuses a carousel without pages', () => {
    expect(() => carouselToReel(reel([]))).toThrow(translate('reel.error.noPagesInCarousel'));
  });

  it('makes titles of the first six words', () => {
    expect(titleFromText('  one two  three four five six seven ')).toBe('one two three four five six …');
    expect(titleFromText('one two')).toBe('one two');
    expect(titleFromText('   ')).toBe('');
  });
});

describe('template, video and hook reels', () => {
  it('lists the text fields of the reel templates and refuses others', () => {
    for (const id of ['reel-quiet-lower-third', 'reel-paper-hook', 'reel-editorial-caption']) {
      const roles = reelTemplateFields(id).map((f) => f.role);
      expect(roles.length).toBeGreaterThan(0);
      expect([...roles].sort((a, b) => ['eyebrow', 'heading', 'body', 'footer'].indexOf(a) - ['eyebrow', 'heading', 'body', 'footer'].indexOf(b))).toEqual(roles);
    }
    expect(() => reelPageFromTemplate('no-such-template', {})).toThrow(translate('reel.error.templateMissing'));
  });

  it('fills a template page with the given texts and no sample copy', () => {
    const p = reelPageFromTemplate('reel-quiet-lower-third', { heading: '  Hello there  ' });
    const objects = readCanvas(p.canvas).objects;
    expect(objects.some((o) => o.pxmSampleCopy)).toBe(false);
    expect(objects.find((o) => o.pxmRole === 'heading')!.text).toBe('Hello there');
    expect(p.thumbnail).toBeUndefined();
  });

  it('makes a one-clip video reel', () => {
    const out = videoReel({
      templateId: 'reel-quiet-lower-third',
      texts: {},
      video: { assetId: 'clip', path: '/v/Holiday trip.mov', name: 'Holiday trip.mov', duration: 80.12345 },
      makeId: sequence(),
    });
    expect(out.title).toBe('Holiday trip');
    expect(out.pages).toHaveLength(1);
    expect(out.pages[0].name).toBe('Video');
    expect(out.pages[0].motion).toEqual({
      preset: 'text',
      videos: [{ id: 'video-id-1', assetId: 'clip', path: '/v/Holiday trip.mov', name: 'Holiday trip.mov', trimIn: 0, trimOut: 60, muted: false, gain: 1, target: { slot: 1 }, fit: 'cover' }],
    });
    const short = videoReel({ templateId: 'reel-quiet-lower-third', texts: { heading: 'A b' }, video: { assetId: 'c', duration: 0.2 } });
    expect(short.title).toBe('A b');
    expect(pageMotionOf(short.pages[0]).videos![0].trimOut).toBe(0.5);
  });

  it('puts the hook line where the template wants it and times it', () => {
    const paper = hookReel({ line: ' Read this first ', templateId: 'reel-paper-hook', makeId: sequence() });
    const objects = readCanvas(paper.pages[0].canvas).objects;
    expect(objects.find((o) => o.pxmRole === 'eyebrow')!.text).toBe('Read this first');
    expect(paper.pages[0]).toMatchObject({ name: 'Hook', motion: { preset: 'calm', duration: 5 } });
    expect(paper.title).toBe('Read this first');
    const calm = hookReel({ line: '   ' });
    expect(calm.title).toBe('Reel');
    expect(readCanvas(calm.pages[0].canvas).objects.find((o) => o.pxmRole === 'heading')!.text).toBe('');
  });
});

describe('opening reels', () => {
  const env = (over: Partial<MakeReelEnv> = {}): MakeReelEnv => ({
    guard: vi.fn(async () => true),
    brandPalette: () => ['#ffffff', '#336699'],
    open: vi.fn(),
    toast: vi.fn(),
    ...over,
  });

  it('makes a reel behind the switch guard with the brand colour', async () => {
    const e = env();
    expect(await makeReelFromCarousel(reel([page('a')]), 'full', e)).toBe(true);
    expect(e.open).toHaveBeenCalledWith(expect.objectContaining({ reel: expect.objectContaining({ layout: 'full', brandColor: '#336699' }) }));
    const declined = env({ guard: async () => false });
    expect(await makeReelFromCarousel(reel([page('a')]), 'card', declined)).toBe(false);
    expect(declined.open).not.toHaveBeenCalled();
    expect(await makeReelFromCarousel(reel([]), 'card', e)).toBe(false);
  });

  it('keeps the carousel post text as the reel post', async () => {
    const e = env({ reelPost: carouselPostToReelPost });
    const carousel = { ...reel([page('a')]), social: { caption: 'Spring', hashtags: [], altTexts: { a: 'alt' } } };
    expect(await makeReelFromCarousel(carousel, 'card', e)).toBe(true);
    expect(e.open).toHaveBeenCalledWith(expect.objectContaining({ social: { caption: 'Spring', hashtags: [], format: 'reel', aspect: '9:16' } }));
  });

  it('shows a failure as a toast', async () => {
    const e = env({ open: () => { throw new Error(''); } });
    expect(await makeReelFromCarousel(reel([page('a')]), 'card', e)).toBe(false);
    expect(e.toast).toHaveBeenCalledWith(translate('reel.error.notCreated'));
  });

  it('asks drop handlers newest first and stops at the first that takes the drop', () => {
    const asked: string[] = [];
    const offOld = registerDropHandler(() => (asked.push('old'), true));
    const offNew = registerDropHandler(() => (asked.push('new'), false));
    const offBroken = registerDropHandler(() => {
      throw new Error('broken');
    });
    vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(offerDrop(['/a.mp4'])).toBe(true);
    expect(asked).toEqual(['new', 'old']);
    offOld();
    offNew();
    offBroken();
    expect(offerDrop(['/a.mp4'])).toBe(false);
  });
});
