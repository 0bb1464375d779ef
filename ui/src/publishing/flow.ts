// The publish flow: one attempt at sending a prepared delivery to Kestro as a
// draft, a draft for approval, a publication now or a scheduled one. The draft
// is made under a client hand-off id derived from the content, so a repeated
// attempt meets the draft the earlier one made instead of posting twice. Also
// the small rules everyone who follows a post uses: its status, the next poll,
// the retry pause, its public address and the schedule times.
import { ksCreateSocialDraft, ksSocialDelivery, ksUpdateSocialDraft } from '../ipc';
import type { Json } from '../ipc/types';
import { useStore } from '../store';
import { deliveryContentHash, isoTime, type DeliveryBlocker, type PreparedDelivery } from './delivery';
import { deliveryBlocker, normalizeErrorCode, publishErrorText } from './errors';

export const MIN_SCHEDULE_LEAD = 120_000;
export const MAX_HANDOFF_GENERATIONS = 20;
export const POLL_LADDER = [5_000, 10_000, 20_000, 30_000, 60_000, 120_000, 300_000] as const;
const RETRY_BASE = 15_000;
const RETRY_MAX = 600_000;
const SCHEDULED_MARGIN = 60_000;
const HANDOFF_PREFIX = 'pixmora:delivery:';
const DRAFT_EDIT_PREFIX = 'pixmora:draft-edit:';

export type SendAction = 'draft' | 'publish' | 'schedule';
export type SendStep = 'uploading' | 'sending';
export type DeliveryStatus = 'draft' | 'queued' | 'scheduled' | 'publishing' | 'published' | 'failed';

export interface DeliveryTarget {
  provider?: string;
  status?: string;
  post_url?: string | null;
  [field: string]: unknown;
}

export interface DeliveryPost {
  id?: string;
  status?: string;
  title?: string;
  caption?: string;
  format?: string;
  media_urls?: string[];
  scheduled_at?: string | null;
  post_url?: string | null;
  error_msg?: string | null;
  [field: string]: unknown;
}

/** Kestro's answer about the delivery of one draft. */
export interface DeliveryState {
  post: DeliveryPost;
  targets: DeliveryTarget[];
  [field: string]: unknown;
}

/** What a draft was made with. */
export interface WrittenContent {
  title: string;
  caption: string;
  format: string;
  mediaUrls: string[];
  altText: string | null;
  firstComment: string | null;
  collaborators: string[];
}

export interface PreviousDraft {
  postId: string;
  coverSha256: string | null;
  written?: WrittenContent;
}

export interface DraftRequest {
  paths: string[];
  title: string;
  caption: string;
  format: string;
  projectId?: string;
  projectRevision?: number;
  clientHandoffId: string;
  workspace: string;
  accountId?: string;
  extras: DraftExtras;
  forApproval?: boolean;
}

export interface DraftExtras {
  altText?: string;
  firstComment?: string;
  collaborators?: string[];
  coverPath?: string;
  shareToFeed?: boolean;
}

/** The Kestro operations one attempt needs; by default the native commands. */
export interface SendApi {
  createDraft(request: DraftRequest): Promise<{ id: string; urls: string[] }>;
  delivery(id: string, workspace: string, payload?: Json): Promise<DeliveryState>;
  updateDraft?(id: string, workspace: string, patch: Json, coverPath?: string): Promise<{ urls?: unknown }>;
}

export interface SendRequest {
  prepared: PreparedDelivery;
  action: SendAction;
  scheduledAt?: string | null;
  accountId?: string | null;
  confirmed: boolean;
  contentHash: string;
  workspace?: string;
  forApproval?: boolean;
  previousDraft?: PreviousDraft;
  retry?: boolean;
  now?: number;
  api?: SendApi;
  shouldContinue?: () => boolean;
  onStep?: (step: SendStep) => void;
  /** Nothing is delivered before this settles: a job that knows its post reads the state before posting again. */
  onDraft?: (postId: string) => unknown;
}

export interface SendResult {
  postId: string;
  urls: string[];
  handoffId: string;
  state: DeliveryState;
  awaitingApproval?: boolean;
  updated?: boolean;
  replacedBecause?: 'draft_locked' | 'content_changed';
}

export class DeliveryError extends Error {
  readonly code: string;
  constructor(code: string, message?: string) {
    super(message ?? publishErrorText(code).message);
    this.name = 'DeliveryError';
    this.code = code;
  }
}

// ---------------------------------------------------------------- errors

export function errorCodeOf(error: unknown): string {
  if (error instanceof DeliveryError) return error.code;
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

export function asDeliveryError(error: unknown): DeliveryError {
  if (error instanceof DeliveryError) return error;
  return new DeliveryError(normalizeErrorCode(errorCodeOf(error)));
}

const codeOf = (error: unknown) => normalizeErrorCode(errorCodeOf(error));

// ---------------------------------------------------------------- small rules

export function deliveryHandoffId(contentHash: string, action: SendAction, generation = 1): string {
  const id = `${HANDOFF_PREFIX}${action === 'draft' ? 'draft' : 'ship'}:${contentHash.slice(0, 40)}`;
  return generation > 1 ? `${id}:g${generation}` : id;
}

const isInstagram = (t: DeliveryTarget) => t.provider === 'instagram';

export function deliveryStatus(state: DeliveryState | null | undefined, now: number = Date.now()): DeliveryStatus {
  const post = state?.post ?? {};
  const targets = Array.isArray(state?.targets) ? state.targets : [];
  if (post.status === 'failed' || targets.some((t) => isInstagram(t) && t.status === 'failed')) return 'failed';
  switch (post.status) {
    case 'published':
      return 'published';
    case 'draft':
    case 'review':
      return 'draft';
    case 'scheduling':
      return 'publishing';
    case 'approved':
    case 'scheduled': {
      const at = readTime(post.scheduled_at);
      if (at !== null && at > now + SCHEDULED_MARGIN) return 'scheduled';
      return 'queued';
    }
    default:
      return 'queued';
  }
}

export function isTerminalStatus(status: string): boolean {
  return status === 'published' || status === 'failed';
}

export function publicPostUrl(state: DeliveryState | null | undefined): string | null {
  const candidates = [state?.post?.post_url, ...(Array.isArray(state?.targets) ? state.targets.filter(isInstagram).map((t) => t.post_url) : [])];
  for (const url of candidates) if (typeof url === 'string' && url.startsWith('https://')) return url;
  return null;
}

function readTime(value: unknown): number | null {
  if (typeof value !== 'string' && typeof value !== 'number') return null;
  if (value === '') return null;
  const t = new Date(value).getTime();
  return Number.isFinite(t) ? t : null;
}

export function pollDelay(status: string, attempts: number, scheduledAt: unknown, now: number): number | undefined {
  if (status === 'published' || status === 'failed' || status === 'draft') return undefined;
  const at = readTime(scheduledAt);
  if (status === 'scheduled' && at !== null) {
    const d = at - now;
    if (d > 600_000) return Math.min(d - 300_000, 1_800_000);
    if (d > 0) return Math.max(15_000, d);
  }
  return POLL_LADDER[Math.min(Math.max(0, Math.trunc(attempts) || 0), POLL_LADDER.length - 1)];
}

export function retryDelay(n: number): number {
  const k = Math.min(10, Math.max(0, Math.trunc(n) || 0));
  return Math.min(RETRY_MAX, RETRY_BASE * 2 ** k);
}

// ---------------------------------------------------------------- schedule times

export function seriesDates(
  from: Date,
  count: number,
  { everyDays, hour, minute }: { everyDays: number; hour: number; minute: number },
  now: number = Date.now(),
): Date[] {
  if (!(count > 0)) return [];
  const first = new Date(from.getFullYear(), from.getMonth(), from.getDate(), hour, minute, 0, 0);
  while (first.getTime() < now + MIN_SCHEDULE_LEAD + 60_000) first.setDate(first.getDate() + 1);
  const step = Math.max(1, Math.round(everyDays) || 1);
  const dates: Date[] = [];
  for (let i = 0; i < count; i++) {
    dates.push(new Date(first.getFullYear(), first.getMonth(), first.getDate() + i * step, hour, minute, 0, 0));
  }
  return dates;
}

export function defaultScheduleTime(date: Date = new Date(), hour = 18): Date {
  return seriesDates(date, 1, { everyDays: 1, hour, minute: 0 }, date.getTime())[0];
}

const two = (n: number) => String(n).padStart(2, '0');

export function localDateTimeText(date: Date): string {
  return `${String(date.getFullYear()).padStart(4, '0')}-${two(date.getMonth() + 1)}-${two(date.getDate())}T${two(date.getHours())}:${two(date.getMinutes())}`;
}

// ---------------------------------------------------------------- what is sent

export function draftExtrasFor(prepared: PreparedDelivery): DraftExtras {
  const extras: DraftExtras = {};
  const { format, social } = prepared;
  if (format === 'post' || format === 'carousel') {
    const distinct = [...new Set(prepared.altTexts.map((t) => t.trim()).filter((t) => t !== ''))];
    if (distinct.length === 1) extras.altText = distinct[0];
  }
  if (format !== 'story') {
    const comment = social.firstComment?.trim();
    if (comment) extras.firstComment = comment;
    if (social.collaborators && social.collaborators.length > 0) extras.collaborators = [...social.collaborators];
  }
  if (format === 'reel') {
    if (prepared.cover) extras.coverPath = prepared.cover.path;
    extras.shareToFeed = true;
  }
  return extras;
}

export function writtenContentOf(prepared: PreparedDelivery, mediaUrls: readonly string[]): WrittenContent {
  const extras = draftExtrasFor(prepared);
  return {
    title: prepared.title,
    caption: prepared.caption,
    format: prepared.format,
    mediaUrls: [...mediaUrls],
    altText: extras.altText ?? null,
    firstComment: extras.firstComment ?? null,
    collaborators: extras.collaborators ?? [],
  };
}

const collaboratorKey = (names: readonly string[] | null | undefined) => (names ?? []).map((n) => n.toLowerCase()).join(',');

/** Whether two written contents carry the same text (title, caption, alt text, first comment, collaborators). */
export function sameWrittenText(a: WrittenContent, b: WrittenContent): boolean {
  return (
    a.title === b.title &&
    a.caption === b.caption &&
    (a.altText ?? null) === (b.altText ?? null) &&
    (a.firstComment ?? null) === (b.firstComment ?? null) &&
    collaboratorKey(a.collaborators) === collaboratorKey(b.collaborators)
  );
}

function placeholderState(postId: string, prepared: PreparedDelivery, urls: string[]): DeliveryState {
  return {
    post: { id: postId, status: 'review', title: prepared.title, caption: prepared.caption, format: prepared.format, media_urls: urls },
    targets: [],
  };
}

function defaultWorkspace(): string {
  try {
    return useStore.getState().ksWorkspaceId ?? '';
  } catch {
    return '';
  }
}

const stringList = (value: unknown): string[] => (Array.isArray(value) ? value.filter((v): v is string => typeof v === 'string') : []);

export const nativeSendApi: SendApi = {
  async createDraft(r) {
    const answer = await ksCreateSocialDraft(
      r.paths,
      r.title,
      r.caption,
      r.format,
      r.projectId,
      r.projectRevision,
      r.clientHandoffId,
      r.workspace,
      r.accountId,
      r.extras as Json,
      r.forApproval,
    );
    return { id: String(answer.id ?? ''), urls: stringList(answer.urls) };
  },
  delivery: (id, workspace, payload) => ksSocialDelivery<DeliveryState>(id, workspace, payload),
  updateDraft: (id, workspace, patch, coverPath) => ksUpdateSocialDraft<{ urls?: unknown }>(id, workspace, patch, coverPath),
};

// ---------------------------------------------------------------- checks

export async function checkSendRequest(request: SendRequest & { workspace: string }): Promise<DeliveryBlocker | undefined> {
  const { prepared } = request;
  if (prepared.blockers.length > 0) return prepared.blockers[0];
  if (!request.workspace) return deliveryBlocker('no_workspace');
  if (prepared.items.length === 0) return deliveryBlocker('no_media');
  if (request.action === 'draft') return undefined;
  if (!request.confirmed) return deliveryBlocker('needs_confirmation');
  if (!request.accountId) return deliveryBlocker('no_account');
  let scheduledAt: string | null = null;
  if (request.action === 'schedule') {
    scheduledAt = isoTime(request.scheduledAt);
    if (!scheduledAt) return deliveryBlocker('no_schedule');
    const now = request.now ?? Date.now();
    if (!request.retry && new Date(scheduledAt).getTime() < now + MIN_SCHEDULE_LEAD) return deliveryBlocker('past_schedule');
  }
  const hash = await deliveryContentHash(prepared, { accountId: request.accountId, scheduledAt });
  if (hash !== request.contentHash) return deliveryBlocker('content_hash_mismatch');
  return undefined;
}

// ---------------------------------------------------------------- sending

const STALE_PROJECT = new Set(['ksErr.staleExport', 'ksErr.projectMissing', 'project_missing']);
const DELETED_DRAFT = new Set(['ksErr.deletedDraft', 'handoff_deleted']);
const GONE = new Set(['not_found', 'handoff_deleted', 'ksErr.deletedDraft']);
// A publish request answered with one of these was (or is being) delivered already.
const ALREADY_SENT = new Set(['already_published', 'delivery_in_progress', 'delivery_locked']);

export async function sendDelivery(request: SendRequest): Promise<SendResult> {
  try {
    return await send(request);
  } catch (error) {
    throw asDeliveryError(error);
  }
}

async function send(request: SendRequest): Promise<SendResult> {
  const api = request.api ?? nativeSendApi;
  const workspace = request.workspace || defaultWorkspace() || '';
  const { prepared, action } = request;
  const blocker = await checkSendRequest({ ...request, workspace });
  if (blocker) throw new DeliveryError(blocker.code, blocker.message);

  const forApproval = action === 'draft' && request.forApproval === true;
  const base: DraftRequest = {
    paths: prepared.items.map((item) => item.path),
    title: prepared.title,
    caption: prepared.caption,
    format: prepared.format,
    workspace,
    clientHandoffId: '',
    extras: draftExtrasFor(prepared),
    ...(request.accountId ? { accountId: request.accountId } : {}),
    ...(prepared.projectId && prepared.projectRevision !== undefined
      ? { projectId: prepared.projectId, projectRevision: prepared.projectRevision }
      : {}),
    ...(forApproval ? { forApproval: true } : {}),
  };

  const proceed = () => {
    if (request.shouldContinue && !request.shouldContinue()) throw new DeliveryError('cancelled');
  };
  proceed();
  request.onStep?.('uploading');

  let replacedBecause: SendResult['replacedBecause'];
  if (action === 'draft' && request.previousDraft && !forApproval) {
    const outcome = await updatePreviousDraft(api, workspace, prepared, request.previousDraft, request.now);
    if (outcome && typeof outcome === 'object') {
      await request.onDraft?.(outcome.postId);
      return outcome;
    }
    replacedBecause = outcome;
  }

  let draft: { id: string; urls: string[] } | undefined;
  let handoffId = '';
  // A draft of the same media and text this device made earlier is delivered itself.
  if (action !== 'draft' && request.previousDraft) {
    const reused = await reusableDraft(api, workspace, prepared, request.previousDraft, request.now);
    if (reused) {
      draft = reused;
      handoffId = `${DRAFT_EDIT_PREFIX}${reused.id}`;
    }
  }
  if (!draft) ({ draft, handoffId } = await createDraft(api, base, request.contentHash, action));
  await request.onDraft?.(draft.id);

  if (forApproval) {
    return { postId: draft.id, urls: draft.urls, handoffId, state: placeholderState(draft.id, prepared, draft.urls), awaitingApproval: true };
  }
  if (action === 'draft') {
    const state = await api.delivery(draft.id, workspace);
    return { postId: draft.id, urls: draft.urls, handoffId, state, ...(replacedBecause ? { replacedBecause } : {}) };
  }

  proceed();
  request.onStep?.('sending');
  const answer = (state: DeliveryState): SendResult => ({ postId: draft.id, urls: draft.urls, handoffId, state });
  // A repeated attempt may follow a publish whose answer was lost: look before posting again.
  if (request.retry) {
    const state = await api.delivery(draft.id, workspace);
    if (deliveryStatus(state, request.now) !== 'draft') return answer(state);
  }
  const payload: Record<string, Json> = {
    action,
    confirmed: true,
    account_id: request.accountId ?? '',
    targets: [],
    expected_content: { title: prepared.title, caption: prepared.caption, format: prepared.format, media_urls: draft.urls },
  };
  if (action === 'schedule') payload.scheduled_at = isoTime(request.scheduledAt);
  try {
    return answer(await api.delivery(draft.id, workspace, payload));
  } catch (error) {
    const code = codeOf(error);
    if (code === 'approval_required') {
      return { ...answer(placeholderState(draft.id, prepared, draft.urls)), awaitingApproval: true };
    }
    if (ALREADY_SENT.has(code)) return answer(await api.delivery(draft.id, workspace));
    throw error;
  }
}

async function createDraft(
  api: SendApi,
  base: DraftRequest,
  contentHash: string,
  action: SendAction,
): Promise<{ draft: { id: string; urls: string[] }; handoffId: string }> {
  for (let generation = 1; ; generation++) {
    const clientHandoffId = deliveryHandoffId(contentHash, action, generation);
    const request = { ...base, clientHandoffId };
    try {
      const draft = await createWithoutStaleProject(api, request);
      return { draft, handoffId: clientHandoffId };
    } catch (error) {
      if (!DELETED_DRAFT.has(codeOf(error)) || generation >= MAX_HANDOFF_GENERATIONS) throw error;
    }
  }
}

async function createWithoutStaleProject(api: SendApi, request: DraftRequest) {
  try {
    return await api.createDraft(request);
  } catch (error) {
    if (request.projectId === undefined || !STALE_PROJECT.has(codeOf(error))) throw error;
    const { projectId: _id, projectRevision: _revision, ...unlinked } = request;
    return api.createDraft(unlinked);
  }
}

async function readPrevious(api: SendApi, workspace: string, postId: string): Promise<DeliveryState | undefined> {
  try {
    return await api.delivery(postId, workspace);
  } catch (error) {
    if (GONE.has(codeOf(error))) return undefined;
    throw error;
  }
}

async function reusableDraft(
  api: SendApi,
  workspace: string,
  prepared: PreparedDelivery,
  previous: PreviousDraft,
  now?: number,
): Promise<{ id: string; urls: string[] } | undefined> {
  if (!previous.written) return undefined;
  const state = await readPrevious(api, workspace, previous.postId);
  if (!state || state.post?.status !== 'draft' || deliveryStatus(state, now) !== 'draft') return undefined;
  if (state.post.format !== undefined && state.post.format !== prepared.format) return undefined;
  const ours = writtenContentOf(prepared, previous.written.mediaUrls);
  if (!sameWrittenText(previous.written, ours)) return undefined;
  if ((state.post.title ?? '') !== ours.title || (state.post.caption ?? '') !== ours.caption) return undefined;
  const urls = previous.written.mediaUrls.length > 0 ? previous.written.mediaUrls : stringList(state.post.media_urls);
  if (urls.length !== prepared.items.length) return undefined;
  return { id: previous.postId, urls };
}

async function updatePreviousDraft(
  api: SendApi,
  workspace: string,
  prepared: PreparedDelivery,
  previous: PreviousDraft,
  now?: number,
): Promise<SendResult | 'draft_locked' | 'content_changed' | undefined> {
  if (!api.updateDraft || !previous.written) return undefined;
  const state = await readPrevious(api, workspace, previous.postId);
  if (!state) return undefined;
  if (state.post?.format !== prepared.format) return undefined;
  if (deliveryStatus(state, now) !== 'draft') return 'draft_locked';
  const written: WrittenContent =
    previous.written.mediaUrls.length > 0 ? previous.written : { ...previous.written, mediaUrls: stringList(state.post.media_urls) };
  const ours = writtenContentOf(prepared, written.mediaUrls);
  const patch: Record<string, Json> = {};
  if (written.title !== ours.title) patch.title = ours.title;
  if (written.caption !== ours.caption) patch.caption = ours.caption;
  if ((written.altText ?? null) !== ours.altText) patch.alt_text = ours.altText;
  if ((written.firstComment ?? null) !== ours.firstComment) patch.first_comment = ours.firstComment;
  if (collaboratorKey(written.collaborators) !== collaboratorKey(ours.collaborators)) patch.collaborators = ours.collaborators;
  const newCover =
    prepared.format === 'reel' && prepared.cover && prepared.cover.sha256 !== previous.coverSha256 ? prepared.cover.path : undefined;
  const unchanged = (): SendResult | 'content_changed' =>
    (state.post.title ?? '') === written.title && (state.post.caption ?? '') === written.caption
      ? { postId: previous.postId, urls: written.mediaUrls, handoffId: `${DRAFT_EDIT_PREFIX}${previous.postId}`, state, updated: true }
      : 'content_changed';
  if (Object.keys(patch).length === 0 && !newCover) return unchanged();

  patch.expected_content = { title: written.title, caption: written.caption, format: written.format, media_urls: written.mediaUrls };
  let updatedUrls: string[] = [];
  try {
    const answer = await api.updateDraft(previous.postId, workspace, patch, newCover);
    updatedUrls = stringList(answer?.urls);
  } catch (error) {
    const code = codeOf(error);
    if (code === 'nothing_to_change') return unchanged();
    if (code === 'draft_locked' || code === 'content_changed') return code;
    if (code === 'not_found') return undefined;
    throw error;
  }
  let after = state;
  try {
    after = await api.delivery(previous.postId, workspace);
  } catch {
    // the earlier state stands
  }
  return {
    postId: previous.postId,
    urls: updatedUrls.length > 0 ? updatedUrls : written.mediaUrls,
    handoffId: `${DRAFT_EDIT_PREFIX}${previous.postId}`,
    state: after,
    updated: true,
  };
}
