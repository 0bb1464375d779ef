// The tools that look at the design without changing its content:
// get_design, open_design, render_preview, undo and redo.
import type { AppContext, LiveEditor, RenderedImage } from '../../appContext';
import { buildReelTimeline } from '../../reel/timeline';
import type { DesignDocument } from '../../project';
import { changeReport } from '../changeReport';
import { designState } from '../designState';
import type { ToolDefinition, ToolOutput } from '../registry';
import { array, boolean, IDEMPOTENT_EDIT, integer, number, object, READ, string } from '../schema';
import { contactSheetPlan, MAX_PAGE, optionalPage, READ_ONLY, resolvePage } from '../shared';
import { ToolError } from '../toolError';

const RECENT_LISTED = 8;

export const NOTHING_OPEN_STATE =
  'No design is open in Pixmora. Create one with create_instagram_carousel or create_from_template, or open a recent one with open_design.';

function stateOf(live: LiveEditor, document: DesignDocument, extra: { brandProfileName?: string; detailPages?: number[] }) {
  return designState(document, {
    activePage: live.activePage(),
    selection: live.selection(),
    history: live.history(),
    projectPath: live.projectPath(),
    ...extra,
  });
}

function brandProfileName(context: AppContext, id: string | undefined): string | undefined {
  if (!id) return undefined;
  try {
    return context.data.brandKit().profiles.find((p) => p.id === id)?.name;
  } catch {
    return undefined;
  }
}

async function recentDesigns(context: AppContext) {
  try {
    const projects = await context.editor.recentProjects(RECENT_LISTED);
    return projects.map((p) => ({
      projectId: p.id,
      title: p.title,
      kind: p.kind,
      pages: p.pageCount,
      size: `${p.width}×${p.height}`,
      updatedAt: new Date(p.updatedAt).toISOString(),
    }));
  } catch {
    return undefined;
  }
}

export const getDesign: ToolDefinition = {
  name: 'get_design',
  title: 'See the open design',
  description:
    'Start here. Returns the design open in Pixmora, including unsaved changes: title, page size, every page with its id, name, background, semantic text (eyebrow, heading, body, footer), photo slots and every object with its stable id, kind, role, text, position and size in px (x/y = top-left) and font size; also the post package (caption, hashtags) and the reel settings. Layer 1 is the back. On long designs pass pages to get full object lists for those pages only. When nothing is open it says so and lists recent designs to open with open_design.',
  inputSchema: object({
    pages: array(integer('A page number, 1-based.', { minimum: 1, maximum: MAX_PAGE }), 'Only these pages get full object lists. Default: all pages.', {
      minItems: 1,
      maxItems: 60,
    }),
  }),
  annotations: { ...READ, title: 'See the open design' },
  async run(args, context): Promise<ToolOutput> {
    let live = context.editor.current();
    if (!live) live = await context.editor.ensure().catch(() => null);
    if (!live) {
      const recent = await recentDesigns(context);
      return { result: { open: false, message: NOTHING_OPEN_STATE, ...(recent ? { recent } : {}) } };
    }
    const document = live.document(READ_ONLY);
    return {
      result: stateOf(live, document, {
        brandProfileName: brandProfileName(context, document.brandProfileId),
        detailPages: args.pages as number[] | undefined,
      }),
    };
  },
};

export const openDesign: ToolDefinition = {
  name: 'open_design',
  title: 'Open a saved design',
  description:
    "Opens one of the person's saved designs in Pixmora (the open design is saved first) and returns its design state, with the open page in detail. Find the id in get_design's recent list when nothing is open.",
  inputSchema: object(
    { projectId: string('The design\'s id (recent[].projectId from get_design).', { minLength: 1, maxLength: 120 }) },
    { required: ['projectId'] },
  ),
  annotations: { ...IDEMPOTENT_EDIT, title: 'Open a saved design' },
  async run(args, context) {
    const live = await context.editor.openProject(args.projectId as string);
    return { result: stateOf(live, live.document(READ_ONLY), { detailPages: [live.activePage() + 1] }) };
  },
};

const REEL_FRAME_SHEET_COLUMNS = 4;
const PAGES_RENDERER = 'Pixmora (Fabric), same as export_images';
const REEL_RENDERER = 'Pixmora (Fabric), same as export_reel';

const toImage = (image: RenderedImage) => ({ data: image.data, mimeType: image.mimeType as 'image/png' | 'image/jpeg' });

export const renderPreview: ToolDefinition = {
  name: 'render_preview',
  title: 'Look at the design',
  description:
    'Renders the design the way export_images and export_reel draw it, so you can check it before you say it is done. One page (page, default the open page), several pages as a contact sheet (pages, up to 12; or allPages for the first 12), or reel frames at given seconds of the finished reel (times). maxWidth sets the width of the image (default 1400). Fix what you see, then look again.',
  inputSchema: object({
    page: optionalPage(),
    pages: array(integer('A page number, 1-based.', { minimum: 1, maximum: MAX_PAGE }), 'Pages for a contact sheet, 1-based.', {
      minItems: 1,
      maxItems: 12,
      uniqueItems: true,
    }),
    allPages: boolean('A contact sheet of the first 12 pages.'),
    times: array(number('Seconds on the finished reel.', { minimum: 0, maximum: 90 }), 'Reel frames at these seconds (reels only).', {
      minItems: 1,
      maxItems: 12,
    }),
    maxWidth: integer('Width of the returned image in px (default 1400).', { minimum: 320, maximum: 2000 }),
  }),
  annotations: { ...READ, title: 'Look at the design' },
  async run(args, context) {
    const live = await context.editor.ensure();
    const document = live.document(READ_ONLY);
    const { render } = context;
    const maxWidth = (args.maxWidth as number | undefined) ?? 1400;

    const times = args.times as number[] | undefined;
    if (times) {
      if (!document.reel) throw new ToolError('This design is not a reel, so it has no frames. Use pages, or make a reel with carousel_to_reel.');
      const { duration } = buildReelTimeline(document);
      const late = times.filter((t) => t > duration);
      if (late.length > 0) throw new ToolError(`The reel is ${duration.toFixed(2)} s long; ${late.join(', ')} s is past the end.`);
      const longSide = Math.max(240, Math.min(1080, Math.round((maxWidth / Math.min(times.length, REEL_FRAME_SHEET_COLUMNS)) * 1.78)));
      const frames = await render.reelFrames(document, times, { maxEdge: longSide });
      const image =
        frames.length === 1 ? frames[0] : await render.contactSheet(frames, times.map((t) => `${t.toFixed(1)} s`), { maxWidth });
      return {
        result: {
          reel: true,
          duration: Math.round(duration * 100) / 100,
          times,
          width: image.width,
          height: image.height,
          renderer: REEL_RENDERER,
        },
        images: [toImage(image)],
      };
    }

    const count = document.pages.length;
    let asked: number[];
    let note: string | undefined;
    if (args.allPages === true) {
      asked = document.pages.map((_, i) => i + 1);
      if (count > 12) note = `Showing pages 1–12 of ${count}.`;
    } else if (args.pages) {
      asked = (args.pages as number[]).map((p) => resolvePage(p, 0, count) + 1);
    } else {
      asked = [resolvePage(args.page as number | undefined, live.activePage(), count) + 1];
    }
    const plan = contactSheetPlan(asked, maxWidth);
    const pages = plan.pages.map((n) => document.pages[n - 1]);
    const image =
      pages.length === 1
        ? (await render.pages(pages, { maxEdge: plan.longSide }))[0]
        : await render.pageSheet(pages, plan.pages.map((n) => `${n} · ${document.pages[n - 1].name}`), { maxEdge: plan.longSide, maxWidth });
    return {
      result: {
        pages: plan.pages.map((n) => {
          const page = document.pages[n - 1];
          return { page: n, pageId: page.id, name: page.name, width: page.doc.w, height: page.doc.h };
        }),
        width: image.width,
        height: image.height,
        renderer: PAGES_RENDERER,
        ...(note ? { note } : {}),
      },
      images: [toImage(image)],
    };
  },
};

function historyTool(name: 'undo' | 'redo'): ToolDefinition {
  const undoing = name === 'undo';
  return {
    name,
    title: undoing ? 'Undo' : 'Redo',
    description: undoing
      ? "Undoes the last change in the open design, exactly like Ctrl+Z. Each tool call is one step, so one undo reverts one whole call; the person's own edits share the same history. Returns what was undone and the diff."
      : 'Redoes the change the last undo reverted, like Ctrl+Shift+Z, right after an undo. Returns what was redone and the diff.',
    inputSchema: object({}),
    annotations: { ...IDEMPOTENT_EDIT, idempotentHint: false, title: undoing ? 'Undo' : 'Redo' },
    async run(_args, context) {
      const live = await context.editor.ensure();
      const before = live.document(READ_ONLY);
      const label = undoing ? await live.undo() : await live.redo();
      if (label === null || label === undefined) {
        throw new ToolError(
          undoing
            ? 'There is nothing to undo in the open design.'
            : 'There is nothing to redo. Redo only works right after an undo, before anything else changes.',
        );
      }
      const history = live.history();
      return {
        result: {
          [undoing ? 'undone' : 'redone']: label,
          diff: changeReport(before, live.document(READ_ONLY)),
          activePage: live.activePage() + 1,
          canUndo: history.canUndo,
          canRedo: history.canRedo,
        },
      };
    },
  };
}

export const undo = historyTool('undo');
export const redo = historyTool('redo');
