import { beforeAll, describe, expect, it } from 'vitest';
import type { VideoSample, WrappedCanvas } from 'mediabunny';
import { setLanguage } from '../i18n';
import type { MediaLibraryEntry } from '../library/mediaLibrary';
import { ReelRenderError, isAbortError } from './errors';
import { FilmSeeker, VideoFrameReader, createMediaResolver, importMediaFiles, isAudioPath, isVideoPath, sizeFromContentRange, stripTimes, type FrameSink } from './reelMedia';

beforeAll(() => setLanguage('en'));

const entry = (id: string, path: string): MediaLibraryEntry => ({ id, name: id, path, kind: 'video', tags: [], addedAt: 0 });

function fakeFetch(answers: Record<string, () => Response>) {
  const calls: { url: string; range: string | null }[] = [];
  const fn = (async (input: RequestInfo | URL, init?: RequestInit) => {
    const url = String(input);
    calls.push({ url, range: new Headers(init?.headers).get('Range') });
    const answer = answers[url];
    return answer ? answer() : new Response('', { status: 404 });
  }) as typeof fetch;
  return { fn, calls };
}

const partial = (size: number) => () => new Response('x', { status: 206, headers: { 'Content-Range': `bytes 0-0/${size}` } });

describe('the media resolver', () => {
  it('asks one byte of a file for its size and never fetches the whole film', async () => {
    const { fn, calls } = fakeFetch({ 'file:///m/film.mp4': partial(4 * 2 ** 30) });
    const resolver = createMediaResolver(() => null, { library: () => [entry('a', '/m/film.mp4')], fileUrl: (p) => `file://${p}`, fetch: fn });
    expect(await resolver.resolve({ assetId: 'a' })).toEqual({ url: 'file:///m/film.mp4', size: 4 * 2 ** 30 });
    expect(calls).toEqual([{ url: 'file:///m/film.mp4', range: 'bytes=0-0' }]);
  });

  it('takes the library first, then the stored path, and caches the source per asset', async () => {
    const { fn, calls } = fakeFetch({ 'file:///lib.mp4': partial(10), 'file:///stored.mp4': partial(20) });
    const resolver = createMediaResolver((id) => (id === 'b' ? '/stored.mp4' : null), { library: () => [entry('a', '/lib.mp4')], fileUrl: (p) => `file://${p}`, fetch: fn });
    expect((await resolver.resolve({ assetId: 'a' })).size).toBe(10);
    expect((await resolver.resolve({ assetId: 'b' })).size).toBe(20);
    await resolver.resolve({ assetId: 'a' });
    expect(calls).toHaveLength(2);
    resolver.release();
    await resolver.resolve({ assetId: 'a' });
    expect(calls).toHaveLength(3);
  });

  it('fails "media-missing" for an unknown asset or a file that does not answer, and tries again later', async () => {
    let there = false;
    const { fn } = fakeFetch({ 'file:///late.mp4': () => (there ? partial(5)() : new Response('', { status: 404 })) });
    const resolver = createMediaResolver((id) => (id === 'late' ? '/late.mp4' : null), { library: () => [], fileUrl: (p) => `file://${p}`, fetch: fn });
    await expect(resolver.resolve({ assetId: 'nothing' })).rejects.toThrow('media-missing');
    await expect(resolver.resolve({ assetId: 'late' })).rejects.toThrow('media-missing');
    there = true;
    expect((await resolver.resolve({ assetId: 'late' })).size).toBe(5);
  });

  it('reads blob and data URLs as they are, from memory', async () => {
    const resolver = createMediaResolver(() => 'data:text/plain,abc', { library: () => [] });
    const source = await resolver.resolve({ assetId: 'x' });
    expect(source.url).toBe('data:text/plain,abc');
    expect(source.size).toBe(3);
    expect(await source.blob?.text()).toBe('abc');
  });

  it('rejects at once when the caller aborts, without spoiling the shared lookup', async () => {
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    const fn = (async () => {
      await gate;
      return partial(7)();
    }) as typeof fetch;
    const resolver = createMediaResolver(() => '/f.mp4', { library: () => [], fileUrl: (p) => `file://${p}`, fetch: fn });
    const ctl = new AbortController();
    const first = resolver.resolve({ assetId: 'f' }, ctl.signal);
    const second = resolver.resolve({ assetId: 'f' });
    ctl.abort();
    await expect(first).rejects.toMatchObject({ name: 'AbortError' });
    release();
    expect((await second).size).toBe(7);
  });

  it.each([
    ['bytes 0-0/1234', 1234],
    ['bytes */99', 99],
    ['bytes 0-0/*', null],
    [null, null],
  ])('reads the size of %s', (header, size) => {
    expect(sizeFromContentRange(header)).toBe(size);
  });
});

/** A sink whose frames are numbered by the time they were decoded at; it records every decode. */
function fakeSink(frames: number[]) {
  const decoded: string[] = [];
  const canvasAt = (t: number) => ({ canvas: { t } as unknown as HTMLCanvasElement, timestamp: t, duration: 1 / 30 }) as WrappedCanvas;
  const frameFor = (t: number) => {
    const f = [...frames].reverse().find((x) => x <= t + 1e-9);
    return f === undefined ? null : canvasAt(f);
  };
  const sink: FrameSink = {
    async getCanvas(t) {
      decoded.push(`direct ${t}`);
      return frameFor(t);
    },
    async *canvasesAtTimestamps(times) {
      for (const t of times) {
        decoded.push(`seq ${t}`);
        yield frameFor(t);
      }
    },
  };
  return { sink, decoded };
}

const shown = (c: unknown) => (c as { t: number } | null)?.t ?? null;

describe('the video frame reader', () => {
  it('decodes a sequence in one pass, dropping skipped times and holding the last frame in a gap', async () => {
    const { sink, decoded } = fakeSink([0, 0.5, 1]);
    const reader = new VideoFrameReader(sink, 1.2, 'The video');
    reader.useSequence([0, 0.5, 1, 1]);
    expect(shown(await reader.frameAt(0))).toBe(0);
    // 0.5 skipped: decoded and dropped, 1 kept
    expect(shown(await reader.frameAt(1))).toBe(1);
    // the sequence's next time is still 1: the same frame
    expect(shown(await reader.frameAt(1))).toBe(1);
    expect(decoded).toEqual(['seq 0', 'seq 0.5', 'seq 1', 'seq 1']);
  });

  it('decodes a time outside the sequence directly and keeps the last frame when none comes back', async () => {
    const { sink, decoded } = fakeSink([0.2]);
    const reader = new VideoFrameReader(sink, 1, 'The video');
    expect(await reader.frameAt(0.1)).toBeNull();
    expect(shown(await reader.frameAt(0.3))).toBe(0.2);
    expect(shown(await reader.frameAt(0.05))).toBe(0.2);
    reader.useSequence([0.9]);
    expect(shown(await reader.frameAt(0.4))).toBe(0.2);
    expect(decoded).toEqual(['direct 0.1', 'direct 0.3', 'direct 0.05', 'direct 0.4']);
  });

  it('gives up a decode that takes too long, naming the clip', async () => {
    const sink: FrameSink = {
      getCanvas: () => new Promise(() => {}),
      async *canvasesAtTimestamps() {},
    };
    const reader = new VideoFrameReader(sink, 1, 'The video a.mov', { timeoutMs: 5 });
    const err = await reader.frameAt(0).catch((e: unknown) => e);
    expect(err).toBeInstanceOf(ReelRenderError);
    expect(err).toMatchObject({ code: 'media-unreadable', message: 'The video a.mov could not be read. Try saving the clip again as H.264.' });
  });

  it('spreads the film strip over the clip and never past its last 50 ms', () => {
    expect(stripTimes(10, 4)).toEqual([1.25, 3.75, 6.25, 8.75]);
    expect(stripTimes(1, 1)).toEqual([0.25, 0.75]);
    expect(stripTimes(0.02, 2)).toEqual([0, 0]);
  });
});

// A decoder as the container library drives it: one answer a time asked, given when a later
// frame is decoded or the decoder is flushed (−∞); each time takes `decodeMs` to reach.
function fakeDecoder(decodeMs = 5) {
  const log = { handed: [] as number[], closed: [] as number[] };
  const sample = (t: number): VideoSample =>
    ({ timestamp: t, duration: 0.04, close: () => log.closed.push(t), clone: () => sample(t) }) as unknown as VideoSample;
  return {
    log,
    samplesAtTimestamps: (times: AsyncIterable<number> | Iterable<number>) =>
      (async function* () {
        const held: number[] = [];
        for await (const t of times as AsyncIterable<number>) {
          log.handed.push(t);
          if (t === Number.NEGATIVE_INFINITY) {
            for (const h of held.splice(0)) yield sample(h);
            yield null;
            continue;
          }
          await new Promise((r) => setTimeout(r, decodeMs));
          while (held.length > 0 && held[0] < t) yield sample(held.shift()!);
          held.push(t);
        }
      })() as AsyncGenerator<VideoSample | null, void, unknown>,
  };
}

describe('the film seeker', () => {
  const facts = { duration: 10, width: 1080, height: 1920 };
  const shown = async (p: Promise<VideoSample | null>) => (await p)?.timestamp;

  it('answers each ask with its own frame, decoding a little past it and on from there', async () => {
    const decoder = fakeDecoder();
    const seeker = FilmSeeker.over(decoder, facts);
    expect(await shown(seeker.getSample(2.5))).toBe(2.5);
    expect(await shown(seeker.getSample(3))).toBe(3);
    expect(decoder.log.handed).toEqual([2.5, 2.5 + 2 / 30, 3, 3.08]);
    // Within the frame last shown: the same frame again, without the decoder.
    expect(await shown(seeker.getSample(3.02))).toBe(3);
    expect(decoder.log.handed).toHaveLength(4);
    seeker.dispose();
  });

  it('flushes a decoder that holds its frames back', async () => {
    // Answers come only at a flush.
    const handed: number[] = [];
    const holding = {
      samplesAtTimestamps: (times: AsyncIterable<number> | Iterable<number>) =>
        (async function* () {
          const held: number[] = [];
          for await (const t of times as AsyncIterable<number>) {
            handed.push(t);
            if (t !== Number.NEGATIVE_INFINITY) held.push(t);
            else {
              for (const h of held.splice(0)) yield { timestamp: h, duration: 0.04, close() {}, clone() { return this; } } as unknown as VideoSample;
              yield null;
            }
          }
        })() as AsyncGenerator<VideoSample | null, void, unknown>,
    };
    const seeker = FilmSeeker.over(holding, facts);
    expect(await shown(seeker.getSample(5))).toBe(5);
    // Having needed a flush, it sends the decoder further ahead next time.
    expect(await shown(seeker.getSample(6))).toBe(6);
    expect(handed).toEqual([5, 5 + 2 / 30, -Infinity, 6, 6 + 4 * 0.04, -Infinity]);
    seeker.dispose();
  });

  it('sends the decoder ahead with prefetch and closes those frames itself', async () => {
    const decoder = fakeDecoder();
    const seeker = FilmSeeker.over(decoder, facts);
    seeker.prefetch(4);
    await new Promise((r) => setTimeout(r, 20));
    expect(await shown(seeker.getSample(4.2))).toBe(4.2);
    expect(decoder.log.handed).toEqual([4, 4.2, 4.2 + 2 / 30]);
    expect(decoder.log.closed).toEqual([4]);
    seeker.dispose();
  });

  it('drops asks a newer one replaced before their turn, and finishes the one begun', async () => {
    const decoder = fakeDecoder(20);
    const seeker = FilmSeeker.over(decoder, facts);
    const first = seeker.getSample(1);
    const dropped = seeker.getSample(2);
    seeker.prefetch(2.5);
    const newest = seeker.getSample(3);
    const outcome = await Promise.allSettled([first, dropped, newest]);
    expect(outcome[0]).toMatchObject({ status: 'fulfilled', value: { timestamp: 1 } });
    expect(outcome[1].status === 'rejected' && isAbortError(outcome[1].reason)).toBe(true);
    expect(outcome[2]).toMatchObject({ status: 'fulfilled', value: { timestamp: 3 } });
    // Neither the dropped ask nor the prefetch it gave way to reached the decoder.
    expect(decoder.log.handed).toEqual([1, 1 + 2 / 30, 3, 3 + 2 / 30]);
    seeker.dispose();
  });

  it('fails waiting asks as aborted once disposed, and every later one', async () => {
    let closed = 0;
    const seeker = FilmSeeker.over(fakeDecoder(50), facts, () => closed++);
    const waiting = seeker.getSample(1);
    seeker.dispose();
    seeker.dispose();
    await expect(waiting).rejects.toSatisfy(isAbortError);
    await expect(seeker.getSample(2)).rejects.toSatisfy(isAbortError);
    expect(closed).toBe(1);
  });
});

describe('importing media', () => {
  it('reuses entries already in the library, keeps input order and puts new ones first', async () => {
    const old = { ...entry('old', '/media/a.mp4'), name: 'a.mp4' };
    let saved: MediaLibraryEntry[] = [];
    const thumbs: string[] = [];
    const result = await importMediaFiles(['/home/u/b.png', '/home/u/a.mp4', '/home/u/song.mp3'], {
      importPaths: async () => ['/media/b.png', '/media/a.mp4', '/media/song.mp3'],
      library: () => [old],
      thumbnail: async (p) => {
        thumbs.push(p);
        if (p.endsWith('.png')) throw new Error('no thumbnail');
        return `${p}.jpg`;
      },
      save: async (list) => {
        saved = list;
      },
    });
    expect(result.map((e) => [e.path, e.name, e.kind])).toEqual([
      ['/media/b.png', 'b.png', 'image'],
      ['/media/a.mp4', 'a.mp4', 'video'],
      ['/media/song.mp3', 'song.mp3', 'audio'],
    ]);
    expect(result[1]).toBe(old);
    expect(result[0].thumbnailPath).toBeUndefined();
    // thumbnails are made for images only
    expect(thumbs).toEqual(['/media/b.png']);
    expect(saved.map((e) => e.path)).toEqual(['/media/b.png', '/media/song.mp3', '/media/a.mp4']);
  });

  it.each([
    ['/x/clip.MOV', true, false],
    ['/x/clip.webm', true, false],
    ['/x/song.aiff', false, true],
    ['/x/photo.jpg', false, false],
  ])('%s is video %s, audio %s', (path, video, audio) => {
    expect(isVideoPath(path)).toBe(video);
    expect(isAudioPath(path)).toBe(audio);
  });
});
