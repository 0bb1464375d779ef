// What the publications list shows: the button's label, count and dot, the
// approval section, and the status, lines and actions of every entry.
import { translate } from '../i18n';
import {
  draftsAwaitingApproval,
  isCancellable,
  isUnfinished,
  mayPublish,
  jobStatusText,
  whenText,
  type PublicationJob,
  type RoleClass,
  type SocialDraft,
} from '../publishing/jobs';
import { draftError, draftFormatLabel, draftPermalink, draftState, draftStatusText, planEntries, type DraftState, type PlanEntry } from '../publishing/plan';

export const REMOTE_RELOAD_MS = 60_000;

export interface PanelInput {
  jobs: readonly PublicationJob[];
  drafts: readonly SocialDraft[];
  dismissed: readonly string[];
  workspace: string;
  role: RoleClass;
}

export interface PanelModel {
  unfinished: number;
  moving: boolean;
  dot: 'bad' | 'ok' | null;
  approver: boolean;
  awaiting: SocialDraft[];
  entries: PlanEntry[];
  visible: boolean;
}

export function panelModel({ jobs, drafts, dismissed, workspace, role }: PanelInput): PanelModel {
  const unfinished = jobs.filter(isUnfinished);
  const approver = mayPublish(role);
  const approving = jobs.filter((j) => j.workspace === workspace && j.remote).map((j) => j.remote!.draftId);
  const awaiting = approver ? draftsAwaitingApproval(drafts, approving) : [];
  const waiting = new Set(awaiting);
  const entries = planEntries(jobs, drafts.filter((d) => !waiting.has(d)), workspace, dismissed);
  const failed = jobs.some((j) => j.unseen && j.status === 'failed');
  const published = jobs.some((j) => j.unseen && j.status === 'published');
  return {
    unfinished: unfinished.length,
    moving: unfinished.some((j) => j.status !== 'scheduled'),
    dot: failed ? 'bad' : published ? 'ok' : null,
    approver,
    awaiting,
    entries,
    visible: entries.length > 0 || awaiting.length > 0,
  };
}

export function buttonLabel(model: Pick<PanelModel, 'unfinished' | 'awaiting'>): string {
  const parts = [translate('finish.pubs.title')];
  if (model.unfinished > 0) parts.push(translate('finish.pubs.onTheWay', { n: model.unfinished }));
  if (model.awaiting.length > 0) parts.push(translate('finish.pubs.awaitingYou', { n: model.awaiting.length }));
  return parts.join(', ');
}

export function buttonCount(model: Pick<PanelModel, 'unfinished' | 'awaiting'>): { n: number; review: boolean } | null {
  if (model.awaiting.length > 0) return { n: model.awaiting.length, review: true };
  return model.unfinished > 0 ? { n: model.unfinished, review: false } : null;
}

export type EntryAction = 'instagram' | 'openZovidi' | 'accounts' | 'signIn' | 'retry' | 'newTime' | 'openInZovidi' | 'changeOrCancel' | 'viewInZovidi' | 'cancel';

export const ACTION_LABELS: Readonly<Record<EntryAction, string>> = {
  instagram: 'finish.pubs.viewOnInstagram',
  openZovidi: 'finish.publish.openZovidi',
  accounts: 'finish.pubs.accountsInZovidi',
  signIn: 'finish.pubs.signIn',
  retry: 'common.retry',
  newTime: 'finish.pubs.newTime',
  openInZovidi: 'finish.pubs.openInZovidi',
  changeOrCancel: 'finish.pubs.changeOrCancel',
  viewInZovidi: 'finish.pubs.viewInZovidi',
  cancel: 'common.cancel',
};

export interface EntryModel {
  /** The state the entry shows: a job status, or the Kestro draft's state when the entry follows it. */
  shown: string;
  status: string;
  tooltip?: string;
  small: string;
  /** The draft whose results the entry shows, when published. */
  resultsId?: string;
  permalink?: string;
  actions: EntryAction[];
  removable: boolean;
  /** The ids a remove hides (drafts: id and hand-off id). */
  dismissIds: string[];
  classes: string;
}

export interface EntryContext {
  now: number;
  jobs: readonly PublicationJob[];
  /** The id of the design open in the editor, if any. */
  openDocumentId: string | null;
  focused: boolean;
}

const when = (value: string) => whenText(value);

export function jobEntryModel(job: PublicationJob, draft: SocialDraft | undefined, ctx: EntryContext): EntryModel {
  const finished = !isUnfinished(job);
  const draftNow: DraftState | undefined = draft ? draftState(draft, ctx.now) : undefined;
  const follows = finished && job.status !== 'failed' && !!draft && draftNow !== 'draft';
  const shown = follows ? (draftNow as string) : job.status;
  let status: string;
  if (job.replacedBy && (shown === 'scheduled' || shown === 'queued')) {
    const time = whenText(ctx.jobs.find((j) => j.id === job.replacedBy)?.scheduledAt ?? null, ctx.now);
    status = time ? translate('finish.pubs.scheduledAgainAt', { time }) : translate('finish.pubs.scheduledAgain');
  } else status = follows ? draftStatusText(draft as SocialDraft, when, ctx.now) : jobStatusText(job);
  const tooltip = follows ? draftError(draft as SocialDraft) : job.error?.detail;
  const parts = [job.forApproval ? translate('finish.pubs.forApproval') : `@${job.accountName}`];
  if (job.itemCount > 1) parts.push(translate('finish.pubs.images', { n: job.itemCount }));
  if (job.workspaceName) parts.push(job.workspaceName);
  const postId = job.postId ?? draft?.id;
  const permalink = job.permalink ?? (draft ? draftPermalink(draft) : undefined);
  const failed = shown === 'failed';
  const action = job.error?.action;
  const actions: EntryAction[] = [];
  if (permalink) actions.push('instagram');
  if (failed && action === 'zovidi') actions.push('openZovidi');
  if (failed && action === 'accounts') actions.push('accounts');
  if (action === 'signin') actions.push('signIn');
  if (failed && action === 'retry' && (!job.postId || job.remote)) actions.push('retry');
  if (failed && action === 'reschedule' && !!job.prepared?.documentId && ctx.openDocumentId === job.prepared.documentId) actions.push('newTime');
  if (!follows && job.status === 'draft' && job.action === 'draft') actions.push('openInZovidi');
  if (shown === 'scheduled' || shown === 'queued') actions.push('changeOrCancel');
  if (isCancellable(job)) actions.push('cancel');
  const classes = ['pub-job', `status-${shown}`, ...(job.replacedBy ? ['replaced'] : []), ...(ctx.focused ? ['focused'] : [])].join(' ');
  return {
    shown,
    status,
    ...(tooltip ? { tooltip } : {}),
    small: parts.join(' · '),
    ...(shown === 'published' && postId ? { resultsId: postId } : {}),
    ...(permalink ? { permalink } : {}),
    actions,
    removable: finished,
    dismissIds: [job.id],
    classes,
  };
}

const REMOVABLE_DRAFTS: ReadonlySet<DraftState> = new Set(['draft', 'returned', 'published', 'failed']);

export function draftEntryModel(draft: SocialDraft, ctx: Pick<EntryContext, 'now' | 'focused'>): EntryModel {
  const state = draftState(draft, ctx.now);
  const permalink = draftPermalink(draft);
  const actions: EntryAction[] = permalink ? ['instagram'] : [];
  if (state === 'draft' || state === 'review' || state === 'returned') actions.push('openInZovidi');
  else if (state === 'scheduled' || state === 'queued') actions.push('changeOrCancel');
  else if (state !== 'deleted') actions.push('viewInZovidi');
  const tooltip = state === 'failed' ? draftError(draft) : undefined;
  return {
    shown: state,
    status: draftStatusText(draft, when, ctx.now),
    ...(tooltip ? { tooltip } : {}),
    small: translate('finish.pubs.inKestro', { format: draftFormatLabel(draft) }),
    ...(state === 'published' && draft.id ? { resultsId: draft.id } : {}),
    ...(permalink ? { permalink } : {}),
    actions,
    removable: REMOVABLE_DRAFTS.has(state),
    dismissIds: [draft.id, draft.client_handoff_id].filter((id): id is string => typeof id === 'string' && id !== ''),
    classes: ['pub-job', `status-${state}`, ...(ctx.focused ? ['focused'] : [])].join(' '),
  };
}

/** An image address an entry may show: Kestro's https media or an inline image. */
export function entryThumb(draft: SocialDraft): string | null {
  const src = draft.format === 'reel' ? draft.cover_url : draft.urls?.[0];
  return typeof src === 'string' && (src.startsWith('https://') || src.startsWith('data:image/')) ? src : null;
}

/** The small line of a draft waiting for approval: its format and when it was handed over. */
export function approvalLine(draft: SocialDraft, now: number): string {
  const sent = draft.handed_over_at ? whenText(draft.handed_over_at, now) : '';
  return sent ? `${draftFormatLabel(draft)} · ${translate('finish.pubs.sentAt', { time: sent })}` : draftFormatLabel(draft);
}

/** The list's error line is hidden from editors when it is about permission. */
export function showsRemoteError(error: string | undefined, role: RoleClass): boolean {
  if (!error) return false;
  return !(role === 'approval' && /permission/i.test(error));
}
