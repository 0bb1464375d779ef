import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { setLanguage } from '../i18n';
import { memoryStorage } from '../store/storage';
import {
  attemptDiffers,
  attemptKey,
  blockingReason,
  deliveryPayload,
  deliveryStatusText,
  freshForm,
  handoffIdOf,
  isEditableAttempt,
  privacyLabel,
  readAttempt,
  sameDraftContent,
  selectableAccounts,
  writeAttempt,
  type ChannelAttempt,
  type ChannelForm,
  type ChannelSource,
  type ReasonContext,
} from './channels';

beforeAll(() => setLanguage('en'));
afterAll(() => setLanguage('sv'));

const source: ChannelSource = { paths: ['/films/reel.mp4'], title: 'Reel', format: 'reel', workspace: 'ws-1', sourceKey: 'video:/films/reel.mp4', projectRevision: 3 };
const NOW = Date.parse('2026-06-10T10:00:00Z');

const form = (fields: Partial<ChannelForm> = {}): ChannelForm => ({ ...freshForm(source, null), account: 'tt-1', action: 'publish', consent: true, ...fields });
const tiktokCtx = (fields: Partial<ReasonContext> = {}): ReasonContext => ({
  provider: 'tiktok',
  isFilm: true,
  tiktokDirect: true,
  capabilities: { privacy_level_options: ['PUBLIC_TO_EVERYONE', 'SELF_ONLY'], max_video_post_duration_sec: 60 },
  durationSec: 30,
  now: NOW,
  ...fields,
});

describe('reasons sending cannot go on', () => {
  it.each([
    ['a draft never has one', form({ action: 'draft', account: '' }), tiktokCtx({ provider: null }), null],
    ['no account', form({ account: '' }), tiktokCtx({ provider: null }), 'finish.panel.chooseAccount'],
    ['not a film for TikTok', form(), tiktokCtx({ isFilm: false }), 'finish.panel.needsVideo'],
    ['direct posting off', form(), tiktokCtx({ tiktokDirect: false }), 'finish.panel.tiktokDirectOff'],
    ['options still loading', form(), tiktokCtx({ capabilities: null }), 'finish.panel.loadingOptions'],
    ['a privacy the account does not offer', form({ privacy: 'FOLLOWER_OF_CREATOR' }), tiktokCtx(), 'finish.panel.chooseTiktokPrivacy'],
    ['a 95 s film over a 60 s limit', form({ privacy: 'PUBLIC_TO_EVERYONE' }), tiktokCtx({ durationSec: 95 }), 'finish.panel.durationLimit'],
    ['an unknown length', form({ privacy: 'PUBLIC_TO_EVERYONE' }), tiktokCtx({ durationSec: null }), 'finish.panel.durationLimit'],
    ['commercial without a brand', form({ privacy: 'PUBLIC_TO_EVERYONE', commercial: true }), tiktokCtx(), 'finish.panel.chooseBrand'],
    [
      'branded content only for me',
      form({ privacy: 'SELF_ONLY', commercial: true, branded: true }),
      tiktokCtx(),
      'finish.panel.brandedNotPrivate',
    ],
    ['own brand only for me is fine', form({ privacy: 'SELF_ONLY', commercial: true, ownBrand: true }), tiktokCtx(), null],
    ['no consent', form({ privacy: 'PUBLIC_TO_EVERYONE', consent: false }), tiktokCtx(), 'finish.panel.consentRequired'],
    ['YouTube without a title', form({ account: 'yt', privacy: 'public', madeForKids: 'no', title: ' ' }), tiktokCtx({ provider: 'youtube' }), 'finish.panel.youtubeRequired'],
    ['YouTube without the audience', form({ account: 'yt', privacy: 'public', title: 'T' }), tiktokCtx({ provider: 'youtube' }), 'finish.panel.youtubeRequired'],
    ['YouTube with 101 characters', form({ account: 'yt', privacy: 'public', madeForKids: 'yes', title: 't'.repeat(101) }), tiktokCtx({ provider: 'youtube' }), 'finish.panel.youtubeRequired'],
    ['YouTube complete', form({ account: 'yt', privacy: 'unlisted', madeForKids: 'yes', title: 'T' }), tiktokCtx({ provider: 'youtube' }), null],
    ['schedule 30 s ahead', form({ account: 'ig', action: 'schedule', when: new Date(NOW + 30_000).toISOString() }), tiktokCtx({ provider: 'instagram' }), 'finish.panel.scheduleTooSoon'],
    ['schedule 90 s ahead', form({ account: 'ig', action: 'schedule', when: new Date(NOW + 90_000).toISOString() }), tiktokCtx({ provider: 'instagram' }), null],
  ])('%s', (_name, f, ctx, reason) => {
    expect(blockingReason(f, ctx)).toBe(reason);
  });
});

describe('the delivery request', () => {
  it('carries TikTok settings in one direct target', () => {
    const payload = deliveryPayload(form({ privacy: 'SELF_ONLY', allowComments: true, commercial: true, ownBrand: true, title: 'T', text: 'Caption' }), 'tiktok');
    expect(payload).toEqual({
      action: 'publish',
      confirmed: true,
      account_id: null,
      targets: [
        {
          account_id: 'tt-1',
          mode: 'direct',
          caption: 'Caption',
          title: 'T',
          description: 'Caption',
          privacy: 'SELF_ONLY',
          consent: true,
          settings: { allow_comments: true, allow_duet: false, allow_stitch: false, commercial_disclosure: true, brand_organic: true, branded_content: false },
        },
      ],
    });
  });

  it('has no targets for Instagram and a time only for a schedule', () => {
    const when = '2026-06-10T12:00:00.000Z';
    expect(deliveryPayload(form({ account: 'ig-1', action: 'schedule', when }), 'instagram')).toEqual({
      action: 'schedule',
      confirmed: true,
      account_id: 'ig-1',
      targets: [],
      scheduled_at: when,
    });
    const yt = deliveryPayload(form({ account: 'yt', madeForKids: 'yes', privacy: 'private' }), 'youtube');
    expect((yt.targets as { settings: unknown }[])[0].settings).toEqual({ made_for_kids: true });
  });
});

describe('the stored attempt', () => {
  const attempt: ChannelAttempt = {
    id: 'a1',
    source,
    title: 'Reel',
    caption: 'Hi',
    account: 'tt-1',
    provider: 'tiktok',
    action: 'draft',
    postId: 'd1',
    urls: ['https://media/x.mp4'],
    payload: {},
    media: { bytes: 10, sha256: 'aa' },
  };

  it('round-trips under its workspace and film key; an unreadable value is none', () => {
    const storage = memoryStorage();
    const key = attemptKey('ws-1', source.sourceKey);
    expect(key).toBe('pixmora:delivery:ws-1:video:/films/reel.mp4');
    writeAttempt(storage, key, attempt);
    expect(readAttempt(storage, key)).toEqual(attempt);
    expect(handoffIdOf(attempt)).toBe('pixmora:delivery:a1');
    for (const bad of ['{', '[]', '{"id":""}', JSON.stringify({ ...attempt, provider: 'myspace' })]) {
      storage.setItem(key, bad);
      expect(readAttempt(storage, key)).toBeNull();
    }
  });

  it('tells another film at the same path from the same one', () => {
    expect(attemptDiffers(attempt, source, { bytes: 10, sha256: 'aa' })).toEqual({ film: false, revision: false });
    expect(attemptDiffers(attempt, source, { bytes: 10, sha256: 'bb' }).film).toBe(true);
    expect(attemptDiffers(attempt, source, { bytes: 11, sha256: 'aa' }).film).toBe(true);
    expect(attemptDiffers({ ...attempt, media: undefined }, source, { bytes: 10, sha256: 'aa' }).film).toBe(true);
    expect(attemptDiffers(attempt, source, null).film).toBe(false);
    expect(attemptDiffers(attempt, { ...source, projectRevision: 4 }, { bytes: 10, sha256: 'aa' })).toEqual({ film: false, revision: true });
  });

  it('stays editable only as a draft Kestro still has as a draft', () => {
    expect(isEditableAttempt(attempt, { post: { status: 'draft' } })).toBe(true);
    expect(isEditableAttempt(attempt, { post: { status: 'queued' } })).toBe(false);
    expect(isEditableAttempt({ ...attempt, action: 'publish' }, { post: { status: 'draft' } })).toBe(false);
    expect(isEditableAttempt(attempt, null)).toBe(false);
  });

  it('compares Kestro content with what the attempt sent', () => {
    const content = { title: 'Reel', caption: 'Hi', format: 'reel', urls: ['https://media/x.mp4'] };
    expect(sameDraftContent({ title: 'Reel', caption: 'Hi', format: 'reel', media_urls: ['https://media/x.mp4'] }, content)).toBe(true);
    expect(sameDraftContent({ title: 'Reel', caption: 'Edited', format: 'reel', media_urls: ['https://media/x.mp4'] }, content)).toBe(false);
    expect(sameDraftContent({ title: 'Reel', caption: 'Hi', format: 'reel', media_urls: [] }, content)).toBe(false);
  });
});

describe('accounts and texts', () => {
  it('offers the active accounts of both lists with their channel', () => {
    const answer = {
      instagram: [{ id: 1, ig_username: 'studio' }, { id: 2, is_active: false, ig_username: 'paused' }],
      channels: [{ id: 't', provider: 'tiktok', display_name: 'Tik' }, { id: 'y', provider: 'youtube' }, { provider: 'tiktok' }],
    };
    expect(selectableAccounts(answer).map((a) => [a.id, a.provider, a.name])).toEqual([
      ['1', 'instagram', 'studio'],
      ['t', 'tiktok', 'Tik'],
      ['y', 'youtube', 'Unnamed account'],
    ]);
    expect(selectableAccounts(null)).toEqual([]);
  });

  it('labels privacy levels, other values as they come', () => {
    expect(privacyLabel('SELF_ONLY')).toBe('Only me');
    expect(privacyLabel('unlisted')).toBe('Unlisted');
    expect(privacyLabel('CUSTOM')).toBe('CUSTOM');
    expect(privacyLabel('constructor')).toBe('constructor');
  });

  it.each([
    ['a failed target', { post: { status: 'published' }, targets: [{ status: 'failed' }] }, 'Publishing failed'],
    ['all published', { post: { status: 'published' }, targets: [{ status: 'published' }] }, 'Published.'],
    ['TikTok needs the app', { post: { status: 'queued' }, targets: [{ status: 'action_required' }] }, 'Open TikTok to finish publishing'],
    ['in review', { post: { status: 'review' } }, 'Sent for approval'],
    ['a draft', { post: { status: 'draft' } }, 'The draft is saved in Kestro'],
    ['scheduled ahead', { post: { status: 'scheduled', scheduled_at: '2026-06-11T10:00:00Z' } }, 'Scheduled for'],
    ['retrying', { post: { status: 'queued' }, targets: [{ status: 'retrying' }, { status: 'processing' }] }, 'A new attempt is waiting'],
    ['processing', { post: { status: 'queued' }, targets: [{ status: 'processing' }] }, 'processing the video'],
    ['otherwise queued', { post: { status: 'queued' } }, 'In the publishing queue'],
  ])('status line: %s', (_name, state, text) => {
    expect(deliveryStatusText(state, NOW, 'en-US')).toContain(text);
  });
});
