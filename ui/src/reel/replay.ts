// Draws recorded frames on canvases of its own (in a worker): the same calls
// in the same order on canvases with pixels in memory, so the same pixels.
import { STATE_PROPERTIES, isFramePlanes, isRawPixels, type Macro, type Op, type Picture, type SurfaceSpec } from './recording';
import { runNamed } from './composite';
import { planesToRgba } from './yuv';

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
  /** A bitmap, a picture's pixels, or a decoded video frame's planes. */
  bitmap: Picture;
}

export interface PaintUpdate {
  surface: number;
  version: number;
  width: number;
  height: number;
  ops: Op[];
}

/**
 * One step of a frame, in order: pictures changed, drawings written down once
 * (kept until dropped), a persistent surface drawn anew, the frame's own calls.
 */
export type Step = { sources: SourceUpdate[] } | { macros: Macro[] } | { paint: PaintUpdate } | { ops: Op[] };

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
  private readonly macros = new Map<number, Op[]>();
  private styles = new Map<number, unknown>();
  /** Video frames' pictures, given back after the step that draws from them. */
  private once: number[] = [];
  private spare: Drawable | null = null;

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
      this.macros.delete(id);
    }
  }

  /** Keeps a picture's pixels in a canvas in memory: drawing from it then costs what it costs on the page. */
  setSource(update: SourceUpdate): void {
    const { bitmap } = update;
    const once = isFramePlanes(bitmap);
    const picture = once ? framePixels(bitmap) : isRawPixels(bitmap) ? new ImageData(bitmap.pixels, bitmap.width, bitmap.height) : bitmap;
    let held = this.sources.get(update.id);
    if (once) {
      // A video frame is drawn from in the step after it only: its canvas is used again for the next.
      const spare = this.spare;
      held = spare && spare.canvas.width === picture.width && spare.canvas.height === picture.height ? spare : this.make(picture.width, picture.height, true);
      this.spare = null;
      this.sources.set(update.id, held);
      this.once.push(update.id);
    } else if (!held || held.canvas.width !== picture.width || held.canvas.height !== picture.height) {
      held = this.make(picture.width, picture.height, true);
      this.sources.set(update.id, held);
    }
    const c = held.ctx;
    if (!('close' in picture)) {
      c.putImageData(picture, 0, 0);
      return;
    }
    c.save();
    c.setTransform(1, 0, 0, 1, 0, 0);
    c.globalAlpha = 1;
    c.globalCompositeOperation = 'copy';
    c.drawImage(picture, 0, 0);
    c.restore();
    picture.close();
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

  /** Keeps drawings written down once; a call [surface, 'macro', id] draws one on that surface. */
  keep(macros: readonly Macro[]): void {
    for (const m of macros) this.macros.set(m.id, m.ops);
  }

  /** Runs calls; on a surface of its own (a drawing written down once) when `on` is given. */
  run(ops: Op[], on?: number): void {
    for (const op of ops) {
      const [drawn, name, ...args] = op;
      const id = on ?? drawn;
      const s = this.surfaces.get(id);
      if (!s) throw new Error(`no surface ${id}`);
      const ctx = s.ctx as unknown as Record<string, unknown>;
      if (name === 'macro') {
        const macro = this.macros.get(args[0] as number);
        if (!macro) throw new Error(`no drawing ${String(args[0])}`);
        this.run(macro, id);
      } else if (name === 'state') {
        const [t, values, dash] = args as [number[], unknown[], number[]];
        s.ctx.setTransform(t[0], t[1], t[2], t[3], t[4], t[5]);
        for (let i = 0; i < STATE_PROPERTIES.length; i++) ctx[STATE_PROPERTIES[i]] = values[i];
        s.ctx.setLineDash(dash);
      } else if (name === 'named') {
        runNamed(s.ctx, args[0], args.slice(1).map((a) => this.value(a)));
      } else if (name === '=') {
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
      if ('sources' in step) {
        for (const u of step.sources) this.setSource(u);
        continue;
      }
      if ('macros' in step) {
        this.keep(step.macros);
        continue;
      }
      if ('paint' in step) this.paint(step.paint);
      else this.run(step.ops);
      this.releaseOnce();
    }
    this.styles = new Map();
    const out = this.canvasOf(job.out);
    // After the frame: it may still read what the page let go of while recording it.
    if (job.drop) this.drop(job.drop);
    return out;
  }

  private releaseOnce(): void {
    for (const id of this.once) {
      this.spare = this.sources.get(id) ?? this.spare;
      this.sources.delete(id);
    }
    this.once = [];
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

function framePixels({ planes, init }: { planes: ArrayBuffer; init: VideoFrameBufferInit }): ImageData {
  const width = init.codedWidth;
  const height = init.codedHeight;
  const rgba = planesToRgba({
    format: init.format,
    width,
    height,
    data: new Uint8Array(planes),
    layout: init.layout ?? [],
    matrix: init.colorSpace?.matrix,
    fullRange: init.colorSpace?.fullRange,
  });
  return new ImageData(rgba, width, height);
}
