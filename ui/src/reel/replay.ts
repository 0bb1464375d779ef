// Draws recorded frames on canvases of its own (in a worker): the same calls
// in the same order on canvases with pixels in memory, so the same pixels.
import type { Op, SurfaceSpec } from './recording';

type Ctx = OffscreenCanvasRenderingContext2D | CanvasRenderingContext2D;
export interface Drawable {
  canvas: { width: number; height: number };
  ctx: Ctx;
}
export type MakeDrawable = (width: number, height: number, alpha: boolean) => Drawable;

/** A picture as sent: its pixels arrive once per change. */
export interface SourceUpdate {
  id: number;
  version: number;
  /** A bitmap, or the pixels of an opaque picture. */
  bitmap: ImageBitmap | ImageData;
}

export interface PaintUpdate {
  surface: number;
  version: number;
  width: number;
  height: number;
  ops: Op[];
}

/** One step of a frame, in order: pictures changed, a persistent surface drawn anew, the frame's own calls. */
export type Step = { sources: SourceUpdate[] } | { paint: PaintUpdate } | { ops: Op[] };

export interface FrameJob {
  index: number;
  timestamp: number;
  duration: number;
  surfaces: SurfaceSpec[];
  steps: Step[];
  out: number;
  /** Surfaces and pictures the page no longer sends: their memory is given back. */
  drop?: number[];
}

export class Replayer {
  private readonly surfaces = new Map<number, Drawable & { alpha: boolean }>();
  private readonly sources = new Map<number, Drawable>();
  private styles = new Map<number, unknown>();

  constructor(private readonly make: MakeDrawable) {}

  surface(spec: SurfaceSpec): void {
    if (this.surfaces.has(spec.id)) return;
    this.surfaces.set(spec.id, { ...this.make(spec.width, spec.height, spec.alpha), alpha: spec.alpha });
  }

  canvasOf(id: number): Drawable['canvas'] {
    const s = this.surfaces.get(id);
    if (!s) throw new Error(`no surface ${id}`);
    return s.canvas;
  }

  /** Forgets surfaces and pictures no longer sent (a scene unloaded, a picture long unused). */
  drop(ids: readonly number[]): void {
    for (const id of ids) {
      this.surfaces.delete(id);
      this.sources.delete(id);
    }
  }

  /** Keeps a picture's pixels in a canvas in memory: drawing from it then costs what it costs on the page. */
  setSource(update: SourceUpdate): void {
    const { bitmap } = update;
    let held = this.sources.get(update.id);
    if (!held || held.canvas.width !== bitmap.width || held.canvas.height !== bitmap.height) {
      held = this.make(bitmap.width, bitmap.height, true);
      this.sources.set(update.id, held);
    }
    const c = held.ctx;
    if (!('close' in bitmap)) {
      c.putImageData(bitmap, 0, 0);
      return;
    }
    c.save();
    c.setTransform(1, 0, 0, 1, 0, 0);
    c.globalAlpha = 1;
    c.globalCompositeOperation = 'copy';
    c.drawImage(bitmap, 0, 0);
    c.restore();
    bitmap.close();
  }

  paint(update: PaintUpdate): void {
    const s = this.surfaces.get(update.surface);
    if (!s) throw new Error(`no surface ${update.surface}`);
    if (s.canvas.width < update.width || s.canvas.height < update.height) {
      const grown = this.make(Math.max(s.canvas.width, update.width), Math.max(s.canvas.height, update.height), s.alpha);
      this.surfaces.set(update.surface, { ...grown, alpha: s.alpha });
    }
    this.run(update.ops);
  }

  run(ops: Op[]): void {
    for (const op of ops) {
      const [id, name, ...args] = op;
      const s = this.surfaces.get(id);
      if (!s) throw new Error(`no surface ${id}`);
      const ctx = s.ctx as unknown as Record<string, unknown>;
      if (name === '=') {
        ctx[args[0] as string] = this.value(args[1]);
      } else if (name === 'style') {
        const [styleId, how, ...rest] = args as [number, string, ...unknown[]];
        this.styles.set(styleId, (ctx[how] as (...a: unknown[]) => unknown).apply(s.ctx, rest.map((a) => this.value(a))));
      } else if (name === 'stop') {
        (this.styles.get(args[0] as number) as CanvasGradient).addColorStop(args[1] as number, args[2] as string);
      } else {
        (ctx[name] as (...a: unknown[]) => unknown).apply(s.ctx, args.map((a) => this.value(a)));
      }
    }
  }

  /** Runs a frame's steps; the surface holding the frame. */
  frame(job: FrameJob): Drawable['canvas'] {
    this.styles = new Map();
    for (const spec of job.surfaces) this.surface(spec);
    for (const step of job.steps) {
      if ('sources' in step) for (const u of step.sources) this.setSource(u);
      else if ('paint' in step) this.paint(step.paint);
      else this.run(step.ops);
    }
    this.styles = new Map();
    const out = this.canvasOf(job.out);
    // After the frame: it may still read what the page let go of while recording it.
    if (job.drop) this.drop(job.drop);
    return out;
  }

  private value(v: unknown): unknown {
    if (typeof v !== 'object' || v === null || Array.isArray(v)) return v;
    const ref = v as { s?: number; i?: number; g?: number };
    if (ref.s !== undefined) return this.canvasOf(ref.s);
    if (ref.i !== undefined) {
      const held = this.sources.get(ref.i);
      if (!held) throw new Error(`no picture ${ref.i}`);
      return held.canvas;
    }
    if (ref.g !== undefined) return this.styles.get(ref.g);
    throw new Error('unknown value');
  }
}
