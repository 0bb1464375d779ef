// Publishing checks and error texts: the delivery check, the publishing error table, the states of a sent post and of a channel account.
export const finishErrors = {
  // Delivery check: notes and refusals before sending
  'finish.delivery.containedImage':
    'Bilden är {shape} och skickas som 4:5 med sidans bakgrundsfärg runt. Inget beskärs.',
  'finish.delivery.containedPage':
    'Sida {n} är {shape} och skickas som 4:5 med sidans bakgrundsfärg runt. Inget beskärs.',
  'finish.delivery.videoNotVertical': 'Videon är inte 9:16. Instagram visar den med kanter i Reels.',
  'finish.delivery.noAltTextStories': 'Instagram har ingen alt-text för stories. Den skickas inte.',
  'finish.delivery.noAltTextReels': 'Instagram har ingen alt-text för Reels. Den skickas inte.',
  'finish.delivery.altTextAllImages': 'Alt-texten följer med alla bilder i karusellen.',
  'finish.delivery.storyNoComment': 'En story har inga kommentarer. Första kommentaren skickas inte.',
  'finish.delivery.storyNoCollaborators': 'En story kan inte ha medskapare. De skickas inte.',
  'finish.delivery.pagesPrefix': '{n} sidor. {message}',
  'finish.delivery.pageTooLarge': 'Sida {n} blev större än 8 MB. Förenkla sidan eller försök igen.',
  'finish.delivery.videoSizeTooLarge': 'Videon är {mb} MB. Kestro tar högst 1 GB. Gör den kortare.',
  'finish.delivery.videoLengthTooLong':
    'Videon är {seconds} sekunder. Via Kestro får en Reel vara högst {maxSeconds} sekunder.',
  'finish.delivery.serverAnswered': 'Kestro svarade: {code}',

  // Usernames the post editor refused
  'finish.post.rejectedNameOne':
    '{list} är inget Instagram-användarnamn. Använd bokstäver, siffror, punkt och _ (högst 30 tecken).',
  'finish.post.rejectedNameMany':
    '{list} är inga Instagram-användarnamn. Använd bokstäver, siffror, punkt och _ (högst 30 tecken).',

  // Publishing errors, one text per code
  'finish.error.empty': 'Det finns inget att skicka.',
  'finish.error.needsConfirmation': 'Godkänn innehållet innan det publiceras eller schemaläggs.',
  'finish.error.contentHashMismatch': 'Innehållet har ändrats sedan det godkändes. Granska och godkänn igen.',
  'finish.error.noWorkspace': 'Välj en arbetsyta i Kestro först.',
  'finish.error.storyOnePage':
    'En story tar en bild åt gången. Skicka en sida i taget, gör en Reel av sidorna eller spara bilderna och lägg upp dem själv.',
  'finish.error.tooManyPages':
    'Instagram tar högst {max} bilder när du publicerar direkt. Dela upp karusellen, eller spara bilderna och lägg upp dem själv (upp till {appMax}).',
  'finish.error.tooManyPagesApp': 'Instagram tar högst {appMax} bilder i en karusell. Dela upp den i två inlägg.',
  'finish.error.imageTooLarge': 'En bild blev större än 8 MB. Förenkla sidan eller försök igen.',
  'finish.error.videoTooLarge': 'Videon är större än 1 GB, som är gränsen för Kestro. Gör den kortare.',
  'finish.error.videoTooLong': 'Videon är längre än {maxSeconds} sekunder. Korta den för att publicera via Kestro.',
  'finish.error.videoTooShort': 'En Reel behöver vara minst {minSeconds} sekunder.',
  'finish.error.socialInvalid': 'Inläggstexten behöver ändras innan den kan publiceras.',
  'finish.error.cancelled': 'Avbrutet. Inget publicerades.',
  'finish.error.approvalExpired':
    'Inlägget hann inte iväg inom en timme efter godkännandet, så det publicerades inte. Granska och godkänn det igen.',
  'finish.error.scheduleMissed':
    'Tiden passerade innan inlägget hann skickas till Kestro. Välj en ny tid och godkänn igen.',
  'finish.error.tooManyCollaborators': 'Instagram tar högst {collabMax} medskapare. Ta bort någon och försök igen.',
  'finish.error.perItemAltText':
    'Sidorna har olika alt-texter. Via Kestro har ett inlägg en alt-text som följer med alla bilder. Skriv den under Alt-text och försök igen.',
  'finish.error.altTextFormat':
    'Instagram tar alt-text bara på bilder i inlägg och karuseller, inte på stories och Reels. Ta bort alt-texten och försök igen.',
  'finish.error.altTextVideo': 'Instagram har ingen alt-text för video. Ta bort alt-texten och försök igen.',
  'finish.error.altTextConflict':
    'Alt-texterna säger olika saker. Skriv en alt-text för hela inlägget och försök igen.',
  'finish.error.altTextsLength': 'Alt-texten passade inte bilderna. Förbered inlägget igen.',
  'finish.error.altTextNeedUpdate':
    'Utkastet har inte längre någon bild som alt-texten kan sitta på. Ta bort alt-texten och försök igen.',
  'finish.error.firstCommentFormat': 'En story har inga kommentarer. Ta bort första kommentaren och försök igen.',
  'finish.error.coverFormat': 'Bara en Reel kan ha omslagsbild. Förbered inlägget igen.',
  'finish.error.collaboratorsFormat': 'En story kan inte ha medskapare. Ta bort dem och försök igen.',
  'finish.error.invalidCollaborators':
    'En medskapare är inget Instagram-användarnamn. Använd bokstäver, siffror, punkt och _ (högst 30 tecken).',
  'finish.error.userTagPosition': 'En personmarkering på en bild behöver en plats i bilden.',
  'finish.error.userTagsCarouselVideo': 'Instagram kan inte markera personer på en video i en karusell.',
  'finish.error.userTagIndex': 'En personmarkering hör till en bild som inte finns i inlägget.',
  'finish.error.invalidUserTags': 'En personmarkering gick inte att läsa.',
  'finish.error.tooManyUserTags': 'Instagram tar högst 20 personmarkeringar per bild.',
  'finish.error.userTagsNeedUpdate':
    'Personmarkeringarna passar inte bildernas nya ordning. Öppna utkastet i Zovidi och markera om.',
  'finish.error.invalidSocialOptions':
    'Alt-texten, första kommentaren eller medskaparna gick inte att skicka. Kontrollera längden och användarnamnen.',
  'finish.error.requiresJpeg':
    'Kestro kunde inte göra en JPEG av bilden som Instagram kräver. Förbered inlägget igen.',
  'finish.error.imageUnprocessable': 'Kestro kunde inte läsa en av bilderna. Förbered inlägget igen.',
  'finish.error.uploadIdReused': 'Uppladdningen krockade med en tidigare. Förbered inlägget igen.',
  'finish.error.uploadUnavailable': 'Kestro kan inte ta emot filer just nu. Ett nytt försök görs strax.',
  'finish.error.uploadTooLarge': 'Filen är större än Kestro tar emot (video högst 1 GB). Gör den kortare.',
  'finish.error.uploadFormat': 'Kestro tar inte emot den filtypen. Exportera videon som MP4 och försök igen.',
  'finish.error.uploadFailed': 'Videon kom inte fram till Kestro. Ett nytt försök görs strax.',
  'finish.error.uploadFinalizing':
    'Kestro sparar fortfarande videon. Status läses igen strax, inget laddas upp två gånger.',
  'finish.error.uploadOutcomeUnknown':
    'Kestro vet inte säkert om videon sparades. Titta i mediebiblioteket i Zovidi innan du försöker igen; den laddas inte upp två gånger av sig själv.',
  'finish.error.uploadNotFound': 'Uppladdningen hittades inte längre hos Kestro. Ett nytt försök görs strax.',
  'finish.error.uploadExpired': 'Uppladdningslänken hann gå ut. Ett nytt försök görs strax.',
  'finish.error.invalidRequest': 'Kestro kunde inte läsa förfrågan. Uppdatera Pixmora och försök igen.',
  'finish.error.draftLocked':
    'Utkastet har redan lämnats över till Social i Kestro och ändras inte härifrån. Öppna Zovidi för att se var det står.',
  'finish.error.nothingToChange': 'Utkastet i Kestro är redan likadant.',
  'finish.error.duplicateMedia': 'Samma bild finns två gånger i utkastet. Förbered inlägget igen.',
  'finish.error.unknownMedia': 'En bild i utkastet finns inte i mediebiblioteket. Förbered inlägget igen.',
  'finish.error.mediaFormat': 'Bilderna passar inte utkastets format. Skicka det som ett nytt utkast.',
  'finish.error.invalidCursor': 'Listan hann ändras. Uppdatera och försök igen.',
  'finish.error.handoffNotFound': 'Utkastet finns inte i Kestro.',
  'finish.error.captionGenerationFailed':
    'Det gick inte att ta fram ett förslag. Det kan bero på att arbetsytans AI-krediter i Kestro är slut. Försök igen om en stund.',
  'finish.error.draftChanged': 'Utkastet har ändrats i Kestro sedan du godkände det. Granska det i Zovidi.',
  'finish.error.destinationsChanged': 'Kontot för inlägget har ändrats i Kestro. Granska det i Zovidi.',
  'finish.error.deliveryInProgress': 'Samma inlägg skickas redan. Status uppdateras strax.',
  'finish.error.deliveryFailed': 'Instagram tog inte emot inlägget. Öppna Zovidi för att se varför och försöka igen.',
  'finish.error.deliveryLocked': 'Inlägget behandlas redan i Kestro. Öppna Zovidi för att se var det står.',
  'finish.error.alreadyPublished': 'Inlägget är redan publicerat.',
  'finish.error.pastSchedule': 'Tiden har redan passerat. Välj en ny tid.',
  'finish.error.invalidTime': 'Tiden gick inte att läsa. Välj en ny tid.',
  'finish.error.noSchedule': 'Välj när inlägget ska publiceras.',
  'finish.error.noAccount': 'Välj vilket Instagram-konto inlägget ska till.',
  'finish.error.unknownAccount': 'Kontot finns inte längre i arbetsytan. Välj ett annat.',
  'finish.error.accountInactive': 'Instagram-kontot är pausat i Kestro. Aktivera det under Social → Konton.',
  'finish.error.igNotConnected': 'Instagram-kontot behöver anslutas igen i Kestro under Social → Konton.',
  'finish.error.noMedia': 'Bilderna kom inte fram till Kestro. Försök igen.',
  'finish.error.invalidMedia': 'Kestro kände inte igen filerna. Försök igen.',
  'finish.error.unknownCover': 'Omslagsbilden kom inte fram till Kestro. Försök igen.',
  'finish.error.reelRequiresVideo': 'En Reel behöver en video. Gör en Reel av sidorna först.',
  'finish.error.carouselCount': 'En karusell behöver 2–10 bilder.',
  'finish.error.formatOneItem': 'Det här formatet tar en bild eller en video.',
  'finish.error.unsupportedMedia': 'Det här formatet tar inte den här sortens fil.',
  'finish.error.messageTooLong': 'Inläggstexten är för lång för Instagram (högst 2 200 tecken).',
  'finish.error.notFound': 'Utkastet finns inte längre i Kestro. Skicka inlägget på nytt.',
  'finish.error.draftDeleted': 'Utkastet har raderats i Kestro. Skicka inlägget på nytt.',
  'finish.error.projectMissing': 'Originalet finns inte i den här arbetsytan i Kestro.',
  'finish.error.socialPermission':
    'Din roll i arbetsytan ger inte tillgång till Social. Be en ägare eller admin om behörighet.',
  'finish.error.approvalRequired': 'Skickat till godkännande. En ägare eller admin publicerar det.',
  'finish.error.approvalUnsupported':
    'Kestro tar inte emot godkännanden härifrån än. Godkänn inlägget i Zovidi under Social.',
  'finish.error.returnUnsupported': 'Kestro kan inte skicka tillbaka härifrån än. Gör det i Zovidi under Social.',
  'finish.error.returnNoteMissing': 'Skriv en kort rad om vad som behöver ändras.',
  'finish.error.signInRejected': 'Kestro godkände inte inloggningen. Logga in igen.',
  'finish.error.signedOut': 'Logga in med Kestro för att publicera.',
  'finish.error.reconnect': 'Logga in med Kestro igen.',
  'finish.error.network': 'Ingen kontakt med Kestro. Ett nytt försök görs strax.',
  'finish.error.busy': 'Kestro har mycket att göra just nu. Ett nytt försök görs strax.',
  'finish.error.server': 'Kestro svarade med ett fel. Ett nytt försök görs strax.',
  'finish.error.refused':
    'Kestro tog inte emot inlägget. Uppdatera Pixmora om det finns en ny version, eller öppna Zovidi.',
  'finish.error.tooLarge': 'Filen är för stor för Kestro. Bilder får vara högst 8 MB och video högst 1 GB.',
  'finish.error.carouselCountKs': 'Välj en bild eller video, eller 2–{max} bilder för en karusell.',
  'finish.error.staleExport': 'Originalet har ändrats i Kestro. Skicka inlägget på nytt från den senaste versionen.',
  'finish.error.bridgeUnavailable': 'Pixmora-kopplingen svarar inte hos Kestro just nu. Försök igen senare.',
  'finish.error.invalidProject': 'Inlägget gick inte att förbereda. Öppna designen och försök igen.',
  'finish.error.fileMissing': 'En fil som skulle skickas finns inte längre. Förbered inlägget igen.',
  'finish.error.cache': 'Pixmora kunde inte skriva till sin cache. Kontrollera ledigt utrymme och försök igen.',

  // States of a sent post
  'finish.status.failed': 'Publiceringen misslyckades. Öppna Social i Zovidi för att granska felet och försöka igen.',
  'finish.status.published': 'Publicerat.',
  'finish.status.tiktokAction': 'Videon har skickats till TikTok. Öppna TikTok för att slutföra publiceringen.',
  'finish.status.review': 'Skickat till godkännande. Inget har publicerats.',
  'finish.status.draft': 'Utkastet är sparat i Kestro. Inget har publicerats.',
  'finish.status.scheduledAt': 'Schemalagt till {time}. Inte publicerat ännu.',
  'finish.status.retrying': 'Kanalen kunde inte ta emot videon ännu. Ett nytt försök väntar i kön.',
  'finish.status.processing': 'Kanalen bearbetar videon. Inte bekräftat publicerat ännu.',
  'finish.status.queued': 'Ligger i publiceringskön. Inte bekräftat publicerat ännu.',

  // Channel account states
  'finish.account.paused': 'Pausat i Kestro',
  'finish.account.reconnect': 'Behöver anslutas igen i Kestro',
  'finish.account.tokenExpired': 'Inloggningen till Instagram har gått ut',

  // Workspace brand profiles
  'finish.workspace.profilesDetached': '{names} togs bort i arbetsytan. Din version finns kvar här som lokal profil.',
  'finish.workspace.fallbackName': 'arbetsytan',
};
