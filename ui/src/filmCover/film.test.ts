import { afterEach, describe, expect, it } from 'vitest';
import { setLanguage, translate } from '../i18n';
import {
  clampCoverTime,
  coverLooks,
  coverTimeRange,
  defaultCoverTime,
  filmAspectNote,
  filmClock,
  filmStemOf,
  fromClipvane,
  isCoverLook,
  startingLook,
} from './film';

afterEach(() => setLanguage('en'));

describe('cover times', () => {
  it.each([
    // duration, range max, default
    [0.5, 0, 0],
    [0.6, 0, 0],
    [5, 4.4, 0.5],
    [30, 29.4, 1],
    [0, 0, 0],
  ])('a film of %s s ranges to %s and starts at %s', (duration, max, start) => {
    expect(coverTimeRange(duration)).toEqual({ min: 0, max });
    expect(defaultCoverTime(duration)).toBe(start);
  });

  it.each([
    [2.5, 30, 2.5],
    [-1, 30, 0],
    [Number.NaN, 30, 0],
    [Number.POSITIVE_INFINITY, 30, 0],
    [100, 30, 29.4],
    [1.23456, 30, 1.235],
    [3, 0.5, 0],
  ])('%s in a film of %s s is %s', (t, duration, clamped) => {
    expect(clampCoverTime(t, duration)).toBe(clamped);
  });
});

describe('the cover looks', () => {
  it('are a clean frame and the three reel templates, in order', () => {
    expect(coverLooks).toEqual([null, 'reel-quiet-lower-third', 'reel-paper-hook', 'reel-editorial-caption']);
    expect(coverLooks.every(isCoverLook)).toBe(true);
    expect(isCoverLook(undefined)).toBe(false);
    expect(isCoverLook('reel-unknown')).toBe(false);
  });

  it.each([
    ['a cover text without a look', undefined, 'Hej', 'reel-quiet-lower-third'],
    ['the look null with a cover text', null, 'Hej', null],
    ['a look of its own', 'reel-paper-hook', undefined, 'reel-paper-hook'],
    ['an unknown look with a cover text', 'carousel-bold', 'Hej', 'reel-quiet-lower-third'],
    ['an unknown look without text', 'carousel-bold', undefined, null],
    ['nothing', undefined, undefined, null],
    ['a blank cover text', undefined, '  ', null],
  ])('%s starts with %s', (_what, templateId, coverText, look) => {
    expect(startingLook(templateId, coverText)).toBe(look);
  });
});

describe('film facts', () => {
  it.each([
    [0, '0:00'],
    [-4, '0:00'],
    [59.4, '0:59'],
    [59.6, '1:00'],
    [65, '1:05'],
    [600, '10:00'],
    [3729, '1:02:09'],
    [Number.NaN, '0:00'],
  ])('%s s reads %s', (seconds, text) => expect(filmClock(seconds)).toBe(text));

  it.each([
    [1080, 1920, null],
    [720, 1280, null],
    [1000, 1800, null], // within 0.02 of 9:16
    [0, 1920, null],
    [1080, 0, null],
    [1920, 1080, 'reel.filmCover.landscape'],
    [1080, 1080, 'reel.filmCover.notVertical'],
    [1080, 1350, 'reel.filmCover.notVertical'],
  ])('%s × %s: %s', (w, h, key) => expect(filmAspectNote(w, h)).toBe(key === null ? null : translate(key)));

  it.each([
    ['/home/kim/Videos/Sommar.final.mp4', 'Sommar.final'],
    ['Strand.MOV', 'Strand'],
    ['.hidden', '.hidden'],
    ['', ''],
  ])('the stem of %s is %s', (name, stem) => expect(filmStemOf(name)).toBe(stem));

  it.each([
    ['link', '/home/kim/Videos/a.mp4', true],
    ['finder', '/home/kim/ClipVane Exports/a.mp4', true],
    ['drop', '/home/kim/Videos/CLIPVANE.mov', true],
    ['finder', '/home/kim/Videos/a.mp4', false],
    ['agent', '/home/kim/Videos/a.mp4', false],
  ])('from %s at %s is titled as a film from Clipvane: %s', (source, path, yes) => expect(fromClipvane(source, path)).toBe(yes));
});
