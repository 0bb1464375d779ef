// Paints reel frames: keeps the page canvases of the scenes around a time
// loaded in the canvas library and draws any moment of the reel onto one
// output canvas. The preview, the export, the stills and the hand-off all draw
// through it, so a frame looks the same everywhere.
import { Color, FabricImage, StaticCanvas, type FabricObject } from 'fabric';
import { configureCanvasLibrary } from '../editor/canvas/library';
import { decodeImages } from '../editor/canvas/images';
import { ensureCanvasFonts } from '../fonts';
import { translate } from '../i18n';
import { nextTask } from '../shell/stepwise';
import { clipFrameTimes, frameState, type ObjectFrame, type PlannedVideo, type ReelPlan, type SceneFrame, type ScenePlan } from './engine';
import { ReelRenderError, abortError, isAbortError, mediaLabel, throwIfAborted, withAbortAndTimeout } from './errors';
import { cardShadowGeometry, coveredCross, coveredRect, coverFit, intersectRect, kenBurnsCrop, matchScenes, rectMinus, rectMinusAll, revealAlphas, revealStep, scaledCard, scenesToPrefetch, scenesToUnload, shadowCorner, stretchedPieces, transparentMargins, type Rect } from './frameMath';
import { VideoFrameReader, type FilmSeeker, type FrameCanvases, type ResolveMedia } from './reelMedia';
import { markDrawn, type FrameRecorder } from './recording';
import { clipTo, drawNamed, rects, roundRectPath } from './composite';
import { canvasOpaque } from '../render/opaque';

export interface RendererOptions {
  resolveMedia?: ResolveMedia;
  signal?: AbortSignal;
  /** Page canvases kept loaded (3 unless given). */
  maxLoadedScenes?: number;
  /** Frames are asked in order, as when exporting. */
  sequential?: boolean;
  /** Time limit of one video decode. */
  mediaTimeoutMs?: number;
  /** A decoder the caller keeps open for a video, used instead of opening its file. */
  seekerFor?(assetId: string): FilmSeeker | null;
  /**
   * Frames are drawn at this share of the reel's size (at most 1, the
   * default): a small view draws only the pixels it shows. Blurs, shadows,
   * strokes and the objects' cached pictures are made at that size.
   */
  scale?: number;
  /**
   * Frames are written down instead of drawn (another thread draws them):
   * the frame, its scratch and the pages are this recorder's surfaces.
   */
  recorder?: FrameRecorder;
}

type Ctx2D = CanvasRenderingContext2D;

interface StartValues {
  opacity: number;
  left: number;
  top: number;
  scaleX: number;
  scaleY: number;
  cropX: number;
  cropY: number;
  width: number;
  height: number;
  clip?: { left: number; top: number; scaleX: number; scaleY: number };
  styles?: string;
}

interface LoadedClip {
  id: string;
  reader: VideoFrameReader;
  image: FabricImage;
}

interface LoadedScene {
  plan: ScenePlan;
  /** The page as last drawn: at the size and place it takes in the frame. */
  element: HTMLCanvasElement;
  ctx: Ctx2D;
  canvas: StaticCanvas;
  /** The frame values `element` was drawn with; the same values reuse it. */
  drawnKey: string | null;
  /** The frame values of the scene's last frame, however it was drawn. */
  lastKey: string | null;
  /** The canvas objects as loaded, by canvas position (clips not counted). */
  objects: FabricObject[];
  starts: Map<number, StartValues>;
  reveals: Map<number, string>;
  clips: LoadedClip[];
  backdrop: HTMLCanvasElement | null;
  shadow: HTMLCanvasElement | null;
  /** The page has an opaque background colour. */
  opaque: boolean;
  /** The share of the reel's size it is drawn at. */
  scale: number;
  /** Lets go of what `element` holds beyond the canvas library's own canvas. */
  release?: () => void;
}

const MAX_KEPT_PICTURES = 4;

const closedError = () => new ReelRenderError('render-failed', translate('reel.render.closed'));

let filterSupport: boolean | null = null;
/**
 * Whether the 2D canvas blurs with "filter". Reading the property back is not
 * enough: an engine may keep the value and draw pictures without it, so a
 * dot is drawn blurred and its neighbour looked at.
 */
function canvasFilterWorks(): boolean {
  if (filterSupport === null) {
    filterSupport = false;
    const probe = document.createElement('canvas');
    probe.width = 9;
    probe.height = 9;
    const ctx = probe.getContext('2d', { willReadFrequently: true });
    if (ctx && 'filter' in ctx) {
      ctx.filter = 'blur(2px)';
      if (ctx.filter === 'blur(2px)') {
        const dot = document.createElement('canvas');
        dot.width = 1;
        dot.height = 1;
        const dctx = dot.getContext('2d');
        if (dctx) {
          dctx.fillStyle = '#ffffff';
          dctx.fillRect(0, 0, 1, 1);
        }
        ctx.drawImage(dot, 4, 4);
        try {
          filterSupport = ctx.getImageData(2, 4, 1, 1).data[3] > 0;
        } catch {
          filterSupport = false;
        }
      }
    }
  }
  return filterSupport;
}

/**
 * A canvas whose pixels live in memory ("read frequently"): in this web view
 * a filled or copied 1080 x 1920 frame then costs about a millisecond instead
 * of tens on the accelerated path, and the encoder reads it without a readback.
 * The canvas library draws scenes into such canvases too.
 */
function newCanvas(width: number, height: number, alpha = true): { element: HTMLCanvasElement; ctx: Ctx2D } {
  const element = document.createElement('canvas');
  element.width = Math.max(1, Math.round(width));
  element.height = Math.max(1, Math.round(height));
  const ctx = element.getContext('2d', { alpha, willReadFrequently: true });
  if (!ctx) throw new ReelRenderError('unsupported', translate('reel.render.noCanvas'));
  return { element, ctx };
}

/** A share of the frame's size between a tiny one and 1; anything else is 1. */
const frameScale = (k: number | undefined): number => (typeof k === 'number' && Number.isFinite(k) && k > 0 ? Math.max(0.05, Math.min(1, k)) : 1);

function makeShadow(card: { width: number; height: number; radius: number }): HTMLCanvasElement {
  const g = cardShadowGeometry(card);
  const { element, ctx } = newCanvas(g.width, g.height);
  ctx.shadowColor = 'rgba(0, 0, 0, 0.32)';
  ctx.shadowBlur = g.blur;
  ctx.shadowOffsetY = g.offsetY;
  ctx.fillStyle = '#000000';
  roundRectPath(ctx, g.pad, g.pad, card.width, card.height, card.radius);
  ctx.fill();
  return element;
}

/**
 * Draws a part of a picture into a much smaller target in halving steps: one
 * large step samples only a few source pixels, and fine detail aliases into a
 * pattern of its own.
 */
function drawReduced(ctx: Ctx2D, source: CanvasImageSource, part: { x: number; y: number; width: number; height: number }, width: number, height: number): void {
  let from: CanvasImageSource = source;
  let rect = part;
  let w = part.width;
  let h = part.height;
  while (w / 2 >= width * 2 && h / 2 >= height * 2) {
    w = Math.ceil(w / 2);
    h = Math.ceil(h / 2);
    const step = newCanvas(w, h);
    step.ctx.imageSmoothingQuality = 'high';
    step.ctx.drawImage(from, rect.x, rect.y, rect.width, rect.height, 0, 0, w, h);
    from = step.element;
    rect = { x: 0, y: 0, width: w, height: h };
  }
  ctx.imageSmoothingQuality = 'high';
  ctx.drawImage(from, rect.x, rect.y, rect.width, rect.height, 0, 0, width, height);
}

/**
 * The lead photo's visible crop, blurred and darkened, at W x H: a frame of
 * full x fullH drawn at a smaller size has the same picture, made at the
 * full frame's blurred size. Enlarged to the frame's size in one bilinear
 * step: blurred this much it looks the same as the costly filter, and a frame
 * draws it faster from full size.
 */
function makeBackdrop(image: FabricImage, W: number, H: number, fullW: number, fullH: number): HTMLCanvasElement | null {
  const source = image.getElement() as CanvasImageSource | undefined;
  if (!source) return null;
  const crop = { x: image.cropX ?? 0, y: image.cropY ?? 0, width: Math.max(1, image.width ?? 1), height: Math.max(1, image.height ?? 1) };
  const out = newCanvas(W, H);
  if (canvasFilterWorks()) {
    const small = newCanvas(fullW / 4, fullH / 4);
    const fit = coverFit(crop, small.element);
    const w = small.element.width * 1.1;
    const h = small.element.height * 1.1;
    small.ctx.filter = 'blur(14px)';
    small.ctx.drawImage(source, fit.x, fit.y, fit.width, fit.height, -0.05 * small.element.width, -0.05 * small.element.height, w, h);
    out.ctx.imageSmoothingQuality = 'low';
    out.ctx.drawImage(small.element, 0, 0, W, H);
  } else {
    const tiny = newCanvas(fullW / 24, fullH / 24);
    const fit = coverFit(crop, tiny.element);
    drawReduced(tiny.ctx, source, fit, tiny.element.width, tiny.element.height);
    const sixth = newCanvas(fullW / 6, fullH / 6);
    sixth.ctx.imageSmoothingQuality = 'high';
    sixth.ctx.drawImage(tiny.element, 0, 0, sixth.element.width, sixth.element.height);
    out.ctx.imageSmoothingQuality = 'low';
    out.ctx.drawImage(sixth.element, 0, 0, W, H);
  }
  out.ctx.fillStyle = 'rgba(0, 0, 0, 0.16)';
  out.ctx.fillRect(0, 0, W, H);
  return out.element;
}

const isImage = (o: FabricObject | undefined): o is FabricImage => !!o && o.type.toLowerCase() === 'image';

interface TextLike {
  _text?: string[];
  styles?: Record<string, unknown>;
  fill?: unknown;
  getStyleAtPosition?: (i: number) => { fill?: unknown; stroke?: unknown; textBackgroundColor?: unknown };
  setSelectionStyles?: (styles: Record<string, unknown>, start: number, end: number) => void;
}

function startValuesOf(o: FabricObject): StartValues {
  const clip = o.clipPath && !o.clipPath.absolutePositioned ? o.clipPath : undefined;
  const text = o as unknown as TextLike;
  return {
    opacity: o.opacity ?? 1,
    left: o.left ?? 0,
    top: o.top ?? 0,
    scaleX: o.scaleX ?? 1,
    scaleY: o.scaleY ?? 1,
    cropX: (o as FabricImage).cropX ?? 0,
    cropY: (o as FabricImage).cropY ?? 0,
    width: o.width ?? 0,
    height: o.height ?? 0,
    ...(clip ? { clip: { left: clip.left ?? 0, top: clip.top ?? 0, scaleX: clip.scaleX ?? 1, scaleY: clip.scaleY ?? 1 } } : {}),
    ...(Array.isArray(text._text) && text.styles ? { styles: JSON.stringify(text.styles) } : {}),
  };
}

function restoreStart(o: FabricObject, s: StartValues): void {
  o.set({ opacity: s.opacity, left: s.left, top: s.top, scaleX: s.scaleX, scaleY: s.scaleY, width: s.width, height: s.height });
  if (isImage(o)) o.set({ cropX: s.cropX, cropY: s.cropY });
  if (s.clip && o.clipPath) o.clipPath.set(s.clip);
  if (s.styles !== undefined) (o as unknown as TextLike).styles = JSON.parse(s.styles) as Record<string, unknown>;
}

function alphaColour(value: unknown, factor: number): string | null {
  if (typeof value !== 'string' || !value) return null;
  const c = new Color(value);
  return c.setAlpha(c.getAlpha() * factor).toRgba();
}

/** Shows the first `reveal` words; false when a character has no plain fill colour. */
function applyReveal(o: FabricObject, s: StartValues, reveal: number): boolean {
  const text = o as unknown as TextLike;
  const chars = text._text;
  if (!Array.isArray(chars) || !text.getStyleAtPosition || !text.setSelectionStyles) return false;
  text.styles = s.styles !== undefined ? (JSON.parse(s.styles) as Record<string, unknown>) : {};
  const alphas = revealAlphas(chars, reveal);
  const changes: { i: number; style: Record<string, unknown> }[] = [];
  for (let i = 0; i < chars.length; i++) {
    if (alphas[i] === 1) continue;
    const own = text.getStyleAtPosition(i);
    const fill = alphaColour(own.fill ?? text.fill, alphas[i]);
    if (fill === null) {
      text.styles = s.styles !== undefined ? (JSON.parse(s.styles) as Record<string, unknown>) : {};
      return false;
    }
    const style: Record<string, unknown> = { fill };
    const stroke = alphaColour(own.stroke ?? (o as { stroke?: unknown }).stroke, alphas[i]);
    if (stroke) style.stroke = stroke;
    const bg = alphaColour(own.textBackgroundColor ?? (o as { textBackgroundColor?: unknown }).textBackgroundColor, alphas[i]);
    if (bg) style.textBackgroundColor = bg;
    changes.push({ i, style });
  }
  for (const { i, style } of changes) text.setSelectionStyles(style, i, i + 1);
  o.dirty = true;
  return true;
}

function applyObjectFrame(scene: LoadedScene, f: ObjectFrame, wordsTotal: number): void {
  const o = scene.objects[f.index];
  const s = scene.starts.get(f.index);
  if (!o || !s) return;
  let opacity = s.opacity * f.opacity;
  if (f.reveal !== undefined) {
    const { shown, step } = revealStep(f.reveal);
    const key = `${shown}:${step}`;
    if (scene.reveals.get(f.index) !== key) {
      const done = applyReveal(o, s, f.reveal);
      scene.reveals.set(f.index, done ? key : 'fade');
    }
    if (scene.reveals.get(f.index) === 'fade') opacity *= Math.min(1, f.reveal / Math.max(1, wordsTotal));
  }
  // Opacity and position never touch an object's cached picture.
  o.set({ opacity, left: s.left + f.dx, top: s.top + f.dy });
  if (isImage(o) && (f.zoom !== 1 || o.cropX !== s.cropX || o.cropY !== s.cropY)) {
    const crop = kenBurnsCrop(s, f.zoom, f.panX, f.panY);
    o.set({ cropX: crop.cropX, cropY: crop.cropY, width: crop.width, height: crop.height, scaleX: crop.scaleX, scaleY: crop.scaleY });
    if (s.clip && o.clipPath) {
      o.clipPath.set({ left: s.clip.left / crop.z, top: s.clip.top / crop.z, scaleX: s.clip.scaleX / crop.z, scaleY: s.clip.scaleY / crop.z });
    }
    o.dirty = true;
  }
}

interface CachingObject {
  _cacheCanvas?: HTMLCanvasElement;
  _cacheContext?: Ctx2D | null;
  _createCacheCanvas(): void;
  _updateCacheCanvas(): boolean;
  dirty: boolean;
}

/**
 * Objects keep their cached pictures in canvases with pixels in memory, as
 * the scene's own: drawing a picture from an accelerated canvas into one in
 * memory reads it back from the graphics side each time (milliseconds an
 * object a frame). Groups' members draw into their group's picture.
 */
function cacheInMemory(o: FabricObject, reduced: boolean): void {
  const own = o as unknown as CachingObject & { drawObject(ctx: Ctx2D, ...rest: unknown[]): void };
  // A picture drawn anew is told, so a copy of it elsewhere is made again.
  const drawObject = own.drawObject;
  own.drawObject = function (this: CachingObject, ctx: Ctx2D, ...rest: unknown[]) {
    if (this._cacheCanvas && ctx === this._cacheContext) markDrawn(this._cacheCanvas);
    return drawObject.call(this, ctx, ...rest);
  };
  own._createCacheCanvas = function (this: CachingObject) {
    this._cacheCanvas = document.createElement('canvas');
    this._cacheContext = this._cacheCanvas.getContext('2d', { willReadFrequently: true });
    this._updateCacheCanvas();
    this.dirty = true;
  };
  if (reduced) {
    // A picture made far smaller than its source (a photo in a small frame)
    // is reduced with the costly filter once, or it aliases; a resize resets it.
    const update = own._updateCacheCanvas;
    own._updateCacheCanvas = function (this: CachingObject) {
      const changed = update.call(this);
      if (this._cacheContext) this._cacheContext.imageSmoothingQuality = 'high';
      return changed;
    };
  }
  const members = (o as unknown as { _objects?: FabricObject[] })._objects;
  if (Array.isArray(members)) for (const m of members) cacheInMemory(m, reduced);
}

/** What an object's own drawing depends on, of what the frames change (a change of its picture or look makes it dirty). */
function objectKey(o: FabricObject): string {
  const c = o.clipPath;
  const image = o as FabricImage;
  return `${o.left},${o.top},${o.scaleX},${o.scaleY},${o.angle},${o.skewX},${o.skewY},${o.flipX},${o.flipY},${o.opacity},${o.visible},${o.width},${o.height},${o.originX},${o.originY},${image.cropX},${image.cropY}` +
    (c ? `|${c.left},${c.top},${c.scaleX},${c.scaleY}` : '');
}

/**
 * Recording, an object unchanged since a frame before is written down as the
 * calls it made then: the canvas library's drawing of it is most of a
 * recorded frame's cost, and a card that only zooms or slides draws the same
 * objects inside another transform.
 */
function recordOnce(o: FabricObject, recorder: FrameRecorder): void {
  const render = o.render;
  o.render = function (this: FabricObject, ctx: Ctx2D) {
    recorder.reuse(ctx, this, this.dirty ? null : objectKey(this), () => render.call(this, ctx));
  };
}

function renderPage(scene: LoadedScene, ctx: Ctx2D, withoutBackground = false): void {
  const canvas = scene.canvas;
  const background = canvas.backgroundColor;
  if (withoutBackground) canvas.backgroundColor = '';
  try {
    canvas.renderCanvas(ctx, canvas.getObjects());
  } finally {
    canvas.backgroundColor = background;
  }
}

const opaqueImages = new WeakMap<object, boolean>();

/** Whether a decoded image has no see-through pixel, looked at once. */
function opaqueImage(element: unknown): boolean {
  if (!(element instanceof HTMLImageElement) || !element.complete || !element.naturalWidth) return false;
  let known = opaqueImages.get(element);
  if (known === undefined) {
    known = true;
    try {
      const { element: probe, ctx } = newCanvas(element.naturalWidth, element.naturalHeight);
      ctx.drawImage(element, 0, 0);
      known = canvasOpaque(ctx, probe.width, probe.height);
    } catch {
      known = false;
    }
    opaqueImages.set(element, known);
  }
  return known;
}

/** Whether an image with no see-through pixel is drawn plainly over all of a page of w x h (its units). */
function coversPage(o: FabricObject, w: number, h: number): boolean {
  if (!isImage(o) || o.visible === false || o.opacity !== 1 || o.angle || o.skewX || o.skewY || o.clipPath || o.shadow) return false;
  const image = o as FabricImage & { _filterScalingX?: number; _filterScalingY?: number };
  if (o.originX !== 'left' || o.originY !== 'top' || (o.globalCompositeOperation ?? 'source-over') !== 'source-over') return false;
  if (image.filters?.length || (image._filterScalingX ?? 1) !== 1 || (image._filterScalingY ?? 1) !== 1) return false;
  const element = image.getElement() as HTMLImageElement | undefined;
  if (!element || !(element instanceof HTMLImageElement)) return false;
  // The part of the picture drawn: its crop, cut at the picture's edge.
  const width = Math.min(image.width ?? 0, element.naturalWidth - Math.max(0, image.cropX ?? 0)) * (o.scaleX ?? 1);
  const height = Math.min(image.height ?? 0, element.naturalHeight - Math.max(0, image.cropY ?? 0)) * (o.scaleY ?? 1);
  const left = o.left ?? 0;
  const top = o.top ?? 0;
  return left <= 0 && top <= 0 && left + width >= w && top + height >= h && opaqueImage(element);
}

/** Whether a page's background colour is hidden under an opaque photo over all of it. */
function backgroundHidden(scene: LoadedScene): boolean {
  const { w, h } = scene.plan.renderSize;
  return scene.objects.some((o) => coversPage(o, w, h));
}

const margins = new WeakMap<HTMLCanvasElement, ReturnType<typeof transparentMargins>>();

/** A picture's fully transparent margins, found once. */
function clearMargins(picture: HTMLCanvasElement): ReturnType<typeof transparentMargins> {
  let m = margins.get(picture);
  if (!m) {
    const ctx = picture.getContext('2d', { willReadFrequently: true });
    m = ctx ? transparentMargins(ctx.getImageData(0, 0, picture.width, picture.height).data, picture.width, picture.height) : { left: 0, top: 0, right: 0, bottom: 0 };
    margins.set(picture, m);
  }
  return m;
}

/** What a page's drawing depends on: its scale and place, its objects' and clips' frame values. */
const pageKey = (frame: SceneFrame, sx: number, sy: number, x: number, y: number, width: number, height: number): string =>
  JSON.stringify([sx, sy, x, y, width, height, frame.objects, frame.videos]);

function disposeScene(scene: LoadedScene): void {
  scene.release?.();
  for (const clip of scene.clips) clip.reader.dispose();
  void scene.canvas.dispose();
}

/** Draws reel frames of one plan (or a later plan of the same size). */
export class ReelFrameRenderer {
  private current: ReelPlan;
  private readonly options: RendererOptions;
  private readonly maxLoaded: number;
  private output: HTMLCanvasElement;
  private outputCtx: Ctx2D;
  private scratch: { element: HTMLCanvasElement; ctx: Ctx2D };
  /** The share of the reel's size frames are drawn at. */
  private k: number;
  private queue: Promise<unknown> = Promise.resolve();
  private readonly loaded = new Map<number, LoadedScene>();
  private readonly loading = new Map<number, Promise<LoadedScene>>();
  /** Why a scene read ahead failed: told when the scene is needed, without reading it again. */
  private readonly failedAhead = new Map<number, unknown>();
  private generation = 0;
  private disposed = false;
  /** Shadows and backdrops by what they are made of: cards of one size share a shadow, a photo's backdrop outlives its scene. */
  private readonly pictures = new Map<string, HTMLCanvasElement | null>();

  private constructor(plan: ReelPlan, options: RendererOptions) {
    this.current = plan;
    this.options = options;
    this.maxLoaded = Math.max(1, options.maxLoadedScenes ?? 3);
    this.k = frameScale(options.scale);
    const { width: W, height: H } = plan.timeline;
    const out = this.surface(W * this.k, H * this.k, false);
    this.output = out.element;
    this.outputCtx = out.ctx;
    this.scratch = this.surface(W * this.k, H * this.k);
  }

  /** A canvas of the frame's, or the recorder's stand-in for one. */
  private surface(width: number, height: number, alpha = true, persistent = false): { element: HTMLCanvasElement; ctx: Ctx2D } {
    const recorder = this.options.recorder;
    return recorder ? recorder.surface(width, height, { alpha, persistent }) : newCanvas(width, height, alpha);
  }

  static async create(plan: ReelPlan, options: RendererOptions = {}): Promise<ReelFrameRenderer> {
    if (typeof document === 'undefined') throw new ReelRenderError('unsupported', translate('reel.render.appOnly'));
    throwIfAborted(options.signal);
    configureCanvasLibrary();
    const renderer = new ReelFrameRenderer(plan, options);
    await withAbortAndTimeout(loadFonts(plan.scenes.map((s) => s.canvas)), { signal: options.signal });
    return renderer;
  }

  get plan(): ReelPlan {
    return this.current;
  }

  get scale(): number {
    return this.k;
  }

  /** The size of the frames drawn now, in pixels. */
  get frameSize(): { width: number; height: number } {
    return { width: this.output.width, height: this.output.height };
  }

  /**
   * Draws later frames at another share of the reel's size: the loaded
   * scenes, their pictures and clips are made anew at it.
   */
  setScale(scale: number): Promise<void> {
    const k = frameScale(scale);
    return this.enqueue(async () => {
      if (k === this.k) return;
      this.generation++;
      this.loading.clear();
      this.failedAhead.clear();
      for (const scene of this.loaded.values()) disposeScene(scene);
      this.loaded.clear();
      this.pictures.clear();
      this.k = k;
      const { width: W, height: H } = this.current.timeline;
      const out = this.surface(W * k, H * k, false);
      this.output = out.element;
      this.outputCtx = out.ctx;
      this.scratch = this.surface(W * k, H * k);
    });
  }

  /** Takes a new plan of the same size; equal scenes stay loaded. */
  setPlan(plan: ReelPlan): Promise<void> {
    if (plan.timeline.width !== this.current.timeline.width || plan.timeline.height !== this.current.timeline.height) {
      return Promise.reject(new ReelRenderError('render-failed', translate('reel.render.sizeChanged')));
    }
    return this.enqueue(async () => {
      const known = new Set(this.current.scenes.map((s) => s.canvas));
      await withAbortAndTimeout(loadFonts(plan.scenes.map((s) => s.canvas).filter((c) => !known.has(c))), { signal: this.options.signal });
      const old = this.current;
      this.generation++;
      this.loading.clear();
      this.failedAhead.clear();
      const matches = matchScenes(old, plan, [...this.loaded.keys()]);
      const kept = new Map<number, LoadedScene>();
      for (const [index, scene] of this.loaded) {
        const to = matches.get(index);
        if (to === undefined) {
          disposeScene(scene);
          continue;
        }
        for (const [i, s] of scene.starts) {
          const o = scene.objects[i];
          if (o) restoreStart(o, s);
        }
        scene.reveals.clear();
        scene.drawnKey = null;
        scene.lastKey = null;
        scene.plan = plan.scenes[to];
        this.takeStarts(scene);
        if (this.options.sequential) {
          for (const clip of scene.clips) clip.reader.useSequence(clipFrameTimes(plan, to, clip.id));
        }
        kept.set(to, scene);
      }
      this.loaded.clear();
      for (const [i, s] of kept) this.loaded.set(i, s);
      this.current = plan;
    });
  }

  renderFrame(t: number): Promise<HTMLCanvasElement> {
    return this.enqueue(() => this.draw(t));
  }

  renderFrameIndex(frame: number): Promise<HTMLCanvasElement> {
    return this.renderFrame(frame / this.current.timeline.fps);
  }

  /** Starts loading the scenes around t. */
  prefetch(t: number): void {
    if (this.disposed) return;
    for (const i of scenesToPrefetch(this.current, t)) this.sceneAt(i).catch(() => {});
  }

  dispose(): void {
    if (this.disposed) return;
    this.disposed = true;
    this.generation++;
    for (const scene of this.loaded.values()) disposeScene(scene);
    this.loaded.clear();
    this.loading.clear();
    this.failedAhead.clear();
    this.pictures.clear();
  }

  private picture(key: string, make: () => HTMLCanvasElement | null): HTMLCanvasElement | null {
    if (this.pictures.has(key)) {
      const known = this.pictures.get(key) ?? null;
      this.pictures.delete(key);
      this.pictures.set(key, known);
      return known;
    }
    const made = make();
    if (made) markDrawn(made);
    this.pictures.set(key, made);
    while (this.pictures.size > MAX_KEPT_PICTURES) this.pictures.delete(this.pictures.keys().next().value as string);
    return made;
  }

  private enqueue<T>(work: () => Promise<T>): Promise<T> {
    const run = this.queue.then(() => {
      if (this.disposed) throw closedError();
      throwIfAborted(this.options.signal);
      return work();
    });
    this.queue = run.catch(() => {});
    return run;
  }

  private async draw(t: number): Promise<HTMLCanvasElement> {
    this.options.recorder?.beginFrame();
    const plan = this.current;
    const state = frameState(plan, t);
    const visible = state.scenes.map((s) => s.sceneIndex);
    if (this.options.sequential) {
      // The next scene is read while this one is drawn. Its reading waits
      // on files, images and the video decoder: a turn of the event loop a
      // frame lets that go on between frames drawn back to back.
      if ([...this.loading.keys()].some((i) => !visible.includes(i))) await nextTask();
    }
    const scenes: LoadedScene[] = [];
    for (const f of state.scenes) scenes.push(await this.sceneAt(f.sceneIndex));
    if (this.options.sequential) {
      // Read once the way into this scene is over (its frames draw two scenes
      // and cost the most), or a second before the next one starts.
      const last = Math.max(-1, ...visible);
      const next = plan.scenes[last + 1];
      if (next && (visible.length === 1 || next.start <= t + 1)) this.readAhead(last + 1);
    }
    const { width: W, height: H } = this.output;
    const k = this.k;
    const out = this.outputCtx;
    out.setTransform(1, 0, 0, 1, 0, 0);
    out.globalAlpha = 1;
    // Every scene covers the whole frame, so black is needed only where
    // scenes move or fade (or there is none).
    const single = state.scenes.length === 1 && state.scenes[0].opacity >= 1 && state.scenes[0].offsetX === 0 && state.scenes[0].offsetY === 0;
    if (!single) {
      out.fillStyle = '#000000';
      out.fillRect(0, 0, W, H);
    }
    for (let i = 0; i < scenes.length; i++) {
      const frame = state.scenes[i];
      const alpha = Math.min(1, Math.max(0, frame.opacity));
      if (alpha <= 0) continue;
      if (alpha === 1) {
        // Opaque: drawn straight into the frame at its offset.
        await this.drawScene(scenes[i], frame, out, frame.offsetX * k, frame.offsetY * k);
        continue;
      }
      await this.drawScene(scenes[i], frame, this.scratch.ctx, 0, 0);
      out.setTransform(1, 0, 0, 1, 0, 0);
      out.globalAlpha = alpha;
      out.drawImage(this.scratch.element, frame.offsetX * k, frame.offsetY * k);
      out.globalAlpha = 1;
    }
    out.setTransform(1, 0, 0, 1, 0, 0);
    for (const i of scenesToUnload([...this.loaded.keys()], visible, !!this.options.sequential, this.maxLoaded)) {
      const scene = this.loaded.get(i);
      this.loaded.delete(i);
      if (scene) disposeScene(scene);
    }
    return this.output;
  }

  private async drawScene(scene: LoadedScene, frame: SceneFrame, ctx: Ctx2D, dx: number, dy: number): Promise<void> {
    const plan = scene.plan;
    for (const f of frame.objects) {
      const anim = plan.objects.find((a) => a.index === f.index);
      applyObjectFrame(scene, f, anim?.words ?? 0);
    }
    for (const v of frame.videos) {
      const clip = scene.clips.find((c) => c.id === v.layerId);
      if (!clip) continue;
      const picture = await clip.reader.frameAt(v.sourceTime);
      if (picture && clip.image.getElement() !== picture) clip.image.setElement(picture as HTMLCanvasElement);
      clip.image.dirty = true;
    }
    const k = this.k;
    // The frame's size in pixels (W, H at scale k) and the canvas's own.
    const W = this.current.timeline.width * k;
    const H = this.current.timeline.height * k;
    const { width: outW, height: outH } = ctx.canvas;
    ctx.setTransform(1, 0, 0, 1, dx, dy);
    ctx.globalAlpha = 1;
    // Composites scale by little: bilinear is as sharp here as the costly filter.
    ctx.imageSmoothingQuality = 'low';
    const cam = frame.camera;
    if (plan.mode === 'card' && plan.card) {
      const card = scaledCard(plan.card, k);
      const backdropColour = plan.backdrop.kind === 'color' ? plan.backdrop.color : plan.backdrop.fallback;
      const cx = card.x + card.width / 2;
      const cy = card.y + card.height / 2;
      const w = card.width * cam;
      const h = card.height * cam;
      const x = cx - w / 2;
      const y = cy - h / 2;
      const radius = card.radius * cam;
      // An opaque card hides what lies under its middle: the backdrop and the
      // shadow are drawn around it only (the frame's pixels are the same).
      const hidden = scene.opaque ? coveredRect(x, y, w, h, radius, dx, dy) : null;
      const under = hidden ? { ...hidden, x: hidden.x + dx, y: hidden.y + dy } : null;
      ctx.setTransform(1, 0, 0, 1, 0, 0);
      // A sliding scene keeps to its place: its backdrop, larger than the
      // frame, and its shadow would reach over the scene beside it.
      const area = dx !== 0 || dy !== 0 ? { x: Math.round(dx), y: Math.round(dy), width: outW, height: outH } : { x: 0, y: 0, width: outW, height: outH };
      ctx.save();
      if (dx !== 0 || dy !== 0) clipTo(ctx, area.x, area.y, area.width, area.height);
      // Each part around the middle through a plain rectangle: cheaper than
      // one clip with a hole, and the same pixels.
      const around = rects(rectMinus(area, under));
      if (scene.backdrop) {
        // Scaled by at least 1.08 and moved by far less: it covers the frame.
        // Blurred this much, neighbouring pixels differ by under a level, so
        // the nearest pixel looks the same as smoothing at a third of the cost.
        // A smaller frame's pixels differ by more: there it is smoothed.
        const s = frame.backdrop.scale;
        const bx = W / 2 + frame.backdrop.x * k;
        const by = H / 2 + frame.backdrop.y * k;
        drawNamed(ctx, 'backdropParts', around, dx, dy, scene.backdrop, k < 1, bx - (W * s) / 2, by - (H * s) / 2, W * s, H * s);
      } else {
        drawNamed(ctx, 'colourParts', around, dx, dy, backdropColour, outW, outH);
      }
      const g = cardShadowGeometry(card);
      // The shadow grows with the card by its middle: unscaled copies of its
      // parts, far cheaper than a scaled picture (its blur stays as made).
      const pieces = scene.shadow ? stretchedPieces(scene.shadow.width, scene.shadow.height, shadowCorner(g.pad, card.radius), Math.round(w - card.width), Math.round(h - card.height)) : null;
      if (scene.shadow && !pieces) {
        ctx.save();
        ctx.beginPath();
        ctx.rect(area.x, area.y, area.width, area.height);
        if (under) ctx.rect(under.x, under.y, under.width, under.height);
        ctx.clip('evenodd');
        ctx.setTransform(1, 0, 0, 1, dx, dy);
        ctx.drawImage(scene.shadow, x - g.pad * cam, y - g.pad * cam, scene.shadow.width * cam, scene.shadow.height * cam);
        ctx.restore();
      }
      if (scene.shadow && pieces) {
        const sx = Math.round(x + dx - g.pad);
        const sy = Math.round(y + dy - g.pad);
        // Its fully clear rim (within the kept corners) is left out: drawing it would change nothing.
        const corner = shadowCorner(g.pad, card.radius);
        const clear = clearMargins(scene.shadow);
        const m = { left: Math.min(corner, clear.left), top: Math.min(corner, clear.top), right: Math.min(corner, clear.right), bottom: Math.min(corner, clear.bottom) };
        const seen = intersectRect(area, {
          x: sx + m.left,
          y: sy + m.top,
          width: scene.shadow.width + Math.round(w - card.width) - m.left - m.right,
          height: scene.shadow.height + Math.round(h - card.height) - m.top - m.bottom,
        });
        const list: number[] = [];
        for (const p of pieces) {
          const piece = seen && intersectRect({ x: sx + p.tx, y: sy + p.ty, width: p.width, height: p.height }, seen);
          if (!piece) continue;
          for (const r of rectMinus(piece, under)) list.push(p.sx + r.x - sx - p.tx, p.sy + r.y - sy - p.ty, r.width, r.height, r.x, r.y);
        }
        if (list.length) drawNamed(ctx, 'copies', scene.shadow, list);
      }
      ctx.restore();
      // The page is drawn at the card's size and sub-pixel place: its middle
      // straight, only the rim through the page canvas and the rounded,
      // smoothed clip (the page's own edge is not smoothed twice).
      ctx.setTransform(1, 0, 0, 1, 0, 0);
      const px = x + dx;
      const py = y + dy;
      const left = Math.floor(px);
      const top = Math.floor(py);
      const bw = Math.ceil(px + w) - left;
      const bh = Math.ceil(py + h) - top;
      const sx = w / plan.renderSize.w;
      const sy = h / plan.renderSize.h;
      // Only the rounded corners and the edges' outer pixels need the
      // rounded clip; the cross between them is drawn straight.
      const middle = coveredCross(px, py, w, h, radius);
      const key = pageKey(frame, sx, sy, px - left, py - top, bw, bh);
      const still = key === scene.lastKey;
      scene.lastKey = key;
      const bands = middle ? rectMinusAll({ x: left, y: top, width: bw, height: bh }, middle) : [];
      if (middle && scene.opaque && !still) {
        // A page that changes: its middle drawn straight into the frame (no
        // copy), the page canvas only around it for the rim.
        ctx.save();
        ctx.beginPath();
        for (const r of middle) ctx.rect(r.x, r.y, r.width, r.height);
        ctx.clip();
        const k = scene.scale;
        if (k < 1) ctx.imageSmoothingQuality = 'high';
        ctx.setTransform(sx / k, 0, 0, sy / k, px, py);
        // Its background is left out where an opaque photo covers the page: the cross lies inside the photo's opaque pixels.
        renderPage(scene, ctx, backgroundHidden(scene));
        ctx.restore();
        this.paintPage(scene, frame, sx, sy, px - left, py - top, bw, bh, bands.map((r) => ({ ...r, x: r.x - left, y: r.y - top })));
      } else {
        this.paintPage(scene, frame, sx, sy, px - left, py - top, bw, bh);
        if (middle) drawNamed(ctx, 'copies', scene.element, middle.flatMap((r) => [r.x - left, r.y - top, r.width, r.height, r.x, r.y]));
      }
      if (!middle) {
        ctx.save();
        roundRectPath(ctx, px, py, w, h, radius);
        ctx.clip();
        ctx.drawImage(scene.element, 0, 0, bw, bh, left, top, bw, bh);
        ctx.restore();
      }
      if (bands.length) drawNamed(ctx, 'rimBands', scene.element, rects(bands), left, top, px, py, w, h, radius);
    } else {
      // The page covers the frame (camera >= 1), drawn zoomed at the frame's
      // size; the frame takes it at whole pixels. Black shows only through a
      // see-through page.
      const w = W * cam;
      const h = H * cam;
      const size = plan.renderSize;
      const sx = w / size.w;
      const sy = h / size.h;
      const ox = Math.round(dx);
      const oy = Math.round(dy);
      ctx.setTransform(1, 0, 0, 1, 0, 0);
      const key = pageKey(frame, sx, sy, (W - w) / 2, (H - h) / 2, outW, outH);
      const still = key === scene.lastKey;
      scene.lastKey = key;
      if (!still) {
        // A page that changes is drawn straight into its place in the frame.
        ctx.save();
        ctx.beginPath();
        ctx.rect(ox, oy, outW, outH);
        ctx.clip();
        if (!scene.opaque) {
          ctx.fillStyle = '#000000';
          ctx.fillRect(ox, oy, outW, outH);
        }
        const k = scene.scale;
        ctx.setTransform(sx / k, 0, 0, sy / k, ox + (W - w) / 2, oy + (H - h) / 2);
        renderPage(scene, ctx);
        ctx.restore();
        return;
      }
      this.paintPage(scene, frame, sx, sy, (W - w) / 2, (H - h) / 2, outW, outH);
      if (!scene.opaque) {
        ctx.fillStyle = '#000000';
        ctx.fillRect(ox, oy, outW, outH);
      }
      // The whole-picture form is the fast copy.
      if (scene.element.width === outW && scene.element.height === outH) ctx.drawImage(scene.element, ox, oy);
      else ctx.drawImage(scene.element, 0, 0, outW, outH, ox, oy, outW, outH);
    }
  }

  /**
   * Draws the page into its scene canvas scaled by (sx, sy) and placed at
   * (x, y), within width x height from the corner. The same frame values as
   * last time leave the drawing as it is.
   */
  private paintPage(scene: LoadedScene, frame: SceneFrame, sx: number, sy: number, x: number, y: number, width: number, height: number, parts?: Rect[]): void {
    const key = pageKey(frame, sx, sy, x, y, width, height) + (parts ? JSON.stringify(parts) : '');
    if (scene.drawnKey === key) return;
    scene.drawnKey = null;
    const el = scene.element;
    // Grows only: resizing a canvas clears it and costs its memory anew.
    if (el.width < width || el.height < height) {
      el.width = Math.max(el.width, width);
      el.height = Math.max(el.height, height);
    }
    this.options.recorder?.beginPaint(el);
    const c = scene.ctx;
    c.setTransform(1, 0, 0, 1, 0, 0);
    const size = scene.plan.renderSize;
    const full = x <= 0 && y <= 0 && x + sx * size.w >= width && y + sy * size.h >= height;
    if (!scene.opaque) {
      c.clearRect(0, 0, width, height);
    } else if (!full) {
      // An opaque page covers all but the pixels its edges cross. They get
      // its colour whole: the card's clip alone smooths its edge.
      const edge = 2;
      c.fillStyle = scene.canvas.backgroundColor as string;
      c.fillRect(0, 0, width, edge);
      c.fillRect(0, height - edge, width, edge);
      c.fillRect(0, 0, edge, height);
      c.fillRect(width - edge, 0, edge, height);
    }
    // The canvas's viewport zooms by k (so cached pictures are made at the
    // frame's scale); the rest of the scale is this transform's.
    const k = scene.scale;
    // Pictures drawn uncached (a zooming photo) shrink a lot in a small frame.
    if (k < 1) c.imageSmoothingQuality = 'high';
    if (parts) {
      c.save();
      c.beginPath();
      for (const r of parts) c.rect(r.x, r.y, r.width, r.height);
      c.clip();
    }
    c.setTransform(sx / k, 0, 0, sy / k, x, y);
    renderPage(scene, c);
    if (parts) c.restore();
    c.setTransform(1, 0, 0, 1, 0, 0);
    scene.drawnKey = key;
  }

  private readAhead(index: number): void {
    if (index >= this.current.scenes.length || this.loaded.has(index) || this.loading.has(index) || this.failedAhead.has(index)) return;
    const generation = this.generation;
    this.sceneAt(index).catch((err: unknown) => {
      if (generation === this.generation && !this.disposed) this.failedAhead.set(index, err);
    });
  }

  /** The loaded scene, loading it once however often it is asked for. */
  private sceneAt(index: number): Promise<LoadedScene> {
    const ready = this.loaded.get(index);
    if (ready) return Promise.resolve(ready);
    if (this.failedAhead.has(index)) {
      const err = this.failedAhead.get(index);
      this.failedAhead.delete(index);
      return Promise.reject(err);
    }
    let pending = this.loading.get(index);
    if (!pending) {
      const generation = this.generation;
      const plan = this.current;
      pending = this.loadScene(plan, index).then(
        (scene) => {
          if (this.disposed || generation !== this.generation) {
            disposeScene(scene);
            throw closedError();
          }
          this.loading.delete(index);
          this.loaded.set(index, scene);
          return scene;
        },
        (err: unknown) => {
          if (generation === this.generation) this.loading.delete(index);
          throw err;
        },
      );
      this.loading.set(index, pending);
    }
    return withAbortAndTimeout(pending, { signal: this.options.signal });
  }

  private takeStarts(scene: LoadedScene): void {
    for (const anim of scene.plan.objects) {
      const o = scene.objects[anim.index];
      if (!o || scene.starts.has(anim.index)) continue;
      scene.starts.set(anim.index, startValuesOf(o));
      // A zooming image changes its crop every frame: a cached copy would be
      // made anew each time. Others keep theirs (fading and moving reuse it;
      // a word reveal re-makes it only when its step changes).
      if (anim.effect === 'ken-burns') o.objectCaching = false;
    }
  }

  private async loadScene(plan: ReelPlan, index: number): Promise<LoadedScene> {
    const sp = plan.scenes[index];
    if (!sp) throw new ReelRenderError('invalid', translate('reel.render.closed'));
    const signal = this.options.signal;
    const k = this.k;
    const recorder = this.options.recorder;
    const own = newCanvas(sp.renderSize.w * k, sp.renderSize.h * k);
    // Recording, the page is drawn into the recorder's surface; the canvas library keeps its canvas.
    const { element, ctx } = recorder ? this.surface(sp.renderSize.w * k, sp.renderSize.h * k, true, true) : own;
    const canvas = new StaticCanvas(own.element, {
      width: sp.renderSize.w * k,
      height: sp.renderSize.h * k,
      enableRetinaScaling: false,
      renderOnAddRemove: false,
    });
    // The scene canvas is cleared here before each drawing, only where the page leaves it uncovered.
    (canvas as unknown as { clearContext(ctx: Ctx2D): void }).clearContext = () => {};
    const scene: LoadedScene = { plan: sp, element, ctx, canvas, drawnKey: null, lastKey: null, objects: [], starts: new Map(), reveals: new Map(), clips: [], backdrop: null, shadow: null, opaque: false, scale: k };
    if (recorder) scene.release = () => recorder.forget(element);
    try {
      try {
        await canvas.loadFromJSON(sp.canvas, undefined, { signal });
        if (k !== 1) canvas.setViewportTransform([k, 0, 0, k, 0, 0]);
        await decodeImages(canvas.getObjects());
      } catch (err) {
        if (isAbortError(err) || signal?.aborted) throw abortError();
        throw new ReelRenderError('media-unreadable', translate('reel.render.pageUndrawable', { page: sp.name }), { cause: err });
      }
      throwIfAborted(signal);
      scene.objects = [...canvas.getObjects()];
      for (const o of scene.objects) cacheInMemory(o, k < 1);
      if (recorder) for (const o of scene.objects) recordOnce(o, recorder);
      const bg = canvas.backgroundColor;
      scene.opaque = typeof bg === 'string' && bg !== '' && new Color(bg).getAlpha() === 1;
      // Its photos are looked at for see-through pixels now, not in its first frame.
      if (sp.mode === 'card' && scene.opaque) for (const o of scene.objects) if (isImage(o)) opaqueImage(o.getElement());
      this.takeStarts(scene);
      const W = Math.max(1, Math.round(plan.timeline.width * k));
      const H = Math.max(1, Math.round(plan.timeline.height * k));
      if (sp.mode === 'card' && sp.card) {
        const card = scaledCard(sp.card, k);
        scene.shadow = this.picture(`shadow ${card.width} ${card.height} ${card.radius}`, () => makeShadow(card));
        if (sp.backdrop.kind === 'photo') {
          const lead = scene.objects[sp.backdrop.objectIndex];
          const make = () => {
            try {
              return isImage(lead) ? makeBackdrop(lead, W, H, plan.timeline.width, plan.timeline.height) : null;
            } catch {
              return null;
            }
          };
          const src = isImage(lead) ? lead.getSrc() : '';
          scene.backdrop = src && isImage(lead)
            ? this.picture(`backdrop ${W} ${H} ${lead.cropX ?? 0} ${lead.cropY ?? 0} ${lead.width} ${lead.height} ${src}`, make)
            : make();
        }
      }
      if (recorder) {
        // What its frames draw from unchanged: the shadow, the backdrop, photos drawn without a cached picture.
        const photos = scene.objects.filter((o) => isImage(o) && o.objectCaching === false && o.visible !== false).map((o) => (o as FabricImage).getElement());
        const letGo = recorder.hold([scene.shadow, scene.backdrop, ...photos].filter((p): p is HTMLCanvasElement | HTMLImageElement => !!p));
        const release = scene.release;
        scene.release = () => {
          release?.();
          letGo();
        };
      }
      await this.loadClips(plan, scene);
      return scene;
    } catch (err) {
      disposeScene(scene);
      throw err;
    }
  }

  /** Recording, a clip's frames are drawn into the recorder's surfaces too (their decoded frames go to the workers). */
  private clipCanvases(scene: LoadedScene): FrameCanvases | undefined {
    const recorder = this.options.recorder;
    if (!recorder) return undefined;
    const made: HTMLCanvasElement[] = [];
    const release = scene.release;
    scene.release = () => {
      release?.();
      for (const element of made) recorder.forget(element);
    };
    return {
      make: (width, height, alpha) => {
        const surface = recorder.surface(width, height, { alpha, persistent: true });
        made.push(surface.element);
        return surface;
      },
      begin: (element) => recorder.beginPaint(element),
      taken: () => recorder.framesTaken(),
    };
  }

  private async openReader(video: PlannedVideo, size: { width: number; height: number }, label: string, canvases?: FrameCanvases): Promise<VideoFrameReader> {
    const resolve = this.options.resolveMedia;
    if (!resolve) throw new ReelRenderError('media-missing', translate('reel.render.videoUnavailable'));
    let source;
    try {
      source = await resolve({ assetId: video.assetId, kind: 'video' }, this.options.signal);
    } catch (err) {
      if (isAbortError(err)) throw err;
      throw new ReelRenderError('media-missing', translate('reel.media.missingInBank', { name: video.name || translate('reel.media.video') }), { cause: err });
    }
    return VideoFrameReader.open(source, { ...size, fit: video.fit }, label, {
      signal: this.options.signal,
      timeoutMs: this.options.mediaTimeoutMs,
      canvases,
    });
  }

  private async loadClips(plan: ReelPlan, scene: LoadedScene): Promise<void> {
    const sp = scene.plan;
    if (sp.videos.length === 0) return;
    if (!this.options.resolveMedia && !this.options.seekerFor) throw new ReelRenderError('media-missing', translate('reel.render.videoUnavailable'));
    for (const video of sp.videos) {
      const label = mediaLabel(video.name);
      const slot = video.objectIndex >= 0 ? scene.objects[video.objectIndex] : undefined;
      // Decoded at the size the clip takes in the frame; the picture is scaled back to page units.
      const k = scene.scale;
      const box = slot
        ? { width: (slot.width ?? 0) * Math.abs(slot.scaleX ?? 1), height: (slot.height ?? 0) * Math.abs(slot.scaleY ?? 1) }
        : { width: sp.renderSize.w, height: sp.renderSize.h };
      const size = { width: box.width * k, height: box.height * k };
      const seeker = this.options.seekerFor?.(video.assetId) ?? null;
      const canvases = this.clipCanvases(scene);
      const reader = seeker
        ? VideoFrameReader.over(seeker, { ...size, fit: video.fit }, label, { signal: this.options.signal, timeoutMs: this.options.mediaTimeoutMs, canvases })
        : await this.openReader(video, size, label, canvases);
      try {
        if (this.options.sequential) {
          reader.useSequence(clipFrameTimes(plan, sp.index, video.id));
          // Read ahead of its scene, so its decoder starts while the scene before is drawn.
          reader.prime();
        }
        const placeholder = newCanvas(size.width, size.height).element;
        const image = new FabricImage(placeholder, {
          left: slot ? slot.left : 0,
          top: slot ? slot.top : 0,
          originX: slot ? slot.originX : 'left',
          originY: slot ? slot.originY : 'top',
          angle: slot ? slot.angle : 0,
          opacity: slot ? slot.opacity : 1,
          objectCaching: false,
        });
        if (k !== 1) image.set({ scaleX: box.width / image.width, scaleY: box.height / image.height });
        if (slot?.clipPath) {
          const clip = (await slot.clipPath.clone()) as FabricObject;
          if (!clip.absolutePositioned) {
            const sx = slot.scaleX ?? 1;
            const sy = slot.scaleY ?? 1;
            // In the picture's own units (the frame's pixels at a scale below 1).
            const ix = k === 1 ? sx : sx * (image.width / Math.max(1e-6, box.width));
            const iy = k === 1 ? sy : sy * (image.height / Math.max(1e-6, box.height));
            clip.set({ left: (clip.left ?? 0) * ix, top: (clip.top ?? 0) * iy, scaleX: (clip.scaleX ?? 1) * ix, scaleY: (clip.scaleY ?? 1) * iy });
          }
          image.clipPath = clip;
        }
        const below = scene.objects[video.insertBefore];
        const at = below ? scene.canvas.getObjects().indexOf(below) : -1;
        if (at >= 0) scene.canvas.insertAt(at, image);
        else scene.canvas.add(image);
        if (slot) slot.visible = false;
        scene.clips.push({ id: video.id, reader, image });
      } catch (err) {
        reader.dispose();
        throw err;
      }
    }
  }
}

async function loadFonts(canvases: readonly string[]): Promise<void> {
  for (const json of new Set(canvases)) await ensureCanvasFonts(json);
}
