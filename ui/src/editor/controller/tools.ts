// The tools of the canvas as small state machines over pointer events: move
// (snapping, Alt-drag copies), text, shape, line, pen, brush, gradient,
// picker, hand and zoom. The photo tools plug in through `RasterTool`.
import {
  ActiveSelection,
  Ellipse,
  Gradient,
  Path,
  PencilBrush,
  Rect,
  Shadow,
  Textbox,
  type FabricObject,
  type TPointerEvent,
  type TPointerEventInfo,
} from 'fabric';
import { translate } from '../../i18n';
import {
  ALT_DRAG_MIN,
  GRADIENT_MIN,
  GRADIENT_PREVIEW_MIN,
  LINE_MIN,
  SHAPE_MIN,
  SHAPE_PREVIEW_MIN,
  TEXT_DRAG_MIN,
  closesPath,
  dragBox,
  finishedAnchors,
  hexToRgb,
  lineLength,
  linePathData,
  penPathData,
  rgbToHex,
  rgbaText,
  snapAngle,
  textBoxDefaults,
  withHandles,
  type Anchor,
  type Point,
} from '../canvas/drawing';
import { snapBox, type Box } from '../canvas/geometry';
import { GUIDE_COLOR } from '../canvas/kinds';
import type { ToolId } from '../canvas/keys';
import { ZOOM_TOOL, wheelZoomFactor } from '../canvas/viewport';
import type { EditorController, Interaction } from './EditorController';

/** A photo-mode tool (selections, raster strokes, crop) that receives the canvas's pointer events. */
export interface RasterTool {
  down(e: TPointerEventInfo): void;
  move(e: TPointerEventInfo): void;
  up(e: TPointerEventInfo): void;
}

const rasterTools = new Map<ToolId, (editor: EditorController) => RasterTool>();

/** Photo mode registers its tools here. */
export function registerRasterTool(tool: ToolId, make: (editor: EditorController) => RasterTool): void {
  rasterTools.set(tool, make);
}

const isTextObject = (o: FabricObject | undefined): o is Textbox => !!o && ['textbox', 'i-text', 'text'].includes(o.type.toLowerCase());

function boxOf(o: FabricObject): Box {
  const r = o.getBoundingRect();
  return { left: r.left, top: r.top, width: r.width, height: r.height };
}

export class Tools {
  private readonly editor: EditorController;
  private drag: { start: Point; screen: Point; preview: FabricObject | null } | null = null;
  private panning: { last: Point } | null = null;
  private spaceHeld = false;
  private altCopy: { target: FabricObject; start: { left: number; top: number }; screen: Point; clone: Promise<FabricObject>; moved: boolean } | null = null;
  private anchors: Anchor[] = [];
  private penDrag: { index: number; screen: Point } | null = null;
  private penPreview: FabricObject[] = [];
  private penPointer: Point | null = null;
  private raster: RasterTool | null = null;
  private nudgeTimer: ReturnType<typeof setTimeout> | null = null;
  private readonly offs: (() => void)[] = [];

  constructor(editor: EditorController) {
    this.editor = editor;
    const canvas = editor.requireCanvas();
    const pen: Interaction = {
      name: 'pen',
      pending: () => this.anchors.length > 0,
      cancel: () => this.cancelPen(),
      settle: () => this.commitPen(),
    };
    const drags: Interaction = {
      name: 'drag',
      pending: () => this.drag !== null || this.altCopy !== null,
      cancel: () => this.endDrag(),
      settle: () => this.endDrag(),
    };
    this.offs.push(editor.registerInteraction(pen), editor.registerInteraction(drags));
    this.offs.push(
      canvas.on('mouse:down', (e) => this.down(e)),
      canvas.on('mouse:move', (e) => this.move(e)),
      canvas.on('mouse:up', (e) => void this.up(e)),
      canvas.on('mouse:dblclick', () => {
        if (this.tool() === 'pen' && this.anchors.length > 0) this.commitPen();
      }),
      canvas.on('mouse:wheel', (e) => this.wheel(e.e as WheelEvent, e.viewportPoint)),
      canvas.on('object:moving', ({ target }) => {
        editor.dragLayer?.begin(target);
        this.snap(target);
      }),
      // A resize or turn by a handle changes only its object too.
      ...(['object:scaling', 'object:resizing', 'object:rotating', 'object:skewing'] as const).map((name) =>
        canvas.on(name, ({ target }) => editor.dragLayer?.begin(target)),
      ),
      canvas.on('before:path:created', ({ path }) => {
        path.pxmName = translate('editor.layer.brushStroke');
        editor.prepareUserObject(path);
      }),
    );
    editor.objectModifiedHook = () => !!this.altCopy?.moved;
    editor.toolChanged = (tool) => this.applyTool(tool);
    this.applyTool(this.tool());
  }

  dispose(): void {
    for (const off of this.offs) off();
    if (this.nudgeTimer) clearTimeout(this.nudgeTimer);
    this.editor.objectModifiedHook = null;
    this.editor.toolChanged = null;
  }

  private tool(): ToolId {
    return this.spaceHeld ? 'hand' : this.editor.ui.getState().tool;
  }

  private options() {
    return this.editor.ui.getState().options;
  }

  /** The canvas settings of a tool: rubber band for move, hit tests for move and text, free drawing for the brush. */
  applyTool(tool: ToolId): void {
    const canvas = this.editor.canvas;
    if (!canvas) return;
    const effective = this.spaceHeld ? 'hand' : tool;
    canvas.selection = effective === 'move';
    canvas.skipTargetFind = !(effective === 'move' || effective === 'text');
    canvas.isDrawingMode = effective === 'brush' && !rasterTools.has('brush');
    if (canvas.isDrawingMode) {
      const o = this.options();
      const brush = new PencilBrush(canvas);
      brush.color = rgbaText(o.foreground, o.brushOpacity / 100);
      brush.width = o.brushSize;
      canvas.freeDrawingBrush = brush;
    }
    const cursor = effective === 'hand' ? 'grab' : effective === 'move' ? 'default' : 'crosshair';
    canvas.defaultCursor = cursor;
    canvas.hoverCursor = effective === 'move' || effective === 'text' ? 'move' : cursor;
    if (effective === 'text') canvas.hoverCursor = 'text';
    const make = rasterTools.get(effective);
    this.raster = make ? make(this.editor) : null;
    if (effective !== 'move' && effective !== 'text') canvas.discardActiveObject();
    canvas.requestRenderAll();
  }

  /** The brush follows the foreground colour, opacity and size. */
  refreshBrush(): void {
    if (this.tool() === 'brush') this.applyTool('brush');
  }

  setSpaceHeld(held: boolean): void {
    if (this.spaceHeld === held) return;
    this.spaceHeld = held;
    this.panning = null;
    this.applyTool(this.editor.ui.getState().tool);
  }

  // ---------------------------------------------------------------- pointer

  private down(e: TPointerEventInfo): void {
    const tool = this.tool();
    const p = e.scenePoint;
    const screen = { x: e.viewportPoint.x, y: e.viewportPoint.y };
    const native = e.e as TPointerEvent & { altKey?: boolean; shiftKey?: boolean; button?: number };
    if (native.button === 2) return;
    this.editor.ui.setState({ contextMenu: null });
    switch (tool) {
      case 'hand':
        this.panning = { last: screen };
        this.editor.canvas!.setCursor('grabbing');
        return;
      case 'zoom':
        this.editor.zoomBy(native.altKey ? 1 / ZOOM_TOOL : ZOOM_TOOL, screen);
        return;
      case 'move':
        this.prepareAltCopy(e, native.altKey === true, screen);
        return;
      case 'text':
        if (isTextObject(e.target) && !e.target.pxmKind) {
          const t = e.target;
          this.editor.canvas!.setActiveObject(t);
          t.enterEditing(native as MouseEvent);
          if (t.pxmSampleCopy) t.selectAll();
          return;
        }
        this.drag = { start: { x: p.x, y: p.y }, screen, preview: null };
        return;
      case 'shape':
      case 'line':
      case 'gradient':
        this.drag = { start: { x: p.x, y: p.y }, screen, preview: null };
        return;
      case 'pen':
        this.penDown(p, screen);
        return;
      case 'picker':
        this.pick(screen);
        return;
      default:
        this.raster?.down(e);
    }
  }

  private move(e: TPointerEventInfo): void {
    const tool = this.tool();
    const p = e.scenePoint;
    const screen = { x: e.viewportPoint.x, y: e.viewportPoint.y };
    const native = e.e as TPointerEvent & { shiftKey?: boolean };
    if (this.panning) {
      this.editor.pan(this.panning.last.x - screen.x, this.panning.last.y - screen.y);
      this.panning.last = screen;
      return;
    }
    if (this.altCopy && Math.hypot(screen.x - this.altCopy.screen.x, screen.y - this.altCopy.screen.y) > ALT_DRAG_MIN) this.altCopy.moved = true;
    if (tool === 'pen') {
      this.penMove(p, screen);
      return;
    }
    const drag = this.drag;
    if (!drag) {
      if (tool !== 'move' && tool !== 'text' && tool !== 'shape' && tool !== 'line' && tool !== 'gradient') this.raster?.move(e);
      return;
    }
    const z = this.editor.view.zoom || 1;
    const o = this.options();
    this.editor.removeHelper(drag.preview);
    drag.preview = null;
    if (tool === 'text') {
      const width = Math.abs(p.x - drag.start.x);
      if (width > TEXT_DRAG_MIN) {
        drag.preview = this.editor.addHelper(
          new Rect({ left: Math.min(p.x, drag.start.x), top: drag.start.y, width, height: Math.max(2, 26 / z), fill: 'rgba(232,168,124,0.12)', stroke: GUIDE_COLOR, strokeWidth: 1 / z, strokeDashArray: [4 / z, 3 / z] }),
          'selui',
        );
      }
    } else if (tool === 'shape') {
      const box = dragBox(drag.start, p, native.shiftKey === true);
      if (box.width >= SHAPE_PREVIEW_MIN || box.height >= SHAPE_PREVIEW_MIN) drag.preview = this.editor.addHelper(this.shapeObject(box), 'selui');
    } else if (tool === 'line') {
      const end = native.shiftKey ? snapAngle(drag.start, p) : p;
      drag.preview = this.editor.addHelper(
        new Path(linePathData(drag.start, end, o.arrowhead, o.brushSize), { stroke: o.foreground, strokeWidth: o.brushSize, strokeLineCap: 'round', strokeLineJoin: 'round', fill: '' }),
        'penui',
      );
    } else if (tool === 'gradient') {
      if (lineLength(drag.start, p) >= GRADIENT_PREVIEW_MIN) {
        drag.preview = this.editor.addHelper(
          new Path(`M ${drag.start.x} ${drag.start.y} L ${p.x} ${p.y}`, { stroke: GUIDE_COLOR, strokeWidth: 1.5 / z, strokeDashArray: [5 / z, 4 / z], fill: '' }),
          'selui',
        );
      }
    }
    this.editor.canvas?.requestRenderAll();
  }

  private async up(e: TPointerEventInfo): Promise<void> {
    const tool = this.tool();
    const p = e.scenePoint;
    const native = e.e as TPointerEvent & { shiftKey?: boolean };
    if (this.panning) {
      this.panning = null;
      this.editor.canvas?.setCursor('grab');
      return;
    }
    this.editor.showGuides(null, null);
    this.editor.dragLayer?.end();
    this.snapBoxes = null;
    if (this.altCopy) {
      await this.finishAltCopy();
      return;
    }
    if (tool === 'pen') {
      this.penDrag = null;
      return;
    }
    const drag = this.drag;
    if (!drag) {
      if (tool !== 'move' && tool !== 'text') this.raster?.up(e);
      return;
    }
    this.drag = null;
    this.editor.removeHelper(drag.preview);
    if (tool === 'text') this.placeText(drag.start, p);
    else if (tool === 'shape') this.placeShape(dragBox(drag.start, p, native.shiftKey === true));
    else if (tool === 'line') this.placeLine(drag.start, native.shiftKey ? snapAngle(drag.start, p) : p);
    else if (tool === 'gradient') this.placeGradient(drag.start, p);
    this.editor.canvas?.requestRenderAll();
  }

  private endDrag(): void {
    if (this.drag) this.editor.removeHelper(this.drag.preview);
    this.drag = null;
    this.altCopy = null;
    this.editor.showGuides(null, null);
    this.editor.dragLayer?.end();
  }

  private wheel(event: WheelEvent, at: Point): void {
    event.preventDefault();
    event.stopPropagation();
    if (event.ctrlKey || event.metaKey) this.editor.zoomBy(wheelZoomFactor(event.deltaY), at);
    else this.editor.pan(event.deltaX, event.deltaY);
  }

  // ---------------------------------------------------------------- move

  private prepareAltCopy(e: TPointerEventInfo, alt: boolean, screen: Point): void {
    const target = e.target;
    if (!alt || !target || target.pxmKind || target instanceof ActiveSelection) return;
    this.altCopy = { target, start: { left: target.left, top: target.top }, screen, clone: this.editor.cloneObject(target), moved: false };
  }

  private async finishAltCopy(): Promise<void> {
    const pending = this.altCopy;
    this.altCopy = null;
    if (!pending || !pending.moved) return;
    const canvas = this.editor.canvas;
    if (!canvas) return;
    const copy = await pending.clone;
    copy.set({ left: pending.start.left, top: pending.start.top, pxmName: pending.target.pxmName });
    copy.setCoords();
    this.editor.withMuted(() => {
      const at = canvas.getObjects().indexOf(pending.target);
      canvas.insertAt(Math.max(0, at), copy);
    });
    this.editor.publishLayers();
    this.editor.pushHistory('editor.history.copy');
  }

  /** The other objects' boxes, taken once per drag: they do not move while one object does. */
  private snapBoxes: { target: FabricObject; boxes: Box[] } | null = null;

  private snap(target: FabricObject): void {
    if (this.tool() !== 'move' || target.pxmKind) return;
    if (this.snapBoxes?.target !== target) {
      const moving = target instanceof ActiveSelection ? new Set(target.getObjects()) : new Set([target]);
      const boxes = this.editor
        .userObjects()
        .filter((o) => !moving.has(o) && o !== target && o.visible !== false)
        .map(boxOf);
      this.snapBoxes = { target, boxes };
    }
    const others = this.snapBoxes.boxes;
    const box = boxOf(target);
    const r = snapBox(box, this.editor.page, others, this.editor.view.zoom || 1);
    target.set({ left: target.left + (r.left - box.left), top: target.top + (r.top - box.top) });
    target.setCoords();
    this.editor.showGuides(r.guideX, r.guideY);
  }

  nudge(dx: number, dy: number): void {
    const canvas = this.editor.canvas;
    const active = canvas?.getActiveObject();
    if (!canvas || !active || active.pxmKind) return;
    active.set({ left: active.left + dx, top: active.top + dy });
    active.setCoords();
    canvas.requestRenderAll();
    this.editor.publishSelection();
    if (this.nudgeTimer) clearTimeout(this.nudgeTimer);
    this.nudgeTimer = setTimeout(() => {
      this.nudgeTimer = null;
      this.editor.pushHistory();
    }, 400);
  }

  // ---------------------------------------------------------------- text

  /** A new text box with the editor's defaults, selected and in editing with all its text selected. */
  addTextBox(at: Point, extra: { width?: number; fontSize?: number; fontWeight?: number; text?: string } = {}): Textbox | null {
    const canvas = this.editor.canvas;
    if (!canvas) return null;
    const o = this.options();
    const d = textBoxDefaults(this.editor.page, at, extra.width, extra.fontSize, extra.fontWeight);
    const box = new Textbox(extra.text ?? translate('editor.text.placeholder'), {
      left: d.left,
      top: d.top,
      width: d.width,
      fontFamily: o.font,
      fontWeight: d.fontWeight,
      fontSize: d.fontSize,
      fill: o.foreground,
      textAlign: 'left',
      shadow: new Shadow(d.shadow),
    });
    this.editor.prepareUserObject(box);
    canvas.add(box);
    canvas.setActiveObject(box);
    box.enterEditing();
    box.selectAll();
    canvas.requestRenderAll();
    return box;
  }

  private placeText(start: Point, end: Point): void {
    const width = Math.abs(end.x - start.x);
    this.addTextBox({ x: Math.min(start.x, end.x), y: start.y }, width > TEXT_DRAG_MIN ? { width } : {});
  }

  // ---------------------------------------------------------------- shapes, lines, gradients

  private shapeObject(box: { left: number; top: number; width: number; height: number }): FabricObject {
    const o = this.options();
    const style = {
      fill: o.shapeFill ? o.shapeColor : 'rgba(0,0,0,0)',
      stroke: o.shapeStroke ? o.strokeColor : undefined,
      strokeWidth: o.shapeStroke ? o.strokeWidth : 0,
      strokeUniform: true,
    };
    if (o.shapeKind === 'ellipse') return new Ellipse({ left: box.left, top: box.top, rx: box.width / 2, ry: box.height / 2, ...style });
    return new Rect({ left: box.left, top: box.top, width: box.width, height: box.height, ...style });
  }

  private addUserObject(o: FabricObject, nameKey: string, select = true): void {
    const canvas = this.editor.canvas;
    if (!canvas) return;
    o.pxmName = translate(nameKey);
    this.editor.prepareUserObject(o);
    canvas.add(o);
    if (select) canvas.setActiveObject(o);
  }

  private placeShape(box: { left: number; top: number; width: number; height: number }): void {
    if (box.width < SHAPE_MIN || box.height < SHAPE_MIN) return;
    const shape = this.shapeObject(box);
    this.addUserObject(shape, this.options().shapeKind === 'ellipse' ? 'editor.layer.ellipse' : 'editor.layer.rectangle');
  }

  private placeLine(start: Point, end: Point): void {
    if (lineLength(start, end) < LINE_MIN) return;
    const o = this.options();
    const path = new Path(linePathData(start, end, o.arrowhead, o.brushSize), {
      stroke: o.foreground,
      strokeWidth: o.brushSize,
      strokeLineCap: 'round',
      strokeLineJoin: 'round',
      strokeUniform: true,
      fill: '',
    });
    this.addUserObject(path, o.arrowhead ? 'editor.layer.arrow' : 'editor.layer.line', false);
  }

  private placeGradient(start: Point, end: Point): void {
    if (lineLength(start, end) < GRADIENT_MIN) return;
    const o = this.options();
    const [r, g, b] = hexToRgb(o.foreground) ?? [0, 0, 0];
    const { w, h } = this.editor.page;
    const fill = new Gradient({
      type: 'linear',
      gradientUnits: 'pixels',
      coords: { x1: start.x, y1: start.y, x2: end.x, y2: end.y },
      colorStops: [
        { offset: 0, color: o.foreground },
        { offset: 1, color: o.toTransparent ? `rgba(${r},${g},${b},0)` : o.background },
      ],
    });
    this.addUserObject(new Rect({ left: 0, top: 0, width: w, height: h, fill, strokeWidth: 0 }), 'editor.layer.gradient');
  }

  // ---------------------------------------------------------------- pen

  private penDown(p: Point, screen: Point): void {
    const z = this.editor.view.zoom || 1;
    if (closesPath(this.anchors, p, z)) {
      this.commitPen(true);
      return;
    }
    this.anchors.push({ x: p.x, y: p.y });
    this.penDrag = { index: this.anchors.length - 1, screen };
    this.drawPen();
  }

  private penMove(p: Point, screen: Point): void {
    if (this.penDrag) {
      const moved = Math.hypot(screen.x - this.penDrag.screen.x, screen.y - this.penDrag.screen.y);
      if (moved > 3) {
        const a = this.anchors[this.penDrag.index];
        this.anchors[this.penDrag.index] = withHandles(a, p);
      }
    }
    this.penPointer = this.anchors.length > 0 ? { x: p.x, y: p.y } : null;
    if (this.anchors.length > 0) this.drawPen();
  }

  private drawPen(): void {
    for (const o of this.penPreview) this.editor.removeHelper(o);
    this.penPreview = [];
    this.editor.ui.setState({ penAnchors: this.anchors.length, drafting: this.anchors.length > 0 });
    if (this.anchors.length === 0) {
      this.editor.canvas?.requestRenderAll();
      return;
    }
    const z = this.editor.view.zoom || 1;
    const o = this.options();
    const add = (obj: FabricObject) => this.penPreview.push(this.editor.addHelper(obj, 'penui'));
    if (this.anchors.length > 1) add(new Path(penPathData(this.anchors, false), { stroke: o.foreground, strokeWidth: 2 / z, fill: '' }));
    const last = this.anchors[this.anchors.length - 1];
    if (this.penPointer && !this.penDrag) {
      add(new Path(`M ${last.x} ${last.y} L ${this.penPointer.x} ${this.penPointer.y}`, { stroke: o.foreground, strokeWidth: 1 / z, strokeDashArray: [4 / z, 3 / z], fill: '' }));
    }
    this.anchors.forEach((a, i) => {
      for (const handle of [a.in, a.out]) {
        if (handle) add(new Path(`M ${a.x} ${a.y} L ${handle.x} ${handle.y}`, { stroke: 'rgba(255,255,255,0.5)', strokeWidth: 1 / z, fill: '' }));
      }
      const s = 7 / z;
      add(new Rect({ left: a.x - s / 2, top: a.y - s / 2, width: s, height: s, fill: i === 0 && this.anchors.length > 1 ? GUIDE_COLOR : '#ffffff', stroke: '#161210', strokeWidth: 1 / z }));
    });
    this.editor.canvas?.requestRenderAll();
  }

  cancelPen(): void {
    this.anchors = [];
    this.penDrag = null;
    this.penPointer = null;
    this.drawPen();
  }

  penPop(): void {
    this.anchors.pop();
    if (this.anchors.length === 0) this.cancelPen();
    else this.drawPen();
  }

  penPending(): boolean {
    return this.anchors.length > 0;
  }

  commitPen(closed = false): void {
    const anchors = finishedAnchors(this.anchors);
    this.anchors = [];
    this.penDrag = null;
    this.penPointer = null;
    this.drawPen();
    if (!anchors) return;
    const o = this.options();
    const path = new Path(penPathData(anchors, closed), {
      stroke: o.foreground,
      strokeWidth: o.brushSize,
      strokeLineCap: 'round',
      strokeLineJoin: 'round',
      strokeUniform: true,
      fill: '',
    });
    this.addUserObject(path, closed ? 'editor.layer.shape' : 'editor.layer.curve', false);
    this.editor.canvas?.requestRenderAll();
  }

  // ---------------------------------------------------------------- picker

  private pick(screen: Point): void {
    const canvas = this.editor.canvas;
    if (!canvas) return;
    const ratio = canvas.getRetinaScaling();
    const ctx = canvas.getContext();
    try {
      const [r, g, b] = ctx.getImageData(Math.floor(screen.x * ratio), Math.floor(screen.y * ratio), 1, 1).data;
      const hex = rgbToHex(r, g, b);
      this.editor.setForeground(hex);
      this.refreshBrush();
      this.editor.env.toast(translate('editor.toast.colorPicked', { hex }));
    } catch {
      // A tainted canvas cannot be read; nothing is picked.
    }
  }
}
