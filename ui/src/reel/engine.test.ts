import { beforeAll, describe, expect, it } from 'vitest';
import { setLanguage } from '../i18n';
import { audioParts } from './audio';
import { applyMediaLengths, checkReel, hasErrors } from './check';
import { h264Level } from './ladder';
import { ReelRenderError, mediaLabel, withAbortAndTimeout } from './errors';
import { coverThumbKey, hash64, sceneStillKey } from './reelThumbs';
import { buildReelPlan, clipFrameTimes, defaultObjectEffect, frameState, progress, curves } from './engine';
import { page, reel } from './fixtures';
import type { MotionVideo, PageMotion } from './model';

beforeAll(() => setLanguage('en'));

const canvasOf = (...objects: unknown[]) => JSON.stringify({ background: '#ffffff', objects });
const heading = (text: string, extra: Record<string, unknown> = {}) => ({ type: 'textbox', text, pxmRole: 'heading', left: 0, top: 100, width: 800, height: 100, fontSize: 60, ...extra });
const photo = (extra: Record<string, unknown> = {}) => ({ type: 'image', left: 0, top: 0, width: 1080, height: 1350, pxmImageSlot: 1, ...extra });
const clip = (over: Partial<MotionVideo> = {}): MotionVideo => ({ id: 'v1', assetId: 'clip', trimIn: 0, muted: false, gain: 1, target: 'page', fit: 'cover', ...over });

describe('the plan', () => {
  it('starts texts at 0.1 s in the first scene and at 0.3 s after a 0.5 s crossfade', () => {
    const doc = reel([page('a', { duration: 3 }, canvasOf(heading('One'))), page('b', { duration: 3 }, canvasOf(heading('Two')))]);
    const plan = buildReelPlan(doc);
    expect(plan.scenes[0].objects).toEqual([expect.objectContaining({ effect: 'rise', delay: 0.1, duration: 0.8 })]);
    expect(plan.scenes[1].objects[0].delay).toBeCloseTo(0.3, 9);
  });

  it('reveals a lone heading word by word under "text", but never a text without words', () => {
    const words = Array.from({ length: 10 }, (_, i) => `w${i}`).join(' ');
    const doc = reel([page('a', { duration: 3, preset: 'text' }, canvasOf(heading(words))), page('b', { duration: 3, preset: 'text' }, canvasOf(heading('— …')))]);
    const plan = buildReelPlan(doc);
    // min(max(0.6, 0.12 × 10), max(window, 2.4)) with the first scene's window
    expect(plan.scenes[0].objects[0]).toMatchObject({ effect: 'words', words: 10, duration: 1.2 });
    expect(plan.scenes[1].objects[0].effect).toBe('fade-in');
  });

  it('zooms photos in even scenes and out in odd ones, unless the object says otherwise', () => {
    const doc = reel([
      page('a', { duration: 3 }, canvasOf(photo({ pxmMotion: { effect: 'ken-burns', direction: 'out' } }))),
      page('b', { duration: 3 }, canvasOf(photo())),
      page('c', { duration: 3 }, canvasOf(photo())),
    ]);
    const plan = buildReelPlan(doc);
    expect(plan.scenes.map((s) => s.objects[0].direction)).toEqual(['out', 'out', 'in']);
    const start = frameState(plan, 0).scenes[0].objects[0].zoom;
    const end = frameState(plan, 2.99).scenes[0].objects[0].zoom;
    expect(start).toBeCloseTo(1.1, 9);
    expect(end).toBeCloseTo(1, 4);
  });

  it('places 9:16 pages natively, cards on a blurred photo, and picks backdrops', () => {
    const tall = page('t', { duration: 2 }, canvasOf(photo({ width: 1080, height: 1920 })), { w: 1080, h: 1920 });
    const card = page('c', { duration: 2 }, canvasOf(photo()));
    const plain = page('p', { duration: 2 }, canvasOf(heading('x')));
    const plan = buildReelPlan(reel([tall, card, plain]));
    expect(plan.scenes.map((s) => s.mode)).toEqual(['native', 'card', 'card']);
    expect(plan.scenes[0].card).toBeUndefined();
    expect(plan.scenes[1].backdrop).toEqual({ kind: 'photo', objectIndex: 0, fallback: '#d6d6d6' });
    expect(plan.scenes[2].backdrop).toEqual({ kind: 'color', color: '#d6d6d6' });
    expect(buildReelPlan(reel([card], { background: '#112233', brandColor: '#445566' })).scenes[0].backdrop).toEqual({ kind: 'color', color: '#112233' });
    expect(buildReelPlan(reel([card], { background: 'brand', brandColor: '#445566' })).scenes[0].backdrop).toEqual({ kind: 'color', color: '#445566' });
    expect(buildReelPlan(reel([card], { layout: 'full' })).scenes[0]).toMatchObject({ mode: 'full', renderSize: { w: 1080, h: 1920 } });
  });

  it('puts clips into their slots, page clips above the full-bleed background', () => {
    const objects = [{ type: 'rect', left: 0, top: 0, width: 1080, height: 1350 }, heading('x'), { type: 'rect', pxmImageSlot: 2, left: 10, top: 10, width: 100, height: 100 }];
    const motion: PageMotion = { duration: 3, videos: [clip({ id: 'p' }), clip({ id: 's', target: { slot: 2 } }), clip({ id: 'x', target: { slot: 7 } })] };
    const scene = buildReelPlan(reel([page('a', motion, canvasOf(...objects))])).scenes[0];
    expect(scene.videos.map((v) => [v.id, v.objectIndex, v.insertBefore])).toEqual([
      ['p', -1, 1],
      ['s', 2, 2],
      ['x', -1, 1],
    ]);
    expect(scene.objects.some((o) => o.index === 2)).toBe(false);
  });

  it('times the cover after the first scene settles, within the first scene', () => {
    const doc = reel([page('a', { duration: 3 }, canvasOf(heading('One'))), page('b', { duration: 3 })]);
    expect(buildReelPlan(doc).coverTime).toBe(1);
    expect(buildReelPlan(reel(doc.pages, { coverTime: 99 })).coverTime).toBeCloseTo(5.5 - 1 / 30, 9);
    expect(buildReelPlan(reel([page('a', { duration: 0.5 })])).coverTime).toBeCloseTo(0.5 - 1 / 30, 9);
  });

  it('gives the default effects by preset', () => {
    const size = { w: 1080, h: 1350 };
    expect(defaultObjectEffect(heading('x'), 'still', true, size)).toBe('none');
    expect(defaultObjectEffect(heading('x'), 'soft', true, size)).toBe('fade-in');
    expect(defaultObjectEffect(heading('x'), 'text', false, size)).toBe('rise');
    expect(defaultObjectEffect(photo(), 'calm', false, size)).toBe('ken-burns');
    expect(defaultObjectEffect(photo(), 'soft', false, size)).toBe('none');
    expect(defaultObjectEffect({ type: 'rect', width: 1080, height: 1350 }, 'calm', false, size)).toBe('none');
  });
});

describe('frame states', () => {
  const two = (motion: PageMotion) => buildReelPlan(reel([page('a', { duration: 3 }), page('b', { duration: 3, ...motion })]));

  it('slides "up": the new scene comes from below while the old leaves at the top', () => {
    const plan = two({ transition: { type: 'slide', duration: 0.5, direction: 'up' } });
    const mid = frameState(plan, 2.75);
    expect(mid.scenes.map((s) => s.pageId)).toEqual(['a', 'b']);
    expect(mid.scenes[1].offsetY).toBeCloseTo(960, 6);
    expect(mid.scenes[0].offsetY).toBeCloseTo(-960, 6);
    expect(mid.scenes[1].offsetX).toBe(0);
    const left = frameState(two({ transition: { type: 'slide', duration: 0.5 } }), 2.75);
    expect(left.scenes[1].offsetX).toBeCloseTo(540, 6);
  });

  it('crossfades and then shows the new scene alone', () => {
    const plan = two({});
    expect(frameState(plan, 2.75).scenes[1].opacity).toBeCloseTo(0.5, 9);
    expect(frameState(plan, 3).scenes).toHaveLength(1);
    expect(frameState(plan, 99)).toMatchObject({ time: 5.5, frame: 164 });
    expect(frameState(plan, 1.234)).toEqual(frameState(plan, 1.234));
  });

  it('lists clip times frame by frame, holding a short clip', () => {
    const plan = buildReelPlan(reel([page('a', { duration: 5, videos: [clip({ trimIn: 2, trimOut: 4 })] })]));
    const times = clipFrameTimes(plan, 0, 'v1');
    expect(times).toHaveLength(150);
    expect(times[59]).toBeCloseTo(3.9667, 4);
    expect(times[149]).toBeCloseTo(4 - 1 / 30, 9);
    expect(clipFrameTimes(plan, 0, 'nope')).toEqual([]);
    expect(frameState(plan, 4.9).scenes[0].videos[0].sourceTime).toBeCloseTo(4 - 1 / 30, 9);
  });

  it('clamps effect progress and treats odd values', () => {
    expect(progress(1, 1, 0, curves.linear)).toBe(1);
    expect(progress(0.9, 1, 0, curves.linear)).toBe(0);
    expect(progress(5, 0, 2, curves.easeOutCubic)).toBe(1);
    expect(progress(Number.NaN, 0, 1, curves.linear)).toBe(0);
  });
});

describe('checking a reel', () => {
  const codes = (doc: Parameters<typeof checkReel>[0]) => checkReel(doc).map((i) => `${i.level}:${i.code}`);

  it('reports a non-reel, and stops at a reel without pages', () => {
    const carousel = reel([page('a', { duration: 3 }, canvasOf(heading('Hello')))]);
    delete carousel.reel;
    expect(codes(carousel)).toEqual(['error:not-reel']);
    expect(codes(reel([]))).toEqual(['error:no-pages']);
  });

  it('lists the findings in their order', () => {
    const five = Array.from({ length: 5 }, (_, i) => clip({ id: `v${i}`, trimIn: 1, trimOut: 3 }));
    const doc = reel(
      [
        page('unreadable', { duration: 3 }, 'nope'),
        page('many', { duration: 10, videos: five }, canvasOf(heading('Tiny', { fontSize: 20 }))),
        page('reversed', { videos: [clip({ trimIn: 3, trimOut: 2 }), clip({ id: 'b', trimIn: 0, trimOut: 0.2 }), clip({ id: 'c', target: { slot: 4 } })] }),
      ],
      { width: 3840, height: 3840, fps: 60 },
    );
    expect(codes(doc)).toEqual([
      'error:size-unsupported',
      'error:page-canvas',
      'warning:video-count',
      'warning:video-freeze',
      'warning:small-text',
      'error:video-trim',
      'error:video-trim',
      'warning:video-slot',
    ]);
    const freeze = checkReel(doc).find((i) => i.code === 'video-freeze')!;
    expect(freeze).toMatchObject({ pageId: 'many', message: 'The video on many ends 8.0 s before the scene. The last frame stays.' });
  });

  it('checks the length and writes seconds in the language', () => {
    const long = reel([page('a', { duration: 40 }), page('b', { duration: 30 })]);
    expect(checkReel(long).map((i) => i.message)).toEqual(['The Reel is 69.5 s. Shorten it to 60 s at most.']);
    expect(hasErrors(checkReel(long))).toBe(true);
    expect(codes(reel([page('a', { duration: 0.5 })]))).toEqual(['warning:too-short']);
    expect(hasErrors(checkReel(reel([page('a', { duration: 0.5 })])))).toBe(false);
    setLanguage('sv');
    try {
      expect(checkReel(long)[0].message).toContain('69,5');
    } finally {
      setLanguage('en');
    }
  });

  it('finds the H.264 level of a size', () => {
    expect(h264Level(1080, 1920, 30)!.hex).toBe('28');
    expect(h264Level(1080, 1920, 60)!.hex).toBe('2a');
    expect(h264Level(3840, 3840, 60)).toBeUndefined();
  });

  it('fits clip ends to the media lengths', () => {
    const doc = reel([
      page('a', { videos: [clip({ trimOut: 10.04 }), clip({ id: 'b', assetId: 'other' })] }),
      page('b', { videos: [clip({ trimIn: 12 })] }),
      page('c', { videos: [clip({ trimOut: 20 })] }),
      page('d'),
    ]);
    const out = applyMediaLengths(doc, { clip: 10.0004, other: Number.NaN });
    expect(out.document.pages[0]).toBe(doc.pages[0]);
    expect(out.document.pages[1]).toBe(doc.pages[1]);
    expect(out.document.pages[2].motion!.videos![0].trimOut).toBe(10);
    expect(out.document.pages[3]).toBe(doc.pages[3]);
    expect(out.issues.map((i) => `${i.pageId}:${i.code}`)).toEqual(['b:video-trim', 'c:video-short']);
    const open = applyMediaLengths(reel([page('a', { videos: [clip()] })]), { clip: 7.5 });
    expect(open.document.pages[0].motion!.videos![0].trimOut).toBe(7.5);
    const same = reel([page('a')]);
    expect(applyMediaLengths(same, {}).document).toBe(same);
  });
});

describe('sound placement', () => {
  it('fades music at least 0.04 s and at most half the reel', () => {
    const plan = buildReelPlan(reel([page('a', { duration: 4 })], { audio: { assetId: 'song', fadeIn: 0, fadeOut: 10, start: 3 } }));
    expect(audioParts(plan)).toEqual([{ kind: 'music', assetId: 'song', sourceStart: 3, timelineStart: 0, duration: 4, gain: 1, fadeIn: 0.04, fadeOut: 2 }]);
    expect(audioParts(buildReelPlan(reel([page('a', { duration: 4 })], { audio: { assetId: 'song', gain: 0 } })))).toEqual([]);
  });

  it('places heard clips with crossfade-long fades, short fades elsewhere', () => {
    const plan = buildReelPlan(
      reel([
        page('a', { duration: 3, videos: [clip({ id: 'full' }), clip({ id: 'short', trimOut: 2 }), clip({ id: 'muted', muted: true }), clip({ id: 'silent', gain: 0 })] }),
        page('b', { duration: 3, videos: [clip({ id: 'next', trimIn: 1, trimOut: 9 })] }),
      ]),
    );
    const parts = audioParts(plan);
    expect(parts.map((p) => [p.timelineStart, p.sourceStart, p.duration, p.fadeIn, p.fadeOut])).toEqual([
      [0, 0, 3, 0.04, 0.5],
      [0, 0, 2, 0.04, 0.04],
      [2.5, 1, 3, 0.5, 0.04],
    ]);
  });
});

describe('errors and thumbnail keys', () => {
  it('settles with the promise, on abort at once, or after the time limit', async () => {
    await expect(withAbortAndTimeout(Promise.resolve(3))).resolves.toBe(3);
    const aborted = new AbortController();
    aborted.abort();
    await expect(withAbortAndTimeout(Promise.reject(new Error('late')), { signal: aborted.signal })).rejects.toMatchObject({ name: 'AbortError' });
    const later = new AbortController();
    const pending = withAbortAndTimeout(new Promise(() => {}), { signal: later.signal });
    later.abort();
    await expect(pending).rejects.toMatchObject({ name: 'AbortError', message: 'The export was canceled.' });
    await expect(withAbortAndTimeout(new Promise(() => {}), { timeoutMs: 5 })).rejects.toBeInstanceOf(ReelRenderError);
    await expect(withAbortAndTimeout(new Promise(() => {}), { timeoutMs: 5, onTimeout: () => new Error('mine') })).rejects.toThrow('mine');
    await expect(withAbortAndTimeout(Promise.resolve(1), { timeoutMs: Number.NaN })).resolves.toBe(1);
    expect(mediaLabel('a.mov')).toBe('The video a.mov');
    expect(mediaLabel()).toBe('The video');
  });

  it('keys stills by what they show', () => {
    expect(hash64('')).toBe('cbf29ce484222325');
    expect(hash64('a')).toMatch(/^[0-9a-f]{16}$/);
    const doc = reel([page('a', { duration: 3 }, canvasOf(heading('One'))), page('b', { duration: 3 }, canvasOf(heading('Two')))]);
    const plan = buildReelPlan(doc);
    const keys = [0, 1].map((i) => sceneStillKey(plan, i));
    expect(sceneStillKey(buildReelPlan({ ...doc, title: 'Other' } as typeof doc), 0)).toBe(keys[0]);
    expect(sceneStillKey(buildReelPlan(reel([page('a', { duration: 3 }, canvasOf(heading('Changed')))])), 0)).not.toBe(keys[0]);
    expect(sceneStillKey(plan, 5)).toBe('');
    expect(coverThumbKey(plan, keys, 1)).toBe(`1.000§§${keys[0]}`);
    expect(coverThumbKey(plan, keys, 4)).toBe(`4.000§${keys[0]}§${keys[1]}`);
    expect(coverThumbKey(plan, keys, 99)).toBe(`99.000§${keys[0]}§${keys[1]}`);
  });
});
