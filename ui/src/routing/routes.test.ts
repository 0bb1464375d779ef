import { beforeAll, describe, expect, it, vi } from 'vitest';
import { errText } from '../errors';
import { setLanguage, translate } from '../i18n';
import type { ImportedImage } from '../ipc/types';
import { createAppStore } from '../store';
import { memoryStorage } from '../store/storage';
import { parseDesignDocument } from '../project';
import type { CloudOpenResult } from '../project';
import { isReelDocument } from '../reel/model';
import { createOpenRoutes, type RouteEnv } from './routes';
import { pdfTitle } from './pathClasses';

beforeAll(() => setLanguage('en'));

const imported = (path: string): ImportedImage => ({
  originalPath: path,
  previewPath: `/cache/${path.split('/').pop()}.png`,
  width: 100,
  height: 80,
  previewWidth: 100,
  previewHeight: 80,
  sizeBytes: 123,
  hasAlpha: false,
  cacheDoc: false,
});

const doc = (fields: Record<string, unknown> = {}) =>
  JSON.stringify({ v: 2, id: 'doc-1', title: 'Spring', kind: 'social', pages: [{ id: 'p1', name: 'A', doc: { w: 1080, h: 1350 }, canvas: '{}' }], activePageId: 'p1', ...fields });

const opened = (json: string) => ({ json, size: json.length });

function setup(overrides: Partial<RouteEnv> = {}) {
  const store = createAppStore({
    storage: memoryStorage(),
    prefersDark: () => false,
    setThemeAttribute: () => {},
    ksAccount: vi.fn(),
    workLink: { get: () => null, set: () => {} },
  });
  const env: RouteEnv = {
    store,
    importPdfAtPath: vi.fn(),
    importImage: vi.fn(async (path: string) => imported(path)),
    openDesignFile: vi.fn(async () => opened(doc())),
    bindProjectFile: vi.fn(async () => '1:2'),
    loadPrivateTemplateFonts: vi.fn(async () => {}),
    addRecentProject: vi.fn(),
    parseDesignDocument,
    getProjectSyncState: vi.fn(async () => null),
    viewForDocument: (doc: unknown) => (isReelDocument(doc as { reel?: unknown }) ? 'reel' : 'editor'),
    confirmLeave: vi.fn(async () => true),
    checkIncomingVideo: vi.fn(async (path: string) => ({ path: `/canonical${path}`, name: 'film.mp4', bytes: 9 })),
    openIncoming: vi.fn(),
    openCloudProject: vi.fn(),
    completeSignInLink: vi.fn(async () => {}),
    readClipboardImage: vi.fn(async () => null),
    createDocFromPng: vi.fn(async () => imported('/cache/doc.png')),
    openDialog: vi.fn(async () => null),
    language: () => 'en',
    importIntoWork: vi.fn(async () => 0),
    ...overrides,
  };
  return { env, store, routes: createOpenRoutes(env) };
}

describe('routeOpenedPaths', () => {
  // Each row: the paths in order, and where they must go.
  const cases: [string, string[], (e: ReturnType<typeof setup>) => void][] = [
    ['a PDF with images starts only the PDF import, for the first PDF', ['/a.png', '/b.PDF', '/c.pdf'], ({ env, store }) => {
      expect(env.importPdfAtPath).toHaveBeenCalledWith('/b.PDF');
      expect(env.importImage).not.toHaveBeenCalled();
      expect(store.getState().view).toBe('start');
    }],
    ['two project files open only the first', ['/x.png', '/one.pixmora', '/two.quarnimg'], ({ env }) => {
      expect(env.openDesignFile).toHaveBeenCalledTimes(1);
      expect(env.openDesignFile).toHaveBeenCalledWith('/one.pixmora');
    }],
    ['a film with an image routes the image and ignores the film', ['/clip.mov', '/photo.HEIC'], ({ env, store }) => {
      expect(env.openIncoming).not.toHaveBeenCalled();
      expect(env.importImage).toHaveBeenCalledWith('/photo.HEIC');
      expect(store.getState().view).toBe('editor');
    }],
    ['a film alone opens the incoming-film sheet after its check', ['/notes.txt', '/clip.m4v', '/b.mp4'], ({ env }) => {
      expect(env.checkIncomingVideo).toHaveBeenCalledWith('/clip.m4v');
      expect(env.openIncoming).toHaveBeenCalledWith({ path: '/canonical/clip.m4v', source: 'finder', trusted: true });
    }],
    ['two images go to the batch list', ['/a.jpg', '/b.webp'], ({ env, store }) => {
      expect(env.importImage).not.toHaveBeenCalled();
      expect(store.getState().view).toBe('batch');
      expect(store.getState().batchFiles).toEqual([
        { path: '/a.jpg', name: 'a.jpg', sizeBytes: 0 },
        { path: '/b.webp', name: 'b.webp', sizeBytes: 0 },
      ]);
    }],
    ['nothing it knows does nothing', ['/readme.md', '/folder.d/file'], ({ env, store }) => {
      expect(env.importImage).not.toHaveBeenCalled();
      expect(env.openIncoming).not.toHaveBeenCalled();
      expect(store.getState().view).toBe('start');
      expect(store.getState().toast).toBeNull();
    }],
  ];

  it.each(cases)('%s', async (_name, paths, check) => {
    const ctx = setup();
    await ctx.routes.routeOpenedPaths(paths);
    check(ctx);
  });

  it('loads one image into the editor, clearing the open project, with the busy text only while loading', async () => {
    const ctx = setup();
    ctx.store.getState().setProject('/old.pixmora', doc());
    ctx.store.getState().setCloudProject({ id: 'c', workspaceId: 'w', revision: 1, updatedAt: '' });
    let busyDuring: string | null = null;
    ctx.env.importImage = vi.fn(async (path: string) => {
      busyDuring = ctx.store.getState().busy;
      return imported(path);
    });
    await createOpenRoutes(ctx.env).routeOpenedPaths(['/one.png']);
    const s = ctx.store.getState();
    expect(busyDuring).toBe('Loading the image …');
    expect(s.busy).toBeNull();
    expect(s.editor?.originalPath).toBe('/one.png');
    expect([s.projectPath, s.projectJson, s.cloudProject, s.view]).toEqual([null, null, null, 'editor']);
  });

  it('adds one image to the batch list while the batch view shows, once however often it is opened', async () => {
    const ctx = setup();
    ctx.store.getState().setView('batch');
    await ctx.routes.routeOpenedPaths(['/same.png']);
    await ctx.routes.routeOpenedPaths(['/same.png']);
    expect(ctx.env.importImage).not.toHaveBeenCalled();
    expect(ctx.store.getState().batchFiles.map((f) => f.path)).toEqual(['/same.png']);
  });

  it('hands images opened while the carousel shows to its work', async () => {
    const ctx = setup();
    ctx.store.getState().setView('work');
    await ctx.routes.routeOpenedPaths(['/a.jpg', '/b.heic']);
    expect(ctx.env.importIntoWork).toHaveBeenCalledWith(['/a.jpg', '/b.heic']);
    expect(ctx.env.importImage).not.toHaveBeenCalled();
    expect(ctx.store.getState().view).toBe('work');
  });

  it('keeps the previous editor and view when the image cannot be read, and says why', async () => {
    const ctx = setup({ importImage: vi.fn(async () => Promise.reject('err.decode')) });
    await ctx.routes.routeOpenedPaths(['/broken.png']);
    const s = ctx.store.getState();
    expect([s.view, s.editor, s.busy]).toEqual(['start', null, null]);
    expect(s.toast).toBeTruthy();
    expect(s.toast).not.toBe('err.decode');
  });

  it('does not trust a film the check refuses', async () => {
    const ctx = setup({ checkIncomingVideo: vi.fn(async () => Promise.reject('importErr.place')) });
    await ctx.routes.routeOpenedPaths(['/tmp/planted.mp4']);
    expect(ctx.env.openIncoming).not.toHaveBeenCalled();
    expect(ctx.store.getState().toast).toBe(translate('reel.clipvane.importErr.place'));
  });
});

describe('openProjectPath', () => {
  it('opens the project into the editor with a record built from its active page', async () => {
    const ctx = setup({
      getProjectSyncState: vi.fn(async () => ({ workspaceId: 'w1', revision: 4, updatedAt: 't' })),
      // The images came apart from the text: the size is the text with them inline.
      openDesignFile: vi.fn(async () => ({ json: doc(), size: 104_857_600 })),
    });
    await ctx.routes.openProjectPath('/home/me/Spring.pixmora');
    const s = ctx.store.getState();
    expect(ctx.env.bindProjectFile).toHaveBeenCalledWith('/home/me/Spring.pixmora');
    expect(ctx.env.addRecentProject).toHaveBeenCalledWith('/home/me/Spring.pixmora');
    expect(s.view).toBe('editor');
    expect(s.projectPath).toBe('/home/me/Spring.pixmora');
    expect(s.cloudProject).toEqual({ workspaceId: 'w1', revision: 4, updatedAt: 't', id: 'doc-1' });
    expect(s.editor).toMatchObject({ originalPath: '/home/me/Spring.pixmora', width: 1080, height: 1350, hasAlpha: true, cacheDoc: false });
    expect(s.editor?.sizeBytes).toBe(104_857_600);
    expect(s.busy).toBeNull();
  });

  it('opens a document with a reel record and pages in the reel view', async () => {
    const ctx = setup({ openDesignFile: vi.fn(async () => opened(doc({ reel: { scenes: [] } }))) });
    await ctx.routes.openProjectPath('/film.pixmora');
    expect(ctx.store.getState().view).toBe('reel');
  });

  it('does nothing while busy or when the person stays with unsaved work', async () => {
    const busy = setup();
    busy.store.getState().setBusy('Working …');
    await busy.routes.openProjectPath('/a.pixmora');
    expect(busy.env.openDesignFile).not.toHaveBeenCalled();

    const stays = setup({ confirmLeave: vi.fn(async () => false) });
    await stays.routes.openProjectPath('/a.pixmora');
    expect(stays.env.openDesignFile).not.toHaveBeenCalled();
    expect(stays.store.getState().busy).toBeNull();
  });

  it('shows an unreadable project as a notice and keeps what was open', async () => {
    const ctx = setup({ openDesignFile: vi.fn(async () => opened('{"nope": true}')) });
    ctx.store.getState().setEditor(imported('/before.png'));
    ctx.store.getState().setView('editor');
    await ctx.routes.openProjectPath('/bad.pixmora');
    const s = ctx.store.getState();
    expect(s.editor?.originalPath).toBe('/before.png');
    expect(s.projectPath).toBeNull();
    expect(s.toast).toBe('Invalid Pixmora document');
    expect(s.busy).toBeNull();
  });
});

describe('deep links', () => {
  it('hands an import link to the film check and opens the checked path with its cover time', async () => {
    const ctx = setup();
    await ctx.routes.handleDeepLinks(['https://example.com', 'pixmora://import?path=%2Fhome%2Fme%2Ffilm.mp4&cover=2.5']);
    expect(ctx.env.checkIncomingVideo).toHaveBeenCalledWith('/home/me/film.mp4');
    expect(ctx.env.openIncoming).toHaveBeenCalledWith({ path: '/canonical/home/me/film.mp4', source: 'link', trusted: true, coverTime: 2.5 });
  });

  it('refuses a project link without a workspace with the translated bridge text', async () => {
    const ctx = setup();
    await ctx.routes.handleDeepLinks(['pixmora://project/abc']);
    expect(ctx.env.openCloudProject).not.toHaveBeenCalled();
    expect(ctx.store.getState().toast).toBe(errText('ksErr.bridgeUnavailable'));
    expect(ctx.store.getState().toast).not.toBe('ksErr.bridgeUnavailable');
  });

  it('only switches the view for the project already open, without a busy text', async () => {
    const ctx = setup();
    ctx.store.getState().setProject('/p.pixmora', doc());
    ctx.store.getState().setCloudProject({ id: 'abc def', workspaceId: 'w1', revision: 1, updatedAt: '' });
    const setBusy = vi.spyOn(ctx.store.getState(), 'setBusy');
    await ctx.routes.handleDeepLinks(['pixmora://project/abc%20def?workspace=w1']);
    expect(ctx.store.getState().view).toBe('editor');
    expect(ctx.env.openCloudProject).not.toHaveBeenCalled();
    expect(setBusy).not.toHaveBeenCalled();
  });

  it('opens a cloud project, says where it came from, and lets one link open at a time', async () => {
    let finish!: () => void;
    const ctx = setup({
      openCloudProject: vi.fn(
        () =>
          new Promise<CloudOpenResult>((resolve) => {
            finish = () =>
              resolve({
                path: '/projects/abc.pixmora',
                json: doc(),
                document: parseDesignDocument(doc()),
                cloud: { id: 'abc', workspaceId: 'w1', revision: 3, updatedAt: 't' },
                source: 'remote',
              });
          }),
      ),
    });
    const first = ctx.routes.handleDeepLinks(['pixmora://project/abc?workspace=w1']);
    await vi.waitFor(() => expect(ctx.env.openCloudProject).toHaveBeenCalledTimes(1));
    await ctx.routes.handleDeepLinks(['pixmora://project/xyz?workspace=w1']);
    expect(ctx.env.openCloudProject).toHaveBeenCalledTimes(1);
    finish();
    await first;
    const s = ctx.store.getState();
    expect(s.editor?.cacheDoc).toBe(true);
    expect(s.cloudProject?.id).toBe('abc');
    expect(s.toast).toBe('The original was opened from Kestro.');
    expect(s.busy).toBeNull();
  });

  it('passes a sign-in callback on only when no import or project link came first', async () => {
    const ctx = setup();
    await ctx.routes.handleDeepLinks(['pixmora://oauth/callback?code=1']);
    expect(ctx.env.completeSignInLink).toHaveBeenCalledWith('pixmora://oauth/callback?code=1');
    const both = setup();
    await both.routes.handleDeepLinks(['pixmora://oauth/callback?code=1', 'pixmora://import?path=/f.mp4']);
    expect(both.env.completeSignInLink).not.toHaveBeenCalled();
    expect(both.env.openIncoming).toHaveBeenCalled();
  });

  it('drops results that arrive after the root view went away', async () => {
    const ctx = setup();
    await ctx.routes.handleDeepLinks(['pixmora://import?path=/f.mp4'], () => false);
    expect(ctx.env.openIncoming).not.toHaveBeenCalled();
  });
});

describe('paste and the open dialog', () => {
  it('makes a new design from the clipboard image, named by the language', async () => {
    const ctx = setup({
      readClipboardImage: vi.fn(async () => ({ dataUrl: 'data:image/png;base64,AAA', width: 2, height: 3 })),
      language: () => 'sv',
    });
    expect(await ctx.routes.pasteImageAsDesign()).toBe(true);
    expect(ctx.env.createDocFromPng).toHaveBeenCalledWith('data:image/png;base64,AAA', 'urklipp');
    expect(ctx.store.getState().view).toBe('editor');
  });

  it('answers false and changes nothing without a clipboard image', async () => {
    const ctx = setup();
    expect(await ctx.routes.pasteImageAsDesign()).toBe(false);
    expect(ctx.store.getState().busy).toBeNull();
    expect(ctx.store.getState().toast).toBeNull();
  });

  it('routes what the dialog answers, one path or many', async () => {
    const one = setup({ openDialog: vi.fn(async () => '/a.pdf') });
    await one.routes.showOpenDialog();
    expect(one.env.importPdfAtPath).toHaveBeenCalledWith('/a.pdf');
    const options = vi.mocked(one.env.openDialog).mock.calls[0][0];
    expect(options.multiple).toBe(true);
    expect(options.filters[0].name).toBe('Images, projects and PDF');
    expect(options.filters[0].extensions).toContain('quarnimg');
  });
});

describe('pdfTitle', () => {
  it.each([
    ['/docs/Annual_Report__2024.pdf', 'Annual Report 2024'],
    ['/docs/plan.PDF', 'plan'],
    ['/docs/___.pdf', 'Imported PDF'],
  ])('%s reads %s', (path, title) => expect(pdfTitle(path)).toBe(title));
});
