// Publication jobs: the durable record of every request to Kestro (save a
// draft, publish, schedule, or approve a Kestro draft), kept in the page's
// local storage so what the person approved is still sent after a quit. Also
// the role rule that decides between publishing and asking for approval, the
// Kestro drafts loaded for the publications list, and the texts of a job.
import { create, type StoreApi, type UseBoundStore } from 'zustand';
import { onSignOut } from '../account/actions';
import { localeTag, translate } from '../i18n';
import { ksSocialDrafts, publicationJobsRead, publicationJobsWrite } from '../ipc';
import type { AccountStatus } from '../ipc/types';
import { pageStorage, type KeyValueStorage } from '../store/storage';
import { sha256Hex, type DeliveryItem, type PreparedDelivery } from './delivery';
import { normalizeErrorCode, type PublishAction } from './errors';
import { sameWrittenText, writtenContentOf, type PreviousDraft, type SendAction } from './flow';

export const JOBS_KEY = 'pixmora.publications.v1';
// When the list under JOBS_KEY was saved, to compare with the synced copy.
export const SAVED_AT_KEY = 'pixmora.publications.savedAt.v1';
export const DISMISSED_KEY = 'pixmora.publications.dismissed.v1';
export const NEVER = 9007199254740991;
export const FINISHED_KEPT = 40;
export const DISMISSED_KEPT = 400;
export const REMOTE_PAGE_SIZE = 25;

export type JobStatus = 'waiting' | 'uploading' | 'sending' | 'draft' | 'queued' | 'scheduled' | 'publishing' | 'published' | 'failed';
export type JobFormat = 'carousel' | 'post' | 'story' | 'reel';

export interface JobError {
  code: string;
  message: string;
  action: PublishAction;
  detail?: string;
}

export interface ExpectedContent {
  title: string;
  caption: string;
  format: string;
  media_urls: string[];
}

export interface PublicationJob {
  id: string;
  createdAt: number;
  updatedAt: number;
  action: SendAction;
  workspace: string;
  workspaceName?: string;
  accountId: string | null;
  accountName: string;
  title: string;
  thumb?: string;
  format: JobFormat;
  itemCount: number;
  scheduledAt: string | null;
  contentHash: string;
  prepared: PreparedDelivery;
  status: JobStatus;
  attempts: number;
  nextAt: number;
  postId?: string;
  urls?: string[];
  forApproval?: boolean;
  remote?: { draftId: string; expected: ExpectedContent };
  seriesId?: string;
  permalink?: string;
  error?: JobError;
  unseen?: boolean;
  updatedDraft?: boolean;
  replacedDraft?: 'content_changed' | 'draft_locked';
  replacedBy?: string;
}

export interface SocialDraftTarget {
  provider?: string;
  status?: string;
  account_id?: string;
  post_url?: string;
  error?: string;
}

export interface SocialDraft {
  id?: string;
  client_handoff_id?: string;
  status?: string;
  delivery_state?: string;
  title?: string;
  caption?: string;
  format?: string;
  urls: string[];
  cover_url?: string;
  alt_text?: string;
  first_comment?: string;
  account_id?: string;
  project_id?: string;
  scheduled_at?: string;
  published_at?: string;
  updated_at?: string;
  handed_over_at?: string;
  reject_reason?: string;
  post_url?: string;
  error?: string;
  targets: SocialDraftTarget[];
  [field: string]: unknown;
}

export interface RemoteDrafts {
  workspace: string;
  viewer: string;
  drafts: SocialDraft[];
  nextCursor: string | null;
  loading: boolean;
  loadedAt: number;
  error?: string;
}

export interface PublicationsState {
  jobs: PublicationJob[];
  remote: RemoteDrafts;
  dismissed: string[];
  panelOpen: boolean;
  panelFocus: string | null;
  seriesOpen: boolean;
  /** Puts the job first; the promise settles once the job is on the disk (true) or could not be (false). */
  enqueue(job: PublicationJob): Promise<boolean>;
  /** Takes the synced copy when it is newer than what the page's storage kept. */
  restore(): Promise<void>;
  /** Changes the job; the promise settles as `enqueue`'s does. */
  update(id: string, patch: Partial<PublicationJob>): Promise<boolean>;
  remove(id: string): void;
  cancel(id: string): boolean;
  retry(id: string): void;
  dismiss(id: string): void;
  dismissDraft(ids: readonly string[]): void;
  loadRemote(workspace: string, more: boolean, viewer: string): Promise<void>;
  clearRemote(): void;
  patchRemoteDraft(id: string, patch: Partial<SocialDraft>): void;
  markSeen(): void;
  setPanelOpen(open: boolean): void;
  focusEntry(key: string): void;
  setSeriesOpen(open: boolean): void;
}

/**
 * A synced copy of the list outside the page's storage, which reaches the disk
 * only some time after a change: a job must survive the application being
 * killed in that time. `save` settles true once the copy is on the disk.
 */
export interface DurableCopy {
  save(text: string): Promise<boolean>;
  read(): Promise<string | null>;
}

export interface PublicationsDeps {
  storage: KeyValueStorage;
  now: () => number;
  wake: () => void;
  listDrafts: (workspace: string, limit: number, cursor: string | undefined) => Promise<unknown>;
  durable?: DurableCopy;
}

// ---------------------------------------------------------------- roles

export type RoleClass = 'publish' | 'approval' | 'none' | 'unknown';

type AccountLike = Pick<AccountStatus, 'signedIn'> & { workspaces?: readonly { id: string; role?: string }[] };

const ROLE_CLASSES: Readonly<Record<string, RoleClass>> = {
  owner: 'publish',
  admin: 'publish',
  superadmin: 'publish',
  marketing: 'publish',
  editor: 'approval',
  member: 'none',
  support: 'none',
};

export function roleClass(account: AccountLike | null | undefined, workspace: string | null | undefined): RoleClass {
  if (!account?.signedIn || !workspace) return 'unknown';
  const role = account.workspaces?.find((w) => w.id === workspace)?.role;
  return ROLE_CLASSES[(role ?? '').trim().toLowerCase()] ?? 'unknown';
}

const approvalMarks = new Set<string>();

export function markApprovalWorkspace(workspace: string): void {
  if (workspace) approvalMarks.add(workspace);
}

export function publishRole(
  account: AccountLike | null | undefined,
  workspace: string | null | undefined,
  marks: ReadonlySet<string> = approvalMarks,
): RoleClass {
  const cls = roleClass(account, workspace);
  return cls !== 'publish' && workspace && marks.has(workspace) ? 'approval' : cls;
}

export function mayPublish(cls: RoleClass): boolean {
  return cls === 'publish' || cls === 'unknown';
}

// ---------------------------------------------------------------- the record

export function isFinished(job: PublicationJob): boolean {
  if (job.status === 'published' || job.status === 'failed') return true;
  return job.status === 'draft' && !!job.postId && (job.action === 'draft' || job.forApproval === true);
}

export function isUnfinished(job: PublicationJob): boolean {
  return !isFinished(job);
}

export function isCancellable(job: PublicationJob): boolean {
  if (!isUnfinished(job) || job.status === 'sending') return false;
  return job.status === 'waiting' || job.status === 'uploading' || (job.status === 'draft' && job.action !== 'draft');
}

export interface NewJob {
  prepared: PreparedDelivery;
  action: SendAction;
  workspace: string;
  workspaceName?: string;
  accountId: string | null;
  accountName: string;
  scheduledAt: string | null;
  contentHash: string;
  thumb?: string;
  seriesId?: string;
  now?: number;
}

export function newPublicationJob(values: NewJob): PublicationJob {
  const now = values.now ?? Date.now();
  const { prepared } = values;
  return {
    id: `${values.action}:${values.contentHash}`,
    createdAt: now,
    updatedAt: now,
    action: values.action,
    workspace: values.workspace,
    ...(values.workspaceName !== undefined ? { workspaceName: values.workspaceName } : {}),
    accountId: values.accountId,
    accountName: values.accountName,
    title: prepared.title,
    ...(values.thumb !== undefined ? { thumb: values.thumb } : {}),
    format: prepared.format,
    itemCount: prepared.items.length,
    scheduledAt: values.scheduledAt,
    contentHash: values.contentHash,
    prepared,
    status: 'waiting',
    attempts: 0,
    nextAt: now,
    ...(values.seriesId !== undefined ? { seriesId: values.seriesId } : {}),
  };
}

// ---------------------------------------------------------------- Kestro drafts

export function awaitsApproval(draft: SocialDraft): boolean {
  return !!draft.id && draft.status === 'review' && draft.delivery_state !== 'deleted';
}

const timeOr0 = (value: unknown) => {
  const t = typeof value === 'string' ? new Date(value).getTime() : NaN;
  return Number.isFinite(t) ? t : 0;
};

export function draftsAwaitingApproval(drafts: readonly SocialDraft[], leaveOut: readonly string[] = []): SocialDraft[] {
  const skip = new Set(leaveOut);
  return drafts
    .filter((d) => awaitsApproval(d) && !skip.has(d.id as string))
    .map((d) => ({ d, t: timeOr0(d.handed_over_at ?? d.updated_at) }))
    .sort((a, b) => a.t - b.t)
    .map(({ d }) => d);
}

export function draftExpectedContent(draft: SocialDraft): ExpectedContent {
  return { title: draft.title ?? '', caption: draft.caption ?? '', format: draft.format ?? '', media_urls: [...(draft.urls ?? [])] };
}

export function approvalHash(draft: SocialDraft, accountId: string | null, scheduledAt: string | null): Promise<string> {
  return sha256Hex(JSON.stringify(['pixmora:approval:v1', draft.id, draftExpectedContent(draft), accountId, scheduledAt ?? null]));
}

export interface FromDraft {
  draft: SocialDraft;
  action: 'publish' | 'schedule';
  workspace: string;
  workspaceName?: string;
  accountId: string | null;
  accountName: string;
  scheduledAt: string | null;
  now?: number;
}

const FORMATS: readonly JobFormat[] = ['carousel', 'post', 'story', 'reel'];

export async function jobFromDraft(values: FromDraft): Promise<PublicationJob> {
  const { draft, action } = values;
  if (!draft.id) throw 'not_found';
  const scheduledAt = action === 'schedule' ? values.scheduledAt : null;
  const hash = await approvalHash(draft, values.accountId, scheduledAt);
  const format: JobFormat = FORMATS.includes(draft.format as JobFormat) ? (draft.format as JobFormat) : 'post';
  const urls = draft.urls ?? [];
  const thumbSource = format === 'reel' ? draft.cover_url : urls[0];
  const tall = format === 'reel' || format === 'story';
  const items: DeliveryItem[] = urls.map((url, i) => ({
    kind: format === 'reel' ? 'video' : 'image',
    path: url,
    width: 1080,
    height: tall ? 1920 : 1350,
    bytes: 0,
    sha256: '',
    pageId: `remote-${i + 1}`,
  }));
  const prepared: PreparedDelivery = {
    version: 1,
    format,
    title: draft.title ?? '',
    social: { caption: draft.caption ?? '', hashtags: [], ...(draft.first_comment ? { firstComment: draft.first_comment } : {}) },
    caption: draft.caption ?? '',
    items,
    cover: null,
    altTexts: urls.map(() => draft.alt_text ?? ''),
    contentHash: hash,
    accountId: values.accountId,
    scheduledAt,
    warnings: [],
    blockers: [],
  };
  const job = newPublicationJob({
    prepared,
    action,
    workspace: values.workspace,
    workspaceName: values.workspaceName,
    accountId: values.accountId,
    accountName: values.accountName,
    scheduledAt,
    contentHash: hash,
    ...(typeof thumbSource === 'string' && thumbSource.startsWith('https://') ? { thumb: thumbSource } : {}),
    now: values.now,
  });
  return { ...job, postId: draft.id, remote: { draftId: draft.id, expected: draftExpectedContent(draft) } };
}

const mediaKey = (job: PublicationJob) => job.prepared.items.map((i) => i.sha256).join(':');

/**
 * The draft this device made earlier from the same media. For a draft job it is
 * updated instead of making a second one; for a publish or schedule job it is
 * delivered itself when it also carries the same text.
 */
export function previousDraftFor(jobs: readonly PublicationJob[], job: PublicationJob): (PreviousDraft & { jobId: string }) | undefined {
  if (job.remote) return undefined;
  const key = mediaKey(job);
  const ours = writtenContentOf(job.prepared, []);
  let best: PublicationJob | undefined;
  for (const other of jobs) {
    if (other.id === job.id || other.action !== 'draft' || !other.postId || other.status === 'failed') continue;
    if (other.workspace !== job.workspace || other.format !== job.format || mediaKey(other) !== key) continue;
    if (job.action !== 'draft') {
      if (other.forApproval || other.status !== 'draft') continue;
      if (!sameWrittenText(writtenContentOf(other.prepared, []), ours)) continue;
    }
    if (!best || other.updatedAt > best.updatedAt) best = other;
  }
  if (!best) return undefined;
  return {
    postId: best.postId as string,
    coverSha256: best.prepared.cover?.sha256 ?? null,
    jobId: best.id,
    written: writtenContentOf(best.prepared, best.urls ?? []),
  };
}

// ---------------------------------------------------------------- reading stored lists

export function readJobs(text: string | null): PublicationJob[] {
  let value: unknown;
  try {
    value = JSON.parse(text ?? '[]');
  } catch {
    return [];
  }
  if (!Array.isArray(value)) return [];
  return value.filter(
    (j): j is PublicationJob =>
      typeof j === 'object' && j !== null && typeof (j as { id?: unknown }).id === 'string' && (j as { prepared?: unknown }).prepared !== undefined &&
      (j as { prepared?: unknown }).prepared !== null,
  );
}

export function readDismissed(text: string | null): string[] {
  try {
    const value: unknown = JSON.parse(text ?? '[]');
    return Array.isArray(value) ? value.filter((v): v is string => typeof v === 'string') : [];
  } catch {
    return [];
  }
}

export function withDismissed(list: readonly string[], ids: readonly string[]): string[] {
  const adding = new Set(ids);
  const kept = list.filter((id) => !adding.has(id));
  kept.push(...ids.filter((id, i) => id !== '' && ids.indexOf(id) === i));
  return kept.slice(-DISMISSED_KEPT);
}

/** All unfinished jobs and the newest finished ones, newest first by creation. */
export function retained(jobs: readonly PublicationJob[]): PublicationJob[] {
  const finished = jobs.filter(isFinished).sort((a, b) => b.updatedAt - a.updatedAt).slice(0, FINISHED_KEPT);
  const keep = new Set(finished);
  return jobs.filter((j) => isUnfinished(j) || keep.has(j)).sort((a, b) => b.createdAt - a.createdAt);
}

const emptyRemote = (): RemoteDrafts => ({ workspace: '', viewer: '', drafts: [], nextCursor: null, loading: false, loadedAt: 0 });

// Codes after which the person no longer sees the workspace's drafts at all.
const LOST_ACCESS = new Set(['ksErr.permission', 'social_permission', 'ksErr.auth', 'ksErr.signedOut', 'ksErr.reconnect']);

/** A draft as Kestro lists it, with its lists made safe to read. */
export function readDraft(value: unknown): SocialDraft | undefined {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return undefined;
  const d = value as SocialDraft;
  return { ...d, urls: Array.isArray(d.urls) ? d.urls.filter((u) => typeof u === 'string') : [], targets: Array.isArray(d.targets) ? d.targets : [] };
}

// ---------------------------------------------------------------- the store

export function createPublicationStore(deps: PublicationsDeps): UseBoundStore<StoreApi<PublicationsState>> {
  const { storage } = deps;
  const read = (key: string) => {
    try {
      return storage.getItem(key);
    } catch {
      return null;
    }
  };
  const write = (key: string, value: unknown): string => {
    const text = JSON.stringify(value);
    try {
      storage.setItem(key, text);
    } catch {
      // the list in memory stays authoritative
    }
    return text;
  };
  let savedAt = Number(read(SAVED_AT_KEY)) || 0;
  // Changes made in one turn (the runs of many jobs resuming together) are written as one list.
  let unsaved: PublicationJob[] | null = null;
  let saveWaiters: ((stored: boolean) => void)[] = [];
  const flushJobs = () => {
    const jobs = unsaved as PublicationJob[];
    const waiters = saveWaiters;
    unsaved = null;
    saveWaiters = [];
    savedAt = Math.max(deps.now(), savedAt + 1);
    const text = write(JOBS_KEY, jobs);
    write(SAVED_AT_KEY, savedAt);
    const stored = deps.durable ? deps.durable.save(`{"savedAt":${savedAt},"jobs":${text}}`).catch(() => false) : Promise.resolve(false);
    void stored.then((ok) => waiters.forEach((settle) => settle(ok)));
  };
  const saveJobs = (jobs: PublicationJob[]): Promise<boolean> => {
    if (unsaved === null) queueMicrotask(flushJobs);
    unsaved = jobs;
    return new Promise<boolean>((resolve) => saveWaiters.push(resolve));
  };
  let remoteRun = 0;

  return create<PublicationsState>()((set, get) => ({
    jobs: readJobs(read(JOBS_KEY)),
    remote: emptyRemote(),
    dismissed: readDismissed(read(DISMISSED_KEY)),
    panelOpen: false,
    panelFocus: null,
    seriesOpen: false,

    enqueue(job) {
      const jobs = retained([job, ...get().jobs.filter((j) => j.id !== job.id)]);
      set({ jobs });
      const durable = saveJobs(jobs);
      deps.wake();
      return durable;
    },

    async restore() {
      if (!deps.durable) return;
      type Copy = { savedAt?: unknown; jobs?: unknown } | null;
      let copy: Copy;
      try {
        const text = await deps.durable.read();
        copy = text ? (JSON.parse(text) as Copy) : null;
      } catch {
        return;
      }
      if (!copy || typeof copy.savedAt !== 'number' || copy.savedAt <= savedAt) return;
      const jobs = readJobs(JSON.stringify(copy.jobs ?? []));
      savedAt = copy.savedAt;
      set({ jobs });
      await saveJobs(jobs);
    },

    update(id, patch) {
      let changed = false;
      const jobs = get().jobs.map((j) => {
        if (j.id !== id) return j;
        changed = true;
        return { ...j, ...patch, updatedAt: deps.now() };
      });
      if (!changed) return Promise.resolve(false);
      set({ jobs });
      return saveJobs(jobs);
    },

    remove(id) {
      const jobs = get().jobs.filter((j) => j.id !== id);
      if (jobs.length === get().jobs.length) return;
      set({ jobs });
      saveJobs(jobs);
    },

    cancel(id) {
      const job = get().jobs.find((j) => j.id === id);
      if (!job || !isCancellable(job)) return false;
      get().remove(id);
      return true;
    },

    retry(id) {
      if (!get().jobs.some((j) => j.id === id)) return;
      const jobs = get().jobs.map((j) => {
        if (j.id !== id) return j;
        const { error: _error, ...rest } = j;
        return { ...rest, nextAt: deps.now(), attempts: 0, status: 'waiting' as const, updatedAt: deps.now() };
      });
      set({ jobs });
      saveJobs(jobs);
      deps.wake();
    },

    dismiss(id) {
      const job = get().jobs.find((j) => j.id === id);
      if (job?.postId) get().dismissDraft([job.postId]);
      get().remove(id);
    },

    dismissDraft(ids) {
      const dismissed = withDismissed(get().dismissed, ids);
      set({ dismissed });
      write(DISMISSED_KEY, dismissed);
    },

    async loadRemote(workspace, more, viewer) {
      if (!workspace) return;
      const current = get().remote;
      const same = current.workspace === workspace && current.viewer === viewer;
      if (same && current.loading) return;
      const cursor = more && same ? current.nextCursor : null;
      if (more && !cursor) return;
      const run = ++remoteRun;
      set({ remote: { ...(same ? current : { ...emptyRemote(), workspace, viewer }), loading: true, error: undefined } });
      const stillOurs = () => {
        const r = get().remote;
        return r.workspace === workspace && r.viewer === viewer && run === remoteRun;
      };
      try {
        const answer = (await deps.listDrafts(workspace, REMOTE_PAGE_SIZE, cursor ?? undefined)) as { drafts?: unknown; next_cursor?: unknown } | null;
        if (!stillOurs()) return;
        const page = (Array.isArray(answer?.drafts) ? answer.drafts : []).map(readDraft).filter((d): d is SocialDraft => !!d);
        const loaded = get().remote.drafts;
        let drafts = page;
        if (more) {
          const known = new Set(loaded.map((d) => d.client_handoff_id).filter((id) => id !== undefined));
          drafts = [...loaded, ...page.filter((d) => d.client_handoff_id === undefined || !known.has(d.client_handoff_id))];
        }
        set({
          remote: {
            workspace,
            viewer,
            drafts,
            nextCursor: typeof answer?.next_cursor === 'string' ? answer.next_cursor : null,
            loading: false,
            loadedAt: deps.now(),
          },
        });
      } catch (error) {
        if (!stillOurs()) return;
        const text = typeof error === 'string' ? error : error instanceof Error ? error.message : String(error);
        const lost = LOST_ACCESS.has(normalizeErrorCode(text));
        const r = get().remote;
        set({ remote: { ...r, loading: false, error: text, ...(lost ? { drafts: [], nextCursor: null } : {}) } });
      }
    },

    clearRemote() {
      remoteRun++;
      set({ remote: emptyRemote() });
    },

    patchRemoteDraft(id, patch) {
      const r = get().remote;
      if (!r.drafts.some((d) => d.id === id)) return;
      set({ remote: { ...r, drafts: r.drafts.map((d) => (d.id === id ? { ...d, ...patch } : d)) } });
    },

    markSeen() {
      if (!get().jobs.some((j) => j.unseen)) return;
      const jobs = get().jobs.map((j) => {
        if (!j.unseen) return j;
        const { unseen: _unseen, ...rest } = j;
        return rest;
      });
      set({ jobs });
      saveJobs(jobs);
    },

    setPanelOpen(open) {
      if (open) {
        set({ panelOpen: true });
        get().markSeen();
      } else set({ panelOpen: false, panelFocus: null });
    },

    focusEntry(key) {
      set({ panelFocus: key });
      get().setPanelOpen(true);
    },

    setSeriesOpen(open) {
      if (open) get().setPanelOpen(false);
      set({ seriesOpen: open });
    },
  }));
}

// The runner registers itself here; the store wakes it after an enqueue or a retry.
let wakeHandler: () => void = () => {};
export function setRunnerWake(wake: () => void): void {
  wakeHandler = wake;
}

/** Writes the newest text given; a save settles when a write that carried it (or a later one) is done. */
export function coalescingCopy(write: (text: string) => Promise<unknown>, read: () => Promise<string | null>): DurableCopy {
  let pending: string | null = null;
  let waiting: ((ok: boolean) => void)[] = [];
  let writing = false;
  const pump = async () => {
    if (writing) return;
    writing = true;
    while (pending !== null) {
      const text = pending;
      const settle = waiting;
      pending = null;
      waiting = [];
      let ok = true;
      try {
        await write(text);
      } catch {
        ok = false;
      }
      for (const done of settle) done(ok);
    }
    writing = false;
  };
  return {
    save(text) {
      pending = text;
      const saved = new Promise<boolean>((resolve) => waiting.push(resolve));
      void pump();
      return saved;
    },
    read,
  };
}

export const usePublications = createPublicationStore({
  storage: pageStorage(),
  now: () => Date.now(),
  wake: () => wakeHandler(),
  listDrafts: (workspace, limit, cursor) => ksSocialDrafts(workspace, limit, cursor),
  durable: coalescingCopy(publicationJobsWrite, publicationJobsRead),
});

// Signing out forgets the workspace's drafts loaded for the list.
onSignOut(() => usePublications.getState().clearRemote());

/** The remote drafts the list shows: only those loaded for this workspace and viewer. */
export function visibleRemoteDrafts(remote: RemoteDrafts, workspace: string, viewer: string): SocialDraft[] {
  return remote.workspace === workspace && remote.viewer === viewer ? remote.drafts : [];
}

export function unsentPublicationCount(jobs: readonly PublicationJob[] = usePublications.getState().jobs): number {
  return jobs.filter(
    (j) =>
      isUnfinished(j) &&
      j.action !== 'draft' &&
      (!j.postId || j.status === 'waiting' || j.status === 'uploading' || j.status === 'sending'),
  ).length;
}

// ---------------------------------------------------------------- texts

const DAY = 86_400_000;

// Making a formatter costs far more than using one; lists format hundreds of times.
const timeFormats = new Map<string, Intl.DateTimeFormat>();
function timeFormat(withDay: boolean): Intl.DateTimeFormat {
  const locale = localeTag();
  const key = `${locale}|${withDay}`;
  let format = timeFormats.get(key);
  if (!format) {
    const hour = locale === 'sv-SE' ? '2-digit' : 'numeric';
    format = new Intl.DateTimeFormat(locale, withDay ? { weekday: 'short', day: 'numeric', month: 'short', hour, minute: '2-digit' } : { hour, minute: '2-digit' });
    timeFormats.set(key, format);
  }
  return format;
}

function clockText(date: Date): string {
  return timeFormat(false).format(date);
}

export function whenText(time: unknown, now: number = Date.now()): string {
  if (time === null || time === undefined || time === '') return '';
  if (typeof time !== 'string' && typeof time !== 'number' && !(time instanceof Date)) return '';
  const date = new Date(time);
  if (Number.isNaN(date.getTime())) return '';
  const today = new Date(now);
  const dayOf = (d: Date) => Date.UTC(d.getFullYear(), d.getMonth(), d.getDate());
  const days = Math.round((dayOf(date) - dayOf(today)) / DAY);
  const clock = clockText(date);
  if (days === 0) return translate('finish.when.today', { time: clock });
  if (days === 1) return translate('finish.when.tomorrow', { time: clock });
  if (days === -1) return translate('finish.when.yesterday', { time: clock });
  return timeFormat(true).format(date);
}

export function jobStatusText(job: PublicationJob): string {
  switch (job.status) {
    case 'waiting':
      return job.error?.message || translate('finish.job.waiting');
    case 'uploading':
      return job.itemCount > 1 ? translate('finish.job.uploadingImages', { n: job.itemCount }) : translate('finish.job.uploading');
    case 'sending':
      return translate(job.remote ? 'finish.job.approvingSending' : 'finish.job.sending');
    case 'draft':
      if (job.forApproval) return translate('finish.job.forApproval');
      if (job.replacedDraft === 'content_changed') return translate('finish.job.replacedChanged');
      if (job.replacedDraft === 'draft_locked') return translate('finish.job.replacedLocked');
      if (job.updatedDraft) return translate('finish.job.draftUpdated');
      return translate('finish.job.draft');
    case 'scheduled':
      return translate('finish.job.scheduled', { time: whenText(job.scheduledAt) });
    case 'queued':
      return translate('finish.job.queued');
    case 'publishing':
      return translate('finish.job.publishing');
    case 'published':
      return translate('finish.job.published');
    case 'failed':
      return job.error?.message || translate('finish.job.failed');
    default:
      return '';
  }
}
