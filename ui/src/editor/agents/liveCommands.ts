// Carrying out live commands on the open page. Each command works on the
// user objects of the live canvas, reports whether it changed something and
// leaves the objects it touched selected. The caller mutes the history and
// records the whole request as one step.
import { ActiveSelection, Ellipse, FabricImage, Group, Rect, Textbox, type FabricObject } from 'fabric';
import { translate } from '../../i18n';
import { convertFileSrc } from '../../ipc';
import { agentPathCheck } from '../../ipc/commands';
import { ensureCanvasFonts } from '../../fonts';
import { loadMediaLibrary, mediaLibraryReady } from '../../library/mediaLibrary';
import { refitFontSize } from '../../textLayout';
import { DEFAULT_FONT, profileById } from '../brand';
import { distribute, type Box } from '../canvas/geometry';
import { stemOf } from '../export/rules';
import { preparedPicture } from '../images/editorImages';
import type { EditorController } from '../controller/EditorController';
import {
  LiveError,
  MSG,
  NAME_CHARS,
  PATCH_FIELDS,
  alignEdge,
  alignShift,
  matchTargets,
  singleTarget,
  unionBox,
  unknownCommand,
  type LiveCommand,
} from './liveRequest';

const DUPLICATE_OFFSET = 16;
const TEXT_WIDTH_SHARE = 0.7;
const TEXT_SIZE_SHARE = 0.055;
const TEXT_MIN_SIZE = 28;
const TEXT_TOP_SHARE = 0.2;
const IMAGE_WIDTH_SHARE = 0.55;
const SHAPE_SIDE_SHARE = 0.25;


const TEXT_TYPES = ['textbox', 'i-text', 'text'];
const isText = (o: FabricObject) => TEXT_TYPES.includes(o.type.toLowerCase());
const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
const text = (v: unknown): v is string => typeof v === 'string';
const cut = (v: unknown) => (text(v) ? v.slice(0, NAME_CHARS) : undefined);

function boxOf(o: FabricObject): Box {
  const b = o.getBoundingRect();
  return { left: b.left, top: b.top, width: b.width, height: b.height };
}

function userObjects(editor: EditorController): FabricObject[] {
  return editor.userObjects();
}

/** The selected user objects, read before the temporary selection group is let go. */
function takeSelection(editor: EditorController): FabricObject[] {
  const canvas = editor.requireCanvas();
  const selected = canvas.getActiveObjects().filter((o) => !o.pxmKind);
  // Positions are read and written on the page, outside the selection group.
  canvas.discardActiveObject();
  return selected;
}

function select(editor: EditorController, objects: readonly FabricObject[]): void {
  const canvas = editor.requireCanvas();
  canvas.discardActiveObject();
  const usable = objects.filter((o) => canvas.getObjects().includes(o));
  if (usable.length === 1) canvas.setActiveObject(usable[0]);
  else if (usable.length > 1) canvas.setActiveObject(new ActiveSelection(usable, { canvas }));
}

async function loadFont(family: unknown, weight: unknown, style: unknown): Promise<void> {
  if (!text(family) || !family) return;
  await ensureCanvasFonts({ objects: [{ type: 'textbox', fontFamily: family, fontWeight: weight ?? 400, fontStyle: style ?? 'normal' }] });
}

function headingFont(editor: EditorController): string {
  return profileById(editor.meta.brandProfileId)?.headingFont || DEFAULT_FONT;
}

// ---------------------------------------------------------------- commands

async function update(editor: EditorController, c: LiveCommand, selected: FabricObject[]): Promise<FabricObject[]> {
  const o = singleTarget(userObjects(editor), selected, c.target);
  const patch = (c.patch && typeof c.patch === 'object' ? c.patch : {}) as Record<string, unknown>;
  const props: Record<string, unknown> = {};
  if ('x' in patch) props.left = patch.x;
  if ('y' in patch) props.top = patch.y;
  for (const field of PATCH_FIELDS) if (field in patch) props[field] = patch[field];
  if ('text' in props && isText(o)) {
    // Imported text remembers where it stood before its first change.
    if (o.pxmPrivateText && !o.pxmOriginalTextArea) {
      const b = o.getBoundingRect();
      o.pxmOriginalTextArea = { bounds: { left: b.left, top: b.top, width: b.width, height: b.height }, text: String(o.get('text') ?? '') };
    }
    props.text = String(props.text ?? '');
  } else {
    delete props.text;
  }
  if ('fontFamily' in props) await loadFont(props.fontFamily, props.fontWeight ?? o.get('fontWeight'), props.fontStyle ?? o.get('fontStyle'));
  o.set(props);
  if ('newName' in patch) o.pxmName = cut(patch.newName);
  if ('locked' in patch) {
    const locked = !!patch.locked;
    o.set({ pxmLocked: locked, selectable: !locked, evented: !locked });
  }
  if (!('fontSize' in patch) && ('text' in patch || 'width' in patch || 'height' in patch) && isText(o)) {
    const size = refitFontSize(o.toObject() as unknown as Record<string, unknown>);
    if (size !== undefined) o.set({ fontSize: size });
  }
  o.setCoords();
  return [o];
}

async function addText(editor: EditorController, c: LiveCommand): Promise<FabricObject[]> {
  const page = editor.page;
  const width = finite(c.width) && c.width > 0 ? c.width : TEXT_WIDTH_SHARE * page.w;
  const fontFamily = text(c.fontFamily) && c.fontFamily ? c.fontFamily : headingFont(editor);
  const fontWeight = c.fontWeight ?? 600;
  await loadFont(fontFamily, fontWeight, 'normal');
  const box = new Textbox(String(c.text ?? ''), {
    width,
    fontSize: finite(c.fontSize) && c.fontSize > 0 ? c.fontSize : Math.max(TEXT_MIN_SIZE, TEXT_SIZE_SHARE * page.w),
    left: finite(c.x) ? c.x : (page.w - width) / 2,
    top: finite(c.y) ? c.y : TEXT_TOP_SHARE * page.h,
    fontFamily,
    fontWeight: fontWeight as number,
    fill: text(c.fill) && c.fill ? c.fill : '#182026',
    textAlign: (text(c.textAlign) && c.textAlign ? c.textAlign : 'left') as 'left',
    lineHeight: 1.08,
  });
  box.pxmRole = text(c.role) && c.role ? c.role : 'text';
  box.pxmName = cut(c.name) || translate('editor.layer.aiText');
  editor.prepareUserObject(box);
  editor.requireCanvas().add(box);
  return [box];
}

function addShape(editor: EditorController, c: LiveCommand): FabricObject[] {
  const page = editor.page;
  const width = finite(c.width) && c.width > 0 ? c.width : SHAPE_SIDE_SHARE * page.w;
  const height = finite(c.height) && c.height > 0 ? c.height : SHAPE_SIDE_SHARE * page.h;
  const common = {
    left: finite(c.x) ? c.x : 0,
    top: finite(c.y) ? c.y : 0,
    fill: text(c.fill) && c.fill ? c.fill : 'rgba(232,168,124,0.22)',
    stroke: text(c.stroke) && c.stroke ? c.stroke : 'rgba(24,32,38,0)',
    strokeWidth: finite(c.strokeWidth) ? c.strokeWidth : 0,
  };
  const ellipse = c.shape === 'ellipse';
  const radius = finite(c.radius) ? c.radius : 0;
  const shape: FabricObject = ellipse
    ? new Ellipse({ ...common, rx: width / 2, ry: height / 2 })
    : new Rect({ ...common, width, height, rx: radius, ry: radius });
  shape.pxmRole = text(c.role) && c.role ? c.role : 'shape';
  shape.pxmName = cut(c.name) || translate(ellipse ? 'editor.layer.aiEllipse' : 'editor.layer.aiShape');
  editor.prepareUserObject(shape);
  editor.requireCanvas().add(shape);
  return [shape];
}

/** The file an image command names: a media library entry, or a path in a place agents may name. */
async function imageSource(c: LiveCommand): Promise<{ url: string; fileName: string | null }> {
  if (text(c.path) && c.path.trim()) {
    try {
      const canonical = await agentPathCheck(c.path);
      return { url: convertFileSrc(canonical), fileName: canonical.split('/').pop() || null };
    } catch {
      throw new LiveError(MSG.imageSource);
    }
  }
  if (text(c.mediaAssetId) && c.mediaAssetId) {
    await mediaLibraryReady();
    const entry = loadMediaLibrary().find((e) => e.id === c.mediaAssetId && e.kind === 'image');
    if (entry) return { url: convertFileSrc(entry.path), fileName: entry.name || entry.path.split('/').pop() || null };
  }
  throw new LiveError(MSG.imageSource);
}

async function addImage(editor: EditorController, c: LiveCommand): Promise<FabricObject[]> {
  const { url, fileName } = await imageSource(c);
  const picture = await preparedPicture(url, fileName ? stemOf(fileName) : undefined);
  const image = await FabricImage.fromURL(picture.src, { crossOrigin: 'anonymous' });
  const page = editor.page;
  const width = finite(c.width) && c.width > 0 ? c.width : IMAGE_WIDTH_SHARE * page.w;
  const scale = width / (image.width || 1);
  const height = (image.height || 1) * scale;
  image.set({
    scaleX: scale,
    scaleY: scale,
    left: finite(c.x) ? c.x : (page.w - width) / 2,
    top: finite(c.y) ? c.y : (page.h - height) / 2,
  });
  image.pxmRole = text(c.role) && c.role ? c.role : 'image';
  image.pxmName = cut(c.name) || fileName || translate('editor.layer.aiImage');
  editor.prepareUserObject(image);
  editor.requireCanvas().add(image);
  return [image];
}

function remove(editor: EditorController, c: LiveCommand, selected: FabricObject[]): FabricObject[] {
  const found = matchTargets(userObjects(editor), selected, c.targets);
  if (found.length === 0) throw new LiveError(MSG.nothingToDelete);
  editor.requireCanvas().remove(...found);
  return [];
}

async function duplicate(editor: EditorController, c: LiveCommand, selected: FabricObject[]): Promise<FabricObject[]> {
  const source = singleTarget(userObjects(editor), selected, c.target);
  const copy = await editor.cloneObject(source);
  copy.set({
    left: source.left + (finite(c.offsetX) ? c.offsetX : DUPLICATE_OFFSET),
    top: source.top + (finite(c.offsetY) ? c.offsetY : DUPLICATE_OFFSET),
  });
  copy.pxmName = source.pxmName ? translate('editor.layer.copyNamed', { name: source.pxmName }).slice(0, NAME_CHARS) : undefined;
  const canvas = editor.requireCanvas();
  canvas.insertAt(canvas.getObjects().indexOf(source) + 1, copy);
  return [copy];
}

function group(editor: EditorController, c: LiveCommand, selected: FabricObject[]): FabricObject[] {
  const canvas = editor.requireCanvas();
  const found = matchTargets(userObjects(editor), selected, c.targets);
  if (found.length < 2) throw new LiveError(MSG.groupNeedsTwo);
  const at = canvas.getObjects().indexOf(found[0]);
  canvas.remove(...found);
  const made = new Group(found);
  made.pxmName = cut(c.name) || translate('editor.layer.group');
  editor.prepareUserObject(made);
  canvas.insertAt(at, made);
  return [made];
}

function ungroup(editor: EditorController, c: LiveCommand, selected: FabricObject[]): FabricObject[] {
  const canvas = editor.requireCanvas();
  const target = c.target !== undefined ? singleTarget(userObjects(editor), selected, c.target) : selected.length === 1 ? selected[0] : null;
  if (!target || !(target instanceof Group)) throw new LiveError(MSG.notAGroup);
  const at = canvas.getObjects().indexOf(target);
  const items = target.removeAll();
  canvas.remove(target);
  items.forEach((o, k) => {
    editor.prepareUserObject(o);
    canvas.insertAt(at + k, o);
  });
  return items;
}

function align(editor: EditorController, c: LiveCommand, selected: FabricObject[]): FabricObject[] {
  const found = matchTargets(userObjects(editor), selected, c.targets);
  if (found.length === 0) throw new LiveError(MSG.alignNeedsOne);
  const edge = alignEdge(c.align);
  const boxes = found.map(boxOf);
  const to = c.relativeTo === 'selection' ? unionBox(boxes) : { left: 0, top: 0, width: editor.page.w, height: editor.page.h };
  found.forEach((o, i) => {
    const { dx, dy } = alignShift(boxes[i], to, edge);
    o.set({ left: o.left + dx, top: o.top + dy });
    o.setCoords();
  });
  return found;
}

function spread(editor: EditorController, c: LiveCommand, selected: FabricObject[]): FabricObject[] {
  const found = matchTargets(userObjects(editor), selected, c.targets);
  if (found.length < 3) throw new LiveError(MSG.distributeNeedsThree);
  const axis = c.axis === 'horizontal' ? 'x' : 'y';
  const boxes = found.map(boxOf);
  const starts = distribute(boxes, axis)!;
  found.forEach((o, i) => {
    const d = starts[i] - (axis === 'x' ? boxes[i].left : boxes[i].top);
    o.set(axis === 'x' ? { left: o.left + d } : { top: o.top + d });
    o.setCoords();
  });
  return found;
}

function moveLayer(editor: EditorController, c: LiveCommand, selected: FabricObject[]): FabricObject[] {
  const canvas = editor.requireCanvas();
  const users = userObjects(editor);
  const o = singleTarget(users, selected, c.target);
  const at = users.indexOf(o);
  const to = c.to;
  const neighbour =
    to === 'front' ? users[users.length - 1] : to === 'back' ? users[0] : to === 'forward' ? users[at + 1] : to === 'backward' ? users[at - 1] : undefined;
  if (!['front', 'back', 'forward', 'backward'].includes(String(to))) throw new LiveError(unknownCommand(c));
  if (neighbour && neighbour !== o) canvas.moveObjectTo(o, canvas.getObjects().indexOf(neighbour));
  // The base image and the colour fill go back to the bottom.
  editor.restack();
  return [o];
}

/** Runs one command; answers whether it changed something. */
export async function runLiveCommand(editor: EditorController, c: LiveCommand): Promise<boolean> {
  const selected = takeSelection(editor);
  let touched: FabricObject[];
  let changed = true;
  switch (c.op) {
    case 'select':
      touched = matchTargets(userObjects(editor), selected, c.targets);
      changed = false;
      break;
    case 'update':
      touched = await update(editor, c, selected);
      break;
    case 'add-text':
      touched = await addText(editor, c);
      break;
    case 'add-shape':
      touched = addShape(editor, c);
      break;
    case 'add-image':
      touched = await addImage(editor, c);
      break;
    case 'delete':
      touched = remove(editor, c, selected);
      break;
    case 'duplicate':
      touched = await duplicate(editor, c, selected);
      break;
    case 'group':
      touched = group(editor, c, selected);
      break;
    case 'ungroup':
      touched = ungroup(editor, c, selected);
      break;
    case 'align':
      touched = align(editor, c, selected);
      break;
    case 'distribute':
      touched = spread(editor, c, selected);
      break;
    case 'move-layer':
      touched = moveLayer(editor, c, selected);
      break;
    case 'history':
      throw new LiveError(MSG.historyNotAlone);
    default:
      throw new LiveError(unknownCommand(c));
  }
  select(editor, touched);
  return changed;
}
