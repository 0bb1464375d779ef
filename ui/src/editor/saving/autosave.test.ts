import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { DesignDocument, SaveResult, StorageTarget } from '../../project';
import { AUTOSAVE_IDLE_MS, AUTOSAVE_LONGEST_MS, AUTOSAVE_PAUSE_MS, AUTOSAVE_TICK_MS, createAutosave, type AutosaveEnv, type StoreFacts } from './autosave';
import { translate } from '../../i18n';
import { sanitisedTitle } from './fileNames';

// A design whose changes are new history entries, as the editor's are.
function fakeDesign(title = 'Höst') {
  const design = {
    title,
    entry: { n: 0 } as object,
    typing: null as string | null,
    change() {
      design.entry = { n: Math.random() };
    },
  };
  return design;
}

type Persist = (doc: DesignDocument, target: StorageTarget, options?: { force?: boolean }) => Promise<SaveResult>;

const saved = (target: StorageTarget, json = '{}'): SaveResult => ({
  status: 'saved',
  target: target.kind,
  path: target.kind === 'file' ? target.path : '/data/projects/d1.pixmora',
  json: async () => json,
  stamp: '1:1',
  unresolved: 0,
});

function setup(options: { store?: Partial<StoreFacts>; persist?: Persist; askReplace?: boolean; copyPath?: string | null } = {}) {
  const design = fakeDesign();
  const store: StoreFacts & { title?: string } = { projectPath: null, projectJson: null, projectRevision: 0, cloudProject: null, platform: 'linux', ...options.store };
  const calls: { target: StorageTarget; force: boolean; title: string }[] = [];
  const toasts: string[] = [];
  const captured = { count: 0 };
  const persist: Persist = options.persist ?? (async (_d, target) => saved(target));
  const env: AutosaveEnv = {
    queue: {
      persist: (doc, target, opts) => {
        calls.push({ target, force: !!opts?.force, title: doc.title });
        return persist(doc, target, opts);
      },
      bindFile: vi.fn(),
      clearOwnDraft: vi.fn(async () => undefined),
      idle: vi.fn(async () => undefined),
    },
    now: () => Date.now(),
    insideShell: () => true,
    appProjectsDir: async () => '/data/projects',
    storeFacts: () => store,
    setStoreProject: (path, json, title) => {
      store.projectPath = path;
      store.projectJson = json;
      store.title = title;
      store.projectRevision++;
    },
    toast: (text) => toasts.push(text),
    text: (key, params) => (params ? `${key} ${JSON.stringify(params)}` : key),
    errorText: (e) => `text(${e})`,
    announceProjectsChanged: vi.fn(),
    trackSave: (p) => p,
    retireLocalProject: vi.fn(async () => null),
    askReplace: vi.fn(async () => options.askReplace ?? true),
    chooseCopyPath: vi.fn(async () => (options.copyPath === undefined ? '/home/me/Höst (copy).pixmora' : options.copyPath)),
  };
  const controller = createAutosave(
    {
      signatureInput: () => ({
        title: design.title,
        kind: 'social',
        typing: design.typing,
        pages: [{ id: 'p1', name: 'Sida 1', doc: { w: 1080, h: 1350 }, history: null }],
        activeIndex: 0,
        activeHistory: { entries: [design.entry], index: 0 },
      }),
      capture: () => {
        captured.count++;
        return { v: 2, id: 'd1', title: design.title, kind: 'social', pages: [], activePageId: 'p1' } as DesignDocument;
      },
      canCapture: () => true,
      settle: () => undefined,
      ready: () => true,
    },
    env,
  );
  controller.markSaved();
  return { design, store, calls, toasts, env, controller, captured };
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(0);
});
afterEach(() => vi.useRealTimers());

describe('the autosave timing', () => {
  it('saves once after 10 s of continuous typing and again 1.4 s after the typing stops', async () => {
    const { design, calls, controller } = setup();
    const stop = controller.start();
    const savedAt: number[] = [];
    let seen = 0;
    for (let t = 100; t <= 12_000; t += 100) {
      design.typing = `text ${t}`;
      await vi.advanceTimersByTimeAsync(100);
      if (calls.length > seen) savedAt.push(Date.now()), (seen = calls.length);
    }
    for (let t = 0; t < 5_000; t += 100) {
      await vi.advanceTimersByTimeAsync(100);
      if (calls.length > seen) savedAt.push(Date.now()), (seen = calls.length);
    }
    stop();
    expect(savedAt).toHaveLength(2);
    // The first change is seen at the first tick, the long delay runs from there.
    expect(savedAt[0]).toBeGreaterThanOrEqual(AUTOSAVE_TICK_MS + AUTOSAVE_LONGEST_MS);
    expect(savedAt[0]).toBeLessThan(AUTOSAVE_TICK_MS + AUTOSAVE_LONGEST_MS + AUTOSAVE_TICK_MS);
    expect(savedAt[1]).toBeGreaterThanOrEqual(12_000 + AUTOSAVE_IDLE_MS);
    expect(savedAt[1]).toBeLessThanOrEqual(12_000 + AUTOSAVE_IDLE_MS + 2 * AUTOSAVE_TICK_MS);
  });

  it('waits 1.4 s after one change, and nothing is written while the design is unchanged', async () => {
    const { design, calls, controller } = setup();
    const stop = controller.start();
    await vi.advanceTimersByTimeAsync(5_000);
    expect(calls).toHaveLength(0);
    // Changed at 5.0 s, seen by the tick at 5.6 s, written by the tick 1.4 s after that.
    design.change();
    await vi.advanceTimersByTimeAsync(600 + AUTOSAVE_IDLE_MS - 1);
    expect(calls).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(calls).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(calls).toHaveLength(1);
    stop();
  });

  it('pauses 15 s after a failure, then saves a change made meanwhile at the first tick; the failure shows once', async () => {
    let fail = true;
    const { design, calls, toasts, controller } = setup({
      persist: async (_d, target) => (fail ? { status: 'failed', error: 'projErr.write' } : saved(target)),
    });
    const stop = controller.start();
    design.change();
    await vi.advanceTimersByTimeAsync(AUTOSAVE_TICK_MS * 3);
    expect(calls).toHaveLength(1);
    const failedAt = Date.now() - (Date.now() % AUTOSAVE_TICK_MS);
    fail = false;
    design.change();
    await vi.advanceTimersByTimeAsync(AUTOSAVE_PAUSE_MS - 2 * AUTOSAVE_TICK_MS);
    expect(calls).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(3 * AUTOSAVE_TICK_MS);
    expect(calls).toHaveLength(2);
    expect(Date.now() - failedAt).toBeGreaterThanOrEqual(AUTOSAVE_PAUSE_MS);
    expect(toasts.filter((t) => t.startsWith('editor.autosave.failed'))).toEqual(['editor.autosave.failed {"error":"text(projErr.write)"}']);
    stop();
  });
});

describe('messages and the store', () => {
  it('shows each kind of message once, writes the captured design into the store and announces saves into the app store', async () => {
    const { design, toasts, store, env, controller } = setup({
      persist: async (_d, target) => ({ ...saved(target), unresolved: 2 }),
    });
    design.change();
    expect(await controller.flush()).toBe(true);
    design.change();
    expect(await controller.flush()).toBe(true);
    expect(toasts).toEqual(['editor.autosave.imageUnreadableMany {"n":2}']);
    expect(store.projectPath).toBe('/data/projects/d1.pixmora');
    expect(JSON.parse(store.projectJson!).id).toBe('d1');
    expect(env.announceProjectsChanged).toHaveBeenCalledTimes(2);
  });

  it('a file changed outside becomes a recovery draft: the change counts as saved and the message shows once', async () => {
    const { design, toasts, calls, controller } = setup({
      store: { projectPath: '/home/me/Höst.pixmora' },
      persist: async () => ({ status: 'recovered', reason: 'changedOnDisk', json: async () => '{}', error: 'projErr.changedOnDisk', unresolved: 0 }),
    });
    const stop = controller.start();
    design.change();
    await vi.advanceTimersByTimeAsync(5_000);
    design.change();
    await vi.advanceTimersByTimeAsync(5_000);
    expect(calls.map((c) => c.target)).toEqual([
      { kind: 'file', path: '/home/me/Höst.pixmora' },
      { kind: 'file', path: '/home/me/Höst.pixmora' },
    ]);
    expect(toasts).toEqual(['editor.autosave.changedOutside {"title":"Höst"}']);
    expect(controller.isDirty()).toBe(false);
    stop();
  });

  it('a save still on its way when the design is left does not put its older design over the one left behind', async () => {
    const waiting: ((r: SaveResult) => void)[] = [];
    const { design, store, controller } = setup({ persist: (_d, target) => new Promise((resolve) => waiting.push(() => resolve(saved(target)))) });
    design.change();
    const flushed = controller.flush();
    await vi.advanceTimersByTimeAsync(0);
    design.title = 'Höst, sist';
    design.change();
    controller.leave();
    expect(JSON.parse(store.projectJson!).title).toBe('Höst, sist');
    waiting.forEach((finish) => finish(saved({ kind: 'app' })));
    await flushed;
    await vi.advanceTimersByTimeAsync(0);
    expect(JSON.parse(store.projectJson!).title).toBe('Höst, sist');
  });

  // The store's text may be a hundred megabytes: the controller follows it by its revision and never reads it.
  it.each([
    { what: 'saved, then left unchanged: put into the store once', otherSetsBetween: false, sets: 1 },
    { what: 'another text set in the store in between: put in again when left', otherSetsBetween: true, sets: 3 },
  ])('$what, with its title, without reading the store\u2019s text', async ({ otherSetsBetween, sets }) => {
    const { design, store, env, controller } = setup();
    let reads = 0;
    env.storeFacts = () => ({
      ...store,
      get projectJson() {
        reads++;
        return store.projectJson;
      },
    });
    design.title = 'Vår';
    design.change();
    await controller.flush();
    expect(store).toMatchObject({ title: 'Vår', projectRevision: 1 });
    if (otherSetsBetween) env.setStoreProject(null, '{"title":"another"}', 'another');
    controller.leave();
    await vi.advanceTimersByTimeAsync(0);
    expect(store.projectRevision).toBe(sets);
    expect(JSON.parse(store.projectJson!).title).toBe('Vår');
    expect(store.title).toBe('Vår');
    expect(reads).toBe(0);
  });

  it('a background save of a design left does not set its path over a text the store took since', async () => {
    const waiting: (() => void)[] = [];
    const { design, store, env, controller } = setup({ persist: (_d, target) => new Promise((resolve) => waiting.push(() => resolve(saved(target)))) });
    design.change();
    controller.leave();
    expect(JSON.parse(store.projectJson!).id).toBe('d1');
    env.setStoreProject(null, '{"id":"next"}', 'next');
    waiting.forEach((finish) => finish());
    await vi.advanceTimersByTimeAsync(0);
    expect(store).toMatchObject({ projectPath: null, projectJson: '{"id":"next"}', title: 'next' });
  });

  it('flush succeeds at once when nothing changed and answers false when the write failed', async () => {
    const { design, env, controller } = setup({ persist: async () => ({ status: 'failed', error: 'projErr.write' }) });
    expect(await controller.flush()).toBe(true);
    expect(env.queue.idle).toHaveBeenCalled();
    design.change();
    expect(await controller.flush()).toBe(false);
  });
});

describe('leaving the design', () => {
  // The store shows another design once the next one opens; the one left is then no longer the store's.
  it.each([
    { what: 'unchanged, the store showing the next design: nothing captured or saved', changed: false, storeShowsIt: false, captures: 0, saves: 0 },
    { what: 'changed, the store showing the next design: captured and saved', changed: true, storeShowsIt: false, captures: 1, saves: 1 },
    { what: 'unchanged, still the store\'s design: captured into the store, not saved', changed: false, storeShowsIt: true, captures: 1, saves: 0 },
    { what: 'changed, still the store\'s design: captured and saved', changed: true, storeShowsIt: true, captures: 1, saves: 1 },
  ])('$what', async ({ changed, storeShowsIt, captures, saves }) => {
    const { design, store, calls, env, controller, captured } = setup({ store: { projectJson: 'opened' } });
    if (changed) design.change();
    if (!storeShowsIt) env.storeFacts = () => null;
    controller.leave();
    await vi.advanceTimersByTimeAsync(0);
    expect(captured.count).toBe(captures);
    expect(calls).toHaveLength(saves);
    if (!storeShowsIt) expect(store.projectJson).toBe('opened');
  });
});

describe('the explicit save', () => {
  it('a save-as of a cloud project writes a copy and stays bound to the cloud project', async () => {
    const { design, calls, controller } = setup({ store: { projectPath: '/data/projects/d1.pixmora', cloudProject: { id: 'd1' } } });
    design.change();
    const result = await controller.save('/home/me/Kopia.pixmora');
    expect(result?.copy).toBe(true);
    expect(result?.path).toBe('/home/me/Kopia.pixmora');
    expect(controller.isDirty()).toBe(true);
    await controller.flush();
    expect(calls.map((c) => c.target)).toEqual([{ kind: 'file', path: '/home/me/Kopia.pixmora' }, { kind: 'app' }]);
  });

  it('a conflict answered with replace saves again with force', async () => {
    let first = true;
    const { design, calls, controller } = setup({
      store: { projectPath: '/home/me/Höst.pixmora' },
      persist: async (_d, target, o) => {
        if (first && !o?.force) return (first = false), { status: 'recovered', reason: 'changedOnDisk', json: async () => '{}', error: 'projErr.changedOnDisk', unresolved: 0 };
        return saved(target);
      },
    });
    design.change();
    const result = await controller.save();
    expect(result?.copy).toBe(false);
    expect(calls.map((c) => c.force)).toEqual([false, true]);
    expect(controller.isDirty()).toBe(false);
  });

  it('a conflict saved as a copy makes the copy the design\u2019s file and drops the original\u2019s draft', async () => {
    const conflict: SaveResult = { status: 'recovered', reason: 'changedOnDisk', json: async () => '{}', error: 'projErr.changedOnDisk', unresolved: 0 };
    const { design, calls, env, store, controller } = setup({
      askReplace: false,
      store: { projectPath: '/home/me/Höst.pixmora' },
      persist: async (_d, target) => (target.kind === 'file' && target.path === '/home/me/Höst.pixmora' ? conflict : saved(target)),
    });
    design.change();
    const result = await controller.save();
    expect(env.chooseCopyPath).toHaveBeenCalledWith('Höst (copy).pixmora');
    expect(env.queue.bindFile).toHaveBeenCalledWith('/home/me/Höst (copy).pixmora', null);
    expect(result?.path).toBe('/home/me/Höst (copy).pixmora');
    expect(env.queue.clearOwnDraft).toHaveBeenCalledWith('d1', { kind: 'file', path: '/home/me/Höst.pixmora' });
    expect(env.retireLocalProject).not.toHaveBeenCalled();
    // The save command puts the saved path into the store.
    store.projectPath = result!.path;
    design.change();
    await controller.flush();
    expect(calls.at(-1)?.target).toEqual({ kind: 'file', path: '/home/me/Höst (copy).pixmora' });
  });

  it('cancelling the copy dialog overwrites nothing and does not autosave again until the design changes', async () => {
    const { design, calls, toasts, controller } = setup({
      askReplace: false,
      copyPath: null,
      store: { projectPath: '/home/me/Höst.pixmora' },
      persist: async () => ({ status: 'recovered', reason: 'changedOnDisk', json: async () => '{}', error: 'projErr.changedOnDisk', unresolved: 0 }),
    });
    design.change();
    expect(await controller.save()).toBeNull();
    expect(toasts).toContain('editor.autosave.nothingOverwritten');
    const stop = controller.start();
    await vi.advanceTimersByTimeAsync(20_000);
    expect(calls).toHaveLength(1);
    design.change();
    await vi.advanceTimersByTimeAsync(5_000);
    expect(calls).toHaveLength(2);
    stop();
  });

  it('a plain save-as from the app store to a file retires the app copy and forgets its draft', async () => {
    const { design, env, controller } = setup({ store: { projectPath: '/data/projects/d1.pixmora' } });
    design.change();
    const result = await controller.save('/home/me/Eget.pixmora');
    expect(result).toMatchObject({ copy: false, target: 'file', path: '/home/me/Eget.pixmora' });
    expect(env.retireLocalProject).toHaveBeenCalledWith('d1');
    expect(env.queue.clearOwnDraft).toHaveBeenCalledWith('d1', { kind: 'app' });
  });
});

describe('file names from titles', () => {
  it.each([
    ['Höst / vår: 2026?', 'Höst vår 2026'],
    ['\\/:*?"<>|', translate('editor.file.untitledDesign')],
    ['  tab\there\u0007bell  ', 'tab here bell'],
    ['a'.repeat(130), 'a'.repeat(120)],
  ])('%j → %j', (title, name) => {
    expect(sanitisedTitle(title)).toBe(name);
  });
});
