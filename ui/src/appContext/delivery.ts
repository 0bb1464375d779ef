// The tools' one road to Kestro. It wraps the application's own publishing
// machinery (delivery preparation, the publish flow, the publication list), so
// an agent's send is the send the finish sheet makes and is followed up the
// same way; it adds what agents need: cached accounts, a fingerprint of what is
// about to be sent, small previews and English texts for every failure.
import { textOf, type Language } from '../i18n';
import { finishErrors as svFinishErrors } from '../i18n/catalog/sv/finishErrors';
import { finishErrors as enFinishErrors } from '../i18n/catalog/en/finishErrors';
import {
  ksBestTimes,
  ksCaptionSuggestion,
  ksPostInsights,
  ksRecentMedia,
  ksSocialAccounts,
  ksSocialDelivery,
  ksSocialDrafts,
} from '../ipc';
import type { DesignDocument, DesignPage } from '../project';
import { prepareDelivery, sha256Hex, type DeliveryAsset, type DeliveryRuntime, type PreparedDelivery } from '../publishing/delivery';
import { agentErrorText, normalizeErrorCode } from '../publishing/errors';
import { errorCodeOf, publicPostUrl, sendDelivery, type DeliveryState, type SendAction, type SendRequest, type SendResult } from '../publishing/flow';
import { NEVER, newPublicationJob, previousDraftFor, readDraft, usePublications, markApprovalWorkspace, type PublicationJob, type SocialDraft } from '../publishing/jobs';
import { nextBestTimes, planEntries, type PlanEntry } from '../publishing/plan';
import { readPostResults, readRecentMedia, recentPostsForAgent, resultsForAgent, RECENT_LIMIT, type AgentRecentPosts, type AgentResults } from '../publishing/planData';
import { normalizeSocialPost } from '../publishing/post';
import { readCaptionSuggestion, type CaptionSuggestion } from '../finish/postText';
import { deliveryStatus } from '../publishing/flow';
import { ToolError } from '../mcpTools/toolError';
import { translateForAgent } from './translation';
import type { ToolRender } from './index';

export type Provider = 'instagram' | 'tiktok' | 'youtube';

export interface SocialAccountRef {
  id: string;
  name: string;
  provider: Provider;
}

export interface DeliveryRequest {
  document: DesignDocument;
  action: SendAction;
  workspace: string;
  accountId?: string;
  scheduledAt?: string;
}

export interface PreparedItem {
  pageId: string;
  path: string;
  width: number;
  height: number;
  mimeType: 'video/mp4' | 'image/jpeg';
}

export interface PreviewImage {
  data: string;
  mimeType: 'image/jpeg';
  width: number;
  height: number;
}

export interface PreparedSend {
  contentHash: string;
  handoffKey: string;
  fingerprint: string;
  documentId: string;
  title: string;
  format: PreparedDelivery['format'];
  caption: string;
  firstComment?: string;
  altTexts: string[];
  action: SendAction;
  workspace: string;
  accountId?: string;
  scheduledAt?: string;
  items: PreparedItem[];
  itemHashes: string[];
  previews: PreviewImage[];
  warnings: string[];
  fittedPages?: number;
  preparedAt: number;
}

export interface DeliveryReceipt {
  postId: string;
  status: string;
  summary: string;
  urls: string[];
  scheduledAt?: string;
  updated?: true;
  replacedBecause?: 'content_changed' | 'draft_locked';
  /** Kestro's state of the post, for the person's own status line. */
  state: DeliveryState;
}

export interface BestTimeSlotAnswer {
  weekday: string;
  hour: number;
  score: number;
  posts: number;
  next: string | null;
}

export type BestTimesAnswer =
  | { access: 'not_granted' }
  | { access: 'granted'; timezone: string; totalPosts: number; slots: BestTimeSlotAnswer[] };

export interface PostStatus {
  postId: string;
  status: string;
  summary: string;
  scheduledAt?: string;
  publishedAt?: string;
  permalink?: string;
  targets: { provider: string; status: string; error?: string; url?: string }[];
  error?: string;
}

export interface CaptionRequest {
  mode: string;
  topic?: string;
  draft?: string;
  tone?: string;
  target: 'sv' | 'en';
}

export interface DeliveryAdapter {
  accounts(workspace: string): Promise<SocialAccountRef[]>;
  suggestCaption(workspace: string, request: CaptionRequest): Promise<CaptionSuggestion>;
  bestTimes(workspace: string, accountId: string): Promise<BestTimesAnswer>;
  fingerprint(request: DeliveryRequest): Promise<string>;
  prepare(request: DeliveryRequest): Promise<PreparedSend>;
  deliver(prepared: PreparedSend, options: { confirmed: boolean }): Promise<DeliveryReceipt>;
  /** Kestro's social drafts of the workspace, 25 a page, at most 100. */
  drafts(workspace: string): Promise<unknown[]>;
  /** This device's publication jobs and the workspace's drafts as the plan's entries. */
  planEntries(workspace: string): Promise<PlanEntry[]>;
  /** The account's most recent Instagram media; failures carry the insight texts. */
  recentPosts(workspace: string, accountId: string): Promise<AgentRecentPosts>;
  /** One post's results; an answer that cannot be read counts as not shared. */
  postResults(workspace: string, postId: string): Promise<AgentResults>;
  status(postId: string, workspace: string): Promise<PostStatus>;
}

/** The Kestro calls the adapter makes; by default the native commands. */
export interface DeliveryApi {
  socialAccounts(workspace: string): Promise<unknown>;
  captionSuggestion(workspace: string, request: CaptionRequest): Promise<unknown>;
  bestTimes(workspace: string, accountId: string): Promise<unknown>;
  socialDrafts(workspace: string, limit: number, cursor: string | undefined): Promise<unknown>;
  recentMedia(workspace: string, accountId: string, limit: number): Promise<unknown>;
  postInsights(workspace: string, postId: string): Promise<unknown>;
  delivery(id: string, workspace: string): Promise<DeliveryState>;
}

export const nativeDeliveryApi: DeliveryApi = {
  socialAccounts: (workspace) => ksSocialAccounts(workspace),
  captionSuggestion: (workspace, request) => ksCaptionSuggestion(workspace, { ...request }),
  bestTimes: (workspace, accountId) => ksBestTimes(workspace, accountId),
  socialDrafts: (workspace, limit, cursor) => ksSocialDrafts(workspace, limit, cursor),
  recentMedia: (workspace, accountId, limit) => ksRecentMedia(workspace, accountId, limit),
  postInsights: (workspace, postId) => ksPostInsights(workspace, postId),
  delivery: (id, workspace) => ksSocialDelivery<DeliveryState>(id, workspace, undefined),
};

/** Where a reel is staged: the MCP delivery folders. */
export interface DeliverySink {
  folder(key: string): Promise<string>;
  write(key: string, name: string, bytes: Uint8Array): Promise<string>;
}

type JobStore = Pick<ReturnType<typeof usePublications.getState>, 'jobs' | 'dismissed' | 'enqueue' | 'remove'>;

export interface DeliveryDeps {
  render: Pick<ToolRender, 'reelVideo'>;
  sink: DeliverySink;
  api?: DeliveryApi;
  runtime?: () => Promise<DeliveryRuntime>;
  prepare?: typeof prepareDelivery;
  send?: (request: SendRequest) => Promise<SendResult>;
  thumbnail?: (path: string, edge: number) => Promise<string | undefined>;
  jobs?: () => JobStore;
  markApproval?: (workspace: string) => void;
  /** The open cloud project, when there is one. */
  cloudProject?: () => { id: string; workspaceId: string; revision: number } | null;
  workspaceName?: (workspace: string) => string | undefined;
  now?: () => number;
}

export const ACCOUNTS_FRESH_MS = 60_000;
export const PREVIEW_EDGE = 360;
export const FIRST_CHECK_MS = 15_000;
const DRAFT_PAGE = 25;
const DRAFT_PAGES = 4;
const FEED_RATIO = 0.8;

export const PREVIEW_GONE =
  'This preview is no longer available in Pixmora. Call publish_to_quarn again without confirmed for a fresh preview.';
export const NEEDS_APPROVAL = "Scheduling and publishing need the person's approval.";

// ---------------------------------------------------------------- texts for agents

/** The general mapping: a delivery error's code or a message reduced to a known key. */
export function agentText(error: unknown): string {
  const raw = errorCodeOf(error).replace(/^\s*Error:\s*/u, '');
  const code = normalizeErrorCode(raw);
  return agentErrorText(code);
}

const INSIGHT_TEXTS: Readonly<Record<string, string>> = {
  'ksErr.unsupported': 'This Kestro server does not offer this yet. Tell the person it is not available; do not retry and do not guess.',
  not_published: 'The post is not published yet, so it has no results.',
  insights_unavailable: 'Instagram has no results for this post yet. They usually appear within a few hours of publishing.',
  not_found: 'Kestro has no such post in this workspace. Use a postId from get_plan or get_publish_status.',
};

/** The code a failed Kestro call carried, for texts in the person's language. */
export function failureCode(error: unknown): string {
  const code = (error as { code?: unknown } | null)?.code;
  return typeof code === 'string' ? code : errorCodeOf(error);
}

export function insightText(error: unknown): string {
  const code = normalizeErrorCode(errorCodeOf(error).replace(/^\s*Error:\s*/u, ''));
  return INSIGHT_TEXTS[code] ?? agentErrorText(code);
}

/** An insight read that failed: a plain error with the agent's text, kept per post by the tools. */
async function insightRead<T>(work: Promise<T>): Promise<T> {
  try {
    return await work;
  } catch (error) {
    if (error instanceof ToolError) throw error;
    throw new Error(insightText(error));
  }
}

const GENERIC_UNKNOWN = (code: string) => `Kestro answered "${code}".`;

/** What the agent reads for one blocker of the preparation. */
export function blockerText(blocker: { code: string; message: string }): string {
  switch (blocker.code) {
    case 'story_one_page':
      return 'A 9:16 page goes as a story, and a story is one page. Send each 9:16 page as its own one-page design, make a reel with carousel_to_reel, or use a 4:5 design.';
    case 'reel_requires_video':
      return "The post format is 'reel' but the design has no reel. Make one with carousel_to_reel, or set the format to carousel or post with set_social_post.";
    case 'too_many_pages':
    case 'too_many_pages_app':
      return 'Direct publishing takes at most 10 pages. Split the design or save the images with export_images and post manually.';
    case 'image_too_large': {
      const page = /(?:Sida|Page) (\d+)/u.exec(blocker.message);
      return `${page ? `Page ${page[1]}` : 'A page'} is larger than 8 MB as JPEG. Simplify it (fewer or smaller photos) and try again.`;
    }
    case 'empty':
    case 'no_media':
      return 'The design has no pages to send.';
    case 'social_invalid': {
      const translated = translateForAgent(blocker.message);
      return translated !== blocker.message ? translated : `The post text breaks one of Instagram's limits: ${blocker.message}`;
    }
    default: {
      const general = agentErrorText(blocker.code);
      if (general !== GENERIC_UNKNOWN(blocker.code)) return general;
      const translated = translateForAgent(blocker.message);
      return translated !== blocker.message ? translated : `Kestro cannot take this post as it is: ${blocker.message}`;
    }
  }
}

// The warnings of the preparation in English: the catalogue's text in either
// language, with its placeholders as the parts to carry over.
type WarningRule = { key: string; english: (values: Record<string, string>) => string };

const WARNING_RULES: readonly WarningRule[] = [
  { key: 'finish.delivery.containedImage', english: (v) => `The image is ${v.shape} and is sent as 4:5 with the page background around it (not cropped).` },
  { key: 'finish.delivery.containedPage', english: (v) => `Page ${v.n} is ${v.shape} and is sent as 4:5 with the page background around it (not cropped).` },
  { key: 'finish.delivery.noAltTextStories', english: () => 'Instagram has no alt text for stories, so it is not sent (it stays in the design).' },
  { key: 'finish.delivery.noAltTextReels', english: () => 'Instagram has no alt text for reels, so it is not sent (it stays in the design).' },
  { key: 'finish.delivery.altTextAllImages', english: () => 'The alt text is sent with every image in the carousel (Kestro keeps one per post).' },
  { key: 'finish.delivery.storyNoComment', english: () => 'A story has no comments, so the first comment is not sent.' },
  { key: 'finish.delivery.storyNoCollaborators', english: () => 'A story takes no collaborators, so they are not sent.' },
  { key: 'finish.delivery.videoNotVertical', english: () => 'The video is not 9:16; Instagram shows it with bars in Reels.' },
];

const escapeRegExp = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

function warningMatcher(template: string): { pattern: RegExp; names: string[] } {
  const names: string[] = [];
  const source = template
    .split(/(\{[A-Za-z0-9_]+\})/u)
    .map((part) => {
      const name = /^\{([A-Za-z0-9_]+)\}$/u.exec(part);
      if (!name) return escapeRegExp(part);
      names.push(name[1]);
      return '(.+?)';
    })
    .join('');
  return { pattern: new RegExp(`^${source}$`, 'u'), names };
}

const LANGUAGES: readonly Language[] = ['sv', 'en'];
// A warning may come in either language, whichever the page speaks (the page reads only its own language's texts).
const WARNING_TEXTS = { sv: svFinishErrors, en: enFinishErrors };

export function englishWarning(warning: string): string {
  const text = warning.trim();
  for (const rule of WARNING_RULES) {
    for (const language of LANGUAGES) {
      const { pattern, names } = warningMatcher(textOf(rule.key, language, WARNING_TEXTS));
      const m = pattern.exec(text);
      if (!m) continue;
      const values: Record<string, string> = {};
      names.forEach((name, i) => (values[name] = m[i + 1]));
      return rule.english(values);
    }
  }
  return translateForAgent(text);
}

// ---------------------------------------------------------------- accounts

const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);
const filled = (v: unknown): v is string => typeof v === 'string' && v.trim() !== '';
const NAME_FIELDS = ['ig_username', 'instagram_username', 'username', 'user_name', 'handle', 'display_name', 'name', 'slug'] as const;

function accountRef(value: unknown, fallbackProvider: Provider): SocialAccountRef | null {
  if (!isRecord(value) || value.is_active !== true) return null;
  const id = typeof value.id === 'string' || typeof value.id === 'number' ? String(value.id) : '';
  if (id === '') return null;
  const name = NAME_FIELDS.map((f) => value[f]).find(filled)?.trim() ?? id;
  const provider = value.provider === 'tiktok' || value.provider === 'youtube' || value.provider === 'instagram' ? value.provider : fallbackProvider;
  return { id, name, provider };
}

export function readAccounts(answer: unknown): SocialAccountRef[] {
  const lists = isRecord(answer) ? answer : {};
  const take = (list: unknown, provider: Provider) => (Array.isArray(list) ? list.map((a) => accountRef(a, provider)).filter((a): a is SocialAccountRef => !!a) : []);
  return [...take(lists.instagram, 'instagram'), ...take(lists.channels, 'instagram')];
}

// ---------------------------------------------------------------- the fingerprint

export async function requestFingerprint(request: DeliveryRequest): Promise<string> {
  const { document } = request;
  const value = [
    document.id,
    document.title,
    document.pages.map((p) => [p.id, p.doc.w, p.doc.h, p.canvas, p.motion ?? null]),
    normalizeSocialPost(document.social) ?? null,
    document.reel ?? null,
    request.action,
    request.accountId ?? '',
    request.scheduledAt ?? '',
    request.workspace,
  ];
  return sha256Hex(JSON.stringify(value));
}

// ---------------------------------------------------------------- page backgrounds

/** The page's background fill object colour, else the canvas background when it is a colour text. */
export function toolPageBackground(page: Pick<DesignPage, 'canvas'>): string | null {
  try {
    const parsed = JSON.parse(page.canvas) as { objects?: unknown; background?: unknown };
    const fill = Array.isArray(parsed.objects)
      ? parsed.objects.find((o): o is { fill?: unknown } => isRecord(o) && o.pxmKind === 'bgfill')
      : undefined;
    if (fill && filled(fill.fill)) return fill.fill.trim();
    return filled(parsed.background) ? parsed.background.trim() : null;
  } catch {
    return null;
  }
}

// ---------------------------------------------------------------- statuses

const WEEKDAYS = ['Sunday', 'Monday', 'Tuesday', 'Wednesday', 'Thursday', 'Friday', 'Saturday'];
const https = (v: unknown): v is string => typeof v === 'string' && v.startsWith('https://');

/** One English line about a delivery state. */
export function deliverySummaryLine(state: DeliveryState | null | undefined, now = Date.now()): string {
  const post = state?.post ?? {};
  const status = deliveryStatus(state, now);
  const link = publicPostUrl(state);
  if (post.status === 'review') return 'Waiting for approval by an owner or admin in Kestro.';
  switch (status) {
    case 'published':
      return link ? `Published on Instagram: ${link}` : 'Published on Instagram.';
    case 'failed': {
      const why = filled(post.error_msg) ? `: ${post.error_msg.trim()}` : '.';
      return `Publishing failed${why}`;
    }
    case 'scheduled':
      return filled(post.scheduled_at) ? `Scheduled in Kestro for ${post.scheduled_at}.` : 'Scheduled in Kestro.';
    case 'publishing':
      return 'Being published on Instagram now.';
    case 'queued':
      return 'Queued for publishing in Kestro.';
    default:
      return 'Saved as a private draft in Kestro; nothing is published.';
  }
}

function targetOf(value: unknown) {
  const t = isRecord(value) ? value : {};
  const error = filled(t.error_message) ? t.error_message : filled(t.error) ? t.error : filled(t.error_code) ? t.error_code : undefined;
  const url = https(t.post_url) ? t.post_url : https(t.url) ? t.url : undefined;
  return {
    provider: typeof t.provider === 'string' ? t.provider : 'instagram',
    status: typeof t.status === 'string' ? t.status : '',
    ...(error !== undefined ? { error } : {}),
    ...(url !== undefined ? { url } : {}),
  };
}

export function postStatusOf(postId: string, state: DeliveryState, now = Date.now()): PostStatus {
  const post = state?.post ?? {};
  const targets = Array.isArray(state?.targets) ? state.targets.map(targetOf) : [];
  const own = https(post.post_url) ? post.post_url : undefined;
  const firstInstagram = targets.find((t) => t.provider === 'instagram' && t.url)?.url;
  const permalink = own ?? firstInstagram;
  return {
    postId,
    status: typeof post.status === 'string' ? post.status : deliveryStatus(state, now),
    summary: deliverySummaryLine(state, now),
    ...(filled(post.scheduled_at) ? { scheduledAt: post.scheduled_at } : {}),
    ...(filled(post.published_at) ? { publishedAt: post.published_at } : {}),
    ...(permalink ? { permalink } : {}),
    targets,
    ...(filled(post.error_msg) ? { error: post.error_msg } : {}),
  };
}

// ---------------------------------------------------------------- best times

const granted = (answer: unknown) => isRecord(answer) && answer.ai_access === 'granted';

export function readBestTimes(answer: unknown, now: number): BestTimesAnswer {
  if (!granted(answer)) return { access: 'not_granted' };
  const a = answer as Record<string, unknown>;
  const timezone = filled(a.timezone) ? a.timezone : 'Europe/Stockholm';
  const suggestions = Array.isArray(a.suggestions) ? a.suggestions.filter(isRecord) : [];
  return {
    access: 'granted',
    timezone,
    totalPosts: typeof a.totalPosts === 'number' ? a.totalPosts : 0,
    slots: suggestions.map((s) => {
      const dow = typeof s.dow === 'number' ? s.dow : Number(s.dow);
      const hour = typeof s.hour === 'number' ? s.hour : Number(s.hour);
      const next = nextBestTimes([{ dow, hour, score: 0, sample: 0 }], timezone, now, 300_000, 1)[0];
      return {
        weekday: Number.isInteger(dow) && dow >= 0 && dow <= 6 ? WEEKDAYS[dow] : String(s.dow),
        hour,
        score: typeof s.score === 'number' ? s.score : 0,
        posts: typeof s.sample === 'number' ? s.sample : 0,
        next: next ? next.at.toISOString() : null,
      };
    }),
  };
}

// ---------------------------------------------------------------- the adapter

interface Kept {
  build: PreparedDelivery;
}

async function defaultRuntime(): Promise<DeliveryRuntime> {
  const { browserDeliveryRuntime } = await import('../publishing/deliveryRender');
  return browserDeliveryRuntime();
}

async function defaultThumbnail(path: string, edge: number): Promise<string | undefined> {
  const { fileSrc, thumbnailJpeg } = await import('../publishing/deliveryRender');
  return thumbnailJpeg(fileSrc(path), edge);
}

const base64Of = (dataUrl: string) => dataUrl.slice(dataUrl.indexOf(',') + 1);

export function createDeliveryAdapter(deps: DeliveryDeps): DeliveryAdapter {
  const api = deps.api ?? nativeDeliveryApi;
  const now = deps.now ?? Date.now;
  const jobs = deps.jobs ?? (() => usePublications.getState());
  const prepare = deps.prepare ?? prepareDelivery;
  const send = deps.send ?? sendDelivery;
  const thumbnail = deps.thumbnail ?? defaultThumbnail;
  const runtime = deps.runtime ?? defaultRuntime;
  const accountCache = new Map<string, { at: number; list: SocialAccountRef[] }>();
  const accountNames = new Map<string, string>();
  const builds = new WeakMap<PreparedSend, Kept>();

  const mapped = async <T>(work: Promise<T>, text: (error: unknown) => string = agentText): Promise<T> => {
    try {
      return await work;
    } catch (error) {
      if (error instanceof ToolError) throw error;
      const failure = new ToolError(text(error));
      // The code stays with the failure for the person's own text (the approval dialog).
      Object.defineProperty(failure, 'code', { value: normalizeErrorCode(errorCodeOf(error).replace(/^\s*Error:\s*/u, '')) });
      throw failure;
    }
  };

  async function source(document: DesignDocument): Promise<{ asset: DeliveryAsset; runtime: DeliveryRuntime; framed: ReadonlyMap<string, string> }> {
    const base = await runtime();
    if (document.reel) {
      const film = await deps.render.reelVideo(document);
      const key = `reel-${(await sha256Hex(film.mp4)).slice(0, 24)}`;
      await deps.sink.folder(key);
      const path = await deps.sink.write(key, 'reel.mp4', film.mp4);
      const coverPath = await deps.sink.write(key, 'cover.jpg', film.cover);
      return {
        asset: { kind: 'video', path, coverPath, durationSec: film.duration, width: film.width, height: film.height },
        runtime: base,
        framed: new Map(),
      };
    }
    const backgrounds = new Map(document.pages.map((p) => [p.id, toolPageBackground(p)]));
    const framed = new Map<string, string>();
    const withBackgrounds: DeliveryRuntime = {
      ...base,
      renderDocument: async (doc) =>
        (await base.renderDocument(doc)).map((raster) => ({ ...raster, background: backgrounds.get(raster.pageId) ?? raster.background ?? null })),
      // Each page's preview is taken from its frame while it is composed.
      composeJpeg: (raster, frame, background, maxBytes) =>
        base.composeJpeg(raster, frame, background, maxBytes, { edge: PREVIEW_EDGE, take: (url) => framed.set(raster.pageId, url) }),
    };
    return { asset: { kind: 'document', document }, runtime: withBackgrounds, framed };
  }

  async function previewsOf(build: PreparedDelivery, asset: DeliveryAsset, framed: ReadonlyMap<string, string>): Promise<PreviewImage[]> {
    const sources =
      asset.kind === 'video' ? (build.cover ? [build.cover] : []) : build.items.filter((item) => item.kind === 'image');
    // A frame the runtime gave no preview of is read back from its staged file.
    const urls = await Promise.all(
      sources.map((item) => {
        const known = item.kind === 'image' && item.pageId !== undefined ? framed.get(item.pageId) : undefined;
        return known ?? thumbnail(item.path, PREVIEW_EDGE).catch(() => undefined);
      }),
    );
    const previews: PreviewImage[] = [];
    sources.forEach((item, i) => {
      const url = urls[i];
      if (!url) return;
      const scale = Math.min(1, PREVIEW_EDGE / Math.max(item.width, item.height, 1));
      previews.push({ data: base64Of(url), mimeType: 'image/jpeg', width: Math.round(item.width * scale), height: Math.round(item.height * scale) });
    });
    return previews;
  }

  const adapter: DeliveryAdapter = {
    async accounts(workspace) {
      const cached = accountCache.get(workspace);
      if (cached && now() - cached.at < ACCOUNTS_FRESH_MS) return cached.list;
      const list = readAccounts(await api.socialAccounts(workspace));
      for (const account of list) accountNames.set(account.id, account.name);
      accountCache.set(workspace, { at: now(), list });
      return list;
    },

    async suggestCaption(workspace, request) {
      return readCaptionSuggestion(await mapped(api.captionSuggestion(workspace, request)));
    },

    async bestTimes(workspace, accountId) {
      return readBestTimes(await mapped(api.bestTimes(workspace, accountId)), now());
    },

    fingerprint: requestFingerprint,

    async prepare(request) {
      const { document } = request;
      const { asset, runtime: used, framed } = await source(document);
      const cloud = deps.cloudProject?.() ?? null;
      const project = cloud && cloud.id === document.id && cloud.workspaceId === request.workspace ? { id: cloud.id, revision: cloud.revision } : null;
      const build = await prepare(asset, document.social, {
        title: document.title,
        accountId: request.accountId ?? null,
        scheduledAt: request.scheduledAt ?? null,
        project,
        runtime: used,
      });
      if (build.blockers.length > 0) {
        throw new ToolError([...new Set(build.blockers.map(blockerText))].join(' '));
      }
      const pageIdFor = (pageId: string | undefined, index: number) =>
        pageId ?? document.pages[index]?.id ?? document.pages[0]?.id ?? '';
      const fitted =
        build.format === 'carousel' || build.format === 'post'
          ? document.pages.slice(0, build.items.length).filter((p) => Math.abs(p.doc.w / p.doc.h - FEED_RATIO) > 0.01).length
          : 0;
      const firstComment = build.social.firstComment?.trim();
      const prepared: PreparedSend = {
        contentHash: build.contentHash,
        handoffKey: `pixmora:delivery:${request.action === 'draft' ? 'draft' : 'ship'}:${build.contentHash.slice(0, 40)}`,
        fingerprint: await requestFingerprint(request),
        documentId: document.id,
        title: build.title,
        format: build.format,
        caption: build.caption,
        ...(firstComment ? { firstComment } : {}),
        altTexts: [...build.altTexts],
        action: request.action,
        workspace: request.workspace,
        ...(request.accountId ? { accountId: request.accountId } : {}),
        ...(request.scheduledAt ? { scheduledAt: request.scheduledAt } : {}),
        items: build.items.map((item, i) => ({
          pageId: pageIdFor(item.pageId, i),
          path: item.path,
          width: item.width,
          height: item.height,
          mimeType: item.kind === 'video' ? 'video/mp4' : 'image/jpeg',
        })),
        itemHashes: build.items.map((item) => item.sha256),
        previews: await previewsOf(build, asset, framed),
        warnings: build.warnings.map(englishWarning).filter((w) => w.trim() !== ''),
        ...(fitted > 0 ? { fittedPages: fitted } : {}),
        preparedAt: now(),
      };
      builds.set(prepared, { build });
      return prepared;
    },

    async deliver(prepared, { confirmed }) {
      const kept = builds.get(prepared);
      if (!kept) throw new ToolError(PREVIEW_GONE);
      if (prepared.action !== 'draft' && !confirmed) throw new ToolError(NEEDS_APPROVAL);
      const { build } = kept;
      const store = jobs();
      const preview = prepared.previews[0];
      const job = newPublicationJob({
        prepared: build,
        action: prepared.action,
        workspace: prepared.workspace,
        workspaceName: deps.workspaceName?.(prepared.workspace),
        accountId: prepared.accountId ?? null,
        accountName: (prepared.accountId && accountNames.get(prepared.accountId)) || 'Instagram',
        scheduledAt: prepared.scheduledAt ?? null,
        contentHash: prepared.contentHash,
        ...(preview ? { thumb: `data:image/jpeg;base64,${preview.data}` } : {}),
        now: now(),
      });
      const previous = prepared.action === 'draft' ? previousDraftFor(store.jobs, job) : undefined;
      const result = await mapped(
        send({
          prepared: build,
          action: prepared.action,
          scheduledAt: prepared.scheduledAt ?? null,
          accountId: prepared.accountId ?? null,
          confirmed,
          contentHash: prepared.contentHash,
          workspace: prepared.workspace,
          now: now(),
          ...(previous ? { previousDraft: { postId: previous.postId, coverSha256: previous.coverSha256, written: previous.written } } : {}),
        }),
      );
      const at = now();
      const recorded: PublicationJob = { ...job, postId: result.postId, urls: result.urls, attempts: 0, updatedAt: at };
      if (prepared.action === 'draft') {
        if (result.updated && previous && previous.jobId !== job.id) store.remove(previous.jobId);
        await store.enqueue({
          ...recorded,
          status: 'draft',
          nextAt: NEVER,
          ...(result.updated ? { updatedDraft: true } : {}),
          ...(result.replacedBecause ? { replacedDraft: result.replacedBecause } : {}),
        });
      } else if (result.awaitingApproval) {
        (deps.markApproval ?? markApprovalWorkspace)(prepared.workspace);
        await store.enqueue({ ...recorded, status: 'draft', forApproval: true, nextAt: NEVER });
      } else {
        await store.enqueue({ ...recorded, status: deliveryStatus(result.state, at), nextAt: at + FIRST_CHECK_MS });
      }
      const post = result.state?.post ?? {};
      const status = result.awaitingApproval ? 'review' : typeof post.status === 'string' ? post.status : deliveryStatus(result.state, at);
      const state: DeliveryState = result.awaitingApproval ? { ...result.state, post: { ...post, status: 'review' } } : result.state;
      return {
        postId: result.postId,
        status,
        summary: deliverySummaryLine(state, at),
        urls: result.urls,
        ...(filled(post.scheduled_at) ? { scheduledAt: post.scheduled_at } : {}),
        ...(result.updated ? { updated: true as const } : {}),
        ...(result.replacedBecause ? { replacedBecause: result.replacedBecause } : {}),
        state,
      };
    },

    async drafts(workspace) {
      const drafts: unknown[] = [];
      let cursor: string | undefined;
      for (let page = 0; page < DRAFT_PAGES; page++) {
        const answer = await mapped(api.socialDrafts(workspace, DRAFT_PAGE, cursor));
        const a = isRecord(answer) ? answer : {};
        if (Array.isArray(a.drafts)) drafts.push(...a.drafts);
        cursor = filled(a.next_cursor) ? a.next_cursor : undefined;
        if (!cursor) break;
      }
      return drafts.slice(0, DRAFT_PAGE * DRAFT_PAGES);
    },

    async planEntries(workspace) {
      const drafts = (await adapter.drafts(workspace)).map(readDraft).filter((d): d is SocialDraft => !!d);
      const { jobs: list, dismissed } = jobs();
      return planEntries(list, drafts, workspace, dismissed);
    },

    async recentPosts(workspace, accountId) {
      return recentPostsForAgent(readRecentMedia(await insightRead(api.recentMedia(workspace, accountId, RECENT_LIMIT))));
    },

    async postResults(workspace, postId) {
      return resultsForAgent(readPostResults(await insightRead(api.postInsights(workspace, postId)))) ?? { access: 'not_granted' };
    },

    async status(postId, workspace) {
      return postStatusOf(postId, await mapped(api.delivery(postId, workspace)), now());
    },
  };
  return adapter;
}
