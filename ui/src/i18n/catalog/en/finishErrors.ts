import type { finishErrors as sv } from '../sv/finishErrors';

export const finishErrors: Record<keyof typeof sv, string> = {
  // Delivery check: notes and refusals before sending
  'finish.delivery.containedImage':
    'The image is {shape} and is sent as 4:5 with the page\'s background color around it. Nothing is cropped.',
  'finish.delivery.containedPage':
    'Page {n} is {shape} and is sent as 4:5 with the page\'s background color around it. Nothing is cropped.',
  'finish.delivery.videoNotVertical': 'The video isn\'t 9:16. Instagram shows it with borders in Reels.',
  'finish.delivery.noAltTextStories': 'Instagram has no alt text for stories. It isn\'t sent.',
  'finish.delivery.noAltTextReels': 'Instagram has no alt text for Reels. It isn\'t sent.',
  'finish.delivery.altTextAllImages': 'The alt text goes with every image in the carousel.',
  'finish.delivery.storyNoComment': 'A story has no comments. The first comment isn\'t sent.',
  'finish.delivery.storyNoCollaborators': 'A story can\'t have collaborators. They aren\'t sent.',
  'finish.delivery.pagesPrefix': '{n} pages. {message}',
  'finish.delivery.pageTooLarge': 'Page {n} came out larger than 8 MB. Simplify the page or try again.',
  'finish.delivery.videoSizeTooLarge': 'The video is {mb} MB. Kestro takes at most 1 GB. Make it shorter.',
  'finish.delivery.videoLengthTooLong':
    'The video is {seconds} seconds. Through Kestro, a Reel can be at most {maxSeconds} seconds.',
  'finish.delivery.serverAnswered': 'Kestro answered: {code}',

  // Usernames the post editor refused
  'finish.post.rejectedNameOne':
    '{list} isn\'t an Instagram username. Use letters, numbers, periods and _ (at most 30 characters).',
  'finish.post.rejectedNameMany':
    '{list} aren\'t Instagram usernames. Use letters, numbers, periods and _ (at most 30 characters).',

  // Publishing errors, one text per code
  'finish.error.empty': 'There\'s nothing to send.',
  'finish.error.needsConfirmation': 'Approve the content before it\'s published or scheduled.',
  'finish.error.contentHashMismatch': 'The content has changed since it was approved. Review and approve again.',
  'finish.error.noWorkspace': 'Choose a workspace in Kestro first.',
  'finish.error.storyOnePage':
    'A story takes one image at a time. Send one page at a time, make a Reel from the pages, or save the images and post them yourself.',
  'finish.error.tooManyPages':
    'Instagram takes at most {max} images when you publish directly. Split the carousel, or save the images and post them yourself (up to {appMax}).',
  'finish.error.tooManyPagesApp': 'Instagram takes at most {appMax} images in a carousel. Split it into two posts.',
  'finish.error.imageTooLarge': 'An image came out larger than 8 MB. Simplify the page or try again.',
  'finish.error.videoTooLarge': 'The video is larger than 1 GB, which is the limit for Kestro. Make it shorter.',
  'finish.error.videoTooLong': 'The video is longer than {maxSeconds} seconds. Shorten it to publish through Kestro.',
  'finish.error.videoTooShort': 'A Reel needs to be at least {minSeconds} seconds.',
  'finish.error.socialInvalid': 'The post text needs changes before it can be published.',
  'finish.error.cancelled': 'Canceled. Nothing was published.',
  'finish.error.approvalExpired':
    'The post didn\'t go out within an hour of the approval, so it wasn\'t published. Review and approve it again.',
  'finish.error.scheduleMissed':
    'The time passed before the post could be sent to Kestro. Choose a new time and approve again.',
  'finish.error.tooManyCollaborators': 'Instagram takes at most {collabMax} collaborators. Remove one and try again.',
  'finish.error.perItemAltText':
    'The pages have different alt texts. Through Kestro, a post has one alt text that goes with every image. Write it under Alt text and try again.',
  'finish.error.altTextFormat':
    'Instagram takes alt text only on images in posts and carousels, not on stories and Reels. Remove the alt text and try again.',
  'finish.error.altTextVideo': 'Instagram has no alt text for video. Remove the alt text and try again.',
  'finish.error.altTextConflict':
    'The alt texts say different things. Write one alt text for the whole post and try again.',
  'finish.error.altTextsLength': 'The alt text didn\'t fit the images. Prepare the post again.',
  'finish.error.altTextNeedUpdate':
    'The draft no longer has an image for the alt text. Remove the alt text and try again.',
  'finish.error.firstCommentFormat': 'A story has no comments. Remove the first comment and try again.',
  'finish.error.coverFormat': 'Only a Reel can have a cover image. Prepare the post again.',
  'finish.error.collaboratorsFormat': 'A story can\'t have collaborators. Remove them and try again.',
  'finish.error.invalidCollaborators':
    'A collaborator isn\'t an Instagram username. Use letters, numbers, periods and _ (at most 30 characters).',
  'finish.error.userTagPosition': 'A people tag on an image needs a place in the image.',
  'finish.error.userTagsCarouselVideo': 'Instagram can\'t tag people on a video in a carousel.',
  'finish.error.userTagIndex': 'A people tag belongs to an image that isn\'t in the post.',
  'finish.error.invalidUserTags': 'A people tag couldn\'t be read.',
  'finish.error.tooManyUserTags': 'Instagram takes at most 20 people tags per image.',
  'finish.error.userTagsNeedUpdate':
    'The people tags don\'t fit the images\' new order. Open the draft in Zovidi and tag again.',
  'finish.error.invalidSocialOptions':
    'The alt text, first comment or collaborators couldn\'t be sent. Check the length and the usernames.',
  'finish.error.requiresJpeg':
    'Kestro couldn\'t make the JPEG that Instagram requires from the image. Prepare the post again.',
  'finish.error.imageUnprocessable': 'Kestro couldn\'t read one of the images. Prepare the post again.',
  'finish.error.uploadIdReused': 'The upload clashed with an earlier one. Prepare the post again.',
  'finish.error.uploadUnavailable': 'Kestro can\'t take files right now. It will try again shortly.',
  'finish.error.uploadTooLarge': 'The file is larger than Kestro takes (video at most 1 GB). Make it shorter.',
  'finish.error.uploadFormat': 'Kestro doesn\'t take that file type. Export the video as MP4 and try again.',
  'finish.error.uploadFailed': 'The video didn\'t reach Kestro. It will try again shortly.',
  'finish.error.uploadFinalizing':
    'Kestro is still saving the video. The status is checked again shortly, nothing is uploaded twice.',
  'finish.error.uploadOutcomeUnknown':
    'Kestro doesn\'t know for sure if the video was saved. Check the media library in Zovidi before you try again; it won\'t be uploaded twice by itself.',
  'finish.error.uploadNotFound': 'Kestro can no longer find the upload. It will try again shortly.',
  'finish.error.uploadExpired': 'The upload link expired. It will try again shortly.',
  'finish.error.invalidRequest': 'Kestro couldn\'t read the request. Update Pixmora and try again.',
  'finish.error.draftLocked':
    'The draft has already been handed over to Social in Kestro and isn\'t changed from here. Open Zovidi to see where it stands.',
  'finish.error.nothingToChange': 'The draft in Kestro is already the same.',
  'finish.error.duplicateMedia': 'The same image is in the draft twice. Prepare the post again.',
  'finish.error.unknownMedia': 'An image in the draft isn\'t in the media library. Prepare the post again.',
  'finish.error.mediaFormat': 'The images don\'t fit the draft\'s format. Send it as a new draft.',
  'finish.error.invalidCursor': 'The list changed in the meantime. Refresh and try again.',
  'finish.error.handoffNotFound': 'The draft isn\'t in Kestro.',
  'finish.error.captionGenerationFailed':
    'Couldn\'t come up with a suggestion. The workspace\'s AI credits in Kestro may have run out. Try again in a while.',
  'finish.error.draftChanged': 'The draft has changed in Kestro since you approved it. Review it in Zovidi.',
  'finish.error.destinationsChanged': 'The post\'s account has changed in Kestro. Review it in Zovidi.',
  'finish.error.deliveryInProgress': 'The same post is already being sent. The status updates shortly.',
  'finish.error.deliveryFailed': 'Instagram didn\'t take the post. Open Zovidi to see why and try again.',
  'finish.error.deliveryLocked': 'The post is already being handled in Kestro. Open Zovidi to see where it stands.',
  'finish.error.alreadyPublished': 'The post is already published.',
  'finish.error.pastSchedule': 'That time has already passed. Choose a new time.',
  'finish.error.invalidTime': 'The time couldn\'t be read. Choose a new time.',
  'finish.error.noSchedule': 'Choose when the post should be published.',
  'finish.error.noAccount': 'Choose which Instagram account the post goes to.',
  'finish.error.unknownAccount': 'The account is no longer in the workspace. Choose another one.',
  'finish.error.accountInactive': 'The Instagram account is paused in Kestro. Turn it on under Social → Accounts.',
  'finish.error.igNotConnected':
    'The Instagram account needs to be connected again in Kestro under Social → Accounts.',
  'finish.error.noMedia': 'The images didn\'t reach Kestro. Try again.',
  'finish.error.invalidMedia': 'Kestro didn\'t recognize the files. Try again.',
  'finish.error.unknownCover': 'The cover image didn\'t reach Kestro. Try again.',
  'finish.error.reelRequiresVideo': 'A Reel needs a video. Make a Reel from the pages first.',
  'finish.error.carouselCount': 'A carousel needs 2–10 images.',
  'finish.error.formatOneItem': 'This format takes one image or one video.',
  'finish.error.unsupportedMedia': 'This format doesn\'t take this kind of file.',
  'finish.error.messageTooLong': 'The post text is too long for Instagram (at most 2,200 characters).',
  'finish.error.notFound': 'The draft is no longer in Kestro. Send the post again.',
  'finish.error.draftDeleted': 'The draft was deleted in Kestro. Send the post again.',
  'finish.error.projectMissing': 'The original isn\'t in this workspace in Kestro.',
  'finish.error.socialPermission':
    'Your role in the workspace doesn\'t give access to Social. Ask an owner or admin for permission.',
  'finish.error.approvalRequired': 'Sent for approval. An owner or admin publishes it.',
  'finish.error.approvalUnsupported':
    'Kestro doesn\'t take approvals from here yet. Approve the post in Zovidi under Social.',
  'finish.error.returnUnsupported': 'Kestro can\'t send back from here yet. Do it in Zovidi under Social.',
  'finish.error.returnNoteMissing': 'Write a short line about what needs to change.',
  'finish.error.signInRejected': 'Kestro didn\'t accept the sign-in. Sign in again.',
  'finish.error.signedOut': 'Sign in with Kestro to publish.',
  'finish.error.reconnect': 'Sign in with Kestro again.',
  'finish.error.network': 'No connection to Kestro. It will try again shortly.',
  'finish.error.busy': 'Kestro is very busy right now. It will try again shortly.',
  'finish.error.server': 'Kestro answered with an error. It will try again shortly.',
  'finish.error.refused': 'Kestro didn\'t take the post. Update Pixmora if there\'s a new version, or open Zovidi.',
  'finish.error.tooLarge': 'The file is too large for Kestro. Images can be at most 8 MB and video at most 1 GB.',
  'finish.error.carouselCountKs': 'Choose one image or video, or 2–{max} images for a carousel.',
  'finish.error.staleExport': 'The original has changed in Kestro. Send the post again from the latest version.',
  'finish.error.bridgeUnavailable': 'The Pixmora connection at Kestro isn\'t answering right now. Try again later.',
  'finish.error.invalidProject': 'The post couldn\'t be prepared. Open the design and try again.',
  'finish.error.fileMissing': 'A file that was to be sent no longer exists. Prepare the post again.',
  'finish.error.cache': 'Pixmora couldn\'t write to its cache. Check the free space and try again.',

  // States of a sent post
  'finish.status.failed': 'Publishing failed. Open Social in Zovidi to review the error and try again.',
  'finish.status.published': 'Published.',
  'finish.status.tiktokAction': 'The video has been sent to TikTok. Open TikTok to finish publishing.',
  'finish.status.review': 'Sent for approval. Nothing has been published.',
  'finish.status.draft': 'The draft is saved in Kestro. Nothing has been published.',
  'finish.status.scheduledAt': 'Scheduled for {time}. Not published yet.',
  'finish.status.retrying': 'The channel couldn\'t take the video yet. A new attempt is waiting in the queue.',
  'finish.status.processing': 'The channel is processing the video. Not confirmed published yet.',
  'finish.status.queued': 'In the publishing queue. Not confirmed published yet.',

  // Channel account states
  'finish.account.paused': 'Paused in Kestro',
  'finish.account.reconnect': 'Needs to be connected again in Kestro',
  'finish.account.tokenExpired': 'The Instagram sign-in has expired',

  // Workspace brand profiles
  'finish.workspace.profilesDetached':
    '{names} was removed in the workspace. Your version is still here as a local profile.',
  'finish.workspace.fallbackName': 'the workspace',
};
