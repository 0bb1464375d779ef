import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { IncomingFilmRequest } from '../clipvaneHandoff/store';
import { setLanguage } from '../i18n';
import type { CoverRequest, IncomingFilm } from './cover';
import { CoverSheet, PREVIEW_DELAY_MS, type CoverSheetDeps, type FinishFilmRequest } from './coverSheet';

const film = (over: Partial<IncomingFilm> = {}): IncomingFilm => ({
  asset: null,
  assetId: 'incoming:/home/kim/Videos/Strand.mp4',
  path: '/home/kim/Videos/Strand.mp4',
  name: 'Strand.mp4',
  duration: 12,
  width: 1080,
  height: 1920,
  strip: [],
  ...over,
});

const request = (over: Partial<IncomingFilmRequest> = {}): IncomingFilmRequest => ({
  path: '/home/kim/Videos/Strand.mp4',
  source: 'link',
  trusted: true,
  nonce: 1,
  ...over,
});

interface Deferred<T> {
  promise: Promise<T>;
  resolve(v: T): void;
  reject(e: unknown): void;
}
function deferred<T>(): Deferred<T> {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

function fakeDeps(over: Partial<CoverSheetDeps> = {}) {
  const log: string[] = [];
  const previews: CoverRequest[] = [];
  const finished: FinishFilmRequest[] = [];
  const deps: CoverSheetDeps = {
    loadFilm: async () => film(),
    renderPreview: async (cover) => {
      previews.push(cover);
      return `data:image/jpeg;base64,${previews.length}`;
    },
    renderCover: async () => {
      log.push('render');
      return new Uint8Array([0xff, 0xd8, 0xff, 0xe0, 0]);
    },
    writeCover: async () => {
      log.push('write');
      return '/data/covers/abc.jpg';
    },
    libraryPath: async () => {
      log.push('library');
      return '/data/media/Strand.mp4';
    },
    openFinish: (r) => {
      log.push('finish');
      finished.push(r);
    },
    close: () => log.push('close'),
    loadErrorText: (err) => `load: ${String(err instanceof Error ? err.message : err)}`,
    errorText: (err) => `error: ${String(err instanceof Error ? err.message : err)}`,
    setTimer: (fn, ms) => setTimeout(fn, ms),
    clearTimer: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
    ...over,
  };
  return { deps, log, previews, finished };
}

beforeEach(() => {
  vi.useFakeTimers();
  setLanguage('en');
});
afterEach(() => vi.useRealTimers());

const settle = async () => {
  for (let i = 0; i < 5; i++) await Promise.resolve();
};

describe('the cover sheet', () => {
  it.each([
    ['no time given', undefined, 12, 1],
    ['a time given', 2.5, 12, 2.5],
    ['a time past the end', 40, 12, 11.4],
    ['a negative time', -3, 12, 1],
    ['a short film', undefined, 0.5, 0],
  ])('with %s starts at the right frame', async (_what, coverTime, duration, expected) => {
    const { deps } = fakeDeps({ loadFilm: async () => film({ duration }) });
    const sheet = new CoverSheet(request({ coverTime }), deps);
    expect(sheet.getState().coverTime).toBe(-1);
    await sheet.open();
    expect(sheet.getState().coverTime).toBe(expected);
  });

  it('starts with the asked look and text', () => {
    const { deps } = fakeDeps();
    expect(new CoverSheet(request({ coverText: 'Sommar' }), deps).getState()).toMatchObject({ look: 'reel-quiet-lower-third', heading: 'Sommar' });
    expect(new CoverSheet(request({ coverText: 'Sommar', templateId: null }), deps).getState()).toMatchObject({ look: null, heading: 'Sommar' });
    expect(new CoverSheet(request({ templateId: 'reel-paper-hook' }), deps).getState()).toMatchObject({ look: 'reel-paper-hook', heading: '' });
  });

  it('draws one preview 160 ms after the last of three quick changes', async () => {
    const asked: number[] = [];
    const { deps, previews } = fakeDeps({ prefetch: (cover) => asked.push(cover.time) });
    const sheet = new CoverSheet(request(), deps);
    await sheet.open();
    sheet.setCoverTime(2);
    vi.advanceTimersByTime(50);
    sheet.setLook('reel-paper-hook');
    vi.advanceTimersByTime(50);
    sheet.setHeading('Hej');
    vi.advanceTimersByTime(PREVIEW_DELAY_MS - 1);
    expect(previews).toHaveLength(0);
    vi.advanceTimersByTime(1);
    await settle();
    expect(previews).toEqual([
      { video: { assetId: film().assetId, path: film().path, name: 'Strand.mp4', duration: 12 }, time: 2, templateId: 'reel-paper-hook', text: 'Hej' },
    ]);
    expect(sheet.getState()).toMatchObject({ preview: 'data:image/jpeg;base64,1', drawing: false });
    // The decoder is sent on towards each new frame at once, not after the wait.
    expect(asked).toEqual([1, 2]);
  });

  it('lets only the newest rendering set the preview, the error and the drawing mark', async () => {
    const renders: { cover: CoverRequest; done: Deferred<string>; signal: AbortSignal }[] = [];
    const { deps } = fakeDeps({
      renderPreview: (cover, signal) => {
        const done = deferred<string>();
        renders.push({ cover, done, signal });
        return done.promise;
      },
    });
    const sheet = new CoverSheet(request(), deps);
    await sheet.open();
    vi.advanceTimersByTime(PREVIEW_DELAY_MS);
    sheet.setCoverTime(5);
    vi.advanceTimersByTime(PREVIEW_DELAY_MS);
    expect(renders).toHaveLength(2);
    expect(renders[0].signal.aborted).toBe(true);
    renders[1].done.resolve('newest');
    await settle();
    expect(sheet.getState()).toMatchObject({ preview: 'newest', drawing: false });
    renders[0].done.reject(new Error('late failure'));
    renders[0].done.resolve('old');
    await settle();
    expect(sheet.getState()).toMatchObject({ preview: 'newest', error: null, drawing: false });

    sheet.setCoverTime(6);
    vi.advanceTimersByTime(PREVIEW_DELAY_MS);
    expect(sheet.getState().drawing).toBe(true);
    renders[2].done.reject(new Error('media-unreadable'));
    await settle();
    expect(sheet.getState()).toMatchObject({ preview: 'newest', error: 'error: media-unreadable', drawing: false });
  });

  it('frees each preview picture once it is no longer shown: replaced, late, or left when the sheet closes', async () => {
    const renders: Deferred<string>[] = [];
    const dropped: string[] = [];
    const { deps } = fakeDeps({
      renderPreview: () => {
        const done = deferred<string>();
        renders.push(done);
        return done.promise;
      },
      dropPreview: (url) => dropped.push(url),
    });
    const sheet = new CoverSheet(request(), deps);
    await sheet.open();
    vi.advanceTimersByTime(PREVIEW_DELAY_MS);
    renders[0].resolve('blob:first');
    await settle();
    sheet.setCoverTime(3);
    vi.advanceTimersByTime(PREVIEW_DELAY_MS);
    sheet.setCoverTime(4);
    vi.advanceTimersByTime(PREVIEW_DELAY_MS);
    // The newest arrives before the one it replaced.
    renders[2].resolve('blob:newest');
    await settle();
    expect(sheet.getState().preview).toBe('blob:newest');
    expect(dropped).toEqual(['blob:first']);
    renders[1].resolve('blob:late');
    await settle();
    expect(sheet.getState().preview).toBe('blob:newest');
    expect(dropped).toEqual(['blob:first', 'blob:late']);

    sheet.setCoverTime(5);
    vi.advanceTimersByTime(PREVIEW_DELAY_MS);
    sheet.dispose();
    expect(dropped).toEqual(['blob:first', 'blob:late', 'blob:newest']);
    renders[3].resolve('blob:after-close');
    await settle();
    expect(dropped).toEqual(['blob:first', 'blob:late', 'blob:newest', 'blob:after-close']);
    sheet.dispose();
    expect(dropped).toHaveLength(4);
  });

  it('reads the strip of a film that came without one once the first preview is drawn', async () => {
    const strip = deferred<string[]>();
    const loadStrip = vi.fn(() => strip.promise);
    const { deps, previews } = fakeDeps({ loadFilm: async () => film({ strip: [] }), loadStrip });
    const sheet = new CoverSheet(request(), deps);
    await sheet.open();
    expect(sheet.getState().film?.strip).toEqual([]);
    expect(loadStrip).not.toHaveBeenCalled();
    vi.advanceTimersByTime(PREVIEW_DELAY_MS);
    await settle();
    expect(previews).toHaveLength(1);
    expect(loadStrip).toHaveBeenCalledTimes(1);
    strip.resolve(['a', 'b']);
    await settle();
    expect(sheet.getState().film?.strip).toEqual(['a', 'b']);
    vi.advanceTimersByTime(PREVIEW_DELAY_MS);
    expect(previews).toHaveLength(1); // the strip is no change of the cover

    const failing = new CoverSheet(request(), fakeDeps({ loadFilm: async () => film({ strip: [] }), loadStrip: async () => Promise.reject(new Error('x')) }).deps);
    await failing.open();
    vi.advanceTimersByTime(PREVIEW_DELAY_MS);
    await settle();
    expect(failing.getState()).toMatchObject({ film: { strip: [] }, loadError: null, error: null });
  });

  it('keeps the heading to 90 characters and the time within the film', async () => {
    const { deps } = fakeDeps();
    const sheet = new CoverSheet(request(), deps);
    await sheet.open();
    sheet.setHeading('å'.repeat(120));
    expect([...sheet.getState().heading]).toHaveLength(90);
    sheet.setCoverTime(99);
    expect(sheet.getState().coverTime).toBe(11.4);
  });

  it('shows the load error, and nothing once closed', async () => {
    const { deps } = fakeDeps({ loadFilm: async () => Promise.reject(new Error('importErr.place')) });
    const sheet = new CoverSheet(request(), deps);
    await sheet.open();
    expect(sheet.getState()).toMatchObject({ film: null, loadError: 'load: importErr.place' });

    const slow = deferred<IncomingFilm>();
    const late = new CoverSheet(request(), fakeDeps({ loadFilm: () => slow.promise }).deps);
    const opening = late.open();
    late.dispose();
    slow.resolve(film());
    await opening;
    expect(late.getState().film).toBeNull();
  });

  it('an aborted load is no error', async () => {
    const abort = Object.assign(new Error('canceled'), { name: 'AbortError' });
    const sheet = new CoverSheet(request(), fakeDeps({ loadFilm: async () => Promise.reject(abort) }).deps);
    await sheet.open();
    expect(sheet.getState().loadError).toBeNull();
  });

  it('publishes: the cover at full size written, the film in the library, then the finish flow with both', async () => {
    const { deps, log, finished } = fakeDeps({ loadFilm: async () => film({ name: 'Strand.final.mp4', width: 720, height: 1280 }) });
    const sheet = new CoverSheet(request(), deps);
    await sheet.open();
    expect(sheet.canPublish).toBe(false);
    vi.advanceTimersByTime(PREVIEW_DELAY_MS);
    await settle();
    expect(sheet.canPublish).toBe(true);
    await sheet.publish();
    expect(log).toEqual(['render', 'write', 'library', 'finish', 'close']);
    expect(finished).toEqual([
      {
        source: 'reel',
        asset: { kind: 'video', path: '/data/media/Strand.mp4', coverPath: '/data/covers/abc.jpg', durationSec: 12, width: 720, height: 1280 },
        title: 'Strand.final',
      },
    ]);
  });

  it('a failed publish shows the error, and nothing closes while the cover is made', async () => {
    const writing = deferred<string>();
    const { deps, log } = fakeDeps({ writeCover: () => writing.promise });
    const sheet = new CoverSheet(request(), deps);
    await sheet.open();
    vi.advanceTimersByTime(PREVIEW_DELAY_MS);
    await settle();
    const publishing = sheet.publish();
    expect(sheet.getState().making).toBe(true);
    expect(sheet.canPublish).toBe(false);
    sheet.requestClose();
    expect(log).not.toContain('close');
    writing.reject(new Error('clipvaneErr.write'));
    await publishing;
    expect(sheet.getState()).toMatchObject({ making: false, error: 'error: clipvaneErr.write' });
    sheet.requestClose();
    expect(log).toContain('close');
  });
});
