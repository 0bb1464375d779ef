// What the account views do: each action calls one account command and puts
// the answer into the store. Built from its surroundings so tests can drive it.
import type { StoreApi } from 'zustand';
import { errText } from '../errors';
import { currentLanguage, translate } from '../i18n';
import { listen, type UnlistenFn } from '../ipc/client';
import * as commands from '../ipc/commands';
import type { AccountStatus } from '../ipc/types';
import { useStore, type AppState } from '../store';
import { ACCOUNT_SECTION_ID, DIRECT_CHANNEL, isAccountStale, signInLocale } from './rules';

export const ACCOUNT_EVENT = 'pixmora://account';
export const SIGN_IN_LINK_PREFIX = 'pixmora://oauth/callback';

export interface AccountCommands {
  ksLogin(locale: string): Promise<AccountStatus>;
  ksCancelLogin(): Promise<null>;
  ksLogout(): Promise<AccountStatus>;
  ksForgetOldSignIn(): Promise<AccountStatus>;
  ksLoginComplete(callbackUrl: string): Promise<AccountStatus>;
  ksAccount(refresh: boolean): Promise<AccountStatus>;
}

export interface FocusTarget {
  addEventListener(type: 'focus', handler: () => void): void;
  removeEventListener(type: 'focus', handler: () => void): void;
}

export interface AccountEnvironment {
  store: StoreApi<AppState>;
  commands: AccountCommands;
  listen(event: string, handler: (payload: AccountStatus) => void): Promise<UnlistenFn>;
  language(): string;
  now(): number;
  focus: FocusTarget | null;
  nextFrame(run: () => void): void;
  scrollIntoView(id: string): void;
  // Publishing's cached drafts, recent posts and post results, forgotten at sign-out.
  clearPublishing(): void;
}

const signOutCleanups = new Set<() => void>();

// Publishing registers what it caches per account; sign-out forgets it all.
export function onSignOut(cleanup: () => void): () => void {
  signOutCleanups.add(cleanup);
  return () => signOutCleanups.delete(cleanup);
}

function pageEnvironment(): AccountEnvironment {
  return {
    store: useStore,
    commands,
    listen: (event, handler) => listen<AccountStatus>(event, (e) => handler(e.payload)),
    language: currentLanguage,
    now: () => Date.now(),
    focus: typeof window !== 'undefined' ? window : null,
    nextFrame: (run) => (typeof requestAnimationFrame !== 'undefined' ? requestAnimationFrame(run) : run()),
    scrollIntoView: (id) => document.getElementById(id)?.scrollIntoView({ block: 'start' }),
    clearPublishing: () => {
      for (const cleanup of signOutCleanups) {
        try {
          cleanup();
        } catch {
          // one cache failing to clear must not keep the others
        }
      }
    },
  };
}

export interface AccountActions {
  signIn(): Promise<AccountStatus | null>;
  cancelSignIn(): Promise<void>;
  signOut(): Promise<void>;
  forgetOldSignIn(): Promise<void>;
  recheckAccount(): Promise<AccountStatus | null>;
  completeSignInLink(url: string): Promise<void>;
  startAccountSync(): () => void;
  openAccountSettings(): void;
}

export function createAccountActions(overrides: Partial<AccountEnvironment> = {}): AccountActions {
  const env: AccountEnvironment = { ...pageEnvironment(), ...overrides };
  const { store, commands: cmd } = env;
  const state = () => store.getState();
  const toast = (text: string) => state().showToast(text);
  const handledLinks = new Set<string>();

  return {
    async signIn() {
      if (state().accountSigningIn) return null;
      state().setAccountSigningIn(true);
      try {
        const status = await cmd.ksLogin(signInLocale(env.language()));
        state().setAccount(status);
        toast(translate('account.signIn.done'));
        return status;
      } catch (err) {
        if (err !== 'ksErr.cancelled') toast(errText(err));
        return null;
      } finally {
        state().setAccountSigningIn(false);
      }
    },

    async cancelSignIn() {
      try {
        await cmd.ksCancelLogin();
      } catch {
        // nothing to cancel is fine
      }
    },

    async signOut() {
      try {
        const status = await cmd.ksLogout();
        state().setAccount(status);
        env.clearPublishing();
        toast(translate('account.signIn.signedOut'));
      } catch (err) {
        toast(errText(err));
      }
    },

    async forgetOldSignIn() {
      try {
        state().setAccount(await cmd.ksForgetOldSignIn());
      } catch {
        // the sheet closes either way
      }
    },

    async recheckAccount() {
      await state().refreshKsConnection();
      const { ksConnectionError, account } = state();
      if (ksConnectionError) toast(ksConnectionError);
      else if (account?.offline) toast(translate('account.reason.unreachable'));
      return account;
    },

    async completeSignInLink(url) {
      if (!url.startsWith(SIGN_IN_LINK_PREFIX)) return;
      // The direct build signs in through its own loopback listener only.
      if (state().account?.build === DIRECT_CHANNEL || handledLinks.has(url)) return;
      handledLinks.add(url);
      try {
        const status = await cmd.ksLoginComplete(url);
        state().setAccount(status);
        if (!state().accountSigningIn) toast(translate('account.signIn.done'));
      } catch (err) {
        if (err !== 'ksErr.ignored') toast(errText(err));
      }
    },

    startAccountSync() {
      let stopped = false;
      let unlisten: UnlistenFn | null = null;
      const onFocus = () => {
        const s = state();
        if (!s.ksConnectionLoading && isAccountStale(s.account, env.now())) void s.refreshKsConnection();
      };
      void (async () => {
        try {
          const cached = await cmd.ksAccount(false);
          if (stopped) return;
          state().setAccount(cached);
          // Not awaited: an event during this refresh is heard, and the newer one wins.
          void state().refreshKsConnection();
        } catch {
          // the start-up read failed; events and focus rechecks still follow
        }
        if (stopped) return;
        try {
          const off = await env.listen(ACCOUNT_EVENT, (status) => state().setAccount(status));
          if (stopped) {
            off();
            return;
          }
          unlisten = off;
        } catch {
          // without events, focus rechecks still keep the status current
        }
        if (stopped) return;
        env.focus?.addEventListener('focus', onFocus);
      })();
      return () => {
        if (stopped) return;
        stopped = true;
        unlisten?.();
        env.focus?.removeEventListener('focus', onFocus);
      };
    },

    openAccountSettings() {
      state().setView('profil');
      env.nextFrame(() => env.scrollIntoView(ACCOUNT_SECTION_ID));
    },
  };
}

let shared: AccountActions | null = null;

// The page's one set of account actions.
export function accountActions(): AccountActions {
  shared ??= createAccountActions();
  return shared;
}
