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
  kept: { width: number; height: number; objectCaching: boolean };
}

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

/** Opens a raster edit on the target (the photo target by default); null when none can be opened. */
export function beginRasterEdit(editor: EditorController, label: string, target: FabricImage | null = photoTarget(editor)): RasterEdit | null {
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
  const kept = { width: target.width, height: target.height, objectCaching: target.objectCaching !== false };
  editor.withMuted(() => {
    target.filters = [];
    target.setElement(canvas, { width: kept.width, height: kept.height });
    target.objectCaching = false;
  });
  if (target === editor.base) {
    applyAdjust(editor, { ...NEUTRAL_ADJUST, ...unknownKeys(editor.adjust) });
    editor.ui.setState({ autoOn: false });
  }
  const edit: RasterEdit = { target, canvas, ctx, width, height, last: null, label, kept };
  openEdits.set(editor, edit);
  return edit;
}

/** Shows what the edit painted so far. */
export function redrawEdit(editor: EditorController, edit: RasterEdit): void {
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
    target.set({ width: kept.width, height: kept.height });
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
    const g = c.getContext('2d')!;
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
    const s = scratch.getContext('2d')!;
    s.globalCompositeOperation = 'copy';
    s.clearRect(0, 0, d, d);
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
