import { beforeAll, describe, expect, it, vi } from 'vitest';
import { setLanguage } from '../i18n';
import type { MediaLibraryEntry } from '../library/mediaLibrary';
import { buildReelPlan } from '../reel/engine';
import { readCanvas } from '../reel/timeline';
import { coverDocument, filmStrip, previewWidth, incomingAssetId, incomingAssetPath, loadIncomingFilm, publishedFilmEntry, stripSeekTimes } from './cover';

// The film's frames are read in the real web view; here only what is asked of them.
const read = vi.fn(async () => ({ duration: 8, width: 1920, height: 1080, strip: ['s1', 's2'] }));

beforeAll(() => setLanguage('en'));

const sequence = () => {
  let n = 0;
  return () => `id-${++n}`;
};

const video = { assetId: 'incoming:/home/kim/Videos/Strand.mp4', path: '/home/kim/Videos/Strand.mp4', name: 'Strand.mp4', duration: 12 };

describe('the cover document', () => {
  it('without a look is a black page with the film behind it at the cover time', () => {
    const doc = coverDocument({ video, time: 3, templateId: null, text: '  ignored  ', makeId: sequence() });
    expect(doc).toMatchObject({ v: 2, kind: 'social', title: 'Strand', activePageId: doc.pages[0].id });
    expect(doc.reel?.coverTime).toBe(0);
    const [page] = doc.pages;
    expect(page).toMatchObject({ name: 'Cover', doc: { w: 1080, h: 1920 } });
    expect(JSON.parse(page.canvas)).toEqual({ version: '7.4.0', background: '#000000', objects: [] });
    expect(page.motion).toEqual({
      preset: 'still',
      duration: 1,
      videos: [
        {
          id: expect.stringMatching(/^video-/),
          assetId: video.assetId,
          path: video.path,
          name: 'Strand.mp4',
          trimIn: 3,
          trimOut: 4,
          muted: true,
          gain: 0,
          target: 'page',
          fit: 'cover',
        },
      ],
    });
    // One scene of one second: frame 0 is the film at the cover time.
    const plan = buildReelPlan(doc);
    expect(plan.scenes).toHaveLength(1);
    expect(plan.timeline.duration).toBe(1);
  });

  it.each([
    ['reel-quiet-lower-third', 'heading'],
    ['reel-paper-hook', 'eyebrow'],
    ['reel-editorial-caption', 'heading'],
  ])('with %s puts the text in its %s and the film in slot 1', (templateId, role) => {
    const doc = coverDocument({ video, time: 2, templateId, text: '  Sommar i stan ', makeId: sequence() });
    const [page] = doc.pages;
    const objects = readCanvas(page.canvas).objects;
    expect(objects.find((o) => o.pxmRole === role)?.text).toBe('Sommar i stan');
    expect(page.motion?.videos?.[0]).toMatchObject({ target: { slot: 1 }, trimIn: 2, trimOut: 3 });
  });

  it.each([
    ['a time near the end', 11.7, 11.4, 12],
    ['a short film', 0.2, 0, 0.5],
    ['a time that is no number', Number.NaN, 0, 1],
  ])('%s is clamped and keeps half a second of film', (_what, time, trimIn, trimOut) => {
    const duration = time === 0.2 ? 0.5 : 12;
    const doc = coverDocument({ video: { ...video, duration }, time, templateId: null, text: '' });
    expect(doc.pages[0].motion?.videos?.[0]).toMatchObject({ trimIn, trimOut });
  });

  it.each([
    ['a given title', { title: '  Min film ', name: 'Strand.mp4' }, 'Min film'],
    ['the film name', { name: 'Strand.final.mov' }, 'Strand.final'],
    ['nothing', {}, 'Film'],
  ])('is titled by %s', (_what, given, title) => {
    const { title: t, name } = given as { title?: string; name?: string };
    expect(coverDocument({ video: { ...video, name }, time: 0, templateId: null, text: '', title: t }).title).toBe(title);
  });
});

describe('the preview', () => {
  it.each([
    ['a plain screen', 236, 1, 236],
    ['a doubled screen', 236, 2, 472],
    ['a part-doubled screen', 236, 1.25, 295],
    ['an unknown pixel ratio', 236, Number.NaN, 236],
    ['no pixel ratio', 236, 0, 236],
  ])('on %s is drawn at the screen pixels the preview takes', (_what, css, ratio, px) => {
    expect(previewWidth(css, ratio)).toBe(px);
  });
});

describe('reading an incoming film', () => {
  const entry: MediaLibraryEntry = { id: 'm1', name: 'Strand.mp4', path: '/data/media/Strand.mp4', kind: 'video', tags: [], addedAt: 1 };

  it('reads the film where it lies, after the check when it is not trusted, and copies nothing', async () => {
    const check = vi.fn(async () => ({ path: '/home/kim/Videos/Strand.mp4' }));
    const resolveMedia = vi.fn(async () => ({ url: 'asset://x', size: 10 }));
    const film = await loadIncomingFilm('/home/kim/Filmer/../Videos/Strand.mp4', { trusted: false, check, resolveMedia, library: () => [entry], read });
    expect(check).toHaveBeenCalledWith('/home/kim/Filmer/../Videos/Strand.mp4');
    expect(resolveMedia).toHaveBeenCalledWith({ assetId: incomingAssetId('/home/kim/Videos/Strand.mp4'), kind: 'video' }, undefined);
    expect(read).toHaveBeenLastCalledWith({ url: 'asset://x', size: 10 }, expect.objectContaining({ name: 'Strand.mp4', frames: 12 }));
    expect(film).toEqual({
      asset: null,
      assetId: 'incoming:/home/kim/Videos/Strand.mp4',
      path: '/home/kim/Videos/Strand.mp4',
      name: 'Strand.mp4',
      duration: 8,
      width: 1920,
      height: 1080,
      strip: ['s1', 's2'],
    });
    expect(incomingAssetPath(film.assetId)).toBe(film.path);
    expect(incomingAssetPath('m1')).toBeNull();
  });

  it('reads the strip later when asked to', async () => {
    const resolveMedia = vi.fn(async () => ({ url: 'asset://x', size: 10 }));
    read.mockClear();
    const film = await loadIncomingFilm('/home/kim/Videos/Ny.mp4', { trusted: true, resolveMedia, library: () => [], read, frames: 0 });
    expect(read).toHaveBeenLastCalledWith({ url: 'asset://x', size: 10 }, expect.objectContaining({ frames: 0 }));
    expect(await filmStrip(film, resolveMedia, undefined, read)).toEqual(['s1', 's2']);
    expect(read).toHaveBeenLastCalledWith({ url: 'asset://x', size: 10 }, expect.objectContaining({ name: 'Ny.mp4', frames: 12 }));
  });

  it('passes the check errors on', async () => {
    const check = async () => Promise.reject('importErr.place');
    await expect(loadIncomingFilm('/home/kim/.cache/a.mp4', { trusted: false, check, resolveMedia: vi.fn(), read })).rejects.toBe('importErr.place');
  });

  it('uses the library entry of a film already imported, and copies it only on publishing otherwise', async () => {
    const resolveMedia = vi.fn(async () => ({ url: 'asset://x', size: 10 }));
    const known = await loadIncomingFilm(entry.path, { trusted: true, resolveMedia, library: () => [entry], read });
    expect(known).toMatchObject({ asset: entry, assetId: 'm1', path: entry.path });
    const importFiles = vi.fn(async (paths: readonly string[]) => paths.map((p) => ({ ...entry, id: 'm2', path: `/data/media/${p.split('/').pop()}` })));
    expect(await publishedFilmEntry(known, importFiles)).toBe(entry);
    expect(importFiles).not.toHaveBeenCalled();

    const fresh = await loadIncomingFilm('/home/kim/Videos/Ny.mp4', { trusted: true, resolveMedia, library: () => [entry], read });
    expect(await publishedFilmEntry(fresh, importFiles)).toMatchObject({ id: 'm2', path: '/data/media/Ny.mp4' });
    expect(importFiles).toHaveBeenCalledTimes(1);
    await expect(publishedFilmEntry(fresh, async () => [])).rejects.toThrow('mediaErr.unsupported');
  });
});

describe('strip frames', () => {
  // Key frames every 2 s.
  const keyAt = async (t: number) => (t < 0 ? null : Math.floor(t / 2) * 2);
  it.each([
    ['a long film: every frame at a key frame of its own', [1, 21, 41, 61], [0, 20, 40, 60]],
    ['a short film: key frames once, then the times themselves', [0.25, 0.75, 1.25, 1.75, 2.25, 2.75], [0, 0.75, 1.25, 1.75, 2, 2.75]],
    ['no key frame before a time', [-1, 3], [-1, 2]],
  ])('%s', async (_what, times, seeks) => {
    expect(await stripSeekTimes(times, keyAt)).toEqual(seeks);
  });
});
