import { createHash } from 'node:crypto';
import { beforeAll, describe, expect, it, vi } from 'vitest';
import type { WorkEditorLink } from '../carousel/design';
import { pageTexts } from '../carousel/templates';
import { setLanguage } from '../i18n';
import { parseDesignDocument, type DesignDocument, type SaveResult } from '../project';
import { createAppStore } from '../store';
import { memoryStorage } from '../store/storage';
import { createHandoffs, type HandoffEnv } from './handoff';
import { defaultReelSettings } from '../reel/model';

beforeAll(() => setLanguage('en'));

const context = { template: { styleId: 'magazine', colors: ['#f2eee6', '#1c1b19', '#b0412a'] }, profile: null, logo: null };

function setup(overrides: Partial<HandoffEnv> = {}) {
  let link: WorkEditorLink | null = null;
  const store = createAppStore({ storage: memoryStorage(), prefersDark: () => false, setThemeAttribute: () => {}, ksAccount: vi.fn(), workLink: { get: () => link, set: (l) => void (link = l as WorkEditorLink | null) } });
  const written: { path: string; dataUrl: string }[] = [];
  const persisted: DesignDocument[] = [];
  let clock = 1000;
  const env: HandoffEnv = {
    store,
    getLink: () => link,
    setLink: (l) => void (link = l),
    now: () => clock++,
    flushSeriesText: () => {},
    // A render whose pixels follow from the page, so equal pages give equal files.
    render: async (json, page, o) => ({ dataUrl: `data:image/${o.format};base64,${createHash('md5').update(json).digest('base64')}`, width: page.w, height: page.h }),
    sha256Hex: async (text) => createHash('sha256').update(text).digest('hex'),
    tempDir: async () => '/run/user/1/pixmora/',
    prune: async () => Promise.reject('err.internal'),
    savePng: async (path, dataUrl) => (written.push({ path, dataUrl }), path),
    persist: async (document): Promise<SaveResult> => {
      persisted.push(document);
      return { status: 'saved', target: 'app', path: `/p/${document.id}.pixmora`, json: async () => '', stamp: 's', unresolved: 0 };
    },
    announceProjectsChanged: vi.fn(),
    openReel: async (design) => {
      store.getState().setProject(null, JSON.stringify({ ...design, reel: defaultReelSettings({ layout: 'card' }) }));
      store.getState().setView('reel');
      return true;
    },
    ...overrides,
  };
  const h = createHandoffs(env);
  const doc = () => parseDesignDocument(store.getState().projectJson!);
  return { store, env, h, doc, written, persisted, link: () => link };
}

// What the person does in the editor: changes a page's texts, order or count.
function editInEditor(t: ReturnType<typeof setup>, change: (doc: DesignDocument) => DesignDocument) {
  const s = t.store.getState();
  s.setProject(s.projectPath, JSON.stringify(change(t.doc())));
}

function setHeading(doc: DesignDocument, index: number, heading: string): DesignDocument {
  const pages = doc.pages.map((p, i) => {
    if (i !== index) return p;
    const canvas = JSON.parse(p.canvas);
    for (const o of canvas.objects) if (o.pxmRole === 'heading') o.text = heading;
    return { ...p, canvas: JSON.stringify(canvas) };
  });
  return { ...doc, pages };
}

describe('Fine-tune', () => {
  it('twice without changes only selects the page: the document, its id and path stay', () => {
    const t = setup();
    t.store.getState().commitPages(['One', 'Two', 'Three']);
    expect(t.h.openWorkInEditor(context, 0)).toBe(true);
    const first = t.doc();
    const previewPath = t.store.getState().editor!.previewPath;
    expect(previewPath).toMatch(/^arbetsyta-\d+$/);
    t.store.getState().setProject('/home/a/Three.pixmora', t.store.getState().projectJson);
    expect(t.h.openWorkInEditor(context, 2)).toBe(true);
    expect(t.store.getState().editor!.previewPath).toBe(previewPath);
    expect(t.store.getState().projectPath).toBe('/home/a/Three.pixmora');
    expect(t.doc().id).toBe(first.id);
    expect(t.doc().activePageId).toBe(first.pages[2].id);
  });

  it('stops with a message for a work without text', () => {
    const t = setup();
    expect(t.h.openWorkInEditor(context)).toBe(false);
    expect(t.store.getState().toast).toBe('Write or paste the text first.');
  });
});

describe('syncEditorChangesIntoWork', () => {
  it('folds a heading changed in the editor into its page, keeping the numbering around it', () => {
    const t = setup();
    t.store.getState().commitPages(['Intro', 'Second', '3. Third heading\nBody text']);
    t.h.openWorkInEditor(context);
    const headingBefore = pageTexts(t.doc().pages[2].canvas).heading!;
    editInEditor(t, (d) => setHeading(d, 2, headingBefore.replace('Third heading', 'Better heading')));
    expect(t.h.syncEditorChangesIntoWork(context)).toEqual({ changed: 1, reordered: false });
    expect(t.store.getState().work.pages[2]).toBe('3. Better heading\nBody text');
    // Brought in once: asking again finds nothing new, and Fine-tune keeps the design.
    expect(t.h.syncEditorChangesIntoWork(context)).toEqual({ changed: 0, reordered: false });
    const id = t.doc().id;
    t.h.openWorkInEditor(context);
    expect(t.doc().id).toBe(id);
  });

  it('takes the editor order with the photos, and removes pages deleted there', () => {
    const t = setup();
    const photo = { src: 'data:image/jpeg;base64,x', width: 10, height: 10, name: 'b.jpg' };
    t.store.getState().commitWork({ pages: ['A', 'B', '', 'C', 'D'], pageImages: [null, photo, null, null, null] });
    t.h.openWorkInEditor(context);
    editInEditor(t, (d) => ({ ...d, pages: [d.pages[0], d.pages[2], d.pages[1]] }));
    expect(t.h.syncEditorChangesIntoWork(context)).toEqual({ changed: 0, reordered: true });
    const work = t.store.getState().work;
    expect(work.pages).toEqual(['A', 'C', '', 'B']);
    expect(work.pageImages.map((p) => p?.name ?? null)).toEqual([null, null, null, 'b.jpg']);
    expect(t.link()!.pages[t.doc().pages[1].id].source).toBe(1);
    // One undo step brings the whole change back.
    t.store.getState().undoWork();
    expect(t.store.getState().work.pages).toEqual(['A', 'B', '', 'C', 'D']);
  });

  it('does nothing once the editor shows another design', () => {
    const t = setup();
    t.store.getState().commitPages(['A', 'B']);
    t.h.openWorkInEditor(context);
    editInEditor(t, (d) => setHeading(d, 1, 'Changed'));
    t.store.getState().setEditor({ ...t.store.getState().editor!, previewPath: '/elsewhere.pixmora' });
    expect(t.h.syncEditorChangesIntoWork(context)).toEqual({ changed: 0, reordered: false });
  });
});

describe('Done', () => {
  it('writes one content-named PNG per page and hands the finish sheet its request', async () => {
    const t = setup();
    t.store.getState().commitPages(['One', 'Two', 'Three']);
    expect(await t.h.finishWork(context)).toBe(true);
    expect(t.written.map((w) => w.path)).toEqual(t.written.map((w) => `/run/user/1/pixmora/Pixmora/klar/${createHash('sha256').update(w.dataUrl).digest('hex').slice(0, 24)}.png`));
    expect(new Set(t.written.map((w) => w.path)).size).toBe(3);
    const request = t.store.getState().finish.request!;
    expect(request).toMatchObject({ source: 'work', title: 'One', asset: { kind: 'images' } });
    expect((request.asset as { pages: { pageId: string; width: number; height: number }[] }).pages.map((p) => [p.pageId, p.width, p.height])).toEqual(
      t.doc().pages.map((p) => [p.id, 1080, 1350]),
    );
    expect(request.topic).toContain('One');
    expect(t.store.getState().busy).toBeNull();
    // The same page drawn again is the same file.
    const again = await t.h.finishAssetFromDocument(t.doc());
    expect((again.asset as { pages: { path: string }[] }).pages.map((p) => p.path)).toEqual(t.written.slice(0, 3).map((w) => w.path));
  });

  it('a post changed in the finish sheet is written into the open design', async () => {
    const t = setup();
    t.store.getState().commitPages(['One', 'Two']);
    await t.h.finishWork(context);
    const onSocialChange = t.store.getState().finish.request!.onSocialChange as (p: unknown) => void;
    onSocialChange({ caption: 'Hello', hashtags: ['#a'] });
    expect(t.doc().social).toEqual({ caption: 'Hello', hashtags: ['a'] });
  });

  it('keeps the page order when writes finish out of order, and a refused write stops Done', async () => {
    let n = 0;
    const slowFirst = setup({ savePng: (path) => new Promise((resolve) => setTimeout(() => resolve(path), ++n === 1 ? 30 : 0)) });
    slowFirst.store.getState().commitPages(['One', 'Two', 'Three']);
    expect(await slowFirst.h.finishWork(context)).toBe(true);
    const pages = (slowFirst.store.getState().finish.request!.asset as { pages: { pageId: string }[] }).pages;
    expect(pages.map((p) => p.pageId)).toEqual(slowFirst.doc().pages.map((p) => p.id));

    const refused = setup({ savePng: () => Promise.reject('err.outDir') });
    refused.store.getState().commitPages(['One', 'Two', 'Three']);
    expect(await refused.h.finishWork(context)).toBe(false);
    expect(refused.store.getState().finish.request).toBeNull();
    expect(refused.store.getState().toast).toBe("Couldn't create the export folder.");
    expect(refused.store.getState().busy).toBeNull();
  });

  it('stops at a page that cannot be drawn within 20 s', async () => {
    vi.useFakeTimers();
    try {
      const t = setup({ render: () => new Promise(() => {}) });
      t.store.getState().commitPages(['One', 'Two']);
      const done = t.h.finishWork(context);
      await vi.advanceTimersByTimeAsync(20_000);
      expect(await done).toBe(false);
      expect(t.store.getState().toast).toBe("Page 1 couldn't be drawn. Open it in Fine-tune and try again.");
      expect(t.store.getState().finish.request).toBeNull();
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('Make reel', () => {
  it('hands the built pages and the title to the reel flow, or says no pages were made', () => {
    const t = setup();
    t.store.getState().commitPages(['Spring', 'Second']);
    expect(t.h.makeReel(context)).toBe(true);
    expect(t.store.getState().view).toBe('reel');
    expect(t.doc()).toMatchObject({ title: 'Spring', kind: 'social', reel: { layout: 'card' } });
    expect(t.doc().pages).toHaveLength(2);
    const u = setup();
    expect(u.h.makeReel(context)).toBe(false);
    expect(u.store.getState().toast).toBe('The pages could not be created.');
  });
});

describe('keeping the carousel as a design', () => {
  it('saves with thumbnails, then starts a new carousel that undo brings back', async () => {
    const t = setup();
    t.store.getState().patchWork({ name: 'Spring' });
    t.store.getState().commitPages(['One', 'Two']);
    expect(await t.h.newCarouselKeepingDesign(context)).toBe(true);
    expect(t.persisted).toHaveLength(1);
    expect(t.persisted[0].pages[0].thumbnail).toMatch(/^data:image\/jpeg/);
    expect(t.store.getState().toast).toBe('The previous carousel is under Recent.');
    expect(t.store.getState().work.pages).toEqual(['']);
    expect(t.link()).toBeNull();
    t.store.getState().undoWork();
    expect(t.store.getState().work).toMatchObject({ name: 'Spring', pages: ['One', 'Two'] });
    expect(t.link()).not.toBeNull();
  });

  it('keeps the work when the save fails', async () => {
    const t = setup({ persist: async () => ({ status: 'failed', error: 'projErr.write' }) });
    t.store.getState().commitPages(['One', 'Two']);
    expect(await t.h.newCarouselKeepingDesign(context)).toBe(false);
    expect(t.store.getState().toast).toBe("The carousel couldn't be saved, so it's still here. Try again.");
    expect(t.store.getState().work.pages).toEqual(['One', 'Two']);
  });
});
