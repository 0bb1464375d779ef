import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { setLanguage } from '../i18n';
import type { AccountStatus, ExportPreset, KsWorkspace } from '../ipc/types';
import { createAppStore, THEME_KEY, TOAST_MS, WORK_HISTORY, type StoreEnvironment, type WorkImage } from '.';
import { WORKSPACE_KEY } from './account';
import { PRESETS_KEY, SELECTED_KEY, SELECTION_MIGRATED_KEY } from './presets';
import { memoryStorage, type KeyValueStorage } from './storage';
import { splitFullText } from '../carousel/work';

function storageWith(items: Record<string, string> = {}): KeyValueStorage {
  const storage = memoryStorage();
  for (const [key, value] of Object.entries(items)) storage.setItem(key, value);
  return storage;
}

function makeStore(overrides: Partial<StoreEnvironment> = {}) {
  let link: unknown = null;
  const env = {
    storage: storageWith(),
    prefersDark: () => false,
    setThemeAttribute: vi.fn(),
    ksAccount: vi.fn<(refresh: boolean) => Promise<AccountStatus>>(),
    workLink: { get: () => link, set: (next: unknown) => void (link = next) },
    ...overrides,
  };
  return { store: createAppStore(env), env };
}

const img = (src: string): WorkImage => ({ src, width: 10, height: 10 });

beforeAll(() => setLanguage('en'));
afterEach(() => vi.useRealTimers());

describe('carousel work history', () => {
  it(`keeps the newest ${WORK_HISTORY} snapshots, and undoing all of them empties the history`, () => {
    const { store } = makeStore();
    for (let i = 1; i <= 41; i++) store.getState().commitWork({ pages: [`p${i}`] });
    const { work } = store.getState();
    expect(work.past).toHaveLength(40);
    // The oldest kept snapshot is the state before the second commit.
    expect([work.past[0].pages, work.past[39].pages]).toEqual([['p1'], ['p40']]);

    for (let i = 0; i < 40; i++) store.getState().undoWork();
    expect(store.getState().work.past).toEqual([]);
    expect(store.getState().work.futurePages).toHaveLength(40);
    store.getState().undoWork();
    expect(store.getState().work.futurePages).toHaveLength(40);
  });

  it('undoes and redoes the page fields, and a commit after an undo drops the redo list', () => {
    const { store } = makeStore();
    const s = () => store.getState();
    s().commitPages(['a']);
    s().commitPages(['a', 'b']);
    s().patchWork({ cur: 1 });
    s().undoWork();
    expect([s().work.pages, s().work.cur]).toEqual([['a'], 0]);
    s().redoWork();
    expect([s().work.pages, s().work.cur]).toEqual([['a', 'b'], 1]);
    s().undoWork();
    s().commitPages(['c']);
    expect(s().work.futurePages).toEqual([]);
    expect(s().work.past.map((p) => p.pages)).toEqual([[''], ['a']]);
  });

  it('patchWork leaves the history alone', () => {
    const { store } = makeStore();
    store.getState().patchWork({ rawDraft: 'x', zoom: 'stor' });
    expect(store.getState().work).toMatchObject({ rawDraft: 'x', zoom: 'stor', past: [] });
  });

  it('commitPages moves page images by the order, null for new or missing sources', () => {
    const { store } = makeStore();
    const [a, b, c] = [img('a'), img('b'), img('c')];
    store.getState().patchWork({ pages: ['1', '2', '3'], pageImages: [a, b, c] });
    store.getState().commitPages(['3', '1'], [2, 0]);
    expect(store.getState().work.pageImages).toEqual([c, a]);

    store.getState().commitPages(['x', 'y', 'z', 'w'], [1, -1]);
    expect(store.getState().work.pageImages).toEqual([a, null, null, null]);
    store.getState().commitPages(['only']);
    expect(store.getState().work.pageImages).toEqual([a]);
  });

  it('commitPages rewrites the full text in full-text mode only', () => {
    const { store } = makeStore();
    store.getState().commitPages(['Rubrik', 'Brödtext']);
    expect(store.getState().work.rawDraft).toBe('');
    store.getState().patchWork({ rawMode: true });
    store.getState().commitPages(['Rubrik', '2', 'Brödtext']);
    const { rawDraft } = store.getState().work;
    expect(rawDraft).not.toBe('');
    expect(splitFullText(rawDraft)).toEqual(['Rubrik', '2', 'Brödtext']);
    store.getState().commitPages(['', ' ']);
    expect(store.getState().work.rawDraft).toBe('');
  });

  it('setWorkImage sets a page photo or the shared photo, each as one undo step', () => {
    const { store } = makeStore();
    const s = () => store.getState();
    s().setWorkImage(img('p'), 2);
    expect(s().work.pageImages).toEqual([null, null, img('p')]);
    s().setWorkImage(img('shared'));
    expect(s().work.image).toEqual(img('shared'));
    s().undoWork();
    expect(s().work.image).toBeNull();
    s().undoWork();
    expect(s().work.pageImages).toEqual([null]);
  });

  it('carries the name and the work-to-design link through undo and redo only when the snapshot has them', () => {
    const { store, env } = makeStore();
    const s = () => store.getState();
    const link = { previewPath: 'arbetsyta-1' };
    s().patchWork({ name: 'Höst', pages: ['text'] });
    env.workLink.set(link);
    // What a new carousel does: a snapshot with name and link, then a fresh work.
    store.setState(({ work }) => ({
      work: { ...work, name: '', pages: [''], past: [...work.past, { ...snapshot(work), name: work.name, handoff: link }] },
    }));
    env.workLink.set(null);

    s().undoWork();
    expect([s().work.name, s().work.pages, env.workLink.get()]).toEqual(['Höst', ['text'], link]);
    s().redoWork();
    expect([s().work.name, s().work.pages, env.workLink.get()]).toEqual(['', [''], null]);

    s().commitWork({ pages: ['plain'] });
    s().undoWork();
    expect(s().work.futurePages.at(-1)).not.toHaveProperty('name');
    expect(s().work.futurePages.at(-1)).not.toHaveProperty('handoff');
  });
});

function snapshot(work: ReturnType<ReturnType<typeof makeStore>['store']['getState']>['work']) {
  const { pages, pageImages, image, spareImages, cur, rawMode, rawDraft } = work;
  return { pages: [...pages], pageImages: [...pageImages], image, spareImages: [...spareImages], cur, rawMode, rawDraft };
}

describe('shell state', () => {
  it('clears a notice 3,200 ms after it was shown, even when the same text came again', () => {
    vi.useFakeTimers();
    const { store } = makeStore();
    store.getState().showToast('Sparat');
    vi.advanceTimersByTime(1000);
    store.getState().showToast('Sparat');
    vi.advanceTimersByTime(TOAST_MS - 1000);
    expect(store.getState().toast).toBeNull();

    store.getState().showToast('Först');
    vi.advanceTimersByTime(1000);
    store.getState().showToast('Sedan');
    vi.advanceTimersByTime(TOAST_MS - 1000);
    expect(store.getState().toast).toBe('Sedan');
    vi.advanceTimersByTime(1000);
    expect(store.getState().toast).toBeNull();
  });

  it.each<[string, Record<string, string>, () => boolean, 'light' | 'dark']>([
    ['the stored theme wins', { [THEME_KEY]: 'light' }, () => true, 'light'],
    ['the system scheme without a stored one', {}, () => true, 'dark'],
    ['a malformed stored value is ignored', { [THEME_KEY]: '"dark"' }, () => false, 'light'],
    ['a failing system question gives light', {}, () => { throw new Error('no matchMedia'); }, 'light'],
  ])('reads the theme: %s', (_name, items, prefersDark, expected) => {
    const { store } = makeStore({ storage: storageWith(items), prefersDark });
    expect(store.getState().theme).toBe(expected);
  });

  it('setTheme stores, marks the root element and survives a failing storage', () => {
    const storage = storageWith();
    const { store, env } = makeStore({ storage });
    store.getState().toggleTheme();
    expect([storage.getItem(THEME_KEY), store.getState().theme]).toEqual(['dark', 'dark']);
    expect(env.setThemeAttribute).toHaveBeenLastCalledWith('dark');

    storage.setItem = () => {
      throw new Error('QuotaExceededError');
    };
    store.getState().toggleTheme();
    expect(store.getState().theme).toBe('light');
  });

  it('keeps only known platforms and opens the finish sheet with a counting nonce', () => {
    const { store } = makeStore();
    const s = () => store.getState();
    s().setPlatform('linux');
    expect(s().platform).toBe('linux');
    s().setPlatform('ios');
    expect(s().platform).toBe('browser');

    s().openFinish({ source: 'editor' });
    s().closeFinish();
    s().openFinish({ source: 'reel' });
    expect(s().finish).toEqual({ request: { source: 'reel' }, nonce: 2 });
    s().closeFinish();
    expect(s().finish).toEqual({ request: null, nonce: 2 });
  });

  it('counts every setting of the design text, and a title given with one text is not kept for the next', () => {
    const { store } = makeStore();
    const s = () => store.getState();
    s().setProject('/a.pixmora', '{"title":"Höst"}', 'Höst');
    s().setProject('/a.pixmora', '{"title":"Höst"}', 'Höst');
    expect([s().projectTitle, s().projectRevision]).toEqual(['Höst', 2]);
    s().setProject(null, '{"title":"Vår"}');
    expect([s().projectTitle, s().projectJson, s().projectRevision]).toEqual([null, '{"title":"Vår"}', 3]);
  });

  it('adds batch files once per path and changes nothing when none is new', () => {
    const { store } = makeStore();
    const file = (path: string) => ({ path, name: path.slice(1), sizeBytes: 0 });
    store.getState().addBatchFiles([file('/a'), file('/b'), file('/a')]);
    const before = store.getState().batchFiles;
    store.getState().addBatchFiles([file('/b')]);
    expect(store.getState().batchFiles).toBe(before);
    store.getState().setThumb('/b', 'thumb-b');
    store.getState().removeBatchFile('/a');
    expect(store.getState().batchFiles).toEqual([{ ...file('/b'), thumb: 'thumb-b' }]);
  });
});

const preset = (id: string): ExportPreset => ({ id, name: id, width: 100, height: null, fit: 'width', format: 'png', quality: 90, suffix: '' });

describe('export presets', () => {
  const builtInIds = ['ig-feed', 'ig-post', 'ig-story', 'ig-square', 'web-hero', 'web', 'thumb', 'mail'];

  it.each<[string, string | undefined, string[]]>([
    ['nothing stored gives the built-ins', undefined, builtInIds],
    ['an empty list gives the built-ins', '[]', builtInIds],
    ['malformed JSON gives the built-ins', '[{', builtInIds],
    ['a non-array gives the built-ins', '{"id":"x"}', builtInIds],
    ['a list without ig-feed gains it first', JSON.stringify([preset('a')]), ['ig-feed', 'a']],
    ['a list with ig-feed stays as stored', JSON.stringify([preset('a'), { ...preset('ig-feed'), name: 'Egen' }]), ['a', 'ig-feed']],
    ['unusable entries are dropped', JSON.stringify([preset('a'), { id: 'b' }, 7, null, { ...preset('c'), fit: 'stretch' }]), ['ig-feed', 'a']],
  ])('reads the list: %s', (_name, stored, ids) => {
    const { store } = makeStore({ storage: storageWith(stored === undefined ? {} : { [PRESETS_KEY]: stored }) });
    expect(store.getState().presets.map((p) => p.id)).toEqual(ids);
  });

  it('copies built-in presets with their translated names and keeps a stored name', () => {
    const { store } = makeStore({ storage: storageWith({ [PRESETS_KEY]: JSON.stringify([{ ...preset('ig-feed'), name: 'Egen' }]) }) });
    expect(store.getState().presets[0].name).toBe('Egen');
    const fresh = makeStore().store.getState().presets;
    expect(fresh[0]).toEqual({ id: 'ig-feed', name: 'Instagram, page format', width: 1080, height: null, fit: 'width', format: 'jpeg', quality: 92, suffix: '' });
  });

  it.each<[string, unknown, string[]]>([
    ['unknown ids are dropped', ['web', 'gone', 7, 'web'], ['web']],
    ['nothing left gives the default', ['gone'], ['ig-feed']],
    ['malformed gives the default', '{', ['ig-feed']],
    ['the earlier default is reset', ['ig-story', 'ig-post', 'ig-square'], ['ig-feed']],
    ['a larger choice is kept', ['ig-post', 'ig-story', 'ig-square', 'web'], ['ig-post', 'ig-story', 'ig-square', 'web']],
  ])('reads the selection: %s', (_name, stored, expected) => {
    const text = typeof stored === 'string' ? stored : JSON.stringify(stored);
    const { store } = makeStore({ storage: storageWith({ [SELECTED_KEY]: text }) });
    expect(store.getState().selectedIds).toEqual(expected);
  });

  it('resets the earlier default selection once, so a later choice of the same presets is kept', () => {
    const trio = ['ig-post', 'ig-story', 'ig-square'];
    const storage = storageWith({ [SELECTED_KEY]: JSON.stringify(trio) });
    expect(makeStore({ storage }).store.getState().selectedIds).toEqual(['ig-feed']);
    expect(storage.getItem(SELECTION_MIGRATED_KEY)).toBe('1');

    const { store } = makeStore({ storage });
    store.getState().toggleSelected('ig-feed');
    for (const id of trio) store.getState().toggleSelected(id);
    expect(makeStore({ storage }).store.getState().selectedIds).toEqual(trio);
  });

  it('setPresets and toggleSelected store first and drop selected ids that are gone', () => {
    const storage = storageWith();
    const { store } = makeStore({ storage });
    store.getState().toggleSelected('web');
    expect(store.getState().selectedIds).toEqual(['ig-feed', 'web']);
    store.getState().setPresets([preset('ig-feed'), preset('mine')]);
    expect(store.getState().selectedIds).toEqual(['ig-feed']);
    expect(JSON.parse(storage.getItem(PRESETS_KEY)!).map((p: ExportPreset) => p.id)).toEqual(['ig-feed', 'mine']);
    expect(storage.getItem(SELECTED_KEY)).toBe('["ig-feed"]');

    storage.setItem = () => {
      throw new Error('QuotaExceededError');
    };
    const before = store.getState();
    expect(() => store.getState().setPresets([preset('x')])).toThrow('QuotaExceededError');
    expect(() => store.getState().toggleSelected('mine')).toThrow();
    expect([store.getState().presets, store.getState().selectedIds]).toEqual([before.presets, before.selectedIds]);
  });
});

const ws = (id: string): KsWorkspace => ({ id, slug: id, name: `Yta ${id}`, role: 'member', locale: 'sv' });

function status(fields: Partial<AccountStatus> = {}): AccountStatus {
  return {
    signedIn: true,
    offline: false,
    name: 'Ada',
    email: 'ada@example.se',
    workspace: '',
    activeWorkspaceId: null,
    workspaces: [ws('w1'), ws('w2'), ws('w3')],
    build: 'dmg',
    needsRelogin: false,
    sessionExpired: false,
    checkedAt: 0,
    ...fields,
  };
}

describe('Kestro account state', () => {
  it.each<[string, Record<string, string>, Partial<AccountStatus>, string]>([
    ['the stored workspace when the user belongs to it', { [WORKSPACE_KEY]: 'w3' }, { activeWorkspaceId: 'w2' }, 'w3'],
    ['else the active one', { [WORKSPACE_KEY]: 'gone' }, { activeWorkspaceId: 'w2' }, 'w2'],
    ['else the first', {}, { activeWorkspaceId: 'gone' }, 'w1'],
    ['none without workspaces', {}, { workspaces: [] }, ''],
    ['none when signed out', { [WORKSPACE_KEY]: 'w3' }, { signedIn: false }, ''],
  ])('setAccount chooses %s', (_name, items, fields, expected) => {
    const storage = storageWith(items);
    const { store } = makeStore({ storage });
    store.getState().setAccount(status(fields));
    expect(store.getState().ksWorkspaceId).toBe(expected);
    expect(storage.getItem(WORKSPACE_KEY)).toBe(expected || null);
  });

  it('derives the connection from the account state', () => {
    const { store } = makeStore();
    store.getState().setAccount(status({ activeWorkspaceId: 'w2' }));
    expect(store.getState()).toMatchObject({
      ksConnected: true,
      ksStatus: { connected: true, method: 'oauth', activeWorkspaceId: 'w2' },
    });
    store.getState().setAccount(status({ signedIn: false, activeWorkspaceId: 'w2' }));
    expect(store.getState().ksStatus).toEqual({ connected: false, method: 'none', workspaces: [] });
    expect(store.getState().ksConnected).toBe(false);
  });

  it('keeps the current choice over the stored one and switches only to a member workspace', () => {
    const storage = storageWith({ [WORKSPACE_KEY]: 'w1' });
    const { store } = makeStore({ storage });
    store.getState().setAccount(status());
    expect(store.getState().setKsWorkspaceId('w2')).toBe(true);
    expect(store.getState().setKsWorkspaceId('elsewhere')).toBe(false);
    expect([store.getState().ksWorkspaceId, storage.getItem(WORKSPACE_KEY)]).toEqual(['w2', 'w2']);
    store.getState().setAccount(status());
    expect(store.getState().ksWorkspaceId).toBe('w2');
  });

  it('refreshKsConnection applies only the newest answer', async () => {
    const answers: Array<(s: AccountStatus) => void> = [];
    const ksAccount = vi.fn(() => new Promise<AccountStatus>((resolve) => answers.push(resolve)));
    const { store } = makeStore({ ksAccount });
    const first = store.getState().refreshKsConnection();
    const second = store.getState().refreshKsConnection();
    expect(store.getState().ksConnectionLoading).toBe(true);
    answers[1](status({ name: 'newer' }));
    await second;
    answers[0](status({ name: 'older' }));
    await first;
    expect(store.getState().account?.name).toBe('newer');
    expect(ksAccount).toHaveBeenCalledWith(true);
  });

  it('a status that arrives meanwhile wins over a running refresh, and a failure shows its text', async () => {
    let fail!: (e: unknown) => void;
    const ksAccount = vi.fn(() => new Promise<AccountStatus>((_resolve, reject) => (fail = reject)));
    const { store } = makeStore({ ksAccount });
    const running = store.getState().refreshKsConnection();
    store.getState().setAccount(status({ name: 'event' }));
    fail('ksErr.network');
    await running;
    expect(store.getState()).toMatchObject({ ksConnectionLoading: false, ksConnectionError: null });

    const next = store.getState().refreshKsConnection();
    fail('ksErr.busy: 503');
    await next;
    expect(store.getState().ksConnectionError).toBe('Kestro is very busy right now. Try again in a moment.');
    expect(store.getState().account?.name).toBe('event');
  });
});

describe('the shared store', () => {
  // The fault: it was made when its module loaded, before the entry script settled the
  // language, so a Swedish run named the built-in presets in English and kept them so.
  it('is made at its first use, in the language settled by then', async () => {
    vi.resetModules();
    const i18n = await import('../i18n');
    const shared = await import('./index');
    i18n.setLanguage('en');
    await import('../Root');
    expect(shared.storeCreated()).toBe(false);
    await i18n.initLanguage({ insideShell: true, told: 'sv', askNative: async () => 'sv' });
    const names = shared.useStore.getState().presets.map((p) => p.name);
    expect(names).toContain('Instagram, sidans format');
    expect(names).not.toContain('Instagram, page format');
    expect(shared.storeCreated()).toBe(true);
  }, 30_000); // loads the whole view tree once
});
