// Area selections of photo mode: the rectangle marquee, the freehand lasso and
// the subject selection backed by the native subject map, with the actions on
// them (erase, fill, to a new layer, keep, crop to, cancel).
import { FabricImage, Polygon, Rect, type TPointerEventInfo } from 'fabric';
import { translate } from '../../i18n';
import { errText } from '../../ipc';
import { selectSubject, subjectPick } from '../../ipc/commands';
import type { SubjectAction } from '../../ipc/types';
import { applyAdjustFilters } from '../adjust/canvasAdjust';
import { newObjectId } from '../canvas/kinds';
import type { EditorController } from '../controller/EditorController';
import { registerRasterTool } from '../controller/tools';
import { imagePixelAt, naturalSize, onRasterCommit, pagePointOf, paintOnce, photoTarget, type RasterEdit } from './raster';
import { LASSO_MIN_POINTS, SELECTION_MIN, boundsOf, lassoWith, marqueeRect, rectPoints, type Point, type Rect as Area } from './rules';
import { onPhotoSession, photoOf, type PhotoSession } from './session';
import { cropPage } from './transforms';

const ACCENT = '#e8a87c';
const OUTLINE_FILL = 'rgba(232,168,124,0.08)';

function outlineStyle(editor: EditorController) {
  const z = editor.view.zoom || 1;
  return { fill: OUTLINE_FILL, stroke: ACCENT, strokeWidth: 1 / z, strokeDashArray: [5 / z, 4 / z], strokeUniform: false };
}

function clearOutline(session: PhotoSession): void {
  session.editor.removeHelper(session.outline);
  session.outline = null;
  session.editor.canvas?.requestRenderAll();
}

function drawMarquee(session: PhotoSession, area: Area): void {
  clearOutline(session);
  session.outline = session.editor.addHelper(new Rect({ left: area.x, top: area.y, width: area.w, height: area.h, ...outlineStyle(session.editor) }), 'selui');
  session.editor.canvas?.requestRenderAll();
}

function drawLasso(session: PhotoSession, points: Point[]): void {
  clearOutline(session);
  if (points.length < 2) return;
  session.outline = session.editor.addHelper(new Polygon(points.map((p) => ({ x: p.x, y: p.y })), outlineStyle(session.editor)), 'selui');
  session.editor.canvas?.requestRenderAll();
}

function clearOverlay(session: PhotoSession): void {
  session.editor.removeHelper(session.overlay);
  session.overlay = null;
  session.subjectPrepared = false;
}

/** Ends any selection: outline and overlay go, the panel closes. */
export function clearSelection(session: PhotoSession): void {
  clearOutline(session);
  clearOverlay(session);
  session.marqueeDrag = null;
  session.lassoDrag = null;
  if (session.ui.getState().selection) session.ui.setState({ selection: null });
  session.editor.canvas?.requestRenderAll();
}

onPhotoSession((session) => {
  const editor = session.editor;
  const pending = (kind: 'marquee' | 'lasso' | 'subject') => () => session.ui.getState().selection?.kind === kind || (kind === 'marquee' && !!session.marqueeDrag) || (kind === 'lasso' && !!session.lassoDrag);
  for (const name of ['lasso', 'marquee', 'subject'] as const) {
    editor.registerInteraction({ name, pending: pending(name), cancel: () => clearSelection(session), settle: () => clearSelection(session) });
  }
  onRasterCommit(editor, () => clearOverlay(session));
});

// ---------------------------------------------------------------- marquee and lasso tools

registerRasterTool('marquee', (editor) => {
  const session = photoOf(editor);
  return {
    down(e: TPointerEventInfo) {
      clearSelection(session);
      session.marqueeDrag = { from: { x: e.scenePoint.x, y: e.scenePoint.y } };
    },
    move(e) {
      const drag = session.marqueeDrag;
      if (!drag) return;
      const to = e.scenePoint;
      const shift = !!(e.e as MouseEvent).shiftKey;
      const w = to.x - drag.from.x;
      const h = to.y - drag.from.y;
      const side = Math.max(Math.abs(w), Math.abs(h));
      const ww = shift ? Math.sign(w || 1) * side : w;
      const hh = shift ? Math.sign(h || 1) * side : h;
      drawMarquee(session, { x: Math.min(drag.from.x, drag.from.x + ww), y: Math.min(drag.from.y, drag.from.y + hh), w: Math.abs(ww), h: Math.abs(hh) });
    },
    up(e) {
      const drag = session.marqueeDrag;
      session.marqueeDrag = null;
      if (!drag) return;
      const rect = marqueeRect(drag.from, e.scenePoint, !!(e.e as MouseEvent).shiftKey);
      if (!rect) return clearSelection(session);
      drawMarquee(session, rect);
      session.ui.setState({ selection: { kind: 'marquee', rect } });
    },
  };
});

registerRasterTool('lasso', (editor) => {
  const session = photoOf(editor);
  return {
    down(e) {
      clearSelection(session);
      session.lassoDrag = [{ x: e.scenePoint.x, y: e.scenePoint.y }];
    },
    move(e) {
      if (!session.lassoDrag) return;
      const next = lassoWith(session.lassoDrag, e.scenePoint, editor.view.zoom);
      if (next === session.lassoDrag) return;
      session.lassoDrag = next;
      drawLasso(session, next);
    },
    up() {
      const points = session.lassoDrag;
      session.lassoDrag = null;
      if (!points || points.length < LASSO_MIN_POINTS) return clearSelection(session);
      drawLasso(session, points);
      session.ui.setState({ selection: { kind: 'lasso', points } });
    },
  };
});

/** ⌘A in photo mode: the whole page as the marquee. */
export function selectWholePage(editor: EditorController): void {
  const session = photoOf(editor);
  clearSelection(session);
  const rect = { x: 0, y: 0, w: editor.page.w, h: editor.page.h };
  drawMarquee(session, rect);
  session.ui.setState({ selection: { kind: 'marquee', rect } });
}

// ---------------------------------------------------------------- actions on a marquee or lasso

function shapePoints(session: PhotoSession): Point[] | null {
  const sel = session.ui.getState().selection;
  if (!sel || sel.kind === 'subject') return null;
  return sel.kind === 'marquee' ? rectPoints(sel.rect) : sel.points;
}

function tracePath(ctx: CanvasRenderingContext2D, edit: { target: FabricImage }, points: Point[]): void {
  ctx.beginPath();
  points.forEach((p, i) => {
    const q = imagePixelAt(edit.target, p);
    if (i === 0) ctx.moveTo(q.x, q.y);
    else ctx.lineTo(q.x, q.y);
  });
  ctx.closePath();
}

/** A white copy of the shape on a transparent canvas of the image's size, blurred by the feather. */
function featheredMask(edit: RasterEdit, points: Point[], feather: number): HTMLCanvasElement {
  const mask = document.createElement('canvas');
  mask.width = edit.width;
  mask.height = edit.height;
  const m = mask.getContext('2d')!;
  m.filter = `blur(${feather}px)`;
  m.fillStyle = '#ffffff';
  tracePath(m, edit, points);
  m.fill();
  return mask;
}

function eraseShape(edit: RasterEdit, points: Point[], feather: number): void {
  const ctx = edit.ctx;
  ctx.save();
  ctx.globalCompositeOperation = 'destination-out';
  if (feather > 0) ctx.drawImage(featheredMask(edit, points, feather), 0, 0);
  else {
    tracePath(ctx, edit, points);
    ctx.fill();
  }
  ctx.restore();
}

function fillShape(edit: RasterEdit, points: Point[], feather: number, color: string, opacity: number): void {
  const ctx = edit.ctx;
  ctx.save();
  if (feather > 0) {
    const layer = featheredMask(edit, points, feather);
    const l = layer.getContext('2d')!;
    l.filter = 'none';
    l.globalCompositeOperation = 'source-in';
    l.globalAlpha = opacity;
    l.fillStyle = color;
    l.fillRect(0, 0, layer.width, layer.height);
    ctx.drawImage(layer, 0, 0);
  } else {
    ctx.globalAlpha = opacity;
    ctx.fillStyle = color;
    tracePath(ctx, edit, points);
    ctx.fill();
  }
  ctx.restore();
}

async function actOnShape(editor: EditorController, what: 'erase' | 'fill', color?: string): Promise<boolean> {
  const session = photoOf(editor);
  const points = shapePoints(session);
  if (!points) return false;
  const { feather } = session.ui.getState();
  const opacity = editor.ui.getState().options.brushOpacity / 100;
  clearSelection(session);
  return paintOnce(editor, what === 'erase' ? 'editor.history.erasedArea' : 'editor.history.filledArea', (edit) => {
    if (what === 'erase') eraseShape(edit, points, feather);
    else fillShape(edit, points, feather, color ?? editor.ui.getState().options.foreground, opacity);
  });
}

/** A new layer of the base image's pixels inside the shape, placed like the base image. */
async function shapeToLayer(editor: EditorController): Promise<boolean> {
  const session = photoOf(editor);
  const points = shapePoints(session);
  const base = editor.base;
  if (!points || !base) return false;
  const { width, height } = naturalSize(base);
  const c = document.createElement('canvas');
  c.width = width;
  c.height = height;
  const ctx = c.getContext('2d')!;
  tracePath(ctx, { target: base }, points);
  ctx.clip();
  ctx.drawImage(base.getElement(), 0, 0, width, height);
  clearSelection(session);
  await addLayerLike(editor, base, c.toDataURL('image/png'), translate('editor.layer.copy'));
  return true;
}

/** Where an image made from the base image's pixels goes: exactly over the base. */
function placedLike(base: FabricImage) {
  const { left, top, scaleX, scaleY, flipX, flipY, angle, originX, originY, cropX, cropY, width, height } = base;
  return { left, top, scaleX, scaleY, flipX, flipY, angle, originX, originY, cropX, cropY, width, height };
}

async function addLayerLike(editor: EditorController, base: FabricImage, url: string, name: string): Promise<FabricImage | null> {
  const canvas = editor.canvas;
  if (!canvas) return null;
  const layer = await FabricImage.fromURL(url, { crossOrigin: 'anonymous' });
  layer.set({
    ...placedLike(base),
    pxmName: name,
    pxmId: newObjectId(),
  });
  editor.prepareUserObject(layer);
  editor.withMuted(() => canvas.add(layer));
  editor.restack();
  canvas.setActiveObject(layer);
  canvas.requestRenderAll();
  editor.publishLayers();
  editor.pushHistory('editor.history.toLayer');
  return layer;
}

function cropToShape(editor: EditorController): boolean {
  const session = photoOf(editor);
  const sel = session.ui.getState().selection;
  if (!sel || sel.kind === 'subject') return false;
  const box = sel.kind === 'marquee' ? sel.rect : boundsOf(sel.points);
  clearSelection(session);
  if (sel.kind === 'lasso' && !(box.w > SELECTION_MIN && box.h > SELECTION_MIN)) return false;
  cropPage(editor, box);
  return true;
}

// ---------------------------------------------------------------- the subject selection

function baseWithoutFilters(base: FabricImage): string {
  const { width, height } = naturalSize(base);
  const el = (base as unknown as { _originalElement?: CanvasImageSource })._originalElement ?? base.getElement();
  const c = document.createElement('canvas');
  c.width = width;
  c.height = height;
  c.getContext('2d')!.drawImage(el, 0, 0, width, height);
  return c.toDataURL('image/png');
}

async function withBusy<T>(editor: EditorController, key: string, work: () => Promise<T>): Promise<T> {
  editor.env.setBusy(translate(key));
  try {
    return await work();
  } finally {
    editor.env.setBusy(null);
  }
}

const pngUrl = (base64: string) => `data:image/png;base64,${base64}`;

/** Picks the region under a page point; the overlay shows it. */
export async function pickSubject(editor: EditorController, at: Point): Promise<boolean> {
  const session = photoOf(editor);
  const base = editor.base;
  if (!base) return false;
  const pixel = imagePixelAt(base, at);
  const { width, height } = naturalSize(base);
  const x = Math.min(Math.max(0, Math.round(pixel.x)), Math.max(0, width - 1));
  const y = Math.min(Math.max(0, Math.round(pixel.y)), Math.max(0, height - 1));
  try {
    if (!session.subjectPrepared) {
      await withBusy(editor, 'editor.busy.analyzing', () => selectSubject(baseWithoutFilters(base)));
      session.subjectPrepared = true;
    }
    const cut = await subjectPick(x, y, 'preview', null);
    if (!cut.pngBase64) return false;
    const overlay = await FabricImage.fromURL(pngUrl(cut.pngBase64));
    if (editor.base !== base) return false;
    editor.removeHelper(session.overlay);
    overlay.set(placedLike(base));
    session.overlay = editor.addHelper(overlay, 'selui') as FabricImage;
    clearOutline(session);
    session.ui.setState({ selection: { kind: 'subject', point: { x, y }, w: cut.width, h: cut.height } });
    editor.canvas?.requestRenderAll();
    return true;
  } catch (err) {
    editor.env.toast(errText(err));
    return false;
  }
}

registerRasterTool('select', (editor) => ({
  down(e) {
    void pickSubject(editor, { x: e.scenePoint.x, y: e.scenePoint.y });
  },
  move() {},
  up() {},
}));

/** Replaces the base image by a new picture at the same place in the stack, position and scale. */
async function replaceBase(editor: EditorController, base: FabricImage, url: string): Promise<FabricImage | null> {
  const canvas = editor.canvas;
  if (!canvas) return null;
  const next = await FabricImage.fromURL(url, { crossOrigin: 'anonymous' });
  if (editor.base !== base) return null;
  next.set({
    ...placedLike(base),
    opacity: base.opacity,
    pxmKind: 'base',
    pxmName: base.pxmName,
    pxmId: base.pxmId,
    pxmRole: base.pxmRole,
    pxmImageSlot: base.pxmImageSlot,
    selectable: false,
    evented: false,
  });
  editor.withMuted(() => {
    const at = canvas.getObjects().indexOf(base);
    canvas.remove(base);
    canvas.insertAt(Math.max(0, at), next);
  });
  editor.base = next;
  applyAdjustFilters(next, editor.adjust);
  canvas.requestRenderAll();
  return next;
}

/** An action on the picked subject region. */
export async function actOnSubject(editor: EditorController, action: 'erase' | 'keep' | 'fill' | 'toLayer' | 'cropTo', color?: string): Promise<boolean> {
  const session = photoOf(editor);
  const sel = session.ui.getState().selection;
  const base = editor.base;
  if (!sel || sel.kind !== 'subject' || !base) return false;
  const native: SubjectAction = action === 'toLayer' ? 'keep' : action === 'cropTo' ? 'bbox' : action;
  try {
    const cut = await withBusy(editor, 'editor.busy.working', () =>
      subjectPick(sel.point.x, sel.point.y, native, action === 'fill' ? (color ?? editor.ui.getState().options.foreground) : null),
    );
    clearSelection(session);
    if (action === 'cropTo') {
      const a = pagePointOf(base, { x: cut.x, y: cut.y });
      const b = pagePointOf(base, { x: cut.x + cut.width, y: cut.y + cut.height });
      cropPage(editor, { x: Math.min(a.x, b.x), y: Math.min(a.y, b.y), w: Math.abs(b.x - a.x), h: Math.abs(b.y - a.y) });
      return true;
    }
    if (!cut.pngBase64) return false;
    if (action === 'toLayer') {
      await addLayerLike(editor, base, pngUrl(cut.pngBase64), translate('editor.layer.subject'));
      return true;
    }
    if (!(await replaceBase(editor, base, pngUrl(cut.pngBase64)))) return false;
    editor.pushHistory('editor.history.selection');
    return true;
  } catch (err) {
    editor.env.toast(errText(err));
    return false;
  }
}

// ---------------------------------------------------------------- the actions the keys and panels run

export const hasSelection = (editor: EditorController) => !!photoOf(editor).ui.getState().selection;

export async function eraseSelection(editor: EditorController): Promise<boolean> {
  const sel = photoOf(editor).ui.getState().selection;
  if (!sel) return false;
  return sel.kind === 'subject' ? actOnSubject(editor, 'erase') : actOnShape(editor, 'erase');
}

/** ⌥⌫ / ⌘⌫: the selection filled with a colour; without one the whole target image. */
export async function fillSelection(editor: EditorController, color: string): Promise<boolean> {
  const sel = photoOf(editor).ui.getState().selection;
  if (sel?.kind === 'subject') return actOnSubject(editor, 'fill', color);
  if (sel) return actOnShape(editor, 'fill', color);
  const opacity = editor.ui.getState().options.brushOpacity / 100;
  return paintOnce(editor, 'editor.history.filled', (edit) => {
    edit.ctx.save();
    edit.ctx.globalAlpha = opacity;
    edit.ctx.fillStyle = color;
    edit.ctx.fillRect(0, 0, edit.width, edit.height);
    edit.ctx.restore();
  });
}

export async function selectionToLayer(editor: EditorController): Promise<boolean> {
  const sel = photoOf(editor).ui.getState().selection;
  if (!sel) return false;
  return sel.kind === 'subject' ? actOnSubject(editor, 'toLayer') : shapeToLayer(editor);
}

export async function cropToSelection(editor: EditorController): Promise<boolean> {
  const sel = photoOf(editor).ui.getState().selection;
  if (!sel) return false;
  return sel.kind === 'subject' ? actOnSubject(editor, 'cropTo') : cropToShape(editor);
}

export const keepSubject = (editor: EditorController) => actOnSubject(editor, 'keep');

export { photoTarget };
