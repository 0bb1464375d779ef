// The plan's model, free of any view: which Instagram accounts can publish and
// in which order they are offered, and an account's best posting times turned
// into concrete instants in the account's own time zone.
import { localeTag, translate } from '../i18n';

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

export function zonedParts(instant: number | Date, zone: string): ZonedParts {
  const at = typeof instant === 'number' ? instant : instant.getTime();
  const parts: Record<string, string> = {};
  for (const part of zoneFormatter(usableZone(zone)).formatToParts(at)) parts[part.type] = part.value;
  const hour = Number(parts.hour);
  return {
    year: Number(parts.year),
    month: Number(parts.month),
    day: Number(parts.day),
    hour: hour === 24 ? 0 : hour,
    minute: Number(parts.minute),
    weekday: WEEKDAYS.indexOf(parts.weekday),
  };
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
  return new Intl.DateTimeFormat(locale, {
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
