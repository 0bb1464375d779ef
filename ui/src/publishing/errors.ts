// The one table of publishing errors: every code the publish road can meet (the
// UI's own checks, native keys, Kestro's codes) with its text, the action the UI
// offers and whether a publication job may try again by itself; the normaliser
// that maps any incoming error text to a code; blockers for delivery
// preparation; and English sentences for AI assistants publishing through MCP.
import { translate } from '../i18n';
import { APP_PAGES_MAX, COLLABORATOR_MAX, DIRECT_PAGES_MAX } from './post';

export type PublishAction = 'none' | 'signin' | 'reschedule' | 'retry' | 'zovidi' | 'accounts';

export interface PublishError {
  key: string;
  action: PublishAction;
  retryable: boolean;
}

export interface PublishErrorText {
  message: string;
  action: PublishAction;
  retryable: boolean;
}

export interface DeliveryBlocker {
  code: string;
  message: string;
}

// The reel limits the messages name, beside the page and collaborator limits of the post model.
export const REEL_MAX_SECONDS = 90;
export const REEL_MIN_SECONDS = 3;
const MESSAGE_VALUES = {
  max: DIRECT_PAGES_MAX,
  appMax: APP_PAGES_MAX,
  collabMax: COLLABORATOR_MAX,
  maxSeconds: REEL_MAX_SECONDS,
  minSeconds: REEL_MIN_SECONDS,
};

// code, key after "finish.error.", action, retryable.
const ROWS: ReadonlyArray<readonly [string, string, PublishAction, boolean]> = [
  ['empty', 'empty', 'none', false],
  ['needs_confirmation', 'needsConfirmation', 'none', false],
  ['content_hash_mismatch', 'contentHashMismatch', 'none', false],
  ['no_workspace', 'noWorkspace', 'signin', false],
  ['story_one_page', 'storyOnePage', 'none', false],
  ['too_many_pages', 'tooManyPages', 'none', false],
  ['too_many_pages_app', 'tooManyPagesApp', 'none', false],
  ['image_too_large', 'imageTooLarge', 'none', false],
  ['video_too_large', 'videoTooLarge', 'none', false],
  ['video_too_long', 'videoTooLong', 'none', false],
  ['video_too_short', 'videoTooShort', 'none', false],
  ['social_invalid', 'socialInvalid', 'none', false],
  ['cancelled', 'cancelled', 'none', false],
  ['approval_expired', 'approvalExpired', 'none', false],
  ['schedule_missed', 'scheduleMissed', 'reschedule', false],
  ['too_many_collaborators', 'tooManyCollaborators', 'none', false],
  ['per_item_alt_text_unsupported', 'perItemAltText', 'none', false],
  ['alt_text_unsupported_for_format', 'altTextFormat', 'none', false],
  ['alt_text_unsupported_for_video', 'altTextVideo', 'none', false],
  ['alt_text_conflict', 'altTextConflict', 'none', false],
  ['alt_texts_length_mismatch', 'altTextsLength', 'none', false],
  ['alt_text_need_update', 'altTextNeedUpdate', 'none', false],
  ['first_comment_unsupported_for_format', 'firstCommentFormat', 'none', false],
  ['cover_unsupported_for_format', 'coverFormat', 'none', false],
  ['collaborators_unsupported_for_format', 'collaboratorsFormat', 'none', false],
  ['invalid_collaborators', 'invalidCollaborators', 'none', false],
  ['user_tag_position_required', 'userTagPosition', 'none', false],
  ['user_tags_unsupported_on_carousel_video', 'userTagsCarouselVideo', 'none', false],
  ['user_tag_media_index_out_of_range', 'userTagIndex', 'none', false],
  ['invalid_user_tags', 'invalidUserTags', 'none', false],
  ['too_many_user_tags', 'tooManyUserTags', 'none', false],
  ['user_tags_need_update', 'userTagsNeedUpdate', 'none', false],
  ['invalid_social_options', 'invalidSocialOptions', 'none', false],
  ['instagram_requires_jpeg', 'requiresJpeg', 'none', false],
  ['image_unprocessable', 'imageUnprocessable', 'none', false],
  ['upload_id_reused', 'uploadIdReused', 'none', false],
  ['upload_receipt_unavailable', 'uploadUnavailable', 'retry', true],
  ['upload_ingest_unavailable', 'uploadUnavailable', 'retry', true],
  ['upload_too_large', 'uploadTooLarge', 'none', false],
  ['unsupported_upload_format', 'uploadFormat', 'none', false],
  ['upload_failed', 'uploadFailed', 'retry', true],
  ['upload_finalizing', 'uploadFinalizing', 'retry', true],
  ['upload_outcome_unknown', 'uploadOutcomeUnknown', 'zovidi', false],
  ['upload_not_found', 'uploadNotFound', 'retry', true],
  ['upload_expired', 'uploadExpired', 'retry', true],
  ['invalid_handoff_id', 'invalidRequest', 'none', false],
  ['draft_locked', 'draftLocked', 'zovidi', false],
  ['nothing_to_change', 'nothingToChange', 'none', false],
  ['duplicate_media', 'duplicateMedia', 'none', false],
  ['unknown_media', 'unknownMedia', 'none', false],
  ['media_unsupported_for_format', 'mediaFormat', 'none', false],
  ['invalid_limit', 'invalidRequest', 'none', false],
  ['invalid_cursor', 'invalidCursor', 'retry', false],
  ['handoff_not_found', 'handoffNotFound', 'none', false],
  ['caption_generation_failed', 'captionGenerationFailed', 'none', false],
  ['content_changed', 'draftChanged', 'zovidi', false],
  ['draft_changed', 'draftChanged', 'zovidi', false],
  ['invalid_expected_content', 'draftChanged', 'zovidi', false],
  ['invalid_expected_destinations', 'destinationsChanged', 'zovidi', false],
  ['delivery_in_progress', 'deliveryInProgress', 'retry', true],
  ['delivery_failed_use_zovidi', 'deliveryFailed', 'zovidi', false],
  ['delivery_locked', 'deliveryLocked', 'zovidi', false],
  ['already_published', 'alreadyPublished', 'zovidi', false],
  ['past_schedule', 'pastSchedule', 'reschedule', false],
  ['invalid_schedule', 'invalidTime', 'reschedule', false],
  ['no_schedule', 'noSchedule', 'reschedule', false],
  ['invalid_time', 'invalidTime', 'reschedule', false],
  ['no_account', 'noAccount', 'accounts', false],
  ['account_id_required', 'noAccount', 'accounts', false],
  ['accountId_required', 'noAccount', 'accounts', false],
  ['unknown_account', 'unknownAccount', 'accounts', false],
  ['account_inactive', 'accountInactive', 'accounts', false],
  ['ig_not_connected', 'igNotConnected', 'accounts', false],
  ['no_media', 'noMedia', 'retry', false],
  ['no_image_media', 'noMedia', 'retry', false],
  ['invalid_media', 'invalidMedia', 'retry', false],
  ['unknown_cover', 'unknownCover', 'retry', false],
  ['reel_requires_video', 'reelRequiresVideo', 'none', false],
  ['carousel_count', 'carouselCount', 'none', false],
  ['format_one_item', 'formatOneItem', 'none', false],
  ['unsupported_media', 'unsupportedMedia', 'none', false],
  ['message_too_long', 'messageTooLong', 'none', false],
  ['invalid_request', 'invalidRequest', 'none', false],
  ['invalid_delivery_request', 'invalidRequest', 'none', false],
  ['not_found', 'notFound', 'none', false],
  ['handoff_deleted', 'draftDeleted', 'none', false],
  ['project_missing', 'projectMissing', 'none', false],
  ['social_permission', 'socialPermission', 'none', false],
  ['approval_required', 'approvalRequired', 'none', false],
  ['approval_unsupported', 'approvalUnsupported', 'zovidi', false],
  ['return_unsupported', 'returnUnsupported', 'zovidi', false],
  ['return_note_missing', 'returnNoteMissing', 'none', false],
  ['ksErr.permission', 'socialPermission', 'none', false],
  ['ksErr.auth', 'signInRejected', 'signin', false],
  ['ksErr.signedOut', 'signedOut', 'signin', false],
  ['ksErr.reconnect', 'reconnect', 'signin', false],
  ['ksErr.network', 'network', 'retry', true],
  ['ksErr.busy', 'busy', 'retry', true],
  ['ksErr.server', 'server', 'retry', true],
  ['ksErr.refused', 'refused', 'zovidi', false],
  ['ksErr.tooLarge', 'tooLarge', 'none', false],
  ['ksErr.carouselCount', 'carouselCountKs', 'none', false],
  ['ksErr.staleExport', 'staleExport', 'none', false],
  ['ksErr.deletedDraft', 'draftDeleted', 'none', false],
  ['ksErr.bridgeUnavailable', 'bridgeUnavailable', 'retry', false],
  ['ksErr.projectMissing', 'projectMissing', 'none', false],
  ['ksErr.invalidProject', 'invalidProject', 'none', false],
  ['err.fileMissing', 'fileMissing', 'none', false],
  ['err.cache', 'cache', 'retry', false],
];

export const PUBLISH_ERRORS: ReadonlyMap<string, PublishError> = new Map(
  ROWS.map(([code, key, action, retryable]) => [code, { key: `finish.error.${key}`, action, retryable }]),
);

// Kestro answers that arrive as sentences, tested in this order.
const MESSAGE_PATTERNS: ReadonlyArray<readonly [RegExp, string]> = [
  [/^unknown or invalid media/i, 'invalid_media'],
  [/^unknown cover/i, 'unknown_cover'],
  [/^carousel needs/i, 'carousel_count'],
  [/^format needs one item/i, 'format_one_item'],
  [/^reel needs video/i, 'reel_requires_video'],
  [/^unsupported media/i, 'unsupported_media'],
  [/^(invalid draft request|validation failed|validation_failed|invalid action)/i, 'invalid_request'],
  [/^(unknown account|account not found)/i, 'unknown_account'],
  [/^post not found/i, 'not_found'],
  [/^original project not found/i, 'project_missing'],
  [/^original project changed/i, 'ksErr.staleExport'],
  [/original draft was deleted/i, 'handoff_deleted'],
  [/^(workspace access unavailable|missing permission|insufficient_scope|interactive_member_required)/i, 'social_permission'],
  [/^(oauth authentication required|workspace selection requires a new login|session access changed)/i, 'ksErr.reconnect'],
  [/^scheduled_at is required/i, 'no_schedule'],
];

export function normalizeErrorCode(text: string): string {
  const trimmed = String(text ?? '').replace(/^Error:\s*/, '').trim();
  if (PUBLISH_ERRORS.has(trimmed)) return trimmed;
  const colon = trimmed.indexOf(':');
  if (colon >= 0 && PUBLISH_ERRORS.has(trimmed.slice(0, colon))) return trimmed.slice(0, colon);
  for (const [pattern, code] of MESSAGE_PATTERNS) if (pattern.test(trimmed)) return code;
  return trimmed;
}

export function knownPublishError(text: string): PublishErrorText | undefined {
  const row = PUBLISH_ERRORS.get(normalizeErrorCode(text));
  return row && { message: translate(row.key, MESSAGE_VALUES), action: row.action, retryable: row.retryable };
}

export function publishErrorText(text: string): PublishErrorText {
  const known = knownPublishError(text);
  if (known) return known;
  const code = normalizeErrorCode(text);
  if (!code) return { message: translate('common.somethingWentWrong'), action: 'retry', retryable: false };
  return { message: translate('finish.delivery.serverAnswered', { code }), action: 'retry', retryable: false };
}

// `value` is what the message counts: pages, a page number, bytes or seconds.
export function deliveryBlocker(code: string, value?: number): DeliveryBlocker {
  const message = publishErrorText(code).message;
  const given = typeof value === 'number' && Number.isFinite(value);
  if (given && (code === 'too_many_pages' || code === 'too_many_pages_app'))
    return { code, message: translate('finish.delivery.pagesPrefix', { n: value, message }) };
  if (given && code === 'image_too_large') return { code, message: translate('finish.delivery.pageTooLarge', { n: value }) };
  if (given && code === 'video_too_large')
    return { code, message: translate('finish.delivery.videoSizeTooLarge', { mb: Math.round(value / 1048576) }) };
  if (given && code === 'video_too_long')
    return {
      code,
      message: translate('finish.delivery.videoLengthTooLong', { seconds: Math.round(value), maxSeconds: REEL_MAX_SECONDS }),
    };
  return { code, message };
}

const SIGN_IN_PLACE = 'Settings → Account, in Swedish Inställningar → Konto';

// What an assistant publishing through the MCP tools is told, in English.
const AGENT_SENTENCES: Readonly<Record<string, string>> = {
  empty: 'There is nothing to publish. Add content to the design, or set the post text with set_social_post.',
  needs_confirmation: "Scheduling and publishing need the person's approval of exactly this content.",
  content_hash_mismatch:
    'The content changed after it was approved. Get a new preview with publish_to_quarn and ask again.',
  no_workspace: `No Kestro workspace is selected. Ask the person to pick one in Pixmora (${SIGN_IN_PLACE}).`,
  story_one_page:
    'A story is one page. Send each 9:16 page as its own design, make a reel with carousel_to_reel, or use a 4:5 design.',
  too_many_pages:
    'Direct publishing takes at most 10 pages. Split the design, or save the images with export_images and post manually.',
  too_many_pages_app:
    'Instagram takes at most 20 images in a carousel. Split it into two posts.',
  image_too_large: 'A page came out larger than 8 MB as a JPEG. Simplify the page and call publish_to_quarn again.',
  video_too_large:
    "The reel's MP4 is larger than 1 GB, which Kestro does not take. Shorten it with set_reel.",
  video_too_long:
    'Instagram reels from Pixmora are at most 90 s. Shorten scene durations with set_reel.',
  video_too_short: `A reel must be at least ${REEL_MIN_SECONDS} seconds. Lengthen it with set_reel and try again.`,
  social_invalid: "The post text breaks one of Instagram's limits. Read get_social_post and fix it with set_social_post.",
  cancelled: 'The publication was canceled. Nothing was published.',
  approval_expired:
    'The approved post did not go out within an hour of the approval, so it was not published. Get a new preview and ask again.',
  schedule_missed:
    'The scheduled time passed before the post reached Kestro. Pick a new time with publish_to_quarn and ask the person to approve again.',
  too_many_collaborators: `A post takes at most ${COLLABORATOR_MAX} collaborators. Remove some with set_social_post.`,
  per_item_alt_text_unsupported:
    'The pages have different alt texts. Kestro sends one alt text per post with every image: set it with set_social_post altText (per-page alt texts stay for export_images).',
  alt_text_unsupported_for_format:
    'Alt text is taken only on images in posts and carousels. Remove it with set_social_post for stories and reels.',
  alt_text_unsupported_for_video: 'Instagram takes no alt text for video. Remove it with set_social_post.',
  alt_text_conflict: 'The per-page alt texts differ. Set one alt text for the whole post with set_social_post.',
  alt_texts_length_mismatch: 'The alt texts did not match the images. Call publish_to_quarn again to prepare the post anew.',
  alt_text_need_update: 'The draft no longer has an image for the alt text. Remove the alt text with set_social_post.',
  first_comment_unsupported_for_format: 'A story takes no comments. Remove the first comment with set_social_post.',
  cover_unsupported_for_format: 'Only a reel can have a cover. Call publish_to_quarn again to prepare the post anew.',
  collaborators_unsupported_for_format: 'A story takes no collaborators. Remove them with set_social_post.',
  invalid_collaborators:
    'A collaborator is not a valid Instagram username (letters, digits, periods and _, at most 30). Fix it with set_social_post.',
  user_tag_position_required: 'A people tag on an image needs a position in the image. The person must fix it in Zovidi.',
  user_tags_unsupported_on_carousel_video: 'Instagram cannot tag people on a video in a carousel. The person must remove the tag in Zovidi.',
  user_tag_media_index_out_of_range: 'A people tag points at an image that is not in the post. The person must fix it in Zovidi.',
  invalid_user_tags: 'A people tag could not be read. The person must fix it in Zovidi.',
  too_many_user_tags: 'Instagram takes at most 20 people tags per image. The person must remove some in Zovidi.',
  user_tags_need_update: "The people tags no longer fit the images' order. The person must tag again in Zovidi.",
  invalid_social_options:
    'The alt text, first comment or collaborators could not be sent. Check their length and the usernames with get_social_post and fix them with set_social_post.',
  instagram_requires_jpeg: 'Kestro could not make the JPEG Instagram requires. Call publish_to_quarn again to prepare the post anew.',
  image_unprocessable: 'Kestro could not read one of the images. Call publish_to_quarn again to prepare the post anew.',
  upload_id_reused: 'The upload clashed with an earlier one. Call publish_to_quarn again to prepare the post anew.',
  upload_receipt_unavailable: 'Kestro cannot take files right now. Pixmora tries again by itself; check with get_publish_status.',
  upload_ingest_unavailable: 'Kestro cannot take files right now. Pixmora tries again by itself; check with get_publish_status.',
  upload_too_large: 'The file is larger than Kestro takes (video at most 1 GB). Make the reel shorter with set_reel.',
  unsupported_upload_format: 'Kestro does not take that file type. The video must be MP4; render the reel again with set_reel.',
  upload_failed: 'The video did not reach Kestro. Pixmora tries again by itself; check with get_publish_status.',
  upload_finalizing: 'Kestro is still storing the video. Check again in a minute with get_publish_status; it is never uploaded twice.',
  upload_outcome_unknown:
    'Kestro does not know whether the video was stored. Ask the person to check the media library in Kestro before trying again; Pixmora will not upload it twice by itself.',
  upload_not_found: 'Kestro can no longer find the upload. Pixmora tries again by itself; check with get_publish_status.',
  upload_expired: 'The upload link expired. Pixmora tries again by itself; check with get_publish_status.',
  invalid_handoff_id: 'Kestro could not read the request. Pixmora may need an update; tell the person.',
  draft_locked: 'The draft was already handed over to Social in Kestro and cannot be changed from here. The person can follow it in Zovidi.',
  nothing_to_change: 'The draft in Kestro already holds this content. Nothing needs to be sent.',
  duplicate_media: 'The same image is in the draft twice. Call publish_to_quarn again to prepare the post anew.',
  unknown_media: 'An image of the draft is not in the media library. Call publish_to_quarn again to prepare the post anew.',
  media_unsupported_for_format: "The images do not fit the draft's format. Send it as a new post with publish_to_quarn.",
  invalid_limit: 'Kestro could not read the request. Pixmora may need an update; tell the person.',
  invalid_cursor: 'The list changed meanwhile. Ask for it again.',
  handoff_not_found: 'The draft is not in Kestro. Send the post again with publish_to_quarn.',
  caption_generation_failed:
    "Kestro could not write a caption suggestion. The workspace's AI credits may be used up; write the caption yourself or try later.",
  content_changed: 'The draft changed in Kestro after the approval. The person must review it in Zovidi.',
  draft_changed: 'The draft changed in Kestro after the approval. The person must review it in Zovidi.',
  invalid_expected_content: 'The draft changed in Kestro after the approval. The person must review it in Zovidi.',
  invalid_expected_destinations: "The post's account changed in Kestro. The person must review it in Zovidi.",
  delivery_in_progress:
    'The same post is being sent right now. Check get_publish_status in a moment.',
  delivery_failed_use_zovidi: 'Instagram did not take the post. The person can see why in Zovidi and try again there.',
  delivery_locked: 'The post is already being handled in Kestro. The person can follow it in Zovidi.',
  already_published: 'The post is already published. Nothing more to do.',
  past_schedule: 'That time has passed. Pick a time at least a few minutes ahead.',
  invalid_schedule: 'The time could not be read. Use ISO 8601 with a timezone.',
  no_schedule: 'A scheduled post needs a time. Give one in ISO 8601 with a timezone.',
  invalid_time: 'The time could not be read. Use ISO 8601 with a timezone.',
  no_account: 'No Instagram account was chosen. Ask the person which account the post goes to.',
  account_id_required: 'No Instagram account was chosen. Ask the person which account the post goes to.',
  accountId_required: 'No Instagram account was chosen. Ask the person which account the post goes to.',
  unknown_account: 'That account is no longer in the workspace. Ask the person to choose another one.',
  account_inactive:
    'The Instagram account is paused in Kestro. The person can turn it on under Social → Konton.',
  ig_not_connected: 'The Instagram account must be connected again in Kestro under Social → Konton. The person must do it.',
  no_media: 'The images did not reach Kestro. Try publish_to_quarn again.',
  no_image_media: 'The images did not reach Kestro. Try publish_to_quarn again.',
  invalid_media: 'Kestro did not recognize the files. Try publish_to_quarn again.',
  unknown_cover: 'The cover image did not reach Kestro. Try publish_to_quarn again.',
  reel_requires_video: 'A reel needs a video. Make one from the pages with carousel_to_reel first.',
  carousel_count: `A carousel needs 2 to ${DIRECT_PAGES_MAX} images. Add or remove pages and try again.`,
  format_one_item: 'This format takes one image or one video. Send one page, or make a reel with carousel_to_reel.',
  unsupported_media: 'This format does not take this kind of file. Choose another format with set_social_post.',
  message_too_long: 'The post text is longer than 2,200 characters. Shorten it with set_social_post.',
  invalid_request: 'Kestro could not read the request. Pixmora may need an update; tell the person.',
  invalid_delivery_request: 'Kestro could not read the request. Pixmora may need an update; tell the person.',
  not_found: 'The draft is no longer in Kestro. Send the post again with publish_to_quarn.',
  handoff_deleted: 'The draft was deleted in Kestro. Send the post again with publish_to_quarn.',
  project_missing: 'The original design is not in this Kestro workspace. Ask the person to check the workspace.',
  social_permission:
    "The person's role in the workspace gives no access to Social. An owner or admin must grant it; nothing can be published until then.",
  approval_required:
    'The person is an editor in this workspace, so the post was sent to an owner or admin for approval instead of being published or scheduled. Nothing is published until they approve it in Pixmora or Zovidi.',
  approval_unsupported: 'Kestro does not take approvals from Pixmora yet. The person must approve the post in Zovidi.',
  return_unsupported: 'Kestro cannot send a draft back from Pixmora yet. The person must do it in Zovidi.',
  return_note_missing: 'Sending a draft back needs a short note on what must change.',
  'ksErr.permission':
    "The person's role in the workspace gives no access to Social. An owner or admin must grant it; nothing can be published until then.",
  'ksErr.auth': `Kestro did not accept the sign-in. Ask the person to sign in again (${SIGN_IN_PLACE}).`,
  'ksErr.signedOut': `Pixmora is not signed in to Kestro. Ask the person to sign in (${SIGN_IN_PLACE}).`,
  'ksErr.reconnect': `The Kestro sign-in must be renewed. Ask the person to sign in again (${SIGN_IN_PLACE}).`,
  'ksErr.network': 'There is no connection to Kestro. Pixmora tries again by itself; check with get_publish_status.',
  'ksErr.busy': 'Kestro is busy. Pixmora tries again by itself; check with get_publish_status.',
  'ksErr.server': 'Kestro answered with an error. Pixmora tries again by itself; check with get_publish_status.',
  'ksErr.refused': 'Kestro did not take the post. Pixmora may need an update, or the person can handle it in Zovidi.',
  'ksErr.tooLarge': 'A file is too large for Kestro: images at most 8 MB, video at most 1 GB. Simplify the page or shorten the reel with set_reel.',
  'ksErr.carouselCount': `Send one image or video, or 2 to ${DIRECT_PAGES_MAX} images for a carousel.`,
  'ksErr.staleExport': 'The original changed in Kestro. Send the post again from the latest version with publish_to_quarn.',
  'ksErr.deletedDraft': 'The draft was deleted in Kestro. Send the post again with publish_to_quarn.',
  'ksErr.bridgeUnavailable': 'The Pixmora connection at Kestro is not answering. Try publish_to_quarn again later.',
  'ksErr.projectMissing': 'The original design is not in this Kestro workspace. Ask the person to check the workspace.',
  'ksErr.invalidProject': 'The post could not be prepared. Check the design and call publish_to_quarn again.',
  'err.fileMissing': 'A file that was to be sent no longer exists. Call publish_to_quarn again to prepare the post anew.',
  'err.cache':
    'Pixmora could not write to its cache. The computer may be out of disk space.',
};

export function agentErrorText(text: string): string {
  const code = normalizeErrorCode(text);
  if (!code) return 'Something went wrong. Try again.';
  return AGENT_SENTENCES[code] ?? `Kestro answered "${code}".`;
}
