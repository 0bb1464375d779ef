// The application's own messages (many Swedish) turned into English for
// agents. A text is consumed from its start, one known message at a time; a
// text with any unknown piece is passed on unchanged.

type Replacement = string | ((groups: string[]) => string);

interface Row {
  pattern: RegExp;
  english: Replacement;
}

const N = '(\\d+)';
// Escapes a fixed message for use inside a pattern.
const fixed = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
const row = (source: string, english: Replacement): Row => ({ pattern: new RegExp(`^(?:${source})`, 'u'), english });
const fill = (template: string) => (groups: string[]) => template.replace(/\{(\d)\}/g, (_, i: string) => groups[Number(i)] ?? '');

const ROWS: Row[] = [
  row(`Sida ${N} finns inte\\. Designen har ${N} sidor\\.`, fill('Page {1} does not exist; the design has {2} pages. Call get_design for the page list.')),
  row(`Sida ${N} finns inte\\.`, fill('Page {1} does not exist. Call get_design for the page list.')),
  row(
    `${fixed('The page has no semantic heading.')}(?: ${fixed('Choose a carousel template or set role=heading on the text layer.')})?`,
    "This page has no text with role 'heading', so it cannot be arranged. Use a carousel or template page, or set the text's role with update_object first.",
  ),
  row(fixed('The page has no text field to change.'), "This page has no text to change. Add one with add_object (type 'text')."),
  row(
    `Unknown style ("[^"]*")\\.(?: Choose one of [^]*?\\.(?=\\s|$))?`,
    (g) => `Unknown style ${g[1]}. Call list_templates with source 'style' for the style ids.`,
  ),
  row(
    `Texten blev inga sidor\\.?(?: Klistra in minst en mening\\.)?`,
    "The text produced no pages. Pass at least one sentence of the person's own words.",
  ),
  row(`Bildtexten har ${N} tecken\\. Instagram tillåter högst ${N}\\.`, fill('The caption has {1} characters; Instagram allows at most {2}. Shorten it.')),
  row(
    `Bildtexten blir ${N} tecken med hashtaggarna\\. Instagram tillåter högst ${N}\\.`,
    fill('With the hashtags the caption is {1} characters; Instagram allows at most {2}. Shorten the caption or use fewer hashtags.'),
  ),
  row(`Inlägget har ${N} hashtaggar\\. Instagram tillåter högst ${N}\\.`, fill('The post has {1} hashtags; Instagram allows at most {2}. Use 3–5 that really fit.')),
  row(
    `([^]+?) fungerar inte som hashtagg\\. Använd bara bokstäver, siffror och _ \\(inte bara siffror\\)\\.`,
    fill('{1} cannot be a hashtag: use only letters, digits and _ (not only digits).'),
  ),
  row(
    `Alt-texten för sida ${N} har ${N} tecken\\. Instagram tillåter högst ${N}\\.`,
    fill('The alt text for page {1} has {2} characters; Instagram allows at most {3}.'),
  ),
  row(`Alt-texten har ${N} tecken\\. Instagram tillåter högst ${N}\\.`, fill('The alt text has {1} characters; Instagram allows at most {2}.')),
  row(`Inlägget har ${N} medskapare\\. Instagram tillåter högst ${N}\\.`, fill('The post has {1} collaborators; Instagram allows at most {2}.')),
  row(
    `([^]+?) är inget Instagram-användarnamn\\. Använd bokstäver, siffror, punkt och _\\.`,
    fill('{1} is not an Instagram username: use letters, digits, . and _ (at most 30).'),
  ),
  row(`Första kommentaren har ${N} tecken\\. Instagram tillåter högst ${N}\\.`, fill('The first comment has {1} characters; Instagram allows at most {2}.')),
  row(fixed('The layer was not found on the open page.'), "No object matches on that page. Call get_design and use an objectId from the page's objects."),
  row(
    `${fixed('The command matched several layers.')}(?: ${fixed('Use objectId for an exact match.')})?`,
    'Several objects match. Use the exact objectId from get_design.',
  ),
  row(fixed('Grouping needs at least two layers.'), 'Grouping needs at least two objects.'),
  row(`${N} hashtaggar\\. Instagram rekommenderar 3–${N} som verkligen passar\\.`, fill('{1} hashtags. Instagram recommends 3–{2} that really fit.')),
  row(`${N} sidor\\. Instagram tar högst ${N} bilder i en karusell\\. Dela upp den\\.`, fill('{1} pages. Instagram takes at most {2} images in a carousel; split it.')),
  row(
    `${N} sidor\\. Direktpublicering tar högst ${N}; lägg upp manuellt eller dela upp den\\.`,
    fill('{1} pages. Direct publishing takes at most {2}; post manually from export_images or split it.'),
  ),
  row(fixed('En karusell behöver minst 2 sidor.'), 'A carousel needs at least 2 pages.'),
  row(fixed('3:4 passar manuell uppladdning.'), '3:4 suits manual posting. Via Kestro the images are sent as 4:5 with the page background around them.'),
  row(fixed('Via Kestro skickas bilderna som 4:5 med sidans bakgrundsfärg runt.'), ''),
  row(fixed('Bildbanken har inga JPEG- eller PNG-bilder att välja.'), 'The media bank has no JPEG or PNG photos to choose from.'),
  row(
    `Sidorna är utan foto(?:; välj (?:en|bilder))?(?: med mediaAssetIds)?(?: om de ska ha foto)?\\.`,
    'The pages have no photo; pass photos (media-bank ids from suggest_media) if they should have one.',
  ),
  row(fixed('Ingen bild i bildbanken passar texten.'), 'No media-bank photo matches the text.'),
  row(
    `Ingen bild i bildbanken passar sida ([\\d, ]*\\d)\\. De sidorna är utan foto\\.`,
    (g) => `No media-bank photo matches page ${g[1]}, so ${g[1].includes(',') ? 'those pages have' : 'it has'} no photo; add one with set_image if it should.`,
  ),
  row(`Samma bild \\(([^]+?)\\) används på sida ([^]+?)\\.(?=\\s|$)`, fill('The same photo ({1}) is used on pages {2}.')),
  row(
    `Alt-texten hör till en sida som inte finns längre \\(([^]+?)\\)\\.`,
    fill('An alt text belongs to a page that no longer exists ({1}); clear it with set_social_post.'),
  ),
];

export function translateForAgent(message: string): string {
  let rest = message.trim();
  if (rest === '') return message;
  const collected: string[] = [];
  while (rest !== '') {
    let matched = false;
    for (const { pattern, english } of ROWS) {
      const m = pattern.exec(rest);
      if (!m) continue;
      const text = typeof english === 'string' ? english : english([...m].map((g) => g ?? ''));
      if (text !== '') collected.push(text);
      rest = rest.slice(m[0].length).replace(/^\s+/u, '');
      matched = true;
      break;
    }
    if (!matched) return message;
  }
  return collected.join(' ');
}
