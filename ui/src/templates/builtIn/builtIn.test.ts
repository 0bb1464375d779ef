import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import { setLanguage, textOf } from '../../i18n';
import { parseDesignDocument } from '../../project/model';
import type { CanvasObjectJson } from '../../textLayout';
import { builtInTemplateDocument, builtInTemplates, fillSampleCopy, findBuiltInTemplate, sampleCopyFor } from '.';

beforeAll(() => setLanguage('en'));
afterEach(() => setLanguage('en'));

const LOOKS = ['magazine', 'calm', 'statement', 'soft-photo', 'mono', 'warm'];

// id, collection, kind, w × h, pages, image slots
const CATALOGUE: [string, string, string, string, number, number][] = [
  ...LOOKS.map((l) => [`carousel-${l}`, 'Karusellserier', 'social', '1080x1350', 6, 2] as [string, string, string, string, number, number]),
  ['carousel-portrait-letter', 'Karusellserier', 'social', '1080x1350', 6, 6],
  ['carousel-paper-letter', 'Karusellserier', 'social', '1080x1350', 6, 0],
  ['carousel-portrait-display', 'Karusellserier', 'social', '1080x1350', 6, 6],
  ['carousel-portrait-notes', 'Karusellserier', 'social', '1080x1350', 6, 6],
  ['carousel-portrait-manifesto', 'Karusellserier', 'social', '1080x1350', 6, 6],
  ['carousel-solid-statement', 'Karusellserier', 'social', '1080x1350', 6, 0],
  ['carousel-paper-story', 'Karusellserier', 'social', '1080x1440', 6, 1],
  ['carousel-dialogue', 'Karusellserier', 'social', '1080x1440', 4, 1],
  ['carousel-poetic-journey', 'Karusellserier', 'social', '1080x1440', 4, 4],
  ['carousel-monochrome-essay', 'Karusellserier', 'social', '1080x1440', 4, 1],
  ...LOOKS.flatMap((l) => [
    [`post-${l}`, 'Instagraminlägg', 'social', '1080x1350', 1, 1] as [string, string, string, string, number, number],
    [`quote-${l}`, 'Instagraminlägg', 'social', '1080x1350', 1, 0] as [string, string, string, string, number, number],
  ]),
  ...[
    'soft-caption', 'bold-motion', 'paper-lines', 'intimate-quote', 'highlight', 'life-collage',
    'event-poster', 'poetic-overlay', 'question', 'paper-note', 'monochrome-manifesto', 'outlined-statement',
  ].map((n) => [`instagram-${n}`, 'Instagraminlägg', 'social', '1080x1440', 1, n === 'life-collage' ? 4 : 1] as [string, string, string, string, number, number]),
  ...LOOKS.map((l) => [`story-${l}`, 'Reels & stories', 'social', '1080x1920', 1, 1] as [string, string, string, string, number, number]),
  ['reel-paper-hook', 'Reels & stories', 'social', '1080x1920', 1, 1],
  ['reel-quiet-lower-third', 'Reels & stories', 'social', '1080x1920', 1, 1],
  ['reel-editorial-caption', 'Reels & stories', 'social', '1080x1920', 1, 1],
  ['editorial-carousel', 'Startmallar', 'social', '1080x1350', 6, 0],
  ['editorial-deck', 'Startmallar', 'presentation', '1920x1080', 3, 0],
  ['ig-post', 'Startmallar', 'social', '1080x1350', 1, 0],
  ['story', 'Startmallar', 'social', '1080x1920', 1, 0],
  ['quote', 'Startmallar', 'social', '1080x1080', 1, 0],
  ['webinar', 'Startmallar', 'presentation', '1920x1080', 1, 0],
  ['poster', 'Startmallar', 'document', '1240x1754', 1, 0],
  ['product', 'Startmallar', 'social', '1080x1080', 1, 1],
];

function walk(objects: readonly CanvasObjectJson[], visit: (o: CanvasObjectJson) => void): void {
  for (const o of objects) {
    visit(o);
    if (Array.isArray(o.objects)) walk(o.objects as CanvasObjectJson[], visit);
  }
}

describe('built-in template catalogue', () => {
  it('holds the templates in their fixed order with their collections, kinds, sizes and slots', () => {
    expect(builtInTemplates.map((t) => [t.id, t.collection, t.kind, `${t.w}x${t.h}`, t.pages?.length ?? 1, t.imageSlots])).toEqual(CATALOGUE);
    const canvasPreviews = builtInTemplates.filter((t) => t.preview === 'canvas').map((t) => t.id);
    expect(canvasPreviews).toEqual([...LOOKS.map((l) => `carousel-${l}`), ...LOOKS.flatMap((l) => [`post-${l}`, `quote-${l}`]), ...LOOKS.map((l) => `story-${l}`)]);
    expect(findBuiltInTemplate('nope')).toBeUndefined();
  });

  it.each(['sv', 'en'] as const)('makes every template into a design the parser accepts, with copy in every box (%s)', (language) => {
    setLanguage(language);
    for (const template of builtInTemplates) {
      const doc = parseDesignDocument(builtInTemplateDocument(template));
      expect(doc.kind, template.id).toBe(template.kind);
      expect(doc.activePageId).toBe(doc.pages[0].id);
      const slots = new Set<number>();
      for (const page of doc.pages) {
        expect(page.doc, template.id).toEqual({ w: template.w, h: template.h });
        expect(page.name, template.id).not.toMatch(/^(start|common)\./);
        const canvas = JSON.parse(page.canvas) as { objects: CanvasObjectJson[]; background: string };
        expect(typeof canvas.background).toBe('string');
        walk(canvas.objects, (o) => {
          if (typeof o.pxmName === 'string') expect(o.pxmName, `${template.id}: layer name`).not.toMatch(/^start\./);
          if (String(o.type).toLowerCase() === 'textbox' && typeof o.pxmRole === 'string') {
            expect(String(o.text).trim(), `${template.id}/${page.name}: ${String(o.pxmName)}`).not.toBe('');
            expect(String(o.text), template.id).not.toMatch(/^start\./);
          }
          if (o.pxmRole === 'image-placeholder') slots.add(o.pxmImageSlot as number);
        });
      }
      // A template offers exactly the slots it says it has (family carousels fill slot 2 from the user's own photo page).
      if (template.imageSlots > 0) expect([...slots].sort(), template.id).toEqual(Array.from({ length: template.imageSlots }, (_, i) => i + 1));
      else expect(slots.size, template.id).toBe(0);
    }
  });
});

describe('instantiating a built-in template', () => {
  const doc = (id: string) => parseDesignDocument(builtInTemplateDocument(findBuiltInTemplate(id)!));
  const texts = (canvas: string) => (JSON.parse(canvas) as { objects: CanvasObjectJson[] }).objects.filter((o) => o.type === 'textbox');

  it('names the one page of a single-page template as page 1 and titles it by the template', () => {
    const quote = doc('quote');
    expect(quote.pages.map((p) => p.name)).toEqual(['Page 1']);
    expect([quote.kind, quote.title]).toEqual(['social', 'Quote card 1:1']);
    expect(doc('post-magazine').pages.map((p) => p.name)).toEqual(['Page 1']);
    expect(doc('post-magazine').title).toBe('Magazine');
    expect(doc('quote-calm').title).toBe('Still – quote');
    expect(doc('carousel-dialogue').title).toBe('Dialogue');
    expect(doc('carousel-paper-story').pages.map((p) => p.name)).toEqual(['Cover', 'Page 2', 'Page 3', 'Page 4', 'Page 5', 'Closing']);
  });

  it('fills boxes without sample keys from the slot or role fallback', () => {
    const footer = texts(doc('ig-post').pages[0].canvas).find((o) => o.pxmRole === 'footer')!;
    expect([footer.text, footer.pxmSampleCopy]).toEqual(['PIXMORA', true]);
    const index = { type: 'textbox', text: ' ', pxmRole: 'index', pxmName: 'Page number' };
    const kept = { type: 'textbox', text: 'Mine', pxmRole: 'heading' };
    const shape = { type: 'rect', pxmRole: 'heading' };
    const group = { type: 'group', objects: [index] };
    const filled = fillSampleCopy({ id: 'no-such-template' }, 2, [index, kept, shape, group]);
    expect(filled[0]).toMatchObject({ text: '03', pxmSampleCopy: true });
    expect(filled[1]).toEqual(kept);
    expect(filled[2]).toEqual(shape);
    expect((filled[3].objects as CanvasObjectJson[])[0]).toMatchObject({ text: '03' });
    expect(index.text).toBe(' ');
  });

  it.each([
    // role, layer name, expected text
    ['heading', 'Sender', 'PIXMORA'],
    ['body', 'Points', 'First point\nSecond point\nThird point'],
    ['eyebrow', 'Lead', 'It started like this'],
    ['footer', 'Signature', 'PIXMORA'],
    ['heading', 'Something else', 'Write your message here'],
    ['body', '', 'Write your text here. Keep it short and clear, one thought at a time.'],
    ['note', '', 'A small note'],
    ['eyebrow', '', 'NEW'],
    ['footer', '', 'PIXMORA'],
  ] as const)('sample copy of a %s box named %j', (role, layer, expected) => {
    expect(sampleCopyFor({ id: 'no-such-template' }, 0, role, layer)).toBe(expected);
  });

  it('takes the page sample before any fallback', () => {
    expect(sampleCopyFor({ id: 'editorial-carousel' }, 1, 'index', 'Page number')).toBe('01');
    expect(sampleCopyFor({ id: 'webinar' }, 0, 'footer', 'Date and time')).toBe(textOf('start.sample.webinar.1.footer', 'en'));
  });

  it('regenerates pages in a new language and reuses the first generation when switching back', () => {
    const template = findBuiltInTemplate('carousel-paper-story')!;
    const english = template.pages!;
    setLanguage('sv');
    const swedish = template.pages!;
    expect(swedish).not.toBe(english);
    expect(swedish[0].name).toBe('Omslag');
    expect(swedish[0].objects.find((o) => o.pxmRole === 'heading')?.pxmName).toBe('Huvudbudskap');
    expect(texts(parseDesignDocument(builtInTemplateDocument(template)).pages[0].canvas).find((o) => o.pxmRole === 'heading')?.text).toBe(
      textOf('start.sample.carousel-paper-story.1.heading', 'sv'),
    );
    setLanguage('en');
    expect(template.pages).toBe(english);
    expect(template.name).toBe('Paper story · 6 pages');
  });

  it('gives a template no description or title when its keys do not exist', () => {
    const quote = findBuiltInTemplate('quote')!;
    expect([quote.description, quote.documentTitle]).toEqual([undefined, undefined]);
    expect(findBuiltInTemplate('carousel-magazine')!.description).toBe('Editorial serif, air and thin lines');
  });

  it('keeps one photo on every page of the monochrome essay and one slot per page of the poetic journey', () => {
    const slotsOf = (id: string) =>
      findBuiltInTemplate(id)!.pages!.map((p) => p.objects.filter((o) => o.pxmRole === 'image-placeholder').map((o) => [o.pxmImageSlot, o.pxmImageEffect ?? null]));
    expect(slotsOf('carousel-monochrome-essay')).toEqual([[[1, 'monochrome']], [[1, 'monochrome']], [[1, 'monochrome']], [[1, 'monochrome']]]);
    expect(slotsOf('carousel-poetic-journey')).toEqual([[[1, null]], [[2, null]], [[3, null]], [[4, null]]]);
  });
});

describe('canvas preview cache keys', () => {
  it('tells photos apart by length and ending, and the same photo gives the same key', async () => {
    const { canvasPreviewKey } = await import('../previews');
    const a = { src: 'data:image/jpeg;base64,' + 'A'.repeat(100) + 'END-ONE' };
    const b = { src: 'data:image/jpeg;base64,' + 'A'.repeat(100) + 'END-TWO' };
    expect(canvasPreviewKey('post-calm', a)).not.toBe(canvasPreviewKey('post-calm', b));
    expect(canvasPreviewKey('post-calm', { ...a })).toBe(canvasPreviewKey('post-calm', a));
    expect(canvasPreviewKey('post-calm', null)).toBe('post-calm:0:');
    expect(canvasPreviewKey('post-calm', a)).toBe(`post-calm:${a.src.length}:${a.src.slice(-32)}`);
  });
});
