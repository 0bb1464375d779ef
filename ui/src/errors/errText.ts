import { translate } from '../i18n';

// Error strings that native commands and the Kestro service fail with, each shown
// through a text of the "account.error." family. Other families (mcpErr, aiErr,
// clipvaneErr, importErr, reelErr, pdfErr, workErr, the finish flow) are
// translated by the views that receive them.
const CENTRAL_KEYS = [
  // cloud account and sync
  'ksErr.auth',
  'ksErr.signedOut',
  'ksErr.busy',
  'ksErr.permission',
  'ksErr.network',
  'ksErr.tooLarge',
  'ksErr.server',
  'ksErr.keychain',
  'ksErr.browser',
  'ksErr.callback',
  'ksErr.timeout',
  'ksErr.state',
  'ksErr.cancelled',
  'ksErr.reconnect',
  'ksErr.bridgeUnavailable',
  'ksErr.carouselCount',
  'ksErr.projectConflict',
  'ksErr.invalidProject',
  'ksErr.staleExport',
  'ksErr.deletedDraft',
  'ksErr.projectMissing',
  'ksErr.unsupported',
  // codes of the cloud service, passed through
  'delivery_locked',
  'already_published',
  'ig_not_connected',
  'account_inactive',
  'no_account',
  'unknown_account',
  'reel_requires_video',
  'no_media',
  'invalid_media',
  'unknown_cover',
  'carousel_count',
  'format_one_item',
  'unsupported_media',
  'invalid_request',
  'invalid_delivery_request',
  'not_found',
  'draft_changed',
  'content_changed',
  'delivery_in_progress',
  'delivery_failed_use_zovidi',
  'past_schedule',
  // shared
  'err.decode',
  'err.tooLarge',
  'err.fileMissing',
  'err.write',
  'err.outDir',
  'err.cache',
  'err.cancelled',
  'err.presetDims',
  'err.internal',
  'err.extension',
  // raised by imaging and diagnostics commands; without an entry the person would see the raw key
  'err.encode',
  'err.resize',
  'err.diagnostics',
  // feature families
  'notifyErr.unavailable',
  'photosErr.invalid',
  'photosErr.count',
  'photosErr.permission',
  'photosErr.photosAccess',
  'photosErr.unavailable',
  'photosErr.import',
  'shareErr.unavailable',
  'shareErr.invalid',
  'shareErr.count',
  'bgErr.vision',
  'bgErr.noSubject',
  'bgErr.mask',
  'selErr.notPrepared',
  'projErr.read',
  'projErr.write',
  'projErr.invalid',
  'projErr.changedOnDisk',
  // a design larger than the road between page and native carries; nothing was written
  'projErr.tooLarge',
  'templateErr.storage',
  'templateErr.invalid',
  'templateErr.missing',
  'templateErr.privateWorkspace',
  'mediaErr.unsupported',
  'mediaErr.tooLarge',
  'mediaErr.missing',
  'mediaErr.invalid',
  'mediaErr.storage',
  'brandErr.storage',
  'brandErr.invalid',
  'brandErr.conflict',
  'fontErr.consent',
  'fontErr.invalid',
  'fontErr.missing',
  'fontErr.storage',
  'agentBridgeErr.storage',
  'agentBridgeErr.invalid',
] as const;

// Two service codes share the text of another.
const ALIASES: Readonly<Record<string, string>> = {
  invalid_delivery_request: 'account.error.invalid_request',
  content_changed: 'account.error.draft_changed',
};

export const ERROR_TABLE: Readonly<Record<string, string>> = Object.freeze(
  Object.fromEntries(CENTRAL_KEYS.map((key) => [key, ALIASES[key] ?? `account.error.${key}`])),
);

function asText(value: unknown): string {
  if (typeof value === 'string') return value;
  try {
    return String(value);
  } catch {
    // Objects without a prototype (or with a throwing toString) still get a text.
    return Object.prototype.toString.call(value);
  }
}

const inTable = (key: string) => Object.prototype.hasOwnProperty.call(ERROR_TABLE, key);

// Turns any failure into a text to show. A key followed by ": " and a detail shows
// the key's text; anything the table lacks is shown as it came.
export function errText(value: unknown): string {
  const text = asText(value);
  if (inTable(text)) return translate(ERROR_TABLE[text]);
  const colon = text.indexOf(':');
  const head = colon < 0 ? text : text.slice(0, colon);
  if (inTable(head)) return translate(ERROR_TABLE[head]);
  return text;
}
