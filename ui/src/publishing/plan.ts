// The plan's model, free of any view: which Instagram accounts can publish and
// in which order they are offered, an account's best posting times turned into
// concrete instants in the account's own time zone, this device's jobs and the
// Kestro drafts merged into the tiles of the profile grid, the week plan, the
// check whether two scheduled posts may swap times, and the plan for agents.
import { localeTag, translate } from '../i18n';
import type { LocalProjectSummary } from '../ipc/types';
import { knownPublishError } from './errors';
import { isCancellable, isFinished, type PublicationJob, type SocialDraft, type SocialDraftTarget } from './jobs';

export const DEFAULT_ZONE = 'Europe/Stockholm';
export const BEST_TIME_LEAD_MS = 300_000;
export const BEST_TIME_COUNT = 3;
const DAY_MS = 86_400_000;
// 7 January 2024 was a Sunday: the weekday of a slot label is this date plus `dow` days.
const LABEL_SUNDAY = Date.UTC(2024, 0, 7);
const WEEKDAYS = ['Sun', 'Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat'];

export interface SocialAccount {
  id?: string | number;
  is_active?: boolean;
  publish_engine?: unknown;
  ig_user_id?: unknown;
  ig_token_expires_at?: unknown;
  ig_username?: unknown;
  instagram_username?: unknown;
  username?: unknown;
  display_name?: unknown;
  name?: unknown;
  slug?: unknown;
  avatar_url?: unknown;
  provider?: unknown;
  [field: string]: unknown;
}

export type Readiness = { ok: true } | { ok: false; reason: string };

export interface BestTimeSuggestion {
  dow: unknown;
  hour: unknown;
  score?: unknown;
  sample?: unknown;
}

export interface BestTimes {
  suggestions?: BestTimeSuggestion[];
  timezone?: string;
  totalPosts?: number;
  ai_access?: string;
}

export interface BestTimeSlot {
  label: string;
  at: Date;
  dow: number;
  hour: number;
}

export interface ZonedParts {
  year: number;
  month: number;
  day: number;
  hour: number;
  minute: number;
  weekday: number;
}

// ---------------------------------------------------------------- accounts

function readableTime(value: unknown): number | null {
  if (typeof value === 'number') return Number.isFinite(value) ? value : null;
  if (typeof value !== 'string' || value.trim() === '') return null;
  const at = Date.parse(value);
  return Number.isNaN(at) ? null : at;
}

export function accountReadiness(account: SocialAccount, now: number | Date = Date.now()): Readiness {
  const at = typeof now === 'number' ? now : now.getTime();
  if (account.is_active === false) return { ok: false, reason: translate('finish.account.paused') };
  if (typeof account.publish_engine === 'string' && account.publish_engine !== 'meta-direct')
    return { ok: false, reason: translate('finish.account.reconnect') };
  if (account.ig_user_id === null || account.ig_user_id === undefined) return { ok: false, reason: translate('finish.account.reconnect') };
  const expires = readableTime(account.ig_token_expires_at);
  if (expires !== null && expires < at) return { ok: false, reason: translate('finish.account.tokenExpired') };
  return { ok: true };
}

/** The account's picture, shown only from an https address. */
export function accountAvatar(account: SocialAccount | undefined): string | undefined {
  const url = account?.avatar_url;
  return typeof url === 'string' && url.startsWith('https://') ? url : undefined;
}

const HANDLE_FIELDS = ['ig_username', 'instagram_username', 'username', 'display_name', 'name', 'slug'] as const;

/** The name shown after "@". */
export function accountHandle(account: SocialAccount): string {
  for (const field of HANDLE_FIELDS) {
    const value = account[field];
    if (typeof value === 'string' && value.trim() !== '') return value.trim();
  }
  return 'Instagram';
}

/** Usable accounts first, then by handle in the UI language's collation. */
export function sortAccounts<T extends SocialAccount>(accounts: readonly T[], now: number | Date = Date.now()): T[] {
  const collator = new Intl.Collator(localeTag());
  return accounts
    .map((account) => ({ account, ready: accountReadiness(account, now).ok, handle: accountHandle(account) }))
    .sort((a, b) => (a.ready === b.ready ? collator.compare(a.handle, b.handle) : a.ready ? -1 : 1))
    .map((entry) => entry.account);
}

// ---------------------------------------------------------------- time zones

const formatters = new Map<string, Intl.DateTimeFormat>();
const localeFormatters = new Map<string, Intl.DateTimeFormat>();

/** One formatter per locale, zone and options: making one costs far more than using it. */
function dateFormat(locale: string, options: Intl.DateTimeFormatOptions): Intl.DateTimeFormat {
  const key = `${locale}|${JSON.stringify(options)}`;
  let formatter = localeFormatters.get(key);
  if (!formatter) {
    formatter = new Intl.DateTimeFormat(locale, options);
    localeFormatters.set(key, formatter);
  }
  return formatter;
}

function zoneFormatter(zone: string): Intl.DateTimeFormat {
  const known = formatters.get(zone);
  if (known) return known;
  const formatter = new Intl.DateTimeFormat('en-US', {
    timeZone: zone,
    year: 'numeric',
    month: 'numeric',
    day: 'numeric',
    hour: 'numeric',
    minute: 'numeric',
    hourCycle: 'h23',
    weekday: 'short',
  });
  formatters.set(zone, formatter);
  return formatter;
}

/** The zone itself, or the default for an empty zone or one the platform refuses. */
export function usableZone(zone: unknown): string {
  if (typeof zone !== 'string' || zone.trim() === '') return DEFAULT_ZONE;
  try {
    zoneFormatter(zone);
    return zone;
  } catch {
    return DEFAULT_ZONE;
  }
}

// The parts and texts of recent instants: the plan asks for the same few hundred
// on every render, and each answer costs a formatter call.
const MEMO_LIMIT = 4096;
const partsMemo = new Map<string, Readonly<ZonedParts>>();
const textMemo = new Map<string, string>();

function remembered<T>(memo: Map<string, T>, key: string, make: () => T): T {
  const known = memo.get(key);
  if (known !== undefined) return known;
  const value = make();
  if (memo.size >= MEMO_LIMIT) memo.clear();
  memo.set(key, value);
  return value;
}

export function zonedParts(instant: number | Date, zone: string): Readonly<ZonedParts> {
  const at = typeof instant === 'number' ? instant : instant.getTime();
  return remembered(partsMemo, `${zone}\n${at}`, () => {
    const parts: Record<string, string> = {};
    for (const part of zoneFormatter(usableZone(zone)).formatToParts(at)) parts[part.type] = part.value;
    const hour = Number(parts.hour);
    return Object.freeze({
      year: Number(parts.year),
      month: Number(parts.month),
      day: Number(parts.day),
      hour: hour === 24 ? 0 : hour,
      minute: Number(parts.minute),
      weekday: WEEKDAYS.indexOf(parts.weekday),
    });
  });
}

/** The instant a wall time in the zone stands for; the second pass settles the offset across a clock change. */
export function zonedTime(year: number, month: number, day: number, hour: number, zone: string): number {
  const wanted = Date.UTC(year, month - 1, day, hour);
  let guess = wanted;
  for (let pass = 0; pass < 2; pass++) {
    const p = zonedParts(guess, zone);
    guess += wanted - Date.UTC(p.year, p.month - 1, p.day, p.hour, p.minute);
  }
  return guess;
}

export function slotLabel(dow: number, hour: number): string {
  const locale = localeTag();
  return dateFormat(locale, {
    weekday: 'short',
    hour: locale === 'sv-SE' ? '2-digit' : 'numeric',
    minute: '2-digit',
    timeZone: 'UTC',
  }).format(LABEL_SUNDAY + dow * DAY_MS + hour * 3_600_000);
}

const wholeIn = (value: unknown, min: number, max: number): value is number =>
  typeof value === 'number' && Number.isInteger(value) && value >= min && value <= max;

/** The next concrete times of the top suggestions, each at least `lead` ahead, sorted by time. */
export function nextBestTimes(
  suggestions: readonly BestTimeSuggestion[] | undefined,
  zone: string,
  now: number | Date = Date.now(),
  lead = BEST_TIME_LEAD_MS,
  count = BEST_TIME_COUNT,
): BestTimeSlot[] {
  const at = typeof now === 'number' ? now : now.getTime();
  const tz = usableZone(zone);
  const today = zonedParts(at, tz);
  const seen = new Set<string>();
  const slots: BestTimeSlot[] = [];
  for (const suggestion of suggestions ?? []) {
    if (slots.length >= count) break;
    const { dow, hour } = suggestion;
    if (!wholeIn(dow, 0, 6) || !wholeIn(hour, 0, 23)) continue;
    const pair = `${dow}:${hour}`;
    if (seen.has(pair)) continue;
    seen.add(pair);
    for (let k = 0; k <= 7; k++) {
      const date = new Date(Date.UTC(today.year, today.month - 1, today.day + k));
      const instant = zonedTime(date.getUTCFullYear(), date.getUTCMonth() + 1, date.getUTCDate(), hour, tz);
      if (zonedParts(instant, tz).weekday !== dow || instant < at + lead) continue;
      slots.push({ label: slotLabel(dow, hour), at: new Date(instant), dow, hour });
      break;
    }
  }
  return slots.sort((a, b) => a.at.getTime() - b.at.getTime());
}

// ---------------------------------------------------------------- texts

const FORMAT_KEYS: Record<string, string> = {
  carousel: 'finish.format.carousel',
  post: 'finish.format.post',
  story: 'finish.format.story',
  reel: 'finish.format.reel',
};

export function formatLabel(format: unknown): string {
  const key = typeof format === 'string' && Object.hasOwn(FORMAT_KEYS, format) ? FORMAT_KEYS[format] : FORMAT_KEYS.post;
  return translate(key);
}

export function draftFormatLabel(draft: Pick<SocialDraft, 'format' | 'urls'>): string {
  const format = formatLabel(draft.format);
  const n = draft.urls?.length ?? 0;
  return draft.format === 'carousel' && n > 1 ? translate('finish.draft.formatImages', { format, n }) : format;
}

// ---------------------------------------------------------------- entries and tiles

// Instagram's public web host, as permalinks name it; configuration, not a rule.
export const INSTAGRAM_WEB_HOST = 'instagram.com';
export const SCHEDULED_MARGIN_MS = 60_000;
export const MOVABLE_LEAD_MS = 120_000;
export const WEEK_SLOT_LEAD_MS = 180_000;
export const TAKEN_WITHIN_MS = 3_600_000;
export const MAX_PLAN_DESIGNS = 9;
export const WEEK_RANKED = 4;

export interface PlanEntry {
  key: string;
  job?: PublicationJob;
  draft?: SocialDraft;
  at: number;
}

export type TileSection = 'draft' | 'scheduled' | 'published';
export type TileState = 'local' | 'draft' | 'failed' | 'scheduled' | 'queued' | 'published';
export type DraftState = 'deleted' | 'failed' | 'published' | 'review' | 'returned' | 'draft' | 'scheduled' | 'queued';
export type RescheduleMode = 'replace' | 'again' | 'zovidi';
export type TileFormat = 'carousel' | 'post' | 'story' | 'reel' | 'design' | 'image' | 'video' | 'carousel_album';

/** A post read from the account's Instagram profile. */
export interface RecentPost {
  id: string;
  kind: 'image' | 'video' | 'carousel';
  thumb: string | null;
  permalink: string | null;
  at: number | null;
}

export interface PlanTile {
  key: string;
  section: TileSection;
  state: TileState;
  title: string;
  thumb: string | null;
  format: TileFormat | string;
  at: number | null;
  postId: string | null;
  permalink: string | null;
  accountId: string | null;
  documentId: string | null;
  count: number;
  job?: PublicationJob;
  draft?: SocialDraft;
  local?: LocalProjectSummary;
  mediaId?: string;
  movable: boolean;
  reschedule?: RescheduleMode;
  replacedBy?: string;
}

const textOrNone = (value: unknown): string | undefined => (typeof value === 'string' && value.trim() !== '' ? value.trim() : undefined);

const isInstagramTarget = (t: SocialDraftTarget) => t.provider === 'instagram';
const targetsOf = (draft: SocialDraft) => (Array.isArray(draft.targets) ? draft.targets : []);

function timeOf(value: unknown): number | null {
  if (typeof value === 'number') return Number.isFinite(value) ? value : null;
  if (typeof value !== 'string' || value.trim() === '') return null;
  const at = Date.parse(value);
  return Number.isNaN(at) ? null : at;
}

function entryKeyOf(draft: SocialDraft): string | undefined {
  const id = textOrNone(draft.id) ?? textOrNone(draft.client_handoff_id);
  return id === undefined ? undefined : `quarn:${id}`;
}

/** This device's jobs and the workspace's Kestro drafts as one list, newest first. */
export function planEntries(
  jobs: readonly PublicationJob[],
  drafts: readonly SocialDraft[],
  workspace: string,
  dismissed: readonly string[] = [],
): PlanEntry[] {
  const byId = new Map<string, SocialDraft>();
  for (const draft of drafts) if (typeof draft.id === 'string' && !byId.has(draft.id)) byId.set(draft.id, draft);
  const used = new Set<SocialDraft>();
  const entries: PlanEntry[] = [];
  for (const job of jobs) {
    const entry: PlanEntry = { key: `job:${job.id}`, job, at: job.createdAt };
    const draft = job.workspace === workspace && job.postId ? byId.get(job.postId) : undefined;
    if (draft && !used.has(draft)) {
      entry.draft = draft;
      used.add(draft);
    }
    entries.push(entry);
  }
  const hidden = new Set(dismissed);
  for (const draft of drafts) {
    if (used.has(draft) || draft.delivery_state === 'deleted') continue;
    if ((draft.id && hidden.has(draft.id)) || (draft.client_handoff_id && hidden.has(draft.client_handoff_id))) continue;
    const key = entryKeyOf(draft);
    if (!key) continue;
    entries.push({ key, draft, at: timeOf(draft.handed_over_at) ?? timeOf(draft.updated_at) ?? 0 });
  }
  return entries.map((e, i) => ({ e, i })).sort((a, b) => b.e.at - a.e.at || a.i - b.i).map(({ e }) => e);
}

export function draftState(draft: SocialDraft, now: number = Date.now()): DraftState {
  if (draft.delivery_state === 'deleted') return 'deleted';
  if (draft.delivery_state === 'failed' || draft.status === 'failed' || targetsOf(draft).some((t) => isInstagramTarget(t) && t.status === 'failed'))
    return 'failed';
  if (draft.status === 'published' || textOrNone(draft.published_at)) return 'published';
  if (draft.status === 'review' && draft.delivery_state === 'draft') return 'review';
  if (draft.status === 'rejected') return 'returned';
  if (draft.delivery_state === 'draft') return 'draft';
  const at = timeOf(draft.scheduled_at);
  return at !== null && at > now + SCHEDULED_MARGIN_MS ? 'scheduled' : 'queued';
}

export function draftError(draft: SocialDraft): string | undefined {
  return textOrNone(draft.error) ?? targetsOf(draft).map((t) => textOrNone(t.error)).find((e) => e !== undefined);
}

export function draftTitle(draft: SocialDraft): string {
  const title = textOrNone(draft.title);
  if (title) return title;
  const firstLine = typeof draft.caption === 'string' ? Array.from(draft.caption.split('\n')[0].trim()).slice(0, 60).join('').trim() : '';
  if (firstLine) return firstLine;
  return translate('finish.draft.fromPixmora', { format: formatLabel(draft.format) });
}

export function draftPermalink(draft: SocialDraft): string | undefined {
  const candidates = [draft.post_url, ...targetsOf(draft).filter(isInstagramTarget).map((t) => t.post_url)];
  return candidates.find((u): u is string => typeof u === 'string' && u.startsWith('https://'));
}

const RETURN_NOTE_SHOWN = 140;

export function draftStatusText(draft: SocialDraft, time: (value: string) => string, now: number = Date.now()): string {
  switch (draftState(draft, now)) {
    case 'deleted':
      return translate('finish.draft.deleted');
    case 'failed': {
      const known = knownPublishError(draftError(draft) ?? '');
      return known ? translate('finish.draft.failedKnown', { message: known.message }) : translate('finish.draft.failed');
    }
    case 'published': {
      const at = textOrNone(draft.published_at);
      return at ? translate('finish.draft.publishedAt', { time: time(at) }) : translate('finish.draft.published');
    }
    case 'draft':
      return translate('finish.draft.draft');
    case 'review':
      return translate('finish.draft.review');
    case 'returned': {
      const note = textOrNone(draft.reject_reason);
      if (!note) return translate('finish.draft.returned');
      const chars = Array.from(note);
      const shown = chars.length > RETURN_NOTE_SHOWN ? `${chars.slice(0, RETURN_NOTE_SHOWN).join('').trimEnd()}…` : note;
      return translate('finish.draft.returnedNote', { note: shown });
    }
    case 'scheduled':
      return translate('finish.draft.scheduledAt', { time: time(draft.scheduled_at ?? '') });
    case 'queued':
      return translate(draft.delivery_state === 'locked' ? 'finish.draft.locked' : 'finish.draft.publishingSoon');
  }
}

// A draft's state as a tile shows it: review and returned are drafts on the grid.
function draftTileState(draft: SocialDraft, now: number): TileState | 'deleted' {
  const state = draftState(draft, now);
  return state === 'review' || state === 'returned' ? 'draft' : state;
}

export function tileState(entry: PlanEntry, now: number = Date.now()): TileState | 'deleted' {
  const { job, draft } = entry;
  if (!job) return draft ? draftTileState(draft, now) : 'deleted';
  if (isFinished(job) && job.status !== 'failed' && draft) {
    const known = draftTileState(draft, now);
    if (known !== 'draft') return known;
  }
  switch (job.status) {
    case 'waiting':
    case 'uploading':
    case 'sending':
    case 'draft':
      return job.action === 'draft' ? 'draft' : job.action === 'schedule' ? 'scheduled' : 'queued';
    case 'scheduled':
      return 'scheduled';
    case 'queued':
    case 'publishing':
      return 'queued';
    case 'published':
      return 'published';
    case 'failed':
      return 'failed';
    default:
      return 'draft';
  }
}

export function tileSection(state: TileState): TileSection {
  if (state === 'scheduled' || state === 'queued') return 'scheduled';
  return state === 'published' ? 'published' : 'draft';
}

export function rescheduleMode(job: PublicationJob | undefined, state: TileState): RescheduleMode {
  if (!job || job.action !== 'schedule' || job.replacedBy) return 'zovidi';
  if (isCancellable(job)) return 'replace';
  if (job.postId && job.status === 'scheduled' && state === 'scheduled') return 'again';
  return 'zovidi';
}

const usableThumb = (value: unknown): string | null =>
  typeof value === 'string' && (value.startsWith('https://') || value.startsWith('data:image/')) ? value : null;

export function planTile(entry: PlanEntry, now: number = Date.now()): PlanTile | undefined {
  const state = tileState(entry, now);
  if (state === 'deleted') return undefined;
  const { job, draft } = entry;
  const section = tileSection(state);
  const scheduled = timeOf(job?.scheduledAt) ?? timeOf(draft?.scheduled_at);
  const published = timeOf(draft?.published_at);
  const changed = job?.updatedAt ?? timeOf(draft?.updated_at) ?? timeOf(draft?.handed_over_at);
  let at: number | null;
  if (section === 'scheduled') at = scheduled ?? (state === 'queued' ? now : null);
  else if (section === 'published') at = published ?? (job?.status === 'published' ? job.updatedAt : changed);
  else at = changed;
  const format = job?.format ?? textOrNone(draft?.format) ?? 'post';
  const urls = draft?.urls ?? [];
  const thumb = usableThumb(job?.thumb) ?? (draft ? usableThumb(draft.format === 'reel' ? draft.cover_url : urls[0]) : null);
  const accountId =
    job?.accountId ?? textOrNone(draft?.account_id) ?? (draft ? textOrNone(targetsOf(draft).find(isInstagramTarget)?.account_id) : undefined) ?? null;
  const tile: PlanTile = {
    key: entry.key,
    section,
    state,
    title: textOrNone(job?.title) ?? (draft ? draftTitle(draft) : undefined) ?? translate('finish.plan.untitledPost'),
    thumb,
    format,
    at,
    postId: job?.postId ?? textOrNone(draft?.id) ?? null,
    permalink: job?.permalink ?? (draft ? draftPermalink(draft) : undefined) ?? null,
    accountId,
    documentId: job?.prepared?.documentId ?? textOrNone(draft?.project_id) ?? null,
    count: job?.itemCount ?? (urls.length || 1),
    movable: state === 'scheduled' && at !== null && at > now + MOVABLE_LEAD_MS,
    ...(job ? { job } : {}),
    ...(draft ? { draft } : {}),
    ...(section === 'scheduled' ? { reschedule: rescheduleMode(job, state) } : {}),
    ...(job?.replacedBy ? { replacedBy: job.replacedBy } : {}),
  };
  return tile;
}

export function isPlanDesign(design: Pick<LocalProjectSummary, 'kind'> & { reel?: unknown }): boolean {
  return design.reel === true || design.kind === 'social';
}

export function designTile(design: LocalProjectSummary, thumb?: string | null): PlanTile {
  return {
    key: `local:${design.id}`,
    section: 'draft',
    state: 'local',
    title: textOrNone(design.title) ?? translate('finish.plan.untitledDesign'),
    thumb: thumb ?? null,
    format: design.reel === true ? 'reel' : design.pageCount > 1 ? 'carousel' : 'design',
    at: design.updatedAt,
    postId: null,
    permalink: null,
    accountId: null,
    documentId: design.id,
    count: design.pageCount,
    local: design,
    movable: false,
  };
}

export function instagramTile(post: RecentPost): PlanTile {
  return {
    key: `ig:${post.id}`,
    section: 'published',
    state: 'published',
    title: '',
    thumb: post.thumb,
    format: post.kind === 'carousel' ? 'carousel_album' : post.kind,
    at: post.at,
    postId: null,
    permalink: post.permalink,
    accountId: null,
    documentId: null,
    count: 1,
    mediaId: post.id,
    movable: false,
  };
}

/** One key for the addresses of one Instagram post, whatever form the address takes. */
export function permalinkKey(address: unknown, host: string = INSTAGRAM_WEB_HOST): string | undefined {
  if (typeof address !== 'string' || address.trim() === '') return undefined;
  const text = address.trim();
  try {
    const url = new URL(text);
    const name = url.hostname.toLowerCase().replace(/^www\./, '');
    if ((url.protocol === 'https:' || url.protocol === 'http:') && name === host.toLowerCase()) {
      const parts = url.pathname.split('/').filter((p) => p !== '');
      const at = parts.length >= 2 && /^(p|reels?|tv)$/i.test(parts[0]) ? 0 : parts.length >= 3 && /^(p|reels?|tv)$/i.test(parts[1]) ? 1 : -1;
      if (at >= 0) return `ig:${parts[at + 1]}`;
    }
  } catch {
    // not an address: compared as text below
  }
  return text.replace(/[?#].*$/s, '').replace(/\/+$/, '').toLowerCase() || undefined;
}

export interface PlanGridInput {
  entries: readonly PlanEntry[];
  designs: readonly LocalProjectSummary[];
  designThumbs?: Readonly<Record<string, string | undefined>> | ReadonlyMap<string, string>;
  recent?: readonly RecentPost[];
  accountId?: string | null;
  now?: number;
  maxDesigns?: number;
}

const SECTION_ORDER: Record<TileSection, number> = { draft: 0, scheduled: 1, published: 2 };

function thumbOf(thumbs: PlanGridInput['designThumbs'], id: string): string | undefined {
  if (!thumbs) return undefined;
  return thumbs instanceof Map ? thumbs.get(id) : (thumbs as Record<string, string | undefined>)[id];
}

export function compareTiles(a: PlanTile, b: PlanTile): number {
  const bySection = SECTION_ORDER[a.section] - SECTION_ORDER[b.section];
  if (bySection) return bySection;
  if (a.section === 'scheduled' && a.state !== b.state) return a.state === 'scheduled' ? -1 : b.state === 'scheduled' ? 1 : 0;
  const byTime = (b.at ?? 0) - (a.at ?? 0);
  if (byTime) return byTime;
  return a.key < b.key ? -1 : a.key > b.key ? 1 : 0;
}

/** The profile grid as it will look: designs and drafts without a time, then scheduled, then published. */
export function planGrid(input: PlanGridInput): PlanTile[] {
  const now = input.now ?? Date.now();
  const account = input.accountId || null;
  const tiles: PlanTile[] = [];
  for (const entry of input.entries) {
    const tile = planTile(entry, now);
    if (!tile) continue;
    if (tile.section !== 'draft' && account && tile.accountId && tile.accountId !== account) continue;
    tiles.push(tile);
  }
  const represented = new Set(tiles.filter((t) => t.state !== 'failed' && t.documentId).map((t) => t.documentId as string));
  const designs = input.designs
    .filter((d) => isPlanDesign(d) && !represented.has(d.id))
    .sort((a, b) => b.updatedAt - a.updatedAt)
    .slice(0, input.maxDesigns ?? MAX_PLAN_DESIGNS);
  for (const design of designs) tiles.push(designTile(design, thumbOf(input.designThumbs, design.id)));
  const published = new Map<string, PlanTile>();
  for (const tile of tiles) {
    const key = tile.section === 'published' ? permalinkKey(tile.permalink) : undefined;
    if (key && !published.has(key)) published.set(key, tile);
  }
  for (const post of input.recent ?? []) {
    const key = permalinkKey(post.permalink);
    const match = key ? published.get(key) : undefined;
    if (match) {
      const i = tiles.indexOf(match);
      const merged: PlanTile = { ...match, mediaId: post.id, thumb: match.thumb ?? post.thumb, at: post.at ?? match.at };
      tiles[i] = merged;
      published.set(key as string, merged);
    } else tiles.push(instagramTile(post));
  }
  return tiles.sort(compareTiles);
}

// ---------------------------------------------------------------- the week

export interface WeekSlot {
  at: number;
  dow: number;
  hour: number;
  rank: number;
  taken: boolean;
}

export interface WeekDay {
  key: string;
  start: number;
  weekday: string;
  date: number;
  month: string;
  today: boolean;
}

let deviceZone: { zone: string; at: number } | null = null;

/** The zone the device's clock shows (read again once a minute). */
export function localZone(now: number = Date.now()): string {
  if (!deviceZone || Math.abs(now - deviceZone.at) > 60_000) deviceZone = { zone: usableZone(new Intl.DateTimeFormat().resolvedOptions().timeZone), at: now };
  return deviceZone.zone;
}

const pad2 = (n: number) => String(n).padStart(2, '0');

function calendarDay(y: number, m: number, d: number): { year: number; month: number; day: number } {
  const date = new Date(Date.UTC(y, m - 1, d));
  return { year: date.getUTCFullYear(), month: date.getUTCMonth() + 1, day: date.getUTCDate() };
}

/** Local midnight of a calendar date (the first hour where a clock change skips midnight). */
function midnightOf(year: number, month: number, day: number, zone: string): number {
  return zonedTime(year, month, day, 0, zone);
}

export function weekBestTimes(
  suggestions: readonly BestTimeSuggestion[] | undefined,
  zone: string,
  from: number,
  to: number,
  { now = Date.now(), taken = [], ranked = WEEK_RANKED }: { now?: number; taken?: readonly number[]; ranked?: number } = {},
): WeekSlot[] {
  const tz = usableZone(zone);
  const picked: { dow: number; hour: number; rank: number }[] = [];
  const seen = new Set<string>();
  for (const s of suggestions ?? []) {
    if (picked.length >= ranked) break;
    if (!wholeIn(s.dow, 0, 6) || !wholeIn(s.hour, 0, 23)) continue;
    const pair = `${s.dow}:${s.hour}`;
    if (seen.has(pair)) continue;
    seen.add(pair);
    picked.push({ dow: s.dow, hour: s.hour, rank: picked.length });
  }
  const start = zonedParts(from, tz);
  const days = Math.ceil((to - from) / DAY_MS) + 1;
  const produced = new Set<number>();
  const slots: WeekSlot[] = [];
  for (let k = -1; k <= days; k++) {
    const date = calendarDay(start.year, start.month, start.day + k);
    const weekday = new Date(Date.UTC(date.year, date.month - 1, date.day)).getUTCDay();
    for (const s of picked) {
      if (s.dow !== weekday) continue;
      const at = zonedTime(date.year, date.month, date.day, s.hour, tz);
      if (at < from || at >= to || at < now + WEEK_SLOT_LEAD_MS || produced.has(at)) continue;
      produced.add(at);
      slots.push({ at, dow: s.dow, hour: s.hour, rank: s.rank, taken: taken.some((t) => Math.abs(t - at) < TAKEN_WITHIN_MS) });
    }
  }
  return slots.sort((a, b) => a.at - b.at);
}

function dateParts(at: number, zone: string) {
  const p = zonedParts(at, zone);
  return { year: p.year, month: p.month, day: p.day };
}

export function dayKey(time: number, zone: string = localZone()): string {
  const p = dateParts(time, zone);
  return `${String(p.year).padStart(4, '0')}-${pad2(p.month)}-${pad2(p.day)}`;
}

function shortName(at: number, zone: string, part: 'weekday' | 'month'): string {
  const locale = localeTag();
  return remembered(textMemo, `${part}\n${locale}\n${zone}\n${at}`, () => {
    const text = dateFormat(locale, { timeZone: zone, [part]: 'short' }).format(at);
    return part === 'month' ? text.replace(/\.$/, '') : text;
  });
}

/** `count` local calendar days from `offset` days after now's date (the week starts today). */
export function weekDays(now: number, offset = 0, count = 7, today: number = now, zone: string = localZone()): WeekDay[] {
  const tz = usableZone(zone);
  const first = dateParts(now, tz);
  const todayKey = dayKey(today, tz);
  const days: WeekDay[] = [];
  for (let i = 0; i < count; i++) {
    const d = calendarDay(first.year, first.month, first.day + offset + i);
    const start = midnightOf(d.year, d.month, d.day, tz);
    const key = `${String(d.year).padStart(4, '0')}-${pad2(d.month)}-${pad2(d.day)}`;
    const noon = zonedTime(d.year, d.month, d.day, 12, tz);
    days.push({ key, start, weekday: shortName(noon, tz, 'weekday'), date: d.day, month: shortName(noon, tz, 'month'), today: key === todayKey });
  }
  return days;
}

export function scheduledByDay(tiles: readonly PlanTile[], zone: string = localZone()): Map<string, PlanTile[]> {
  const days = new Map<string, PlanTile[]>();
  for (const tile of tiles) {
    if (tile.section !== 'scheduled' || tile.at === null) continue;
    const key = dayKey(tile.at, zone);
    const list = days.get(key) ?? [];
    list.push(tile);
    days.set(key, list);
  }
  for (const list of days.values()) list.sort((a, b) => (a.at as number) - (b.at as number));
  return days;
}

export function planClockText(time: number, zone: string = localZone()): string {
  const locale = localeTag();
  return remembered(textMemo, `clock\n${locale}\n${zone}\n${time}`, () =>
    dateFormat(locale, { timeZone: zone, hour: locale === 'sv-SE' ? '2-digit' : 'numeric', minute: '2-digit' }).format(time),
  );
}

function dayDifference(time: number, now: number, zone: string): number {
  const a = dateParts(time, zone);
  const b = dateParts(now, zone);
  return Math.round((Date.UTC(a.year, a.month - 1, a.day) - Date.UTC(b.year, b.month - 1, b.day)) / DAY_MS);
}

function dayMonthText(time: number, now: number, zone: string): string {
  const withYear = dateParts(time, zone).year !== dateParts(now, zone).year;
  const locale = localeTag();
  return remembered(textMemo, `date\n${locale}\n${zone}\n${withYear}\n${time}`, () =>
    dateFormat(locale, { timeZone: zone, day: 'numeric', month: 'short', ...(withYear ? { year: 'numeric' } : {}) })
      .format(time)
      .replace(/\./g, ''),
  );
}

/** "today 18:00", "tomorrow …", "yesterday …", a weekday within the week ahead, else the date. */
export function planWhenText(time: number | null | undefined, now: number = Date.now(), zone: string = localZone()): string {
  if (time === null || time === undefined || !Number.isFinite(time)) return '';
  const tz = usableZone(zone);
  const clock = planClockText(time, tz);
  const days = dayDifference(time, now, tz);
  if (days === 0) return translate('finish.when.today', { time: clock });
  if (days === 1) return translate('finish.when.tomorrow', { time: clock });
  if (days === -1) return translate('finish.when.yesterday', { time: clock });
  if (days >= 2 && days <= 6) return `${shortName(time, tz, 'weekday').replace(/\./g, '')} ${clock}`;
  return `${dayMonthText(time, now, tz)} ${clock}`;
}

export function planDateText(time: number | null | undefined, now: number = Date.now(), zone: string = localZone()): string {
  if (time === null || time === undefined || !Number.isFinite(time)) return '';
  return dayMonthText(time, now, usableZone(zone));
}

// ---------------------------------------------------------------- swapping times

export interface SwapChange {
  tile: PlanTile;
  from: number;
  to: number;
  how: RescheduleMode | undefined;
}

export type SwapCheck = { ok: false; reason?: string } | { ok: true; changes: [SwapChange, SwapChange]; again: number };

export function checkSwap(a: PlanTile, b: PlanTile, now: number = Date.now()): SwapCheck {
  if (a.key === b.key) return { ok: false };
  if (a.section !== 'scheduled' || b.section !== 'scheduled' || a.at === null || b.at === null)
    return { ok: false, reason: translate('finish.plan.swapOnlyScheduled') };
  for (const t of [a, b])
    if (t.state !== 'scheduled' || !t.movable) return { ok: false, reason: translate('finish.plan.swapPublishingSoon', { title: t.title }) };
  if (a.at === b.at) return { ok: false, reason: translate('finish.plan.swapSameTime') };
  for (const t of [a, b]) {
    if (t.reschedule === 'zovidi' || t.reschedule === undefined)
      return { ok: false, reason: translate(t.replacedBy ? 'finish.plan.swapAlreadyAgain' : 'finish.plan.swapElsewhere', { title: t.title }) };
  }
  if (Math.min(a.at, b.at) < now + MOVABLE_LEAD_MS) return { ok: false, reason: translate('finish.plan.swapTooSoon') };
  const changes: [SwapChange, SwapChange] = [
    { tile: a, from: a.at, to: b.at, how: a.reschedule },
    { tile: b, from: b.at, to: a.at, how: b.reschedule },
  ];
  return { ok: true, changes, again: changes.filter((c) => c.how === 'again').length };
}

// ---------------------------------------------------------------- the plan for AI assistants

export interface AgentGridCell {
  position: number;
  kind: 'design' | 'instagram' | 'post';
  id: string;
  state: TileState;
}

export interface AgentPost {
  postId: string | null;
  title: string;
  format: string;
  state: TileState;
  scheduledAt: string | null;
  publishedAt: string | null;
  permalink: string | null;
  source: 'this_device' | 'kestro';
  scheduledAgainAs?: string;
}

export interface AgentDesign {
  projectId: string;
  title: string;
  kind: 'reel' | 'carousel' | 'post';
  pageCount: number;
  updatedAt: string | null;
}

const isoOf = (at: number | null | undefined) => (at === null || at === undefined || !Number.isFinite(at) ? null : new Date(at).toISOString());

export function planForAgent(tiles: readonly PlanTile[]): { grid: AgentGridCell[]; posts: AgentPost[]; unscheduledDesigns: AgentDesign[] } {
  const grid: AgentGridCell[] = [];
  const posts: AgentPost[] = [];
  const unscheduledDesigns: AgentDesign[] = [];
  tiles.forEach((tile, i) => {
    const position = i + 1;
    if (tile.local) {
      grid.push({ position, kind: 'design', id: tile.local.id, state: tile.state });
      unscheduledDesigns.push({
        projectId: tile.local.id,
        title: tile.title,
        kind: tile.local.reel === true ? 'reel' : tile.local.pageCount > 1 ? 'carousel' : 'post',
        pageCount: tile.local.pageCount,
        updatedAt: isoOf(tile.local.updatedAt),
      });
    } else if (!tile.job && !tile.draft) {
      grid.push({ position, kind: 'instagram', id: tile.mediaId ?? tile.key, state: tile.state });
    } else {
      grid.push({ position, kind: 'post', id: tile.postId ?? tile.key, state: tile.state });
      posts.push({
        postId: tile.postId,
        title: tile.title,
        format: String(tile.format),
        state: tile.state,
        scheduledAt: tile.section === 'scheduled' ? isoOf(tile.at) : null,
        publishedAt: tile.section === 'published' ? isoOf(tile.at) : null,
        permalink: tile.permalink,
        source: tile.job ? 'this_device' : 'kestro',
        ...(tile.replacedBy ? { scheduledAgainAs: tile.replacedBy } : {}),
      });
    }
  });
  return { grid, posts, unscheduledDesigns };
}
