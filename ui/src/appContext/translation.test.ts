import { describe, expect, it } from 'vitest';
import { translateForAgent } from './translation';

describe('messages for agents', () => {
  it.each([
    ['Sida 7 finns inte. Designen har 5 sidor.', 'Page 7 does not exist; the design has 5 pages. Call get_design for the page list.'],
    ['Sida 7 finns inte.', 'Page 7 does not exist. Call get_design for the page list.'],
    [
      'The page has no semantic heading. Choose a carousel template or set role=heading on the text layer.',
      "This page has no text with role 'heading', so it cannot be arranged. Use a carousel or template page, or set the text's role with update_object first.",
    ],
    ['The page has no text field to change.', "This page has no text to change. Add one with add_object (type 'text')."],
    ['Unknown style "neon". Choose one of calm, bold.', `Unknown style "neon". Call list_templates with source 'style' for the style ids.`],
    ['Unknown style "neon".', `Unknown style "neon". Call list_templates with source 'style' for the style ids.`],
    ['Texten blev inga sidor', "The text produced no pages. Pass at least one sentence of the person's own words."],
    ['Texten blev inga sidor. Klistra in minst en mening.', "The text produced no pages. Pass at least one sentence of the person's own words."],
    ['Bildtexten har 2300 tecken. Instagram tillåter högst 2200.', 'The caption has 2300 characters; Instagram allows at most 2200. Shorten it.'],
    [
      'Bildtexten blir 2250 tecken med hashtaggarna. Instagram tillåter högst 2200.',
      'With the hashtags the caption is 2250 characters; Instagram allows at most 2200. Shorten the caption or use fewer hashtags.',
    ],
    ['Inlägget har 31 hashtaggar. Instagram tillåter högst 30.', 'The post has 31 hashtags; Instagram allows at most 30. Use 3–5 that really fit.'],
    [
      '#123, #a-b fungerar inte som hashtagg. Använd bara bokstäver, siffror och _ (inte bara siffror).',
      '#123, #a-b cannot be a hashtag: use only letters, digits and _ (not only digits).',
    ],
    ['Alt-texten för sida 2 har 1100 tecken. Instagram tillåter högst 1000.', 'The alt text for page 2 has 1100 characters; Instagram allows at most 1000.'],
    ['Alt-texten har 1100 tecken. Instagram tillåter högst 1000.', 'The alt text has 1100 characters; Instagram allows at most 1000.'],
    ['Inlägget har 4 medskapare. Instagram tillåter högst 3.', 'The post has 4 collaborators; Instagram allows at most 3.'],
    [
      '@bad name är inget Instagram-användarnamn. Använd bokstäver, siffror, punkt och _.',
      '@bad name is not an Instagram username: use letters, digits, . and _ (at most 30).',
    ],
    ['Första kommentaren har 2300 tecken. Instagram tillåter högst 2200.', 'The first comment has 2300 characters; Instagram allows at most 2200.'],
    ['The layer was not found on the open page.', "No object matches on that page. Call get_design and use an objectId from the page's objects."],
    ['The command matched several layers. Use objectId for an exact match.', 'Several objects match. Use the exact objectId from get_design.'],
    ['Grouping needs at least two layers.', 'Grouping needs at least two objects.'],
    ['8 hashtaggar. Instagram rekommenderar 3–5 som verkligen passar.', '8 hashtags. Instagram recommends 3–5 that really fit.'],
    ['21 sidor. Instagram tar högst 20 bilder i en karusell. Dela upp den.', '21 pages. Instagram takes at most 20 images in a carousel; split it.'],
    [
      '11 sidor. Direktpublicering tar högst 10; lägg upp manuellt eller dela upp den.',
      '11 pages. Direct publishing takes at most 10; post manually from export_images or split it.',
    ],
    ['En karusell behöver minst 2 sidor.', 'A carousel needs at least 2 pages.'],
    [
      '3:4 passar manuell uppladdning. Via Kestro skickas bilderna som 4:5 med sidans bakgrundsfärg runt.',
      '3:4 suits manual posting. Via Kestro the images are sent as 4:5 with the page background around them.',
    ],
    ['Bildbanken har inga JPEG- eller PNG-bilder att välja.', 'The media bank has no JPEG or PNG photos to choose from.'],
    ['Sidorna är utan foto.', 'The pages have no photo; pass photos (media-bank ids from suggest_media) if they should have one.'],
    [
      'Sidorna är utan foto; välj bilder med mediaAssetIds om de ska ha foto.',
      'The pages have no photo; pass photos (media-bank ids from suggest_media) if they should have one.',
    ],
    ['Ingen bild i bildbanken passar texten.', 'No media-bank photo matches the text.'],
    [
      'Ingen bild i bildbanken passar sida 2. De sidorna är utan foto.',
      'No media-bank photo matches page 2, so it has no photo; add one with set_image if it should.',
    ],
    [
      'Ingen bild i bildbanken passar sida 2, 4. De sidorna är utan foto.',
      'No media-bank photo matches page 2, 4, so those pages have no photo; add one with set_image if it should.',
    ],
    ['Samma bild (Strand.jpg) används på sida 1, 3.', 'The same photo (Strand.jpg) is used on pages 1, 3.'],
    [
      'Alt-texten hör till en sida som inte finns längre (page-9).',
      'An alt text belongs to a page that no longer exists (page-9); clear it with set_social_post.',
    ],
  ])('%s', (swedish, english) => {
    expect(translateForAgent(swedish)).toBe(english);
  });

  it('translates a text of two known messages into both sentences, trimmed', () => {
    expect(translateForAgent('  En karusell behöver minst 2 sidor.   Sida 3 finns inte. ')).toBe(
      'A carousel needs at least 2 pages. Page 3 does not exist. Call get_design for the page list.',
    );
  });

  it('returns a text with one unknown sentence after a known one unchanged, as a whole', () => {
    const text = 'En karusell behöver minst 2 sidor. Något annat gick fel.';
    expect(translateForAgent(text)).toBe(text);
    expect(translateForAgent('disk full')).toBe('disk full');
    expect(translateForAgent('')).toBe('');
  });
});
