// Rules of the publish panel: when it needs approval, which gate it shows, the
// time it starts with, quick times and "too soon", and the review's summary
// lines. Pure; the panel component wires them to the stores and commands.
import { localeTag, translate, translatePlural } from '../i18n';
import { deliveryContentHash, type PreparedDelivery } from '../publishing/delivery';
import { allHashtags } from '../publishing/post';
import { checkSendRequest, defaultScheduleTime, localDateTimeText, type SendAction } from '../publishing/flow';
import { isUnfinished, newPublicationJob, previousDraftFor, type PublicationJob } from '../publishing/jobs';
import { formatLabel } from '../publishing/plan';

export const TOO_SOON_MS = 120_000;
export const QUICK_LEAD_MS = 180_000;
const QUOTE_MAX = 70;

export type Role = 'publish' | 'approval' | 'none' | 'unknown';

export type AccountsState<T> = { kind: 'loading' } | { kind: 'ready'; accounts: readonly T[] } | { kind: 'error'; code: string };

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

export const fieldText = localDateTimeText;

export function fieldTime(text: string): number | null {
  if (!/^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}/.test(text)) return null;
  const at = new Date(text).getTime();
  return Number.isNaN(at) ? null : at;
}

export function preselected(scheduleAt: string | undefined, now: number): { mode: 'now' | 'schedule'; text: string } {
  const at = scheduleAt ? new Date(scheduleAt).getTime() : NaN;
  if (Number.isFinite(at) && at > now + TOO_SOON_MS) return { mode: 'schedule', text: fieldText(new Date(at)) };
  return { mode: 'now', text: fieldText(defaultScheduleTime(new Date(now))) };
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

// ---------------------------------------------------------------- approving

export interface ApproveInput {
  prepared: PreparedDelivery;
  action: SendAction;
  workspace: string;
  workspaceName: string;
  accountId: string | null;
  accountName: string;
  scheduledAt: string | null;
  project: { id: string; revision: number } | null;
  thumb?: string;
  forApproval?: boolean;
}

export interface ApproveDeps {
  jobs(): readonly PublicationJob[];
  enqueue(job: PublicationJob): Promise<unknown>;
  thumbnail(src: string): Promise<string | undefined>;
  now(): number;
}

export type ApproveOutcome = { ok: true; jobId: string } | { ok: false; message: string };

/** The prepared delivery with the current cloud project as its link, or none. */
export function withProject(prepared: PreparedDelivery, project: { id: string; revision: number } | null): PreparedDelivery {
  const { projectId: _id, projectRevision: _revision, ...rest } = prepared;
  return project ? { ...rest, projectId: project.id, projectRevision: project.revision } : rest;
}

/**
 * Hashes the delivery for the account and time, checks it as sending would, and
 * hands a job to the store. A job already waiting for the same content is not
 * enqueued again (its id comes from the action and the content hash).
 */
export async function approvePost(deps: ApproveDeps, input: ApproveInput): Promise<ApproveOutcome> {
  const { action, accountId } = input;
  const scheduledAt = action === 'schedule' ? input.scheduledAt : null;
  const contentHash = await deliveryContentHash(input.prepared, { accountId, scheduledAt });
  const blocker = await checkSendRequest({
    prepared: input.prepared,
    action,
    scheduledAt,
    accountId,
    confirmed: true,
    contentHash,
    workspace: input.workspace,
    now: deps.now(),
  });
  if (blocker) return { ok: false, message: blocker.message };
  const prepared = { ...withProject(input.prepared, input.project), accountId, scheduledAt, contentHash };
  const source = prepared.cover?.path ?? prepared.items[0]?.path;
  const thumb = input.thumb ?? (source ? await deps.thumbnail(source) : undefined);
  const job = newPublicationJob({
    prepared,
    action,
    workspace: input.workspace,
    workspaceName: input.workspaceName,
    accountId,
    accountName: input.accountName,
    scheduledAt,
    contentHash,
    ...(thumb ? { thumb } : {}),
    now: deps.now(),
  });
  const existing = deps.jobs().find((j) => j.id === job.id);
  if (existing && isUnfinished(existing)) return { ok: true, jobId: existing.id };
  await deps.enqueue(input.forApproval ? { ...job, forApproval: true } : job);
  return { ok: true, jobId: job.id };
}

/** Whether a draft of the same media was made here before: the draft button then updates it. */
export function hasPreviousDraft(jobs: readonly PublicationJob[], prepared: PreparedDelivery, workspace: string): boolean {
  const probe = newPublicationJob({
    prepared,
    action: 'draft',
    workspace,
    accountId: null,
    accountName: '',
    scheduledAt: null,
    contentHash: prepared.contentHash,
  });
  return previousDraftFor(jobs, probe) !== undefined;
}
