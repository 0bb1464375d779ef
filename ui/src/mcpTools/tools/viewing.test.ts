import { describe, expect, it, vi } from 'vitest';
import type { AppContext, LiveEditor, RenderedImage, ToolRender } from '../../appContext';
import type { DesignDocument, DesignPage } from '../../project';
import { buildReelTimeline } from '../../reel/timeline';
import { ToolRegistry } from '../registry';
import { runToolCall } from '../runner';
import { builtTools } from '.';

const page = (n: number, extra: Partial<DesignPage> = {}): DesignPage =>
  ({
    id: `p${n}`,
    name: `Sida ${n}`,
    doc: { w: 1080, h: 1350 },
    adjust: {},
    canvas: JSON.stringify({ objects: [{ type: 'textbox', pxmId: `t${n}`, text: `Text ${n}`, fontSize: 40 }] }),
    ...extra,
  }) as DesignPage;
const design = (count: number, extra: Partial<DesignDocument> = {}): DesignDocument =>
  ({ v: 2, id: 'd1', title: 'Höst', kind: 'carousel', pages: Array.from({ length: count }, (_, i) => page(i + 1)), activePageId: 'p1', ...extra }) as DesignDocument;

// A live editor whose history is a stack of labelled documents.
function liveEditor(start: DesignDocument): LiveEditor & { edit(label: string, next: DesignDocument): void } {
  const past: { label: string; before: DesignDocument }[] = [];
  const future: { label: string; after: DesignDocument }[] = [];
  let current = start;
  return {
    sessionId: 's1',
    document: () => current,
    activePage: () => 1,
    selection: () => [],
    history: () => ({ canUndo: past.length > 0, canRedo: future.length > 0 }),
    projectPath: () => '/home/ann/Höst.pixmora',
    apply: async () => ({ applied: 0 }),
    commit: async () => {},
    async undo() {
      const step = past.pop();
      if (!step) return null;
      future.push({ label: step.label, after: current });
      current = step.before;
      return step.label;
    },
    async redo() {
      const step = future.pop();
      if (!step) return null;
      past.push({ label: step.label, before: current });
      current = step.after;
      return step.label;
    },
    showPage: async () => {},
    edit(label, next) {
      past.push({ label, before: current });
      future.length = 0;
      current = next;
    },
  };
}

const image = (width: number, height: number): RenderedImage => ({ data: `${width}x${height}`, mimeType: 'image/png', width, height });

function fakeRender(): ToolRender & { calls: unknown[][] } {
  const calls: unknown[][] = [];
  return {
    calls,
    pages: vi.fn(async (pages: readonly DesignPage[], options: { maxEdge: number }) => {
      calls.push(['pages', pages.map((p) => p.id), options]);
      return pages.map(() => image(options.maxEdge, options.maxEdge));
    }),
    contactSheet: vi.fn(async (_images: readonly RenderedImage[], labels: readonly string[], options: { maxWidth: number }) => {
      calls.push(['sheet', labels, options]);
      return image(options.maxWidth, 900);
    }),
    pageSheet: vi.fn(async (pages: readonly DesignPage[], labels: readonly string[], options: { maxEdge: number; maxWidth: number }) => {
      calls.push(['pageSheet', pages.map((p) => p.id), labels, options]);
      return image(options.maxWidth, 900);
    }),
    reelFrames: vi.fn(async (_doc: DesignDocument, times: readonly number[], options: { maxEdge: number }) => {
      calls.push(['frames', times, options]);
      return times.map(() => ({ ...image(options.maxEdge, options.maxEdge), mimeType: 'image/jpeg' }));
    }),
    reelVideo: vi.fn(async () => {
      throw new Error('no films in these tests');
    }),
  };
}

function contextWith(live: LiveEditor | null, extra: Partial<AppContext> = {}): AppContext {
  return {
    editor: {
      current: () => live,
      ensure: async () => {
        if (!live) throw new Error('nothing open');
        return live;
      },
      open: async () => live as LiveEditor,
      openProject: async () => live as LiveEditor,
      recentProjects: async () => [
        { id: 'r1', title: 'Vår', kind: 'carousel', pageCount: 5, width: 1080, height: 1350, updatedAt: Date.UTC(2026, 11, 1) },
      ],
    },
    data: { brandKit: () => ({ v: 2, profiles: [{ id: 'b1', name: 'Studio' }], activeProfileId: 'b1' }) } as never,
    render: fakeRender(),
    ...extra,
  } as AppContext;
}

const registry = new ToolRegistry();
builtTools().forEach((tool) => registry.register(tool));
const call = async (name: string, args: Record<string, unknown>, context: AppContext) => {
  const result = await runToolCall(registry, name, args, context);
  return { ...result, text: result.content[0].type === 'text' ? result.content[0].text : '' };
};

describe('get_design', () => {
  it('says nothing is open and lists recent designs', async () => {
    const answer = await call('get_design', {}, contextWith(null));
    expect(answer.structuredContent).toEqual({
      open: false,
      message:
        'No design is open in Pixmora. Create one with create_instagram_carousel or create_from_template, or open a recent one with open_design.',
      recent: [{ projectId: 'r1', title: 'Vår', kind: 'carousel', pages: 5, size: '1080×1350', updatedAt: '2026-12-01T00:00:00.000Z' }],
    });
  });

  it('names the brand profile and lists objects for the asked pages', async () => {
    const answer = await call('get_design', { pages: [2] }, contextWith(liveEditor(design(3, { brandProfileId: 'b1' }))));
    expect(answer.structuredContent).toMatchObject({ open: true, activePage: 2, brandProfile: 'Studio', savedTo: '/home/ann/Höst.pixmora' });
    expect((answer.structuredContent?.pages as Record<string, unknown>[]).map((p) => 'objects' in p)).toEqual([false, true, false]);
  });
});

describe('undo and redo', () => {
  it('refuses when there is nothing, and reverts one whole step with its diff', async () => {
    const live = liveEditor(design(2));
    const context = contextWith(live);
    expect((await call('undo', {}, context)).text).toBe('There is nothing to undo in the open design.');
    expect((await call('redo', {}, context)).text).toBe('There is nothing to redo. Redo only works right after an undo, before anything else changes.');

    const edited = design(2);
    edited.pages[0] = page(1, { canvas: JSON.stringify({ objects: [{ type: 'textbox', pxmId: 't1', text: 'Ny rubrik', fontSize: 40 }] }) });
    live.edit('AI · Wrote page 1', edited);
    const undone = await call('undo', {}, context);
    expect(undone.structuredContent).toMatchObject({
      undone: 'AI · Wrote page 1',
      activePage: 2,
      canUndo: false,
      canRedo: true,
      diff: { changed: true, summary: ['Page 1: 1 changed.'] },
    });
    const redone = await call('redo', {}, context);
    expect(redone.structuredContent).toMatchObject({ redone: 'AI · Wrote page 1', canUndo: true, canRedo: false });
    expect((redone.structuredContent?.diff as { pages: { objects: unknown[] }[] }).pages[0].objects).toEqual([
      { id: 't1', change: 'changed', kind: 'textbox', fields: ['text'], text: { before: 'Text 1', after: 'Ny rubrik' } },
    ]);
  });
});

describe('render_preview', () => {
  it('renders the open page alone by default', async () => {
    const context = contextWith(liveEditor(design(3)));
    const answer = await call('render_preview', {}, context);
    expect(answer.structuredContent).toEqual({
      pages: [{ page: 2, pageId: 'p2', name: 'Sida 2', width: 1080, height: 1350 }],
      width: 900,
      height: 900,
      renderer: 'Pixmora (Fabric), same as export_images',
    });
    expect(answer.content[1]).toEqual({ type: 'image', data: '900x900', mimeType: 'image/png' });
  });

  it('shows the first 12 of 15 pages as a sheet with the note', async () => {
    const context = contextWith(liveEditor(design(15)));
    const render = context.render as ReturnType<typeof fakeRender>;
    const answer = await call('render_preview', { allPages: true, maxWidth: 1600 }, context);
    expect(answer.structuredContent).toMatchObject({ note: 'Showing pages 1–12 of 15.', width: 1600 });
    expect(render.calls).toEqual([
      ['pageSheet', Array.from({ length: 12 }, (_, i) => `p${i + 1}`), Array.from({ length: 12 }, (_, i) => `${i + 1} · Sida ${i + 1}`), { maxEdge: 400, maxWidth: 1600 }],
    ]);
  });

  it.each<[string, Record<string, unknown>, number, string]>([
    ['an unknown page among pages', { pages: [1, 9] }, 3, 'Page 9 does not exist; the design has 3 pages (1–3).'],
    ['a one-page design', { page: 2 }, 1, 'Page 2 does not exist; the design has 1 page (1–1).'],
    ['times on a design that is no reel', { times: [1] }, 3, 'This design is not a reel, so it has no frames. Use pages, or make a reel with carousel_to_reel.'],
  ])('refuses %s', async (_name, args, count, text) => {
    expect((await call('render_preview', args, contextWith(liveEditor(design(count))))).text).toBe(text);
  });

  it('renders reel frames and refuses times past the end', async () => {
    const reel = design(2, {
      reel: { fps: 30, width: 1080, height: 1920, layout: 'fill', background: 'blur', maxDuration: 90 } as never,
    });
    reel.pages = reel.pages.map((p) => ({ ...p, motion: { duration: 4.25 } as never }));
    const context = contextWith(liveEditor(reel));
    const late = await call('render_preview', { times: [0, 10] }, context);
    const { duration } = buildReelTimeline(reel);
    expect(duration).toBeLessThan(10);
    expect(late.text).toBe(`The reel is ${duration.toFixed(2)} s long; 10 s is past the end.`);
    const frames = await call('render_preview', { times: [0, 1.5], maxWidth: 1400 }, context);
    expect(frames.structuredContent).toMatchObject({ reel: true, times: [0, 1.5], renderer: 'Pixmora (Fabric), same as export_reel' });
    const render = context.render as ReturnType<typeof fakeRender>;
    expect(render.calls).toEqual([
      ['frames', [0, 1.5], { maxEdge: 1080 }],
      ['sheet', ['0.0 s', '1.5 s'], { maxWidth: 1400 }],
    ]);
    // One time is one frame as it is, with no sheet around it.
    render.calls.length = 0;
    const one = await call('render_preview', { times: [2], maxWidth: 400 }, context);
    expect(one.structuredContent).toMatchObject({ reel: true, times: [2], width: 712, height: 712 });
    expect(one.content[1]).toMatchObject({ type: 'image', mimeType: 'image/jpeg' });
    expect(render.calls).toEqual([['frames', [2], { maxEdge: 712 }]]);
  });
});
