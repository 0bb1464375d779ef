// The account rules behind the settings card, the workspace bar, the pill and
// the re-sign-in sheet. Pure, so every view decides the same way.
import type { AccountStatus } from '../ipc/types';
import { writeQuietly, type KeyValueStorage } from '../store/storage';

export const RELOGIN_NOTICE_KEY = 'pixmora.welcome.relogin.v1';
export const STALE_AFTER_MS = 24 * 60 * 60 * 1000;
export const ACCOUNT_SECTION_ID = 'settings-konto';
// Builds downloaded directly; only they may link to the Kestro web site.
export const DIRECT_CHANNEL = 'dmg';

// Signed in and never checked, or checked a day ago or more.
export function isAccountStale(status: AccountStatus | null, nowMs: number): boolean {
  if (!status?.signedIn) return false;
  if (!status.checkedAt) return true;
  return nowMs - status.checkedAt * 1000 >= STALE_AFTER_MS;
}

export function needsNewSignIn(status: AccountStatus | null): boolean {
  return !!status && !status.signedIn && (status.needsRelogin || status.sessionExpired);
}

// The sign-in page's language: English for an English UI, Swedish otherwise.
export function signInLocale(languageTag: string): 'sv' | 'en' {
  return languageTag.trim().toLowerCase().startsWith('en') ? 'en' : 'sv';
}

export function workspaceDiffers(a: string | null | undefined, b: string | null | undefined): boolean {
  return !!a && !!b && a !== b;
}

// The distribution channel: the status's build, or "mas" until a status arrived.
export function accountChannel(status: AccountStatus | null): string {
  return status ? status.build : 'mas';
}

export function mayLinkToKestro(channel: string): boolean {
  return channel === DIRECT_CHANNEL;
}

// The text key of the reason line (card and pill title), or null.
export function reasonKey(status: AccountStatus | null): string | null {
  if (!status) return null;
  if (!status.signedIn) {
    if (status.needsRelogin) return 'account.reason.relogin';
    if (status.sessionExpired) return 'account.reason.sessionExpired';
    return null;
  }
  if (status.offline) return 'account.reason.unreachable';
  return null;
}

export type PillTone = 'attention' | 'ok' | 'offline' | 'neutral';

export interface PillView {
  // A text key, or the person's own name or e-mail as it is.
  text: { key: string } | { literal: string };
  tone: PillTone;
}

// What the pill reads; null when there is no status yet.
export function pillView(status: AccountStatus | null, compact: boolean): PillView | null {
  if (!status) return null;
  if (needsNewSignIn(status)) {
    return { text: { key: compact ? 'common.signInShort' : 'account.status.signInAgain' }, tone: 'attention' };
  }
  if (!status.signedIn) return { text: { key: compact ? 'common.signInShort' : 'common.signIn' }, tone: 'neutral' };
  const who = status.name || status.email;
  const text = who && !compact ? { literal: who } : { key: 'common.account' };
  return { text, tone: status.offline ? 'offline' : 'ok' };
}

// A storage that cannot be read counts as answered, so the sheet never nags.
export function reloginNoticeAnswered(storage: KeyValueStorage): boolean {
  try {
    return storage.getItem(RELOGIN_NOTICE_KEY) === '1';
  } catch {
    return true;
  }
}

export function markReloginNoticeAnswered(storage: KeyValueStorage): void {
  writeQuietly(storage, RELOGIN_NOTICE_KEY, '1');
}

export function showsReloginSheet(status: AccountStatus | null, closedThisRun: boolean, storage: KeyValueStorage): boolean {
  return !!status && !status.signedIn && status.needsRelogin && !closedThisRun && !reloginNoticeAnswered(storage);
}

// "2024-05-01 14:03" style: short date and time in the UI's locale.
export function checkedAtText(checkedAt: number, locale: string): string {
  return new Intl.DateTimeFormat(locale, { dateStyle: 'short', timeStyle: 'short' }).format(new Date(checkedAt * 1000));
}
