import type { system as sv } from '../sv/system';

export const system: Record<keyof typeof sv, string> = {
  'system.updates.title': 'Updates',
  'system.updates.version': 'Pixmora {version}',
  'system.updates.lastChecked': 'Last checked {when}',
  'system.updates.notChecked': 'Not checked yet in this session',
  'system.updates.checking': 'Checking for updates …',
  'system.updates.downloading': 'Downloading version {version} …',
  'system.updates.ready': 'Version {version} installs when you quit Pixmora.',
  'system.updates.readyNoVersion': 'An update installs when you quit Pixmora.',
  'system.updates.upToDate': 'You have the latest version.',
  'system.updates.failed': 'The update could not be completed.',
  'system.updates.check': 'Check for Updates',

  'system.gate.title': 'Update Pixmora',
  'system.gate.body':
    'This version no longer works with Kestro. Get the latest version from the download page. Your designs are still here.',
  'system.gate.openStore': 'Open the download page',

  'system.ai.draftUpdated': 'The draft in Kestro is updated.',
  'system.ai.draftReplaced': 'A new draft is saved in Kestro. The earlier one is still there.',
  'system.ai.draftSaved': 'The draft is saved in Kestro.',
  'system.ai.sentForApproval': 'Sent for approval.',
  'system.ai.scheduled': 'The post is scheduled in Kestro.',
  'system.ai.sent': 'The post was sent to Kestro.',
  'system.ai.imageSaved': 'The image was saved.',
  'system.ai.imagesSaved': '{n} images were saved in order.',
  'system.ai.clipvaneSaved': 'The files for Clipvane are saved.',
  'system.ai.clipvaneOpened': 'Opened in Clipvane.',
  'system.ai.reelSaved': 'The Reel was saved as a video.',

  'system.captionFile.image': 'Image {n}: {text}',
  'system.captionFile.firstComment': 'First comment:',
  'system.captionFile.altText': 'Alt text:',

  'system.pdf.untitled': 'Imported PDF',
};
