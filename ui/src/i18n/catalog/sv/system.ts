export const system = {
  // Updates
  'system.updates.title': 'Uppdateringar',
  'system.updates.version': 'Pixmora {version}',
  'system.updates.lastChecked': 'Senast kontrollerad {when}',
  'system.updates.notChecked': 'Inte kontrollerad än i den här sessionen',
  'system.updates.checking': 'Söker efter uppdateringar …',
  'system.updates.downloading': 'Hämtar version {version} …',
  'system.updates.ready': 'Version {version} installeras när du avslutar Pixmora.',
  'system.updates.readyNoVersion': 'En uppdatering installeras när du avslutar Pixmora.',
  'system.updates.upToDate': 'Du har den senaste versionen.',
  'system.updates.failed': 'Uppdateringen kunde inte slutföras.',
  'system.updates.check': 'Sök efter uppdateringar',

  // Version gate; the build is downloaded directly, so the way out is the download page
  'system.gate.title': 'Uppdatera Pixmora',
  'system.gate.body':
    'Den här versionen fungerar inte längre med Kestro. Hämta den senaste versionen från nedladdningssidan. Dina designer finns kvar.',
  'system.gate.openStore': 'Öppna nedladdningssidan',

  // Results the AI tools report
  'system.ai.draftUpdated': 'Utkastet i Kestro är uppdaterat.',
  'system.ai.draftReplaced': 'Ett nytt utkast är sparat i Kestro. Det förra finns kvar.',
  'system.ai.draftSaved': 'Utkastet är sparat i Kestro.',
  'system.ai.sentForApproval': 'Skickat till godkännande.',
  'system.ai.scheduled': 'Inlägget är schemalagt i Kestro.',
  'system.ai.sent': 'Inlägget skickades till Kestro.',
  'system.ai.imageSaved': 'Bilden sparades.',
  'system.ai.imagesSaved': '{n} bilder sparades i rätt ordning.',
  'system.ai.clipvaneSaved': 'Filerna till Clipvane är sparade.',
  'system.ai.clipvaneOpened': 'Öppnat i Clipvane.',
  'system.ai.reelSaved': 'Reelen sparades som video.',

  // The caption file written beside saved images
  'system.captionFile.image': 'Bild {n}: {text}',
  'system.captionFile.firstComment': 'Första kommentar:',
  'system.captionFile.altText': 'Alt-text:',

  'system.pdf.untitled': 'Importerad PDF',
};
