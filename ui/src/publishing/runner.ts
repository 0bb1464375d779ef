// The publication runner: while the window is open it drives every unfinished
// job to its end. New jobs go through the publish flow, jobs that approve a
// Kestro draft are approved and delivered, sent posts are followed until
// Kestro reports them published or failed, stale jobs expire, and failures
// that may heal are tried again after growing pauses. Every write goes
// through the job store and only while the job is still live.
import { translate } from '../i18n';
import { deliveryPrune, ksApproveSocialDraft, ksSocialDelivery, notifyPublication } from '../ipc';
import type { Json } from '../ipc/types';
import { reportCode } from '../diagnostics/filer';
import { knownPublishError, normalizeErrorCode, publishErrorText } from './errors';
import {
  asDeliveryError,
  deliveryStatus,
  errorCodeOf,
  nativeSendApi,
  pollDelay,
  publicPostUrl,
  retryDelay,
  sendDelivery,
  type DeliveryState,
  type SendApi,
  type SendRequest,
  type SendResult,
} from './flow';
import {
  isUnfinished,
  markApprovalWorkspace,
  NEVER,
  previousDraftFor,
  setRunnerWake,
  usePublications,
  type JobError,
  type PublicationJob,
  type PublicationsState,
} from './jobs';
import type { StoreApi, UseBoundStore } from 'zustand';

export const FIRST_TICK_MS = 50;
export const TICK_MS = 1500;
export const SIGNED_OUT_WAIT_MS = 30_000;
export const MAX_ATTEMPTS = 16;
export const APPROVAL_LIFETIME_MS = 3_600_000;
export const SCHEDULE_MISS_MS = 30_000;
export const STALE_QUEUE_MS = 21_600_000;
export const STALE_QUEUE_POLL_MS = 1_800_000;
export const NOTICE_FOCUS_MS = 600_000;

export interface RunnerDeps {
  store: UseBoundStore<StoreApi<PublicationsState>>;
  now: () => number;
  send: (request: SendRequest) => Promise<SendResult>;
  sendApi?: SendApi;
  approve: (id: string, workspace: string, expected: Json) => Promise<unknown>;
  delivery: (id: string, workspace: string, payload?: Json) => Promise<DeliveryState>;
  notify: (title: string, body: string) => Promise<unknown>;
  prune: (keep: string[]) => Promise<unknown>;
  report: (area: string, code: string) => void;
}

export interface PublicationRunner {
  start(options?: { isSignedIn?: () => boolean }): () => void;
  wakeRunner(): void;
  wakeWaitingJobs(): void;
  onWindowFocus(): void;
}

export function expiryReason(job: PublicationJob, now: number): 'approval_expired' | 'schedule_missed' | undefined {
  if (job.action === 'publish' && now - job.createdAt > APPROVAL_LIFETIME_MS) return 'approval_expired';
  if (job.action === 'schedule' && job.scheduledAt) {
    const at = new Date(job.scheduledAt).getTime();
    if (Number.isFinite(at) && at - now <= SCHEDULE_MISS_MS) return 'schedule_missed';
  }
  return undefined;
}

export function jobError(code: string, detail?: string): JobError {
  const text = detail?.trim() ?? '';
  const known = text ? knownPublishError(text) : undefined;
  if (known) return { code: normalizeErrorCode(text), message: known.message, action: known.action };
  const { message, action } = publishErrorText(code);
  return { code, message, action, ...(text ? { detail: text } : {}) };
}

/** The post's address as a notice shows it: no scheme, no leading "www.", no query. */
export function shortPostAddress(url: string): string {
  return url.replace(/^https?:\/\//, '').replace(/^www\./, '').replace(/[?#].*$/, '');
}

// Codes after which a repeated send may heal.
const mayRetry = (code: string) => publishErrorText(code).retryable || code === 'ksErr.signedOut';
const ALREADY_SENT = new Set(['already_published', 'delivery_in_progress', 'delivery_locked']);

const NEEDED_STATUSES = new Set(['waiting', 'uploading', 'sending']);

export function createPublicationRunner(deps: RunnerDeps): PublicationRunner {
  const { store } = deps;
  let running = false;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const inProgress = new Set<string>();
  let isSignedIn: () => boolean = () => true;
  let lastNotice = 0;

  const jobs = () => store.getState().jobs;
  const find = (id: string) => jobs().find((j) => j.id === id);
  const live = (id: string) => {
    const job = find(id);
    return !!job && job.status !== 'failed';
  };
  const write = (id: string, patch: Partial<PublicationJob>): Promise<boolean> =>
    live(id) ? store.getState().update(id, patch) : Promise.resolve(false);

  const showNotice = (title: string, body: string) => {
    lastNotice = deps.now();
    deps.notify(title, body).catch(() => {});
  };

  const schedule = (ms: number) => {
    if (timer !== undefined) clearTimeout(timer);
    timer = setTimeout(tick, ms);
  };

  function tick() {
    timer = undefined;
    if (!running) return;
    const now = deps.now();
    for (const job of jobs()) {
      if (!isUnfinished(job) || job.nextAt > now || inProgress.has(job.id)) continue;
      void run(job);
    }
    schedule(TICK_MS);
  }

  async function run(job: PublicationJob) {
    inProgress.add(job.id);
    try {
      const polled =
        !!job.postId && !NEEDED_STATUSES.has(job.status) && !(job.action !== 'draft' && job.status === 'draft');
      await (polled ? pollJob(job) : sendJob(job));
    } catch {
      // a run never takes the runner down
    } finally {
      inProgress.delete(job.id);
    }
  }

  function failJob(job: PublicationJob, code: string, detail?: string, extra: Partial<PublicationJob> = {}) {
    if (job.status === 'failed' || !live(job.id)) return;
    deps.report('delivery', code);
    const error = jobError(code, detail);
    store.getState().update(job.id, { ...extra, status: 'failed', error, nextAt: NEVER, unseen: true });
    showNotice(translate('finish.notice.failed'), translate('finish.notice.failedBody', { title: job.title, message: error.message }));
  }

  function retryLater(job: PublicationJob, code: string) {
    if (mayRetry(code) && job.attempts + 1 < MAX_ATTEMPTS) {
      const attempts = job.attempts + 1;
      write(job.id, { status: 'waiting', attempts, nextAt: deps.now() + retryDelay(attempts), error: jobError(code) });
    } else failJob(job, code);
  }

  function applyDeliveryState(job: PublicationJob, state: DeliveryState, extra: Partial<PublicationJob> = {}) {
    if (!live(job.id)) return;
    const now = deps.now();
    const status = deliveryStatus(state, now);
    const post = state?.post ?? {};
    if (status === 'failed') {
      const detail = typeof post.error_msg === 'string' ? post.error_msg.trim() : undefined;
      failJob(job, 'delivery_failed_use_zovidi', detail || undefined, extra);
      return;
    }
    const polls = status === job.status ? job.attempts + 1 : 0;
    const postTime = typeof post.scheduled_at === 'string' && post.scheduled_at !== '' ? post.scheduled_at : null;
    let delay = pollDelay(status, polls, postTime ?? job.scheduledAt, now);
    if (status === 'queued') {
      const scheduled = job.scheduledAt ? new Date(job.scheduledAt).getTime() : NaN;
      const reference = Math.max(job.createdAt, Number.isFinite(scheduled) ? scheduled : -Infinity);
      if (now - reference > STALE_QUEUE_MS) delay = STALE_QUEUE_POLL_MS;
    }
    if (job.action !== 'draft' && status === 'draft') delay = retryDelay(Math.min(polls, 6));
    const permalink = publicPostUrl(state);
    const before = find(job.id)?.status;
    const patch: Partial<PublicationJob> = {
      ...extra,
      status,
      attempts: polls,
      error: undefined,
      nextAt: delay === undefined ? NEVER : now + delay,
      ...(permalink ? { permalink } : {}),
      ...(job.action === 'schedule' ? { scheduledAt: postTime ?? job.scheduledAt } : {}),
    };
    const published = status === 'published' && before !== 'published';
    if (published) patch.unseen = true;
    store.getState().update(job.id, patch);
    if (published) {
      const link = permalink ? `\n${shortPostAddress(permalink)}` : '';
      showNotice(
        translate('finish.notice.published', { account: job.accountName }),
        translate('finish.notice.publishedBody', { title: job.title, link }),
      );
    }
  }

  async function expireJob(job: PublicationJob, reason: string) {
    if (!job.postId) return failJob(job, reason);
    let state: DeliveryState;
    try {
      state = await deps.delivery(job.postId, job.workspace);
    } catch (error) {
      if (!live(job.id)) return;
      const code = normalizeErrorCode(errorCodeOf(error));
      if (code === 'not_found' || code === 'handoff_deleted' || !publishErrorText(code).retryable) return failJob(job, reason);
      const attempts = job.attempts + 1;
      if (attempts >= MAX_ATTEMPTS) return failJob(job, reason);
      write(job.id, { attempts, nextAt: deps.now() + retryDelay(attempts), error: jobError(code) });
      return;
    }
    if (!live(job.id)) return;
    if (deliveryStatus(state, deps.now()) === 'draft') return failJob(job, reason);
    applyDeliveryState(job, state);
  }

  async function pollJob(job: PublicationJob) {
    let state: DeliveryState;
    try {
      state = await deps.delivery(job.postId as string, job.workspace);
    } catch (error) {
      if (!live(job.id)) return;
      const code = normalizeErrorCode(errorCodeOf(error));
      if (code === 'not_found') {
        if (job.replacedBy) store.getState().remove(job.id);
        else failJob(job, 'not_found');
        return;
      }
      const attempts = job.attempts + 1;
      write(job.id, { attempts, nextAt: deps.now() + retryDelay(Math.min(attempts, 6)) });
      return;
    }
    applyDeliveryState(job, state);
  }

  async function approveDraftJob(job: PublicationJob) {
    const remote = job.remote as NonNullable<PublicationJob['remote']>;
    // A draft job has nothing to approve; refuse before Kestro is touched.
    if (job.action === 'draft') return failJob(job, 'invalid_request');
    write(job.id, { status: 'sending', error: undefined });
    try {
      try {
        await deps.approve(remote.draftId, job.workspace, remote.expected as unknown as Json);
      } catch (error) {
        if (normalizeErrorCode(errorCodeOf(error)) !== 'already_approved') throw error;
      }
      if (!live(job.id)) return;
      const payload: Record<string, Json> = {
        action: job.action,
        confirmed: true,
        account_id: job.accountId ?? '',
        targets: [],
        expected_content: remote.expected as unknown as Json,
      };
      if (job.action === 'schedule' && job.scheduledAt) payload.scheduled_at = job.scheduledAt;
      let state: DeliveryState;
      try {
        state = await deps.delivery(remote.draftId, job.workspace, payload);
      } catch (error) {
        // An earlier attempt's delivery went through although its answer was lost.
        if (!ALREADY_SENT.has(normalizeErrorCode(errorCodeOf(error)))) throw error;
        state = await deps.delivery(remote.draftId, job.workspace);
      }
      if (!live(job.id)) return;
      applyDeliveryState(job, state, { postId: remote.draftId });
    } catch (error) {
      if (!live(job.id)) return;
      retryLater(job, asDeliveryError(error).code);
    }
  }

  async function sendJob(job: PublicationJob) {
    const reason = expiryReason(job, deps.now());
    if (reason) return expireJob(job, reason);
    if (!isSignedIn()) {
      write(job.id, { nextAt: deps.now() + SIGNED_OUT_WAIT_MS, error: jobError('ksErr.signedOut') });
      return;
    }
    if (job.remote) return approveDraftJob(job);
    write(job.id, { status: 'uploading', error: undefined });
    const previous = !job.postId && !job.forApproval ? previousDraftFor(jobs(), job) : undefined;
    let result: SendResult;
    try {
      result = await deps.send({
        prepared: job.prepared,
        action: job.action,
        scheduledAt: job.scheduledAt,
        accountId: job.accountId,
        contentHash: job.contentHash,
        workspace: job.workspace,
        confirmed: job.action !== 'draft',
        retry: job.attempts > 0 || !!job.postId,
        now: deps.now(),
        ...(deps.sendApi ? { api: deps.sendApi } : {}),
        ...(job.action === 'draft' && job.forApproval ? { forApproval: true } : {}),
        ...(previous ? { previousDraft: { postId: previous.postId, coverSha256: previous.coverSha256, written: previous.written } } : {}),
        onStep: (step) => void write(job.id, { status: step }),
        // The post id is on the disk before its delivery is requested: a job that dies
        // after the request knows its post at the next start and reads it first.
        onDraft: (postId) => write(job.id, { postId }),
        shouldContinue: () => live(job.id),
      });
    } catch (error) {
      const code = asDeliveryError(error).code;
      if (code === 'cancelled' || !live(job.id)) return;
      const now = find(job.id);
      retryLater({ ...job, attempts: now?.attempts ?? job.attempts }, code);
      return;
    }
    if (!live(job.id)) return;
    if (result.awaitingApproval) {
      const shipping = job.action !== 'draft';
      if (shipping) markApprovalWorkspace(job.workspace);
      store.getState().update(job.id, {
        postId: result.postId,
        urls: result.urls,
        status: 'draft',
        forApproval: true,
        attempts: 0,
        error: undefined,
        nextAt: NEVER,
        ...(shipping ? { unseen: true } : {}),
      });
      if (shipping) {
        showNotice(translate('finish.notice.sentForApproval'), translate('finish.notice.sentForApprovalBody', { title: job.title }));
      }
      return;
    }
    // This job takes the place of the earlier draft's job it updated or delivered.
    if (previous && result.postId === previous.postId && previous.jobId !== job.id) store.getState().remove(previous.jobId);
    applyDeliveryState(job, result.state, {
      postId: result.postId,
      ...(result.urls.length > 0 ? { urls: result.urls } : {}),
      ...(result.updated ? { updatedDraft: true } : {}),
      ...(result.replacedBecause ? { replacedDraft: result.replacedBecause } : {}),
    });
  }

  function wakeRunner() {
    if (running) schedule(FIRST_TICK_MS);
  }

  // Jobs a quit or reload interrupted wait again; delivery folders still needed are kept.
  function resume() {
    const now = deps.now();
    for (const job of jobs()) {
      if (job.status === 'uploading' || job.status === 'sending') store.getState().update(job.id, { status: 'waiting', nextAt: now });
    }
    const keep = new Set<string>();
    for (const job of jobs()) {
      if (!isUnfinished(job) || job.remote) continue;
      for (const path of [...job.prepared.items.map((i) => i.path), job.prepared.cover?.path]) {
        const parts = (path ?? '').split('/');
        const folder = parts.length >= 2 ? parts[parts.length - 2] : '';
        if (folder) keep.add(folder);
      }
    }
    deps.prune([...keep]).catch(() => {});
    wakeRunner();
  }

  return {
    start(options = {}) {
      if (running) return () => {};
      running = true;
      isSignedIn = options.isSignedIn ?? (() => true);
      let stopped = false;
      // Nothing runs before the synced copy of the list had its say.
      void store
        .getState()
        .restore()
        .catch(() => {})
        .then(() => {
          if (!stopped) resume();
        });
      return () => {
        if (stopped) return;
        stopped = true;
        running = false;
        if (timer !== undefined) clearTimeout(timer);
        timer = undefined;
      };
    },

    wakeRunner,

    wakeWaitingJobs() {
      const now = deps.now();
      for (const job of jobs()) {
        if (job.status === 'waiting' && job.nextAt > now) store.getState().update(job.id, { nextAt: now });
      }
      wakeRunner();
    },

    onWindowFocus() {
      if (lastNotice === 0 || deps.now() - lastNotice > NOTICE_FOCUS_MS) return;
      lastNotice = 0;
      if (jobs().some((j) => j.unseen)) store.getState().setPanelOpen(true);
    },
  };
}

const pageRunner = createPublicationRunner({
  store: usePublications,
  now: () => Date.now(),
  send: sendDelivery,
  sendApi: nativeSendApi,
  approve: (id, workspace, expected) => ksApproveSocialDraft(id, workspace, expected),
  delivery: (id, workspace, payload) => ksSocialDelivery<DeliveryState>(id, workspace, payload),
  notify: (title, body) => notifyPublication(title, body),
  prune: (keep) => deliveryPrune(keep),
  report: (area, code) => void reportCode(area, code),
});
setRunnerWake(pageRunner.wakeRunner);

export const startPublicationRunner = pageRunner.start;
export const wakeRunner = pageRunner.wakeRunner;
export const wakeWaitingJobs = pageRunner.wakeWaitingJobs;
export const onWindowFocus = pageRunner.onWindowFocus;
