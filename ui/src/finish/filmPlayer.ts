// Films in the finish views, shown through the container reader: the web
// view's media element has no source for the application's asset scheme, so
// frames are decoded by range requests and drawn onto a canvas, and the length
// comes from the container.
import { CanvasSink, type Input } from 'mediabunny';
import { openMediaInput, type ReelMediaSource } from '../reel/reelMedia';

type Drawable = HTMLCanvasElement | OffscreenCanvas;

export interface FilmFrame {
  canvas: Drawable;
  /** Seconds. */
  timestamp: number;
}

/** A film's frames at one drawn size. */
export interface FilmFrameSource {
  readonly duration: number;
  /** The frames' size in pixels (the film's shape). */
  readonly frameSize: { width: number; height: number };
  frameAt(t: number): Promise<FilmFrame | null>;
  /** Frames in order from `t` to the end. */
  framesFrom(t: number): AsyncGenerator<FilmFrame | null, void, unknown>;
  dispose(): void;
}

/** The drawn size: the film's own shape within `box`, never larger than the film. */
export function drawnSize(width: number, height: number, box: { width: number; height: number }): { width: number; height: number } {
  const scale = Math.min(1, box.width / Math.max(1, width), box.height / Math.max(1, height));
  return { width: Math.max(2, Math.round(width * scale)), height: Math.max(2, Math.round(height * scale)) };
}

/** Frames drawn at most this size: the previews are at most 340 px wide on a dense screen. */
export const FILM_BOX = { width: 720, height: 1280 };

async function sourceOf(src: string): Promise<ReelMediaSource> {
  if (!/^(data|blob):/i.test(src)) return { url: src, size: null };
  const blob = await (await fetch(src)).blob();
  return { url: src, size: blob.size, blob };
}

/** Opens a film by its address (the asset scheme, data: or blob:); the caller disposes it. */
export async function openFilmFrames(src: string, box = FILM_BOX): Promise<FilmFrameSource> {
  let input: Input | null = openMediaInput(await sourceOf(src));
  try {
    const track = await input.getPrimaryVideoTrack();
    if (!track || !(await track.canDecode())) throw new Error('err.decode');
    const [w, h, duration] = await Promise.all([track.getDisplayWidth(), track.getDisplayHeight(), track.computeDuration()]);
    const size = drawnSize(w, h, box);
    const sink = new CanvasSink(track, { ...size, fit: 'fill', poolSize: 2 });
    const opened = input;
    input = null;
    return {
      duration: Number.isFinite(duration) ? duration : 0,
      frameSize: size,
      frameAt: async (t) => {
        const wrapped = await sink.getCanvas(Math.max(0, t));
        return wrapped && { canvas: wrapped.canvas, timestamp: wrapped.timestamp };
      },
      framesFrom: async function* (t) {
        for await (const wrapped of sink.canvases(Math.max(0, t))) yield wrapped && { canvas: wrapped.canvas, timestamp: wrapped.timestamp };
      },
      dispose: () => opened.dispose(),
    };
  } finally {
    input?.dispose();
  }
}

export interface FilmPlayerState {
  time: number;
  playing: boolean;
  /** A frame of the film has been drawn. */
  drawn: boolean;
  error: boolean;
}

export interface FilmPlayerDeps {
  now(): number;
  /** Calls back before the next paint. */
  nextFrame(cb: () => void): void;
}

const pageClock: FilmPlayerDeps = {
  now: () => performance.now(),
  nextFrame: (cb) => void requestAnimationFrame(() => cb()),
};

/**
 * Plays a film's frames onto a canvas at their own pace: a frame that is
 * decoded late is drawn at once and the clock waits for it, as a player
 * slows down rather than showing a stale picture. Seeking draws the newest
 * asked time only.
 */
export class FilmPlayer {
  state: FilmPlayerState = { time: 0, playing: false, drawn: false, error: false };
  private run = 0;
  private seekWanted: number | null = null;
  private seeking = false;
  private disposed = false;

  constructor(
    private readonly source: FilmFrameSource,
    private readonly draw: (canvas: Drawable) => void,
    private readonly options: { loop?: boolean; onState?(state: FilmPlayerState): void; deps?: FilmPlayerDeps } = {},
  ) {}

  get duration(): number {
    return this.source.duration;
  }

  play(): void {
    if (this.disposed || this.state.playing) return;
    const end = this.source.duration;
    const from = end > 0 && this.state.time >= end - 0.05 ? 0 : this.state.time;
    this.patch({ playing: true });
    void this.playFrom(from, ++this.run);
  }

  pause(): void {
    this.run++;
    this.patch({ playing: false });
  }

  toggle(): void {
    if (this.state.playing) this.pause();
    else this.play();
  }

  /** Shows the frame at t; while playing, playing goes on from there. */
  seek(t: number): void {
    if (this.disposed) return;
    const at = Math.max(0, Math.min(t, this.source.duration || t));
    if (this.state.playing) {
      this.patch({ time: at });
      void this.playFrom(at, ++this.run);
      return;
    }
    this.patch({ time: at });
    this.seekWanted = at;
    if (!this.seeking) void this.drainSeeks();
  }

  dispose(): void {
    if (this.disposed) return;
    this.disposed = true;
    this.run++;
    this.source.dispose();
  }

  private async drainSeeks(): Promise<void> {
    this.seeking = true;
    try {
      while (this.seekWanted !== null && !this.disposed) {
        const t = this.seekWanted;
        this.seekWanted = null;
        const run = this.run;
        const frame = await this.source.frameAt(t);
        // A newer seek or playing took over meanwhile.
        if (frame && run === this.run && this.seekWanted === null && !this.disposed) this.show(frame.canvas);
      }
    } catch {
      if (!this.disposed) this.patch({ error: true });
    } finally {
      this.seeking = false;
    }
  }

  private async playFrom(from: number, run: number): Promise<void> {
    const deps = this.options.deps ?? pageClock;
    const frames = this.source.framesFrom(from);
    let origin = deps.now() - from * 1000;
    let ended = false;
    try {
      for (;;) {
        const step = await frames.next();
        if (run !== this.run) return;
        if (step.done) {
          ended = true;
          break;
        }
        const frame = step.value;
        if (!frame) continue;
        const due = origin + frame.timestamp * 1000;
        while (deps.now() < due - 4) {
          await new Promise<void>((resolve) => deps.nextFrame(resolve));
          if (run !== this.run) return;
        }
        const late = deps.now() - due;
        if (late > 0) origin += late;
        this.show(frame.canvas);
        this.patch({ time: frame.timestamp });
      }
    } catch {
      if (run === this.run && !this.disposed) this.patch({ playing: false, error: true });
      return;
    } finally {
      void frames.return(undefined);
    }
    if (!ended || run !== this.run) return;
    if (this.options.loop && this.source.duration > 0) void this.playFrom(0, run);
    else this.patch({ playing: false, time: this.source.duration });
  }

  private show(canvas: Drawable): void {
    if (this.disposed) return;
    this.draw(canvas);
    if (!this.state.drawn) this.patch({ drawn: true });
  }

  private patch(change: Partial<FilmPlayerState>): void {
    const keys = Object.keys(change) as (keyof FilmPlayerState)[];
    if (keys.every((k) => this.state[k] === change[k])) return;
    this.state = { ...this.state, ...change };
    this.options.onState?.(this.state);
  }
}
