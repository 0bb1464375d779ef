import { describe, expect, it } from 'vitest';
import { parseDesignDocument } from '../project/model';
import {
  cloneMotionWithNewVideoIds,
  defaultReelAudio,
  defaultTransition,
  isReelDocument,
  normalizeMotionVideo,
  normalizeObjectMotion,
  normalizePageMotion,
  normalizeReelAudio,
  normalizeReelSettings,
  normalizeTransition,
  patchReelAudio,
  patchReelSettings,
  round3,
  setReelAudio,
  withoutSocial,
  withoutSocialText,
} from './model';
import type { DesignDocument } from '../project/model';

const settings = (value: Record<string, unknown>) => normalizeReelSettings(value)!;

describe('reel settings', () => {
  // [stored field, stored value, read field value]
  const cases: [string, unknown, unknown][] = [
    ['fps', 29.97, 30],
    ['fps', '30', 30],
    ['fps', 48, 30],
    ['fps', 25, 25],
    ['fps', 60, 60],
    ['width', 1081, 1080],
    ['width', 1, 2],
    ['width', 3, 2],
    ['width', 5000, 3840],
    ['width', 1079.6, 1080],
    ['width', Number.NaN, 1080],
    ['height', undefined, 1920],
    ['layout', 'full', 'full'],
    ['layout', 'grid', 'card'],
    ['background', '#A1B2C3', '#A1B2C3'],
    ['background', 'brand', 'brand'],
    ['background', '#abc', 'blur'],
    ['background', 'red', 'blur'],
    ['background', 12, 'blur'],
    ['maxDuration', 0, 1],
    ['maxDuration', 120, 90],
    ['maxDuration', undefined, 60],
    ['maxDuration', 12.34567, 12.346],
    ['coverTime', -3, 0],
    ['coverTime', 2.0004, 2],
    ['coverTime', 'soon', undefined],
    ['brandColor', '#112233', '#112233'],
    ['brandColor', 'navy', undefined],
  ];
  it.each(cases)('%s %j reads as %j', (field, stored, read) => {
    expect(settings({ [field]: stored })[field]).toEqual(read);
  });

  it('gives nothing for values that are no record', () => {
    for (const value of [null, undefined, 3, 'reel', [1, 2]]) expect(normalizeReelSettings(value)).toBeUndefined();
  });

  it('keeps unknown keys and never copies "__proto__"', () => {
    const stored = JSON.parse('{"future": {"a": 1}, "__proto__": {"polluted": true}}');
    const read = settings(stored);
    expect(read.future).toEqual({ a: 1 });
    expect(Object.prototype.hasOwnProperty.call(read, '__proto__')).toBe(false);
    expect(({} as Record<string, unknown>).polluted).toBeUndefined();
    expect(Object.getPrototypeOf(read)).toBe(Object.prototype);
  });
});

describe('music track', () => {
  it('drops a track without a usable asset and clamps the rest', () => {
    expect(normalizeReelAudio({ assetId: '   ' })).toBeUndefined();
    expect(normalizeReelAudio({ gain: 1 })).toBeUndefined();
    expect(normalizeReelAudio({ assetId: ' a ', gain: 5, start: -2, fadeIn: 11, path: '', name: 'Song' })).toEqual({
      assetId: ' a ',
      name: 'Song',
      start: 0,
      gain: 2,
      fadeIn: 10,
      fadeOut: 1.5,
    });
    expect(settings({ audio: { assetId: ' ' } }).audio).toBeUndefined();
  });
});

describe('transitions', () => {
  const cases: [unknown, unknown][] = [
    [{ type: 'cut', duration: 1, direction: 'up' }, { type: 'cut', duration: 0 }],
    [{ type: 'slide' }, { type: 'slide', duration: 0.45, direction: 'left' }],
    [{ type: 'slide', direction: 'up', duration: -1 }, { type: 'slide', duration: 0, direction: 'up' }],
    [{ type: 'crossfade', duration: 3 }, { type: 'crossfade', duration: 1.5 }],
    [{ type: 'crossfade', direction: 'up' }, { type: 'crossfade', duration: 0.5 }],
    [{ type: 'wipe' }, undefined],
    ['crossfade', undefined],
  ];
  it.each(cases)('%j reads as %j', (stored, read) => expect(normalizeTransition(stored)).toEqual(read));

  it('has defaults per type', () => {
    expect(defaultTransition()).toEqual({ type: 'crossfade', duration: 0.5 });
    expect(defaultTransition('slide')).toEqual({ type: 'slide', duration: 0.45, direction: 'left' });
    expect(defaultTransition('cut')).toEqual({ type: 'cut', duration: 0 });
  });
});

describe('page motion and clips', () => {
  it('removes an empty motion and keeps one of unknown keys only', () => {
    expect(normalizePageMotion({})).toBeUndefined();
    expect(normalizePageMotion({ preset: 'wild', videos: [] })).toBeUndefined();
    expect(normalizePageMotion({ x: 1 })).toEqual({ x: 1 });
    expect(normalizePageMotion({ duration: 100, preset: 'still' })).toEqual({ duration: 90, preset: 'still' });
    expect(normalizePageMotion({ duration: 0.1 })).toEqual({ duration: 0.5 });
  });

  it('numbers clips without an id by their place in the stored list', () => {
    const motion = normalizePageMotion({ videos: [{ id: 'x' }, { assetId: 'b' }, { id: 'own', assetId: 'c' }] })!;
    expect(motion.videos!.map((v) => v.id)).toEqual(['video-2', 'own']);
  });

  // [stored clip fields, expected fields]
  const clips: [Record<string, unknown>, Record<string, unknown>][] = [
    [{ target: { slot: 0 } }, { target: 'page' }],
    [{ target: { slot: 2.6 } }, { target: { slot: 3 } }],
    [{ target: 'slot' }, { target: 'page' }],
    [{ muted: 'yes' }, { muted: false }],
    [{ muted: true }, { muted: true }],
    [{ trimIn: 3, trimOut: 1 }, { trimIn: 3, trimOut: 1 }],
    [{ trimIn: -1, trimOut: 'end' }, { trimIn: 0, trimOut: undefined }],
    [{ gain: 9, fit: 'fill' }, { gain: 2, fit: 'cover' }],
    [{ fit: 'contain' }, { fit: 'contain' }],
  ];
  it.each(clips)('clip %j', (stored, expected) => {
    const clip = normalizeMotionVideo({ assetId: 'a', ...stored }, 1)!;
    for (const [key, value] of Object.entries(expected)) expect(clip[key]).toEqual(value);
  });

  it('reads object effects without unknown keys', () => {
    expect(normalizeObjectMotion({ effect: 'ken-burns', direction: 'out', delay: 200, duration: 0, extra: 1 })).toEqual({
      effect: 'ken-burns',
      direction: 'out',
      delay: 90,
      duration: 0.1,
    });
    expect(normalizeObjectMotion({ effect: 'spin' })).toBeUndefined();
    expect(normalizeObjectMotion({ effect: 'words', direction: 'sideways' })).toEqual({ effect: 'words' });
  });

  it('gives duplicated pages fresh clip ids', () => {
    let n = 0;
    const motion = { preset: 'calm' as const, videos: [{ id: 'a', assetId: 'x' }, { id: 'b', assetId: 'y' }] };
    const copy = cloneMotionWithNewVideoIds(motion, () => `new-${++n}`);
    expect(copy.videos.map((v) => v.id)).toEqual(['new-1', 'new-2']);
    expect(motion.videos[0].id).toBe('a');
  });

  it('rounds half up to three decimals', () => {
    expect(round3(1.0005)).toBe(1.001);
    expect(round3(2.4444)).toBe(2.444);
  });
});

const doc = (extra: Partial<DesignDocument> = {}): DesignDocument => ({
  v: 2,
  id: 'd',
  title: 'T',
  kind: 'social',
  pages: [{ id: 'p', name: 'P', doc: { w: 1080, h: 1350 }, adjust: {} as DesignDocument['pages'][0]['adjust'], canvas: '{}' }],
  activePageId: 'p',
  ...extra,
});

describe('document helpers', () => {
  it('tells reels by their settings and pages', () => {
    expect(isReelDocument({ reel: {}, pages: [{}] })).toBe(true);
    expect(isReelDocument({ reel: {}, pages: [] })).toBe(false);
    expect(isReelDocument({ pages: [{}] })).toBe(false);
    expect(isReelDocument(null)).toBe(false);
  });

  it('patches settings, removing keys given as undefined', () => {
    const reel = doc({ reel: normalizeReelSettings({ fps: 25, coverTime: 3 }) });
    const patched = patchReelSettings(reel, { coverTime: undefined, layout: 'full' });
    expect(patched.reel).toMatchObject({ fps: 25, layout: 'full' });
    expect(patched.reel!.coverTime).toBeUndefined();
    expect(reel.reel!.coverTime).toBe(3);
  });

  it('sets, patches and removes the music track', () => {
    const withSong = setReelAudio(doc({ reel: normalizeReelSettings({}) }), defaultReelAudio('song', 'Song'));
    expect(withSong.reel!.audio).toEqual({ assetId: 'song', name: 'Song', start: 0, gain: 1, fadeIn: 0, fadeOut: 1.5 });
    expect(patchReelAudio(withSong, { gain: 0.5 }).reel!.audio!.gain).toBe(0.5);
    expect(setReelAudio(withSong, null).reel!.audio).toBeUndefined();
    const silent = doc({ reel: normalizeReelSettings({}) });
    expect(patchReelAudio(silent, { gain: 0.5 })).toBe(silent);
  });

  it('strips post text from documents and their JSON', () => {
    const plain = doc();
    expect(withoutSocial(plain)).toBe(plain);
    expect('social' in withoutSocial(doc({ social: { caption: 'x', hashtags: [] } }))).toBe(false);
    expect(withoutSocialText('not json')).toBe('not json');
    expect(withoutSocialText('[1]')).toBe('[1]');
    expect(JSON.parse(withoutSocialText('{"a":1,"social":{}}'))).toEqual({ a: 1 });
  });

  it('is what the document reader applies', () => {
    const read = parseDesignDocument(
      JSON.stringify({
        ...doc({ reel: { fps: 48, width: 1081 } as never }),
        pages: [{ id: 'p', doc: { w: 1080, h: 1920 }, canvas: '{}', motion: {} }, { id: 'q', canvas: '{}', motion: { preset: 'soft' } }],
      }),
    );
    expect(read.reel).toMatchObject({ fps: 30, width: 1080, height: 1920 });
    expect('motion' in read.pages[0]).toBe(false);
    expect(read.pages[1].motion).toEqual({ preset: 'soft' });
    expect(parseDesignDocument(JSON.stringify({ ...doc(), reel: 'x' })).reel).toBeUndefined();
  });
});
