// One pass of the film: frames drawn one after another, encoded as H.264 by the
// web view's video encoder and written with the sound into an MP4 whose index
// comes first, all in memory.
import { BufferTarget, EncodedAudioPacketSource, EncodedPacket, EncodedVideoPacketSource, Mp4OutputFormat, Output } from 'mediabunny';
import { translate } from '../i18n';
import { startMedia } from '../media/startMedia';
import { ReelRenderError, abortError, isAbortError, isReelRenderError, throwIfAborted } from './errors';
import { ENCODER_WATCHDOG_MS, MAX_QUEUED_FRAMES, h264CodecCandidates, keyFrameInterval } from './ladder';

/** One AAC chunk: the platform's, a packet, or the reel engine's record holding its packet. */
export type AudioChunk = EncodedAudioChunk | EncodedPacket | { packet: EncodedPacket };

/** The reel engine's AAC sound: chunks in output order and the decoder configuration. */
export interface EncodedAudio {
  chunks: readonly AudioChunk[];
  decoderConfig: AudioDecoderConfig;
}

export interface FilmGeometry {
  width: number;
  height: number;
  fps: number;
  frameCount: number;
}

/** Draws frame i onto a canvas the encoder can read; the renderer in an export. */
export interface FrameSource {
  renderFrameIndex(index: number): Promise<CanvasImageSource>;
  /** The picture at `t` seconds, between frames too (the cover). */
  renderFrame?(t: number): Promise<CanvasImageSource>;
  /** Frame i as the encoder takes it, timestamped (the caller closes it); frames asked in order. */
  videoFrameAt?(index: number): Promise<VideoFrame>;
  dispose(): void;
}

export interface AttemptOptions {
  /** A new frame source for this pass. */
  createSource: () => Promise<FrameSource>;
  signal?: AbortSignal | null;
  watchdogMs?: number;
  onFrame?: (framesDone: number) => void;
}

export interface AttemptResult {
  buffer: ArrayBuffer;
  encodedFrames: number;
  codec: string;
  bitrate: number;
}

export const hasVideoEncoder = (): boolean => typeof VideoEncoder !== 'undefined' && typeof VideoFrame !== 'undefined';

export function encoderConfig(codec: string, geometry: Pick<FilmGeometry, 'width' | 'height' | 'fps'>, bitrate: number): VideoEncoderConfig {
  return {
    codec,
    width: geometry.width,
    height: geometry.height,
    bitrate,
    framerate: geometry.fps,
    latencyMode: 'realtime',
    avc: { format: 'avc' },
  };
}

/** The codec strings of the reel's level that the platform encoder takes, best first. */
export async function supportedH264Codecs(geometry: Pick<FilmGeometry, 'width' | 'height' | 'fps'>, bitrate: number): Promise<string[]> {
  if (!hasVideoEncoder()) return [];
  startMedia();
  const candidates = h264CodecCandidates(geometry.width, geometry.height, geometry.fps) ?? [];
  const out: string[] = [];
  for (const codec of candidates) {
    try {
      const answer = await VideoEncoder.isConfigSupported(encoderConfig(codec, geometry, bitrate));
      if (answer.supported) out.push(codec);
    } catch {
      // A configuration the encoder cannot even judge is one it does not take.
    }
  }
  return out;
}

export const stalledError = (): ReelRenderError => new ReelRenderError('encoder-stalled', translate('reel.render.encoderStalled'));

const toPacket = (chunk: AudioChunk): EncodedPacket =>
  chunk instanceof EncodedPacket ? chunk : 'packet' in chunk ? chunk.packet : EncodedPacket.fromEncodedChunk(chunk);

/** Frame i's place in the film, in microseconds. */
export const frameTiming = (index: number, fps: number): { timestamp: number; duration: number } => ({
  timestamp: Math.round((index * 1_000_000) / fps),
  duration: Math.round(1_000_000 / fps),
});

const wait = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/** One pass: draw, encode and write every frame; the finished MP4 in memory. */
export async function encodeVideoAttempt(
  geometry: FilmGeometry,
  codec: string,
  bitrate: number,
  /** The sound, or its encoding still under way: frames are drawn and encoded meanwhile. */
  audio: EncodedAudio | null | Promise<EncodedAudio | null>,
  options: AttemptOptions,
): Promise<AttemptResult> {
  const { signal, onFrame } = options;
  const watchdogMs = options.watchdogMs ?? ENCODER_WATCHDOG_MS;
  startMedia();
  let source: FrameSource | null = null;
  let encoder: VideoEncoder | null = null;
  const target = new BufferTarget();
  const output = new Output({ format: new Mp4OutputFormat({ fastStart: 'in-memory' }), target });
  try {
    source = await options.createSource();
    const video = new EncodedVideoPacketSource('avc');
    output.addVideoTrack(video, { frameRate: geometry.fps });
    const sound: { config: AudioDecoderConfig | null; track: EncodedAudioPacketSource | null; packets: EncodedPacket[] } = {
      config: null,
      track: null,
      packets: [],
    };
    // The tracks are known, and the file started, once the sound is ready;
    // the encoded frames wait in the chain until then.
    const started = (async () => {
      const ready = await audio;
      if (ready && ready.chunks.length > 0) {
        sound.config = ready.decoderConfig;
        sound.track = new EncodedAudioPacketSource('aac');
        sound.packets = ready.chunks.map(toPacket);
        output.addAudioTrack(sound.track);
      }
      await output.start();
    })();
    started.catch(() => {});
    let nextAudio = 0;
    const addAudioUpTo = async (microseconds: number) => {
      const { track, packets } = sound;
      while (track && nextAudio < packets.length && Math.round(packets[nextAudio].timestamp * 1e6) <= microseconds) {
        const first = nextAudio === 0;
        const packet = packets[nextAudio++];
        await track.add(packet, first && sound.config ? { decoderConfig: sound.config } : undefined);
      }
    };

    let kept: unknown = null;
    let encoded = 0;
    let lastOutput = performance.now();
    // Audio and video are added in one chain so they stay interleaved by time.
    let chain: Promise<void> = started.catch((err: unknown) => {
      kept ??= err;
    });
    encoder = new VideoEncoder({
      output: (chunk, meta) => {
        encoded += 1;
        lastOutput = performance.now();
        const packet = EncodedPacket.fromEncodedChunk(chunk);
        const timestamp = chunk.timestamp;
        chain = chain.then(async () => {
          if (kept) return;
          await addAudioUpTo(timestamp);
          await video.add(packet, meta);
        }).catch((err: unknown) => {
          kept ??= err;
        });
      },
      error: (err) => {
        kept ??= err;
      },
    });
    encoder.configure(encoderConfig(codec, geometry, bitrate));
    const check = () => {
      throwIfAborted(signal);
      if (kept) throw kept;
    };

    const keyEvery = keyFrameInterval(geometry.fps);
    for (let i = 0; i < geometry.frameCount; i++) {
      check();
      let frame: VideoFrame;
      if (source.videoFrameAt) {
        frame = await source.videoFrameAt(i);
        try {
          check();
        } catch (err) {
          frame.close();
          throw err;
        }
      } else {
        const canvas = await source.renderFrameIndex(i);
        check();
        frame = new VideoFrame(canvas, frameTiming(i, geometry.fps));
      }
      try {
        encoder.encode(frame, { keyFrame: i % keyEvery === 0 });
      } finally {
        frame.close();
      }
      const queued = performance.now();
      while (encoder.encodeQueueSize > MAX_QUEUED_FRAMES) {
        check();
        if (performance.now() - Math.max(lastOutput, queued) > watchdogMs) throw stalledError();
        await wait(1);
      }
      onFrame?.(i + 1);
    }

    const flushed = encoder.flush();
    flushed.catch(() => {});
    let timer: ReturnType<typeof setTimeout> | undefined;
    await Promise.race([
      flushed,
      new Promise<never>((_, reject) => {
        timer = setTimeout(() => reject(stalledError()), watchdogMs);
      }),
    ]).finally(() => clearTimeout(timer));
    await chain;
    check();
    if (encoded === 0) throw stalledError();
    await started;

    await addAudioUpTo(Number.POSITIVE_INFINITY);
    video.close();
    sound.track?.close();
    await output.finalize();
    if (!target.buffer) throw new ReelRenderError('encoder-failed', translate('reel.render.saveFailed'));
    return { buffer: target.buffer, encodedFrames: encoded, codec, bitrate };
  } catch (err) {
    if (isAbortError(err) || signal?.aborted) throw abortError();
    if (isReelRenderError(err)) throw err;
    throw new ReelRenderError('encoder-failed', translate('reel.render.encodeFailed'), { cause: err });
  } finally {
    if (encoder && encoder.state !== 'closed') {
      try {
        encoder.close();
      } catch {
        // Already closed by its own error.
      }
    }
    source?.dispose();
    if (output.state !== 'finalized' && output.state !== 'canceled') await output.cancel().catch(() => {});
  }
}
