import { afterEach, describe, expect, it } from 'vitest';
import { setLanguage } from '../i18n';
import type { MotionVideo } from './model';
import {
  clampTrim,
  commonPreset,
  commonTransition,
  dragSeconds,
  formatClock,
  formatSeconds,
  nudgeSeconds,
  patchMotionVideo,
  setAllPresets,
  setAllTransitions,
  setPageDuration,
  setPagePreset,
  setPageTransition,
  setReelSocial,
  setVideoPageDuration,
  carouselPostToReelPost,
} from './edits';
import { page, reel } from './fixtures';

const clip = (over: Partial<MotionVideo> = {}): MotionVideo => ({ id: 'v', assetId: 'a', trimIn: 0, muted: false, gain: 1, target: 'page', fit: 'cover', ...over });

afterEach(() => setLanguage('en'));

describe('page lengths and clips', () => {
  it('sets, clamps and clears a length; the same value changes nothing', () => {
    const doc = reel([page('a'), page('b', { duration: 3 })]);
    expect(setPageDuration(doc, 'b', 3)).toBe(doc);
    expect(setPageDuration(doc, 'a', 200).pages[0].motion).toEqual({ duration: 90 });
    expect(setPageDuration(doc, 'a', 0.1234567).pages[0].motion).toEqual({ duration: 0.5 });
    const cleared = setPageDuration(doc, 'b', null);
    expect('motion' in cleared.pages[1]).toBe(false);
    expect(setPageDuration(doc, 'b', Number.NaN).pages[1].motion).toBeUndefined();
    expect(setPageDuration(doc, 'zzz', 4)).toBe(doc);
  });

  // [clip, seconds, media length, expected trimOut]
  const cases: [Partial<MotionVideo>, number | null, number | null, number | undefined][] = [
    [{ trimIn: 2 }, 100, 20, 20],
    [{ trimIn: 2 }, null, 20, 20],
    [{ trimIn: 0 }, null, 300, 60],
    [{ trimIn: 1 }, 0.1, null, 1.5],
    [{ trimIn: 1 }, null, null, undefined],
    [{ trimIn: 1, trimOut: 3 }, null, null, 3],
  ];
  it.each(cases)('clip %j, %s s with media %s gives trimOut %s', (over, seconds, media, trimOut) => {
    const doc = reel([page('a', { duration: 9, videos: [clip(over)] })]);
    const out = setVideoPageDuration(doc, 'a', seconds, media);
    expect(out.pages[0].motion!.videos![0].trimOut).toBe(trimOut);
    expect(out.pages[0].motion!.duration).toBeUndefined();
  });

  it('leaves a page without clips and a missing clip alone', () => {
    const doc = reel([page('a', { duration: 2 })]);
    expect(setVideoPageDuration(doc, 'a', 3, 10)).toBe(doc);
    expect(patchMotionVideo(doc, 'a', 'v', { gain: 0 })).toBe(doc);
  });

  it('patches a clip, a trim clears the explicit length', () => {
    const doc = reel([page('a', { duration: 5, videos: [clip()] })]);
    expect(patchMotionVideo(doc, 'a', 'v', { muted: true }).pages[0].motion).toMatchObject({ duration: 5, videos: [{ muted: true }] });
    expect(patchMotionVideo(doc, 'a', 'v', { trimIn: 1 }).pages[0].motion!.duration).toBeUndefined();
    expect(patchMotionVideo(doc, 'a', 'v', { gain: 1 })).toBe(doc);
  });

  it.each([
    [5, 5.1, 6, { start: 5, end: 5.5 }],
    [0, 200, 300, { start: 0, end: 60 }],
    [-3, 0, 0.2, { start: 0, end: 0.5 }],
    [9, 2, 10, { start: 9, end: 9.5 }],
  ])('clampTrim(%f, %f, %f)', (start, end, media, expected) => expect(clampTrim(start, end, media)).toEqual(expected));
});

describe('transitions and presets', () => {
  const three = () => reel([page('a'), page('b', { transition: { type: 'slide', duration: 0.45, direction: 'up' } }), page('c')]);

  it('never changes the first page and keeps a slide direction', () => {
    const doc = three();
    expect(setPageTransition(doc, 'a', 'slide')).toBe(doc);
    expect(setPageTransition(doc, 'b', 'slide')).toBe(doc);
    const cut = setPageTransition(doc, 'b', 'cut');
    expect(cut.pages[1].motion!.transition).toEqual({ type: 'cut', duration: 0 });
    expect(setPageTransition(doc, 'c', 'slide').pages[2].motion!.transition).toEqual({ type: 'slide', duration: 0.45, direction: 'left' });
    expect(commonTransition(doc)).toBeNull();
    expect(commonTransition(setAllTransitions(doc, 'cut'))).toBe('cut');
    expect(setAllTransitions(doc, 'cut').pages[0].motion).toBeUndefined();
    expect(commonTransition(reel([page('a')]))).toBe('crossfade');
    expect(commonTransition(reel([page('a'), page('b')]))).toBe('crossfade');
  });

  it('sets presets and finds a common one', () => {
    const doc = reel([page('a'), page('b', { preset: 'calm' })]);
    expect(commonPreset(doc)).toBe('calm');
    const still = setPagePreset(doc, 'a', 'still');
    expect(commonPreset(still)).toBeNull();
    expect(setPagePreset(doc, 'b', 'calm')).toBe(doc);
    expect(commonPreset(setAllPresets(still, 'text'))).toBe('text');
  });
});

describe('dragging, nudging and formatting', () => {
  it.each([
    [() => dragSeconds(3, 36), 4],
    [() => dragSeconds(3, -500), 0.5],
    [() => dragSeconds(3, 5000), 20],
    [() => dragSeconds(3, 5000, 36, 0), 0.5],
    [() => nudgeSeconds(2.5, 1, false), 2.6],
    [() => nudgeSeconds(2.5, -1, true), 1.5],
    [() => nudgeSeconds(19.95, 1, true), 20],
  ])('%s gives %f', (run, expected) => expect(run()).toBe(expected));

  it('writes seconds and clocks in the language', () => {
    setLanguage('en');
    expect(formatSeconds(2.46)).toBe('2.5 s');
    expect(formatSeconds(-1)).toBe('0 s');
    expect(formatClock(65.99)).toBe('1:05');
    expect(formatClock(65.99, true)).toBe('1:05.9');
    setLanguage('sv');
    expect(formatSeconds(2.46)).toBe('2,5 s');
    expect(formatClock(0.3, true)).toBe('0:00,3');
  });
});

describe('post text of a reel', () => {
  it('stores it as a reel post without the single alt text, and removes an empty one', () => {
    const doc = reel([page('a')]);
    const withPost = setReelSocial(doc, { caption: 'Hi', hashtags: ['#spring'], altText: 'one', altTexts: { a: 'page a' } });
    expect(withPost.social).toEqual({ caption: 'Hi', hashtags: ['spring'], altTexts: { a: 'page a' }, format: 'reel', aspect: '9:16' });
    expect(setReelSocial(withPost, { caption: 'Hi', hashtags: ['spring'], altTexts: { a: 'page a' } })).toBe(withPost);
    expect('social' in setReelSocial(withPost, { caption: '  ', hashtags: [], altText: 'only this' })).toBe(false);
    expect('social' in setReelSocial(withPost, null)).toBe(false);
    expect(setReelSocial(doc, null)).toBe(doc);
  });

  it('carries a carousel post over without its alt texts', () => {
    expect(carouselPostToReelPost({ caption: '', hashtags: [], altText: 'x', altTexts: { a: 'y' } })).toBeUndefined();
    expect(carouselPostToReelPost({ caption: 'Read', hashtags: [], firstComment: 'Link', altTexts: { a: 'y' } })).toEqual({
      caption: 'Read',
      hashtags: [],
      firstComment: 'Link',
      format: 'reel',
      aspect: '9:16',
    });
  });
});
