// What the update banner and the Updates section show for each state of the
// update service. Pure, so both views and their tests decide the same way.
import { localeTag, translate } from '../i18n';

export type UpdateStatusName = 'checking' | 'downloading' | 'ready' | 'up_to_date' | 'failed';

export interface UpdateState {
  status: UpdateStatusName;
  version: string | null;
  notes: string | null;
  error: string | null;
  requested: boolean;
}

export interface UpdateOverview {
  version: string;
  last: UpdateState | null;
  checkedAt: number | null;
}

export const UPDATE_EVENT = 'pixmora://app-update';
// A banner that is not "ready" hides itself after this long.
export const BANNER_HIDE_MS = 6000;
export const UPDATES_SECTION_ID = 'settings-uppdateringar';
// The settings navigation entry: it scrolls to "settings-" + id, right before "om".
export const UPDATES_NAV_ID = 'uppdateringar';
export const UPDATES_NAV_LABEL_KEY = 'system.updates.title';

// The banner speaks up about background checks only when an update is ready.
export function bannerText(state: UpdateState | null): string | null {
  if (!state) return null;
  switch (state.status) {
    case 'ready':
      return state.version
        ? translate('account.update.readyVersion', { version: state.version })
        : translate('account.update.ready');
    case 'checking':
      return state.requested ? translate('account.update.checking') : null;
    case 'downloading':
      return state.requested && state.version ? translate('account.update.downloading', { version: state.version }) : null;
    case 'up_to_date':
      if (!state.requested) return null;
      return state.version
        ? translate('account.update.latestVersion', { version: state.version })
        : translate('account.update.latest');
    case 'failed':
      return state.requested ? state.error ?? translate('account.update.failed') : null;
    default:
      return null;
  }
}

// The section's status line, whether the check was requested or not.
export function sectionStatusText(last: UpdateState | null): string | null {
  if (!last) return null;
  switch (last.status) {
    case 'checking':
      return translate('system.updates.checking');
    case 'downloading':
      return last.version
        ? translate('system.updates.downloading', { version: last.version })
        : translate('system.updates.checking');
    case 'ready':
      return last.version
        ? translate('system.updates.ready', { version: last.version })
        : translate('system.updates.readyNoVersion');
    case 'up_to_date':
      return translate('system.updates.upToDate');
    case 'failed':
      return last.error ?? translate('system.updates.failed');
    default:
      return null;
  }
}

// A check under way, background or requested, disables the section's button.
export function checkDisabled(last: UpdateState | null): boolean {
  return last?.status === 'checking' || last?.status === 'downloading';
}

export function checkedAtText(checkedAt: number | null, locale: string = localeTag()): string {
  if (checkedAt === null || checkedAt === undefined) return translate('system.updates.notChecked');
  const when = new Date(checkedAt * 1000).toLocaleString(locale, { dateStyle: 'medium', timeStyle: 'short' });
  return translate('system.updates.lastChecked', { when });
}
