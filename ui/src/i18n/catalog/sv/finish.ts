export const finish = {
  // Workspace switcher
  'finish.switcher.label': 'Arbetsyta',
  'finish.switcher.workspace': 'Arbetsyta',
  'finish.switcher.change': 'Byt arbetsyta',
  'finish.switcher.noneAvailable': 'Inga arbetsytor',
  'finish.switcher.localPhone': 'Lokalt på din telefon',
  'finish.switcher.localComputer': 'Lokalt på din dator',
  'finish.switcher.signInAgain': 'Logga in igen',
  'finish.switcher.refresh': 'Uppdatera',
  'finish.switcher.loading': 'Hämtar …',
  'finish.switcher.ownedBy': 'Originalet tillhör {workspace}. Det flyttas inte när du byter.',
  'finish.switcher.anotherWorkspace': 'Originalet tillhör en annan arbetsyta.',
  'finish.switcher.switchTo': 'Byt till {workspace}',
  'finish.switcher.error': 'Kunde inte nå Kestro. Prova ↻ igen eller öppna Konto i Inställningar.',

  // Opening a cloud project with unsynced local changes
  'finish.cloud.twoVersionsTitle': 'Två versioner',
  'finish.cloud.twoVersionsMessage':
    '”{title}” har ändringar på den här datorn som inte synkats, och Kestro har en nyare version. Väljer du Kestro finns din version kvar som återställning på startsidan.',
  'finish.cloud.openMine': 'Öppna min version',
  'finish.cloud.fetchRemote': 'Hämta från Kestro',

  // Kestro media
  'finish.media.untitledImage': 'Bild',
  // The page card of the series workspace and the work view
  'finish.series.editPage': 'Redigera sida {n}',
  'finish.series.previewPage': 'Förhandsvisning av sida {n}',
  'finish.series.previewFailed': 'Förhandsvisningen kunde inte läsas in.',
};
