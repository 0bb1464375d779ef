// Writing and placing text without coordinates: set_page_text,
// set_page_content, write_copy and arrange_page_text. Each works on a copy of
// the open design and commits it to the live editor once: one undo step.
import type { DesignDocument, DesignPage } from '../../project';
import { refitFontSize } from '../../textLayout';
import { hasText, listedObjects, pageContent, readCanvas } from '../designState';
import type { ToolDefinition } from '../registry';
import { array, enumOf, IDEMPOTENT_EDIT, object, string, type JsonSchema } from '../schema';
import { editResult, optionalPage, readableSizeWarnings, requiredPage, resolvePage } from '../shared';
import { ToolError } from '../toolError';
import { LOOK_HINT } from './objects';

type Json = Record<string, unknown>;

export const FIELDS = ['eyebrow', 'heading', 'body', 'footer'] as const;
export type Field = (typeof FIELDS)[number];
export type FieldValues = Partial<Record<Field, string>> & { name?: string };

const PAGE_NAME_UNITS = 120;

const fieldArguments = (): Record<string, JsonSchema> => ({
  eyebrow: string('A small label above the heading: only words the person wrote or asked for.', { maxLength: 300 }),
  heading: string('The heading.', { maxLength: 4_000 }),
  body: string('The body text (line breaks kept).', { maxLength: 12_000 }),
  footer: string('The footer or sender line.', { maxLength: 300 }),
});
const pageName = () => string("The page's name in the page list.", { maxLength: PAGE_NAME_UNITS });

function parse(page: DesignPage): Json {
  const canvas = readCanvas(page.canvas);
  return canvas ?? { objects: [] };
}

function walk(objects: unknown, visit: (o: Json) => void): void {
  if (!Array.isArray(objects)) return;
  for (const o of objects) {
    if (!o || typeof o !== 'object') continue;
    visit(o as Json);
    walk((o as Json).objects, visit);
  }
}

/** New text for an object: the sample mark goes when the text changes, fitted text is refitted. */
function setText(o: Json, text: string): void {
  if (o.text !== text) delete o.pxmSampleCopy;
  o.text = text;
  const size = refitFontSize(o);
  if (size !== undefined) o.fontSize = size;
}

function withCanvas(page: DesignPage, canvas: Json, name?: string): DesignPage {
  const { thumbnail: _thumbnail, ...rest } = page;
  return { ...rest, canvas: JSON.stringify(canvas), ...(name !== undefined ? { name } : {}) };
}

export interface FieldOutcome {
  page: number;
  content: Json;
  missing: Field[];
}

/** Writes a page's named fields (and its name); refuses when nothing of it can be written. */
export function writePageFields(page: DesignPage, number: number, values: FieldValues): { page: DesignPage; outcome: FieldOutcome } {
  const canvas = parse(page);
  const present = pageContent(listedObjects(canvas));
  const given = FIELDS.filter((f) => typeof values[f] === 'string');
  const missing = given.filter((f) => !(f in present));
  const written = given.filter((f) => f in present);
  const name = typeof values.name === 'string' && values.name.trim() !== '' ? values.name.trim().slice(0, PAGE_NAME_UNITS) : undefined;
  if (missing.length > 0 && written.length === 0 && name === undefined) {
    throw new ToolError(
      `Page ${number} has no ${missing.join('/')} text field. Use set_page_text to replace its main text, or add_object to add text.`,
    );
  }
  walk(listedObjects(canvas), (o) => {
    const role = o.pxmRole as Field;
    if (written.includes(role) && typeof o.text === 'string') setText(o, values[role] as string);
  });
  return { page: withCanvas(page, canvas, name), outcome: { page: number, content: pageContent(listedObjects(canvas)), missing } };
}

const missingLine = (o: FieldOutcome) => `Page ${o.page} has no ${o.missing.join('/')} field; those values were not written.`;

// ---------------------------------------------------------------- set_page_text

export const setPageText: ToolDefinition = {
  name: 'set_page_text',
  title: 'Replace text on a page',
  description:
    "Replaces one text on a page: the text that equals or contains find, or without find the largest text. Fitted text is resized to stay inside its box. For a page's named fields (heading, body …) prefer set_page_content; for several pages write_copy.",
  inputSchema: object(
    {
      page: optionalPage(),
      text: string('The new text (line breaks kept).', { maxLength: 12_000 }),
      find: string('Part of the current text to replace (exact match first, then contains). Omit for the largest text.', {
        minLength: 1,
        maxLength: 2_000,
      }),
    },
    { required: ['text'] },
  ),
  annotations: { ...IDEMPOTENT_EDIT, title: 'Replace text on a page' },
  async run(args, context) {
    return editResult(context, async (live, before) => {
      const index = resolvePage(args.page as number | undefined, live.activePage(), before.pages.length);
      const canvas = parse(before.pages[index]);
      const top = listedObjects(canvas);
      const find = args.find as string | undefined;
      const texts = top.filter((o) => hasText(o));
      if (find !== undefined && !top.some((o) => typeof o.text === 'string' && o.text.includes(find))) {
        throw new ToolError(
          `No text on page ${index + 1} contains "${find}". Call get_design for the page's texts, or omit find to replace the largest text.`,
        );
      }
      const size = (o: Json) => (typeof o.fontSize === 'number' ? o.fontSize : 0);
      const target =
        (find !== undefined ? (texts.find((o) => o.text === find) ?? texts.find((o) => String(o.text ?? '').includes(find))) : undefined) ??
        texts.reduce<Json | undefined>((best, o) => (!best || size(o) > size(best) ? o : best), undefined);
      if (!target) throw new Error('The page has no text field to change.');
      const previous = String(target.text ?? '');
      setText(target, args.text as string);
      const pages = before.pages.map((p, i) => (i === index ? withCanvas(p, canvas) : p));
      const next = { ...before, pages };
      await live.commit(next, { label: 'AI · text', focusPageId: pages[index].id });
      return {
        committed: next,
        fields: {
          page: index + 1,
          objectId: typeof target.pxmId === 'string' && target.pxmId ? target.pxmId : null,
          previous,
          warnings: readableSizeWarnings(next, [index + 1]),
        },
      };
    });
  },
};

// ---------------------------------------------------------------- set_page_content

export const setPageContent: ToolDefinition = {
  name: 'set_page_content',
  title: "Write a page's heading and body",
  description:
    "Writes a page's named text fields: eyebrow, heading, body and footer (an empty text clears a field), and its name in the page list. Fitted text is resized to stay inside its box. For several pages at once use write_copy.",
  inputSchema: object({ page: requiredPage(), ...fieldArguments(), name: pageName() }, { required: ['page'], minProperties: 2 }),
  annotations: { ...IDEMPOTENT_EDIT, title: "Write a page's heading and body" },
  async run(args, context) {
    return editResult(context, async (live, before) => {
      const index = resolvePage(args.page as number, live.activePage(), before.pages.length);
      const { page, outcome } = writePageFields(before.pages[index], index + 1, args as FieldValues);
      const pages = before.pages.map((p, i) => (i === index ? page : p));
      const next = { ...before, pages };
      await live.commit(next, { label: 'AI · text', focusPageId: page.id });
      const warnings = readableSizeWarnings(next, [index + 1]);
      if (outcome.missing.length > 0) warnings.push(missingLine(outcome));
      return { committed: next, fields: { ...outcome, warnings }, next: LOOK_HINT };
    });
  },
};

// ---------------------------------------------------------------- write_copy

export const WRITE_COPY_MAX = 30;

export const writeCopy: ToolDefinition = {
  name: 'write_copy',
  title: 'Write copy on several pages',
  description:
    'Writes headings, body texts, eyebrows, footers and page names on up to 30 pages in one atomic change (one undo step): all pages are written, or none when one entry cannot be. Returns the diff and readable-size warnings.',
  inputSchema: object(
    {
      pages: array(
        object({ page: requiredPage(), ...fieldArguments(), name: pageName() }, { required: ['page'], minProperties: 2, description: 'One page and what to write on it.' }),
        'The pages to write, each at most once.',
        { minItems: 1, maxItems: WRITE_COPY_MAX },
      ),
    },
    { required: ['pages'] },
  ),
  annotations: { ...IDEMPOTENT_EDIT, title: 'Write copy on several pages' },
  async run(args, context) {
    return editResult(context, async (live, before) => {
      const pages = [...before.pages];
      const seen = new Set<number>();
      const outcomes: FieldOutcome[] = [];
      for (const entry of args.pages as (FieldValues & { page: number })[]) {
        if (seen.has(entry.page)) throw new ToolError(`Page ${entry.page} appears twice. Give each page once.`);
        seen.add(entry.page);
        const index = resolvePage(entry.page, live.activePage(), pages.length);
        const written = writePageFields(pages[index], index + 1, entry);
        pages[index] = written.page;
        outcomes.push(written.outcome);
      }
      const numbers = outcomes.map((o) => o.page).sort((a, b) => a - b);
      const next = { ...before, pages };
      const warnings = [...readableSizeWarnings(next, numbers), ...outcomes.filter((o) => o.missing.length > 0).map(missingLine)];
      const k = numbers.length;
      await live.commit(next, { label: `AI · text på ${k} ${k === 1 ? 'sida' : 'sidor'}`, focusPageId: pages[numbers[0] - 1].id });
      return {
        committed: next,
        fields: { pagesWritten: numbers, pages: outcomes, warnings },
        next: 'Check the pages with render_preview (a contact sheet of the changed pages).',
      };
    });
  },
};

// ---------------------------------------------------------------- arrange_page_text

export const COMPOSITIONS = ['editorial', 'centered', 'upper', 'lower', 'left', 'right'] as const;
export type Composition = (typeof COMPOSITIONS)[number];

interface Zone {
  x: number;
  y: number;
  width: number;
  height: number;
  align: 'left' | 'center';
}

// Fractions of the frame, and the alignment each composition has of its own.
export const ZONES: Record<Composition, Zone> = {
  editorial: { x: 0.075, y: 0.13, width: 0.79, height: 0.68, align: 'left' },
  centered: { x: 0.11, y: 0.23, width: 0.78, height: 0.52, align: 'center' },
  upper: { x: 0.075, y: 0.08, width: 0.85, height: 0.44, align: 'left' },
  lower: { x: 0.075, y: 0.52, width: 0.85, height: 0.36, align: 'left' },
  left: { x: 0.07, y: 0.16, width: 0.46, height: 0.66, align: 'left' },
  right: { x: 0.54, y: 0.16, width: 0.39, height: 0.66, align: 'left' },
};
// The order automatic choices are tried in; an earlier one wins a tie.
const AUTO_ORDER: Composition[] = ['editorial', 'left', 'right', 'upper', 'lower', 'centered'];

export interface Box {
  x: number;
  y: number;
  width: number;
  height: number;
}

const num = (v: unknown, fallback = 0) => (typeof v === 'number' && Number.isFinite(v) ? v : fallback);
const typeOf = (o: Json) => String(o.type ?? '').toLowerCase();
const area = (b: Box) => Math.max(0, b.width) * Math.max(0, b.height);

export function boxOf(o: Json): Box {
  const type = typeOf(o);
  const sx = Math.abs(num(o.scaleX, 1));
  const sy = Math.abs(num(o.scaleY, 1));
  let w = num(o.width);
  let h = num(o.height);
  if (type === 'circle') w = h = 2 * num(o.radius);
  else if (type === 'ellipse') {
    w = 2 * num(o.rx);
    h = 2 * num(o.ry);
  }
  return { x: num(o.left), y: num(o.top), width: w * sx, height: h * sy };
}

export function overlap(a: Box, b: Box): number {
  const w = Math.min(a.x + a.width, b.x + b.width) - Math.max(a.x, b.x);
  const h = Math.min(a.y + a.height, b.y + b.height) - Math.max(a.y, b.y);
  return w > 0 && h > 0 ? w * h : 0;
}

/** The alpha of a CSS colour of the forms #rgb, #rrggbb, rgb() and rgba(); null for anything else. */
export function colourAlpha(fill: unknown): number | null {
  if (typeof fill !== 'string') return null;
  const text = fill.trim().toLowerCase();
  if (/^#([0-9a-f]{3}|[0-9a-f]{6})$/u.test(text)) return 1;
  const rgb = /^rgba?\(([^)]*)\)$/u.exec(text);
  if (!rgb) return null;
  const parts = rgb[1].split(',').map((p) => p.trim());
  if (parts.length === 3) return 1;
  if (parts.length === 4) {
    const alpha = Number(parts[3]);
    return Number.isFinite(alpha) ? alpha : null;
  }
  return null;
}

const isImage = (o: Json) => typeOf(o) === 'image' || o.pxmRole === 'image';

/** The smallest solid card under the heading's top-left corner, as a box. */
export function cardPanel(objects: readonly Json[], heading: Json, page: { w: number; h: number }): Box | null {
  const pageArea = page.w * page.h;
  const point = { x: num(heading.left) + 4, y: num(heading.top) + 4 };
  let best: Box | null = null;
  for (const o of objects) {
    if (typeOf(o) !== 'rect' || hasText(o) || o.pxmKind || isImage(o) || o.pxmRole === 'image-placeholder' || o.visible === false) continue;
    const alpha = colourAlpha(o.fill);
    if (alpha === null || alpha * num(o.opacity, 1) < 0.6) continue;
    const box = boxOf(o);
    const share = area(box) / pageArea;
    if (share < 0.12 || share > 0.85) continue;
    if (point.x < box.x || point.x > box.x + box.width || point.y < box.y || point.y > box.y + box.height) continue;
    if (!best || area(box) < area(best)) best = box;
  }
  return best;
}

export function zoneIn(frame: Box, composition: Composition): Box {
  const z = ZONES[composition];
  return { x: frame.x + z.x * frame.width, y: frame.y + z.y * frame.height, width: z.width * frame.width, height: z.height * frame.height };
}

/** The calmest composition for a page without a card: the lower third on a full-bleed photo. */
export function autoComposition(objects: readonly Json[], page: { w: number; h: number }): Composition {
  const pageBox: Box = { x: 0, y: 0, width: page.w, height: page.h };
  const pageArea = page.w * page.h;
  const covered = Math.max(0, ...objects.filter(isImage).map((o) => overlap(boxOf(o), pageBox)));
  if (covered / pageArea > 0.72) return 'lower';
  const obstacles = objects.flatMap((o) => {
    if (hasText(o) || !['image', 'rect', 'ellipse', 'circle'].includes(typeOf(o))) return [];
    const box = boxOf(o);
    const share = area(box) / pageArea;
    const image = typeOf(o) === 'image';
    if (share < 0.035 || (!image && share > 0.82)) return [];
    return [{ box, weight: image ? 4 : 1 }];
  });
  if (obstacles.length === 0) return 'editorial';
  let best: Composition = 'editorial';
  let bestScore = Infinity;
  AUTO_ORDER.forEach((composition, i) => {
    const zone = zoneIn(pageBox, composition);
    const score = obstacles.reduce((sum, ob) => sum + (overlap(ob.box, zone) / area(zone)) * ob.weight, 0) + 0.002 * i;
    if (score < bestScore) {
      bestScore = score;
      best = composition;
    }
  });
  return best;
}

export interface Arrangement {
  canvas: Json;
  composition: Composition;
  align: 'left' | 'center';
  rolesPlaced: Field[];
  zone: Box;
  insideCard?: Box;
}

const NO_HEADING = 'The page has no semantic heading. Choose a carousel template or set role=heading on the text layer.';

function place(o: Json, fields: Json, composition: Composition): void {
  Object.assign(o, fields, { pxmPlacement: composition });
}

/** Recomposes a page's text block in a zone of the page or of its card. */
export function arrangeText(canvas: Json, page: { w: number; h: number }, asked: 'auto' | Composition, askedAlign?: 'left' | 'center'): Arrangement {
  const objects = listedObjects(canvas);
  const byRole: Partial<Record<Field, Json>> = {};
  const rolesPlaced: Field[] = [];
  for (const o of objects) {
    const role = o.pxmRole as Field;
    if (!FIELDS.includes(role) || !hasText(o)) continue;
    byRole[role] = o;
    if (!rolesPlaced.includes(role)) rolesPlaced.push(role);
  }
  const heading = byRole.heading;
  if (!heading) throw new Error(NO_HEADING);

  const panel = cardPanel(objects, heading, page);
  const frame: Box = panel ?? { x: 0, y: 0, width: page.w, height: page.h };
  const composition: Composition = asked !== 'auto' ? asked : panel ? 'editorial' : autoComposition(objects, page);
  const zone = zoneIn(frame, composition);
  const align = askedAlign ?? ZONES[composition].align;
  const H = frame.height;
  const W = page.w;
  const side = composition === 'left' || composition === 'right';
  const bottom = zone.y + zone.height;
  const band = byRole.eyebrow ? Math.max(28, 0.038 * H) : 0;
  const headingTop = zone.y + band + (byRole.eyebrow ? 0.026 * H : 0);
  const space = bottom - headingTop;
  const headingHeight = (byRole.body ? 0.46 : 0.84) * space;
  const bodyTop = headingTop + headingHeight + 0.028 * H;
  const bodyHeight = Math.max(0.12 * H, bottom - bodyTop);

  if (byRole.eyebrow) {
    place(byRole.eyebrow, { left: zone.x, top: zone.y, width: zone.width, textAlign: align, fontSize: Math.max(16, Math.round(0.021 * W)), scaleX: 1, scaleY: 1 }, composition);
  }
  const headingFit = { min: Math.max(28, Math.round(0.034 * W)), max: Math.max(48, Math.round(W * (side ? 0.071 : 0.088))), height: headingHeight, averageGlyph: 0.51 };
  place(
    heading,
    {
      left: zone.x,
      top: headingTop,
      width: zone.width,
      textAlign: align,
      lineHeight: composition === 'centered' ? 0.98 : 1.02,
      pxmTextFit: headingFit,
      pxmMaxHeight: headingHeight,
      scaleX: 1,
      scaleY: 1,
    },
    composition,
  );
  const headingSize = refitFontSize(heading);
  if (headingSize !== undefined) heading.fontSize = headingSize;
  if (byRole.body) {
    const body = byRole.body;
    const bodyFit = { min: Math.max(18, Math.round(0.019 * W)), max: Math.max(26, Math.round(0.031 * W)), height: bodyHeight, averageGlyph: 0.53 };
    place(
      body,
      { left: zone.x, top: bodyTop, width: zone.width * (side ? 0.94 : 0.86), textAlign: align, lineHeight: 1.3, pxmTextFit: bodyFit, pxmMaxHeight: bodyHeight, scaleX: 1, scaleY: 1 },
      composition,
    );
    const size = refitFontSize(body);
    if (size !== undefined) body.fontSize = size;
  }
  if (byRole.footer) {
    place(byRole.footer, { left: zone.x, top: panel ? frame.y + 0.88 * H : 0.91 * page.h, width: zone.width, textAlign: align }, composition);
  }
  const headingBox: Box = { x: zone.x, y: headingTop, width: zone.width, height: headingHeight };
  for (const o of objects) {
    if (typeOf(o) !== 'rect' || hasText(o)) continue;
    const box = boxOf(o);
    if (box.width < 0.035 * W || box.width > 0.24 * W || box.height > 0.014 * page.h || overlap(box, headingBox) <= 0) continue;
    const width = Math.min(box.width, 0.11 * W);
    place(o, { left: zone.x, top: Math.max(zone.y, headingTop - 0.032 * page.h), width: width / Math.max(Math.abs(num(o.scaleX, 1)), 1e-9) }, composition);
  }
  const rounded = (b: Box) => ({ x: Math.round(b.x), y: Math.round(b.y), width: Math.round(b.width), height: Math.round(b.height) });
  return { canvas, composition, align, rolesPlaced, zone: rounded(zone), ...(panel ? { insideCard: rounded(panel) } : {}) };
}

export const arrangePageText: ToolDefinition = {
  name: 'arrange_page_text',
  title: "Place a page's text beautifully",
  description:
    "Recomposes a page's eyebrow, heading, body and footer as one typographic unit in an art-directed zone. auto reads the photos and colour fields and picks the calmest zone (the lower third on a full-bleed photo); on a card (a solid panel under the heading) the text is laid out inside the card; accent rules move with the heading. Needs a text with role 'heading'.",
  inputSchema: object({
    page: optionalPage(),
    composition: enumOf(['auto', ...COMPOSITIONS], 'Where the text block goes (default auto).'),
    align: enumOf(['left', 'center'], "Text alignment (default: the composition's own)."),
  }),
  annotations: { ...IDEMPOTENT_EDIT, title: "Place a page's text beautifully" },
  async run(args, context) {
    return editResult(context, async (live, before: DesignDocument) => {
      const index = resolvePage(args.page as number | undefined, live.activePage(), before.pages.length);
      const page = before.pages[index];
      const arranged = arrangeText(
        parse(page),
        page.doc,
        (args.composition as 'auto' | Composition | undefined) ?? 'auto',
        args.align as 'left' | 'center' | undefined,
      );
      const pages = before.pages.map((p, i) => (i === index ? withCanvas(p, arranged.canvas) : p));
      const committed = { ...before, pages };
      await live.commit(committed, { label: 'AI · textplacering', focusPageId: page.id });
      const { canvas: _canvas, ...fields } = arranged;
      return { committed, fields: { page: index + 1, ...fields }, next: LOOK_HINT };
    });
  },
};

export const textTools: ToolDefinition[] = [setPageText, setPageContent, writeCopy, arrangePageText];
