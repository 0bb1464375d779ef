import type { finishPublish as sv } from '../sv/finishPublish';

export const finishPublish: Record<keyof typeof sv, string> = {
  // Quick times and draft buttons
  'finish.publish.quickToday': 'Today {time}',
  'finish.publish.quickTomorrow': 'Tomorrow {time}',
  'finish.publish.updateDraft': 'Update the draft in Kestro',
  'finish.publish.saveDraft': 'Save as draft in Kestro',
  'finish.publish.updateDraftInstead': 'Update the draft in Kestro instead',
  'finish.publish.saveDraftInstead': 'Save as draft in Kestro instead',

  // Gates
  'finish.publish.signInAgainTitle': 'Sign in again',
  'finish.publish.viaKestro': 'Publish through Kestro',
  'finish.publish.signInBody':
    'Sign in with your Kestro account to publish directly to Instagram or schedule. The images stay here either way.',
  'finish.publish.finishSignIn': 'Finish signing in in the browser.',
  'finish.publish.noRightsTitle': "Your role can't send posts",
  'finish.publish.noRightsBody':
    "Your role in {workspace} doesn't give access to content in Kestro. Ask an owner or admin for permission, or save the images and post them yourself.",
  'finish.publish.checkAgain': 'Check again',
  'finish.publish.workspace': 'Workspace',
  'finish.publish.noSocialTitle': "Your role doesn't have Social",
  'finish.publish.accountsFailedTitle': "The accounts couldn't be loaded",
  'finish.publish.noSocialBody':
    "Your role in {workspace} doesn't give access to Social in Kestro. Ask an owner or admin for permission, or save the images and post them yourself.",
  'finish.publish.openZovidi': 'Open Zovidi',
  'finish.publish.noAccountTitle': 'No Instagram account connected',
  'finish.publish.noAccountBody': 'Connect Instagram once under Social → Accounts in Kestro. Then you can publish from here.',
  'finish.publish.noAccountBodyNamed':
    'Connect Instagram once under Social → Accounts in Kestro ({workspace}). Then you can publish from here.',
  'finish.publish.refresh': 'Refresh',

  // Review of what is sent
  'finish.publish.videoLine': '{n} s video',
  'finish.publish.imagesOne': '{n} image',
  'finish.publish.imagesMany': '{n} images',
  'finish.publish.publishNow': 'Publishing now',
  'finish.publish.publishNowOn': 'Publishing now on {handle}',
  'finish.publish.publishAt': 'Publishing {time}',
  'finish.publish.publishAtOn': 'Publishing {time} on {handle}',
  'finish.publish.preparingImages': 'Preparing the images …',
  'finish.publish.sending': 'Sending …',
  'finish.publish.sendForApproval': 'Send for approval',
  'finish.publish.approvalHeading': 'Sent for approval',
  'finish.publish.editorNote':
    "You're an editor in {workspace}. An owner or admin reviews the post, chooses the account and time, and publishes it.",
  'finish.publish.cannotSend': "Can't be sent as it is",
  'finish.publish.sentForApproval': 'Goes for approval',
  'finish.publish.preparingSent': 'Preparing exactly what is sent …',
  'finish.publish.approvalFootnote': "Nothing is published until it's approved. The owner gets a notice from Kestro.",
  'finish.publish.approving': 'Approving …',
  'finish.publish.approvePublishNow': 'Approve and publish now',
  'finish.publish.approveSchedule': 'Approve and schedule',
  'finish.publish.instagramAccount': 'Instagram account',
  'finish.publish.connectInZovidi': 'Connect accounts in Zovidi',
  'finish.publish.when': 'When',
  'finish.publish.now': 'Now',
  'finish.publish.dateTime': 'Date and time',
  'finish.publish.bestTimes': 'Good times',
  'finish.publish.bestTimesNote': "When the followers of @{handle} usually engage the most, based on the account's own posts.",
  'finish.publish.tooSoon': 'Choose a time at least two minutes ahead.',
  'finish.publish.scheduleSeries': 'Schedule several designs as a series',
  'finish.publish.cannotPublishDirectly': "Can't be published directly",
  'finish.publish.preparingPublished': 'Preparing exactly what is published …',
  'finish.publish.editPostText': 'Edit the post text',
  'finish.publish.musicNote':
    "Instagram's music library can't be used when Kestro publishes. If you want a trending sound, go back and choose Save for manual upload.",
  'finish.publish.autoFootnote':
    "When you approve, the rest happens automatically, even if you close the window. You'll get a notice when it's out.",
  'finish.publish.otherChannels': 'TikTok or YouTube …',
  'finish.publish.whatIsPublished': 'What is published',
  'finish.publish.imageN': 'Image {n}',
  'finish.publish.noCaption': 'no caption',
  'finish.publish.hashtagsOne': '{n} hashtag',
  'finish.publish.hashtagsMany': '{n} hashtags',
  'finish.publish.altTextOne': 'alt text on {n} image',
  'finish.publish.altTextMany': 'alt text on {n} images',
  'finish.publish.firstComment': 'first comment',
  'finish.publish.collaboratorsOne': '{n} collaborator',
  'finish.publish.collaboratorsMany': '{n} collaborators',
  'finish.publish.quoted': '“{text}”',

  // Caption suggestions
  'finish.caption.busy': 'Many suggestions in a short time. Wait a minute and try again.',
  'finish.caption.network': 'No connection to Kestro. Check the network and try again.',
  'finish.caption.server': "Kestro couldn't come up with a suggestion right now. Try again in a while.",
  'finish.caption.permission':
    "Your role in the workspace doesn't give access to Social in Kestro, and the suggestions belong to Social. Ask an owner or admin for permission.",

  // Formats
  'finish.format.carousel': 'Carousel',
  'finish.format.post': 'Post',
  'finish.format.story': 'Story',
  'finish.format.reel': 'Reel',
};
