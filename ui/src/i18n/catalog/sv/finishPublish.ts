// Publishing through Kestro from the finish sheet: rights, accounts, time, approval and what is sent; caption suggestions; format names.
export const finishPublish = {
  // Quick times and draft buttons
  'finish.publish.quickToday': 'I dag {time}',
  'finish.publish.quickTomorrow': 'I morgon {time}',
  'finish.publish.updateDraft': 'Uppdatera utkastet i Kestro',
  'finish.publish.saveDraft': 'Spara som utkast i Kestro',
  'finish.publish.updateDraftInstead': 'Uppdatera utkastet i Kestro i stället',
  'finish.publish.saveDraftInstead': 'Spara som utkast i Kestro i stället',

  // Gates
  'finish.publish.signInAgainTitle': 'Logga in igen',
  'finish.publish.viaKestro': 'Publicera via Kestro',
  'finish.publish.signInBody':
    'Logga in med ditt Kestro-konto så kan du publicera direkt till Instagram eller schemalägga. Bilderna finns kvar här oavsett.',
  'finish.publish.finishSignIn': 'Slutför inloggningen i webbläsaren.',
  'finish.publish.noRightsTitle': 'Din roll kan inte skicka inlägg',
  'finish.publish.noRightsBody':
    'Din roll i {workspace} ger inte tillgång till innehåll i Kestro. Be en ägare eller admin om behörighet, eller spara bilderna och lägg upp dem själv.',
  'finish.publish.checkAgain': 'Kontrollera igen',
  'finish.publish.workspace': 'Arbetsyta',
  'finish.publish.noSocialTitle': 'Din roll saknar Social',
  'finish.publish.accountsFailedTitle': 'Kontona gick inte att hämta',
  'finish.publish.noSocialBody':
    'Din roll i {workspace} ger inte tillgång till Social i Kestro. Be en ägare eller admin om behörighet, eller spara bilderna och lägg upp dem själv.',
  'finish.publish.openZovidi': 'Öppna Zovidi',
  'finish.publish.noAccountTitle': 'Inget Instagram-konto anslutet',
  'finish.publish.noAccountBody': 'Anslut Instagram en gång under Social → Konton i Kestro. Sedan kan du publicera härifrån.',
  'finish.publish.noAccountBodyNamed':
    'Anslut Instagram en gång under Social → Konton i Kestro ({workspace}). Sedan kan du publicera härifrån.',
  'finish.publish.refresh': 'Uppdatera',

  // Review of what is sent
  'finish.publish.videoLine': '{n} s video',
  'finish.publish.imagesOne': '{n} bild',
  'finish.publish.imagesMany': '{n} bilder',
  'finish.publish.publishNow': 'Publiceras nu',
  'finish.publish.publishNowOn': 'Publiceras nu på {handle}',
  'finish.publish.publishAt': 'Publiceras {time}',
  'finish.publish.publishAtOn': 'Publiceras {time} på {handle}',
  'finish.publish.preparingImages': 'Förbereder bilderna …',
  'finish.publish.sending': 'Skickar …',
  'finish.publish.sendForApproval': 'Skicka för godkännande',
  'finish.publish.approvalHeading': 'Skickas för godkännande',
  'finish.publish.editorNote':
    'Du är redaktör i {workspace}. En ägare eller admin granskar inlägget, väljer konto och tid och publicerar det.',
  'finish.publish.cannotSend': 'Kan inte skickas som det är',
  'finish.publish.sentForApproval': 'Skickas för godkännande',
  'finish.publish.preparingSent': 'Förbereder exakt det som skickas …',
  'finish.publish.approvalFootnote': 'Inget publiceras förrän det är godkänt. Ägaren får en notis från Kestro.',
  'finish.publish.approving': 'Godkänner …',
  'finish.publish.approvePublishNow': 'Godkänn och publicera nu',
  'finish.publish.approveSchedule': 'Godkänn och schemalägg',
  'finish.publish.instagramAccount': 'Instagram-konto',
  'finish.publish.connectInZovidi': 'Anslut konton i Zovidi',
  'finish.publish.when': 'När',
  'finish.publish.now': 'Nu',
  'finish.publish.dateTime': 'Datum och tid',
  'finish.publish.bestTimes': 'Bra tider',
  'finish.publish.bestTimesNote': 'När följarna på @{handle} brukar engagera sig mest, enligt kontots egna inlägg.',
  'finish.publish.tooSoon': 'Välj en tid minst två minuter fram.',
  'finish.publish.scheduleSeries': 'Schemalägg flera designer som en serie',
  'finish.publish.cannotPublishDirectly': 'Kan inte publiceras direkt',
  'finish.publish.preparingPublished': 'Förbereder exakt det som publiceras …',
  'finish.publish.editPostText': 'Redigera inläggstexten',
  'finish.publish.musicNote':
    'Instagrams musikbibliotek går inte att använda när Kestro publicerar. Vill du ha ett trendande ljud, gå tillbaka och välj Spara för manuell uppladdning.',
  'finish.publish.autoFootnote':
    'När du godkänner sköts resten automatiskt, även om du stänger fönstret. Du får en notis när det är ute.',
  'finish.publish.otherChannels': 'TikTok eller YouTube …',
  'finish.publish.whatIsPublished': 'Det här publiceras',
  'finish.publish.imageN': 'Bild {n}',
  'finish.publish.noCaption': 'ingen bildtext',
  'finish.publish.hashtagsOne': '{n} hashtagg',
  'finish.publish.hashtagsMany': '{n} hashtaggar',
  'finish.publish.altTextOne': 'alt-text på {n} bild',
  'finish.publish.altTextMany': 'alt-text på {n} bilder',
  'finish.publish.firstComment': 'första kommentar',
  'finish.publish.collaboratorsOne': '{n} medskapare',
  'finish.publish.collaboratorsMany': '{n} medskapare',
  'finish.publish.quoted': '”{text}”',

  // Caption suggestions
  'finish.caption.busy': 'Många förslag på kort tid. Vänta en minut och försök igen.',
  'finish.caption.network': 'Ingen kontakt med Kestro. Kontrollera nätet och försök igen.',
  'finish.caption.server': 'Kestro kunde inte ta fram ett förslag just nu. Försök igen om en stund.',
  'finish.caption.permission':
    'Din roll i arbetsytan ger inte tillgång till Social i Kestro, och förslagen hör till Social. Be en ägare eller admin om behörighet.',

  // Formats
  'finish.format.carousel': 'Karusell',
  'finish.format.post': 'Inlägg',
  'finish.format.story': 'Story',
  'finish.format.reel': 'Reel',
};
