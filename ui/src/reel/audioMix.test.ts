import { beforeAll, describe, expect, it } from 'vitest';
import type { EncodedPacket } from 'mediabunny';
import { setLanguage, translate } from '../i18n';
import type { AudioPart } from './audio';
import { browserMixPlatform, encodeAac, mixReelAudio, stereoBlock, type AacPlatform, type DecodedSound, type MixPlatform } from './audioMix';
import type { ReelMediaSource } from './reelMedia';

beforeAll(() => setLanguage('en'));

type Call = [string, ...number[]];

/** An offline context that records what is scheduled instead of playing it. */
function fakeContext() {
  const log: { gain: Call[]; start: number[] }[] = [];
  const ctx = {
    destination: {},
    createBufferSource() {
      const entry = { gain: [] as Call[], start: [] as number[] };
      log.push(entry);
      return { buffer: null, connect() {}, start: (...a: number[]) => entry.start.push(...a) };
    },
    createGain() {
      const entry = log[log.length - 1];
      const record = (name: string) => (...a: number[]) => entry.gain.push([name, ...a]);
      return { gain: { setValueAtTime: record('set'), linearRampToValueAtTime: record('ramp') }, connect() {} };
    },
    startRendering: async () => ({ duration: 1 }) as AudioBuffer,
  };
  return { ctx: ctx as unknown as OfflineAudioContext, log };
}

const sound = (seconds: number, position = 0): DecodedSound => ({ buffer: { duration: seconds } as AudioBuffer, position });

function platform(options: { whole?: Record<string, number>; range?: Record<string, number | 'no-track'>; noContext?: boolean } = {}) {
  const { ctx, log } = fakeContext();
  const asked: string[] = [];
  const p: MixPlatform = {
    createContext: () => (options.noContext ? null : ctx),
    decodeWhole: async (source) => {
      asked.push(`whole ${source.url}`);
      const s = options.whole?.[source.url];
      return s === undefined ? null : ({ duration: s } as AudioBuffer);
    },
    decodeRange: async (source, start) => {
      asked.push(`range ${source.url}`);
      const s = options.range?.[source.url];
      if (s === 'no-track') return 'no-track';
      return s === undefined ? null : sound(s, start);
    },
  };
  return { p, log, asked };
}

const resolve = async ({ assetId }: { assetId: string }): Promise<ReelMediaSource> => {
  if (assetId === 'gone') throw new Error('media-missing');
  return { url: assetId, size: 1 };
};

const music = (over: Partial<AudioPart> = {}): AudioPart => ({ kind: 'music', assetId: 'song', sourceStart: 0, timelineStart: 0, duration: 15, gain: 0.8, fadeIn: 0.04, fadeOut: 2, ...over });
const clip = (over: Partial<AudioPart> = {}): AudioPart => ({ kind: 'video', assetId: 'film', sourceStart: 1, timelineStart: 3, duration: 2, gain: 1, fadeIn: 0.04, fadeOut: 0.04, ...over });

describe('mixing', () => {
  it('fades every part in and out at its place on the timeline', async () => {
    const { p, log } = platform({ whole: { song: 30 }, range: { film: 10 } });
    const result = await mixReelAudio([music(), clip()], 15, resolve, undefined, p);
    expect(result.warnings).toEqual([]);
    expect(result.buffer).not.toBeNull();
    expect(log[0].gain).toEqual([['set', 0, 0], ['ramp', 0.8, 0.04], ['set', 0.8, 13], ['ramp', 0, 15]]);
    expect(log[0].start).toEqual([0, 0, 15]);
    // a clip starts at its trim-in within the decoded range
    expect(log[1].gain).toEqual([['set', 0, 3], ['ramp', 1, 3.04], ['set', 1, 4.96], ['ramp', 0, 5]]);
    expect(log[1].start).toEqual([3, 1, 2]);
  });

  it('plays a 10 s song under a 15 s reel for 10 s, fading out over at least a second, and says so', async () => {
    const { p, log } = platform({ whole: { song: 10 } });
    const result = await mixReelAudio([music({ fadeOut: 0.04 })], 15, resolve, undefined, p);
    expect(result.warnings).toEqual([translate('reel.audio.songShorter')]);
    expect(log[0].start).toEqual([0, 0, 10]);
    expect(log[0].gain.slice(2)).toEqual([['set', 0.8, 9], ['ramp', 0, 10]]);
  });

  it('leaves out a song that starts after its file ends, and one that cannot be read', async () => {
    const late = platform({ whole: { song: 20 } });
    expect(await mixReelAudio([music({ sourceStart: 30 })], 15, resolve, undefined, late.p)).toEqual({ buffer: null, warnings: [translate('reel.audio.songStartsAfterEnd')] });
    const unreadable = platform();
    expect(await mixReelAudio([music()], 15, resolve, undefined, unreadable.p)).toEqual({ buffer: null, warnings: [translate('reel.audio.songUnreadable')] });
    expect(unreadable.asked).toEqual(['whole song', 'range song']);
  });

  it('reads a clip by range first, whole only when its container cannot be read, and never when it has no sound', async () => {
    const byRange = platform({ range: { film: 10 }, whole: { film: 10 } });
    await mixReelAudio([clip()], 6, resolve, undefined, byRange.p);
    expect(byRange.asked).toEqual(['range film']);
    const fallback = platform({ whole: { film: 10 } });
    const mixed = await mixReelAudio([clip()], 6, resolve, undefined, fallback.p);
    expect(fallback.asked).toEqual(['range film', 'whole film']);
    expect(mixed.buffer).not.toBeNull();
    const silent = platform({ range: { film: 'no-track' }, whole: { film: 10 } });
    expect(await mixReelAudio([clip()], 6, resolve, undefined, silent.p)).toEqual({ buffer: null, warnings: [] });
    expect(silent.asked).toEqual(['range film']);
  });

  it('answers the cases without a mix', async () => {
    const { p } = platform({ whole: { song: 30 } });
    expect(await mixReelAudio([], 10, resolve, undefined, p)).toEqual({ buffer: null, warnings: [] });
    expect(await mixReelAudio([music()], 0, resolve, undefined, p)).toEqual({ buffer: null, warnings: [] });
    expect(await mixReelAudio([music()], 10, resolve, undefined, platform({ noContext: true }).p)).toEqual({ buffer: null, warnings: [translate('reel.audio.mixFailed')] });
    await expect(mixReelAudio([music()], 10, undefined, undefined, p)).rejects.toMatchObject({ code: 'media-missing', message: translate('reel.audio.unavailable') });
  });

  it.each([
    ['music', music({ assetId: 'gone' }), 'reel.audio.songMissing'],
    ['a clip', clip({ assetId: 'gone' }), 'reel.audio.videoSoundMissing'],
  ])('stops when the file of %s is missing', async (_, part, key) => {
    await expect(mixReelAudio([part], 10, resolve, undefined, platform().p)).rejects.toMatchObject({ name: 'ReelRenderError', code: 'media-missing', message: translate(key) });
  });

  it('never fetches a file above 200 MiB to decode it whole', async () => {
    const decode = () => {
      throw new Error('decoded');
    };
    const ctx = { decodeAudioData: decode } as unknown as BaseAudioContext;
    const big = { url: 'http://127.0.0.1:9/never-fetched.wav', size: 209715201 };
    expect(await browserMixPlatform.decodeWhole(big, ctx)).toBeNull();
  });

  it('stops with the abort error', async () => {
    const ctl = new AbortController();
    ctl.abort();
    await expect(mixReelAudio([music()], 10, resolve, ctl.signal, platform({ whole: { song: 30 } }).p)).rejects.toMatchObject({ name: 'AbortError' });
  });
});

/** A buffer of n frames whose left channel counts up and right channel counts down. */
function countingBuffer(n: number, channels = 2) {
  const left = Float32Array.from({ length: n }, (_, i) => i);
  const right = Float32Array.from({ length: n }, (_, i) => -i);
  return { numberOfChannels: channels, length: n, sampleRate: 48000, getChannelData: (c: number) => (c === 0 ? left : right) };
}

function fakeEncoder(behaviour: { supported?: boolean; hang?: boolean; failAt?: number; noConfig?: boolean } = {}) {
  const blocks: { frames: number; timestamp: number; first: number; second: number }[] = [];
  let closed = false;
  let maxWaiting = 0;
  let waiting = 0;
  const platform: AacPlatform = {
    supported: async () => behaviour.supported ?? true,
    async open(onPacket) {
      return {
        add: async ({ planes, sampleRate, timestamp }) => {
          const frames = planes.length / 2;
          const index = blocks.push({ frames, timestamp, first: planes[0], second: planes[frames] });
          waiting++;
          maxWaiting = Math.max(maxWaiting, waiting);
          if (behaviour.hang) await new Promise(() => {});
          await new Promise((r) => setTimeout(r, 0));
          waiting--;
          if (behaviour.failAt === index) throw new Error('encoder broke');
          const packet = { data: new Uint8Array([index]), timestamp: timestamp / 1e6, duration: frames / sampleRate } as EncodedPacket;
          onPacket(packet, index === 1 && !behaviour.noConfig ? { decoderConfig: { codec: 'mp4a.40.2', sampleRate: 48000, numberOfChannels: 2 } } : undefined);
        },
        flush: async () => {},
        close: () => {
          closed = true;
        },
      };
    },
  };
  return { platform, blocks, isClosed: () => closed, maxWaiting: () => maxWaiting };
}

describe('AAC encoding', () => {
  it('feeds blocks of 4096 frames with their timestamps and keeps every chunk with the first configuration', async () => {
    const enc = fakeEncoder();
    const result = await encodeAac(countingBuffer(4096 * 2 + 100), undefined, 15000, enc.platform);
    expect(enc.blocks.map((b) => [b.frames, b.timestamp, b.first, b.second])).toEqual([
      [4096, 0, 0, -0],
      [4096, Math.round((4096 / 48000) * 1e6), 4096, -4096],
      [100, Math.round((8192 / 48000) * 1e6), 8192, -8192],
    ]);
    expect(result?.chunks.map((c) => c.timestamp)).toEqual([0, 85333, 170667]);
    expect(result?.decoderConfig).toEqual({ codec: 'mp4a.40.2', sampleRate: 48000, numberOfChannels: 2 });
    expect(enc.isClosed()).toBe(true);
    expect(enc.maxWaiting()).toBeLessThanOrEqual(9);
  });

  it('feeds a mono buffer to both channels', () => {
    const planes = stereoBlock(countingBuffer(4, 1), 1, 3);
    expect([...planes]).toEqual([1, 2, 3, 1, 2, 3]);
  });

  it.each<[string, { supported?: boolean; failAt?: number; noConfig?: boolean }]>([
    ['no encoder', { supported: false }],
    ['an encoder failure', { failAt: 2 }],
    ['no decoder configuration', { noConfig: true }],
  ])('gives null for %s and closes the encoder', async (_, behaviour) => {
    const enc = fakeEncoder(behaviour);
    expect(await encodeAac(countingBuffer(4096 * 3), undefined, 15000, enc.platform)).toBeNull();
    if (behaviour.supported !== false) expect(enc.isClosed()).toBe(true);
  });

  it('gives up on an encoder that stops answering', async () => {
    const enc = fakeEncoder({ hang: true });
    expect(await encodeAac(countingBuffer(4096 * 20), undefined, 30, enc.platform)).toBeNull();
    expect(enc.blocks).toHaveLength(9);
    expect(enc.isClosed()).toBe(true);
  });

  it('throws only the abort error', async () => {
    const ctl = new AbortController();
    ctl.abort();
    await expect(encodeAac(countingBuffer(10), ctl.signal, 15000, fakeEncoder().platform)).rejects.toMatchObject({ name: 'AbortError' });
  });
});
