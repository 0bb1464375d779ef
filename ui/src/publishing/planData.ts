// The plan's data: the workspace's Instagram accounts with the chosen one, the
// account's recent posts and best times, the designs on this device, and the
// results of published posts with their scoring and number formats. Loaded
// data belongs to an owner (workspace and signed-in e-mail address); a store
// drops it when the owner changes and ignores answers for an owner gone.
import { create, type StoreApi, type UseBoundStore } from 'zustand';
import { onSignOut } from '../account/actions';
import { localeTag, translate } from '../i18n';
import { ksBestTimes, ksPostInsights, ksRecentMedia, ksSocialAccounts, listLocalProjects, openProjectFile } from '../ipc';
import type { LocalProjectSummary } from '../ipc/types';
import { parseDesignDocument } from '../project/model';
import { pageStorage, type KeyValueStorage } from '../store/storage';
import { normalizeErrorCode } from './errors';
import { DEFAULT_ZONE, isPlanDesign, sortAccounts, type BestTimeSuggestion, type RecentPost, type SocialAccount } from './plan';

export const PLAN_ACCOUNT_KEY = 'pixmora.plan.account.v1';
export const RECENT_REUSE_MS = 120_000;
export const RESULTS_REUSE_MS = 900_000;
export const RECENT_LIMIT = 30;
export const THUMBS_READ = 12;
export const RESULT_LOADERS = 3;

export type LoadState = 'idle' | 'loading' | 'ready' | 'error';
export type Access = 'granted' | 'not_granted';

export const ownerKey = (workspace: string, viewer: string) => `${workspace}\u0000${viewer}`;

const errorText = (error: unknown) => (typeof error === 'string' ? error : error instanceof Error ? error.message : String(error));
const codeOf = (error: unknown) => normalizeErrorCode(errorText(error));
const isObject = (value: unknown): value is Record<string, unknown> => typeof value === 'object' && value !== null && !Array.isArray(value);
const httpsOrNull = (value: unknown) => (typeof value === 'string' && value.startsWith('https://') ? value : null);

// ---------------------------------------------------------------- readers

/** A timestamp as Instagram writes it; "+0100" offsets are read as "+01:00". */
export function readInstagramTime(value: unknown): number | null {
  if (typeof value !== 'string') return null;
  const text = value.trim().replace(/([+-])(\d{2})(\d{2})$/, '$1$2:$3');
  if (text === '') return null;
  const at = Date.parse(text);
  return Number.isNaN(at) ? null : at;
}

function mediaKind(value: unknown): RecentPost['kind'] {
  const type = typeof value === 'string' ? value.toUpperCase() : '';
  if (type === 'VIDEO' || type === 'REELS' || type === 'REEL') return 'video';
  if (type === 'CAROUSEL_ALBUM' || type === 'CAROUSEL') return 'carousel';
  return 'image';
}

export function readRecentMedia(answer: unknown): { posts: RecentPost[]; access: Access } {
  const access: Access = isObject(answer) && answer.ai_access === 'granted' ? 'granted' : 'not_granted';
  const items = isObject(answer) && Array.isArray(answer.items) ? answer.items : [];
  const seen = new Set<string>();
  const posts: RecentPost[] = [];
  for (const item of items) {
    if (!isObject(item)) continue;
    const raw = item.id;
    const id = typeof raw === 'string' ? raw.trim() : typeof raw === 'number' && Number.isFinite(raw) ? String(raw) : '';
    if (id === '' || seen.has(id)) continue;
    seen.add(id);
    const kind = mediaKind(item.media_type);
    posts.push({
      id,
      kind,
      thumb: httpsOrNull(item.thumbnail_url) ?? (kind === 'video' ? null : httpsOrNull(item.media_url)),
      permalink: httpsOrNull(item.permalink),
      at: readInstagramTime(item.timestamp),
    });
  }
  const ordered = posts.map((p, i) => ({ p, i })).sort((a, b) => (b.p.at ?? 0) - (a.p.at ?? 0) || a.i - b.i);
  return { posts: ordered.map(({ p }) => p), access };
}

export const METRICS = ['reach', 'likes', 'comments', 'saves', 'shares', 'plays'] as const;
export type Metric = (typeof METRICS)[number];

export type PostResults = Record<Metric, number | null> & { updatedAt: string | null };

export function readPostResults(answer: unknown): { results: PostResults; access: Access } | undefined {
  if (!isObject(answer)) return undefined;
  const results = { updatedAt: typeof answer.updated_at === 'string' && answer.updated_at !== '' ? answer.updated_at : null } as PostResults;
  for (const metric of METRICS) {
    const value = answer[metric];
    results[metric] = typeof value === 'number' && Number.isFinite(value) && value >= 0 ? Math.round(value) : null;
  }
  return { results, access: answer.ai_access === 'granted' ? 'granted' : 'not_granted' };
}

// ---------------------------------------------------------------- scoring and numbers

export function hasResults(results: PostResults | undefined | null): results is PostResults {
  return !!results && METRICS.some((m) => results[m] !== null);
}

export function resultScore(results: PostResults | undefined | null): number | undefined {
  if (!hasResults(results)) return undefined;
  const base = results.reach ?? results.plays ?? 0;
  return base * 1000 + (results.likes ?? 0) + (results.comments ?? 0) + (results.saves ?? 0) + (results.shares ?? 0);
}

/** The posts that did best so far: about the top tenth, at most three, and only once there are a few to compare. */
export function bestSoFar(byPost: ReadonlyMap<string, PostResults | undefined> | Readonly<Record<string, PostResults | undefined>>, minimum = 3): Set<string> {
  const pairs = byPost instanceof Map ? [...byPost.entries()] : Object.entries(byPost);
  const scored = pairs
    .map(([id, results]) => ({ id, score: resultScore(results) }))
    .filter((p): p is { id: string; score: number } => p.score !== undefined);
  if (scored.length < minimum) return new Set();
  scored.sort((a, b) => b.score - a.score || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
  const n = Math.min(3, Math.max(1, Math.floor(scored.length / 10)));
  return new Set(scored.slice(0, n).filter((p) => p.score > 0).map((p) => p.id));
}

const plainSpaces = (text: string) => text.replace(/[\u00a0\u202f]/g, ' ');
const numberFormats = new Map<string, Intl.NumberFormat>();
const numberFormat = (digits: number) => {
  const key = `${localeTag()}|${digits}`;
  let format = numberFormats.get(key);
  if (!format) numberFormats.set(key, (format = new Intl.NumberFormat(localeTag(), { maximumFractionDigits: digits })));
  return format;
};

export function compactNumber(value: number | null | undefined): string {
  if (value === null || value === undefined || !Number.isFinite(value)) return '–';
  const n = Math.max(0, Math.round(value));
  const oneDecimal = (x: number) => plainSpaces(numberFormat(1).format(x));
  if (n >= 1_000_000) return translate('finish.results.millions', { n: oneDecimal(n / 1_000_000) });
  if (n >= 10_000) return translate('finish.results.thousands', { n: oneDecimal(n / 1_000) });
  return plainSpaces(numberFormat(0).format(n));
}

export function metricsFor(format: unknown): Metric[] {
  return format === 'reel' || format === 'video' ? [...METRICS] : METRICS.filter((m) => m !== 'plays');
}

export function metricLabel(metric: Metric): string {
  return translate(`finish.results.${metric}`);
}

const RESULT_ERRORS: Readonly<Record<string, string>> = {
  'ksErr.unsupported': 'finish.results.unsupported',
  not_published: 'finish.results.notPublished',
  insights_unavailable: 'finish.results.unavailable',
  not_found: 'finish.results.notFound',
  'ksErr.permission': 'finish.results.permission',
  social_permission: 'finish.results.permission',
  'ksErr.network': 'finish.results.network',
  'ksErr.busy': 'finish.results.busy',
  'ksErr.auth': 'finish.results.signIn',
  'ksErr.signedOut': 'finish.results.signIn',
  'ksErr.reconnect': 'finish.results.signIn',
};

export function resultsErrorText(error: unknown): string {
  const code = codeOf(error);
  return translate(Object.hasOwn(RESULT_ERRORS, code) ? RESULT_ERRORS[code] : 'finish.results.failed');
}

// ---------------------------------------------------------------- for AI assistants

export const AI_ACCESS_NOTICE =
  "This comes from the account's Instagram data (Meta Platform Data), and the owner of this Kestro workspace has not turned on " +
  '"Låt AI läsa Social" ' +
  'in Zovidi, so it is not shared with AI. The person can see it in Pixmora under Planera. Only the owner can enable it in Zovidi; never change that setting yourself, do not ask for workarounds, and do not guess the numbers.';

export type AgentRecentPosts =
  | { access: 'not_granted' }
  | { access: 'granted'; data: { id: string; mediaType: RecentPost['kind']; permalink: string | null; publishedAt: string | null }[] };

export function recentPostsForAgent(recent: { posts: readonly RecentPost[]; access: Access }): AgentRecentPosts {
  if (recent.access !== 'granted') return { access: 'not_granted' };
  return {
    access: 'granted',
    data: recent.posts.map((p) => ({ id: p.id, mediaType: p.kind, permalink: p.permalink, publishedAt: p.at === null ? null : new Date(p.at).toISOString() })),
  };
}

export type AgentResults = { access: 'not_granted' } | { access: 'granted'; data: PostResults };

export function resultsForAgent(read: { results: PostResults; access: Access } | undefined): AgentResults | undefined {
  if (!read) return undefined;
  return read.access === 'granted' ? { access: 'granted', data: read.results } : { access: 'not_granted' };
}

// ---------------------------------------------------------------- the plan store

export interface AccountsData {
  state: LoadState;
  list: SocialAccount[];
  error?: string;
}

export interface RecentData {
  state: LoadState;
  account: string;
  posts: RecentPost[];
  access: Access;
  loadedAt: number;
  error?: string;
  unsupported?: boolean;
}

export interface BestData {
  state: LoadState;
  account: string;
  suggestions: BestTimeSuggestion[];
  timezone: string;
  totalPosts: number;
  error?: string;
}

export interface DesignsData {
  state: LoadState;
  list: LocalProjectSummary[];
  thumbs: Record<string, string>;
}

export interface PlanState {
  owner: string;
  accounts: AccountsData;
  accountId: string;
  recent: RecentData;
  best: BestData;
  designs: DesignsData;
  load(workspace: string, viewer: string, force?: boolean): Promise<void>;
  selectAccount(workspace: string, viewer: string, accountId: string): Promise<void>;
  loadDesigns(): Promise<void>;
  clear(): void;
}

export interface PlanDeps {
  storage: KeyValueStorage;
  now: () => number;
  accounts: (workspace: string) => Promise<unknown>;
  bestTimes: (workspace: string, accountId: string) => Promise<unknown>;
  recentMedia: (workspace: string, accountId: string, limit: number) => Promise<unknown>;
  listProjects: () => Promise<LocalProjectSummary[]>;
  /** The active page's thumbnail of the design, if it has one. */
  designThumb: (design: LocalProjectSummary) => Promise<string | undefined>;
}

const idleAccounts = (): AccountsData => ({ state: 'idle', list: [] });
const idleRecent = (): RecentData => ({ state: 'idle', account: '', posts: [], access: 'not_granted', loadedAt: 0 });
const idleBest = (): BestData => ({ state: 'idle', account: '', suggestions: [], timezone: DEFAULT_ZONE, totalPosts: 0 });

export const accountIdOf = (account: SocialAccount) => (account.id === undefined || account.id === null ? '' : String(account.id));

function readRemembered(storage: KeyValueStorage): Record<string, string> {
  try {
    const value: unknown = JSON.parse(storage.getItem(PLAN_ACCOUNT_KEY) ?? '{}');
    return isObject(value) ? (Object.fromEntries(Object.entries(value).filter(([, v]) => typeof v === 'string')) as Record<string, string>) : {};
  } catch {
    return {};
  }
}

export function createPlanStore(deps: PlanDeps): UseBoundStore<StoreApi<PlanState>> {
  const remember = (workspace: string, accountId: string) => {
    const map = readRemembered(deps.storage);
    map[workspace] = accountId;
    try {
      deps.storage.setItem(PLAN_ACCOUNT_KEY, JSON.stringify(map));
    } catch {
      // the choice stays for this run
    }
  };

  return create<PlanState>()((set, get) => {
    const current = (owner: string, account?: string) => get().owner === owner && (account === undefined || get().accountId === account);

    async function loadAccountData(workspace: string, owner: string, account: string, force: boolean): Promise<void> {
      if (!account) return;
      const now = deps.now();
      const work: Promise<void>[] = [];
      const { recent, best } = get();
      const recentFresh = recent.state === 'ready' && recent.account === account && now - recent.loadedAt < RECENT_REUSE_MS;
      if (force || !recentFresh) {
        const keep = recent.account === account ? recent : { ...idleRecent(), account };
        set({ recent: { ...keep, state: 'loading' } });
        work.push(
          deps.recentMedia(workspace, account, RECENT_LIMIT).then(
            (answer) => {
              if (!current(owner, account)) return;
              set({ recent: { state: 'ready', account, ...readRecentMedia(answer), loadedAt: deps.now() } });
            },
            (error) => {
              if (!current(owner, account)) return;
              const code = codeOf(error);
              const unsupported = code === 'ksErr.unsupported';
              const before = get().recent;
              set({
                recent: { ...before, account, state: unsupported ? 'ready' : 'error', error: code, loadedAt: deps.now(), ...(unsupported ? { unsupported: true } : {}) },
              });
            },
          ),
        );
      }
      if (force || best.account !== account || best.state === 'error' || best.state === 'idle') {
        const keep = best.account === account ? best : { ...idleBest(), account };
        set({ best: { ...keep, state: 'loading' } });
        work.push(
          deps.bestTimes(workspace, account).then(
            (answer) => {
              if (!current(owner, account)) return;
              const a = isObject(answer) ? answer : {};
              set({
                best: {
                  state: 'ready',
                  account,
                  suggestions: Array.isArray(a.suggestions) ? (a.suggestions as BestTimeSuggestion[]) : [],
                  timezone: typeof a.timezone === 'string' && a.timezone !== '' ? a.timezone : DEFAULT_ZONE,
                  totalPosts: typeof a.totalPosts === 'number' && Number.isFinite(a.totalPosts) ? a.totalPosts : 0,
                },
              });
            },
            (error) => {
              if (!current(owner, account)) return;
              set({ best: { ...idleBest(), account, state: 'error', error: codeOf(error) } });
            },
          ),
        );
      }
      await Promise.all(work);
    }

    return {
      owner: '',
      accounts: idleAccounts(),
      accountId: '',
      recent: idleRecent(),
      best: idleBest(),
      designs: { state: 'idle', list: [], thumbs: {} },

      async load(workspace, viewer, force = false) {
        if (!workspace) return;
        const owner = ownerKey(workspace, viewer);
        if (get().owner !== owner) set({ owner, accounts: idleAccounts(), accountId: '', recent: idleRecent(), best: idleBest() });
        if (get().accounts.state === 'loading') return;
        if (force || get().accounts.state !== 'ready') {
          set({ accounts: { ...get().accounts, state: 'loading', error: undefined } });
          let answer: unknown;
          try {
            answer = await deps.accounts(workspace);
          } catch (error) {
            if (get().owner === owner) set({ accounts: { state: 'error', list: [], error: codeOf(error) }, accountId: '' });
            return;
          }
          if (get().owner !== owner) return;
          const entries = isObject(answer) && Array.isArray(answer.instagram) ? answer.instagram : [];
          const list = sortAccounts(
            entries.filter((a): a is SocialAccount => isObject(a) && (a.provider === undefined || a.provider === null)),
            deps.now(),
          );
          const ids = list.map(accountIdOf);
          const candidate = get().accountId || readRemembered(deps.storage)[workspace] || '';
          const accountId = ids.includes(candidate) ? candidate : (ids[0] ?? '');
          set({ accounts: { state: 'ready', list }, accountId });
        }
        await loadAccountData(workspace, owner, get().accountId, force);
      },

      async selectAccount(workspace, viewer, accountId) {
        const owner = ownerKey(workspace, viewer);
        if (get().owner !== owner || !get().accounts.list.some((a) => accountIdOf(a) === accountId)) return;
        remember(workspace, accountId);
        set({ accountId, recent: idleRecent(), best: idleBest() });
        await loadAccountData(workspace, owner, accountId, false);
      },

      async loadDesigns() {
        if (get().designs.state === 'loading') return;
        set({ designs: { ...get().designs, state: 'loading' } });
        let list: LocalProjectSummary[];
        try {
          const all = await deps.listProjects();
          list = (Array.isArray(all) ? all : []).filter(isPlanDesign).sort((a, b) => b.updatedAt - a.updatedAt);
        } catch {
          set({ designs: { state: 'ready', list: [], thumbs: {} } });
          return;
        }
        set({ designs: { ...get().designs, state: 'ready', list } });
        const known = get().designs.thumbs;
        const wanted = list.slice(0, THUMBS_READ).filter((d) => !known[d.id]);
        const found = await Promise.all(wanted.map((d) => deps.designThumb(d).then((t) => [d.id, t] as const, () => [d.id, undefined] as const)));
        const thumbs = { ...get().designs.thumbs };
        for (const [id, thumb] of found) if (thumb) thumbs[id] = thumb;
        set({ designs: { ...get().designs, thumbs } });
      },

      clear() {
        set({ owner: '', accounts: idleAccounts(), accountId: '', recent: idleRecent(), best: idleBest() });
      },
    };
  });
}

// ---------------------------------------------------------------- the results cache

export interface ResultsEntry {
  results?: PostResults;
  loading: boolean;
  loadedAt: number;
  error?: string;
}

export interface ResultsState {
  owner: string;
  byPost: Record<string, ResultsEntry>;
  load(workspace: string, viewer: string, postId: string, force?: boolean): Promise<void>;
  loadMany(workspace: string, viewer: string, postIds: readonly string[], force?: boolean): Promise<void>;
  clear(): void;
}

export interface ResultsDeps {
  now: () => number;
  insights: (workspace: string, postId: string) => Promise<unknown>;
}

export function createResultsCache(deps: ResultsDeps): UseBoundStore<StoreApi<ResultsState>> {
  return create<ResultsState>()((set, get) => {
    const patch = (id: string, entry: ResultsEntry) => set({ byPost: { ...get().byPost, [id]: entry } });
    return {
      owner: '',
      byPost: {},

      async load(workspace, viewer, postId, force = false) {
        if (!workspace || !postId) return;
        const owner = ownerKey(workspace, viewer);
        if (get().owner !== owner) set({ owner, byPost: {} });
        const before = get().byPost[postId];
        if (before?.loading) return;
        if (!force && before && !before.error && deps.now() - before.loadedAt < RESULTS_REUSE_MS) return;
        patch(postId, { ...(before?.results ? { results: before.results } : {}), loading: true, loadedAt: before?.loadedAt ?? 0 });
        try {
          const answer = await deps.insights(workspace, postId);
          if (get().owner !== owner) return;
          const read = readPostResults(answer);
          patch(postId, { ...(read && hasResults(read.results) ? { results: read.results } : {}), loading: false, loadedAt: deps.now() });
        } catch (error) {
          if (get().owner !== owner) return;
          const earlier = get().byPost[postId]?.results;
          patch(postId, { ...(earlier ? { results: earlier } : {}), loading: false, loadedAt: deps.now(), error: resultsErrorText(error) });
        }
      },

      async loadMany(workspace, viewer, postIds, force = false) {
        const ids = [...new Set(postIds.filter((id) => typeof id === 'string' && id !== ''))];
        let next = 0;
        const loader = async () => {
          while (next < ids.length) await get().load(workspace, viewer, ids[next++], force);
        };
        await Promise.all(Array.from({ length: Math.min(RESULT_LOADERS, ids.length) }, loader));
      },

      clear() {
        set({ owner: '', byPost: {} });
      },
    };
  });
}

/** The cached results of this owner; another owner's are never shown. */
const NO_RESULTS: Readonly<Record<string, ResultsEntry>> = Object.freeze({});

export function resultsFor(cache: Pick<ResultsState, 'owner' | 'byPost'>, workspace: string, viewer: string): Readonly<Record<string, ResultsEntry>> {
  return cache.owner === ownerKey(workspace, viewer) ? cache.byPost : NO_RESULTS;
}

// Every change of the cache replaces `byPost`, so the set is made once per change, not once per reader.
const bestOfCache = new WeakMap<object, ReadonlySet<string>>();

/** The draft ids best so far among this owner's cached results. */
export function bestSoFarOf(cache: Pick<ResultsState, 'owner' | 'byPost'>, workspace: string, viewer: string): ReadonlySet<string> {
  const byPost = resultsFor(cache, workspace, viewer);
  let best = bestOfCache.get(byPost);
  if (!best) {
    best = bestSoFar(Object.fromEntries(Object.entries(byPost).map(([id, e]) => [id, e.results])));
    bestOfCache.set(byPost, best);
  }
  return best;
}

// ---------------------------------------------------------------- the application's instances

async function activePageThumb(design: LocalProjectSummary): Promise<string | undefined> {
  const doc = parseDesignDocument(await openProjectFile(design.path), design.title);
  const page = doc.pages.find((p) => p.id === doc.activePageId) ?? doc.pages[0];
  return typeof page?.thumbnail === 'string' && page.thumbnail !== '' ? page.thumbnail : undefined;
}

export const usePlanStore = createPlanStore({
  storage: pageStorage(),
  now: () => Date.now(),
  accounts: (workspace) => ksSocialAccounts(workspace),
  bestTimes: (workspace, accountId) => ksBestTimes(workspace, accountId),
  recentMedia: (workspace, accountId, limit) => ksRecentMedia(workspace, accountId, limit),
  listProjects: () => listLocalProjects(),
  designThumb: activePageThumb,
});

export const useResultsCache = createResultsCache({
  now: () => Date.now(),
  insights: (workspace, postId) => ksPostInsights(workspace, postId),
});

onSignOut(() => {
  usePlanStore.getState().clear();
  useResultsCache.getState().clear();
});
