// Precise changes to single objects and to the page list: add_object,
// update_object, move_object, delete_object, set_image, reorder_pages,
// duplicate_page and delete_page. Objects change through the live editor's
// commands, pages through one commit; either way one undo step.
import type { AppContext, LiveEditor } from '../../appContext';
import { putPhotoInSlots } from '../../carousel/templates';
import type { DesignDocument, DesignPage } from '../../project';
import { PATCH_FIELDS, SIZE_PATCH_FIELDS } from '../../editor/agents/liveRequest';
import { cloneMotionWithNewVideoIds } from '../../reel/model';
import { listedObjects, readCanvas } from '../designState';
import { resolvePhotos, type PhotoArgument } from '../photos';
import type { ToolDefinition } from '../registry';
import {
  ADDITIVE_EDIT,
  array,
  boolean,
  DESTRUCTIVE_EDIT,
  enumOf,
  IDEMPOTENT_EDIT,
  integer,
  number,
  object,
  string,
} from '../schema';
import { colour, editResult as edit, MAX_PAGE, objectId, optionalPage, photo, READ_ONLY, resolvePage } from '../shared';
import { ToolError } from '../toolError';

type Json = Record<string, unknown>;
type Args = Record<string, unknown>;

export const LOOK_HINT = 'Look at it with render_preview.';

const num = (v: unknown, fallback = 0) => (typeof v === 'number' && Number.isFinite(v) ? v : fallback);
const scaleOf = (v: unknown) => {
  const s = Math.abs(num(v, 1));
  return s === 0 ? 1 : s;
};
const hasText = (o: Json) => typeof o.text === 'string';
const typeOf = (o: Json) => String(o.type ?? 'object').toLowerCase();

function pageObjects(document: DesignDocument, index: number): Json[] {
  return listedObjects(readCanvas(document.pages[index].canvas));
}

export function missingObject(page: number, id: string): ToolError {
  return new ToolError(
    `Page ${page} has no object with id "${id}". Call get_design for the page's objects (ids change only when objects are recreated).`,
  );
}

function findObject(document: DesignDocument, index: number, id: string): Json {
  const found = pageObjects(document, index).find((o) => o.pxmId === id);
  if (!found) throw missingObject(index + 1, id);
  return found;
}

/** Drops absent fields so that the live command's own defaults apply. */
function defined(fields: Json): Json {
  return Object.fromEntries(Object.entries(fields).filter(([, v]) => v !== undefined));
}

const pageOf = (args: Args, live: LiveEditor, document: DesignDocument) =>
  resolvePage(args.page as number | undefined, live.activePage(), document.pages.length);

// ---------------------------------------------------------------- add_object

const ADD_LABELS: Record<string, string> = { text: 'AI · text', image: 'AI · bild', ellipse: 'AI · ellips', rect: 'AI · form' };
const coordinate = (what: string) => number(what, { minimum: -10_000, maximum: 20_000 });
const textAlign = (values: string[]) => enumOf(values, 'Text alignment.');
const fontSize = () => number('Font size in px (keep body text at 28 px or more on a 1080 px page).', { minimum: 6, maximum: 1_000 });

export const addObject: ToolDefinition = {
  name: 'add_object',
  title: 'Add text, a shape or a photo',
  description:
    'Adds one object to a page as a new layer on top: a text box, a rectangle, an ellipse or a photo. Positions are in px from the top-left corner of the page. Text needs text; shapes need width and height; a photo needs photo (a media-bank id or a file the person named) and keeps its proportions (width sets its size). Prefer set_page_content or set_image for the named fields and photo slots of a template.',
  inputSchema: object(
    {
      page: optionalPage(),
      type: enumOf(['text', 'rect', 'ellipse', 'image'], 'What to add.'),
      text: string('The text of a text box (line breaks kept).', { maxLength: 20_000 }),
      x: coordinate('Left edge in px.'),
      y: coordinate('Top edge in px.'),
      width: number('Width in px (text: the box width, default 70 % of the page; image: the height follows the photo).', { minimum: 1, maximum: 20_000 }),
      height: number('Height in px (shapes).', { minimum: 1, maximum: 20_000 }),
      fontSize: fontSize(),
      fontFamily: string('Font family.', { maxLength: 120 }),
      fontWeight: integer('Font weight, 100–900.', { minimum: 100, maximum: 900 }),
      textAlign: textAlign(['left', 'center', 'right']),
      fill: colour(),
      stroke: colour(),
      strokeWidth: number('Outline width in px.', { minimum: 0, maximum: 200 }),
      radius: number('Corner radius of a rectangle in px.', { minimum: 0, maximum: 2_000 }),
      photo: photo(),
      role: string('The layer role (default text, shape or image).', { maxLength: 40 }),
      name: string('The layer name shown in the layer list.', { maxLength: 120 }),
    },
    { required: ['type'] },
  ),
  annotations: { ...ADDITIVE_EDIT, title: 'Add text, a shape or a photo' },
  async run(args, context) {
    const type = args.type as string;
    if (type === 'text' && !(typeof args.text === 'string' && args.text.trim() !== '')) throw new ToolError("type 'text' needs text.");
    if ((type === 'rect' || type === 'ellipse') && (args.width === undefined || args.height === undefined)) {
      throw new ToolError(`type '${type}' needs width and height in px.`);
    }
    if (type === 'image' && args.photo === undefined) {
      throw new ToolError("type 'image' needs photo: { mediaAssetId } or { path } of a file the person named.");
    }
    const photos = type === 'image' ? await resolvePhotos(context, [args.photo as PhotoArgument]) : undefined;

    return edit(context, async (live, before) => {
      const index = pageOf(args, live, before);
      const size = before.pages[index].doc;
      let command: Json;
      if (type === 'text') {
        command = defined({
          op: 'add-text',
          text: args.text,
          x: args.x,
          y: args.y,
          width: args.width,
          fontSize: args.fontSize,
          fontFamily: args.fontFamily,
          fontWeight: args.fontWeight,
          fill: args.fill,
          textAlign: args.textAlign,
          role: args.role,
          name: args.name,
        });
      } else if (type === 'image') {
        // The media entry by id: its managed copy lives in the app's own (hidden) data folder.
        const entry = photos![0].entry;
        command = defined({
          op: 'add-image',
          mediaAssetId: entry.id,
          x: args.x,
          y: args.y,
          width: args.width,
          role: args.role,
          name: (args.name as string | undefined) ?? entry.name,
        });
      } else {
        const width = args.width as number;
        const height = args.height as number;
        command = defined({
          op: 'add-shape',
          shape: type === 'ellipse' ? 'ellipse' : 'rect',
          x: (args.x as number | undefined) ?? (size.w - width) / 2,
          y: (args.y as number | undefined) ?? (size.h - height) / 2,
          width,
          height,
          fill: args.fill,
          stroke: args.stroke,
          strokeWidth: args.strokeWidth,
          radius: args.radius,
          role: args.role,
          name: args.name,
        });
      }
      const beforeIds = new Set(pageObjects(before, index).map((o) => o.pxmId));
      await live.apply({ page: index, label: ADD_LABELS[type], commands: [command as never] });
      const added = pageObjects(live.document(READ_ONLY), index).find((o) => typeof o.pxmId === 'string' && o.pxmId && !beforeIds.has(o.pxmId));
      return { fields: { page: index + 1, objectId: (added?.pxmId as string | undefined) ?? null }, next: LOOK_HINT };
    });
  },
};

// ---------------------------------------------------------------- update_object

// Arguments that go into the update command's patch as they are: the live
// command's own fields (its sizes come from sizePatch), the position and the lock.
const PATCHED = ['x', 'y', ...PATCH_FIELDS.filter((f) => !SIZE_PATCH_FIELDS.includes(f)), 'locked'];

export const NO_SIZE = 'This object has no size to scale from. Delete it and add a new one instead.';

/** The size part of an update: box width for text, box size for rectangles, scales for the rest. */
export function sizePatch(o: Json, width: number | undefined, height: number | undefined): Json {
  if (width === undefined && height === undefined) return {};
  if (hasText(o)) return width === undefined ? {} : { width };
  const type = typeOf(o);
  if (type === 'rect') {
    return defined({
      width: width === undefined ? undefined : width / scaleOf(o.scaleX),
      height: height === undefined ? undefined : height / scaleOf(o.scaleY),
    });
  }
  let baseW = num(o.width);
  let baseH = num(o.height);
  if (type === 'ellipse') {
    baseW = 2 * num(o.rx);
    baseH = 2 * num(o.ry);
  } else if (type === 'circle') {
    baseW = baseH = 2 * num(o.radius);
  }
  if (!(baseW > 0) || !(baseH > 0)) throw new ToolError(NO_SIZE);
  const patch: Json = {};
  if (width !== undefined) patch.scaleX = width / baseW;
  if (height !== undefined) patch.scaleY = height / baseH;
  if (type === 'image') {
    // A photo keeps its proportions when one side is given.
    if (width !== undefined && height === undefined) patch.scaleY = patch.scaleX;
    if (height !== undefined && width === undefined) patch.scaleX = patch.scaleY;
  }
  return patch;
}

export const updateObject: ToolDefinition = {
  name: 'update_object',
  title: 'Change an object',
  description:
    "Changes one object's text, position, size, rotation, colours, opacity, font or visibility, found by its id from get_design. A text box given a width re-wraps its text (height is ignored for text); a photo given only width or height keeps its proportions. Fitted text is resized to stay inside its box unless fontSize is given. Pass at least one property besides objectId.",
  inputSchema: object(
    {
      page: optionalPage(),
      objectId: objectId(),
      text: string('New text (text objects only; line breaks kept).', { maxLength: 20_000 }),
      x: coordinate('Left edge in px.'),
      y: coordinate('Top edge in px.'),
      width: number('Width in px.', { minimum: 1, maximum: 20_000 }),
      height: number('Height in px (not for text).', { minimum: 1, maximum: 20_000 }),
      angle: number('Rotation in degrees, clockwise.', { minimum: -360, maximum: 360 }),
      fill: colour(),
      stroke: colour(),
      strokeWidth: number('Outline width in px.', { minimum: 0, maximum: 200 }),
      opacity: number('Opacity, 0–1.', { minimum: 0, maximum: 1 }),
      fontSize: fontSize(),
      fontFamily: string('Font family.', { maxLength: 120 }),
      fontWeight: integer('Font weight, 100–900.', { minimum: 100, maximum: 900 }),
      fontStyle: enumOf(['normal', 'italic', 'oblique'], 'Font style.'),
      textAlign: textAlign(['left', 'center', 'right', 'justify']),
      lineHeight: number('Line height as a multiple of the font size.', { minimum: 0.5, maximum: 4 }),
      charSpacing: number('Letter spacing in 1/1000 em.', { minimum: -1_000, maximum: 5_000 }),
      visible: boolean('Show or hide the object.'),
      locked: boolean('Lock the object against changes in the window.'),
      name: string('New layer name.', { maxLength: 120 }),
    },
    { required: ['objectId'], minProperties: 2 },
  ),
  annotations: { ...IDEMPOTENT_EDIT, title: 'Change an object' },
  async run(args, context) {
    return edit(context, async (live, before) => {
      const index = pageOf(args, live, before);
      const id = args.objectId as string;
      const target = findObject(before, index, id);
      const patch: Json = {};
      for (const key of PATCHED) if (args[key] !== undefined) patch[key] = args[key];
      if (args.name !== undefined) patch.newName = args.name;
      Object.assign(patch, sizePatch(target, args.width as number | undefined, args.height as number | undefined));
      if (args.text !== undefined && !hasText(target)) {
        throw new ToolError(`Object ${id} is a ${typeOf(target)}, not text. Pick a text object from get_design.`);
      }
      if (Object.keys(patch).length === 0) throw new ToolError('Give at least one property to change besides page and objectId.');
      await live.apply({ page: index, label: 'AI · ändring', commands: [{ op: 'update', target: { objectId: id }, patch }] });
      return { fields: { page: index + 1, objectId: id }, next: LOOK_HINT };
    });
  },
};

// ---------------------------------------------------------------- move_object

export const moveObject: ToolDefinition = {
  name: 'move_object',
  title: 'Move an object in the layer stack',
  description:
    'Moves an object to the front or back of the layer stack, or one step forward or backward. The page background always stays at the back. To move an object on the page use update_object with x/y.',
  inputSchema: object(
    {
      page: optionalPage(),
      objectId: objectId(),
      to: enumOf(['front', 'back', 'forward', 'backward'], 'Where in the layer stack.'),
    },
    { required: ['objectId', 'to'] },
  ),
  annotations: { ...IDEMPOTENT_EDIT, idempotentHint: false, title: 'Move an object in the layer stack' },
  async run(args, context) {
    return edit(context, async (live, before) => {
      const index = pageOf(args, live, before);
      const id = args.objectId as string;
      findObject(before, index, id);
      await live.apply({ page: index, label: 'AI · lagerordning', commands: [{ op: 'move-layer', target: { objectId: id }, to: args.to }] });
      const layer = pageObjects(live.document(READ_ONLY), index).findIndex((o) => o.pxmId === id) + 1;
      return { fields: { page: index + 1, objectId: id, layer: layer > 0 ? layer : null } };
    });
  },
};

// ---------------------------------------------------------------- delete_object

export const deleteObject: ToolDefinition = {
  name: 'delete_object',
  title: 'Delete objects',
  description: 'Deletes objects from a page by their ids from get_design, all in one step. When one id is unknown nothing is deleted.',
  inputSchema: object(
    {
      page: optionalPage(),
      objectIds: array(objectId(), 'The ids of the objects to delete.', { minItems: 1, maxItems: 60, uniqueItems: true }),
    },
    { required: ['objectIds'] },
  ),
  annotations: { ...DESTRUCTIVE_EDIT, title: 'Delete objects' },
  async run(args, context) {
    return edit(context, async (live, before) => {
      const index = pageOf(args, live, before);
      const ids = args.objectIds as string[];
      for (const id of ids) findObject(before, index, id);
      await live.apply({ page: index, label: 'AI · radera', commands: [{ op: 'delete', targets: ids.map((id) => ({ objectId: id })) }] });
      return { fields: { page: index + 1, deleted: [...ids] } };
    });
  },
};

// ---------------------------------------------------------------- set_image

/** The distinct photo-slot numbers of a page's top-level objects. */
export function pageSlots(canvasJson: string): number[] {
  const slots = new Set<number>();
  for (const o of listedObjects(readCanvas(canvasJson))) {
    if (o.pxmRole !== 'image' && o.pxmRole !== 'image-placeholder') continue;
    slots.add(num(o.pxmImageSlot, 1));
  }
  return [...slots].sort((a, b) => a - b);
}

function withoutThumbnail(page: DesignPage, canvas: string): DesignPage {
  const { thumbnail: _thumbnail, ...rest } = page;
  return { ...rest, canvas };
}

export const setImage: ToolDefinition = {
  name: 'set_image',
  title: 'Put a photo in a photo slot',
  description:
    "Puts a photo into a page's photo slots, fitted to cover each slot's frame (crop shape, effects and panorama seams are kept). slot picks one slot number (from get_design's imageSlots); without it every slot on the page gets the photo; allPages does this on every page. To add a photo as a new layer use add_object type 'image'.",
  inputSchema: object(
    {
      page: optionalPage(),
      slot: integer('The photo slot number (1 = the main photo). Default: every slot on the page.', { minimum: 1, maximum: 24 }),
      allPages: boolean('Put the photo into the slots of every page.'),
      photo: photo(),
    },
    { required: ['photo'] },
  ),
  annotations: { ...IDEMPOTENT_EDIT, title: 'Put a photo in a photo slot' },
  async run(args, context) {
    const [resolved] = (await resolvePhotos(context, [args.photo as PhotoArgument], { load: true }))!;
    const image = resolved.image!;
    const slot = args.slot as number | undefined;
    const all = args.allPages === true;
    return edit(context, async (live, before) => {
      const targets = all ? before.pages.map((_, i) => i) : [pageOf(args, live, before)];
      const changed: number[] = [];
      const pages = before.pages.map((page, i) => {
        if (!targets.includes(i)) return page;
        const canvas = putPhotoInSlots(page.canvas, { src: image.src, width: image.width, height: image.height, name: resolved.entry.name }, slot, false);
        if (canvas === page.canvas) return page;
        changed.push(i);
        return withoutThumbnail(page, canvas);
      });
      if (changed.length === 0) {
        const which = slot === undefined ? '' : ` ${slot}`;
        const instead = " Add a photo as a new layer with add_object type 'image' instead.";
        if (all) throw new ToolError(`No page has a photo slot${which}.${instead}`);
        const n = targets[0];
        throw new ToolError(`Page ${n + 1} has no photo slot${which}. Its slots: ${JSON.stringify(pageSlots(before.pages[n].canvas))}.${instead}`);
      }
      const committed = { ...before, pages };
      await live.commit(committed, { label: 'AI · bild', focusPageId: pages[changed[0]].id });
      return {
        committed,
        fields: {
          photo: { mediaAssetId: resolved.entry.id, name: resolved.entry.name },
          slot: slot ?? 'all',
          pages: changed.map((i) => i + 1),
        },
        next: LOOK_HINT,
      };
    });
  },
};

// ---------------------------------------------------------------- page list

const activePageId = (live: LiveEditor, document: DesignDocument) =>
  document.pages[Math.min(live.activePage(), document.pages.length - 1)]?.id ?? document.pages[0].id;

/** The new page order (1-based old page numbers), or the refusal. */
export function newPageOrder(args: { order?: number[]; page?: number; to?: number }, count: number, activeIndex: number): number[] {
  if (args.order) {
    const order = args.order;
    if (order.length !== count || order.some((p) => p > count)) {
      throw new ToolError(`order must list every page 1–${count} exactly once (got ${JSON.stringify(order)}).`);
    }
    return [...order];
  }
  if (args.page !== undefined && args.to !== undefined) {
    const page = resolvePage(args.page, activeIndex, count) + 1;
    if (args.to > count) throw new ToolError(`to must be 1–${count}.`);
    const rest = Array.from({ length: count }, (_, i) => i + 1).filter((p) => p !== page);
    rest.splice(args.to - 1, 0, page);
    return rest;
  }
  throw new ToolError('Give order (all pages), or page and to.');
}

export const reorderPages: ToolDefinition = {
  name: 'reorder_pages',
  title: 'Reorder pages',
  description:
    'Changes the order of the pages: order lists every page number once in the new order (e.g. [2,1,3]), or page and to move one page to a new position. Page content, ids and alt texts travel with their pages.',
  inputSchema: object(
    {
      order: array(integer('A page number, 1-based.', { minimum: 1, maximum: MAX_PAGE }), 'Every page number once, in the new order.', {
        minItems: 1,
        maxItems: MAX_PAGE,
        uniqueItems: true,
      }),
      page: integer('The page to move, 1-based.', { minimum: 1, maximum: MAX_PAGE }),
      to: integer('Its new position, 1-based.', { minimum: 1, maximum: MAX_PAGE }),
    },
    { minProperties: 1 },
  ),
  annotations: { ...IDEMPOTENT_EDIT, title: 'Reorder pages' },
  async run(args, context) {
    return edit(context, async (live, before) => {
      const order = newPageOrder(args as { order?: number[]; page?: number; to?: number }, before.pages.length, live.activePage());
      const focus = activePageId(live, before);
      const committed = { ...before, pages: order.map((n) => before.pages[n - 1]) };
      await live.commit(committed, { label: 'AI · sidordning', focusPageId: focus });
      return { committed, fields: { order } };
    });
  },
};

export const MAX_PAGES_TEXT = 'A design holds at most 200 pages.';

/** count copies of a page, named as the page list names copies, with fresh ids for the page and its film clips. */
export function pageCopies(source: DesignPage, count: number, createId: () => string): DesignPage[] {
  return Array.from({ length: count }, (_, k) => {
    const copy: DesignPage = {
      id: createId(),
      name: count > 1 ? `${source.name} kopia ${k + 1}` : `${source.name} kopia`,
      doc: { ...source.doc },
      adjust: structuredClone(source.adjust),
      canvas: source.canvas,
    };
    if (source.thumbnail) copy.thumbnail = source.thumbnail;
    if (source.motion) copy.motion = cloneMotionWithNewVideoIds(source.motion, createId);
    return copy;
  });
}

export const duplicatePage: ToolDefinition = {
  name: 'duplicate_page',
  title: 'Duplicate a page',
  description:
    'Makes copies of a page right after it (count, default 1), named "<name> kopia". The copies get new page ids; alt texts are not copied.',
  inputSchema: object({
    page: optionalPage(),
    count: integer('How many copies (default 1).', { minimum: 1, maximum: 10 }),
  }),
  annotations: { ...ADDITIVE_EDIT, title: 'Duplicate a page' },
  async run(args, context: AppContext) {
    return edit(context, async (live, before) => {
      const index = pageOf(args, live, before);
      const count = (args.count as number | undefined) ?? 1;
      if (before.pages.length + count > MAX_PAGE) throw new ToolError(MAX_PAGES_TEXT);
      const copies = pageCopies(before.pages[index], count, () => context.createId());
      const pages = [...before.pages.slice(0, index + 1), ...copies, ...before.pages.slice(index + 1)];
      const kind = before.kind === 'image' ? 'social' : before.kind;
      const committed = { ...before, kind, pages };
      await live.commit(committed, { label: 'AI · duplicera sida', focusPageId: copies[0].id });
      return {
        committed,
        fields: { source: index + 1, newPages: copies.map((p, k) => ({ page: index + 2 + k, pageId: p.id })) },
      };
    });
  },
};

/** The document without the given pages (0-based), with the page to show afterwards. */
export function withoutPages(
  document: DesignDocument,
  removed: readonly number[],
  activeIndex: number,
): { document: DesignDocument; focusPageId: string; removed: { page: number; name: string }[] } {
  const gone = new Set(removed);
  const pages = document.pages.filter((_, i) => !gone.has(i));
  const lowest = Math.min(...removed);
  const focus = gone.has(activeIndex) ? pages[Math.min(lowest, pages.length - 1)] : document.pages[activeIndex];
  const next: DesignDocument = { ...document, pages };
  if (!pages.some((p) => p.id === document.activePageId)) next.activePageId = pages[0].id;
  const altTexts = document.social?.altTexts;
  if (document.social && altTexts) {
    const kept = Object.fromEntries(Object.entries(altTexts).filter(([id]) => pages.some((p) => p.id === id)));
    const { altTexts: _old, ...social } = document.social;
    next.social = Object.keys(kept).length > 0 ? { ...social, altTexts: kept } : social;
  }
  const numbers = [...removed].sort((a, b) => a - b);
  return {
    document: next,
    focusPageId: focus.id,
    removed: document.pages.flatMap((p, i) => (gone.has(i) ? [p] : [])).map((p, k) => ({ page: numbers[k] + 1, name: p.name })),
  };
}

export const deletePage: ToolDefinition = {
  name: 'delete_page',
  title: 'Delete pages',
  description: 'Deletes pages by their numbers, in one step. A design keeps at least one page.',
  inputSchema: object(
    {
      pages: array(integer('A page number, 1-based.', { minimum: 1, maximum: MAX_PAGE }), 'The pages to delete.', {
        minItems: 1,
        maxItems: MAX_PAGE - 1,
        uniqueItems: true,
      }),
    },
    { required: ['pages'] },
  ),
  annotations: { ...DESTRUCTIVE_EDIT, title: 'Delete pages' },
  async run(args, context) {
    return edit(context, async (live, before) => {
      const count = before.pages.length;
      const removed = (args.pages as number[]).map((p) => resolvePage(p, 0, count));
      if (removed.length >= count) throw new ToolError('A design needs at least one page. Delete fewer pages.');
      const result = withoutPages(before, removed, live.activePage());
      const label = removed.length === 1 ? 'AI · radera sida' : 'AI · radera sidor';
      await live.commit(result.document, { label, focusPageId: result.focusPageId });
      return { committed: result.document, fields: { removed: result.removed } };
    });
  },
};

export const objectTools: ToolDefinition[] = [
  addObject,
  updateObject,
  moveObject,
  deleteObject,
  setImage,
  reorderPages,
  duplicatePage,
  deletePage,
];
