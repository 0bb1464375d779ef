// An export's frames drawn on several cores: the page's thread runs the canvas
// library and the renderer against recording contexts (a fraction of the
// drawing), workers draw the recorded calls and hand the encoder its video
// frames themselves, in order. A frame that cannot be recorded, or a worker
// that fails, hands the rest of the film back to the page's thread.
import { translate } from '../i18n';
import type { ReelPlan } from './engine';
import { ReelRenderError, abortError, isAbortError } from './errors';
import { ReelFrameRenderer, type RendererOptions } from './frameRenderer';
import { frameTiming, type FrameSource } from './mp4';
import { FrameRecorder, UnrecordableError, isFramePlanes, type Macro, type Paint, type Picture, type RecordedFrame, type SourceSnapshot } from './recording';
import type { FrameJob, SourceUpdate, Step } from './replay';

/** Pictures a worker has not been asked to draw from in this many of its frames are given back. */
const PICTURE_FRAMES_KEPT = 24;
const READY_TIMEOUT_MS = 10_000;

interface Lane {
  worker: Worker;
  jobs: number;
  surfaces: Set<number>;
  sources: Map<number, number>;
  lastUsed: Map<number, number>;
  paints: Map<number, number>;
  /** Drawings written down once that the worker keeps. */
  macros: Set<number>;
}

interface Pending {
  resolve(frame: VideoFrame): void;
  reject(err: unknown): void;
  promise: Promise<VideoFrame>;
}

export interface ParallelOptions extends RendererOptions {
  /** How many workers draw (the machine's cores less one, at most 6, unless given). */
  workers?: number;
  /** A worker made by the caller (tests); the bundled one otherwise. */
  startWorker?: () => Worker;
}

export const defaultWorkerCount = (): number => Math.max(1, Math.min(6, (navigator.hardwareConcurrency || 2) - 1));

const startFrameWorker = () => new Worker(new URL('./frame.worker.ts', import.meta.url), { type: 'module' });

/** Whether frames can be drawn in workers here: a worker, memory canvases and video frames in it. */
const canUseWorkers = () => typeof Worker !== 'undefined' && typeof OffscreenCanvas !== 'undefined' && typeof VideoFrame !== 'undefined';

function ready(worker: Worker): Promise<boolean> {
  return new Promise((resolve) => {
    const timer = setTimeout(() => resolve(false), READY_TIMEOUT_MS);
    worker.onmessage = (e: MessageEvent<{ ready?: boolean }>) => {
      clearTimeout(timer);
      resolve(e.data?.ready === true);
    };
    worker.onerror = (e) => {
      e.preventDefault?.();
      clearTimeout(timer);
      resolve(false);
    };
  });
}

/**
 * A picture's pixels for one worker, handed over rather than copied in the
 * message; the snapshot itself stays for the other workers.
 */
function ownCopy(picture: Picture, transfer: Transferable[]): Picture {
  if (isFramePlanes(picture)) {
    const planes = picture.planes.slice(0);
    transfer.push(planes);
    return { planes, init: picture.init };
  }
  if (picture instanceof ImageData) {
    const pixels = picture.data.slice(0);
    transfer.push(pixels.buffer);
    return { pixels, width: picture.width, height: picture.height };
  }
  // Cloned for this worker.
  return picture;
}

export class ParallelFrameSource implements FrameSource {
  private readonly lanes: Lane[];
  private readonly recorder: FrameRecorder;
  private readonly renderer: ReelFrameRenderer;
  private readonly plan: ReelPlan;
  private readonly options: ParallelOptions;
  private readonly pending = new Map<number, Pending>();
  /** The next frame to record. */
  private next = 0;
  /** The highest frame asked for. */
  private asked = -1;
  private pumping: Promise<void> | null = null;
  /** From this frame on the page's thread draws (a frame could not be recorded or a worker failed). */
  private fallbackFrom = Number.POSITIVE_INFINITY;
  private plain: ReelFrameRenderer | null = null;
  /** A failure of the film itself (a scene that cannot be read), told at its frame. */
  private failedAt: { index: number; error: unknown } | null = null;
  private disposed = false;
  private byWorkers = 0;
  private recording = 0;
  private readonly workerMs: [number, number] = [0, 0];
  private fallbackReason: string | null = null;
  private readonly onAbort = () => this.close(abortError());

  private constructor(plan: ReelPlan, renderer: ReelFrameRenderer, recorder: FrameRecorder, workers: Worker[], options: ParallelOptions) {
    this.plan = plan;
    this.renderer = renderer;
    this.recorder = recorder;
    this.options = options;
    this.lanes = workers.map((worker) => ({ worker, jobs: 0, surfaces: new Set(), sources: new Map(), lastUsed: new Map(), paints: new Map(), macros: new Set() }));
    for (const lane of this.lanes) {
      lane.worker.onmessage = (e: MessageEvent<{ index: number; frame?: VideoFrame; error?: string; ms?: [number, number] }>) => this.answer(e.data);
      lane.worker.onerror = (e) => {
        e.preventDefault?.();
        this.workerFailed(new Error(e.message || 'worker failed'));
      };
    }
    options.signal?.addEventListener('abort', this.onAbort);
  }

  /** A parallel source, or null where workers cannot draw frames here. */
  static async create(plan: ReelPlan, options: ParallelOptions = {}): Promise<ParallelFrameSource | null> {
    if (!canUseWorkers()) return null;
    const count = Math.max(1, Math.floor(options.workers ?? defaultWorkerCount()));
    const workers: Worker[] = [];
    try {
      for (let i = 0; i < count; i++) workers.push((options.startWorker ?? startFrameWorker)());
    } catch {
      for (const w of workers) w.terminate();
      return null;
    }
    const usable = await Promise.all(workers.map(ready));
    if (!usable.every(Boolean)) {
      for (const w of workers) w.terminate();
      return null;
    }
    const recorder = new FrameRecorder();
    let renderer: ReelFrameRenderer;
    try {
      renderer = await ReelFrameRenderer.create(plan, { ...options, sequential: true, recorder });
    } catch (err) {
      for (const w of workers) w.terminate();
      throw err;
    }
    return new ParallelFrameSource(plan, renderer, recorder, workers, options);
  }

  get workerCount(): number {
    return this.lanes.length;
  }

  /** Milliseconds the page's thread spent recording frames (scene loads included). */
  get recordingTime(): number {
    return this.recording;
  }

  /** Milliseconds the workers spent drawing frames and making their video frames, in all. */
  get workerTime(): { drawing: number; videoFrames: number } {
    return { drawing: this.workerMs[0], videoFrames: this.workerMs[1] };
  }

  /** How many frames the workers handed over; from which frame the page's thread draws (null: none), and why. */
  get handedOver(): { byWorkers: number; pageFrom: number | null; reason: string | null; reused: number } {
    return { byWorkers: this.byWorkers, pageFrom: Number.isFinite(this.fallbackFrom) ? this.fallbackFrom : null, reason: this.fallbackReason, reused: this.recorder.reused };
  }

  /** Frames waiting to be taken or being drawn, at most this many. */
  private get window(): number {
    // Enough ahead that a scene's loading on the page's thread does not leave the workers idle.
    return 2 * this.lanes.length + 2;
  }

  async renderFrameIndex(index: number): Promise<CanvasImageSource> {
    return this.videoFrameAt(index);
  }

  /** Frame `index` as the encoder takes it (timestamped); the caller closes it. Frames are asked in order. */
  async videoFrameAt(index: number): Promise<VideoFrame> {
    if (this.disposed) throw this.options.signal?.aborted ? abortError() : new ReelRenderError('render-failed', translate('reel.render.closed'));
    this.asked = Math.max(this.asked, index);
    if (index >= this.fallbackFrom) return this.drawHere(index);
    this.pump();
    const pending = this.pendingFor(index);
    try {
      return await pending.promise;
    } catch (err) {
      if (err instanceof UnrecordableError) return this.drawHere(index);
      throw err;
    } finally {
      this.pending.delete(index);
      this.pump();
    }
  }

  dispose(): void {
    this.close(new ReelRenderError('render-failed', translate('reel.render.closed')));
  }

  private close(err: unknown): void {
    if (this.disposed) return;
    this.disposed = true;
    this.options.signal?.removeEventListener('abort', this.onAbort);
    for (const lane of this.lanes) lane.worker.terminate();
    for (const p of this.pending.values()) p.reject(err);
    this.pending.clear();
    this.renderer.dispose();
    this.plain?.dispose();
  }

  private pendingFor(index: number): Pending {
    let p = this.pending.get(index);
    if (!p) {
      let resolve!: (f: VideoFrame) => void;
      let reject!: (e: unknown) => void;
      const promise = new Promise<VideoFrame>((res, rej) => {
        resolve = res;
        reject = rej;
      });
      promise.catch(() => {});
      p = { resolve, reject, promise };
      this.pending.set(index, p);
    }
    return p;
  }

  private answer(data: { index: number; frame?: VideoFrame; error?: string; ms?: [number, number] }): void {
    if (data.ms) {
      this.workerMs[0] += data.ms[0];
      this.workerMs[1] += data.ms[1];
    }
    const p = this.pending.get(data.index);
    if (!p || this.disposed) {
      data.frame?.close();
      return;
    }
    if (data.frame) {
      this.byWorkers++;
      p.resolve(data.frame);
    }
    else this.workerFailed(new Error(data.error ?? 'worker failed'), data.index);
  }

  /** A worker that fails: the page's thread draws from the first frame not yet handed over. */
  private workerFailed(cause: Error, index?: number): void {
    const from = index ?? Math.min(...[...this.pending.keys()], this.next);
    this.switchToPage(from, cause);
  }

  private switchToPage(from: number, cause: unknown): void {
    if (from >= this.fallbackFrom) return;
    this.fallbackFrom = from;
    this.fallbackReason = String((cause as Error)?.message ?? cause);
    // The workers still hand over the frames before it (they stop on dispose).
    const reason = cause instanceof UnrecordableError ? cause : new UnrecordableError(String((cause as Error)?.message ?? cause));
    for (const [i, p] of this.pending) {
      if (i >= from) p.reject(reason);
    }
  }

  private async drawHere(index: number): Promise<VideoFrame> {
    this.plain ??= await ReelFrameRenderer.create(this.plan, { ...this.options, sequential: true });
    const canvas = await this.plain.renderFrameIndex(index);
    return new VideoFrame(canvas, frameTiming(index, this.plan.timeline.fps));
  }

  private pump(): void {
    if (this.pumping || this.disposed) return;
    this.pumping = (async () => {
      const count = this.plan.timeline.frameCount;
      while (!this.disposed && this.next < count && this.next < this.fallbackFrom && !this.failedAt && this.next <= this.asked + this.window - 1) {
        const index = this.next++;
        const pending = this.pendingFor(index);
        try {
          const recorded = await this.record(index);
          if (this.disposed || index >= this.fallbackFrom) break;
          await this.send(index, recorded);
        } catch (err) {
          if (this.disposed || index >= this.fallbackFrom) break;
          if (err instanceof UnrecordableError) {
            this.switchToPage(index, err);
          } else {
            this.failedAt = { index, error: err };
            pending.reject(isAbortError(err) ? abortError() : err);
          }
          break;
        }
      }
    })().finally(() => {
      this.pumping = null;
      if (!this.disposed && !this.failedAt && this.next < this.fallbackFrom && this.next <= this.asked + this.window - 1 && this.next < this.plan.timeline.frameCount) this.pump();
    });
  }

  private async record(index: number): Promise<RecordedFrame> {
    const started = performance.now();
    const out = await this.renderer.renderFrameIndex(index);
    const frame = this.recorder.endFrame(out);
    this.recording += performance.now() - started;
    return frame;
  }

  private async send(index: number, frame: RecordedFrame): Promise<void> {
    const lane = this.lanes[index % this.lanes.length];
    lane.jobs++;
    const steps: Step[] = [];
    const transfer: Transferable[] = [];
    const used = new Set<number>();
    const updates = async (list: SourceSnapshot[]): Promise<SourceUpdate[]> => {
      const out: SourceUpdate[] = [];
      for (const snap of list) {
        used.add(snap.id);
        if (lane.sources.get(snap.id) === snap.version) continue;
        lane.sources.set(snap.id, snap.version);
        out.push({ id: snap.id, version: snap.version, bitmap: ownCopy(await snap.bitmap, transfer) });
      }
      return out;
    };
    const kept = (list: readonly Macro[]): void => {
      const out: Macro[] = [];
      for (const m of list) {
        used.add(m.id);
        if (lane.macros.has(m.id)) continue;
        lane.macros.add(m.id);
        out.push(m);
      }
      if (out.length) steps.push({ macros: out });
    };
    const surfaces = new Set<number>([frame.out]);
    const paints: Paint[] = [];
    const seen = new Set<Paint>();
    const need = (p: Paint) => {
      if (seen.has(p)) return;
      seen.add(p);
      for (const read of p.reads) need(read);
      surfaces.add(p.surface);
      if (lane.paints.get(p.surface) !== p.version) paints.push(p);
    };
    for (const p of frame.paints) need(p);
    for (const op of frame.ops) surfaces.add(op[0]);
    for (const p of paints) {
      const sources = await updates(p.sources);
      if (sources.length) steps.push({ sources });
      kept(p.macros);
      steps.push({ paint: { surface: p.surface, version: p.version, width: p.width, height: p.height, ops: p.ops } });
      lane.paints.set(p.surface, p.version);
    }
    const sources = await updates(frame.sources);
    if (sources.length) steps.push({ sources });
    kept(frame.macros);
    steps.push({ ops: frame.ops });
    const specs = [];
    for (const id of surfaces) {
      if (lane.surfaces.has(id)) continue;
      lane.surfaces.add(id);
      specs.push(this.recorder.spec(id));
    }
    for (const id of used) lane.lastUsed.set(id, lane.jobs);
    const drop = [...this.recorder.takeForgotten(lane.surfaces)];
    for (const id of drop) {
      lane.surfaces.delete(id);
      lane.paints.delete(id);
    }
    for (const [id, at] of lane.lastUsed) {
      if (at >= lane.jobs - PICTURE_FRAMES_KEPT) continue;
      lane.lastUsed.delete(id);
      lane.sources.delete(id);
      lane.macros.delete(id);
      drop.push(id);
    }
    const fps = this.plan.timeline.fps;
    const job: FrameJob = { index, ...frameTiming(index, fps), surfaces: specs, steps, out: frame.out, ...(drop.length ? { drop } : {}) };
    if (this.disposed || index >= this.fallbackFrom) return;
    lane.worker.postMessage(job, transfer);
  }
}
