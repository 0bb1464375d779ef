// Media of a reel: finding an asset's file, reading video frames and lengths,
// importing and picking media files.
//
// Films reach several GiB, so no file is fetched whole to read it: video is read
// through the asset scheme with range requests (the container library asks for
// the bytes it needs), and a resolved asset is a source (its URL and size), not
// its contents.
import { ALL_FORMATS, BlobSource, Input, UrlSource, VideoSampleSink, type InputVideoTrack, type Source, type VideoSample, type WrappedCanvas } from 'mediabunny';
import { translate } from '../i18n';
import { makeThumb, mediaLibraryImport } from '../ipc/commands';
import { convertFileSrc, dialog } from '../ipc/plugins';
import { loadMediaLibrary, mediaKindOf, newMediaEntry, saveMediaLibrary, type MediaLibraryEntry } from '../library/mediaLibrary';
import { startMedia } from '../media/startMedia';
import { ReelRenderError, abortError, isAbortError, mediaLabel, throwIfAborted, withAbortAndTimeout } from './errors';

/** A resolved asset: where its bytes are read from. */
export interface ReelMediaSource {
  url: string;
  /** Bytes, when known. */
  size: number | null;
  /** In-memory media (blob: and data: URLs) is read from its blob. */
  blob?: Blob;
}

export interface MediaRequest {
  assetId: string;
  kind?: 'video' | 'audio';
}

export type ResolveMedia = (request: MediaRequest, signal?: AbortSignal) => Promise<ReelMediaSource>;

export interface MediaResolver {
  resolve: ResolveMedia;
  release: () => void;
}

export interface MediaResolverDeps {
  library?: () => readonly MediaLibraryEntry[];
  fileUrl?: (path: string) => string;
  fetch?: typeof fetch;
}

const IN_MEMORY = /^(blob:|data:)/i;

/** Bytes of the whole resource from a range answer's Content-Range ("bytes 0-0/1234"). */
export function sizeFromContentRange(header: string | null): number | null {
  const m = header ? /\/(\d+)\s*$/.exec(header) : null;
  return m ? Number(m[1]) : null;
}

/**
 * Looks an asset up in the media library, else through `fallbackPath` (the
 * stored paths of the open document), and checks that its file answers. The
 * source is cached per asset; a failure is not, so a later call tries again.
 */
export function createMediaResolver(fallbackPath: (assetId: string) => string | null | undefined = () => null, deps: MediaResolverDeps = {}): MediaResolver {
  const cache = new Map<string, Promise<ReelMediaSource>>();
  const library = deps.library ?? (() => loadMediaLibrary());
  const fileUrl = deps.fileUrl ?? convertFileSrc;
  const doFetch = deps.fetch ?? ((input: RequestInfo | URL, init?: RequestInit) => fetch(input, init));

  // Not cancelled with the first caller's signal: the lookup is shared.
  const lookUp = async (assetId: string): Promise<ReelMediaSource> => {
    const path = library().find((e) => e.id === assetId)?.path || fallbackPath(assetId);
    if (!path) throw new Error('media-missing');
    if (IN_MEMORY.test(path)) {
      const res = await doFetch(path);
      if (!res.ok) throw new Error('media-missing');
      const blob = await res.blob();
      return { url: path, size: blob.size, blob };
    }
    const url = fileUrl(path);
    // One byte tells whether the file is there and how large it is.
    const res = await doFetch(url, { headers: { Range: 'bytes=0-0' } });
    void res.body?.cancel().catch(() => {});
    if (!res.ok) throw new Error('media-missing');
    const size = res.status === 206 ? sizeFromContentRange(res.headers.get('Content-Range')) : Number(res.headers.get('Content-Length')) || null;
    return { url, size };
  };

  return {
    resolve({ assetId }, signal) {
      let entry = cache.get(assetId);
      if (!entry) {
        entry = lookUp(assetId);
        cache.set(assetId, entry);
        entry.catch(() => {
          if (cache.get(assetId) === entry) cache.delete(assetId);
        });
      }
      return withAbortAndTimeout(entry, { signal });
    },
    release() {
      cache.clear();
    },
  };
}

/** How much of a file the range reader keeps at once. */
const READ_CACHE_BYTES = 16 * 2 ** 20;

export function mediaSourceReader(source: ReelMediaSource): Source {
  return source.blob ? new BlobSource(source.blob) : new UrlSource(source.url, { maxCacheSize: READ_CACHE_BYTES });
}

/** A container reader over the source; the caller disposes it. */
export function openMediaInput(source: ReelMediaSource): Input {
  startMedia();
  return new Input({ source: mediaSourceReader(source), formats: ALL_FORMATS });
}

/** The whole file, for readers that need every byte (sound decoded as a whole). */
export async function mediaBytes(source: ReelMediaSource, signal?: AbortSignal): Promise<ArrayBuffer> {
  if (source.blob) return source.blob.arrayBuffer();
  const res = await fetch(source.url, { signal });
  if (!res.ok) throw new Error('media-missing');
  return res.arrayBuffer();
}

const OPEN_LIMIT_MS = 30000;
const DECODE_LIMIT_MS = 15000;
const SAME_TIME = 0.000001;

export type VideoFit = 'cover' | 'contain';

/** Where a frame sink takes decoded frames from: the container library's sample sink, or a seeker kept open. */
export interface SampleSource {
  getSample(t: number): Promise<VideoSample | null>;
  samplesAtTimestamps(times: Iterable<number>): AsyncGenerator<VideoSample | null, void, unknown>;
}

const isSampleSource = (x: InputVideoTrack | SampleSource): x is SampleSource => typeof (x as SampleSource).getSample === 'function';

/** Before every packet: the container library flushes its decoder and answers all asked times. */
const FLUSH = Number.NEGATIVE_INFINITY;
/** A frame's length until the film's own is known. */
const FRAME_GUESS_S = 1 / 30;
/** How many frames past an asked time the decoder is sent at first, and at most. */
const AHEAD_FIRST = 2;
const AHEAD_MOST = 8;
/** How long a decoder that has every packet it was sent may hold an asked frame back before it is flushed. */
const IDLE_FLUSH_MS = 100;

type Waiter = { resolve(sample: VideoSample | null): void; reject(err: unknown): void };

/**
 * One decoder over a film for as long as it is kept open. An asked time is
 * decoded on from where the decoder stands when it lies ahead in the same run
 * of frames (as after `prefetch`), else from the key frame before it; an ask
 * that a newer one replaced before its turn is dropped (it fails as aborted).
 */
type SampleStreams = Pick<VideoSampleSink, 'samplesAtTimestamps'>;

export class FilmSeeker implements SampleSource {
  /** Times not yet handed to the decoder, each with who waits for its frame. */
  private wanted: { t: number; waiter: Waiter | null; ask: number }[] = [];
  /** Times handed over, in order: each gets one answer. */
  private readonly inFlight: (Waiter | null)[] = [];
  private handOut: ((step: IteratorResult<number>) => void) | null = null;
  private asks = 0;
  private begun = 0;
  private ahead = AHEAD_FIRST;
  /** The frame last answered, kept for an ask of the same moment. */
  private last: VideoSample | null = null;
  private running = false;
  private closed = false;

  private constructor(
    private readonly samples: SampleStreams,
    private readonly close: () => void,
    readonly duration: number,
    readonly width: number,
    readonly height: number,
  ) {}

  /** A seeker over samples of one's own (a test's fake decoder). */
  static over(samples: SampleStreams, facts: { duration: number; width: number; height: number }, close: () => void = () => {}): FilmSeeker {
    return new FilmSeeker(samples, close, facts.duration, facts.width, facts.height);
  }

  static async open(source: ReelMediaSource, label: string, options: ReadOptions = {}): Promise<FilmSeeker> {
    throwIfAborted(options.signal);
    const input = openMediaInput(source);
    const opening = (async () => {
      const track = await primaryVideoTrack(input, label);
      if (!(await track.canDecode())) throw new ReelRenderError('unsupported', translate('reel.media.unsupportedFormat', { name: label }));
      const [width, height, duration] = await Promise.all([track.getDisplayWidth(), track.getDisplayHeight(), track.computeDuration()]);
      return new FilmSeeker(new VideoSampleSink(track), () => input.dispose(), duration, width, height);
    })();
    try {
      return await withAbortAndTimeout(opening, {
        signal: options.signal,
        timeoutMs: options.timeoutMs ?? OPEN_LIMIT_MS,
        onTimeout: () => new ReelRenderError('media-unreadable', translate('reel.media.unreadable', { name: label })),
      });
    } catch (err) {
      input.dispose();
      throw asMediaError(err, label);
    }
  }

  /** The frame shown at t. */
  getSample(t: number): Promise<VideoSample | null> {
    if (this.closed) return Promise.reject(abortError());
    // The same frame again (another look over the same moment) is not decoded again.
    const last = this.last;
    if (last && t >= last.timestamp - SAME_TIME && t < last.timestamp + last.duration - SAME_TIME) return Promise.resolve(last.clone());
    return new Promise<VideoSample | null>((resolve, reject) => {
      const ask = ++this.asks;
      // A frame is answered once a later one is decoded: a time a little ahead brings it out and
      // leaves the decoder where the next move on can continue (see `idle` for a decoder that holds
      // frames back).
      this.want([
        { t, waiter: { resolve, reject }, ask },
        // As many frames on as this decoder holds back, learnt from its flushes: a next ask from there on still continues.
        { t: t + this.ahead * (last && last.duration > 0 ? last.duration : FRAME_GUESS_S), waiter: null, ask },
      ]);
    });
  }

  /** Moves the decoder towards t before its frame is asked for. */
  prefetch(t: number): void {
    if (this.closed) return;
    this.want([{ t, waiter: null, ask: ++this.asks }]);
  }

  /** Frames at times in order, through a decoder of their own. */
  samplesAtTimestamps(times: Iterable<number>): AsyncGenerator<VideoSample | null, void, unknown> {
    return this.samples.samplesAtTimestamps(times);
  }

  dispose(): void {
    if (this.closed) return;
    this.closed = true;
    for (const w of this.wanted) w.waiter?.reject(abortError());
    this.wanted = [];
    this.handOut?.({ value: undefined, done: true });
    this.handOut = null;
    this.last?.close();
    this.last = null;
    this.close();
    for (const w of this.inFlight.splice(0)) w?.reject(abortError());
  }

  private want(entries: { t: number; waiter: Waiter | null; ask: number }[]): void {
    this.wanted.push(...entries);
    if (this.handOut) {
      const give = this.handOut;
      this.handOut = null;
      give({ value: this.take(), done: false });
    }
    if (!this.running) void this.read();
  }

  /**
   * The decoder has all it was sent: an asked frame it still holds back (a decoder that keeps a few
   * frames, the film's end) comes out with a flush, at the price of starting the next run at a key frame.
   */
  private idle(waiting: (step: IteratorResult<number>) => void): void {
    if (!this.inFlight.some(Boolean)) return;
    setTimeout(() => {
      if (this.handOut !== waiting || !this.inFlight.some(Boolean) || this.closed) return;
      this.ahead = Math.min(AHEAD_MOST, this.ahead * 2);
      this.want([{ t: FLUSH, waiter: null, ask: this.begun }]);
    }, IDLE_FLUSH_MS);
  }

  /** The next time for the decoder: asks not begun give way to the newest; one begun is finished. */
  private take(): number {
    const newest = this.wanted[this.wanted.length - 1].ask;
    const keep = (w: { ask: number }) => w.ask === newest || w.ask === this.begun;
    for (const w of this.wanted) if (!keep(w)) w.waiter?.reject(abortError());
    this.wanted = this.wanted.filter(keep);
    const next = this.wanted.shift()!;
    this.begun = next.ask;
    this.inFlight.push(next.waiter);
    return next.t;
  }

  private async read(): Promise<void> {
    this.running = true;
    const times: AsyncIterator<number> & AsyncIterable<number> = {
      next: () => {
        if (this.closed) return Promise.resolve({ value: undefined, done: true });
        if (this.wanted.length > 0) return Promise.resolve({ value: this.take(), done: false });
        return new Promise((resolve) => {
          this.handOut = resolve;
          this.idle(resolve);
        });
      },
      return: () => Promise.resolve({ value: undefined, done: true }),
      [Symbol.asyncIterator]() {
        return this;
      },
    };
    try {
      for await (const sample of this.samples.samplesAtTimestamps(times)) {
        const waiter = this.inFlight.shift();
        if (!waiter) {
          sample?.close();
          continue;
        }
        if (sample && !this.closed) {
          this.last?.close();
          this.last = sample.clone();
        }
        waiter.resolve(sample);
      }
    } catch (err) {
      for (const w of this.inFlight.splice(0)) w?.reject(err);
      for (const w of this.wanted.splice(0)) w.waiter?.reject(err);
    } finally {
      this.running = false;
    }
  }
}

/** What the reader needs of a frame sink (the container library's canvas sink). */
export interface FrameSink {
  getCanvas(t: number): Promise<WrappedCanvas | null>;
  canvasesAtTimestamps(times: Iterable<number>): AsyncGenerator<WrappedCanvas | null, void, unknown>;
}

type MemoryCanvas = { element: HTMLCanvasElement; ctx: CanvasRenderingContext2D; fresh: boolean };

function memoryCanvas(width: number, height: number, alpha: boolean): MemoryCanvas {
  const element = document.createElement('canvas');
  element.width = width;
  element.height = height;
  const ctx = element.getContext('2d', { alpha, willReadFrequently: true });
  if (!ctx) throw new ReelRenderError('unsupported', translate('reel.render.noCanvas'));
  return { element, ctx, fresh: true };
}

/**
 * Decoded frames drawn at one size into a pool of two canvases whose pixels
 * live in memory, as the frame renderer's own: a scene then draws them without
 * a readback from the accelerated path (tens of milliseconds a frame in this
 * web view). Fit, rotation and the halving steps of strong reductions are
 * those of the container library's canvas sink.
 */
export class MemoryCanvasSink implements FrameSink {
  private readonly samples: SampleSource;
  private readonly pool: (MemoryCanvas | null)[] = [null, null];
  private next = 0;
  private step: MemoryCanvas | null = null;

  constructor(
    from: InputVideoTrack | SampleSource,
    private readonly width: number,
    private readonly height: number,
    private readonly fit: VideoFit,
  ) {
    this.samples = isSampleSource(from) ? from : new VideoSampleSink(from);
  }

  async getCanvas(t: number): Promise<WrappedCanvas | null> {
    const sample = await this.samples.getSample(t);
    return sample && this.wrap(sample);
  }

  async *canvasesAtTimestamps(times: Iterable<number>): AsyncGenerator<WrappedCanvas | null, void, unknown> {
    for await (const sample of this.samples.samplesAtTimestamps(times)) yield sample && this.wrap(sample);
  }

  private wrap(sample: VideoSample): WrappedCanvas {
    try {
      const target = (this.pool[this.next] ??= memoryCanvas(this.width, this.height, false));
      this.next = (this.next + 1) % this.pool.length;
      this.drawInto(sample, target);
      return { canvas: target.element, timestamp: sample.timestamp, duration: sample.duration };
    } finally {
      sample.close();
    }
  }

  private drawInto(sample: VideoSample, target: MemoryCanvas): void {
    const { width, height } = this;
    const [sw, sh] = sample.rotation % 180 === 0 ? [sample.squarePixelWidth, sample.squarePixelHeight] : [sample.squarePixelHeight, sample.squarePixelWidth];
    // Past a halving, one bilinear step skips source pixels: draw larger, then halve.
    const levels = 2 * width < sw && 2 * height < sh ? Math.floor(Math.log2(Math.min(sw / width, sh / height))) : 0;
    const drawW = width * 2 ** levels;
    const drawH = height * 2 ** levels;
    if (levels > 0 && (this.step?.element.width !== drawW || this.step?.element.height !== drawH)) this.step = memoryCanvas(drawW, drawH, true);
    const into = levels > 0 ? this.step! : target;
    into.ctx.imageSmoothingQuality = 'medium';
    if (!into.fresh) into.ctx.clearRect(0, 0, drawW, drawH);
    into.fresh = false;
    sample.drawWithFit(into.ctx, { fit: this.fit });
    if (levels === 0) return;
    into.ctx.globalCompositeOperation = 'copy';
    for (let i = levels; i > 1; i--) {
      const w = width * 2 ** i;
      const h = height * 2 ** i;
      into.ctx.drawImage(into.element, 0, 0, w, h, 0, 0, w / 2, h / 2);
    }
    into.ctx.globalCompositeOperation = 'source-over';
    target.ctx.imageSmoothingQuality = 'high';
    target.ctx.globalCompositeOperation = 'copy';
    target.ctx.drawImage(into.element, 0, 0, 2 * width, 2 * height, 0, 0, width, height);
    target.ctx.globalCompositeOperation = 'source-over';
    target.fresh = false;
  }
}

export interface ReadOptions {
  signal?: AbortSignal;
  timeoutMs?: number;
}

/**
 * Frames of one video at one drawn size. Frames asked in the order of the
 * sequence given to `useSequence` are decoded in one pass; any other time is
 * decoded directly. A time without a frame gives the last frame kept.
 */
export class VideoFrameReader {
  readonly duration: number;
  private sequence: number[] = [];
  private next = 0;
  private pass: AsyncGenerator<WrappedCanvas | null, void, unknown> | null = null;
  private kept: HTMLCanvasElement | OffscreenCanvas | null = null;
  private disposed = false;

  constructor(
    private readonly sink: FrameSink,
    duration: number,
    private readonly label: string,
    private readonly options: ReadOptions = {},
    private readonly onDispose: () => void = () => {},
  ) {
    this.duration = duration;
  }

  static async open(
    source: ReelMediaSource,
    size: { width: number; height: number; fit: VideoFit },
    label: string,
    options: ReadOptions = {},
  ): Promise<VideoFrameReader> {
    throwIfAborted(options.signal);
    const input = openMediaInput(source);
    const opening = (async () => {
      const track = await input.getPrimaryVideoTrack();
      if (!track) throw new ReelRenderError('media-unreadable', translate('reel.media.noVideoTrack', { name: label }));
      if (!(await track.canDecode())) throw new ReelRenderError('unsupported', translate('reel.media.unsupportedFormat', { name: label }));
      const sink = new MemoryCanvasSink(track, Math.max(2, Math.round(size.width)), Math.max(2, Math.round(size.height)), size.fit);
      const duration = await track.computeDuration();
      return new VideoFrameReader(sink, duration, label, options, () => input.dispose());
    })();
    try {
      return await withAbortAndTimeout(opening, {
        signal: options.signal,
        timeoutMs: OPEN_LIMIT_MS,
        onTimeout: () => new ReelRenderError('media-unreadable', translate('reel.media.unreadable', { name: label })),
      });
    } catch (err) {
      input.dispose();
      opening.then((r) => r.dispose(), () => {});
      throw asMediaError(err, label);
    }
  }

  /** A reader over a seeker its owner keeps open: disposing the reader leaves the seeker be. */
  static over(seeker: FilmSeeker, size: { width: number; height: number; fit: VideoFit }, label: string, options: ReadOptions = {}): VideoFrameReader {
    const sink = new MemoryCanvasSink(seeker, Math.max(2, Math.round(size.width)), Math.max(2, Math.round(size.height)), size.fit);
    return new VideoFrameReader(sink, seeker.duration, label, options);
  }

  /** Frames will be asked at these times, in this order. */
  useSequence(times: readonly number[]): void {
    void this.pass?.return(undefined);
    this.sequence = [...times];
    this.next = 0;
    this.pass = null;
  }

  async frameAt(t: number): Promise<HTMLCanvasElement | OffscreenCanvas | null> {
    if (this.disposed) return this.kept;
    const seq = this.sequence;
    if (this.next < seq.length && seq[this.next] <= t + SAME_TIME) {
      this.pass ??= this.sink.canvasesAtTimestamps(seq.slice(this.next));
      while (this.next < seq.length && seq[this.next] < t - SAME_TIME) {
        await this.decode(this.pass.next());
        this.next++;
      }
      if (this.next < seq.length && Math.abs(seq[this.next] - t) <= SAME_TIME) {
        const step = await this.decode(this.pass.next());
        this.next++;
        if (!step.done && step.value) this.kept = step.value.canvas;
      }
      return this.kept;
    }
    const wrapped = await this.decode(this.sink.getCanvas(t));
    if (wrapped) this.kept = wrapped.canvas;
    return this.kept;
  }

  dispose(): void {
    if (this.disposed) return;
    this.disposed = true;
    void this.pass?.return(undefined);
    this.pass = null;
    this.onDispose();
  }

  private decode<T>(step: Promise<T>): Promise<T> {
    return withAbortAndTimeout(step, {
      signal: this.options.signal,
      timeoutMs: this.options.timeoutMs ?? DECODE_LIMIT_MS,
      onTimeout: () => new ReelRenderError('media-unreadable', translate('reel.media.unreadableTryH264', { name: this.label })),
    }).catch((err: unknown) => {
      throw asMediaError(err, this.label, 'reel.media.unreadableTryH264');
    });
  }
}

function asMediaError(err: unknown, label: string, key = 'reel.media.unreadable'): Error {
  if (isAbortError(err) || err instanceof ReelRenderError) return err as Error;
  return new ReelRenderError('media-unreadable', translate(key, { name: label }), { cause: err });
}

async function primaryVideoTrack(input: Input, label: string): Promise<InputVideoTrack> {
  const track = await input.getPrimaryVideoTrack();
  if (!track) throw new ReelRenderError('media-unreadable', translate('reel.media.noVideoTrack', { name: label }));
  return track;
}

/** A video's length in seconds. */
export async function videoDuration(source: ReelMediaSource, label: string, { signal, timeoutMs = OPEN_LIMIT_MS }: ReadOptions = {}): Promise<number> {
  throwIfAborted(signal);
  const input = openMediaInput(source);
  try {
    return await withAbortAndTimeout((async () => (await primaryVideoTrack(input, label)).computeDuration())(), {
      signal,
      timeoutMs,
      onTimeout: () => new ReelRenderError('media-unreadable', translate('reel.media.unreadable', { name: label })),
    });
  } catch (err) {
    throw asMediaError(err, label);
  } finally {
    input.dispose();
  }
}

/** A sound file's length in seconds; fails with "audio-unreadable". */
export async function audioDuration(url: string): Promise<number> {
  const input = openMediaInput({ url, size: null });
  try {
    const track = await input.getPrimaryAudioTrack();
    if (!track) throw new Error('audio-unreadable');
    const seconds = await track.computeDuration();
    if (!Number.isFinite(seconds) || seconds <= 0) throw new Error('audio-unreadable');
    return seconds;
  } catch {
    throw new Error('audio-unreadable');
  } finally {
    input.dispose();
  }
}

export interface ClipProbe {
  duration: number;
  poster: string;
  posterSize: { width: number; height: number };
  strip: string[];
}

function jpegOf(canvas: HTMLCanvasElement | OffscreenCanvas | null, width: number, height: number, quality: number): string {
  const out = document.createElement('canvas');
  out.width = width;
  out.height = height;
  const ctx = out.getContext('2d');
  if (!ctx) throw new ReelRenderError('unsupported', translate('reel.render.noCanvas'));
  ctx.fillStyle = '#000000';
  ctx.fillRect(0, 0, width, height);
  if (canvas) ctx.drawImage(canvas, 0, 0, width, height);
  return out.toDataURL('image/jpeg', quality);
}

/** The times of a clip's film strip: `frames` (at least 2) spread over the clip. */
export function stripTimes(duration: number, frames: number): number[] {
  const n = Math.max(2, Math.floor(frames));
  return Array.from({ length: n }, (_, i) => Math.max(0, Math.min(duration - 0.05, ((i + 0.5) / n) * duration)));
}

/** A clip's length, poster and film strip for the reel editor. */
export async function probeReelClip(
  source: ReelMediaSource,
  { name, frames = 10, posterTime = 0.4, signal }: { name?: string; frames?: number; posterTime?: number; signal?: AbortSignal } = {},
): Promise<ClipProbe> {
  const label = mediaLabel(name);
  const posterSize = { width: 540, height: 960 };
  const big = await VideoFrameReader.open(source, { ...posterSize, fit: 'cover' }, label, { signal });
  let duration: number;
  let poster: string;
  try {
    duration = big.duration;
    const at = Math.min(Math.max(0, posterTime), Math.max(0, duration - 0.05));
    poster = jpegOf(await big.frameAt(at), posterSize.width, posterSize.height, 0.86);
  } finally {
    big.dispose();
  }
  const strip: string[] = [];
  const small = await VideoFrameReader.open(source, { width: 72, height: 128, fit: 'cover' }, label, { signal });
  try {
    const times = stripTimes(duration, frames);
    small.useSequence(times);
    for (const t of times) {
      if (signal?.aborted) break;
      strip.push(jpegOf(await small.frameAt(t), 72, 128, 0.7));
    }
  } catch (err) {
    if (!isAbortError(err)) throw err;
  } finally {
    small.dispose();
  }
  return { duration, poster, posterSize, strip };
}

export const isVideoPath = (path: string): boolean => mediaKindOf(path) === 'video';
export const isAudioPath = (path: string): boolean => mediaKindOf(path) === 'audio';

async function pickOne(nameKey: string, extensions: string[]): Promise<string | null> {
  const chosen = await dialog.open({ multiple: false, filters: [{ name: translate(nameKey), extensions }] }).catch(() => null);
  const path = Array.isArray(chosen) ? chosen[0] : chosen;
  return typeof path === 'string' && path ? path : null;
}

export const pickVideoFile = (): Promise<string | null> => pickOne('reel.video', ['mov', 'mp4', 'm4v', 'webm']);
export const pickAudioFile = (): Promise<string | null> => pickOne('reel.media.audioFilter', ['mp3', 'm4a', 'aac', 'wav', 'aif', 'aiff', 'caf']);

export interface ImportDeps {
  importPaths?: (paths: string[]) => Promise<string[]>;
  thumbnail?: (path: string) => Promise<string>;
  library?: () => MediaLibraryEntry[];
  save?: (entries: MediaLibraryEntry[]) => Promise<void>;
}

/** Copies the files into the media library; the entries come back in input order. */
export async function importMediaFiles(paths: readonly string[], deps: ImportDeps = {}): Promise<MediaLibraryEntry[]> {
  if (paths.length === 0) return [];
  const copies = await (deps.importPaths ?? mediaLibraryImport)([...paths]);
  const current = (deps.library ?? (() => loadMediaLibrary()))();
  const thumbnail = deps.thumbnail ?? makeThumb;
  const added: MediaLibraryEntry[] = [];
  const result: MediaLibraryEntry[] = [];
  for (let i = 0; i < copies.length; i++) {
    const copy = copies[i];
    const known = current.find((e) => e.path === copy) ?? added.find((e) => e.path === copy);
    if (known) {
      result.push(known);
      continue;
    }
    let thumb: string | null = null;
    if (mediaKindOf(copy) === 'image') thumb = await thumbnail(copy).catch(() => null);
    const original = paths[i] ?? copy;
    const entry = newMediaEntry(copy, thumb, original.slice(original.lastIndexOf('/') + 1));
    added.push(entry);
    result.push(entry);
  }
  if (added.length > 0) await (deps.save ?? saveMediaLibrary)([...added, ...current]);
  return result;
}

