import { afterEach, describe, expect, it } from 'vitest';
import { catalogues } from '../i18n/catalog';
import { setLanguage } from '../i18n';
import {
  PUBLISH_ERRORS,
  agentErrorText,
  deliveryBlocker,
  knownPublishError,
  normalizeErrorCode,
  publishErrorText,
} from './errors';

afterEach(() => setLanguage('sv'));

describe('the publishing error table', () => {
  it('gives every code a key with a text in both languages, an agent sentence, and only the ten retryable codes retry', () => {
    const missing: string[] = [];
    for (const [code, row] of PUBLISH_ERRORS) {
      for (const lang of ['sv', 'en'] as const) if (!catalogues[lang][row.key]) missing.push(`${code} → ${row.key} (${lang})`);
      if (agentErrorText(code) === `Kestro answered "${code}".`) missing.push(`${code} (agent)`);
    }
    expect(missing).toEqual([]);
    expect(PUBLISH_ERRORS.size).toBe(109);
    expect([...PUBLISH_ERRORS].filter(([, r]) => r.retryable).map(([c]) => c).sort()).toEqual(
      ['delivery_in_progress', 'ksErr.busy', 'ksErr.network', 'ksErr.server', 'upload_expired', 'upload_failed',
        'upload_finalizing', 'upload_ingest_unavailable', 'upload_not_found', 'upload_receipt_unavailable'].sort(),
    );
    for (const [, r] of PUBLISH_ERRORS) if (r.retryable) expect(r.action).toBe('retry');
  });

  it.each([
    ['too_many_pages', 'finish.error.tooManyPages', 'none'],
    ['ksErr.network', 'finish.error.network', 'retry'],
    ['err.cache', 'finish.error.cache', 'retry'],
    ['invalid_limit', 'finish.error.invalidRequest', 'none'],
    ['ksErr.deletedDraft', 'finish.error.draftDeleted', 'none'],
    ['ksErr.auth', 'finish.error.signInRejected', 'signin'],
    ['accountId_required', 'finish.error.noAccount', 'accounts'],
    ['invalid_time', 'finish.error.invalidTime', 'reschedule'],
    ['ksErr.refused', 'finish.error.refused', 'zovidi'],
  ])('%s reads %s with the action %s', (code, key, action) => {
    expect(PUBLISH_ERRORS.get(code)).toMatchObject({ key, action });
  });
});

describe('normalizeErrorCode', () => {
  it.each([
    ['Error: ksErr.server: HTTP 502', 'ksErr.server'],
    ['  past_schedule  ', 'past_schedule'],
    ['err.cache: disk full', 'err.cache'],
    ['Post not found for this workspace', 'not_found'],
    ['The original draft was deleted', 'handoff_deleted'],
    ['VALIDATION FAILED: caption', 'invalid_request'],
    ['Account not found', 'unknown_account'],
    ['OAuth authentication required', 'ksErr.reconnect'],
    ['scheduled_at is required for schedule', 'no_schedule'],
    ['missing permission social.write', 'social_permission'],
    ['a post not found', 'a post not found'],
    ['quota_exceeded', 'quota_exceeded'],
    ['Error:', ''],
  ])('%j → %j', (text, code) => expect(normalizeErrorCode(text)).toBe(code));
});

describe('publishErrorText and knownPublishError', () => {
  it('explains known codes, unknown codes and empty texts in English and Swedish', () => {
    setLanguage('en');
    expect(publishErrorText('Error: ksErr.server: HTTP 502')).toEqual({
      message: 'Kestro answered with an error. It will try again shortly.',
      action: 'retry',
      retryable: true,
    });
    expect(publishErrorText('quota_exceeded')).toEqual({ message: 'Kestro answered: quota_exceeded', action: 'retry', retryable: false });
    expect(publishErrorText('')).toEqual({ message: 'Something went wrong. Try again.', action: 'retry', retryable: false });
    expect(publishErrorText('too_many_collaborators').message).toBe(
      'Instagram takes at most 3 collaborators. Remove one and try again.',
    );
    expect(publishErrorText('invalid_cursor')).toMatchObject({ action: 'retry', retryable: false });
    expect(publishErrorText('ksErr.busy')).toMatchObject({ action: 'retry', retryable: true });
    expect(knownPublishError('quota_exceeded')).toBeUndefined();
    expect(knownPublishError('')).toBeUndefined();
    setLanguage('sv');
    expect(publishErrorText('video_too_short').message).toBe('En Reel behöver vara minst 3 sekunder.');
    expect(publishErrorText('teapot').message).toBe('Kestro svarade: teapot');
  });
});

describe('deliveryBlocker', () => {
  it.each([
    ['en', 'too_many_pages', 14,
      '14 pages. Instagram takes at most 10 images when you publish directly. Split the carousel, or save the images and post them yourself (up to 20).'],
    ['sv', 'too_many_pages', 12,
      '12 sidor. Instagram tar högst 10 bilder när du publicerar direkt. Dela upp karusellen, eller spara bilderna och lägg upp dem själv (upp till 20).'],
    ['en', 'too_many_pages_app', 21, '21 pages. Instagram takes at most 20 images in a carousel. Split it into two posts.'],
    ['en', 'video_too_large', 1610612736, 'The video is 1536 MB. Kestro takes at most 1 GB. Make it shorter.'],
    ['en', 'video_too_long', 90.6, 'The video is 91 seconds. Through Kestro, a Reel can be at most 90 seconds.'],
    ['en', 'image_too_large', 3, 'Page 3 came out larger than 8 MB. Simplify the page or try again.'],
    ['en', 'image_too_large', undefined, 'An image came out larger than 8 MB. Simplify the page or try again.'],
    ['en', 'social_invalid', undefined, 'The post text needs changes before it can be published.'],
  ] as const)('%s %s %s', (lang, code, value, message) => {
    setLanguage(lang);
    expect(deliveryBlocker(code, value)).toEqual({ code, message });
  });
});

describe('agentErrorText', () => {
  it.each([
    ['Error: ksErr.signedOut', 'Pixmora is not signed in to Kestro. Ask the person to sign in (Settings → Account, in Swedish Inställningar → Konto).'],
    ['past_schedule', 'That time has passed. Pick a time at least a few minutes ahead.'],
    ['quota_exceeded', 'Kestro answered "quota_exceeded".'],
    ['', 'Something went wrong. Try again.'],
  ])('%j', (text, sentence) => expect(agentErrorText(text)).toBe(sentence));

  it('names the tools and the limits', () => {
    expect(agentErrorText('too_many_pages')).toMatch(/at most 10 pages.*export_images/);
    expect(agentErrorText('too_many_pages_app')).toContain('20 images');
    expect(agentErrorText('too_many_collaborators')).toContain('3');
    expect(agentErrorText('video_too_long')).toContain('90');
    expect(agentErrorText('video_too_short')).toContain('3 seconds');
    expect(agentErrorText('social_invalid')).toContain('set_social_post');
  });
});
