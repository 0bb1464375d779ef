// The reel's sound: its sources mixed offline into one stereo buffer, and that
// buffer encoded as AAC for the film.
//
// On this platform no sound passes through WebCodecs audio (copying out of
// its audio data corrupts the web process): sound is decoded by the audio
// context's whole-file decoder, and a large file by copying only the needed
// packets, undecoded, into a small in-memory file that the same decoder reads.
// AAC is encoded by the WASM encoder.
import {
  AudioSample,
  AudioSampleSource,
  BufferTarget,
  EncodedAudioPacketSource,
  EncodedPacketSink,
  FlacOutputFormat,
  MkvOutputFormat,
  Mp3OutputFormat,
  Mp4OutputFormat,
  NullTarget,
  Output,
  PCM_AUDIO_CODECS,
  WavOutputFormat,
  canEncodeAudio,
  type AudioCodec,
  type EncodedPacket,
  type InputAudioTrack,
  type OutputFormat,
} from 'mediabunny';
import { registerAacEncoder } from '@mediabunny/aac-encoder';
import { translate } from '../i18n';
import { startMedia } from '../media/startMedia';
import {
  AAC_BLOCK_FRAMES,
  AAC_CODEC,
  AAC_MAX_WAITING,
  AAC_STALL_MS,
  AUDIO_BITRATE,
  AUDIO_CHANNELS,
  AUDIO_SAMPLE_RATE,
  WHOLE_DECODE_LIMIT,
  type AudioPart,
} from './audio';
import { ReelRenderError, abortError, isAbortError, throwIfAborted, withAbortAndTimeout } from './errors';
import { mediaBytes, openMediaInput, type ReelMediaSource, type ResolveMedia } from './reelMedia';

/** Decoded sound and where the part starts in it (seconds). */
export interface DecodedSound {
  buffer: AudioBuffer;
  position: number;
}

/** What mixing needs of the platform; tests give their own. */
export interface MixPlatform {
  /** null when the platform cannot mix offline. */
  createContext(channels: number, frames: number, rate: number): OfflineAudioContext | null;
  /** The whole file decoded; null when it is too large or not decodable. */
  decodeWhole(source: ReelMediaSource, ctx: BaseAudioContext, signal?: AbortSignal): Promise<AudioBuffer | null>;
  /** Only the needed range; "no-track" when the file has no sound, null when it cannot be decoded. */
  decodeRange(source: ReelMediaSource, start: number, duration: number, ctx: BaseAudioContext, signal?: AbortSignal): Promise<DecodedSound | 'no-track' | null>;
}

export interface MixResult {
  buffer: AudioBuffer | null;
  warnings: string[];
}

export async function mixReelAudio(
  parts: readonly AudioPart[],
  duration: number,
  resolveMedia: ResolveMedia | undefined,
  signal?: AbortSignal,
  platform: MixPlatform = browserMixPlatform,
): Promise<MixResult> {
  if (parts.length === 0 || !(duration > 0)) return { buffer: null, warnings: [] };
  startMedia();
  const ctx = platform.createContext(AUDIO_CHANNELS, Math.ceil(duration * AUDIO_SAMPLE_RATE), AUDIO_SAMPLE_RATE);
  if (!ctx) return { buffer: null, warnings: [translate('reel.audio.mixFailed')] };
  if (!resolveMedia) throw new ReelRenderError('media-missing', translate('reel.audio.unavailable'));
  const warnings: string[] = [];
  let placed = 0;
  for (const part of parts) {
    throwIfAborted(signal);
    const music = part.kind === 'music';
    let source: ReelMediaSource;
    try {
      source = await resolveMedia({ assetId: part.assetId, kind: music ? 'audio' : 'video' }, signal);
    } catch (err) {
      if (isAbortError(err)) throw err;
      throw new ReelRenderError('media-missing', translate(music ? 'reel.audio.songMissing' : 'reel.audio.videoSoundMissing'), { cause: err });
    }
    const sound = await decodePart(platform, source, part, ctx, signal);
    if (!sound) {
      if (music) warnings.push(translate('reel.audio.songUnreadable'));
      continue;
    }
    const available = sound.buffer.duration - sound.position;
    if (available <= 0.05) {
      if (music) warnings.push(translate('reel.audio.songStartsAfterEnd'));
      continue;
    }
    let { duration: length, fadeIn, fadeOut } = part;
    if (available < length - 0.001) {
      if (music && length - available > 0.1) warnings.push(translate('reel.audio.songShorter'));
      length = available;
      fadeIn = Math.min(fadeIn, available / 2);
      fadeOut = Math.min(Math.max(fadeOut, 1), available / 2);
    }
    placePart(ctx, sound, { ...part, duration: length, fadeIn, fadeOut });
    placed++;
  }
  if (placed === 0) return { buffer: null, warnings };
  throwIfAborted(signal);
  const buffer = await withAbortAndTimeout(ctx.startRendering(), { signal });
  return { buffer, warnings };
}

async function decodePart(platform: MixPlatform, source: ReelMediaSource, part: AudioPart, ctx: BaseAudioContext, signal?: AbortSignal): Promise<DecodedSound | null> {
  const whole = async (): Promise<DecodedSound | null> => {
    const buffer = await platform.decodeWhole(source, ctx, signal).catch((err: unknown) => {
      if (isAbortError(err)) throw err;
      return null;
    });
    return buffer ? { buffer, position: part.sourceStart } : null;
  };
  const range = () =>
    platform.decodeRange(source, part.sourceStart, part.duration, ctx, signal).catch((err: unknown) => {
      if (isAbortError(err)) throw err;
      return null;
    });
  if (part.kind === 'music') {
    const first = await whole();
    if (first) return first;
    const second = await range();
    return second === 'no-track' ? null : second;
  }
  const clip = await range();
  if (clip === 'no-track') return null;
  return clip ?? whole();
}

/** One source through its gain and fades into the mix. */
export function placePart(ctx: BaseAudioContext, sound: DecodedSound, part: AudioPart): void {
  const source = ctx.createBufferSource();
  source.buffer = sound.buffer;
  const gain = ctx.createGain();
  const s = part.timelineStart;
  const e = s + part.duration;
  gain.gain.setValueAtTime(part.fadeIn > 0 ? 0 : part.gain, s);
  if (part.fadeIn > 0) gain.gain.linearRampToValueAtTime(part.gain, s + part.fadeIn);
  gain.gain.setValueAtTime(part.gain, Math.max(s + part.fadeIn, e - part.fadeOut));
  if (part.fadeOut > 0) gain.gain.linearRampToValueAtTime(0, e);
  source.connect(gain);
  gain.connect(ctx.destination);
  source.start(s, sound.position, part.duration);
}

function smallFileFormat(codec: AudioCodec): OutputFormat {
  if ((PCM_AUDIO_CODECS as readonly string[]).includes(codec)) return new WavOutputFormat();
  if (codec === 'aac') return new Mp4OutputFormat();
  if (codec === 'mp3') return new Mp3OutputFormat();
  if (codec === 'flac') return new FlacOutputFormat();
  return new MkvOutputFormat();
}

/** Packets [start, start + duration) of a track, undecoded, in a small file of their own. */
async function rangeFile(track: InputAudioTrack, start: number, duration: number, signal?: AbortSignal): Promise<{ bytes: ArrayBuffer; first: number } | null> {
  const codec = track.codec;
  const config = await track.getDecoderConfig();
  if (!codec || !config) return null;
  const sink = new EncodedPacketSink(track);
  let packet: EncodedPacket | null = (await sink.getPacket(start)) ?? (await sink.getFirstPacket());
  if (!packet) return null;
  const output = new Output({ format: smallFileFormat(codec), target: new BufferTarget() });
  const out = new EncodedAudioPacketSource(codec);
  output.addAudioTrack(out);
  await output.start();
  const first = packet.timestamp;
  let meta: EncodedAudioChunkMetadata | undefined = { decoderConfig: config };
  try {
    while (packet && packet.timestamp < start + duration) {
      throwIfAborted(signal);
      await out.add(packet, meta);
      meta = undefined;
      packet = await sink.getNextPacket(packet);
    }
    await output.finalize();
  } catch (err) {
    await output.cancel().catch(() => {});
    throw err;
  }
  const bytes = (output.target as BufferTarget).buffer;
  return bytes ? { bytes, first } : null;
}

export const browserMixPlatform: MixPlatform = {
  createContext(channels, frames, rate) {
    if (typeof OfflineAudioContext === 'undefined') return null;
    try {
      return new OfflineAudioContext(channels, Math.max(1, frames), rate);
    } catch {
      return null;
    }
  },
  async decodeWhole(source, ctx, signal) {
    if (source.size !== null && source.size > WHOLE_DECODE_LIMIT) return null;
    const bytes = await withAbortAndTimeout(mediaBytes(source, signal), { signal });
    if (bytes.byteLength > WHOLE_DECODE_LIMIT) return null;
    return withAbortAndTimeout(ctx.decodeAudioData(bytes), { signal });
  },
  async decodeRange(source, start, duration, ctx, signal) {
    const input = openMediaInput(source);
    try {
      const track = await withAbortAndTimeout(input.getPrimaryAudioTrack(), { signal });
      if (!track) return 'no-track';
      const file = await withAbortAndTimeout(rangeFile(track, start, duration, signal), { signal });
      if (!file) return null;
      const buffer = await withAbortAndTimeout(ctx.decodeAudioData(file.bytes), { signal });
      return { buffer, position: Math.max(0, start - file.first) };
    } finally {
      input.dispose();
    }
  },
};

export interface AacChunk {
  data: Uint8Array;
  /** Microseconds. */
  timestamp: number;
  duration: number;
  packet: EncodedPacket;
}

export interface EncodedAudio {
  chunks: AacChunk[];
  decoderConfig: AudioDecoderConfig;
}

/** What encoding needs: a sink of sample blocks that hands back packets. */
export interface AacEncoderLike {
  /** Resolves when the encoder can take more. */
  /** Planar frames of both channels, the rate and the first frame's time in microseconds. */
  add(block: { planes: Float32Array; sampleRate: number; timestamp: number }): Promise<void>;
  flush(): Promise<void>;
  close(): void;
}

export interface AacPlatform {
  supported(): Promise<boolean>;
  open(onPacket: (packet: EncodedPacket, meta?: EncodedAudioChunkMetadata) => void, onError: (err: unknown) => void): Promise<AacEncoderLike>;
}

let aacRegistered = false;

export const browserAacPlatform: AacPlatform = {
  async supported() {
    if (!aacRegistered) {
      // Registered even where the platform claims AAC: its encoder hands out
      // audio data that this web engine cannot copy safely.
      registerAacEncoder();
      aacRegistered = true;
    }
    return canEncodeAudio('aac', { numberOfChannels: AUDIO_CHANNELS, sampleRate: AUDIO_SAMPLE_RATE, bitrate: AUDIO_BITRATE });
  },
  async open(onPacket, onError) {
    startMedia();
    const output = new Output({ format: new Mp4OutputFormat(), target: new NullTarget() });
    const source = new AudioSampleSource({ codec: 'aac', bitrate: AUDIO_BITRATE, onEncodedPacket: (packet, meta) => onPacket(packet, meta) });
    output.addAudioTrack(source);
    await output.start();
    let closed = false;
    return {
      async add({ planes, sampleRate, timestamp }) {
        const sample = new AudioSample({ data: planes, format: 'f32-planar', numberOfChannels: AUDIO_CHANNELS, sampleRate, timestamp: timestamp / 1e6 });
        try {
          await source.add(sample);
        } catch (err) {
          onError(err);
          throw err;
        } finally {
          sample.close();
        }
      },
      async flush() {
        await output.finalize();
        closed = true;
      },
      close() {
        if (!closed) void output.cancel().catch(() => {});
        closed = true;
      },
    };
  },
};

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/** Planar 32-bit float of two channels for frames [from, from + n); a mono buffer feeds both. */
export function stereoBlock(buffer: Pick<AudioBuffer, 'numberOfChannels' | 'getChannelData'>, from: number, n: number): Float32Array {
  const planes = new Float32Array(2 * n);
  const left = buffer.getChannelData(0).subarray(from, from + n);
  const right = buffer.numberOfChannels > 1 ? buffer.getChannelData(1).subarray(from, from + n) : left;
  planes.set(left, 0);
  planes.set(right, n);
  return planes;
}

/**
 * The mixed buffer as AAC: chunks in output order with the decoder
 * configuration, or null (no encoder, a failure or a stall: the film is then
 * made without sound). Only an abort is thrown.
 */
export async function encodeAac(
  buffer: Pick<AudioBuffer, 'numberOfChannels' | 'getChannelData' | 'length' | 'sampleRate'>,
  signal?: AbortSignal,
  stallMs: number = AAC_STALL_MS,
  platform: AacPlatform = browserAacPlatform,
): Promise<EncodedAudio | null> {
  throwIfAborted(signal);
  let supported = false;
  try {
    supported = await platform.supported();
  } catch {
    supported = false;
  }
  if (!supported) return null;
  const chunks: AacChunk[] = [];
  let decoderConfig: AudioDecoderConfig | null = null;
  let failure: unknown = null;
  let lastProgress = Date.now();
  let encoder: AacEncoderLike | null = null;
  const stalled = () => Date.now() - lastProgress > stallMs;
  try {
    encoder = await platform.open(
      (packet, meta) => {
        lastProgress = Date.now();
        if (!decoderConfig && meta?.decoderConfig) decoderConfig = { ...meta.decoderConfig, codec: meta.decoderConfig.codec || AAC_CODEC };
        chunks.push({ data: packet.data, timestamp: Math.round(packet.timestamp * 1e6), duration: Math.round(packet.duration * 1e6), packet });
      },
      (err) => {
        failure ??= err;
      },
    );
    let waiting = 0;
    for (let from = 0; from < buffer.length; from += AAC_BLOCK_FRAMES) {
      throwIfAborted(signal);
      if (failure) return null;
      const n = Math.min(AAC_BLOCK_FRAMES, buffer.length - from);
      waiting++;
      lastProgress = Date.now();
      encoder
        .add({ planes: stereoBlock(buffer, from, n), sampleRate: buffer.sampleRate, timestamp: Math.round((from / buffer.sampleRate) * 1e6) })
        .then(
          () => {
            waiting--;
            lastProgress = Date.now();
          },
          (err: unknown) => {
            waiting--;
            failure ??= err;
          },
        );
      while (waiting > AAC_MAX_WAITING) {
        throwIfAborted(signal);
        if (failure || stalled()) return null;
        await sleep(1);
      }
    }
    while (waiting > 0) {
      throwIfAborted(signal);
      if (failure || stalled()) return null;
      await sleep(1);
    }
    await withAbortAndTimeout(encoder.flush(), { signal, timeoutMs: stallMs, onTimeout: () => new Error('stalled') });
    if (failure || chunks.length === 0 || !decoderConfig) return null;
    return { chunks, decoderConfig };
  } catch (err) {
    if (isAbortError(err) || signal?.aborted) throw abortError();
    return null;
  } finally {
    encoder?.close();
  }
}
