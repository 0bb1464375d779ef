// Whole-page changes of photo mode: cropping the page, turning and mirroring
// it, and changing its image or canvas size. Every object moves with the page;
// the colour fill, the vignette and the page clip are made again to fit.
import { Point as FabricPoint, type FabricObject } from 'fabric';
import { HELPER_KINDS } from '../canvas/kinds';
import type { EditorController } from '../controller/EditorController';
import { applyAdjust } from '../controller/photoAdjust';
import {
  canvasSizeChanges,
  clampCrop,
  rotatedCentre,
  rotatedPage,
  rotationAngle,
  sizeFactors,
  type Rect,
  type Rotation,
} from './rules';

const isHelper = (o: FabricObject) => !!o.pxmKind && (HELPER_KINDS as readonly string[]).includes(o.pxmKind);

function pageObjects(editor: EditorController): FabricObject[] {
  return editor.canvas?.getObjects().filter((o) => !isHelper(o)) ?? [];
}

/** After the page changed size: colour fill, vignette, clip and safe zones anew; the view refits unless zoomed. */
export function renewPageExtras(editor: EditorController): void {
  const canvas = editor.canvas;
  if (!canvas) return;
  editor.withMuted(() => {
    for (const fill of canvas.getObjects().filter((o) => o.pxmKind === 'bgfill')) {
      fill.set({ left: 0, top: 0, width: editor.page.w, height: editor.page.h, scaleX: 1, scaleY: 1, angle: 0, flipX: false, flipY: false });
      fill.setCoords();
    }
  });
  applyAdjust(editor, editor.adjust);
  editor.renewClip();
  editor.drawSafeZones();
  if (!editor.userZoomed) editor.fit();
  canvas.requestRenderAll();
}

function finish(editor: EditorController, label: string): void {
  renewPageExtras(editor);
  editor.pushHistory(label);
  editor.publish();
}

/** Crops the page to the area (clamped inside the page, at least 8 × 8). */
export function cropPage(editor: EditorController, area: Rect, label = 'editor.history.crop'): void {
  const { x, y, w, h } = clampCrop(area, editor.page);
  editor.withMuted(() => {
    for (const o of pageObjects(editor)) {
      o.set({ left: o.left - x, top: o.top - y });
      o.setCoords();
    }
  });
  editor.page = { w, h };
  finish(editor, label);
}

function moveCentre(o: FabricObject, to: { x: number; y: number }): void {
  o.setPositionByOrigin(new FabricPoint(to.x, to.y), 'center', 'center');
  o.setCoords();
}

export function rotatePage(editor: EditorController, kind: Rotation): void {
  editor.settle();
  const before = { ...editor.page };
  const delta = rotationAngle(kind);
  editor.withMuted(() => {
    for (const o of pageObjects(editor)) {
      const centre = o.getCenterPoint();
      const next = rotatedCentre(kind, centre, before);
      o.set({ angle: (((o.angle ?? 0) + delta) % 360 + 360) % 360 });
      moveCentre(o, next);
    }
  });
  editor.page = rotatedPage(kind, before);
  finish(editor, 'editor.history.rotation');
}

export function flipPage(editor: EditorController, axis: 'x' | 'y'): void {
  editor.settle();
  const { w, h } = editor.page;
  editor.withMuted(() => {
    for (const o of pageObjects(editor)) {
      const c = o.getCenterPoint();
      const next = axis === 'x' ? { x: w - c.x, y: c.y } : { x: c.x, y: h - c.y };
      o.set(axis === 'x' ? { flipX: !o.flipX } : { flipY: !o.flipY });
      o.set({ angle: ((-(o.angle ?? 0) % 360) + 360) % 360 });
      moveCentre(o, next);
    }
  });
  finish(editor, 'editor.history.flip');
}

/** Scales the page and everything on it to w × h. */
export function resizeImage(editor: EditorController, w: number, h: number): boolean {
  editor.settle();
  const factors = sizeFactors(editor.page, w, h);
  if (!factors) return false;
  editor.withMuted(() => {
    for (const o of pageObjects(editor)) {
      o.set({ left: o.left * factors.fx, top: o.top * factors.fy, scaleX: (o.scaleX ?? 1) * factors.fx, scaleY: (o.scaleY ?? 1) * factors.fy });
      o.setCoords();
    }
  });
  editor.page = { w, h };
  finish(editor, 'editor.history.size');
  return true;
}

/** Changes the page size; objects stay where they are. */
export function resizeCanvas(editor: EditorController, w: number, h: number): boolean {
  editor.settle();
  if (!canvasSizeChanges(editor.page, w, h)) return false;
  editor.page = { w, h };
  finish(editor, 'editor.history.canvasSize');
  return true;
}
