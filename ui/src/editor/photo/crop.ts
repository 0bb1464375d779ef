// The crop frame: ratios, moving and resizing inside the page, the shading
// and thirds around it, straightening the base image, applying and cancelling.
import { Line, Rect, type FabricObject } from 'fabric';
import type { EditorController } from '../controller/EditorController';
import { clampFramePosition, clampFrameSize, clampStraighten, ratioFrame, straightenedFrame, type CropRatio, type Rect as Area } from './rules';
import { onPhotoSession, photoOf, type PhotoSession } from './session';
import { cropPage } from './transforms';

const SHADE = 'rgba(8,5,4,0.55)';
const THIRDS = 'rgba(255,255,255,0.35)';

function frameRect(frame: Rect): Area {
  return { x: frame.left, y: frame.top, w: frame.getScaledWidth(), h: frame.getScaledHeight() };
}

function placeFrame(session: PhotoSession, area: Area): void {
  const frame = session.frame;
  if (!frame) return;
  frame.set({ left: area.x, top: area.y, width: area.w, height: area.h, scaleX: 1, scaleY: 1 });
  frame.setCoords();
  drawShade(session);
}

function drawShade(session: PhotoSession): void {
  const editor = session.editor;
  for (const o of session.cropShade) editor.removeHelper(o);
  session.cropShade = [];
  const frame = session.frame;
  if (!frame) return;
  const { x, y, w, h } = frameRect(frame);
  const { w: pw, h: ph } = editor.page;
  const z = editor.view.zoom || 1;
  const add = (o: FabricObject) => session.cropShade.push(editor.addHelper(o, 'cropui'));
  const shade = (left: number, top: number, width: number, height: number) => {
    if (width > 0 && height > 0) add(new Rect({ left, top, width, height, fill: SHADE, strokeWidth: 0 }));
  };
  shade(0, 0, pw, y);
  shade(0, y + h, pw, ph - y - h);
  shade(0, y, x, h);
  shade(x + w, y, pw - x - w, h);
  const style = { stroke: THIRDS, strokeWidth: 1 / z };
  for (const k of [1, 2]) {
    add(new Line([x + (w * k) / 3, y, x + (w * k) / 3, y + h], style));
    add(new Line([x, y + (h * k) / 3, x + w, y + (h * k) / 3], style));
  }
  editor.canvas?.requestRenderAll();
}

function removeFrame(session: PhotoSession): void {
  const editor = session.editor;
  for (const o of session.cropShade) editor.removeHelper(o);
  session.cropShade = [];
  if (session.frame) {
    const frame = session.frame;
    session.frame = null;
    editor.withMuted(() => {
      if (editor.canvas?.getActiveObject() === frame) editor.canvas.discardActiveObject();
      editor.canvas?.remove(frame);
    });
  }
  session.frameBase = null;
  session.ui.setState({ cropOpen: false });
  editor.canvas?.requestRenderAll();
}

function turnBase(editor: EditorController, angle: number): void {
  const base = editor.base;
  if (!base) return;
  editor.withMuted(() => {
    base.rotate(angle);
    base.setCoords();
  });
}

onPhotoSession((session) => {
  const editor = session.editor;
  editor.registerInteraction({
    name: 'crop',
    pending: () => session.frame !== null,
    cancel: () => cancelCrop(editor),
    settle: () => cancelCrop(editor),
  });
});

function listenToFrame(session: PhotoSession): void {
  const editor = session.editor;
  const canvas = editor.canvas;
  if (!canvas) return;
  const offs = [
    canvas.on('object:moving', ({ target }) => {
      if (target !== session.frame || !session.frame) return;
      const area = clampFramePosition(frameRect(session.frame), editor.page);
      session.frame.set({ left: area.x, top: area.y });
      session.frame.setCoords();
      drawShade(session);
    }),
    canvas.on('object:scaling', ({ target }) => {
      if (target === session.frame) drawShade(session);
    }),
    canvas.on('object:modified', ({ target }) => {
      if (target !== session.frame || !session.frame) return;
      const area = clampFrameSize(frameRect(session.frame), editor.page);
      placeFrame(session, area);
      session.frameBase = area;
    }),
  ];
  const stop = () => {
    for (const off of offs) off();
  };
  const watch = session.ui.subscribe((s) => {
    if (!s.cropOpen) {
      stop();
      watch();
    }
  });
}

/** Opens the crop frame (or reshapes it) for a ratio; the frame is selected and the move tool chosen. */
export function startCrop(editor: EditorController, ratio: CropRatio = photoOf(editor).ui.getState().cropRatio): void {
  const canvas = editor.canvas;
  if (!canvas) return;
  const session = photoOf(editor);
  const centre = session.frame ? { x: session.frame.left + session.frame.getScaledWidth() / 2, y: session.frame.top + session.frame.getScaledHeight() / 2 } : undefined;
  const area = ratioFrame(editor.page, ratio, centre);
  if (!session.frame) {
    const frame = new Rect({
      left: area.x,
      top: area.y,
      width: area.w,
      height: area.h,
      fill: 'rgba(0,0,0,0.003)',
      stroke: '#e8a87c',
      strokeWidth: 1.5,
      strokeUniform: true,
      strokeDashArray: [6, 4],
      lockRotation: true,
      lockScalingFlip: true,
      excludeFromExport: true,
      objectCaching: false,
      pxmKind: 'cropui',
      cornerColor: '#e8a87c',
      cornerStrokeColor: '#161210',
      borderColor: '#e8a87c',
      transparentCorners: false,
      cornerSize: 9,
    });
    session.frame = frame;
    session.straightenFrom = editor.base?.angle ?? 0;
    session.ui.setState({ cropOpen: true, straighten: 0 });
    editor.withMuted(() => canvas.add(frame));
    listenToFrame(session);
  }
  const fixed = ratio !== 'free';
  session.frame.setControlsVisibility({ mtr: false, ml: !fixed, mr: !fixed, mt: !fixed, mb: !fixed });
  placeFrame(session, area);
  session.frameBase = area;
  session.ui.setState({ cropRatio: ratio });
  if (session.ui.getState().straighten !== 0) straighten(editor, session.ui.getState().straighten);
  editor.selectTool('move');
  canvas.setActiveObject(session.frame);
  canvas.requestRenderAll();
}

/** Turns the base image to the angle and shrinks the frame until it holds only image. */
export function straighten(editor: EditorController, angle: number): void {
  const session = photoOf(editor);
  const base = editor.base;
  if (!base || !session.frame || !session.frameBase) return;
  const a = clampStraighten(angle);
  turnBase(editor, session.straightenFrom + a);
  session.ui.setState({ straighten: a });
  const c = base.getCenterPoint();
  const area = straightenedFrame(session.frameBase, { centre: { x: c.x, y: c.y }, w: base.getScaledWidth(), h: base.getScaledHeight(), angle: base.angle ?? 0 });
  placeFrame(session, area);
  editor.canvas?.requestRenderAll();
}

export function applyCrop(editor: EditorController): boolean {
  const session = photoOf(editor);
  if (!session.frame) return false;
  const area = frameRect(session.frame);
  removeFrame(session);
  session.ui.setState({ straighten: 0 });
  cropPage(editor, area);
  return true;
}

export function cancelCrop(editor: EditorController): boolean {
  const session = photoOf(editor);
  if (!session.frame) return false;
  removeFrame(session);
  if (session.ui.getState().straighten !== 0) turnBase(editor, session.straightenFrom);
  session.ui.setState({ straighten: 0 });
  editor.canvas?.requestRenderAll();
  return true;
}
