// Rules of the other-channels panel: the attempt remembered per workspace and
// film (with the film's size and SHA-256, so another film at the same path is
// never sent as the old media), the accounts, the reasons sending cannot go
// on, the delivery request, and the delivery state's status line.
import { translate } from '../i18n';
import { isoTime } from '../publishing/delivery';
import type { KeyValueStorage } from '../store/storage';

export const STATUS_POLL_MS = 8000;
export const MIN_CHANNEL_LEAD_MS = 60_000;
export const YOUTUBE_TITLE_MAX = 100;
export const TITLE_MAX = 200;
export const YOUTUBE_TEXT_MAX = 5000;
export const TEXT_MAX = 2200;

export type Provider = 'instagram' | 'tiktok' | 'youtube';
export type ChannelAction = 'draft' | 'schedule' | 'publish';

export interface ChannelSource {
  paths: string[];
  title: string;
  format: 'reel';
  workspace: string;
  sourceKey: string;
  projectId?: string;
  projectRevision?: number;
}

export interface FilmPrint {
  bytes: number;
  sha256: string;
}

export interface ChannelAttempt {
  id: string;
  source: ChannelSource;
  title: string;
  caption: string;
  account: string;
  provider: Provider;
  action: ChannelAction;
  postId?: string;
  urls?: string[];
  payload: Record<string, unknown>;
  media?: FilmPrint;
}

export interface ChannelAccount {
  id?: string | number;
  is_active?: boolean;
  provider?: unknown;
  [field: string]: unknown;
}

export interface Capabilities {
  creator_nickname?: string;
  creator_username?: string;
  privacy_level_options?: string[];
  max_video_post_duration_sec?: number;
  comment_disabled?: boolean;
  duet_disabled?: boolean;
  stitch_disabled?: boolean;
}

export interface DeliveryTargetState {
  id?: string;
  provider?: string;
  status?: string;
  error_message?: string;
  error_code?: string;
  post_url?: string;
}

export interface ChannelDeliveryState {
  post?: { status?: string; title?: string; caption?: string; format?: string; media_urls?: string[]; scheduled_at?: string; error_msg?: string };
  targets?: DeliveryTargetState[];
}

// ---------------------------------------------------------------- the stored attempt

export const attemptKey = (workspace: string, sourceKey: string) => `pixmora:delivery:${workspace}:${sourceKey}`;
export const handoffIdOf = (attempt: Pick<ChannelAttempt, 'id'>) => `pixmora:delivery:${attempt.id}`;

const PROVIDERS: readonly Provider[] = ['instagram', 'tiktok', 'youtube'];
const ACTIONS: readonly ChannelAction[] = ['draft', 'schedule', 'publish'];
const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

export function readAttempt(storage: KeyValueStorage, key: string): ChannelAttempt | null {
  try {
    const value: unknown = JSON.parse(storage.getItem(key) ?? 'null');
    if (!isRecord(value) || typeof value.id !== 'string' || value.id === '' || !isRecord(value.source)) return null;
    if (typeof value.title !== 'string' || typeof value.caption !== 'string' || typeof value.account !== 'string') return null;
    if (!PROVIDERS.includes(value.provider as Provider) || !ACTIONS.includes(value.action as ChannelAction)) return null;
    const attempt: ChannelAttempt = {
      id: value.id,
      source: value.source as unknown as ChannelSource,
      title: value.title,
      caption: value.caption,
      account: value.account,
      provider: value.provider as Provider,
      action: value.action as ChannelAction,
      payload: isRecord(value.payload) ? value.payload : {},
    };
    if (typeof value.postId === 'string' && value.postId) attempt.postId = value.postId;
    if (Array.isArray(value.urls)) attempt.urls = value.urls.filter((u): u is string => typeof u === 'string');
    if (isRecord(value.media) && typeof value.media.bytes === 'number' && typeof value.media.sha256 === 'string')
      attempt.media = { bytes: value.media.bytes, sha256: value.media.sha256 };
    return attempt;
  } catch {
    return null;
  }
}

export function writeAttempt(storage: KeyValueStorage, key: string, attempt: ChannelAttempt): void {
  storage.setItem(key, JSON.stringify(attempt));
}

export function removeAttempt(storage: KeyValueStorage, key: string): void {
  try {
    storage.removeItem(key);
  } catch {
    // nothing to forget
  }
}

/**
 * How the stored attempt differs from what the panel has now: another film at
 * the same path (which may only start a new draft) or another project revision.
 */
export function attemptDiffers(attempt: ChannelAttempt, source: ChannelSource, film: FilmPrint | null): { film: boolean; revision: boolean } {
  const revision =
    attempt.source?.projectRevision !== undefined && source.projectRevision !== undefined && attempt.source.projectRevision !== source.projectRevision;
  // An attempt recorded without the film's print cannot show it holds the same film.
  const otherFilm = film !== null && (!attempt.media || attempt.media.sha256 !== film.sha256 || attempt.media.bytes !== film.bytes);
  return { film: otherFilm, revision };
}

export function attemptIds(attempt: ChannelAttempt | null): { postId: string; urls: string[] } | undefined {
  return attempt?.postId ? { postId: attempt.postId, urls: attempt.urls ?? [] } : undefined;
}

// ---------------------------------------------------------------- accounts

const NAME_FIELDS = ['ig_username', 'instagram_username', 'username', 'display_name', 'name', 'slug'] as const;

export function channelAccountName(account: ChannelAccount): string {
  for (const field of NAME_FIELDS) {
    const v = account[field];
    if (typeof v === 'string' && v.trim() !== '') return v.trim();
  }
  return translate('finish.panel.unnamedAccount');
}

export function providerOf(account: ChannelAccount): Provider {
  const p = typeof account.provider === 'string' ? account.provider.toLowerCase() : '';
  return p === 'tiktok' || p === 'youtube' ? p : 'instagram';
}

export const PROVIDER_NAMES: Record<Provider, string> = { instagram: 'Instagram', tiktok: 'TikTok', youtube: 'YouTube Shorts' };

/** The active accounts of the Instagram list and of the channels list, each with its provider. */
export function selectableAccounts(answer: unknown): { id: string; provider: Provider; name: string; account: ChannelAccount }[] {
  const a = isRecord(answer) ? answer : {};
  const lists = [Array.isArray(a.instagram) ? a.instagram : [], Array.isArray(a.channels) ? a.channels : []];
  const out: { id: string; provider: Provider; name: string; account: ChannelAccount }[] = [];
  for (const [i, list] of lists.entries()) {
    for (const item of list as ChannelAccount[]) {
      if (!isRecord(item) || item.is_active === false || (item.id === undefined || item.id === null)) continue;
      out.push({ id: String(item.id), provider: i === 0 ? 'instagram' : providerOf(item), name: channelAccountName(item), account: item });
    }
  }
  return out;
}

export function tiktokDirectEnabled(answer: unknown): boolean {
  const providers = isRecord(answer) && isRecord(answer.providers) ? answer.providers : {};
  return isRecord(providers.tiktok) && providers.tiktok.direct_post_enabled === true;
}

const PRIVACY_KEYS: Record<string, string> = {
  PUBLIC_TO_EVERYONE: 'finish.panel.privacy.everyone',
  MUTUAL_FOLLOW_FRIENDS: 'finish.panel.privacy.friends',
  FOLLOWER_OF_CREATOR: 'finish.panel.privacy.followers',
  SELF_ONLY: 'finish.panel.privacy.onlyMe',
  private: 'finish.panel.privacy.private',
  unlisted: 'finish.panel.privacy.unlisted',
  public: 'finish.panel.privacy.public',
};

export function privacyLabel(value: string): string {
  return Object.hasOwn(PRIVACY_KEYS, value) ? translate(PRIVACY_KEYS[value]) : value;
}

// ---------------------------------------------------------------- the form

export interface ChannelForm {
  account: string;
  title: string;
  text: string;
  action: ChannelAction;
  when: string;
  privacy: string;
  allowComments: boolean;
  allowDuet: boolean;
  allowStitch: boolean;
  commercial: boolean;
  ownBrand: boolean;
  branded: boolean;
  madeForKids: '' | 'no' | 'yes';
  consent: boolean;
}

export interface ReasonContext {
  provider: Provider | null;
  isFilm: boolean;
  tiktokDirect: boolean;
  capabilities: Capabilities | null;
  durationSec: number | null;
  now: number;
}

/** Why the action cannot go on, first match wins; none for a draft. */
export function blockingReason(form: ChannelForm, ctx: ReasonContext): string | null {
  if (form.action === 'draft') return null;
  const { provider } = ctx;
  if (!form.account || !provider) return 'finish.panel.chooseAccount';
  if (!ctx.isFilm && provider !== 'instagram') return 'finish.panel.needsVideo';
  if (provider === 'tiktok') {
    if (!ctx.tiktokDirect) return 'finish.panel.tiktokDirectOff';
    if (!ctx.capabilities) return 'finish.panel.loadingOptions';
    if (!(ctx.capabilities.privacy_level_options ?? []).includes(form.privacy)) return 'finish.panel.chooseTiktokPrivacy';
    const max = ctx.capabilities.max_video_post_duration_sec;
    if (ctx.durationSec === null || !(ctx.durationSec > 0) || typeof max !== 'number' || ctx.durationSec > max) return 'finish.panel.durationLimit';
    if (form.commercial && !form.ownBrand && !form.branded) return 'finish.panel.chooseBrand';
    if (form.commercial && form.branded && form.privacy === 'SELF_ONLY') return 'finish.panel.brandedNotPrivate';
  }
  if (provider === 'youtube') {
    const title = form.title.trim();
    if (!['private', 'unlisted', 'public'].includes(form.privacy) || !form.madeForKids || title === '' || [...title].length > YOUTUBE_TITLE_MAX)
      return 'finish.panel.youtubeRequired';
  }
  if (!form.consent) return 'finish.panel.consentRequired';
  if (form.action === 'schedule') {
    const at = new Date(form.when).getTime();
    if (!form.when || Number.isNaN(at) || at < ctx.now + MIN_CHANNEL_LEAD_MS) return 'finish.panel.scheduleTooSoon';
  }
  return null;
}

export function deliveryPayload(form: ChannelForm, provider: Provider): Record<string, unknown> {
  const payload: Record<string, unknown> = {
    action: form.action,
    confirmed: true,
    account_id: provider === 'instagram' ? form.account : null,
    targets: [],
  };
  if (provider !== 'instagram') {
    const settings =
      provider === 'tiktok'
        ? {
            allow_comments: form.allowComments,
            allow_duet: form.allowDuet,
            allow_stitch: form.allowStitch,
            commercial_disclosure: form.commercial,
            brand_organic: form.commercial && form.ownBrand,
            branded_content: form.commercial && form.branded,
          }
        : { made_for_kids: form.madeForKids === 'yes' };
    payload.targets = [
      {
        account_id: form.account,
        mode: 'direct',
        caption: form.text,
        title: form.title,
        description: form.text,
        privacy: form.privacy,
        consent: true,
        settings,
      },
    ];
  }
  if (form.action === 'schedule') payload.scheduled_at = isoTime(new Date(form.when).toISOString());
  return payload;
}

export function expectedContent(attempt: ChannelAttempt) {
  return { title: attempt.title, caption: attempt.caption, format: attempt.source.format, media_urls: attempt.urls ?? [] };
}

/** Whether Kestro's post still has the content the attempt sent. */
export function sameDraftContent(
  post: ChannelDeliveryState['post'] | undefined,
  content: { title: string; caption: string; format: string; urls: readonly string[] },
): boolean {
  if (!post) return true;
  const urls = Array.isArray(post.media_urls) ? post.media_urls : [];
  return (
    (post.title ?? '') === content.title &&
    (post.caption ?? '') === content.caption &&
    (post.format ?? '') === content.format &&
    urls.length === content.urls.length &&
    urls.every((u, i) => u === content.urls[i])
  );
}

export const isEditableAttempt = (attempt: ChannelAttempt | null, state: ChannelDeliveryState | null) =>
  Boolean(attempt && attempt.action === 'draft' && state?.post?.status === 'draft');

/** The status line of a delivery state, first match wins. */
export function deliveryStatusText(state: ChannelDeliveryState | null | undefined, now = Date.now(), locale = 'sv-SE'): string {
  const post = state?.post ?? {};
  const targets = Array.isArray(state?.targets) ? state!.targets : [];
  if (post.status === 'failed' || targets.some((t) => t.status === 'failed')) return translate('finish.status.failed');
  if (post.status === 'published' && targets.every((t) => t.status === 'published')) return translate('finish.status.published');
  if (targets.some((t) => t.status === 'action_required')) return translate('finish.status.tiktokAction');
  if (post.status === 'review') return translate('finish.status.review');
  if (post.status === 'draft') return translate('finish.status.draft');
  const at = post.scheduled_at ? new Date(post.scheduled_at).getTime() : NaN;
  if (Number.isFinite(at) && at > now)
    return translate('finish.status.scheduledAt', {
      time: new Intl.DateTimeFormat(locale, { dateStyle: 'medium', timeStyle: 'short' }).format(at),
    });
  if (targets.some((t) => t.status === 'retrying')) return translate('finish.status.retrying');
  if (targets.some((t) => t.status === 'processing')) return translate('finish.status.processing');
  return translate('finish.status.queued');
}

export function newAttemptId(): string {
  return typeof crypto !== 'undefined' && typeof crypto.randomUUID === 'function'
    ? crypto.randomUUID()
    : `attempt-${Date.now()}-${Math.random().toString(36).slice(2, 10)}`;
}

export function freshForm(source: ChannelSource, attempt: ChannelAttempt | null): ChannelForm {
  return {
    account: attempt?.account ?? '',
    title: attempt?.title ?? source.title,
    text: attempt?.caption ?? '',
    action: attempt?.action ?? 'draft',
    when: '',
    privacy: '',
    allowComments: false,
    allowDuet: false,
    allowStitch: false,
    commercial: false,
    ownBrand: false,
    branded: false,
    madeForKids: '',
    consent: false,
  };
}
