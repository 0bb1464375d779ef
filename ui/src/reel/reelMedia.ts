// Media of a reel: finding an asset's file, reading video frames and lengths,
// importing and picking media files.
//
// Films reach several GiB, so no file is fetched whole to read it: video is read
// through the asset scheme with range requests (the container library asks for
// the bytes it needs), and a resolved asset is a source (its URL and size), not
// its contents.
import { ALL_FORMATS, BlobSource, EncodedPacketSink, Input, UrlSource, VideoSampleSink, type InputVideoTrack, type Source, type VideoSample, type WrappedCanvas } from 'mediabunny';
import { translate } from '../i18n';
import { makeThumb, mediaLibraryImport } from '../ipc/commands';
import { convertFileSrc, dialog } from '../ipc/plugins';
import { loadMediaLibrary, mediaKindOf, newMediaEntry, saveMediaLibrary, type MediaLibraryEntry } from '../library/mediaLibrary';
import { startMedia } from '../media/startMedia';
import { ReelRenderError, abortError, isAbortError, mediaLabel, throwIfAborted, withAbortAndTimeout } from './errors';
import { UnrecordableError } from './recording';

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
/** Frames read from the film's start to learn how far its frames come out of order. */
const ORDER_SCAN = 48;
/** How many more frames a decoder that holds an asked frame back is sent on before it is flushed. */
const EXTEND_MOST = 8;
/** How long a decoder that has every packet it was sent may hold an asked frame back before it is sent one frame on. */
const IDLE_MS = 250;
/**
 * Frames decoded after an asked one before the container library answers it: it answers a time once a
 * later frame is out, and in this web engine it passes a frame on only once a later one is decoded
 * (its queue that puts frames in showing order).
 */
const ANSWER_LAG = 2;

type Waiter = { resolve(sample: VideoSample | null): void; reject(err: unknown): void };
/** A time for the decoder; `tail` marks the last frame of an ask's look-ahead, which nobody waits for. */
type Wanted = { t: number; waiters: Waiter[]; ask: number; tail: boolean };
/** An ask for a time the frames already on their way cover. */
type Covered = { t: number; waiter: Waiter };

/**
 * How many frames at most are decoded after a frame that is shown before
 * them (0 without reordered frames): a decoder gives a frame out only once
 * that many later ones have reached it.
 */
export function reorderDepth(timestamps: readonly number[]): number {
  let depth = 0;
  for (let i = 0; i < timestamps.length; i++) {
    let later = 0;
    for (let j = i + 1; j < timestamps.length; j++) if (timestamps[j] < timestamps[i]) later++;
    depth = Math.max(depth, later);
  }
  return depth;
}

type SampleStreams = Pick<VideoSampleSink, 'samplesAtTimestamps'>;

export interface SeekerFacts {
  duration: number;
  width: number;
  height: number;
  /** A frame's length in seconds. */
  frame?: number;
  /** Frames decoded after one shown before them (see `reorderDepth`). */
  reorder?: number;
}

/**
 * One decoder over a film for as long as it is kept open. The container
 * library answers an asked time only once later frames are decoded, so every
 * ask also sends the decoder the frames just after it (as many as the film
 * decodes out of order, plus `ANSWER_LAG`); those frames are kept, and a time
 * that lands on a kept frame is answered without the decoder. A time among the
 * frames on their way waits for them; a time ahead of the decoder in the same
 * run of frames is decoded on from where it stands; a time behind it starts
 * again at its key frame. An ask that a newer one replaced before its turn is
 * dropped (it fails as aborted).
 */
export class FilmSeeker implements SampleSource {
  /** Times not yet handed to the decoder. */
  private wanted: Wanted[] = [];
  private covered: Covered[] = [];
  /** Times handed over, in order: each gets one answer. */
  private readonly inFlight: Wanted[] = [];
  private handOut: ((step: IteratorResult<number>) => void) | null = null;
  private asks = 0;
  private begun = 0;
  /** The last time handed to the decoder. */
  private sent = Number.NEGATIVE_INFINITY;
  private extended = 0;
  private readonly kept: VideoSample[] = [];
  private running = false;
  private closed = false;
  readonly duration: number;
  readonly width: number;
  readonly height: number;
  private readonly frame: number;
  private readonly ahead: number;

  private constructor(
    private readonly samples: SampleStreams,
    private readonly close: () => void,
    facts: SeekerFacts,
    private readonly idleMs: number,
  ) {
    this.duration = facts.duration;
    this.width = facts.width;
    this.height = facts.height;
    this.frame = facts.frame && facts.frame > 0 ? facts.frame : FRAME_GUESS_S;
    this.ahead = ANSWER_LAG + Math.min(EXTEND_MOST, Math.max(0, Math.round(facts.reorder ?? 0)));
  }

  /** A seeker over samples of one's own (a test's fake decoder). */
  static over(samples: SampleStreams, facts: SeekerFacts, close: () => void = () => {}, idleMs = IDLE_MS): FilmSeeker {
    return new FilmSeeker(samples, close, facts, idleMs);
  }

  static async open(source: ReelMediaSource, label: string, options: ReadOptions = {}): Promise<FilmSeeker> {
    throwIfAborted(options.signal);
    const input = openMediaInput(source);
    const opening = (async () => {
      const track = await primaryVideoTrack(input, label);
      if (!(await track.canDecode())) throw new ReelRenderError('unsupported', translate('reel.media.unsupportedFormat', { name: label }));
      const [width, height, duration, order] = await Promise.all([
        track.getDisplayWidth(),
        track.getDisplayHeight(),
        track.computeDuration(),
        frameOrder(track),
      ]);
      return new FilmSeeker(new VideoSampleSink(track), () => input.dispose(), { duration, width, height, ...order }, IDLE_MS);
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
    const kept = this.keptAt(t);
    if (kept) return Promise.resolve(kept.clone());
    return new Promise<VideoSample | null>((resolve, reject) => {
      const waiter = { resolve, reject };
      // The time already on its way (a prefetch of it): a new ask would send the decoder back to its key frame.
      const coming = this.inFlight.find((w) => !w.tail && Math.abs(w.t - t) <= SAME_TIME);
      if (coming) coming.waiters.push(waiter);
      else if (this.onTheWay(t)) this.cover(t, waiter);
      else this.want(t, waiter);
    });
  }

  /** Moves the decoder towards t before its frame is asked for. */
  prefetch(t: number): void {
    if (this.closed || this.keptAt(t) || this.inFlight.some((w) => !w.tail && Math.abs(w.t - t) <= SAME_TIME)) return;
    if (this.onTheWay(t)) this.extendTo(t);
    else this.want(t, null);
  }

  /** Frames at times in order, through a decoder of their own. */
  samplesAtTimestamps(times: Iterable<number>): AsyncGenerator<VideoSample | null, void, unknown> {
    return this.samples.samplesAtTimestamps(times);
  }

  dispose(): void {
    if (this.closed) return;
    this.closed = true;
    for (const w of this.wanted) for (const waiter of w.waiters) waiter.reject(abortError());
    this.wanted = [];
    for (const c of this.covered.splice(0)) c.waiter.reject(abortError());
    this.handOut?.({ value: undefined, done: true });
    this.handOut = null;
    for (const s of this.kept.splice(0)) s.close();
    this.close();
    for (const w of this.inFlight.splice(0)) for (const waiter of w.waiters) waiter.reject(abortError());
  }

  private keptAt(t: number): VideoSample | null {
    return this.kept.find((s) => t >= s.timestamp - SAME_TIME && t < s.timestamp + (s.duration > 0 ? s.duration : this.frame) - SAME_TIME) ?? null;
  }

  private keep(sample: VideoSample): void {
    if (this.keptAt(sample.timestamp)) return sample.close();
    this.kept.push(sample);
    // The frames of the newest ask and the one before it.
    if (this.kept.length > this.ahead + 2) this.kept.shift()!.close();
  }

  /** The last time the decoder is to be sent in the run it is on: the last one handed or still to hand. */
  private planned(): number {
    return this.wanted.length > 0 ? this.wanted[this.wanted.length - 1].t : this.sent;
  }

  /**
   * Whether t lies among the frames of the ask begun that are not answered yet: sending it would take the
   * decoder back to its key frame, while those frames show it.
   */
  private onTheWay(t: number): boolean {
    const last = this.planned();
    if (last === FLUSH || this.wanted.some((w) => w.ask !== this.begun)) return false;
    const first = [...this.inFlight, ...this.wanted].find((w) => w.t !== FLUSH);
    return first !== undefined && t >= first.t - SAME_TIME && t <= last + SAME_TIME;
  }

  /** Waits for the frame on its way that shows t, and sends the decoder far enough past it to give it out. */
  private cover(t: number, waiter: Waiter): void {
    this.covered.push({ t, waiter });
    this.extendTo(t);
  }

  /** The frames after t that the decoder needs to give t's frame out, past those already sent. */
  private extendTo(t: number): void {
    const ask = this.begun;
    const last = this.planned();
    const entries: Wanted[] = [];
    for (let k = 1; k <= this.ahead; k++) {
      const next = t + k * this.frame;
      if (next <= last + SAME_TIME) continue;
      if (next >= this.duration - this.frame / 2) {
        entries.push({ t: FLUSH, waiters: [], ask, tail: true });
        break;
      }
      entries.push({ t: next, waiters: [], ask, tail: k === this.ahead });
    }
    if (entries.length === 0) return;
    this.wanted.push(...entries);
    if (this.handOut) {
      const give = this.handOut;
      this.handOut = null;
      give({ value: this.take(), done: false });
    }
  }

  /** Answers the covered asks the frame just kept shows; one the decoder has passed without showing it is asked anew. */
  private answerCovered(sample: VideoSample): void {
    if (this.covered.length === 0) return;
    const waiting = this.covered;
    this.covered = [];
    for (const c of waiting) {
      const kept = this.keptAt(c.t);
      if (kept) c.waiter.resolve(kept.clone());
      else if (sample.timestamp > c.t + SAME_TIME) this.want(c.t, c.waiter);
      else this.covered.push(c);
    }
  }

  /** The time and the frames just after it, as far as the film goes; past its end a flush brings the last frames out. */
  private want(t: number, waiter: Waiter | null): void {
    const ask = ++this.asks;
    const entries: Wanted[] = [{ t, waiters: waiter ? [waiter] : [], ask, tail: false }];
    for (let k = 1; k <= this.ahead; k++) {
      const next = t + k * this.frame;
      if (next >= this.duration - this.frame / 2) {
        entries.push({ t: FLUSH, waiters: [], ask, tail: true });
        break;
      }
      entries.push({ t: next, waiters: [], ask, tail: k === this.ahead });
    }
    this.wanted.push(...entries);
    if (this.handOut) {
      const give = this.handOut;
      this.handOut = null;
      give({ value: this.take(), done: false });
    }
    if (!this.running) void this.read();
  }

  /**
   * The decoder has all it was sent while a frame asked for is still held back (a decoder that keeps
   * frames, or one slow under load): it is sent one frame further, and after a few such steps flushed,
   * at the price of starting the next run at a key frame.
   */
  private idle(waiting: (step: IteratorResult<number>) => void): void {
    const held = () => this.covered.length > 0 || this.inFlight.some((w) => !w.tail);
    if (!held()) return;
    setTimeout(() => {
      if (this.handOut !== waiting || this.closed || !held()) return;
      const next = this.sent + this.frame;
      const flush = this.extended >= EXTEND_MOST || this.sent === FLUSH || next >= this.duration - this.frame / 2;
      this.extended++;
      this.wanted.push({ t: flush ? FLUSH : next, waiters: [], ask: this.begun, tail: true });
      this.handOut = null;
      waiting({ value: this.take(), done: false });
    }, this.idleMs);
  }

  /** The next time for the decoder: asks not begun give way to the newest; one begun is finished. */
  private take(): number {
    const newest = this.wanted[this.wanted.length - 1].ask;
    const keep = (w: Wanted) => w.ask === newest || w.ask === this.begun;
    for (const w of this.wanted) if (!keep(w)) for (const waiter of w.waiters) waiter.reject(abortError());
    this.wanted = this.wanted.filter(keep);
    const next = this.wanted.shift()!;
    if (next.ask !== this.begun) this.extended = 0;
    this.begun = next.ask;
    this.inFlight.push(next);
    this.sent = next.t;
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
        const waiters = this.inFlight.shift()?.waiters ?? [];
        if (!sample || this.closed) {
          sample?.close();
          for (const w of waiters) w.resolve(null);
          continue;
        }
        if (waiters.length === 0) {
          this.keep(sample);
          this.answerCovered(sample);
          continue;
        }
        this.keep(sample.clone());
        this.answerCovered(sample);
        for (let i = 1; i < waiters.length; i++) waiters[i].resolve(sample.clone());
        waiters[0].resolve(sample);
      }
    } catch (err) {
      for (const w of this.inFlight.splice(0)) for (const waiter of w.waiters) waiter.reject(err);
      for (const w of this.wanted.splice(0)) for (const waiter of w.waiters) waiter.reject(err);
      for (const c of this.covered.splice(0)) c.waiter.reject(err);
    } finally {
      this.running = false;
      // After a flush the container library starts a new run at the next time's key frame.
      this.sent = Number.NEGATIVE_INFINITY;
    }
  }
}

/** A frame's length and how far frames come out of order, from the packets at the film's start. */
async function frameOrder(track: InputVideoTrack): Promise<{ frame?: number; reorder: number }> {
  try {
    const packets = new EncodedPacketSink(track);
    const times: number[] = [];
    const lengths: number[] = [];
    let packet = await packets.getFirstPacket({ metadataOnly: true });
    while (packet && times.length < ORDER_SCAN) {
      times.push(packet.timestamp);
      if (packet.duration > 0) lengths.push(packet.duration);
      packet = await packets.getNextPacket(packet, { metadataOnly: true });
    }
    lengths.sort((a, b) => a - b);
    return { ...(lengths.length > 0 ? { frame: lengths[lengths.length >> 1] } : {}), reorder: reorderDepth(times) };
  } catch {
    return { reorder: 0 };
  }
}

/** What the reader needs of a frame sink (the container library's canvas sink). */
export interface FrameSink {
  getCanvas(t: number): Promise<WrappedCanvas | null>;
  canvasesAtTimestamps(times: Iterable<number>): AsyncGenerator<WrappedCanvas | null, void, unknown>;
}

type MemoryCanvas = { element: HTMLCanvasElement; ctx: CanvasRenderingContext2D; fresh: boolean };

/** Where decoded frames are drawn instead of canvases of the sink's own (a recorder's surfaces). */
export interface FrameCanvases {
  make(width: number, height: number, alpha: boolean): { element: HTMLCanvasElement; ctx: CanvasRenderingContext2D };
  /** A canvas is drawn anew. */
  begin(element: HTMLCanvasElement): void;
  /** Resolves once what was drawn has been taken from the decoded frame (it is closed then). */
  taken(): Promise<void>;
}

function memoryCanvas(width: number, height: number, alpha: boolean, canvases?: FrameCanvases): MemoryCanvas {
  if (canvases) return { ...canvases.make(width, height, alpha), fresh: true };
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
    private readonly canvases?: FrameCanvases,
  ) {
    this.samples = isSampleSource(from) ? from : new VideoSampleSink(from);
  }

  async getCanvas(t: number): Promise<WrappedCanvas | null> {
    const sample = await this.samples.getSample(t);
    return sample && this.wrapNow(sample);
  }

  private async wrapNow(sample: VideoSample): Promise<WrappedCanvas> {
    if (!this.canvases) return this.wrap(sample);
    try {
      const wrapped = this.draw(sample);
      await this.canvases.taken();
      return wrapped;
    } finally {
      sample.close();
    }
  }

  async *canvasesAtTimestamps(times: Iterable<number>): AsyncGenerator<WrappedCanvas | null, void, unknown> {
    for await (const sample of this.samples.samplesAtTimestamps(times)) yield sample && (await this.wrapNow(sample));
  }

  private wrap(sample: VideoSample): WrappedCanvas {
    try {
      return this.draw(sample);
    } finally {
      sample.close();
    }
  }

  private draw(sample: VideoSample): WrappedCanvas {
    const target = (this.pool[this.next] ??= memoryCanvas(this.width, this.height, false, this.canvases));
    this.next = (this.next + 1) % this.pool.length;
    this.drawInto(sample, target);
    return { canvas: target.element, timestamp: sample.timestamp, duration: sample.duration };
  }

  private drawInto(sample: VideoSample, target: MemoryCanvas): void {
    const { width, height } = this;
    const [sw, sh] = sample.rotation % 180 === 0 ? [sample.squarePixelWidth, sample.squarePixelHeight] : [sample.squarePixelHeight, sample.squarePixelWidth];
    // Past a halving, one bilinear step skips source pixels: draw larger, then halve.
    const levels = 2 * width < sw && 2 * height < sh ? Math.floor(Math.log2(Math.min(sw / width, sh / height))) : 0;
    const drawW = width * 2 ** levels;
    const drawH = height * 2 ** levels;
    if (levels > 0 && (this.step?.element.width !== drawW || this.step?.element.height !== drawH)) this.step = memoryCanvas(drawW, drawH, true, this.canvases);
    const into = levels > 0 ? this.step! : target;
    this.canvases?.begin(into.element);
    if (into !== target) this.canvases?.begin(target.element);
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
  /** Frames drawn into these canvases (recorded frames). */
  canvases?: FrameCanvases;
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
  /** The sequence's first decode, started by `prime` before its frame is asked. */
  private primed: Promise<IteratorResult<WrappedCanvas | null, void>> | null = null;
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
      const sink = new MemoryCanvasSink(track, Math.max(2, Math.round(size.width)), Math.max(2, Math.round(size.height)), size.fit, options.canvases);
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
    const sink = new MemoryCanvasSink(seeker, Math.max(2, Math.round(size.width)), Math.max(2, Math.round(size.height)), size.fit, options.canvases);
    return new VideoFrameReader(sink, seeker.duration, label, options);
  }

  /** Frames will be asked at these times, in this order. */
  useSequence(times: readonly number[]): void {
    void this.pass?.return(undefined);
    this.sequence = [...times];
    this.next = 0;
    this.pass = null;
    this.primed = null;
  }

  /**
   * Starts decoding the sequence's first frame now: the decoder's start (the
   * slow part of a clip's first frame) then runs before the frame is asked.
   */
  prime(): void {
    if (this.disposed || this.pass || this.next >= this.sequence.length) return;
    this.pass = this.sink.canvasesAtTimestamps(this.sequence.slice(this.next));
    this.primed = this.pass.next();
    // Told when the frame is asked.
    this.primed.catch(() => {});
  }

  /**
   * The sequence's next frame is decoded while this one is drawn (into the
   * other canvas of the sink's two): waiting on the decoder a frame at a time
   * held up the page's thread in every frame of a clip.
   */
  private decodeAhead(): void {
    if (this.disposed || !this.pass || this.primed || this.next >= this.sequence.length) return;
    this.primed = this.pass.next();
    // Told when the frame is asked.
    this.primed.catch(() => {});
  }

  async frameAt(t: number): Promise<HTMLCanvasElement | OffscreenCanvas | null> {
    if (this.disposed) return this.kept;
    const seq = this.sequence;
    if (this.next < seq.length && seq[this.next] <= t + SAME_TIME) {
      this.pass ??= this.sink.canvasesAtTimestamps(seq.slice(this.next));
      while (this.next < seq.length && seq[this.next] < t - SAME_TIME) {
        await this.decode(this.step());
        this.next++;
      }
      if (this.next < seq.length && Math.abs(seq[this.next] - t) <= SAME_TIME) {
        const step = await this.decode(this.step());
        this.next++;
        if (!step.done && step.value) this.kept = step.value.canvas;
      }
      this.decodeAhead();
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
    this.primed = null;
    this.onDispose();
  }

  private step(): Promise<IteratorResult<WrappedCanvas | null, void>> {
    const primed = this.primed;
    this.primed = null;
    return primed ?? this.pass!.next();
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
  // A frame that cannot be drawn by workers is drawn on the page's thread: not the clip's fault.
  if (isAbortError(err) || err instanceof ReelRenderError || err instanceof UnrecordableError) return err as Error;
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

