// What the person does to objects outside the tools: grouping, copies,
// alignment and distribution, the layer panel, the properties panel and the
// colour fill behind the page.
import { ActiveSelection, Group, Rect, Shadow, type FabricObject } from 'fabric';
import { translate } from '../../i18n';
import { ensureCanvasFonts } from '../../fonts';
import { fitToOriginalArea, type OriginalTextArea } from '../../textLayout';
import { DISTRIBUTE_MIN, MIN_TYPED_SIZE, alignToPage, distribute, type Alignment } from '../canvas/geometry';
import type { EditorController } from './EditorController';

const DUPLICATE_OFFSET = 16;
const CORNER_MARGIN = 0.03;

function selectedUserObjects(editor: EditorController): FabricObject[] {
  return editor.canvas?.getActiveObjects().filter((o) => !o.pxmKind) ?? [];
}

function single(editor: EditorController): FabricObject | null {
  const active = editor.canvas?.getActiveObject();
  if (!active || active.pxmKind || active instanceof ActiveSelection) return null;
  return active;
}

export function groupSelection(editor: EditorController): void {
  const canvas = editor.canvas;
  if (!canvas) return;
  const objects = selectedUserObjects(editor);
  if (objects.length < 2) {
    editor.env.toast(translate('editor.toast.groupNeedsTwo'));
    return;
  }
  editor.withMuted(() => {
    canvas.discardActiveObject();
    const ordered = canvas.getObjects().filter((o) => objects.includes(o));
    const at = canvas.getObjects().indexOf(ordered[0]);
    canvas.remove(...ordered);
    const group = new Group(ordered);
    group.pxmName = translate('editor.layer.group');
    editor.prepareUserObject(group);
    canvas.insertAt(at, group);
    canvas.setActiveObject(group);
  });
  canvas.requestRenderAll();
  editor.publishLayers();
  editor.pushHistory();
}

export function ungroupSelection(editor: EditorController): void {
  const canvas = editor.canvas;
  const group = single(editor);
  if (!canvas || !group || !(group instanceof Group)) return;
  editor.withMuted(() => {
    const at = canvas.getObjects().indexOf(group);
    canvas.discardActiveObject();
    const items = group.removeAll();
    canvas.remove(group);
    items.forEach((o, k) => {
      editor.prepareUserObject(o);
      canvas.insertAt(at + k, o);
    });
    if (items.length > 0) canvas.setActiveObject(new ActiveSelection(items, { canvas }));
  });
  canvas.requestRenderAll();
  editor.publishLayers();
  editor.pushHistory('editor.history.ungrouped');
}

export async function duplicateActive(editor: EditorController): Promise<void> {
  const canvas = editor.canvas;
  const active = canvas?.getActiveObject();
  if (!canvas || !active || active.pxmKind) return;
  if (active instanceof ActiveSelection) {
    editor.env.toast(translate('editor.toast.duplicateOne'));
    return;
  }
  const copy = await editor.cloneObject(active);
  copy.set({ left: active.left + DUPLICATE_OFFSET, top: active.top + DUPLICATE_OFFSET, pxmName: active.pxmName });
  canvas.add(copy);
  canvas.setActiveObject(copy);
  canvas.requestRenderAll();
}

export function removeActive(editor: EditorController): void {
  const canvas = editor.canvas;
  if (!canvas) return;
  const objects = selectedUserObjects(editor);
  if (objects.length === 0) return;
  editor.withMuted(() => {
    canvas.discardActiveObject();
    canvas.remove(...objects);
  });
  canvas.requestRenderAll();
  editor.publishLayers();
  editor.pushHistory();
}

export function alignActive(editor: EditorController, how: Alignment): void {
  const canvas = editor.canvas;
  const active = canvas?.getActiveObject();
  if (!canvas || !active || active.pxmKind) return;
  const box = active.getBoundingRect();
  const to = alignToPage({ left: box.left, top: box.top, width: box.width, height: box.height }, editor.page, how);
  active.set({ left: active.left + (to.left - box.left), top: active.top + (to.top - box.top) });
  active.setCoords();
  canvas.requestRenderAll();
  editor.publishSelection();
  editor.pushHistory('editor.history.aligned');
}

export function distributeActive(editor: EditorController, axis: 'x' | 'y'): void {
  const canvas = editor.canvas;
  if (!canvas) return;
  const objects = selectedUserObjects(editor);
  if (objects.length < DISTRIBUTE_MIN) {
    editor.env.toast(translate('editor.toast.distributeNeedsThree'));
    return;
  }
  // Positions are read and written on the page, outside the temporary selection group.
  editor.withMuted(() => canvas.discardActiveObject());
  const boxes = objects.map((o) => o.getBoundingRect());
  const starts = distribute(boxes, axis)!;
  objects.forEach((o, i) => {
    const d = starts[i] - (axis === 'x' ? boxes[i].left : boxes[i].top);
    o.set(axis === 'x' ? { left: o.left + d } : { top: o.top + d });
    o.setCoords();
  });
  canvas.setActiveObject(new ActiveSelection(objects, { canvas }));
  canvas.requestRenderAll();
  editor.pushHistory('editor.history.distributed');
}

export function selectAllObjects(editor: EditorController): void {
  const canvas = editor.canvas;
  if (!canvas) return;
  const objects = editor.userObjects().filter((o) => o.selectable !== false && o.visible !== false);
  canvas.discardActiveObject();
  if (objects.length === 1) canvas.setActiveObject(objects[0]);
  else if (objects.length > 1) canvas.setActiveObject(new ActiveSelection(objects, { canvas }));
  canvas.requestRenderAll();
}

// ---------------------------------------------------------------- layer panel

export function selectLayer(editor: EditorController, id: string): void {
  const o = editor.objectById(id);
  const canvas = editor.canvas;
  if (!o || !canvas || o.pxmKind || o.pxmLocked || o.visible === false) return;
  canvas.setActiveObject(o);
  canvas.requestRenderAll();
}

export function toggleLayerVisible(editor: EditorController, id: string): void {
  const o = editor.objectById(id);
  const canvas = editor.canvas;
  if (!o || !canvas || o.pxmKind) return;
  const visible = o.visible === false;
  o.set({ visible });
  if (!visible && canvas.getActiveObjects().includes(o)) canvas.discardActiveObject();
  canvas.requestRenderAll();
  editor.publishLayers();
  editor.pushHistory();
}

export function toggleLayerLock(editor: EditorController, id: string): void {
  const o = editor.objectById(id);
  const canvas = editor.canvas;
  if (!o || !canvas || o.pxmKind) return;
  const locked = !o.pxmLocked;
  o.set({ pxmLocked: locked, selectable: !locked, evented: !locked });
  if (locked && canvas.getActiveObjects().includes(o)) canvas.discardActiveObject();
  canvas.requestRenderAll();
  editor.publishLayers();
  editor.pushHistory();
}

/** One step forward (up) or backward (down) among the user's objects; the editor's own objects re-stacked. */
export function moveLayer(editor: EditorController, id: string, direction: 'up' | 'down'): void {
  const canvas = editor.canvas;
  const o = editor.objectById(id);
  if (!canvas || !o || o.pxmKind) return;
  const users = editor.userObjects();
  const at = users.indexOf(o);
  const neighbour = users[direction === 'up' ? at + 1 : at - 1];
  if (!neighbour) return;
  editor.withMuted(() => canvas.moveObjectTo(o, canvas.getObjects().indexOf(neighbour)));
  editor.restack();
  canvas.requestRenderAll();
  editor.publishLayers();
  editor.pushHistory();
}

export function removeLayer(editor: EditorController, id: string): void {
  const canvas = editor.canvas;
  const o = editor.objectById(id);
  if (!canvas || !o || o.pxmKind) return;
  editor.withMuted(() => {
    if (canvas.getActiveObjects().includes(o)) canvas.discardActiveObject();
    canvas.remove(o);
  });
  canvas.requestRenderAll();
  editor.publishLayers();
  editor.pushHistory();
}

// ---------------------------------------------------------------- properties

/** Sets properties on the selected object live; `commit` records the change (with a label when named). */
export function setProps(editor: EditorController, props: Record<string, unknown>, commit: boolean | string = true): void {
  const canvas = editor.canvas;
  const active = canvas?.getActiveObject();
  if (!canvas || !active || active.pxmKind) return;
  const targets = active instanceof ActiveSelection ? active.getObjects() : [active];
  for (const t of targets) {
    t.set(props);
    t.setCoords();
  }
  canvas.requestRenderAll();
  editor.publishSelection();
  if (commit) editor.pushHistory(typeof commit === 'string' ? commit : undefined);
}

/** The options bar's geometry fields; a typed width or height of 2 px or less is ignored. */
export function setGeometry(editor: EditorController, field: 'left' | 'top' | 'width' | 'height' | 'angle', value: number, commit: boolean): void {
  const canvas = editor.canvas;
  const active = canvas?.getActiveObject();
  if (!canvas || !active || active.pxmKind || !Number.isFinite(value)) return;
  if (field === 'width' || field === 'height') {
    if (value <= MIN_TYPED_SIZE) return;
    const base = field === 'width' ? active.width : active.height;
    if (!base) return;
    active.set(field === 'width' ? { scaleX: value / base } : { scaleY: value / base });
  } else if (field === 'angle') {
    active.rotate(value);
  } else {
    const box = active.getBoundingRect();
    active.set(field === 'left' ? { left: active.left + (value - box.left) } : { top: active.top + (value - box.top) });
  }
  active.setCoords();
  canvas.requestRenderAll();
  editor.publishSelection();
  if (commit) {
    const label = field === 'angle' ? 'editor.history.rotated' : field === 'width' || field === 'height' ? 'editor.history.scaled' : 'editor.history.moved';
    editor.pushHistory(label);
  }
}

/** Loads a font first; applied only when the same object is still selected. */
export async function setFont(editor: EditorController, family: string): Promise<void> {
  const canvas = editor.canvas;
  const target = canvas?.getActiveObject();
  if (!canvas || !target) return;
  try {
    await ensureCanvasFonts({ objects: [{ type: 'textbox', fontFamily: family, fontWeight: target.get('fontWeight'), fontStyle: target.get('fontStyle') }] });
  } catch (err) {
    editor.env.toast(err instanceof Error ? err.message : String(err));
    return;
  }
  if (canvas.getActiveObject() !== target) return;
  editor.ui.setState((s) => ({ options: { ...s.options, font: family } }));
  setProps(editor, { fontFamily: family });
}

export function setShadow(editor: EditorController, on: boolean, blur = 10): void {
  setProps(editor, { shadow: on ? new Shadow({ color: 'rgba(0,0,0,0.55)', blur, offsetX: 0, offsetY: Math.max(1, 0.35 * blur) }) : null }, true);
}

export function setOutline(editor: EditorController, on: boolean, color = '#ffffff', width = 3, commit = true): void {
  setProps(editor, on ? { stroke: color, strokeWidth: width, strokeUniform: true } : { stroke: null, strokeWidth: 0 }, commit);
}

export type Corner = 'tl' | 'tr' | 'bl' | 'br';

export function placeInCorner(editor: EditorController, corner: Corner): void {
  const canvas = editor.canvas;
  const active = canvas?.getActiveObject();
  if (!canvas || !active || active.pxmKind) return;
  const m = CORNER_MARGIN * editor.page.w;
  const box = active.getBoundingRect();
  const left = corner === 'tl' || corner === 'bl' ? m : editor.page.w - m - box.width;
  const top = corner === 'tl' || corner === 'tr' ? m : editor.page.h - m - box.height;
  active.set({ left: active.left + (left - box.left), top: active.top + (top - box.top) });
  active.setCoords();
  canvas.requestRenderAll();
  editor.publishSelection();
  editor.pushHistory('editor.history.placement');
}

// ---------------------------------------------------------------- the colour fill behind

export function setColorFill(editor: EditorController, color: string | null): void {
  const canvas = editor.canvas;
  if (!canvas) return;
  const fill = canvas.getObjects().find((o) => o.pxmKind === 'bgfill');
  editor.withMuted(() => {
    if (color === null) {
      if (fill) canvas.remove(fill);
    } else if (fill) {
      fill.set({ fill: color });
    } else {
      canvas.add(new Rect({ left: 0, top: 0, width: editor.page.w, height: editor.page.h, fill: color, strokeWidth: 0, selectable: false, evented: false, pxmKind: 'bgfill' }));
    }
    editor.restack();
  });
  canvas.requestRenderAll();
  editor.publish();
  editor.pushHistory('editor.history.colorFill');
}

// ---------------------------------------------------------------- imported text that outgrew its area

function smallestFontSize(o: FabricObject): number {
  const sizes = [Number(o.get('fontSize')) || 0];
  const styles = (o.get('styles') ?? {}) as Record<string, Record<string, { fontSize?: number }>>;
  for (const line of Object.values(styles)) for (const ch of Object.values(line)) if (typeof ch.fontSize === 'number') sizes.push(ch.fontSize);
  return Math.min(...sizes.filter((s) => s > 0));
}

/** Scales an imported text back into its recorded area, or says why it cannot. */
export function fitOriginalText(editor: EditorController, id: string): void {
  const canvas = editor.canvas;
  const o = editor.objectById(id);
  const original = o?.pxmOriginalTextArea as OriginalTextArea | undefined;
  if (!canvas || !o || !original) return;
  editor.endTextEditing();
  const b = o.getBoundingRect();
  const fit = fitToOriginalArea(smallestFontSize(o), o.scaleX ?? 1, o.scaleY ?? 1, { left: b.left, top: b.top, width: b.width, height: b.height }, original);
  if (!fit.ok) {
    editor.env.toast(translate(fit.error));
    return;
  }
  o.set({ scaleX: (o.scaleX ?? 1) * fit.scale, scaleY: (o.scaleY ?? 1) * fit.scale });
  o.setCoords();
  const moved = o.getBoundingRect();
  o.set({ left: o.left + (fit.left - moved.left), top: o.top + (fit.top - moved.top) });
  o.setCoords();
  canvas.requestRenderAll();
  editor.publishLayers();
  editor.pushHistory('editor.history.fittedOriginalText');
}
