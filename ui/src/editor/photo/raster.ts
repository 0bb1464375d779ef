// Raster edits: an image's displayed pixels copied into a drawing canvas that
// becomes its source while a stroke or a selection action paints into it, and
// encoded once when the edit commits. Dabs of the eraser, dodge and burn and
// the clone stamp are drawn from one reused stamp canvas.
import { Point as FabricPoint, util, type FabricImage } from 'fabric';
import { translate } from '../../i18n';
import { NEUTRAL_ADJUST, blobToDataUrl, type PhotoAdjust } from '../../project';
import { isImage } from '../adjust/canvasAdjust';
import type { EditorController } from '../controller/EditorController';
import { applyAdjust } from '../controller/photoAdjust';
import { DODGE_STRENGTH, dabSolidRadius, isUpright, type Point } from './rules';

export interface RasterEdit {
  target: FabricImage;
  canvas: HTMLCanvasElement;
  ctx: CanvasRenderingContext2D;
  width: number;
  height: number;
  last: Point | null;
  label: string;
  kept: Placement;
  /** What the canvas shows while a stroke paints: the pixels at the size they are seen. */
  preview: { canvas: HTMLCanvasElement; ctx: CanvasRenderingContext2D; scale: number } | null;
}

interface Placement {
  width: number;
  height: number;
  scaleX: number;
  scaleY: number;
  cropX: number;
  cropY: number;
  objectCaching: boolean;
}

// Below this share of its pixels on screen a stroke shows a copy at screen size:
// drawing a photo of 5 megapixels anew every frame would not keep up.
const PREVIEW_BELOW = 0.75;

const openEdits = new WeakMap<EditorController, RasterEdit>();
const commitListeners = new WeakMap<EditorController, Set<() => void>>();

export const rasterEditOf = (editor: EditorController) => openEdits.get(editor) ?? null;

/** Told whenever a raster edit of the session commits (the subject overlay goes). */
export function onRasterCommit(editor: EditorController, listener: () => void): () => void {
  let set = commitListeners.get(editor);
  if (!set) commitListeners.set(editor, (set = new Set()));
  set.add(listener);
  return () => void set!.delete(listener);
}

/** The image photo tools work on: a selected image layer, else the base image. */
export function photoTarget(editor: EditorController): FabricImage | null {
  const active = editor.canvas?.getActiveObject();
  if (active && !active.pxmKind && isImage(active)) return active as FabricImage;
  return editor.base;
}

interface ElementHolder {
  _originalElement?: CanvasImageSource;
  getElement(): CanvasImageSource;
}

export function naturalSize(image: FabricImage): { width: number; height: number } {
  const el = (image as unknown as ElementHolder)._originalElement ?? image.getElement();
  const w = (el as HTMLImageElement).naturalWidth || (el as HTMLCanvasElement).width || 0;
  const h = (el as HTMLImageElement).naturalHeight || (el as HTMLCanvasElement).height || 0;
  return { width: w, height: h };
}

/** A page point in the image's own pixels (its crop, scale, flips and position undone). */
export function imagePixelAt(image: FabricImage, p: Point): Point {
  const local = util.transformPoint(new FabricPoint(p.x, p.y), util.invertTransform(image.calcTransformMatrix()));
  return { x: local.x + image.width / 2 + (image.cropX ?? 0), y: local.y + image.height / 2 + (image.cropY ?? 0) };
}

/** A page point in the pixels an open edit paints (its preview, if any, undone). */
export function editPixelAt(edit: RasterEdit, p: Point): Point {
  const q = imagePixelAt(edit.target, p);
  const f = edit.preview?.scale ?? 1;
  return { x: q.x / f, y: q.y / f };
}

/** An image pixel on the page. */
export function pagePointOf(image: FabricImage, p: Point): Point {
  const local = new FabricPoint(p.x - image.width / 2 - (image.cropX ?? 0), p.y - image.height / 2 - (image.cropY ?? 0));
  const out = util.transformPoint(local, image.calcTransformMatrix());
  return { x: out.x, y: out.y };
}

function unknownKeys(adjust: PhotoAdjust): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const [k, v] of Object.entries(adjust)) if (!(k in NEUTRAL_ADJUST)) out[k] = v;
  return out;
}

/** How many of its own pixels per screen pixel an image is seen at. */
function screenScale(editor: EditorController, image: FabricImage): number {
  const ratio = editor.canvas?.getRetinaScaling() ?? 1;
  return (editor.view.zoom || 1) * Math.max(Math.abs(image.scaleX ?? 1), Math.abs(image.scaleY ?? 1)) * ratio;
}

/**
 * Opens a raster edit on the target (the photo target by default); null when
 * none can be opened. A stroke asks for a preview: the canvas then shows a
 * copy at screen size that each dab updates.
 */
export function beginRasterEdit(
  editor: EditorController,
  label: string,
  target: FabricImage | null = photoTarget(editor),
  options: { preview?: boolean } = {},
): RasterEdit | null {
  if (!target || openEdits.has(editor) || !editor.canvas) return null;
  if (!isUpright(target.angle)) {
    editor.env.toast(translate('editor.toast.straightenFirst'));
    return null;
  }
  const { width, height } = naturalSize(target);
  if (!width || !height) return null;
  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  const ctx = canvas.getContext('2d', { willReadFrequently: true });
  if (!ctx) return null;
  // The pixels as they are shown, filters included.
  ctx.drawImage(target.getElement(), 0, 0, width, height);
  const kept: Placement = {
    width: target.width,
    height: target.height,
    scaleX: target.scaleX ?? 1,
    scaleY: target.scaleY ?? 1,
    cropX: target.cropX ?? 0,
    cropY: target.cropY ?? 0,
    objectCaching: target.objectCaching !== false,
  };
  const k = Math.min(1, screenScale(editor, target));
  let preview: RasterEdit['preview'] = null;
  if (options.preview && k < PREVIEW_BELOW) {
    const p = document.createElement('canvas');
    p.width = Math.max(1, Math.round(width * k));
    p.height = Math.max(1, Math.round(height * k));
    // Every canvas a stroke draws on lives in memory: moving pixels between a
    // memory canvas and an accelerated one costs an upload of the whole canvas.
    const pctx = p.getContext('2d', { willReadFrequently: true });
    if (pctx) {
      pctx.imageSmoothingQuality = 'high';
      pctx.drawImage(canvas, 0, 0, p.width, p.height);
      preview = { canvas: p, ctx: pctx, scale: p.width / width };
    }
  }
  editor.withMuted(() => {
    target.filters = [];
    if (preview) {
      const f = preview.scale;
      target.setElement(preview.canvas, { width: kept.width * f, height: kept.height * f });
      target.set({ scaleX: kept.scaleX / f, scaleY: kept.scaleY / f, cropX: kept.cropX * f, cropY: kept.cropY * f });
    } else {
      target.setElement(canvas, { width: kept.width, height: kept.height });
    }
    target.objectCaching = false;
  });
  if (target === editor.base) {
    applyAdjust(editor, { ...NEUTRAL_ADJUST, ...unknownKeys(editor.adjust) });
    editor.ui.setState({ autoOn: false });
  }
  const edit: RasterEdit = { target, canvas, ctx, width, height, last: null, label, kept, preview };
  openEdits.set(editor, edit);
  return edit;
}

/** Shows what the edit painted so far; with a preview only the changed area is copied into it. */
export function redrawEdit(editor: EditorController, edit: RasterEdit, changed?: { x: number; y: number; w: number; h: number }): void {
  const p = edit.preview;
  if (p) {
    const area = changed ?? { x: 0, y: 0, w: edit.width, h: edit.height };
    const x0 = Math.max(0, Math.floor(area.x));
    const y0 = Math.max(0, Math.floor(area.y));
    const x1 = Math.min(edit.width, Math.ceil(area.x + area.w));
    const y1 = Math.min(edit.height, Math.ceil(area.y + area.h));
    if (x1 > x0 && y1 > y0) {
      const f = p.scale;
      const px0 = Math.floor(x0 * f);
      const py0 = Math.floor(y0 * f);
      const px1 = Math.min(p.canvas.width, Math.ceil(x1 * f));
      const py1 = Math.min(p.canvas.height, Math.ceil(y1 * f));
      const sx = px0 / f;
      const sy = py0 / f;
      const sw = Math.min(edit.width - sx, (px1 - px0) / f);
      const sh = Math.min(edit.height - sy, (py1 - py0) / f);
      p.ctx.clearRect(px0, py0, px1 - px0, py1 - py0);
      p.ctx.drawImage(edit.canvas, sx, sy, sw, sh, px0, py0, px1 - px0, py1 - py0);
    }
  }
  edit.target.dirty = true;
  editor.canvas?.requestRenderAll();
}

async function encodePng(canvas: HTMLCanvasElement): Promise<string> {
  const blob = await new Promise<Blob | null>((resolve) => {
    try {
      canvas.toBlob(resolve, 'image/png');
    } catch {
      resolve(null);
    }
  });
  return blob ? blobToDataUrl(blob) : canvas.toDataURL('image/png');
}

/** Encodes the pixels once, makes them the image's source and records the history entry. */
export async function commitRasterEdit(editor: EditorController, edit: RasterEdit): Promise<void> {
  if (openEdits.get(editor) !== edit) return;
  const url = await encodePng(edit.canvas);
  const { target, kept } = edit;
  editor.muted++;
  try {
    await target.setSrc(url, { crossOrigin: 'anonymous' });
    target.set({ width: kept.width, height: kept.height, scaleX: kept.scaleX, scaleY: kept.scaleY, cropX: kept.cropX, cropY: kept.cropY });
    target.objectCaching = kept.objectCaching;
    target.dirty = true;
    target.setCoords();
  } finally {
    editor.muted--;
    openEdits.delete(editor);
  }
  editor.canvas?.requestRenderAll();
  for (const listener of [...(commitListeners.get(editor) ?? [])]) listener();
  editor.pushHistory(edit.label);
}

/** Gives up an open edit, keeping what it painted as the source without a history entry. */
export function dropRasterEdit(editor: EditorController): void {
  openEdits.delete(editor);
}

/** One pixel-changing action as a whole: open, paint, commit. */
export async function paintOnce(editor: EditorController, label: string, paint: (edit: RasterEdit) => void, target?: FabricImage | null): Promise<boolean> {
  const edit = beginRasterEdit(editor, label, target === undefined ? photoTarget(editor) : target);
  if (!edit) return false;
  try {
    paint(edit);
  } catch (err) {
    dropRasterEdit(editor);
    throw err;
  }
  await commitRasterEdit(editor, edit);
  return true;
}

// ---------------------------------------------------------------- dabs

export type DabTool = 'erase' | 'dodge' | 'burn' | 'clone';

export interface DabStyle {
  diameter: number;
  hardness: number;
  opacity: number;
}

/** The stamp and scratch canvases, reused by every stroke (at most 2048 px). */
class Stamps {
  private shape: HTMLCanvasElement | null = null;
  private shapeKey = '';
  private scratch: HTMLCanvasElement | null = null;

  shapeOf(d: number, hardness: number, color: string): HTMLCanvasElement {
    const key = `${d}/${hardness}/${color}`;
    if (this.shape && this.shapeKey === key) return this.shape;
    const c = this.shape ?? document.createElement('canvas');
    c.width = d;
    c.height = d;
    const g = c.getContext('2d', { willReadFrequently: true })!;
    g.clearRect(0, 0, d, d);
    const solid = dabSolidRadius(d, hardness);
    const gradient = g.createRadialGradient(d / 2, d / 2, 0, d / 2, d / 2, d / 2);
    const stop = Math.min(0.999, solid / (d / 2));
    gradient.addColorStop(0, color);
    gradient.addColorStop(stop, color);
    gradient.addColorStop(1, color === '#000000' ? 'rgba(0,0,0,0)' : 'rgba(255,255,255,0)');
    g.fillStyle = gradient;
    g.beginPath();
    g.arc(d / 2, d / 2, d / 2, 0, Math.PI * 2);
    g.fill();
    this.shape = c;
    this.shapeKey = key;
    return c;
  }

  scratchOf(d: number): HTMLCanvasElement {
    const c = this.scratch ?? document.createElement('canvas');
    if (c.width !== d || c.height !== d) {
      c.width = d;
      c.height = d;
    }
    this.scratch = c;
    return c;
  }
}

const stamps = new Stamps();

/** One dab at an image pixel; the clone stamp copies from `source` (an image pixel). */
export function drawDab(edit: RasterEdit, tool: DabTool, at: Point, style: DabStyle, source?: Point): void {
  const d = style.diameter;
  const alpha = style.opacity / 100;
  const ctx = edit.ctx;
  const x = at.x - d / 2;
  const y = at.y - d / 2;
  ctx.save();
  if (tool === 'clone') {
    if (!source) return void ctx.restore();
    const scratch = stamps.scratchOf(d);
    const s = scratch.getContext('2d', { willReadFrequently: true })!;
    s.globalCompositeOperation = 'copy';
    s.drawImage(edit.canvas, source.x - d / 2, source.y - d / 2, d, d, 0, 0, d, d);
    s.globalCompositeOperation = 'destination-in';
    s.drawImage(stamps.shapeOf(d, style.hardness, '#000000'), 0, 0);
    s.globalCompositeOperation = 'source-over';
    ctx.globalAlpha = alpha;
    ctx.drawImage(scratch, x, y);
  } else if (tool === 'erase') {
    ctx.globalCompositeOperation = 'destination-out';
    ctx.globalAlpha = alpha;
    ctx.drawImage(stamps.shapeOf(d, style.hardness, '#000000'), x, y);
  } else {
    ctx.globalCompositeOperation = tool === 'dodge' ? 'screen' : 'multiply';
    ctx.globalAlpha = alpha * DODGE_STRENGTH;
    ctx.drawImage(stamps.shapeOf(d, style.hardness, tool === 'dodge' ? '#ffffff' : '#000000'), x, y);
  }
  ctx.restore();
}
