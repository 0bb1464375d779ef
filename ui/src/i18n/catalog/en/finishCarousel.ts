import type { finishCarousel as sv } from '../sv/finishCarousel';

export const finishCarousel: Record<keyof typeof sv, string> = {
  // Post editor checks
  'finish.post.captionTooLong': 'The caption has {n} characters. Instagram allows at most {max}.',
  'finish.post.captionWithTagsTooLong': 'The caption comes to {n} characters with the hashtags. Instagram allows at most {max}.',
  'finish.post.invalidHashtags': "{tags} doesn't work as a hashtag. Use only letters, numbers and _ (not only numbers).",
  'finish.post.tooManyHashtags': 'The post has {n} hashtags. Instagram allows at most {max}.',
  'finish.post.manyHashtags': '{n} hashtags. Instagram recommends 3–{max} that really fit.',
  'finish.post.commentTooLong': 'The first comment has {n} characters. Instagram allows at most {max}.',
  'finish.post.altTextTooLong': 'The alt text has {n} characters. Instagram allows at most {max}.',
  'finish.post.tooManyCollaborators': 'The post has {n} collaborators. Instagram allows at most {max}.',
  'finish.post.invalidCollaborators': "{names} isn't an Instagram username. Use letters, numbers, periods and _.",
  'finish.post.pageLabel': 'page {n}',
  'finish.post.pageIdLabel': 'page {id}',
  'finish.post.pageAltTextTooLong': 'The alt text for {page} has {n} characters. Instagram allows at most {max}.',
  'finish.post.altTextPageGone': 'The alt text belongs to a page that no longer exists ({id}).',
  'finish.post.carouselTooManyApp': '{n} pages. Instagram takes at most {max} images in a carousel. Split it.',
  'finish.post.carouselTooManyApi': '{n} pages. Direct publishing takes at most {max}; post manually or split it.',
  'finish.post.carouselTooFew': 'A carousel needs at least 2 pages.',
  'finish.post.portraitManual': "3:4 suits manual upload. Through Kestro, the images are sent as 4:5 with the page's background color around them.",

  // The Kestro media picker
  'finish.media.loadFailed': "Couldn't get it from Kestro: {error}",
  'finish.media.title': 'Images in Kestro',
  'finish.media.signInTitle': 'Sign in to see the images',
  'finish.media.signInBody': 'The images you have in Kestro can be used directly in your designs.',
  'finish.media.searchPlaceholder': 'Search the images',
  'finish.media.searchLabel': 'Search in Kestro',
  'finish.media.images': 'Images',
  'finish.media.video': 'Video',
  'finish.media.readFailed': "The images in Kestro couldn't be read. Try again.",
  'finish.media.noMatch': 'Nothing matches the search',
  'finish.media.empty': 'No images in Kestro yet',
  'finish.media.tryAnotherWord': 'Try another word.',
  'finish.media.emptyBody': 'Upload images to Kestro, and they show up here.',
  'finish.media.loading': 'Loading …',
  'finish.media.showMore': 'Show more ({n} left)',
  'finish.media.loadingLibrary': 'Getting the images from Kestro …',
  'finish.media.chosen': '{n} chosen',
  'finish.media.chooseSeveral': 'Choose one or more, in the order they should be used.',
  'finish.media.chooseOne': 'Choose one image.',

  // Notes of the carousel generator
  'finish.carousel.smallText': 'Page {n}: the text comes out at {px} px. Shorten it or split it across two pages.',
  'finish.carousel.textOverflow': "Page {n}: the text doesn't fit. Shorten it or split it across two pages.",
  'finish.carousel.noPages': "The text didn't make any pages.",
  'finish.carousel.noBankImages': 'The image bank has no JPEG or PNG images to choose from. The pages have no photo.',
  'finish.carousel.noMatchPanorama': 'No image in the image bank fits the text. The pages have no photo; choose one with mediaAssetIds.',
  'finish.carousel.noMatchAll':
    'No image in the image bank fits the text. The pages have no photo; choose images with mediaAssetIds if they should have one.',
  'finish.carousel.noMatchPages': 'No image in the image bank fits page {pages}. Those pages have no photo.',
  'finish.carousel.sameImage': 'The same image ({name}) is used on page {pages}.',

  // Finishing the carousel work
  'finish.work.pageRenderFailed': "Page {n} couldn't be drawn. Open it in Fine-tune and try again.",
  'finish.work.savingCarousel': 'Saving the carousel …',
  'finish.work.carouselNotSaved': "The carousel couldn't be saved, so it's still here. Try again.",
  'finish.work.previousInRecent': 'The previous carousel is under Recent.',
};
