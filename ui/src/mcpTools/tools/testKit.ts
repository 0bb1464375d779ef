// For the tool families' tests: a live editor over canvas JSON with a labelled
// history (the live commands done on plain objects, commits taken whole), a
// context around it and a caller through the real registry and runner.
import type { AppContext, CanvasImage, LiveEditor, RenderedImage, ToolRender } from '../../appContext';
import type { MediaLibraryEntry } from '../../library/mediaLibrary';
import type { DesignDocument, DesignPage } from '../../project';
import { MSG } from '../../editor/agents/liveRequest';
import { ToolRegistry } from '../registry';
import { runToolCall } from '../runner';
import { builtTools } from '.';

type Json = Record<string, unknown>;

export const canvasOf = (objects: Json[], extra: Json = {}) => JSON.stringify({ version: '7.4.0', ...extra, objects });

export function pageWith(n: number, objects: Json[], extra: Partial<DesignPage> = {}): DesignPage {
  return { id: `p${n}`, name: `Sida ${n}`, doc: { w: 1080, h: 1350 }, adjust: {}, canvas: canvasOf(objects), ...extra } as DesignPage;
}

export function designWith(pages: DesignPage[], extra: Partial<DesignDocument> = {}): DesignDocument {
  return { v: 2, id: 'd1', title: 'Höst', kind: 'social', pages, activePageId: pages[0].id, ...extra } as DesignDocument;
}

export const heading = (id: string, text: string, extra: Json = {}): Json => ({
  type: 'textbox',
  pxmId: id,
  pxmRole: 'heading',
  text,
  left: 90,
  top: 160,
  width: 900,
  fontSize: 96,
  ...extra,
});

export interface Step {
  label: string;
  kind: 'apply' | 'commit';
  page?: number;
  commands?: Json[];
  focusPageId?: string;
}

export interface FakeLive extends LiveEditor {
  /** The steps taken, oldest first; undone ones drop off. */
  steps: Step[];
  setActive(index: number): void;
  /** Another design opened in the editor: a fresh history. */
  replace(document: DesignDocument): void;
}

const copy = <T>(v: T): T => structuredClone(v);
const objectsOf = (canvas: Json) => (canvas.objects as Json[]) ?? [];

function one(objects: Json[], target: unknown): Json {
  const id = (target as { objectId?: string } | undefined)?.objectId;
  const found = objects.filter((o) => !o.pxmKind && o.pxmId === id);
  if (found.length === 0) throw new Error(MSG.layerNotFound);
  return found[0];
}

// The live commands as the editor carries them out, on plain objects.
function runCommand(canvas: Json, c: Json, page: { w: number; h: number }, nextId: () => string): void {
  const objects = objectsOf(canvas);
  switch (c.op) {
    case 'add-text':
      objects.push({
        type: 'textbox',
        pxmId: nextId(),
        text: c.text,
        left: c.x ?? 0,
        top: c.y ?? 0.2 * page.h,
        width: c.width ?? 0.7 * page.w,
        fontSize: c.fontSize ?? 59.4,
        pxmRole: c.role ?? 'text',
        ...(c.name ? { pxmName: c.name } : {}),
      });
      return;
    case 'add-shape':
      objects.push({
        type: c.shape === 'ellipse' ? 'ellipse' : 'rect',
        pxmId: nextId(),
        left: c.x,
        top: c.y,
        ...(c.shape === 'ellipse' ? { rx: Number(c.width) / 2, ry: Number(c.height) / 2 } : { width: c.width, height: c.height }),
        fill: c.fill ?? 'rgba(232,168,124,0.22)',
        pxmRole: c.role ?? 'shape',
      });
      return;
    case 'add-image':
      if (!c.mediaAssetId && !c.path) throw new Error(MSG.imageSource);
      objects.push({ type: 'image', pxmId: nextId(), src: `media:${String(c.mediaAssetId)}`, left: c.x ?? 0, top: c.y ?? 0, width: 1000, height: 800, pxmRole: c.role ?? 'image', pxmName: c.name });
      return;
    case 'update': {
      const o = one(objects, c.target);
      const patch = (c.patch ?? {}) as Json;
      for (const [key, value] of Object.entries(patch)) {
        if (key === 'x') o.left = value;
        else if (key === 'y') o.top = value;
        else if (key === 'newName') o.pxmName = value;
        else if (key === 'locked') o.pxmLocked = value;
        else o[key] = value;
      }
      return;
    }
    case 'move-layer': {
      const o = one(objects, c.target);
      const at = objects.indexOf(o);
      objects.splice(at, 1);
      const to = c.to === 'front' ? objects.length : c.to === 'back' ? 0 : c.to === 'forward' ? Math.min(objects.length, at + 1) : Math.max(0, at - 1);
      objects.splice(to, 0, o);
      return;
    }
    case 'delete': {
      const ids = new Set((c.targets as { objectId: string }[]).map((t) => t.objectId));
      const kept = objects.filter((o) => !ids.has(o.pxmId as string));
      if (kept.length === objects.length) throw new Error(MSG.nothingToDelete);
      canvas.objects = kept;
      return;
    }
    default:
      throw new Error(`Unknown live command: ${JSON.stringify(c)}`);
  }
}

export function fakeLiveEditor(start: DesignDocument, active = 0): FakeLive {
  const past: { step: Step; before: DesignDocument; active: number }[] = [];
  const future: { step: Step; after: DesignDocument; active: number }[] = [];
  let current = copy(start);
  let activeIndex = active;
  let made = 0;
  const live: FakeLive = {
    steps: [],
    setActive: (index) => void (activeIndex = index),
    replace(document) {
      current = copy(document);
      activeIndex = Math.max(0, document.pages.findIndex((p) => p.id === document.activePageId));
      past.length = 0;
      future.length = 0;
      live.steps = [];
    },
    sessionId: 's1',
    document: () => copy(current),
    activePage: () => activeIndex,
    selection: () => [],
    history: () => ({ canUndo: past.length > 0, canRedo: future.length > 0 }),
    projectPath: () => null,
    async apply({ page, label, commands }) {
      const next = copy(current);
      const target = next.pages[page];
      if (!target) throw new Error(`Sida ${page + 1} finns inte.`);
      const canvas = JSON.parse(target.canvas) as Json;
      for (const c of commands) runCommand(canvas, c as Json, target.doc, () => `new-${++made}`);
      target.canvas = JSON.stringify(canvas);
      const step: Step = { label, kind: 'apply', page, commands: copy(commands) as Json[] };
      past.push({ step, before: current, active: activeIndex });
      future.length = 0;
      current = next;
      activeIndex = page;
      live.steps.push(step);
      return { applied: commands.length };
    },
    async commit(document, options) {
      if (document.pages.length === 0) throw new Error('A design needs at least one page.');
      const step: Step = { label: options?.label ?? 'AI change', kind: 'commit', ...(options?.focusPageId ? { focusPageId: options.focusPageId } : {}) };
      past.push({ step, before: current, active: activeIndex });
      future.length = 0;
      current = copy({ ...document, id: current.id });
      const focus = current.pages.findIndex((p) => p.id === options?.focusPageId);
      activeIndex = focus >= 0 ? focus : Math.min(activeIndex, current.pages.length - 1);
      live.steps.push(step);
    },
    async undo() {
      const last = past.pop();
      if (!last) return null;
      future.push({ step: last.step, after: current, active: activeIndex });
      current = last.before;
      activeIndex = last.active;
      live.steps.pop();
      return last.step.label;
    },
    async redo() {
      const next = future.pop();
      if (!next) return null;
      past.push({ step: next.step, before: current, active: activeIndex });
      current = next.after;
      activeIndex = next.active;
      live.steps.push(next.step);
      return next.step.label;
    },
    showPage: async (index) => void (activeIndex = index),
  };
  return live;
}

export const media = (id: string, name: string, extra: Partial<MediaLibraryEntry> = {}): MediaLibraryEntry => ({
  id,
  name,
  path: `/home/ann/.local/share/se.quarn.pixmora/media/${name}`,
  kind: 'image',
  tags: [],
  addedAt: 1,
  ...extra,
});

const rendered = (width: number, height: number): RenderedImage => ({ data: `${width}x${height}`, mimeType: 'image/png', width, height });

export type FakeRender = ToolRender & { calls: unknown[][] };

export function fakeRender(): FakeRender {
  const calls: unknown[][] = [];
  return {
    calls,
    pages: async (pages, options) => {
      calls.push(['pages', pages.map((p) => (p as DesignPage).id), options]);
      return pages.map(() => rendered(options.maxEdge, options.maxEdge));
    },
    contactSheet: async (_images, labels, options) => {
      calls.push(['sheet', [...labels], options]);
      return rendered(options.maxWidth, 900);
    },
    pageSheet: async (pages, labels, options) => {
      calls.push(['pageSheet', pages.map((p) => (p as DesignPage).id), [...labels], options]);
      return rendered(options.maxWidth, 900);
    },
    reelFrames: async () => [],
    reelVideo: async () => {
      throw new Error('no films here');
    },
  };
}

export interface KitOptions {
  library?: MediaLibraryEntry[];
  images?: Record<string, { width: number; height: number } | Error>;
  extra?: Partial<Omit<AppContext, 'ui'>> & { ui?: Partial<AppContext['ui']> };
  data?: Partial<AppContext['data']>;
}

/** A context whose editor is the fake; the media bank and images as given. */
export function kitContext(live: LiveEditor | null, options: KitOptions = {}): AppContext & { opened: DesignDocument[] } {
  const library = options.library ?? [];
  const opened: DesignDocument[] = [];
  let ids = 0;
  const context = {
    opened,
    editor: {
      current: () => live,
      ensure: async () => {
        if (!live) throw new Error('nothing open');
        return live;
      },
      open: async (document: DesignDocument) => {
        opened.push(document);
        (live as FakeLive | null)?.replace?.(document);
        return live as LiveEditor;
      },
      openProject: async () => live as LiveEditor,
      recentProjects: async () => [],
    },
    data: {
      brandKit: () => ({ v: 2, profiles: [], activeProfileId: '' }),
      mediaLibrary: () => library,
      importMedia: async (paths: readonly string[]) =>
        paths.map((p) => media(`imp-${p.split('/').pop()}`, p.split('/').pop() ?? p)),
      imageForAsset: async (entry: MediaLibraryEntry): Promise<CanvasImage> => {
        const known = options.images?.[entry.id];
        if (known instanceof Error) throw known;
        const size = known ?? { width: 2000, height: 1500 };
        return { src: `asset://${entry.id}`, width: size.width, height: size.height, name: entry.name };
      },
      ...options.data,
    },
    render: fakeRender(),
    account: { signedIn: () => false, workspaceId: () => '', workspaceName: () => undefined },
    createId: () => `id-${++ids}`,
    now: () => Date.UTC(2026, 11, 19, 12),
    ...options.extra,
    ui: { toast: () => {}, confirmPrivateCopy: async () => true, requestConfirmation: () => {}, dismissConfirmation: () => {}, ...options.extra?.ui },
  };
  return context as unknown as AppContext & { opened: DesignDocument[] };
}

const registry = new ToolRegistry();
builtTools().forEach((tool) => registry.register(tool));

export async function callTool(name: string, args: Record<string, unknown>, context: AppContext) {
  const result = await runToolCall(registry, name, args, context);
  const text = result.content[0]?.type === 'text' ? result.content[0].text : '';
  return { ...result, text, result: result.structuredContent as Json };
}

export const listed = (document: DesignDocument, page: number) => objectsOf(JSON.parse(document.pages[page - 1].canvas) as Json).filter((o) => !o.pxmKind);
