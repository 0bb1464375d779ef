import { beforeAll, describe, expect, it, vi } from 'vitest';
import { setLanguage, translate } from '../i18n';
import type { AccountStatus, KsWorkspace } from '../ipc/types';
import { createAppStore } from '../store';
import { WORKSPACE_KEY } from '../store/account';
import { memoryStorage, type KeyValueStorage } from '../store/storage';
import { createAccountActions, type AccountCommands, type FocusTarget } from './actions';
import {
  RELOGIN_NOTICE_KEY,
  accountChannel,
  isAccountStale,
  mayLinkToKestro,
  needsNewSignIn,
  pillView,
  reasonKey,
  showsReloginSheet,
  signInLocale,
  workspaceDiffers,
} from './rules';

beforeAll(() => setLanguage('en'));

const ws = (id: string, name = id): KsWorkspace => ({ id, slug: id, name, role: 'member', locale: 'sv' });

function status(fields: Partial<AccountStatus> = {}): AccountStatus {
  return {
    signedIn: false,
    offline: false,
    name: '',
    email: '',
    workspace: '',
    activeWorkspaceId: null,
    workspaces: [],
    build: 'dmg',
    needsRelogin: false,
    sessionExpired: false,
    checkedAt: 0,
    ...fields,
  };
}

const signedIn = (fields: Partial<AccountStatus> = {}) =>
  status({ signedIn: true, name: 'Alva', email: 'a@x.se', workspaces: [ws('w1'), ws('w2')], activeWorkspaceId: 'w1', checkedAt: 1000, ...fields });

const HOUR = 3600 * 1000;

describe('account rules', () => {
  it('is stale when signed in and never checked, or checked a day ago or more', () => {
    const checked = 1_700_000_000;
    const cases: [AccountStatus | null, number, boolean][] = [
      [signedIn({ checkedAt: 0 }), 0, true],
      [signedIn({ checkedAt: checked }), checked * 1000 + 24 * HOUR - 1, false],
      [signedIn({ checkedAt: checked }), checked * 1000 + 24 * HOUR, true],
      [status({ checkedAt: 0 }), checked * 1000, false],
      [null, 0, false],
    ];
    for (const [s, now, stale] of cases) expect(isAccountStale(s, now)).toBe(stale);
  });

  it('asks for a new sign-in only when signed out with an old or lapsed sign-in', () => {
    expect(needsNewSignIn(null)).toBe(false);
    expect(needsNewSignIn(status())).toBe(false);
    expect(needsNewSignIn(status({ needsRelogin: true }))).toBe(true);
    expect(needsNewSignIn(status({ sessionExpired: true }))).toBe(true);
    expect(needsNewSignIn(signedIn({ needsRelogin: true }))).toBe(false);
  });

  it('picks the sign-in page language from the UI language', () => {
    const cases: [string, string][] = [['en', 'en'], [' EN-us ', 'en'], ['sv', 'sv'], ['de', 'sv'], ['', 'sv']];
    for (const [tag, locale] of cases) expect(signInLocale(tag)).toBe(locale);
  });

  it('compares workspaces only when both are chosen', () => {
    expect(workspaceDiffers('a', 'b')).toBe(true);
    expect(workspaceDiffers('a', 'a')).toBe(false);
    expect(workspaceDiffers('', 'b')).toBe(false);
    expect(workspaceDiffers('a', null)).toBe(false);
  });

  it('links to the Kestro site only from the direct build', () => {
    expect(accountChannel(null)).toBe('mas');
    expect(accountChannel(status())).toBe('dmg');
    expect(mayLinkToKestro(accountChannel(null))).toBe(false);
    expect(mayLinkToKestro(accountChannel(status()))).toBe(true);
  });

  it('gives the reason line and the pill for each state', () => {
    expect(reasonKey(status({ needsRelogin: true, sessionExpired: true }))).toBe('account.reason.relogin');
    expect(reasonKey(status({ sessionExpired: true }))).toBe('account.reason.sessionExpired');
    expect(reasonKey(signedIn({ offline: true, checkedAt: 0 }))).toBe('account.reason.unreachable');
    expect(reasonKey(signedIn())).toBeNull();
    expect(reasonKey(status())).toBeNull();

    expect(pillView(null, false)).toBeNull();
    expect(pillView(status({ sessionExpired: true }), false)).toEqual({
      text: { key: 'account.status.signInAgain' },
      tone: 'attention',
    });
    expect(pillView(status({ needsRelogin: true }), true)).toEqual({ text: { key: 'common.signInShort' }, tone: 'attention' });
    expect(pillView(signedIn(), false)).toEqual({ text: { literal: 'Alva' }, tone: 'ok' });
    expect(pillView(signedIn({ offline: true }), false)?.tone).toBe('offline');
  });

  it('shows the re-sign-in sheet once, and a broken storage counts as answered', () => {
    const storage = memoryStorage();
    const old = status({ needsRelogin: true });
    expect(showsReloginSheet(old, false, storage)).toBe(true);
    expect(showsReloginSheet(old, true, storage)).toBe(false);
    expect(showsReloginSheet(status({ sessionExpired: true }), false, storage)).toBe(false);
    storage.setItem(RELOGIN_NOTICE_KEY, '1');
    expect(showsReloginSheet(old, false, storage)).toBe(false);
    const broken: KeyValueStorage = {
      getItem: () => {
        throw new Error('denied');
      },
      setItem: () => {},
      removeItem: () => {},
    };
    expect(showsReloginSheet(old, false, broken)).toBe(false);
  });
});

function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

class Focus implements FocusTarget {
  handlers = new Set<() => void>();
  addEventListener(_: 'focus', h: () => void) {
    this.handlers.add(h);
  }
  removeEventListener(_: 'focus', h: () => void) {
    this.handlers.delete(h);
  }
  fire() {
    for (const h of this.handlers) h();
  }
}

function setup(overrides: { ksAccount?: (refresh: boolean) => Promise<AccountStatus> } = {}) {
  const storage = memoryStorage();
  const ksAccount = vi.fn(overrides.ksAccount ?? (async (refresh: boolean) => (refresh ? signedIn() : signedIn({ checkedAt: 0 }))));
  const store = createAppStore({
    storage,
    prefersDark: () => false,
    setThemeAttribute: () => {},
    ksAccount,
    workLink: { get: () => null, set: () => {} },
  });
  const commands: AccountCommands = {
    ksLogin: vi.fn(async () => signedIn()),
    ksCancelLogin: vi.fn(async () => null),
    ksLogout: vi.fn(async () => status()),
    ksForgetOldSignIn: vi.fn(async () => status()),
    ksLoginComplete: vi.fn(async () => signedIn()),
    ksAccount,
  };
  const listeners: ((s: AccountStatus) => void)[] = [];
  const unlisten = vi.fn();
  const listen = vi.fn(async (_event: string, handler: (s: AccountStatus) => void) => {
    listeners.push(handler);
    return unlisten;
  });
  const focus = new Focus();
  const clearPublishing = vi.fn();
  const scrolled: string[] = [];
  let now = 0;
  const actions = createAccountActions({
    store,
    commands,
    listen,
    language: () => 'en',
    now: () => now,
    focus,
    nextFrame: (run) => run(),
    scrollIntoView: (id) => scrolled.push(id),
    clearPublishing,
  });
  const toasts = () => store.getState().toast;
  return {
    store,
    storage,
    commands,
    actions,
    listen,
    listeners,
    unlisten,
    focus,
    clearPublishing,
    scrolled,
    toasts,
    ksAccount,
    setNow: (ms: number) => (now = ms),
  };
}

const flush = () => new Promise((r) => setTimeout(r, 0));

describe('account actions', () => {
  it('signs in once at a time, in the UI language, and keeps the status', async () => {
    const t = setup();
    const pending = deferred<AccountStatus>();
    vi.mocked(t.commands.ksLogin).mockReturnValueOnce(pending.promise);
    const first = t.actions.signIn();
    expect(t.store.getState().accountSigningIn).toBe(true);
    expect(await t.actions.signIn()).toBeNull();
    expect(t.commands.ksLogin).toHaveBeenCalledTimes(1);
    expect(t.commands.ksLogin).toHaveBeenCalledWith('en');
    pending.resolve(signedIn());
    expect((await first)?.name).toBe('Alva');
    expect(t.store.getState().accountSigningIn).toBe(false);
    expect(t.store.getState().account?.signedIn).toBe(true);
    expect(t.store.getState().ksWorkspaceId).toBe('w1');
    expect(t.toasts()).toBe(translate('account.signIn.done'));
  });

  it('stays silent on a cancelled sign-in and shows other failures', async () => {
    const t = setup();
    vi.mocked(t.commands.ksLogin).mockRejectedValueOnce('ksErr.cancelled');
    expect(await t.actions.signIn()).toBeNull();
    expect(t.toasts()).toBeNull();
    expect(t.store.getState().accountSigningIn).toBe(false);
    vi.mocked(t.commands.ksLogin).mockRejectedValueOnce('ksErr.timeout');
    await t.actions.signIn();
    expect(t.toasts()).toBe(translate('account.error.ksErr.timeout'));
  });

  it('signing out forgets the workspace choice and the publishing caches', async () => {
    const t = setup();
    t.store.getState().setAccount(signedIn());
    expect(t.storage.getItem(WORKSPACE_KEY)).toBe('w1');
    await t.actions.signOut();
    expect(t.storage.getItem(WORKSPACE_KEY)).toBeNull();
    expect(t.store.getState().ksWorkspaceId).toBe('');
    expect(t.clearPublishing).toHaveBeenCalledTimes(1);
    expect(t.toasts()).toBe(translate('account.signIn.signedOut'));
  });

  it('falls back from a workspace the person left to the active, then the first', () => {
    const t = setup();
    t.storage.setItem(WORKSPACE_KEY, 'gone');
    t.store.getState().setAccount(signedIn({ workspaces: [ws('w1'), ws('w2')], activeWorkspaceId: 'w2' }));
    expect(t.store.getState().ksWorkspaceId).toBe('w2');
    expect(t.storage.getItem(WORKSPACE_KEY)).toBe('w2');
    t.store.getState().setAccount(signedIn({ workspaces: [ws('w3')], activeWorkspaceId: 'w9' }));
    expect(t.store.getState().ksWorkspaceId).toBe('w3');
    expect(t.store.getState().setKsWorkspaceId('w1')).toBe(false);
  });

  it('rechecks and tells what went wrong', async () => {
    const t = setup({ ksAccount: async () => signedIn({ offline: true }) });
    await t.actions.recheckAccount();
    expect(t.toasts()).toBe(translate('account.reason.unreachable'));
    t.ksAccount.mockRejectedValueOnce('ksErr.network');
    await t.actions.recheckAccount();
    expect(t.toasts()).toBe(translate('account.error.ksErr.network'));
    expect(t.store.getState().account?.offline).toBe(true);  // the last status stays
  });

  it('ignores sign-in links in the direct build and handles each link once', async () => {
    const t = setup();
    t.store.getState().setAccount(status({ build: 'dmg' }));
    await t.actions.completeSignInLink('pixmora://oauth/callback?code=1');
    expect(t.commands.ksLoginComplete).not.toHaveBeenCalled();

    t.store.getState().setAccount(status({ build: 'mas' }));
    await t.actions.completeSignInLink('pixmora://oauth/callback?code=2');
    await t.actions.completeSignInLink('pixmora://oauth/callback?code=2');
    expect(t.commands.ksLoginComplete).toHaveBeenCalledTimes(1);

    t.store.getState().setAccount(status({ build: 'mas' }));
    t.store.setState({ toast: null });
    vi.mocked(t.commands.ksLoginComplete).mockRejectedValueOnce('ksErr.ignored');
    await t.actions.completeSignInLink('pixmora://oauth/callback?code=3');
    expect(t.toasts()).toBeNull();
  });

  it('starts the sync: cached status, refresh, events, and focus rechecks once a day', async () => {
    const t = setup();
    const stop = t.actions.startAccountSync();
    await flush();
    expect(t.ksAccount.mock.calls).toEqual([[false], [true]]);
    expect(t.store.getState().account?.checkedAt).toBe(1000);
    expect(t.listen).toHaveBeenCalledWith('pixmora://account', expect.any(Function));

    t.listeners[0](status({ sessionExpired: true }));
    expect(t.store.getState().account?.sessionExpired).toBe(true);

    // Focus refreshes only a stale signed-in status.
    t.listeners[0](signedIn({ checkedAt: 1000 }));
    t.setNow(1000 * 1000 + HOUR);
    t.focus.fire();
    expect(t.ksAccount).toHaveBeenCalledTimes(2);
    t.setNow(1000 * 1000 + 24 * HOUR);
    t.focus.fire();
    expect(t.ksAccount).toHaveBeenCalledTimes(3);

    // A focus while a refresh runs starts no second one.
    const slow = deferred<AccountStatus>();
    t.ksAccount.mockReturnValueOnce(slow.promise);
    t.listeners[0](signedIn({ checkedAt: 0 }));
    t.focus.fire();
    t.focus.fire();
    expect(t.ksAccount).toHaveBeenCalledTimes(4);

    // An event during that refresh is not overwritten by its older answer.
    t.listeners[0](status({ sessionExpired: true }));
    slow.resolve(signedIn());
    await flush();
    expect(t.store.getState().account?.signedIn).toBe(false);

    stop();
    expect(t.unlisten).toHaveBeenCalledTimes(1);
    expect(t.focus.handlers.size).toBe(0);
  });

  it('stopping before the sync is installed leaves nothing behind', async () => {
    const t = setup();
    const stop = t.actions.startAccountSync();
    stop();
    await flush();
    expect(t.focus.handlers.size).toBe(0);
    expect(t.listen).not.toHaveBeenCalled();
  });

  it('opens the settings view at the account section', () => {
    const t = setup();
    t.actions.openAccountSettings();
    expect(t.store.getState().view).toBe('profil');
    expect(t.scrolled).toEqual(['settings-konto']);
  });
});
