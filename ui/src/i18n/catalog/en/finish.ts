export const finish = {
  // Workspace switcher
  'finish.switcher.label': 'Workspace',
  'finish.switcher.workspace': 'Workspace',
  'finish.switcher.change': 'Change workspace',
  'finish.switcher.noneAvailable': 'No workspaces',
  'finish.switcher.localPhone': 'Local on your phone',
  'finish.switcher.localComputer': 'Local on your computer',
  'finish.switcher.signInAgain': 'Sign in again',
  'finish.switcher.refresh': 'Refresh',
  'finish.switcher.loading': 'Loading …',
  'finish.switcher.ownedBy': "The original belongs to {workspace}. It isn't moved when you switch.",
  'finish.switcher.anotherWorkspace': 'The original belongs to another workspace.',
  'finish.switcher.switchTo': 'Switch to {workspace}',
  'finish.switcher.error': "Couldn't reach Kestro. Try ↻ again or open Account in Settings.",

  // Opening a cloud project with unsynced local changes
  'finish.cloud.twoVersionsTitle': 'Two versions',
  'finish.cloud.twoVersionsMessage':
    '“{title}” has changes on this computer that haven\'t been synced, and Kestro has a newer version. If you choose Kestro, your version is kept as a recovery on the start screen.',
  'finish.cloud.openMine': 'Open my version',
  'finish.cloud.fetchRemote': 'Fetch from Kestro',

  // Kestro media
  'finish.media.untitledImage': 'Image',
  'finish.series.editPage': 'Edit page {n}',
  'finish.series.previewPage': 'Preview of page {n}',
  'finish.series.previewFailed': "The preview couldn't be loaded.",
};
