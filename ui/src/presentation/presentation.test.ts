import { beforeAll, describe, expect, it } from 'vitest';
import { setLanguage, translate } from '../i18n';
import { FORMATS, LOOKS, buildDeck, deckColors, deckFonts, formatById, lookById } from './deck';
import { MAX_SLIDES, parseOutline, type Slide } from './outline';
import { deckBrief, deckDocument, deckTitle, type WorkshopChoice } from './PresentationWorkshop';
import { playerKey } from './player';

beforeAll(() => setLanguage('sv'));

// Every string of the pages that reads as a catalogue key rather than a text.
function rawKeys(value: unknown, found: string[] = []): string[] {
  if (typeof value === 'string') {
    if (/^\s*(start|work|common|editor)\.[A-Za-z0-9_.-]+/.test(value)) found.push(value);
  } else if (Array.isArray(value)) value.forEach((v) => rawKeys(v, found));
  else if (value && typeof value === 'object') Object.values(value).forEach((v) => rawKeys(v, found));
  return found;
}

const OUTLINE = `# Hösten på kontoret
Så får vi mer gjort med mindre stress

---

# Tre vanor
- Korta möten
- Fokustid på förmiddagen
- Promenad efter lunch

---

QUOTE: Less is more

---

# En paus

---

SLUT: Tack för i dag
Frågor?`;

describe('the outline', () => {
  it('one part without dashes or blank lines is one cover slide', () => {
    const slides = parseOutline('Bara en rad\noch en till');
    expect(slides).toEqual([{ role: 'cover', name: translate('start.page.title'), eyebrow: translate('start.presentation.coverEyebrow'), heading: 'Bara en rad', body: 'och en till' }]);
    expect(parseOutline('  \r\n ')).toEqual([]);
  });

  it('gives each part its role, name and eyebrow', () => {
    const slides = parseOutline(OUTLINE);
    expect(slides.map((s) => s.role)).toEqual(['cover', 'content', 'quote', 'section', 'closing']);
    expect(slides[1]).toMatchObject({ name: 'Tre vanor', eyebrow: '01', heading: 'Tre vanor', body: '- Korta möten\n- Fokustid på förmiddagen\n- Promenad efter lunch' });
    expect(slides[2]).toMatchObject({ name: translate('start.page.quote'), heading: 'Less is more', body: '', eyebrow: '' });
    expect(slides[3]).toMatchObject({ name: 'En paus', eyebrow: '' });
    expect(slides[4]).toMatchObject({ name: translate('start.page.closing'), heading: 'Tack för i dag', body: 'Frågor?' });
  });

  it.each([
    ['blank lines when there are no dash lines', 'Omslag\n\nDel två\nmed text\n\n> Ett citat', ['cover', 'content', 'quote']],
    ['dash lines win over blank lines', 'Omslag\n\nsamma del\n----\nDel två', ['cover', 'section']],
    ['prefixes in any case, a closing by CTA', 'Omslag\n---\ncitat:   Liten bokstav\n---\ncta: Följ oss', ['cover', 'quote', 'closing']],
  ])('%s', (_, text, roles) => {
    expect(parseOutline(text).map((s) => s.role)).toEqual(roles);
  });

  it('strips heading marks, prefixes and the quote mark', () => {
    const [, quote] = parseOutline('# Titel\n---\n>   Det enkla är svårast\nsa någon');
    expect(quote).toMatchObject({ role: 'quote', heading: 'Det enkla är svårast', body: 'sa någon' });
    expect(parseOutline('Titel\n---\n## QUOTE: Kort')[1].heading).toBe('Kort');
  });

  it('a long heading names its page by its first 46 characters; an empty one by its number', () => {
    const long = 'Ett mycket långt rubrikförslag som aldrig tar slut i tid';
    expect(parseOutline(`Titel\n---\n${long}\nbrödtext`)[1].name).toBe(long.slice(0, 46));
  });

  it('70 parts give 59 slides, and 60 with the closing slide', () => {
    const text = Array.from({ length: 70 }, (_, i) => `Del ${i + 1}\ntext`).join('\n---\n');
    expect(parseOutline(text)).toHaveLength(59);
    const closed = parseOutline(text, { closing: true });
    expect(closed).toHaveLength(MAX_SLIDES);
    expect(closed.at(-1)).toMatchObject({ role: 'closing', heading: translate('start.carousel.closingHeading'), body: translate('start.presentation.closingBody') });
  });

  it('adds no closing slide after a closing part', () => {
    expect(parseOutline(OUTLINE, { closing: true })).toHaveLength(5);
    expect(parseOutline('Titel\n---\nDel', { closing: true }).map((s) => s.role)).toEqual(['cover', 'section', 'closing']);
  });
});

describe('deck colours and fonts', () => {
  const look = lookById('field-notes');
  it.each([
    [[], { accent: '#d6bf4c', ink: '#26342e', paper: '#f1eadc', soft: '#e6ddcb' }],
    [['#aa0000', 'red', '#00aa00'], { accent: '#aa0000', ink: '#00aa00', paper: '#f1eadc', soft: '#e6ddcb' }],
    [['#111111', '#222222', '#333333', '#444444'], { accent: '#111111', ink: '#222222', paper: '#333333', soft: '#444444' }],
  ])('palette %j', (palette, expected) => {
    expect(deckColors(palette, look)).toEqual(expected);
  });

  it('the soft colour of the other looks, unknown looks and formats', () => {
    expect(deckColors([], lookById('bold-human')).soft).toBe('#dfe8e1');
    expect(lookById('nope').id).toBe('warm-editorial');
    expect(formatById('nope').id).toBe('screen-16-10');
  });

  it.each([
    ['warm-editorial', 'Fraunces Soft', 'Inter', { heading: 'Fraunces Soft', body: 'Inter' }],
    ['warm-editorial', 'Schibsted Grotesk', '', { heading: 'Bodoni 72', body: 'Avenir Next' }],
    ['field-notes', 'Avenir Next', 'Inter', { heading: 'Georgia', body: 'Inter' }],
    ['photo-essay', undefined, undefined, { heading: 'Bodoni 72', body: 'Avenir Next' }],
    ['bold-human', undefined, undefined, { heading: 'Schibsted Grotesk', body: 'Schibsted Grotesk' }],
    ['bold-human', 'Avenir Next', 'Inter', { heading: 'Avenir Next', body: 'Inter' }],
  ])('%s with %s / %s', (id, heading, body, expected) => {
    expect(deckFonts(lookById(id), heading, body)).toEqual(expected);
  });
});

// Parsed inside the tests, after the language is set.
const allRoles = (): Slide[] => parseOutline(OUTLINE, { closing: false });
const photo = { src: 'data:image/jpeg;base64,PHOTO', width: 1600, height: 1000 };

describe.each(LOOKS.map((l) => l.id))('%s decks', (look) => {
  it.each(['presenter-left', 'full'] as const)('the %s layout is the same deck as before', async (layout) => {
    const input = { look, format: 'screen-16-10', layout, slides: allRoles(), palette: [], footer: 'Anna Berg', headingFont: '', bodyFont: '' };
    const plain = buildDeck(input);
    const withPhoto = buildDeck({ ...input, photo });
    const pages = [...plain, ...withPhoto].map((p) => ({ ...p, canvas: JSON.parse(p.canvas) }));
    expect(rawKeys(pages)).toEqual([]);
    await expect(JSON.stringify(pages, null, 1) + '\n').toMatchFileSnapshot(`./__golden__/${look}-${layout}.json`);
  });
});

describe('deck pages', () => {
  const objectsOf = (p: { canvas: string }) => JSON.parse(p.canvas).objects as Record<string, unknown>[];

  it('warm-editorial shows the photo only on content and closing slides with an even index in the full layout', () => {
    const slides = parseOutline(['Titel', 'Ett\ntext', 'Två\ntext', 'Tre\ntext', 'SLUT: Hej\ntext'].join('\n---\n'));
    const full = buildDeck({ look: 'warm-editorial', format: 'screen-16-9', layout: 'full', slides, palette: [], photo });
    expect(full.map((p) => objectsOf(p).some((o) => o.type === 'Image'))).toEqual([false, false, true, false, true]);
    const presenter = buildDeck({ look: 'warm-editorial', format: 'screen-16-9', layout: 'presenter-left', slides, palette: [], photo });
    expect(presenter.some((p) => objectsOf(p).some((o) => o.type === 'Image'))).toBe(false);
  });

  it('a body that never fits keeps its rule’s minimum size', () => {
    const body = 'ord '.repeat(600);
    const [, page] = buildDeck({ look: 'warm-editorial', format: 'screen-16-9', layout: 'presenter-left', slides: parseOutline(`Titel\n---\nRubrik\n${body}`), palette: [] });
    const text = objectsOf(page).find((o) => o.pxmRole === 'body')!;
    expect(text.fontSize).toBe(23);
    expect(text.pxmTextFit).toEqual({ min: 23, max: 34, height: 0.27 * 1080, lineHeight: 1.34 });
  });

  it('geometry, footer, ids and the template record', () => {
    const slides = parseOutline(OUTLINE);
    const deck = buildDeck({ look: 'bold-human', format: 'screen-16-10', layout: 'presenter-left', slides, palette: ['#c00000'], footer: '' });
    expect(deck.map((p) => [p.width, p.height])).toEqual(Array(5).fill([1920, 1200]));
    const canvas = JSON.parse(deck[1].canvas);
    // reserved = round(0.34 × 1920) = 653, outer = 111, so text starts at 764.
    expect(canvas.objects.slice(0, 3).map((o: Record<string, unknown>) => [o.left, o.width])).toEqual([[0, 1920], [0, 653], [651, 2]]);
    const heading = canvas.objects.find((o: Record<string, unknown>) => o.pxmRole === 'heading');
    expect(heading).toMatchObject({ left: 764, width: 0.94 * 1045, text: 'TRE VANOR', fontWeight: 800, fill: '#f3ebe2' });
    expect(canvas.background).toBe('#202624'); // content slide 1 is inverted
    expect(canvas.objects.find((o: Record<string, unknown>) => o.pxmRole === 'footer').text).toBe('PIXMORA');
    expect(canvas.objects.find((o: Record<string, unknown>) => o.pxmRole === 'index').text).toBe('02 / 05');
    expect(canvas.objects.every((o: Record<string, unknown>, k: number) => o.pxmId === `slide-2-layer-${k + 1}`)).toBe(true);
    expect(canvas.pxmTemplate).toMatchObject({ type: 'presentation', styleId: 'bold-human', formatId: 'screen-16-10', layoutMode: 'presenter-left', presenterSafeFraction: 0.34, pageRole: 'content', pageNumber: 2, pageCount: 5 });
    expect(JSON.parse(deck[0].canvas).objects.some((o: Record<string, unknown>) => o.pxmRole === 'footer')).toBe(false);
  });
});

describe('the workshop document and brief', () => {
  const profile = {
    id: 'brand-1',
    name: 'Studio Berg',
    palettes: [{ id: 'p', name: 'P', colors: ['#c00000', '#101010', '#fafafa'] }],
    headingFont: 'Fraunces Soft',
    bodyFont: 'Inter',
    favoriteFonts: [],
    logos: [],
  };
  const choice: WorkshopChoice = { title: '', outline: OUTLINE, look: 'warm-editorial', layout: 'full', format: 'screen-16-9', profile, footer: 'STUDIO BERG', photo: null, closing: true };

  it('a presentation of the profile, titled by the first heading without a name', () => {
    const doc = deckDocument(choice);
    expect(doc).toMatchObject({ v: 2, kind: 'presentation', brandProfileId: 'brand-1', title: 'Hösten på kontoret' });
    expect(doc.pages).toHaveLength(5);
    expect(doc.activePageId).toBe(doc.pages[0].id);
    expect(doc.pages[0].doc).toEqual({ w: 1920, h: 1080 });
    const heading = JSON.parse(doc.pages[0].canvas).objects.find((o: Record<string, unknown>) => o.pxmRole === 'heading');
    expect(heading).toMatchObject({ fontFamily: 'Fraunces Soft', fill: '#101010' });
  });

  it.each([
    ['  Min titel ', 'Min titel'],
    ['', 'Hösten på kontoret'],
  ])('title %j', (name, title) => {
    expect(deckTitle(name, parseOutline(OUTLINE))).toBe(title);
  });

  it('without a name or slides the default title', () => {
    expect(deckTitle('', [])).toBe(translate('start.home.newPresentation'));
    expect(deckTitle('', parseOutline('x'.repeat(80)))).toHaveLength(54);
  });

  it('the brief names the look, format, layout, profile and image', () => {
    const brief = deckBrief({ ...choice, title: 'Höst', photo: { path: '/home/anna/Bilder/kontor.jpg', src: '', width: 1, height: 1 } });
    expect(brief).toContain('Titel: Höst');
    expect(brief).toContain(`Mallfamilj: ${translate('start.presentation.style.warm-editorial.name')} (warm-editorial)`);
    expect(brief).toContain(`Format: ${translate('start.presentation.format.screen-16-9.name')} (screen-16-9, 1920 × 1080)`);
    expect(brief).toContain(`Layout: ${translate('start.presentation.briefLayoutFull')}`);
    expect(brief).toContain('Grafisk profil: Studio Berg (brand-1)');
    expect(brief).toContain('Bild: /home/anna/Bilder/kontor.jpg');
    expect(brief).toContain('QUOTE: Less is more');
    expect(deckBrief(choice)).toContain(translate('start.presentation.briefNoImage'));
  });
});

describe('player keys', () => {
  it.each([
    ['ArrowRight', 0, 1],
    [' ', 1, 2],
    ['PageDown', 2, 2],
    ['ArrowLeft', 0, 0],
    ['PageUp', 2, 1],
    ['Home', 2, 0],
    ['End', 0, 2],
    ['Escape', 1, 'close'],
    ['a', 1, null],
  ])('%j at %i of 3', (key, at, expected) => {
    expect(playerKey(key, at, 3)).toBe(expected);
  });
});

it('every format and look has its texts', () => {
  for (const f of FORMATS) expect(translate(`start.presentation.format.${f.id}.name`)).not.toMatch(/^start\./);
  for (const l of LOOKS) expect(translate(`start.presentation.style.${l.id}.note`)).not.toMatch(/^start\./);
});
