// Rules of the publish panel: when it needs approval, which gate it shows, the
// time it starts with, quick times and "too soon", and the review's summary
// lines. Pure; the panel component wires them to the stores and commands.
import { localeTag, translate, translatePlural } from '../i18n';
import type { PreparedDelivery } from '../publishing/delivery';
import { allHashtags } from '../publishing/post';
import { formatLabel } from '../publishing/plan';

export const TOO_SOON_MS = 120_000;
export const QUICK_LEAD_MS = 180_000;
const QUOTE_MAX = 70;

export type Role = 'publish' | 'approval' | 'none' | 'unknown';

export type AccountsState<T> = { kind: 'loading' } | { kind: 'ready'; accounts: T[] } | { kind: 'error'; code: string };

export function isPermissionError(code: string): boolean {
  return code === 'ksErr.permission' || code === 'social_permission' || /permission|access unavailable/i.test(code);
}

/** Approval for the role "approval", and for an unknown role whose account load was refused on permission. */
export function approvalMode(role: Role, accounts: AccountsState<unknown>): boolean {
  if (role === 'approval') return true;
  return role === 'unknown' && accounts.kind === 'error' && isPermissionError(accounts.code);
}

export type Gate = 'signIn' | 'noRights' | 'noSocial' | 'accountsFailed' | 'noAccount' | null;

export function gateOf(signedIn: boolean, role: Role, accounts: AccountsState<unknown>): Gate {
  if (!signedIn) return 'signIn';
  if (role === 'none') return 'noRights';
  if (approvalMode(role, accounts)) return null;
  if (accounts.kind === 'error') return isPermissionError(accounts.code) ? 'noSocial' : 'accountsFailed';
  if (accounts.kind === 'ready' && accounts.accounts.length === 0) return 'noAccount';
  return null;
}

const two = (n: number) => String(n).padStart(2, '0');

/** The value of a local date-and-time field. */
export function fieldText(date: Date): string {
  return `${String(date.getFullYear()).padStart(4, '0')}-${two(date.getMonth() + 1)}-${two(date.getDate())}T${two(date.getHours())}:${two(date.getMinutes())}`;
}

export function fieldTime(text: string): number | null {
  if (!/^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}/.test(text)) return null;
  const at = new Date(text).getTime();
  return Number.isNaN(at) ? null : at;
}

/** Today at 18:00 when that is still ahead, else tomorrow at 18:00. */
export function defaultTime(now: number): Date {
  const today = new Date(now);
  today.setHours(18, 0, 0, 0);
  if (today.getTime() > now) return today;
  const tomorrow = new Date(now);
  tomorrow.setDate(tomorrow.getDate() + 1);
  tomorrow.setHours(18, 0, 0, 0);
  return tomorrow;
}

export function preselected(scheduleAt: string | undefined, now: number): { mode: 'now' | 'schedule'; text: string } {
  const at = scheduleAt ? new Date(scheduleAt).getTime() : NaN;
  if (Number.isFinite(at) && at > now + TOO_SOON_MS) return { mode: 'schedule', text: fieldText(new Date(at)) };
  return { mode: 'now', text: fieldText(defaultTime(now)) };
}

export function tooSoon(mode: 'now' | 'schedule', text: string, now: number): boolean {
  if (mode !== 'schedule') return false;
  const at = fieldTime(text);
  return at === null || at < now + TOO_SOON_MS;
}

export function clockText(date: Date): string {
  const locale = localeTag();
  return new Intl.DateTimeFormat(locale, { hour: locale === 'sv-SE' ? '2-digit' : 'numeric', minute: '2-digit' }).format(date);
}

export interface QuickTime {
  label: string;
  date: Date;
}

/** Today 18:00, tomorrow 08:00 and tomorrow 18:00, each only when more than three minutes ahead. */
export function quickTimes(now: number | Date = Date.now()): QuickTime[] {
  const at = typeof now === 'number' ? now : now.getTime();
  const day = (offset: number, hour: number) => {
    const d = new Date(at);
    d.setDate(d.getDate() + offset);
    d.setHours(hour, 0, 0, 0);
    return d;
  };
  return [
    { key: 'finish.publish.quickToday', date: day(0, 18) },
    { key: 'finish.publish.quickTomorrow', date: day(1, 8) },
    { key: 'finish.publish.quickTomorrow', date: day(1, 18) },
  ]
    .filter((q) => q.date.getTime() > at + QUICK_LEAD_MS)
    .map((q) => ({ label: translate(q.key, { time: clockText(q.date) }), date: q.date }));
}

// ---------------------------------------------------------------- review

export function formatSummary(prepared: PreparedDelivery): string {
  const parts = [formatLabel(prepared.format)];
  if (prepared.items[0]?.kind === 'video') {
    parts.push(translate('finish.publish.videoLine', { n: Math.round(prepared.durationSec ?? 0) }));
  } else {
    const first = prepared.items[0];
    const count = translatePlural(prepared.items.length, 'finish.publish.imagesOne', 'finish.publish.imagesMany');
    parts.push(first ? `${count} · JPEG ${first.width} × ${first.height}` : count);
  }
  return parts.join(' · ');
}

export function captionSummary(prepared: PreparedDelivery): string {
  const post = prepared.social;
  const firstLine = post.caption.trim().split('\n')[0]?.trim() ?? '';
  const parts: string[] = [];
  parts.push(
    firstLine
      ? translate('finish.publish.quoted', { text: firstLine.length > QUOTE_MAX ? `${firstLine.slice(0, QUOTE_MAX)}…` : firstLine })
      : translate('finish.publish.noCaption'),
  );
  const tags = allHashtags(post).length;
  if (tags > 0) parts.push(translatePlural(tags, 'finish.publish.hashtagsOne', 'finish.publish.hashtagsMany'));
  const alts = prepared.altTexts.filter((t) => t.trim() !== '').length;
  if (alts > 0) parts.push(translatePlural(alts, 'finish.publish.altTextOne', 'finish.publish.altTextMany'));
  if (post.firstComment?.trim()) parts.push(translate('finish.publish.firstComment'));
  const names = post.collaborators?.length ?? 0;
  if (names > 0) parts.push(translatePlural(names, 'finish.publish.collaboratorsOne', 'finish.publish.collaboratorsMany'));
  return parts.join(' · ');
}

export interface HeadlineInput {
  blockers: boolean;
  approval: boolean;
  mode: 'now' | 'schedule';
  handle: string | null;
  when: string;
}

export function reviewHeadline({ blockers, approval, mode, handle, when }: HeadlineInput): string {
  if (blockers) return translate(approval ? 'finish.publish.cannotSend' : 'finish.publish.cannotPublishDirectly');
  if (approval) return translate('finish.publish.sentForApproval');
  const on = handle ? `@${handle}` : null;
  if (mode === 'now') return on ? translate('finish.publish.publishNowOn', { handle: on }) : translate('finish.publish.publishNow');
  return on ? translate('finish.publish.publishAtOn', { time: when, handle: on }) : translate('finish.publish.publishAt', { time: when });
}

/** The blockers that the post text editor can mend. */
export const editableBlocker = (code: string) => code === 'per_item_alt_text_unsupported' || code === 'social_invalid';
