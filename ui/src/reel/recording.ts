// Frames written down as the 2D calls that draw them, so another thread can
// draw the same calls on canvases of its own and get the same pixels. The
// canvas library and the renderer draw into recording contexts as into real
// ones; pictures they draw from are handed over as snapshots, once per
// change.
import { NAMED, type DrawingName } from './composite';
import { CONVERTIBLE } from './yuv';

/** One call or property change on a surface: [surface, name, ...arguments]. */
export type Op = [number, string, ...unknown[]];

/** A picture drawn from, as the other side gets it. */
export interface SourceSnapshot {
  id: number;
  version: number;
  bitmap: Picture | Promise<Picture>;
  /** The frame that last drew from it (the recorder lets it go some frames after). */
  used?: number;
}

/** Calls written down once and drawn again on any surface by one call [surface, 'macro', id]. */
export interface Macro {
  id: number;
  ops: Op[];
}

/** A decoded video frame's planes, copied out of the decoder's memory. */
export interface FramePlanes {
  planes: ArrayBuffer;
  init: VideoFrameBufferInit;
}

/** A picture's pixels (unpremultiplied RGBA, as an ImageData holds them) in memory handed over to one worker. */
export interface RawPixels {
  pixels: Uint8ClampedArray<ArrayBuffer>;
  width: number;
  height: number;
}

export type Picture = ImageBitmap | ImageData | FramePlanes | RawPixels;

export const isFramePlanes = (p: unknown): p is FramePlanes => typeof p === 'object' && p !== null && 'planes' in p && 'init' in p;
export const isRawPixels = (p: unknown): p is RawPixels => typeof p === 'object' && p !== null && 'pixels' in p;

/**
 * A decoded frame's planes as they are: the other side converts them. Its
 * owner closes the frame once they are copied.
 */
async function framePlanes(frame: VideoFrame): Promise<FramePlanes> {
  const planes = new ArrayBuffer(frame.allocationSize());
  const layout = await frame.copyTo(planes);
  const rect = frame.visibleRect!;
  return {
    planes,
    init: {
      format: frame.format!,
      codedWidth: rect.width,
      codedHeight: rect.height,
      timestamp: frame.timestamp,
      layout,
      colorSpace: frame.colorSpace.toJSON(),
    },
  };
}

/** A surface another side makes: pixels in memory, alpha or not. */
export interface SurfaceSpec {
  id: number;
  width: number;
  height: number;
  alpha: boolean;
}

/** A persistent surface's latest drawing: everything in it that is read later. */
export interface Paint {
  surface: number;
  version: number;
  width: number;
  height: number;
  ops: Op[];
  sources: SourceSnapshot[];
  /** Other persistent surfaces' drawings this one draws from, as they stood then. */
  reads: Paint[];
  macros: Macro[];
}

export interface RecordedFrame {
  /** The surface holding the finished frame. */
  out: number;
  ops: Op[];
  sources: SourceSnapshot[];
  /** The persistent surfaces the frame reads, at the drawing it reads. */
  paints: Paint[];
  /** The written-down drawings the frame's calls replay. */
  macros: Macro[];
}

/** Thrown when a frame uses something that cannot be drawn elsewhere the same way. */
export class UnrecordableError extends Error {
  constructor(what: string) {
    super(`cannot record ${what}`);
    this.name = 'UnrecordableError';
  }
}

/** Versions of pictures whose changes are told (canvases absent here are taken as changed every frame). */
const versions = new WeakMap<object, number>();

/** A picture that does not change until marked again. */
export function markDrawn(picture: object): void {
  versions.set(picture, (versions.get(picture) ?? 0) + 1);
}

/**
 * A picture's pixels now, to send, read once; each worker is handed its own
 * copy of the buffer. A bitmap copied into a message cost 9–15 ms on the
 * page's thread each time, once per worker: as much as recording the frames.
 * See-through pixels come back the same when put into the worker's canvas.
 */
function snapshot(o: object): Promise<ImageBitmap | ImageData> {
  const canvas = o instanceof HTMLCanvasElement || (typeof OffscreenCanvas !== 'undefined' && o instanceof OffscreenCanvas);
  if (canvas) {
    const source = o as HTMLCanvasElement;
    const ctx = source.getContext('2d');
    if (ctx) return Promise.resolve(ctx.getImageData(0, 0, Math.max(1, source.width), Math.max(1, source.height)));
  }
  if (o instanceof HTMLImageElement || (typeof ImageBitmap !== 'undefined' && o instanceof ImageBitmap)) {
    const width = o instanceof HTMLImageElement ? o.naturalWidth : o.width;
    const height = o instanceof HTMLImageElement ? o.naturalHeight : o.height;
    const copy = new OffscreenCanvas(Math.max(1, width), Math.max(1, height));
    const ctx = copy.getContext('2d', { willReadFrequently: true });
    if (ctx) {
      ctx.globalCompositeOperation = 'copy';
      ctx.drawImage(o as CanvasImageSource, 0, 0);
      return Promise.resolve(ctx.getImageData(0, 0, copy.width, copy.height));
    }
  }
  return createImageBitmap(o as ImageBitmapSource);
}

/** A picture no frame drew from in this many frames is let go (a scene's pictures once it is over). */
const SNAPSHOT_FRAMES_KEPT = 30;
/** Drawings kept per owner (the same object drawn into two surfaces of one frame, or in two states). */
const KEPT_PER_OWNER = 2;

interface KeptDrawing {
  key: string;
  /** The context's state it was drawn from. */
  start: string;
  macro: Macro;
  /** The pictures it draws from, at the snapshot it drew. */
  sources: [object, SourceSnapshot][];
}

interface Capture {
  sources: [object, SourceSnapshot][];
  /** Ids from here on were made while capturing. */
  firstId: number;
  /** It depends on more than the object and the context's state: not kept. */
  unsafe: boolean;
}

const SURFACE = Symbol('surface');

interface FakeCanvas {
  width: number;
  height: number;
  [SURFACE]: number;
}

const isFake = (v: unknown): v is FakeCanvas => typeof v === 'object' && v !== null && SURFACE in v;

/** Calls that change only what the recorder keeps track of (transform, path, stack), mirrored on a tiny real context. */
const MIRRORED = new Set([
  'save', 'restore', 'setTransform', 'transform', 'translate', 'scale', 'rotate', 'resetTransform',
  'beginPath', 'moveTo', 'lineTo', 'arcTo', 'arc', 'rect', 'roundRect', 'closePath', 'bezierCurveTo', 'quadraticCurveTo', 'ellipse',
  'clip', 'setLineDash',
]);
/** Calls that change the transform. */
const TRANSFORMING = new Set(['setTransform', 'transform', 'translate', 'scale', 'rotate', 'resetTransform']);
/** Calls that draw: recorded only. */
const DRAWING = new Set(['drawImage', 'fillRect', 'strokeRect', 'clearRect', 'fill', 'stroke']);
/** Questions answered by the mirror, not recorded. */
const ASKED = new Set(['getTransform', 'getLineDash', 'isPointInPath', 'isPointInStroke', 'getContextAttributes']);

/** Properties of a context's state carried from one frame into the next. */
export const STATE_PROPERTIES = [
  'globalAlpha', 'globalCompositeOperation', 'fillStyle', 'strokeStyle', 'lineWidth', 'lineCap', 'lineJoin', 'miterLimit',
  'lineDashOffset', 'shadowBlur', 'shadowColor', 'shadowOffsetX', 'shadowOffsetY', 'font', 'textAlign', 'textBaseline',
  'imageSmoothingEnabled', 'imageSmoothingQuality',
] as const;

interface SurfaceState {
  id: number;
  fake: FakeCanvas;
  alpha: boolean;
  persistent: boolean;
  mirror: CanvasRenderingContext2D;
  /** fillStyle / strokeStyle when they hold a gradient or pattern (the mirror holds a colour then). */
  styles: { fillStyle: unknown; strokeStyle: unknown };
  styleStack: { fillStyle: unknown; strokeStyle: unknown }[];
  paint: Paint | null;
  /** The frame whose calls on it began with its state. */
  stated: number;
  /**
   * Its state but the transform (and its transform) as a number given to
   * one state only: a change takes a new number, a restore takes back the
   * number saved. The same number, the same state, without reading it.
   */
  version: number;
  transform: number;
  saved: [number, number][];
  /** The state's key, read at the version it was read at. */
  key: string;
  keyAt: number;
}

export class FrameRecorder {
  private nextId = 1;
  private readonly ids = new WeakMap<object, number>();
  private readonly surfaces = new Map<number, SurfaceState>();
  private frameOps: Op[] = [];
  private frameSources: SourceSnapshot[] = [];
  private framePaints = new Map<number, Paint>();
  private frameNo = 0;
  /** The latest snapshot of each picture. */
  private readonly snapshots = new Map<number, SourceSnapshot>();
  private failure: UnrecordableError | null = null;
  private readonly forgotten = new Set<number>();
  /** Decoded frames being copied out. */
  private copying: Promise<unknown>[] = [];
  private frameMacros: Macro[] = [];
  private frameTarget: { ops: Op[]; sources: SourceSnapshot[]; macros: Macro[] } = { ops: this.frameOps, sources: this.frameSources, macros: this.frameMacros };
  private readonly kept = new WeakMap<object, KeptDrawing[]>();
  private capture: Capture | null = null;
  private reusedDraws = 0;
  /** The last number given to a surface's state or transform. */
  private stamp = 0;
  /** Pictures whose snapshots are kept however long unused, by how many holders. */
  private readonly held = new Map<number, number>();

  /** How many drawings were replayed instead of drawn again. */
  get reused(): number {
    return this.reusedDraws;
  }

  /** Resolves once every decoded frame drawn so far has been copied out (its owner may close it then). */
  async framesTaken(): Promise<void> {
    const list = this.copying;
    this.copying = [];
    await Promise.allSettled(list);
  }

  /** A surface and its recording context, standing in for a canvas and its context. */
  surface(width: number, height: number, options: { alpha?: boolean; persistent?: boolean } = {}): { element: HTMLCanvasElement; ctx: CanvasRenderingContext2D } {
    const id = this.nextId++;
    const fake: FakeCanvas = { width: Math.max(1, Math.round(width)), height: Math.max(1, Math.round(height)), [SURFACE]: id };
    const mirrorCanvas = document.createElement('canvas');
    mirrorCanvas.width = 1;
    mirrorCanvas.height = 1;
    const mirror = mirrorCanvas.getContext('2d', { willReadFrequently: true })!;
    const state: SurfaceState = {
      id,
      fake,
      alpha: options.alpha ?? true,
      persistent: !!options.persistent,
      mirror,
      styles: { fillStyle: null, strokeStyle: null },
      styleStack: [],
      paint: null,
      stated: -1,
      version: 0,
      transform: 0,
      saved: [],
      key: '',
      keyAt: -1,
    };
    this.surfaces.set(id, state);
    const ctx = this.context(state);
    return { element: fake as unknown as HTMLCanvasElement, ctx };
  }

  /** The size and kind of a surface. */
  spec(id: number): SurfaceSpec {
    const s = this.surfaces.get(id)!;
    return { id, width: s.fake.width, height: s.fake.height, alpha: s.alpha };
  }

  /** A surface no longer drawn or read (its scene unloaded). */
  forget(element: unknown): void {
    if (!isFake(element)) return;
    this.surfaces.delete(element[SURFACE]);
    this.forgotten.add(element[SURFACE]);
  }

  /** Which of these surfaces were forgotten. */
  takeForgotten(known: Iterable<number>): number[] {
    return [...known].filter((id) => this.forgotten.has(id));
  }

  /** Starts a frame: a frame surface's state as it stands is written before its first call in it. */
  beginFrame(): void {
    this.frameNo++;
    this.frameOps = [];
    this.frameSources = [];
    this.framePaints = new Map();
    this.frameMacros = [];
    this.failure = null;
    for (const [id, snap] of this.snapshots) if (!this.held.has(id) && (snap.used ?? 0) < this.frameNo - SNAPSHOT_FRAMES_KEPT) this.snapshots.delete(id);
    this.frameTarget = { ops: this.frameOps, sources: this.frameSources, macros: this.frameMacros };
  }

  /** A persistent surface is drawn anew: what it held before is no longer read. */
  beginPaint(element: unknown): void {
    if (!isFake(element)) return;
    const s = this.surfaces.get(element[SURFACE]);
    if (!s || !s.persistent) return;
    s.paint = { surface: s.id, version: (s.paint?.version ?? 0) + 1, width: s.fake.width, height: s.fake.height, ops: [], sources: [], reads: [], macros: [] };
    s.paint.ops.push(this.stateOp(s));
  }

  endFrame(out: unknown): RecordedFrame {
    if (this.failure) throw this.failure;
    if (!isFake(out)) throw new UnrecordableError('a frame on a real canvas');
    return { out: out[SURFACE], ops: this.frameOps, sources: this.frameSources, paints: [...this.framePaints.values()], macros: this.frameMacros };
  }

  /**
   * Draws with `draw` into a recording context, or, when the same owner was
   * drawn with the same key from the same context state before (and the
   * pictures it drew from are unchanged), writes down the calls it made then
   * as one call. The key must say all the drawing depends on but the
   * context's transform, which the calls only add to; a drawing that sets
   * the transform outright, asks for it, or reads another surface is not
   * kept. A null key draws and keeps nothing.
   */
  reuse(ctx: CanvasRenderingContext2D, owner: object, key: string | null, draw: () => void): void {
    const fake = (ctx as { canvas?: unknown }).canvas;
    const s = isFake(fake) ? this.surfaces.get(fake[SURFACE]) : undefined;
    if (!s || this.capture || this.failure) {
      draw();
      return;
    }
    const start = this.stateKey(s);
    const version = s.version;
    const transform = s.transform;
    const depth = s.saved.length;
    const list = this.kept.get(owner) ?? [];
    const to = this.target(s);
    const hit = key === null ? undefined : list.find((k) => k.key === key && k.start === start);
    if (hit && hit.sources.every(([o, snap]) => this.snapshots.get(snap.id) === snap && this.versionOf(o) === snap.version)) {
      to.ops.push([s.id, 'macro', hit.macro.id]);
      for (const [, snap] of hit.sources) {
        snap.used = this.frameNo;
        if (!to.sources.includes(snap)) to.sources.push(snap);
      }
      if (!to.macros.includes(hit.macro)) to.macros.push(hit.macro);
      this.reusedDraws++;
      return;
    }
    const at = to.ops.length;
    const capture: Capture = { sources: [], firstId: this.nextId, unsafe: false };
    this.capture = capture;
    try {
      draw();
    } finally {
      this.capture = null;
    }
    // A drawing kept must leave the transform as it found it (its own saves and restores do).
    if (key === null || capture.unsafe || this.failure || s.transform !== transform || s.saved.length !== depth) return;
    if (s.version !== version && this.stateKey(s) !== start) return;
    if (s.styles.fillStyle !== null || s.styles.strokeStyle !== null) return;
    for (let i = at; i < to.ops.length; i++) if (to.ops[i][0] !== s.id) return;
    const macro: Macro = { id: this.nextId++, ops: to.ops.splice(at) };
    to.ops.push([s.id, 'macro', macro.id]);
    to.macros.push(macro);
    this.kept.set(owner, [{ key, start, macro, sources: capture.sources }, ...list.filter((k) => k.key !== key || k.start !== start)].slice(0, KEPT_PER_OWNER));
  }

  /**
   * Takes the snapshots of pictures a scene will draw from now, while it
   * loads ahead (its first frames cost the page's thread the most), and keeps
   * them until the answer is called. Only pictures that do not change until
   * told are taken: images, and canvases marked drawn.
   */
  hold(pictures: readonly object[]): () => void {
    const ids: number[] = [];
    for (const o of pictures) {
      const stable = o instanceof HTMLImageElement ? o.complete && o.naturalWidth > 0 : versions.has(o);
      if (!stable) continue;
      const id = this.idOf(o);
      this.snapshotOf(o, id).used = this.frameNo;
      this.held.set(id, (this.held.get(id) ?? 0) + 1);
      ids.push(id);
    }
    return () => {
      for (const id of ids.splice(0)) {
        const n = (this.held.get(id) ?? 1) - 1;
        if (n > 0) this.held.set(id, n);
        else this.held.delete(id);
      }
    };
  }

  /** The context's state a drawing may read (all but the transform), read once per version. */
  private stateKey(s: SurfaceState): string {
    if (s.keyAt === s.version) return s.key;
    const m = s.mirror as unknown as Record<string, unknown>;
    let key = '';
    for (const p of STATE_PROPERTIES) key += `${m[p]}|`;
    s.key = key + s.mirror.getLineDash().join(',') + `|${s.styles.fillStyle !== null}|${s.styles.strokeStyle !== null}`;
    s.keyAt = s.version;
    return s.key;
  }

  private versionOf(o: object): number {
    const stable = o instanceof HTMLImageElement || (typeof ImageBitmap !== 'undefined' && o instanceof ImageBitmap);
    return stable ? 0 : (versions.get(o) ?? -this.frameNo);
  }

  /** The surface's transform, STATE_PROPERTIES in order and line dash, as one call. */
  private stateOp(s: SurfaceState): Op {
    const m = s.mirror;
    const t = m.getTransform();
    // A gradient left in a style from an earlier frame is not carried (every use sets its style first).
    const values = STATE_PROPERTIES.map((p) => (m as unknown as Record<string, unknown>)[p]);
    return [s.id, 'state', [t.a, t.b, t.c, t.d, t.e, t.f], values, [...m.getLineDash()]];
  }

  private fail(what: string): never {
    this.failure ??= new UnrecordableError(what);
    throw this.failure;
  }

  private target(s: SurfaceState): { ops: Op[]; sources: SourceSnapshot[]; reads?: Paint[]; macros: Macro[] } {
    if (s.persistent) {
      if (!s.paint) this.beginPaint(s.fake);
      return s.paint!;
    }
    if (s.stated !== this.frameNo) {
      s.stated = this.frameNo;
      this.frameOps.push(this.stateOp(s));
    }
    return this.frameTarget;
  }

  private idOf(o: object): number {
    let id = this.ids.get(o);
    if (id === undefined) {
      id = this.nextId++;
      this.ids.set(o, id);
    }
    return id;
  }

  /** A picture drawn from: its snapshot at this moment, taken once per change. */
  private source(o: object, into: SourceSnapshot[]): { i: number } {
    const id = this.idOf(o);
    if (typeof VideoFrame !== 'undefined' && o instanceof VideoFrame) return this.videoFrame(o, id, into);
    const snap = this.snapshotOf(o, id);
    snap.used = this.frameNo;
    if (this.capture && !this.capture.sources.some(([, known]) => known === snap)) this.capture.sources.push([o, snap]);
    if (!into.includes(snap)) into.push(snap);
    return { i: id };
  }

  /** The picture's latest snapshot, taken anew when it changed. */
  private snapshotOf(o: object, id: number): SourceSnapshot {
    const version = this.versionOf(o);
    let snap = this.snapshots.get(id);
    if (!snap || snap.version !== version) {
      if (o instanceof HTMLImageElement && !(o.complete && o.naturalWidth > 0)) this.fail('an image not decoded');
      // A snapshot is taken when asked: later drawing into the picture does not reach it.
      const bitmap = snapshot(o);
      bitmap.catch(() => {});
      snap = { id, version, bitmap };
      this.snapshots.set(id, snap);
    }
    return snap;
  }

  /**
   * A decoded frame (a clip's, drawn into its reader's canvas): drawn once, so
   * its planes are not kept here; they live as long as the drawing that reads them.
   */
  private videoFrame(o: VideoFrame, id: number, into: SourceSnapshot[]): { i: number } {
    const rect = o.visibleRect;
    if (!o.format || !CONVERTIBLE.has(o.format) || !rect || rect.width !== o.displayWidth || rect.height !== o.displayHeight) this.fail(`a video frame of format ${o.format}`);
    if (this.capture) this.capture.unsafe = true;
    const bitmap = framePlanes(o);
    bitmap.catch(() => {});
    this.copying.push(bitmap);
    into.push({ id, version: 0, bitmap });
    return { i: id };
  }

  private arg(v: unknown, to: { sources: SourceSnapshot[]; reads?: Paint[] }): unknown {
    if (v === null || v === undefined || typeof v === 'number' || typeof v === 'string' || typeof v === 'boolean') return v;
    const into = to.sources;
    if (isFake(v)) {
      const surface = this.surfaces.get(v[SURFACE]);
      if (!surface) this.fail('a closed surface');
      if (this.capture) this.capture.unsafe = true;
      if (surface.persistent) {
        if (!surface.paint) this.fail('an empty surface');
        // A drawing that reads another is sent after it, whenever it is drawn.
        if (to.reads) {
          if (to !== surface.paint && !to.reads.includes(surface.paint)) to.reads.push(surface.paint);
        } else {
          this.framePaints.set(surface.id, surface.paint);
        }
      }
      return { s: surface.id };
    }
    if (v instanceof RecordedStyle) {
      if (this.capture && v.id < this.capture.firstId) this.capture.unsafe = true;
      return { g: v.id };
    }
    if (Array.isArray(v) && v.every((x) => typeof x === 'number')) return [...v];
    if (
      v instanceof HTMLCanvasElement ||
      v instanceof HTMLImageElement ||
      (typeof OffscreenCanvas !== 'undefined' && v instanceof OffscreenCanvas) ||
      (typeof ImageBitmap !== 'undefined' && v instanceof ImageBitmap) ||
      (typeof VideoFrame !== 'undefined' && v instanceof VideoFrame)
    ) {
      return this.source(v, into);
    }
    return this.fail(`an argument of kind ${Object.prototype.toString.call(v)}`);
  }

  private context(s: SurfaceState): CanvasRenderingContext2D {
    const mirror = s.mirror as unknown as Record<string, unknown>;
    const methods = new Map<string, (...args: unknown[]) => unknown>();
    const method = (name: string): ((...args: unknown[]) => unknown) | undefined => {
      let fn = methods.get(name);
      if (fn) return fn;
      const real = mirror[name];
      if (typeof real !== 'function') return undefined;
      if (name === 'createLinearGradient' || name === 'createRadialGradient' || name === 'createConicGradient' || name === 'createPattern') {
        fn = (...args: unknown[]) => {
          const to = this.target(s);
          const style = new RecordedStyle(this.nextId++, s.id, to.ops);
          to.ops.push([s.id, 'style', style.id, name, ...args.map((a) => this.arg(a, to))]);
          return style;
        };
      } else if (ASKED.has(name)) {
        fn = (...args: unknown[]) => {
          if (this.capture) this.capture.unsafe = true;
          return (real as (...a: unknown[]) => unknown).apply(s.mirror, args);
        };
      } else if (MIRRORED.has(name) || DRAWING.has(name)) {
        const mirrored = MIRRORED.has(name);
        fn = (...args: unknown[]) => {
          const to = this.target(s);
          to.ops.push([s.id, name, ...args.map((a) => this.arg(a, to))]);
          if (this.capture && (name === 'setTransform' || name === 'resetTransform')) this.capture.unsafe = true;
          if (mirrored) {
            if (args.some((a) => typeof a === 'object' && a !== null && !Array.isArray(a))) this.fail(`${name} with an object`);
            (real as (...a: unknown[]) => unknown).apply(s.mirror, args);
            if (name === 'save') {
              s.styleStack.push({ ...s.styles });
              s.saved.push([s.version, s.transform]);
            } else if (name === 'restore') {
              s.styles = s.styleStack.pop() ?? { fillStyle: null, strokeStyle: null };
              const back = s.saved.pop();
              if (back) [s.version, s.transform] = back;
            } else if (TRANSFORMING.has(name)) {
              s.transform = ++this.stamp;
            } else if (name === 'setLineDash') {
              s.version = ++this.stamp;
            }
          }
          return undefined;
        };
      } else {
        fn = () => this.fail(`the call ${name}`);
      }
      methods.set(name, fn);
      return fn;
    };
    // A named drawing leaves the state as it found it: the mirror has nothing to follow.
    const named = (drawing: DrawingName, args: unknown[]) => {
      const to = this.target(s);
      to.ops.push([s.id, 'named', drawing, ...args.map((a) => this.arg(a, to))]);
    };
    return new Proxy(s.mirror, {
      get: (_target, name) => {
        if (name === 'canvas') return s.fake;
        if (name === NAMED) return named;
        if (typeof name !== 'string') return undefined;
        if (name === 'fillStyle' || name === 'strokeStyle') return s.styles[name] ?? mirror[name];
        const fn = method(name);
        if (fn) return fn;
        return mirror[name];
      },
      set: (_target, name, value) => {
        if (typeof name !== 'string') return false;
        const to = this.target(s);
        if (name === 'fillStyle' || name === 'strokeStyle') {
          if (value instanceof RecordedStyle) {
            if (this.capture && value.id < this.capture.firstId) this.capture.unsafe = true;
            s.styles[name] = value;
            s.version = ++this.stamp;
            to.ops.push([s.id, '=', name, { g: value.id }]);
            return true;
          }
          if (s.styles[name] !== null) s.version = ++this.stamp;
          s.styles[name] = null;
        }
        if (typeof value === 'object' && value !== null) this.fail(`the property ${name}`);
        to.ops.push([s.id, '=', name, value]);
        const was = mirror[name];
        mirror[name] = value;
        // The same value again (as the context keeps it) leaves the state as it was.
        if (mirror[name] !== was) s.version = ++this.stamp;
        return true;
      },
    }) as unknown as CanvasRenderingContext2D;
  }
}

/** A gradient or pattern made on a recording context. */
class RecordedStyle {
  constructor(
    readonly id: number,
    private readonly surface: number,
    private readonly ops: Op[],
  ) {}

  addColorStop(offset: number, colour: string): void {
    this.ops.push([this.surface, 'stop', this.id, offset, colour]);
  }

  setTransform(): void {
    throw new UnrecordableError('a pattern transform');
  }
}
