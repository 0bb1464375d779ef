import { beforeEach, describe, expect, it } from 'vitest';
import { setLanguage, translate } from '../i18n';
import { enTexts, svTexts } from '../i18n/catalog';
import { ERROR_TABLE, errText } from './errText';

beforeEach(() => setLanguage('en'));

// The error strings commands and the service fail with; the last line holds the
// keys that commands raise beyond the original list.
const CENTRAL = `
  ksErr.auth ksErr.signedOut ksErr.busy ksErr.permission ksErr.network ksErr.tooLarge ksErr.server ksErr.keychain
  ksErr.browser ksErr.callback ksErr.timeout ksErr.state ksErr.cancelled ksErr.reconnect ksErr.bridgeUnavailable
  ksErr.carouselCount ksErr.projectConflict ksErr.invalidProject ksErr.staleExport ksErr.deletedDraft
  ksErr.projectMissing ksErr.unsupported
  delivery_locked already_published ig_not_connected account_inactive no_account unknown_account reel_requires_video
  no_media invalid_media unknown_cover carousel_count format_one_item unsupported_media invalid_request
  invalid_delivery_request not_found draft_changed content_changed delivery_in_progress delivery_failed_use_zovidi
  past_schedule
  err.decode err.tooLarge err.fileMissing err.write err.outDir err.cache err.cancelled err.presetDims err.internal
  err.extension
  notifyErr.unavailable photosErr.invalid photosErr.count photosErr.permission photosErr.photosAccess
  photosErr.unavailable photosErr.import shareErr.unavailable shareErr.invalid shareErr.count bgErr.vision
  bgErr.noSubject bgErr.mask selErr.notPrepared projErr.read projErr.write projErr.invalid projErr.changedOnDisk
  templateErr.storage templateErr.invalid templateErr.missing templateErr.privateWorkspace mediaErr.unsupported
  mediaErr.tooLarge mediaErr.missing brandErr.storage brandErr.invalid brandErr.conflict fontErr.consent
  fontErr.invalid fontErr.missing fontErr.storage agentBridgeErr.storage agentBridgeErr.invalid
`.split(/\s+/).filter(Boolean);
const RAISED_TOO = ['mediaErr.invalid', 'mediaErr.storage', 'err.diagnostics', 'err.encode', 'err.resize', 'projErr.tooLarge'];

describe('central error table', () => {
  it('holds the central keys and the ones commands also raise', () => {
    expect(CENTRAL).toHaveLength(87);
    expect(Object.keys(ERROR_TABLE).sort()).toEqual([...CENTRAL, ...RAISED_TOO].sort());
  });

  it('maps each key to its own account.error text, with two aliases', () => {
    const aliased = Object.entries(ERROR_TABLE).filter(([key, text]) => text !== `account.error.${key}`);
    expect(Object.fromEntries(aliased)).toEqual({
      invalid_delivery_request: 'account.error.invalid_request',
      content_changed: 'account.error.draft_changed',
    });
  });

  it('has a text in both languages for every entry, so no raw key reaches the person', () => {
    const missing = Object.values(ERROR_TABLE).filter((key) => !(key in svTexts) || !(key in enTexts));
    expect(missing).toEqual([]);
  });
});

describe('errText', () => {
  it.each([
    ['projErr.changedOnDisk', 'account.error.projErr.changedOnDisk'],
    ['content_changed', 'account.error.draft_changed'],
    ['invalid_delivery_request', 'account.error.invalid_request'],
    ['projErr.write: Permission denied (os error 13)', 'account.error.projErr.write'],
    ['err.encode: broken pipe: again', 'account.error.err.encode'],
    ['err.resize:', 'account.error.err.resize'],
  ])('translates %s', (value, key) => {
    for (const lang of ['sv', 'en'] as const) {
      setLanguage(lang);
      expect(errText(value)).toBe(translate(key));
    }
    expect(errText(value)).not.toBe(key);
  });

  it('shows the current language', () => {
    setLanguage('sv');
    expect(errText('err.decode')).toBe('Kunde inte läsa bilden.');
    setLanguage('en');
    expect(errText('err.decode')).toBe("Couldn't read the image.");
  });

  it.each([
    ['an unlisted family', 'mcpErr.helper'],
    ['a finished sentence', 'Paketet saknar manifest.json.'],
    ['a detail that names a key', 'reelErr.folder: err.write'],
    ['a key with a space before the colon', 'err.write : x'],
    ['the shell’s own refusal', 'command nope not found'],
    ['an inherited member', 'constructor'],
    ['an inherited member with detail', 'toString: x'],
    ['empty text', ''],
  ])('shows %s as it came', (_name, value) => {
    expect(errText(value)).toBe(value);
  });

  it('turns any other value into text and never throws', () => {
    expect(errText(new TypeError('Load failed'))).toBe('TypeError: Load failed');
    expect(errText({ code: 1 })).toBe('[object Object]');
    expect(errText(Object.create(null))).toBe('[object Object]');
    expect(errText(undefined)).toBe('undefined');
    expect(errText(42)).toBe('42');
    const hostile = {
      toString() {
        throw new Error('no');
      },
    };
    expect(errText(hostile)).toBe('[object Object]');
  });
});
