import { describe, expect, it } from 'vitest';
import { page, reel } from './fixtures';
import {
  buildReelTimeline,
  cardRect,
  clipSourceTime,
  frameAt,
  fullLayoutCanvas,
  isFullBleed,
  leadImageIndex,
  pageLayoutMode,
  pageLength,
  pageTextWords,
  pickBrandColor,
  readCanvas,
  readingTime,
  reelAssetPaths,
  reelLengthCheck,
  reelSafeArea,
  sceneStillTime,
  scenesAt,
  slotObjectIndex,
  timelineRows,
  toneColor,
} from './timeline';

const words = (n: number) => JSON.stringify({ objects: [{ type: 'textbox', text: Array.from({ length: n }, (_, i) => `w${i}`).join(' ') }] });

describe('page lengths', () => {
  it.each([
    [0, 2.5],
    [5, 2.6],
    [20, 6.9],
    [30, 7],
  ])('%i words read for %f s', (n, seconds) => {
    expect(readingTime(n)).toBe(seconds);
    expect(pageLength(page('p', undefined, words(n)))).toEqual({ seconds, automatic: true });
  });

  it('counts visible words outside footers and page numbers, inside groups', () => {
    const objects = [
      { type: 'Textbox', text: 'Två ord' },
      { type: 'textbox', text: '3/10', pxmRole: 'index' },
      { type: 'textbox', text: 'Footer words here', pxmRole: 'footer' },
      { type: 'textbox', text: 'hidden', visible: false },
      { type: 'textbox', text: 'clear', opacity: 0 },
      { type: 'group', objects: [{ type: 'i-text', text: '— ett 1' }] },
      { type: 'group', visible: false, objects: [{ type: 'text', text: 'gone' }] },
    ];
    expect(pageTextWords(objects)).toBe(4);
  });

  it('takes an explicit length, else the longest timed clip, else reading time', () => {
    expect(pageLength(page('p', { duration: 4 }))).toEqual({ seconds: 4, automatic: false });
    const clips = (trims: [number, number | undefined][]) =>
      page('p', { videos: trims.map(([trimIn, trimOut], i) => ({ id: `v${i}`, assetId: 'a', trimIn, trimOut, muted: false, gain: 1, target: 'page', fit: 'cover' })) });
    expect(pageLength(clips([[1, 4], [0, 2]])).seconds).toBe(3);
    expect(pageLength(clips([[0, 0.1]])).seconds).toBe(0.5);
    expect(pageLength(clips([[0, undefined]])).seconds).toBe(2.5);
    expect(pageLength(page('p', undefined, 'not json')).seconds).toBe(2.5);
  });

  it('raises the page-data error for a canvas that is no object', () => {
    for (const canvas of ['nope', '[1]', 'null']) expect(() => readCanvas(canvas)).toThrow();
    expect(readCanvas('{}').objects).toEqual([]);
  });
});

describe('timeline', () => {
  it('overlaps two 3 s pages by a 0.5 s crossfade', () => {
    const t = buildReelTimeline(reel([page('a', { duration: 3 }), page('b', { duration: 3 })]));
    expect(t.scenes.map((s) => [s.startFrame, s.endFrame])).toEqual([
      [0, 90],
      [75, 165],
    ]);
    expect(t.frameCount).toBe(165);
    expect(t.duration).toBe(5.5);
    expect(t.scenes[0].transition).toEqual({ type: 'cut', duration: 0 });
    expect(t.scenes[1].transition).toEqual({ type: 'crossfade', duration: 0.5 });
  });

  it('limits an overlap to half of the shorter scene, and rounds a tiny one to a cut', () => {
    const long = buildReelTimeline(reel([page('a', { duration: 3 }), page('b', { duration: 1, transition: { type: 'crossfade', duration: 1.5 } })]));
    expect(long.scenes[1].transition.duration).toBe(0.5);
    expect(long.scenes[1].startFrame).toBe(75);
    const tiny = buildReelTimeline(reel([page('a', { duration: 3 }), page('b', { duration: 3, transition: { type: 'slide', duration: 0.01, direction: 'up' } })]));
    expect(tiny.scenes[1].transition).toEqual({ type: 'cut', duration: 0 });
    const slide = buildReelTimeline(reel([page('a', { duration: 3 }), page('b', { duration: 3, transition: { type: 'slide', duration: 0.45, direction: 'up' } })], { fps: 60 }));
    expect(slide.scenes[1].transition).toEqual({ type: 'slide', duration: 27 / 60, direction: 'up' });
    expect(buildReelTimeline(reel([])).frameCount).toBe(0);
  });

  it('finds the scenes and the frame at a time', () => {
    const t = buildReelTimeline(reel([page('a', { duration: 3 }), page('b', { duration: 3 })]));
    const ids = (time: number) => scenesAt(t, time).map((s) => s.pageId);
    expect(ids(0)).toEqual(['a']);
    expect(ids(2.6)).toEqual(['a', 'b']);
    expect(ids(3)).toEqual(['b']);
    expect(ids(5.5)).toEqual(['b']);
    expect(ids(99)).toEqual(['b']);
    expect(ids(-1)).toEqual(['a']);
    expect(frameAt(t, 5.5)).toBe(164);
    expect(frameAt(t, 1 / 30)).toBe(1);
    expect(frameAt(t, -2)).toBe(0);
    expect(scenesAt(buildReelTimeline(reel([])), 0)).toEqual([]);
  });

  it('holds a short clip on its last frame', () => {
    const clip = { trimIn: 2, trimOut: 4 };
    expect(clipSourceTime(clip, 1.9667, 5, 30)).toBeCloseTo(3.9667, 4);
    expect(clipSourceTime(clip, 4.5, 5, 30)).toBeCloseTo(4 - 1 / 30, 6);
    expect(clipSourceTime({ trimIn: 1 }, 10, 5, 30)).toBeCloseTo(6 - 1 / 30, 6);
    expect(clipSourceTime(clip, -1, 5, 30)).toBe(2);
  });

  it('checks the length against the cap', () => {
    const pages = [page('a', { duration: 40 }), page('b', { duration: 30 })];
    expect(reelLengthCheck(reel(pages))).toMatchObject({ cap: 60, over: true });
    expect(reelLengthCheck(reel(pages, { maxDuration: 90 }))).toMatchObject({ cap: 90, over: false });
  });

  it('lists rows, still times and asset paths', () => {
    const clip = { id: 'v', assetId: 'clip', path: '/c.mp4', trimIn: 2, trimOut: 6, muted: false, gain: 1, target: 'page' as const, fit: 'cover' as const };
    const doc = reel([page('a'), page('b', { videos: [clip], transition: { type: 'slide', duration: 0.45 } })], {
      audio: { assetId: 'song', path: '/s.mp3' },
    });
    const rows = timelineRows(doc, { clip: 30 });
    expect(rows[0]).toMatchObject({ transition: 'cut', hasVideo: false, maxSeconds: 20, seconds: 2.5 });
    expect(rows[1]).toMatchObject({ transition: 'slide', hasVideo: true, leadAssetId: 'clip', seconds: 4, maxSeconds: 28 });
    expect(timelineRows(doc)[1].maxSeconds).toBe(4);
    expect([...reelAssetPaths(doc)]).toEqual([
      ['song', '/s.mp3'],
      ['clip', '/c.mp4'],
    ]);
    const t = buildReelTimeline(doc);
    const still = sceneStillTime(t.scenes[1], 30);
    expect(still).toBeGreaterThanOrEqual(t.scenes[1].start + t.scenes[1].transition.duration);
    expect(still).toBeLessThan(t.scenes[1].end);
  });
});

describe('frame geometry', () => {
  it('places the safe area, the mode and the card', () => {
    const safe = reelSafeArea(1080, 1920);
    for (const [key, value] of Object.entries({ x: 70.2, y: 249.6, width: 939.6, height: 1324.8 })) expect(safe[key as keyof typeof safe]).toBeCloseTo(value, 9);
    expect(pageLayoutMode({ w: 1080, h: 1920 }, 'card')).toBe('native');
    expect(pageLayoutMode({ w: 1080, h: 1350 }, 'full')).toBe('full');
    const card = cardRect({ w: 1080, h: 1350 }, 1080, 1920);
    expect(card.radius).toBe(24);
    expect(card.width).toBeCloseTo(900.72, 2);
    expect(card.x + card.width / 2).toBeCloseTo(540, 6);
    expect(card.y + card.height / 2).toBeCloseTo(249.6 + 1324.8 / 2, 6);
  });

  it('lays a page out full screen: full-bleed objects cover, the rest fits the safe area', () => {
    const canvas = JSON.stringify({
      background: '#fff',
      objects: [
        { type: 'rect', left: 0, top: 0, width: 1080, height: 1350 },
        { type: 'textbox', left: 0, top: 0, width: 1080, height: 1350, text: 'x' },
        { type: 'image', left: 100, top: 100, width: 100, height: 100, clipPath: { type: 'rect', left: 100, top: 100, absolutePositioned: true } },
      ],
    });
    const out = JSON.parse(fullLayoutCanvas(canvas, { w: 1080, h: 1350 }, 1080, 1920));
    const cover = 1920 / 1350;
    expect(out.objects[0].scaleX).toBeCloseTo(cover, 6);
    expect(out.objects[0].left).toBeCloseTo((1080 - 1080 * cover) / 2, 6);
    const content = Math.min(939.6 / 1080, 1324.8 / 1350);
    expect(out.objects[1].scaleX).toBeCloseTo(content, 6);
    expect(out.objects[2].clipPath.scaleX).toBeCloseTo(content, 6);
    expect(out.background).toBe('#fff');
  });

  it('tells full-bleed objects, lead images and slots', () => {
    const size = { w: 1000, h: 1000 };
    expect(isFullBleed({ type: 'rect', left: 3, top: -1, width: 995, height: 1003 }, size)).toBe(true);
    expect(isFullBleed({ type: 'rect', left: 500, top: 500, originX: 'center', originY: 'center', width: 1000, height: 1000 }, size)).toBe(true);
    expect(isFullBleed({ type: 'rect', left: 0, top: 0, width: 1000, height: 1000, angle: 5 }, size)).toBe(false);
    expect(isFullBleed({ type: 'textbox', left: 0, top: 0, width: 1000, height: 1000 }, size)).toBe(false);
    const objects = [
      { type: 'image', width: 400, height: 400 },
      { type: 'image', width: 600, height: 600 },
      { type: 'image', width: 100, height: 100, pxmImageSlot: 1, visible: false },
      { type: 'rect', pxmImageSlot: 2 },
    ];
    expect(leadImageIndex(objects, size)).toBe(1);
    expect(leadImageIndex([...objects, { type: 'image', width: 10, height: 10, pxmImageSlot: 1 }], size)).toBe(4);
    expect(leadImageIndex([{ type: 'image', width: 10, height: 10 }], size)).toBe(-1);
    expect(slotObjectIndex(objects, 2)).toBe(3);
    expect(slotObjectIndex(objects, 5)).toBe(-1);
    // pages saved by the editor carry the canvas library's class names
    const saved = [{ type: 'Image', width: 600, height: 600 }, { type: 'Rect', pxmImageSlot: 2 }];
    expect(leadImageIndex(saved, size)).toBe(0);
    expect(slotObjectIndex(saved, 2)).toBe(1);
  });

  it('tones backgrounds and picks brand colours', () => {
    expect(toneColor('white')).toBe('#1f1f1f');
    expect(toneColor('#ffffff')).toBe('#d6d6d6');
    expect(toneColor('#000000')).toBe('#1f1f1f');
    expect(pickBrandColor(['#FFFFFF', '#336699', 'x'])).toBe('#336699');
    expect(pickBrandColor(['#ffffff', '#000001'])).toBe('#000001');
    expect(pickBrandColor(['nope'])).toBeUndefined();
  });
});
