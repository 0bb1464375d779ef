// The reel view's player: frames through a latest-wins queue, a renderer with a
// few loaded scenes, looping playback with the mixed sound.
import { translate } from '../i18n';
import { startMedia } from '../media/startMedia';
import type { ReelPlan } from './engine';
import { isAbortError, isReelRenderError } from './errors';

export interface FrameRendererLike {
  renderFrame(t: number): Promise<CanvasImageSource & { width: number; height: number }>;
  setPlan(plan: ReelPlan): Promise<void>;
  /** Later frames drawn at this share of the reel's size. */
  setScale?(scale: number): Promise<void>;
  prefetch(t: number): void;
  dispose(): void;
}

/** One render at a time; a request made while one waits replaces it. */
export class FrameRequestQueue<F> {
  private waiting: number | null = null;
  private running: Promise<void> | null = null;
  private disposed = false;
  private idleWaiters: (() => void)[] = [];
  skipped = 0;

  constructor(
    private readonly render: (t: number) => Promise<F>,
    private readonly onFrame: (frame: F, t: number) => void,
    private readonly onError: (error: unknown, t: number) => void,
  ) {}

  request(t: number): void {
    if (this.disposed) return;
    if (this.waiting !== null) this.skipped++;
    this.waiting = t;
    if (!this.running) this.running = this.drain();
  }

  get pending(): boolean {
    return this.running !== null || this.waiting !== null;
  }

  idle(): Promise<void> {
    if (!this.pending) return Promise.resolve();
    return new Promise((resolve) => this.idleWaiters.push(resolve));
  }

  dispose(): void {
    this.disposed = true;
    this.waiting = null;
  }

  private async drain(): Promise<void> {
    while (this.waiting !== null && !this.disposed) {
      const t = this.waiting;
      this.waiting = null;
      try {
        const frame = await this.render(t);
        if (!this.disposed) this.onFrame(frame, t);
      } catch (err) {
        if (!this.disposed) this.onError(err, t);
      }
    }
    this.running = null;
    const waiters = this.idleWaiters;
    this.idleWaiters = [];
    for (const w of waiters) w();
  }
}

/** The current time with subscribers. */
export class PreviewClock {
  private listeners = new Set<(t: number) => void>();
  time = 0;

  set(t: number): void {
    this.time = t;
    for (const l of this.listeners) l(t);
  }

  subscribe(listener: (t: number) => void): () => void {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  }
}

export interface AudioLike {
  currentTime: number;
  createBufferSource(): { buffer: AudioBuffer | null; connect(d: unknown): unknown; start(when: number, offset: number): void; stop(): void; disconnect(): void };
  destination: unknown;
  close(): Promise<void>;
}

/** The preview's sound: the mixed buffer played from a position, restarted on seeks and loops. */
export class PreviewAudio {
  private ctx: AudioLike | null = null;
  private source: ReturnType<AudioLike['createBufferSource']> | null = null;
  private buffer: AudioBuffer | null = null;
  private startedAt = 0;
  private offset = 0;

  constructor(private readonly makeContext: () => AudioLike | null = defaultAudioContext) {}

  setBuffer(buffer: AudioBuffer | null, position: number): void {
    const running = this.source !== null;
    this.buffer = buffer;
    if (running) this.start(position);
  }

  start(offset: number): void {
    this.stop();
    if (!this.buffer || offset < 0 || offset >= this.buffer.duration) return;
    if (!this.ctx) this.ctx = this.makeContext();
    if (!this.ctx) return;
    const source = this.ctx.createBufferSource();
    source.buffer = this.buffer;
    source.connect(this.ctx.destination);
    source.start(0, offset);
    this.source = source;
    this.startedAt = this.ctx.currentTime;
    this.offset = offset;
  }

  stop(): void {
    if (!this.source) return;
    try {
      this.source.stop();
    } catch {
      // Already ended.
    }
    this.source.disconnect();
    this.source = null;
  }

  position(): number {
    return this.source && this.ctx ? this.offset + this.ctx.currentTime - this.startedAt : this.offset;
  }

  dispose(): void {
    this.stop();
    void this.ctx?.close().catch(() => {});
    this.ctx = null;
  }
}

function defaultAudioContext(): AudioLike | null {
  if (typeof AudioContext === 'undefined') return null;
  try {
    // The web view's sound output runs on the media stack.
    startMedia();
    return new AudioContext({ latencyHint: 'interactive' }) as unknown as AudioLike;
  } catch {
    return null;
  }
}

export interface PlayerState {
  time: number;
  playing: boolean;
  loading: boolean;
  error: string | null;
  untouched: boolean;
  suspended: boolean;
}

export interface PlayerDeps {
  createRenderer(plan: ReelPlan): Promise<FrameRendererLike>;
  now(): number;
  requestAnimationFrame(cb: () => void): number;
  cancelAnimationFrame(id: number): void;
  audio?: PreviewAudio;
}

export interface PlayerOptions {
  canvas: HTMLCanvasElement | null;
  onTime?(t: number): void;
  onState?(state: PlayerState): void;
  deps: PlayerDeps;
}

/** The share of the reel's size that covers the canvas (at most 1). */
export function previewScale(plan: ReelPlan, canvas: { width: number; height: number } | null): number {
  const { width, height } = plan.timeline;
  if (!canvas || canvas.width <= 0 || canvas.height <= 0 || width <= 0 || height <= 0) return 1;
  return Math.min(1, Math.max(canvas.width / width, canvas.height / height));
}

/** The text a frame error shows; null for errors that are not shown. */
export function previewErrorText(err: unknown): string | null {
  if (isAbortError(err)) return null;
  if (err instanceof Error && err.message === translate('reel.render.closed')) return null;
  if (err instanceof Error && err.message === 'media-missing') return translate('reel.previewErr.mediaMissing');
  if (isReelRenderError(err)) return err.message;
  return translate('reel.previewErr.failed');
}

export class ReelPreviewPlayer {
  readonly clock = new PreviewClock();
  readonly audio: PreviewAudio;
  private plan: ReelPlan | null = null;
  private renderer: FrameRendererLike | null = null;
  private creating: Promise<FrameRendererLike | null> | null = null;
  private generation = 0;
  private failedPlan: ReelPlan | null = null;
  private rendererPlan: ReelPlan | null = null;
  private rendererScale = 1;
  private raf: number | null = null;
  private playStart = 0;
  private playFrom = 0;
  private disposed = false;
  private readonly queue: FrameRequestQueue<CanvasImageSource & { width: number; height: number }>;
  state: PlayerState = { time: 0, playing: false, loading: true, error: null, untouched: true, suspended: false };

  constructor(private readonly options: PlayerOptions) {
    this.audio = options.deps.audio ?? new PreviewAudio();
    this.queue = new FrameRequestQueue(
      (t) => this.renderAt(t),
      (frame) => this.paint(frame),
      (err) => this.frameError(err),
    );
  }

  get currentTime(): number {
    return this.state.time;
  }

  get duration(): number {
    return this.plan?.timeline.duration ?? 0;
  }

  get isPlaying(): boolean {
    return this.state.playing;
  }

  get skippedFrames(): number {
    return this.queue.skipped;
  }

  /** Frames painted so far (for measuring). */
  paintedFrames = 0;

  /** Resolves when no frame is waiting or drawing. */
  idle(): Promise<void> {
    return this.queue.idle();
  }

  setCanvas(canvas: HTMLCanvasElement | null): void {
    this.options.canvas = canvas;
  }

  async setPlan(plan: ReelPlan | null): Promise<void> {
    this.plan = plan;
    if (!plan) {
      this.pause();
      this.patch({ loading: true });
      return;
    }
    if (this.state.time > plan.timeline.duration) this.setTime(0);
    if (this.renderer && this.rendererPlan !== plan) {
      const renderer = this.renderer;
      try {
        await renderer.setPlan(plan);
        this.rendererPlan = plan;
      } catch (err) {
        if (this.renderer === renderer) {
          renderer.dispose();
          this.renderer = null;
          this.rendererPlan = null;
        }
        if (!isReelRenderError(err)) this.showError(previewErrorText(err));
      }
    }
    if (!this.state.playing) this.redraw();
  }

  setAudio(buffer: AudioBuffer | null): void {
    this.audio.setBuffer(buffer, this.state.time);
  }

  play(): void {
    const plan = this.plan;
    if (!plan || plan.timeline.duration <= 0 || this.state.suspended || this.state.playing || this.disposed) return;
    const { duration, fps } = plan.timeline;
    let from = this.state.time;
    if (this.state.untouched) from = 0;
    if (from >= duration - 1 / fps) from = 0;
    this.playFrom = from;
    this.playStart = this.options.deps.now();
    this.audio.start(from);
    this.patch({ playing: true, untouched: false });
    this.setTime(from);
    this.loop();
  }

  pause(): void {
    if (this.raf !== null) this.options.deps.cancelAnimationFrame(this.raf);
    this.raf = null;
    this.audio.stop();
    if (this.state.playing) this.patch({ playing: false });
  }

  toggle(): void {
    if (this.state.playing) this.pause();
    else this.play();
  }

  seek(t: number): void {
    const duration = this.duration;
    const clamped = Math.max(0, Math.min(t, Math.max(0, duration - 0.001)));
    this.patch({ untouched: false });
    this.setTime(clamped);
    if (this.state.playing) {
      this.playFrom = clamped;
      this.playStart = this.options.deps.now();
      this.audio.start(clamped);
    } else {
      this.queue.request(clamped);
    }
  }

  retry(): void {
    this.failedPlan = null;
    this.patch({ error: null });
    this.redraw();
  }

  redraw(): void {
    const plan = this.plan;
    if (!plan) return;
    const t = this.state.untouched && this.state.time === 0 ? plan.coverTime : this.state.time;
    this.queue.request(t);
  }

  async captureAt(t: number, width = 180): Promise<string | null> {
    this.seek(t);
    await this.queue.idle();
    if (this.state.error) return null;
    return this.snapshot(width);
  }

  snapshot(width = 180): string | null {
    const canvas = this.options.canvas;
    if (!canvas || canvas.width === 0) return null;
    try {
      const out = document.createElement('canvas');
      out.width = width;
      out.height = Math.max(1, Math.round((canvas.height / canvas.width) * width));
      const ctx = out.getContext('2d');
      if (!ctx) return null;
      ctx.imageSmoothingQuality = 'high';
      ctx.drawImage(canvas, 0, 0, out.width, out.height);
      return out.toDataURL('image/jpeg', 0.85);
    } catch {
      return null;
    }
  }

  async suspend(): Promise<void> {
    this.pause();
    this.patch({ suspended: true });
    await this.queue.idle();
    this.dropRenderer();
  }

  resume(): void {
    this.patch({ suspended: false });
    this.redraw();
  }

  dispose(): void {
    this.disposed = true;
    this.pause();
    this.queue.dispose();
    this.dropRenderer();
    this.audio.dispose();
  }

  private dropRenderer(): void {
    this.generation++;
    this.renderer?.dispose();
    this.renderer = null;
    this.rendererPlan = null;
    this.rendererScale = 1;
    this.creating = null;
  }

  private loop(): void {
    this.raf = this.options.deps.requestAnimationFrame(() => {
      if (!this.state.playing || !this.plan) return;
      const duration = this.plan.timeline.duration;
      let t = this.playFrom + (this.options.deps.now() - this.playStart) / 1000;
      if (t >= duration) {
        // The preview loops: the sound starts again with it.
        t = duration > 0 ? t % duration : 0;
        this.playFrom = t;
        this.playStart = this.options.deps.now();
        this.audio.start(t);
      }
      this.setTime(t);
      this.queue.request(t);
      this.renderer?.prefetch(t);
      this.loop();
    });
  }

  private async rendererFor(plan: ReelPlan): Promise<FrameRendererLike | null> {
    if (this.renderer) {
      if (this.rendererPlan !== plan) {
        await this.renderer.setPlan(plan);
        this.rendererPlan = plan;
      }
      return this.renderer;
    }
    if (this.failedPlan === plan) return null;
    if (!this.creating) {
      const generation = this.generation;
      this.patch({ loading: true });
      this.creating = this.options.deps.createRenderer(plan).then(
        async (renderer) => {
          if (generation !== this.generation || this.disposed) {
            renderer.dispose();
            return null;
          }
          this.creating = null;
          this.renderer = renderer;
          this.rendererPlan = plan;
          return renderer;
        },
        (err) => {
          if (generation !== this.generation) return null;
          this.creating = null;
          this.failedPlan = plan;
          this.pause();
          this.showError(previewErrorText(err));
          return null;
        },
      );
    }
    const renderer = await this.creating;
    // The plan may have changed while the renderer was made.
    if (renderer && this.plan && this.rendererPlan !== this.plan) {
      await renderer.setPlan(this.plan);
      this.rendererPlan = this.plan;
    }
    return renderer;
  }

  private async renderAt(t: number) {
    const plan = this.plan;
    if (!plan || this.state.suspended) throw closedSignal();
    const renderer = await this.rendererFor(plan);
    if (!renderer) throw closedSignal();
    // Frames are drawn at the canvas's size, not drawn large and shrunk.
    const scale = previewScale(plan, this.options.canvas);
    if (renderer.setScale && scale !== this.rendererScale) {
      await renderer.setScale(scale);
      if (renderer === this.renderer) this.rendererScale = scale;
    }
    return renderer.renderFrame(t);
  }

  private paint(frame: CanvasImageSource & { width: number; height: number }): void {
    const canvas = this.options.canvas;
    if (canvas) {
      const ctx = canvas.getContext('2d', { alpha: false });
      if (ctx) {
        ctx.imageSmoothingEnabled = true;
        ctx.imageSmoothingQuality = 'high';
        ctx.drawImage(frame, 0, 0, canvas.width, canvas.height);
      }
    }
    this.paintedFrames++;
    this.patch({ loading: false, error: null });
  }

  private frameError(err: unknown): void {
    if (err === CLOSED) return;
    const text = previewErrorText(err);
    if (text === null) return;
    this.pause();
    this.showError(text);
  }

  private showError(text: string | null): void {
    if (text === null) return;
    this.patch({ error: text, loading: false });
  }

  private setTime(t: number): void {
    this.state = { ...this.state, time: t };
    this.clock.set(t);
    this.options.onTime?.(t);
  }

  private patch(change: Partial<PlayerState>): void {
    // Only a real change is told: painting a frame must not re-render the view.
    if ((Object.keys(change) as (keyof PlayerState)[]).every((k) => this.state[k] === change[k])) return;
    this.state = { ...this.state, ...change };
    this.options.onState?.(this.state);
  }
}

// Thrown when there is nothing to draw with (no plan, suspended, failed renderer): never shown.
const CLOSED = new Error('no renderer');
const closedSignal = () => CLOSED;
