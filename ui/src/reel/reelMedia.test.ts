import { beforeAll, describe, expect, it } from 'vitest';
import type { VideoSample, WrappedCanvas } from 'mediabunny';
import { setLanguage } from '../i18n';
import type { MediaLibraryEntry } from '../library/mediaLibrary';
import { ReelRenderError, isAbortError } from './errors';
import { FilmSeeker, VideoFrameReader, reorderDepth, createMediaResolver, importMediaFiles, isAudioPath, isVideoPath, sizeFromContentRange, stripTimes, type FrameSink } from './reelMedia';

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

  it('primed, starts the first decode of its sequence at once and hands it over when asked', async () => {
    const { sink, decoded } = fakeSink([0, 0.5, 1]);
    const reader = new VideoFrameReader(sink, 1.2, 'The video');
    reader.useSequence([0.5, 1]);
    reader.prime();
    reader.prime();
    await Promise.resolve();
    expect(decoded).toEqual(['seq 0.5']);
    expect(shown(await reader.frameAt(0.5))).toBe(0.5);
    expect(shown(await reader.frameAt(1))).toBe(1);
    // each time decoded once, in one pass
    expect(decoded).toEqual(['seq 0.5', 'seq 1']);
    // a new sequence drops the primed decode
    reader.useSequence([0, 1]);
    reader.prime();
    reader.useSequence([1]);
    expect(shown(await reader.frameAt(1))).toBe(1);
    expect(decoded.slice(2)).toEqual(['seq 0', 'seq 1']);
  });

  it('decodes the sequence\'s next frame while the one asked is drawn, once, and never past its end', async () => {
    const { sink, decoded } = fakeSink([0, 0.5, 1]);
    const reader = new VideoFrameReader(sink, 1.2, 'The video');
    reader.useSequence([0, 0.5, 1]);
    expect(shown(await reader.frameAt(0))).toBe(0);
    await Promise.resolve();
    expect(decoded).toEqual(['seq 0', 'seq 0.5']);
    expect(shown(await reader.frameAt(0.5))).toBe(0.5);
    expect(shown(await reader.frameAt(1))).toBe(1);
    expect(decoded).toEqual(['seq 0', 'seq 0.5', 'seq 1']);
  });

  it('tells a primed decode\'s failure when its frame is asked, naming the clip', async () => {
    const sink: FrameSink = {
      getCanvas: async () => null,
      async *canvasesAtTimestamps() {
        throw new Error('decoder closed');
      },
    };
    const reader = new VideoFrameReader(sink, 1, 'The video a.mov');
    reader.useSequence([0]);
    reader.prime();
    await new Promise((r) => setTimeout(r, 5));
    const err = await reader.frameAt(0).catch((e: unknown) => e);
    expect(err).toMatchObject({ code: 'media-unreadable' });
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

// A decoder as the container library drives it: one answer a time asked, given once `hold` + 1
// later frames are decoded or the decoder is flushed (−∞) — in this web engine two later frames;
// each time takes `decodeMs` to reach, and a time before the one last asked starts again at a key frame.
function fakeDecoder({ decodeMs = 5, hold = 1 } = {}) {
  const log = { handed: [] as number[], given: [] as number[], closed: [] as number[], restarts: 0 };
  const give = (t: number) => {
    log.given.push(t);
    return sample(t);
  };
  const sample = (t: number): VideoSample =>
    ({ timestamp: t, duration: 0.04, close: () => log.closed.push(t), clone: () => sample(t) }) as unknown as VideoSample;
  return {
    log,
    samplesAtTimestamps: (times: AsyncIterable<number> | Iterable<number>) =>
      (async function* () {
        const held: number[] = [];
        let last = Number.NEGATIVE_INFINITY;
        for await (const t of times as AsyncIterable<number>) {
          log.handed.push(t);
          if (t === Number.NEGATIVE_INFINITY) {
            for (const h of held.splice(0)) yield give(h);
            yield null;
            last = t;
            continue;
          }
          if (t < last) log.restarts++;
          last = t;
          await new Promise((r) => setTimeout(r, decodeMs));
          held.push(t);
          while (held.length > hold + 1) yield give(held.shift()!);
        }
      })() as AsyncGenerator<VideoSample | null, void, unknown>,
  };
}

describe('the film seeker', () => {
  const facts = { duration: 10, width: 1080, height: 1920, frame: 0.04 };
  const shown = async (p: Promise<VideoSample | null>) => (await p)?.timestamp;
  const near = (xs: number[]) => xs.map((x) => Math.round(x * 1000) / 1000);

  it('answers an ask once the frames after it are decoded, a time within a kept frame or one on its way without sending the decoder back, and goes on from there', async () => {
    const decoder = fakeDecoder();
    const seeker = FilmSeeker.over(decoder, facts);
    expect(await shown(seeker.getSample(2.5))).toBe(2.5);
    expect(await shown(seeker.getSample(2.51))).toBe(2.5);
    // A slider step onto the frame on its way waits for it; the decoder is sent on far enough to give it out.
    expect(await shown(seeker.getSample(2.55))).toBe(2.54);
    expect(await shown(seeker.getSample(3))).toBe(3);
    expect(near(decoder.log.handed)).toEqual([2.5, 2.54, 2.58, 2.59, 2.63, 3, 3.04, 3.08]);
    expect(decoder.log.restarts).toBe(0);
    seeker.dispose();
  });

  it('sends a film whose frames are decoded out of order that many frames further', async () => {
    const decoder = fakeDecoder({ hold: 3 });
    const seeker = FilmSeeker.over(decoder, { ...facts, reorder: 2 });
    expect(await shown(seeker.getSample(4))).toBe(4);
    expect(near(decoder.log.handed)).toEqual([4, 4.04, 4.08, 4.12, 4.16]);
    seeker.dispose();
  });

  it.each([
    ['in order', [0, 1, 2, 3, 4], 0],
    ['one B frame between references', [0, 2, 1, 4, 3], 1],
    ['two B frames', [0, 3, 1, 2, 6, 4, 5], 2],
    ['a pyramid of B frames', [0, 4, 2, 1, 3, 8, 6, 5, 7], 3],
    ['nothing read', [], 0],
  ])('reads the reorder depth of frames %s', (_, times, depth) => {
    expect(reorderDepth(times)).toBe(depth);
  });

  it('sends a decoder that holds an asked frame back on a frame at a time, and flushes one that never gives it', async () => {
    const holding = fakeDecoder({ hold: 2 });
    const seeker = FilmSeeker.over(holding, facts, () => {}, 10);
    expect(await shown(seeker.getSample(5))).toBe(5);
    expect(near(holding.log.handed)).toEqual([5, 5.04, 5.08, 5.12]);
    seeker.dispose();

    const stuck = fakeDecoder({ hold: 1000 });
    const flushed = FilmSeeker.over(stuck, facts, () => {}, 5);
    expect(await shown(flushed.getSample(5))).toBe(5);
    expect(stuck.log.handed.at(-1)).toBe(Number.NEGATIVE_INFINITY);
    expect(stuck.log.handed.length).toBeLessThan(14);
    flushed.dispose();
  });

  it('brings the last frames of the film out with a flush', async () => {
    const decoder = fakeDecoder({ hold: 1000 });
    const seeker = FilmSeeker.over(decoder, facts);
    expect(await shown(seeker.getSample(9.98))).toBe(9.98);
    expect(decoder.log.handed).toEqual([9.98, Number.NEGATIVE_INFINITY]);
    seeker.dispose();
  });

  it('sends the decoder ahead with prefetch, keeps what it decoded for the ask that follows and closes every frame itself', async () => {
    const decoder = fakeDecoder();
    const seeker = FilmSeeker.over(decoder, facts);
    seeker.prefetch(4);
    // However slow the machine: the ask comes once the prefetched frame is out of the decoder.
    while (!decoder.log.given.includes(4)) await new Promise((r) => setTimeout(r, 1));
    await new Promise((r) => setTimeout(r, 0));
    const frame = await seeker.getSample(4.01);
    expect(frame?.timestamp).toBe(4);
    expect(await shown(seeker.getSample(4.2))).toBe(4.2);
    expect(near(decoder.log.handed)).toEqual([4, 4.04, 4.08, 4.2, 4.24, 4.28]);
    expect(decoder.log.restarts).toBe(0);
    frame?.close();
    seeker.dispose();
    // The frames it kept are closed with it; the asker closes its own copy.
    expect(near(decoder.log.closed).sort()).toEqual([4, 4, 4.04, 4.08, 4.2]);
  });

  it('lets an ask for the time a prefetch has sent wait for that frame, not send the decoder back', async () => {
    const decoder = fakeDecoder({ decodeMs: 30 });
    const seeker = FilmSeeker.over(decoder, facts);
    seeker.prefetch(4);
    await new Promise((r) => setTimeout(r, 5));
    seeker.prefetch(4);
    const [a, b] = await Promise.all([seeker.getSample(4), seeker.getSample(4)]);
    expect([a?.timestamp, b?.timestamp]).toEqual([4, 4]);
    expect(a).not.toBe(b);
    expect(near(decoder.log.handed)).toEqual([4, 4.04, 4.08]);
    seeker.dispose();
  });

  it('drops asks a newer one replaced before their turn, and finishes the one begun', async () => {
    const decoder = fakeDecoder({ decodeMs: 20 });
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
    expect(near(decoder.log.handed)).toEqual([1, 1.04, 1.08, 3, 3.04, 3.08]);
    seeker.dispose();
  });

  it('fails waiting asks as aborted once disposed, and every later one', async () => {
    let closed = 0;
    const seeker = FilmSeeker.over(fakeDecoder({ decodeMs: 50 }), facts, () => closed++);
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
