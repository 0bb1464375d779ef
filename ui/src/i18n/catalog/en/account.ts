import { KESTRO_HOST } from '../../../kestro';
import type { account as sv } from '../sv/account';

export const account: Record<keyof typeof sv, string> = {
  // Kestro requests and sign-in
  'account.error.ksErr.auth': "Kestro didn't accept the sign-in. Sign in again.",
  'account.error.ksErr.signedOut': 'Sign in with Kestro first.',
  'account.error.ksErr.busy': 'Kestro is very busy right now. Try again in a moment.',
  'account.error.ksErr.permission': "You don't have permission in the selected workspace.",
  'account.error.ksErr.network': `Can't reach ${KESTRO_HOST}.`,
  'account.error.ksErr.tooLarge': 'The file is too large. Images can be at most 25 MB and videos at most 1 GB.',
  'account.error.ksErr.server': 'Server error at Kestro.',
  'account.error.ksErr.keychain': "Couldn't save the sign-in to the keyring.",
  'account.error.ksErr.browser': "Couldn't open the sign-in in the browser.",
  'account.error.ksErr.callback': "Couldn't receive the answer from Kestro.",
  'account.error.ksErr.timeout': 'The sign-in took too long. Try again.',
  'account.error.ksErr.state': "The sign-in answer couldn't be verified.",
  'account.error.ksErr.cancelled': 'The sign-in was canceled.',
  'account.error.ksErr.reconnect': 'Sign in with Kestro again.',
  'account.error.ksErr.bridgeUnavailable': "The Pixmora connection isn't turned on at Kestro yet.",
  'account.error.ksErr.carouselCount': 'Choose one image or video, or 2–10 images for a carousel.',
  'account.error.ksErr.projectConflict': 'The project changed on another device. Your local version is safely saved.',
  'account.error.ksErr.invalidProject': "The project isn't a valid Pixmora file.",
  'account.error.ksErr.staleExport':
    'The original has changed. This attempt was rejected; prepare a new draft from the latest version.',
  'account.error.ksErr.deletedDraft':
    'The earlier draft was deleted in Kestro. Create a new draft if you want to continue.',
  'account.error.ksErr.projectMissing': "The original isn't in this workspace in Kestro.",
  'account.error.ksErr.unsupported': "Kestro doesn't support this yet.",

  // Codes of the Kestro service
  'account.error.delivery_locked':
    'The post is already being processed in Kestro. Open Social in Zovidi to see where it stands.',
  'account.error.already_published': 'The post is already published.',
  'account.error.ig_not_connected':
    'The Instagram account needs to be connected again in Kestro under Social → Accounts.',
  'account.error.account_inactive': 'The Instagram account is paused in Kestro. Turn it on under Social → Accounts.',
  'account.error.no_account': 'Choose which account the post goes to.',
  'account.error.unknown_account': 'The account is no longer in the workspace. Choose another one.',
  'account.error.reel_requires_video': 'A Reel needs a video.',
  'account.error.no_media': "The files didn't reach Kestro. Try again.",
  'account.error.invalid_media': "Kestro didn't recognize the files. Try again.",
  'account.error.unknown_cover': "The cover image didn't reach Kestro. Try again.",
  'account.error.carousel_count': 'A carousel needs 2–10 images.',
  'account.error.format_one_item': 'This format takes one image or one video.',
  'account.error.unsupported_media': "This format doesn't take this kind of file.",
  'account.error.invalid_request': "Kestro couldn't read the request. Update Pixmora and try again.",
  'account.error.not_found': 'The draft is no longer in Kestro.',
  'account.error.draft_changed': 'The draft has changed in Kestro. Review it again before publishing.',
  'account.error.delivery_in_progress': 'The same attempt is already being processed. Refresh the status in a moment.',
  'account.error.delivery_failed_use_zovidi':
    'Publishing failed. Review the error in Social in Zovidi before trying again.',
  'account.error.past_schedule': 'The time has passed. Review the draft and choose a new time in Social.',

  'account.error.notifyErr.unavailable': "The notification couldn't be shown.",

  // Files, images and the shared family
  'account.error.err.decode': "Couldn't read the image.",
  'account.error.err.tooLarge': 'The image is too large to open. Choose a smaller version.',
  'account.error.err.fileMissing': "The file wasn't found.",
  'account.error.err.write': "Couldn't write the file.",
  'account.error.err.outDir': "Couldn't create the export folder.",
  'account.error.err.cache': "Couldn't write to the cache.",
  'account.error.err.cancelled': 'Canceled.',
  'account.error.err.presetDims': 'The preset has no dimensions.',
  'account.error.err.internal': 'Internal error.',
  'account.error.err.extension': 'The file name has the wrong file type.',
  'account.error.err.encode': "Couldn't create the image file.",
  'account.error.err.resize': "Couldn't resize the image.",
  'account.error.err.diagnostics': "Error reports aren't available right now.",

  // Photos go to the Pictures folder here; sharing has no system sheet
  'account.error.photosErr.invalid': "One of the design pages couldn't be made into an image.",
  'account.error.photosErr.count': 'At most 60 pages can be added to the Pictures folder at a time.',
  'account.error.photosErr.permission':
    "Pixmora isn't allowed to write to the Pictures folder. Change the folder's permissions and try again.",
  'account.error.photosErr.photosAccess':
    "Pixmora isn't allowed to add files to the Pictures folder. Check the folder's permissions in the file manager.",
  'account.error.photosErr.unavailable': "The Pictures folder couldn't be opened on this computer.",
  'account.error.photosErr.import': "The design couldn't be saved to the Pictures folder.",
  'account.error.shareErr.unavailable': "Sharing isn't available on this computer.",
  'account.error.shareErr.invalid': "The design couldn't be prepared for sharing.",
  'account.error.shareErr.count': 'You can share at most 20 design pages at a time.',
  'account.error.bgErr.vision': "Couldn't analyze the image.",
  'account.error.bgErr.noSubject': 'Found no subject in the image.',
  'account.error.bgErr.mask': "Couldn't create the mask.",
  'account.error.selErr.notPrepared': "The selection isn't valid — click in the image again.",

  // Projects, templates, media, brand profiles, fonts and the agent bridge
  'account.error.projErr.read': "Couldn't read the project file.",
  'account.error.projErr.write': "Couldn't save the project.",
  'account.error.projErr.invalid': "The project's identity isn't valid.",
  'account.error.projErr.changedOnDisk': 'The file was changed or moved outside Pixmora.',
  'account.error.projErr.tooLarge': 'The design is too large to save. Use smaller pictures or split it into several designs.',
  'account.error.templateErr.storage': "Couldn't save the template.",
  'account.error.templateErr.invalid': "The template isn't valid.",
  'account.error.templateErr.missing': 'The template no longer exists.',
  'account.error.templateErr.privateWorkspace': 'Private templates can only sync to a workspace you own.',
  'account.error.mediaErr.unsupported': "The file type isn't supported in the media library.",
  'account.error.mediaErr.tooLarge': 'The file is too large for the media library.',
  'account.error.mediaErr.missing': 'The file is no longer in Kestro.',
  'account.error.mediaErr.invalid': "The media file isn't valid.",
  'account.error.mediaErr.storage': "The media library couldn't be read or saved.",
  'account.error.brandErr.storage': "Couldn't save the brand profile.",
  'account.error.brandErr.invalid': "The brand profile isn't valid.",
  'account.error.brandErr.conflict':
    'The profile was changed in the workspace at the same time. Choose which version to keep.',
  'account.error.fontErr.consent': 'The font is only uploaded if you approve it.',
  'account.error.fontErr.invalid': "The font file couldn't be read.",
  'account.error.fontErr.missing': 'The font file no longer exists.',
  'account.error.fontErr.storage': "Couldn't save the font.",
  'account.error.agentBridgeErr.storage': "The local AI bridge couldn't write its status.",
  'account.error.agentBridgeErr.invalid': 'The local AI bridge got an invalid command.',

  // Account state and sign-in
  'account.status.signInAgain': 'Sign in again',
  'account.reason.relogin': 'Sign in again to keep publishing.',
  'account.reason.sessionExpired': 'The sign-in has expired. Sign in again.',
  'account.reason.unreachable': "Kestro couldn't be reached. Try again in a moment.",
  'account.signIn.done': 'Signed in to Kestro.',
  'account.signIn.signedOut': 'Signed out of Kestro on this device.',
  'account.signIn.finish': 'Finish signing in at Kestro.',
  'account.welcome.body': 'Pixmora signs in a new way. Sign in again to keep publishing and syncing.',
  'account.section.checked': 'Checked {when}',
  'account.section.notSignedIn': "Not signed in. You're working locally in",
  'account.section.signedIn': 'Signed in',
  'account.section.offline': "Kestro couldn't be reached. The app uses the latest answer.",
  'account.section.forgetOld': 'Forget the old sign-in',
  'account.section.workspace': 'Workspace',
  'account.section.workspaceHint':
    'You can also switch at the top of the app. Originals already linked keep their workspace.',
  'account.section.signup': 'Create a Kestro account ›',
  'account.checking': 'Checking …',
  'account.checkAgain': 'Check again',
  'account.pill.label': 'Account: {text}. {reason}',

  // Error reports
  'account.diag.thisIphone': 'this iPhone',
  'account.diag.thisComputer': 'this computer',
  'account.diag.leadLast': 'The latest report, exactly as it was sent:',
  'account.diag.leadPending': 'The report about what happened, exactly as it will be sent:',
  'account.diag.leadExample': 'Nothing has been sent yet. A report from {device} looks like this:',
  'account.diag.sheetTitle': "This is what's sent",
  'account.diag.json': 'The report as JSON',
  'account.diag.where': `Sent to ${KESTRO_HOST} without sign-in and not stored with your account.`,
  'account.diag.saveFailed': "The setting couldn't be saved.",
  'account.diag.title': 'Error reports',
  'account.diag.switch': 'Send error reports to Quarn',
  'account.diag.body':
    'If something goes wrong, an anonymous report about where it happened is sent. Never your designs, texts or file names, and nothing that shows who you are.',
  'account.diag.show': "Show what's sent",
  'account.diag.answerFailed': "The answer couldn't be saved.",
  'account.diag.crashTitle': 'Pixmora quit unexpectedly',
  'account.diag.crashBody':
    'Do you want to send an anonymous error report? It says where the error happened, never what you were working on.',
  'account.diag.crashNote': 'The answer also applies from now on. You can change it in Settings.',
  'account.diag.dontSend': "Don't send",
  'account.diag.send': 'Send',
  'account.diag.queued.one': 'One report is waiting for a connection and will be sent by itself.',
  'account.diag.queued.many': '{n} reports are waiting for a connection and will be sent by themselves.',

  // Updates
  'account.update.readyVersion': 'Version {version} is downloaded — it starts when you quit Pixmora.',
  'account.update.ready': 'The update is downloaded — it starts when you quit Pixmora.',
  'account.update.checking': 'Checking for updates …',
  'account.update.downloading': 'Downloading version {version} …',
  'account.update.latestVersion': 'Pixmora {version} is the latest version.',
  'account.update.latest': 'Pixmora is up to date.',
  'account.update.failed': "The update couldn't be completed.",

  // Warnings before work is left or the application quits
  'account.unsaved.quit': "Your latest changes couldn't be saved. If you quit now, they may be lost.",
  'account.unsaved.switch': "The open design couldn't be saved. If you switch now, the latest changes may be lost.",
  'account.unsaved.title': "Couldn't save",
  'account.unsaved.stay': 'Stay',
  'account.unsent.one':
    "One approved post hasn't reached Kestro yet. If you quit now, it's sent the next time you open Pixmora – a scheduled time that has passed isn't published.",
  'account.unsent.many':
    "{n} approved posts haven't reached Kestro yet. If you quit now, they're sent the next time you open Pixmora – scheduled times that have passed aren't published.",
  'account.unsent.title': 'Posts are still sending',
  'account.unsent.quit': 'Quit anyway',
  'account.unsent.wait': 'Wait',
};
