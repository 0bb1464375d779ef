// The brush-like tools of photo mode: eraser, dodge and burn, and the clone
// stamp. Each stroke (press to release) is one raster edit and one history
// entry; dabs go only into the drawing canvas until the release.
import { Line, type FabricImage, type TPointerEventInfo } from 'fabric';
import { translate } from '../../i18n';
import type { EditorController } from '../controller/EditorController';
import { registerRasterTool } from '../controller/tools';
import { beginRasterEdit, commitRasterEdit, drawDab, editPixelAt, imagePixelAt, pagePointOf, photoTarget, redrawEdit, type DabTool, type RasterEdit } from './raster';
import { RASTER_BRUSH_MAX, dabDiameter, dabRadius, segmentDabs, type Point } from './rules';
import { onPhotoSession, photoOf, type PhotoSession } from './session';

const LABELS: Record<DabTool, string> = {
  erase: 'editor.history.eraser',
  dodge: 'editor.history.dodge',
  burn: 'editor.history.burn',
  clone: 'editor.history.cloneStamp',
};

interface Stroke {
  edit: RasterEdit;
  tool: DabTool;
  radius: number;
  diameter: number;
  /** The fixed offset from painted to copied pixels (clone). */
  offset: Point | null;
}

const strokes = new WeakMap<EditorController, Stroke>();

// The options bar offers 2..200; the bracket keys reach 1.
export const rasterBrushSize = (size: number) => Math.min(RASTER_BRUSH_MAX, Math.max(1, size));

function clearCloneMark(session: PhotoSession): void {
  for (const o of session.cloneMark) session.editor.removeHelper(o);
  session.cloneMark = [];
}

function drawCloneMark(session: PhotoSession, target: FabricImage): void {
  clearCloneMark(session);
  if (!session.cloneSource) return;
  const editor = session.editor;
  const z = editor.view.zoom || 1;
  const at = pagePointOf(target, session.cloneSource);
  const arm = 10 / z;
  const style = { stroke: '#e8a87c', strokeWidth: 1.5 / z };
  session.cloneMark = [
    editor.addHelper(new Line([at.x - arm, at.y, at.x + arm, at.y], style), 'selui'),
    editor.addHelper(new Line([at.x, at.y - arm, at.x, at.y + arm], style), 'selui'),
  ];
  editor.canvas?.requestRenderAll();
}

export function forgetCloneSource(session: PhotoSession): void {
  session.cloneSource = null;
  clearCloneMark(session);
  session.ui.setState({ hasCloneSource: false });
}

onPhotoSession((session) => {
  session.editor.registerInteraction({
    name: 'raster',
    pending: () => strokes.has(session.editor),
    cancel: () => void endStroke(session.editor),
    settle: () => void endStroke(session.editor),
  });
  session.editor.registerInteraction({
    name: 'clone-source',
    pending: () => session.cloneSource !== null,
    cancel: () => forgetCloneSource(session),
    settle: () => forgetCloneSource(session),
  });
});

/** The box the dabs of diameter d at these points can have touched. */
function around(points: Point[], d: number) {
  const xs = points.map((p) => p.x);
  const ys = points.map((p) => p.y);
  const x = Math.min(...xs) - d / 2 - 1;
  const y = Math.min(...ys) - d / 2 - 1;
  return { x, y, w: Math.max(...xs) - Math.min(...xs) + d + 2, h: Math.max(...ys) - Math.min(...ys) + d + 2 };
}

function dab(editor: EditorController, stroke: Stroke, at: Point): void {
  const o = editor.ui.getState().options;
  const source = stroke.offset ? { x: at.x + stroke.offset.x, y: at.y + stroke.offset.y } : undefined;
  drawDab(stroke.edit, stroke.tool, at, { diameter: stroke.diameter, hardness: o.brushHardness, opacity: o.brushOpacity }, source);
}

async function endStroke(editor: EditorController): Promise<void> {
  const stroke = strokes.get(editor);
  if (!stroke) return;
  strokes.delete(editor);
  await commitRasterEdit(editor, stroke.edit);
  if (stroke.tool === 'clone') {
    const session = photoOf(editor);
    drawCloneMark(session, stroke.edit.target);
  }
}

function strokeTool(editor: EditorController, which: 'erase' | 'dodge' | 'clone') {
  const session = photoOf(editor);
  return {
    down(e: TPointerEventInfo) {
      if (strokes.has(editor)) return;
      const page = { x: e.scenePoint.x, y: e.scenePoint.y };
      const alt = !!(e.e as MouseEvent).altKey;
      if (which === 'clone' && alt) {
        const target = photoTarget(editor);
        if (!target) return;
        session.cloneSource = imagePixelAt(target, page);
        session.ui.setState({ hasCloneSource: true });
        drawCloneMark(session, target);
        editor.env.toast(translate('editor.toast.cloneSourceSet'));
        return;
      }
      if (which === 'clone' && !session.cloneSource) {
        editor.env.toast(translate('editor.toast.cloneAltClick'));
        return;
      }
      const tool: DabTool = which === 'dodge' ? session.ui.getState().dodgeMode : which;
      const edit = beginRasterEdit(editor, LABELS[tool], undefined, { preview: true });
      if (!edit) return;
      const size = rasterBrushSize(editor.ui.getState().options.brushSize);
      const radius = dabRadius(size, edit.kept.scaleX);
      const at = editPixelAt(edit, page);
      const stroke: Stroke = {
        edit,
        tool,
        radius,
        diameter: dabDiameter(radius),
        offset: tool === 'clone' && session.cloneSource ? { x: session.cloneSource.x - at.x, y: session.cloneSource.y - at.y } : null,
      };
      strokes.set(editor, stroke);
      clearCloneMark(session);
      dab(editor, stroke, at);
      edit.last = at;
      redrawEdit(editor, edit, around([at], stroke.diameter));
    },
    move(e: TPointerEventInfo) {
      const stroke = strokes.get(editor);
      if (!stroke) return;
      const at = editPixelAt(stroke.edit, e.scenePoint);
      const from = stroke.edit.last ?? at;
      const dabs = segmentDabs(from, at, stroke.radius);
      for (const p of dabs) dab(editor, stroke, p);
      stroke.edit.last = at;
      redrawEdit(editor, stroke.edit, around([from, ...dabs], stroke.diameter));
    },
    up() {
      void endStroke(editor);
    },
  };
}

for (const which of ['erase', 'dodge', 'clone'] as const) registerRasterTool(which, (editor) => strokeTool(editor, which));
