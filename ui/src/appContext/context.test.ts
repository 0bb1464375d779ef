import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setTransport } from '../ipc/client';
import { installFakeBridge, type FakeBridge } from '../ipc/fakeBridge';
import { memoryStorage } from '../store/storage';
import type { DesignDocument } from '../project';
import { isToolError } from '../mcpTools/toolError';
import { useStore } from '../store';
import {
  BUSY_WITH_PERSON,
  createAppContext,
  exportFolderName,
  LEAVE_REFUSED,
  LEAVE_UNANSWERED,
  NOT_OPENED_IN_TIME,
  NOT_SHOWN_IN_TIME,
  NOTHING_OPEN,
  WORKSPACE_SIGN_IN,
  type LiveEditor,
} from '.';
import { liveEditors } from './liveEditors';
import { OUTSIDE_EXPORT_ROOT } from './files';

const doc = (id: string): DesignDocument =>
  ({
    v: 2,
    id,
    title: 'Höst',
    kind: 'carousel',
    activePageId: 'p1',
    pages: [{ id: 'p1', name: 'Sida 1', doc: { w: 1080, h: 1350 }, adjust: {}, canvas: '{"objects":[]}' }],
  }) as unknown as DesignDocument;

function fakeLive(document: DesignDocument): LiveEditor {
  return {
    sessionId: `s-${document.id}`,
    document: () => document,
    activePage: () => 0,
    selection: () => [],
    history: () => ({ canUndo: false, canRedo: false }),
    projectPath: () => null,
    apply: async () => ({ applied: 0 }),
    commit: async () => {},
    undo: async () => null,
    redo: async () => null,
    showPage: async () => {},
  };
}

const offs: (() => void)[] = [];
const register = (live: LiveEditor) => offs.push(liveEditors.set(live));

async function failure(promise: Promise<unknown>): Promise<{ message: string; details?: unknown; tool: boolean }> {
  try {
    await promise;
  } catch (error) {
    return { message: (error as Error).message, details: (error as { details?: unknown }).details, tool: isToolError(error) };
  }
  throw new Error('expected a failure');
}

let bridge: FakeBridge;
beforeEach(() => {
  useStore.setState({ view: 'start', editor: null, projectJson: null, projectPath: null, busy: null });
  bridge = installFakeBridge({ list_local_projects: () => [], mcp_export_root: () => '/home/ann/Downloads/Pixmora' });
});
afterEach(() => {
  offs.splice(0).forEach((off) => off());
  bridge.remove();
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('the editor waits', () => {
  it('fails at once with nothing open, without waiting', async () => {
    const context = createAppContext();
    expect(await failure(context.editor.ensure())).toEqual({ message: NOTHING_OPEN, details: undefined, tool: true });
    expect(useStore.getState().view).toBe('start');
  });

  it('shows the editor for a loaded project and waits 20 s for it', async () => {
    vi.useFakeTimers();
    useStore.setState({ editor: { previewPath: 'x' } as never, projectJson: '{}' });
    const context = createAppContext();
    const waiting = context.editor.ensure();
    expect(useStore.getState().view).toBe('editor');
    await vi.advanceTimersByTimeAsync(5_000);
    const live = fakeLive(doc('d1'));
    register(live);
    expect(await waiting).toBe(live);

    offs.splice(0).forEach((off) => off());
    const late = failure(context.editor.ensure());
    await vi.advanceTimersByTimeAsync(20_000);
    expect((await late).message).toBe(NOT_SHOWN_IN_TIME);
  });

  it('opens a new design unsaved and waits for the editor showing its id', async () => {
    vi.useFakeTimers();
    const context = createAppContext({ flushBeforeLeave: async () => true, readyFonts: async () => {} });
    register(fakeLive(doc('old')));
    const opening = context.editor.open(doc('new'));
    await vi.advanceTimersByTimeAsync(0);
    expect(useStore.getState()).toMatchObject({
      view: 'editor',
      projectPath: null,
      editor: { originalPath: 'Höst', previewPath: 'mcp-new', width: 1080, height: 1350, hasAlpha: true, cacheDoc: true },
    });
    expect(JSON.parse(useStore.getState().projectJson ?? '').id).toBe('new');
    const shown = fakeLive(doc('new'));
    register(shown);
    expect(await opening).toBe(shown);

    const never = failure(context.editor.open(doc('other')));
    await vi.advanceTimersByTimeAsync(20_000);
    expect((await never).message).toBe(NOT_OPENED_IN_TIME);
  });

  it('returns the open design at once when its id is asked for', async () => {
    const flush = vi.fn(async () => true);
    const live = fakeLive(doc('d1'));
    register(live);
    expect(await createAppContext({ flushBeforeLeave: flush }).editor.openProject('d1')).toBe(live);
    expect(flush).not.toHaveBeenCalled();
    expect(bridge.called('open_project')).toEqual([]);
  });

  it('names an unknown saved design', async () => {
    expect((await failure(createAppContext().editor.openProject('nope'))).message).toBe(
      'No saved design has id "nope". get_design lists recent designs when nothing is open.',
    );
  });

  it('leaves the open design only when it is saved or the person says so', async () => {
    vi.useFakeTimers();
    bridge.handlers.list_local_projects = () => [{ id: 'd2', title: 'T', kind: 'carousel', pageCount: 1, width: 1, height: 1, path: '/p.pixmora', updatedAt: 1 }];
    register(fakeLive(doc('d1')));

    useStore.setState({ busy: 'Exporting' });
    expect((await failure(createAppContext().editor.openProject('d2'))).message).toBe(BUSY_WITH_PERSON);
    useStore.setState({ busy: null });

    const refused = await failure(createAppContext({ flushBeforeLeave: async () => false }).editor.openProject('d2'));
    expect(refused.message).toBe(LEAVE_REFUSED);

    const unanswered = failure(createAppContext({ flushBeforeLeave: () => new Promise(() => {}) }).editor.openProject('d2'));
    await vi.advanceTimersByTimeAsync(120_000);
    expect(await unanswered).toEqual({ message: LEAVE_UNANSWERED, details: { reason: 'waiting_for_person' }, tool: true });
    expect(bridge.called('open_project')).toEqual([]);
  });

  it('lists recent projects newest first, marking reels', async () => {
    bridge.handlers.list_local_projects = () => [
      { id: 'a', title: 'A', kind: 'carousel', pageCount: 2, width: 1080, height: 1350, path: '/a', updatedAt: 10 },
      { id: 'b', title: 'B', kind: 'reel', pageCount: 3, width: 1080, height: 1920, path: '/b', updatedAt: 30, reel: true },
      { id: 'c', title: 'C', kind: 'post', pageCount: 1, width: 1080, height: 1080, path: '/c', updatedAt: 20 },
    ];
    const recent = await createAppContext().editor.recentProjects(2);
    expect(recent).toEqual([
      { id: 'b', title: 'B', kind: 'reel', pageCount: 3, width: 1080, height: 1920, updatedAt: 30, reel: true },
      { id: 'c', title: 'C', kind: 'post', pageCount: 1, width: 1080, height: 1080, updatedAt: 20 },
    ]);
  });

  it('waits 120 s for the private copy answer', async () => {
    vi.useFakeTimers();
    const confirm = vi.fn(() => new Promise<boolean>(() => {}));
    const asking = failure(createAppContext({ confirm }).ui.confirmPrivateCopy('Vår', 'Studio'));
    await vi.advanceTimersByTimeAsync(120_000);
    expect(await asking).toMatchObject({ details: { reason: 'waiting_for_person' } });
    expect(confirm).toHaveBeenCalledWith(
      'En ny kopia av "Vår" öppnas. När den sparas kan kopian synkas till arbetsytan "Studio".\n\nOriginalpaketet förblir lokalt och oförändrat. Är detta rätt arbetsyta för bilderna och texten?',
      { title: 'Bekräfta arbetsyta för privat innehåll', okLabel: 'Ja, skapa kopian', cancelLabel: 'Avbryt' },
    );
  });
});

describe('clipvane', () => {
  it('opens the film-cover sheet for an agent as a checked path', async () => {
    const { handoffStore } = await import('../clipvaneHandoff');
    await createAppContext().clipvane.showCoverSheet({ path: '/home/ann/Videos/film.mp4', coverText: 'Hej', templateId: null, coverTime: 2 });
    expect(handoffStore.getState().incoming).toMatchObject({
      path: '/home/ann/Videos/film.mp4',
      source: 'agent',
      trusted: true,
      coverText: 'Hej',
      coverTime: 2,
    });
  });
});

describe('the live editor slot', () => {
  it('waits for a handle the predicate accepts and ignores an older one going away', async () => {
    vi.useFakeTimers();
    const first = fakeLive(doc('a'));
    const second = fakeLive(doc('b'));
    const offFirst = liveEditors.set(first);
    const waiting = liveEditors.waitFor((live) => live.document().id === 'b', 1_000);
    offs.push(liveEditors.set(second));
    offFirst();
    expect(await waiting).toBe(second);
    expect(liveEditors.get()).toBe(second);
    const late = liveEditors.waitFor(() => false, 1_000).catch((e: Error) => e.message);
    await vi.advanceTimersByTimeAsync(1_000);
    expect(await late).toBe('timeout');
  });
});

describe('media', () => {
  beforeEach(() => vi.stubGlobal('localStorage', memoryStorage()));

  it('imports a path given twice in one page life as one entry', async () => {
    let n = 0;
    bridge.handlers.media_library_import = (args) => (args.paths as string[]).map(() => `/data/media/copy-${++n}.jpg`);
    bridge.handlers.make_thumb = () => '/cache/thumb.jpg';
    bridge.handlers.media_library_write = () => null;
    const context = createAppContext();
    const [first] = await context.data.importMedia(['/home/ann/Pictures/beach-once.jpg']);
    const [again, other] = await context.data.importMedia(['/home/ann/Pictures/beach-once.jpg', '/home/ann/Pictures/dog.png']);
    expect(again.id).toBe(first.id);
    expect(first).toMatchObject({ name: 'beach-once.jpg', path: '/data/media/copy-1.jpg', kind: 'image', tags: [], thumbnailPath: '/cache/thumb.jpg' });
    expect(other.name).toBe('dog.png');
    expect(bridge.called('media_library_import')).toEqual([{ paths: ['/home/ann/Pictures/beach-once.jpg'] }, { paths: ['/home/ann/Pictures/dog.png'] }]);
    expect(context.data.mediaLibrary().map((e) => e.name)).toEqual(['dog.png', 'beach-once.jpg']);
  });

  it('fails a path the import gave nothing for', async () => {
    bridge.handlers.media_library_import = () => [];
    expect((await failure(createAppContext().data.importMedia(['/home/ann/x.jpg']))).message).toBe('Could not import /home/ann/x.jpg.');
  });

  it('keeps at most 24 tags, old ones first, without duplicates', async () => {
    bridge.handlers.media_library_write = () => null;
    const tags = Array.from({ length: 20 }, (_, i) => `old${i}`);
    localStorage.setItem(
      'pixmora_asset_library_v1',
      JSON.stringify([{ id: 'm1', name: 'a.jpg', path: '/a.jpg', kind: 'image', tags, addedAt: 1 }]),
    );
    const [changed] = await createAppContext().data.tagMedia(['m1'], [' old1 ', '', ...Array.from({ length: 10 }, (_, i) => `new${i}`)]);
    expect(changed.tags).toHaveLength(24);
    expect(changed.tags.slice(19)).toEqual(['old19', 'new0', 'new1', 'new2', 'new3']);
  });
});

describe('workspace templates', () => {
  beforeEach(() => vi.stubGlobal('localStorage', memoryStorage()));
  const signedIn = () =>
    useStore.setState({
      account: { signedIn: true, workspaces: [{ id: 'w1', name: 'Studio Ann', role: 'owner' }] } as never,
      ksWorkspaceId: 'w1',
    });
  afterEach(() => useStore.setState({ account: null as never, ksWorkspaceId: '' }));
  const listed = (id: string, extra: Record<string, unknown> = {}) => ({ id, title: `Mall ${id}`, revision: 1, pageCount: 3, width: 1080, height: 1350, ...extra });

  it('lists none without a chosen workspace, and none when the list fails', async () => {
    bridge.handlers.ks_templates = () => [listed('tpl-a')];
    expect(await createAppContext().data.workspaceTemplates()).toEqual([]);
    expect(bridge.called('ks_templates')).toHaveLength(0);
    signedIn();
    bridge.handlers.ks_templates = () => {
      throw new Error('offline');
    };
    expect(await createAppContext().data.workspaceTemplates()).toEqual([]);
  });

  it("lists the workspace's templates with its name", async () => {
    signedIn();
    bridge.handlers.ks_templates = () => [listed('tpl-a'), listed('tplp-b', { private: true })];
    expect(await createAppContext().data.workspaceTemplates()).toEqual([
      { id: 'tpl-a', name: 'Mall tpl-a', width: 1080, height: 1350, pageCount: 3, private: false, workspaceName: 'Studio Ann' },
      { id: 'tplp-b', name: 'Mall tplp-b', width: 1080, height: 1350, pageCount: 3, private: true, workspaceName: 'Studio Ann' },
    ]);
  });

  it('reads one as a new design, and needs the person signed in', async () => {
    expect(await failure(createAppContext().data.readWorkspaceTemplate('tpl-a'))).toMatchObject({ message: WORKSPACE_SIGN_IN, tool: true });
    signedIn();
    const stored = {
      v: 2,
      id: 'remote',
      kind: 'template',
      templateOf: 'social',
      activePageId: 'p1',
      social: { caption: 'x', hashtags: [] },
      pages: [{ id: 'p1', name: 'Sida 1', doc: { w: 1080, h: 1350 }, adjust: {}, canvas: '{"objects":[]}' }],
    };
    bridge.handlers.ks_template_get = () => ({ document: JSON.stringify(stored) });
    const read = await createAppContext().data.readWorkspaceTemplate('tpl-a');
    expect(read.note).toBeNull();
    expect(read.document).toMatchObject({ title: 'Mall', kind: 'social' });
    expect(read.document.id).not.toBe('remote');
    expect(read.document.social).toBeUndefined();
    expect(bridge.called('ks_template_get')).toEqual([{ id: 'tpl-a', workspace: 'w1' }]);
  });
});

describe('files', () => {
  it.each([
    ['Höst: 5 tips', 'Höst 5 tips 2026-05-02 0905'],
    ['../../..//', 'Pixmora 2026-05-02 0905'],
    ['  ..hidden   name\t', 'hidden name 2026-05-02 0905'],
    ['a"b<c>d|e?f*g\u0007h', 'a b c d e f g h 2026-05-02 0905'],
    ['x'.repeat(79) + ' y', `${'x'.repeat(79)} 2026-05-02 0905`],
  ])('names the folder of %j', (title, name) => {
    expect(exportFolderName(title, new Date(2026, 4, 2, 9, 5))).toBe(name);
  });

  it('writes only inside the export root', async () => {
    const context = createAppContext({ now: () => new Date(2026, 4, 2, 9, 5).getTime() });
    const folder = await context.files.exportFolder('Höst: 5 tips');
    expect(folder).toBe('/home/ann/Downloads/Pixmora/Höst 5 tips 2026-05-02 0905');
    const image = { data: 'AAAA', mimeType: 'image/png', width: 4, height: 5 };
    for (const outside of ['/home/ann/Downloads/Pixmora', '/home/ann/Downloads/PixmoraX/a', '/tmp/a']) {
      expect((await failure(context.files.writeImages(outside, [{ name: 'p', image, format: 'png' }]))).message).toBe(OUTSIDE_EXPORT_ROOT);
    }
    bridge.handlers.export_canvas = (args) => {
      expect(args).toMatchObject({ pngBase64: 'data:image/png;base64,AAAA', baseName: 'p1', outDir: folder });
      expect((args.presets as unknown[])[0]).toMatchObject({ id: 'mcp-export', name: 'MCP', width: 4, height: 5, fit: 'contain', format: 'png', quality: 92, suffix: '' });
      return [{ ok: true, outPath: `${folder}/p1.png`, width: 4, height: 5, bytesOut: 99 }];
    };
    expect(await context.files.writeImages(folder, [{ name: 'p1', image, format: 'png' }])).toEqual([{ path: `${folder}/p1.png`, width: 4, height: 5, bytes: 99 }]);
    bridge.handlers.export_canvas = () => [{ ok: false, error: 'exportErr.write' }];
    expect((await failure(context.files.writeImages(folder, [{ name: 'p2', image, format: 'jpeg' }]))).message).toBe('"p2" could not be saved (exportErr.write).');
    // Files go as raw bytes after a parts header, never as base64 text.
    const sent: { url: string; headers: Record<string, string>; body: Uint8Array }[] = [];
    setTransport(async (url, init) => {
      sent.push({ url, headers: init.headers as Record<string, string>, body: new Uint8Array(init.body as ArrayBuffer) });
      return new Response(JSON.stringify(`${folder}/film.mp4`), { status: 200, headers: { 'content-type': 'application/json' } });
    });
    try {
      expect(await context.files.writeFile(folder, 'film.mp4', new Uint8Array([1, 2, 3]))).toEqual({ path: `${folder}/film.mp4`, bytes: 3 });
    } finally {
      setTransport((url, init) => fetch(url, init));
    }
    expect(sent.map((r) => [r.url, r.headers['x-pixmora-body'], r.headers['x-pixmora-part']])).toEqual([
      ['ipc://localhost/mcp_write_export', 'parts', '1/2'],
      ['ipc://localhost/mcp_write_export', 'parts', '2/2'],
    ]);
    const header = new TextDecoder().decode(sent[0].body);
    expect(JSON.parse(header.slice(header.indexOf('\n') + 1))).toEqual({ args: { folder: 'Höst 5 tips 2026-05-02 0905', name: 'film.mp4' } });
    expect([...sent[1].body]).toEqual([1, 2, 3]);
    expect(bridge.called('mcp_export_root')).toHaveLength(1);
  });
});
