import { beforeAll, describe, expect, it } from 'vitest';
import { setLanguage } from '../i18n';
import { createDocument, createPage, type DesignDocument } from '../project';
import { buildCarouselPages, buildSpecFromWork } from './build';
import { documentFromSeeds, isAutomaticTitle, layoutPrint, textFingerprint, workCarouselTitle, workLinkKeys, type WorkEditorLink } from './design';
import { pageTexts } from './templates';
import { defaultWork, livePageIndices, type CarouselWork, type WorkImage } from './work';

beforeAll(() => setLanguage('en'));

const photo: WorkImage = { src: 'data:image/jpeg;base64,/9j/photo', width: 1200, height: 900, name: 'p.jpg' };

function work(pages: string[], fields: Partial<CarouselWork> = {}): CarouselWork {
  return { ...defaultWork(), pages, pageImages: pages.map(() => null), ...fields };
}

// One hand-off as the work view makes it: spec, seeds, keys and the previous document with its link.
function build(w: CarouselWork, previous?: { document: DesignDocument; link: WorkEditorLink } | null, activeIndex = 0) {
  const spec = buildSpecFromWork(w, { styleId: w.styleId, colors: ['#f2eee6', '#1c1b19', '#b0412a'] });
  const seeds = buildCarouselPages(spec);
  const result = documentFromSeeds({
    seeds,
    keys: workLinkKeys(spec, seeds.length),
    sources: livePageIndices(w.pages, w.pageImages),
    title: 'T',
    activeIndex,
    previous,
  });
  const link: WorkEditorLink = { previewPath: 'arbetsyta-1', inputKey: '', documentId: result.document.id, pages: result.pages };
  return { ...result, link, seeds };
}

// A page the person restyled in the editor: the first rectangle moved and recoloured.
function restyle(document: DesignDocument, index: number): DesignDocument {
  const page = document.pages[index];
  const canvas = JSON.parse(page.canvas);
  const rect = canvas.objects.find((o: { type: string }) => o.type === 'rect');
  rect.fill = '#123456';
  rect.left = (rect.left ?? 0) + 40;
  const pages = document.pages.map((p, i) => (i === index ? { ...p, canvas: JSON.stringify(canvas) } : p));
  return { ...document, pages };
}

const headingOf = (document: DesignDocument, index: number) => pageTexts(document.pages[index].canvas).heading;

describe('fingerprints', () => {
  it('writes 16 hex digits that change with the text and its order', () => {
    expect(textFingerprint('')).toMatch(/^[0-9a-f]{16}$/);
    expect(textFingerprint('')).toBe('811c9dc5' + (16777619 >>> 0).toString(16).padStart(8, '0'));
    expect(textFingerprint('ab')).not.toBe(textFingerprint('ba'));
  });

  it('gives the roles of cover, CTA and closing pages', () => {
    const spec = buildSpecFromWork(work(['Cover', 'Middle', 'CTA: follow', 'End'], { closingPage: true }));
    expect(workLinkKeys(spec).map((k) => k.role)).toEqual(['cover', 'content', 'closing', 'closing']);
    const photoPage = buildSpecFromWork(work(['', 'Text'], { pageImages: [photo, null] }));
    expect(workLinkKeys(photoPage).map((k) => [k.role, k.photo !== ''])).toEqual([['content', true], ['cover', false]]);
  });

  it('prints the layout, not the texts, and reads a sparse page like the same page written out in full', () => {
    const sparse = JSON.stringify({ objects: [{ type: 'textbox', text: 'A', left: 10, top: 20, width: 300 }, { type: 'rect', width: 5, height: 5 }], background: '#fff' });
    const full = JSON.stringify({
      objects: [
        { type: 'Textbox', text: 'B', left: 10.2, top: 20, width: 300, scaleX: 1, scaleY: 1, angle: 0, opacity: 1, flipX: false, flipY: false, visible: true, fill: 'rgb(0,0,0)', stroke: null, strokeWidth: 1, fontFamily: 'Times New Roman', fontWeight: 'normal', fontStyle: 'normal', textAlign: 'left', fontSize: 40 },
        { type: 'Rect', left: 0, top: 0, width: 5, height: 5, rx: 0, strokeWidth: 1, fill: 'rgb(0,0,0)' },
      ],
      background: '#fff',
    });
    expect(layoutPrint(full)).toBe(layoutPrint(sparse));
    expect(layoutPrint(sparse.replace('"left":10', '"left":30'))).not.toBe(layoutPrint(sparse));
  });
});

describe('documentFromSeeds', () => {
  it('keeps the design, its id and every page id when nothing changed', () => {
    const w = work(['One', 'Two', 'Three']);
    const first = build(w);
    const again = build(w, { document: first.document, link: first.link }, 2);
    expect(again.document.id).toBe(first.document.id);
    expect(again.document.pages.map((p) => p.id)).toEqual(first.document.pages.map((p) => p.id));
    expect(again.document.activePageId).toBe(first.document.pages[2].id);
    expect(again.replaced).toBe(0);
    expect(again.reused).toBe(3);
  });

  it('a restyled page keeps its style when only its text changes', () => {
    const first = build(work(['Cover', 'Second page', 'Third']));
    const edited = restyle(first.document, 1);
    const again = build(work(['Cover', 'Second page, rewritten', 'Third']), { document: edited, link: first.link });
    expect(again.document.id).toBe(first.document.id);
    expect(again.document.pages[1].id).toBe(first.document.pages[1].id);
    expect(JSON.parse(again.document.pages[1].canvas).objects.find((o: { type: string }) => o.type === 'rect').fill).toBe('#123456');
    expect(headingOf(again.document, 1)).toBe('Second page, rewritten');
    // It stays restyled: its link keeps the print it was built with.
    expect(layoutPrint(again.document.pages[1].canvas)).not.toBe(again.pages[again.document.pages[1].id].print);
  });

  it('dropping a restyled page makes a new design', () => {
    const first = build(work(['Cover', 'Second page', 'Third']));
    const edited = restyle(first.document, 1);
    const again = build(work(['Cover', 'Third']), { document: edited, link: first.link });
    expect(again.replaced).toBe(1);
    expect(again.document.id).not.toBe(first.document.id);
    expect(again.document.pages).toHaveLength(2);
  });

  it('a page added in the editor survives the rebuild at its place', () => {
    const first = build(work(['One', 'Two', 'Three']));
    const added = createPage({ w: 1080, h: 1350 }, undefined, 'Mine');
    const withAdded = { ...first.document, pages: [first.document.pages[0], added, ...first.document.pages.slice(1)] };
    const again = build(work(['One', 'Two', 'Three', 'Four']), { document: withAdded, link: first.link });
    expect(again.document.pages.map((p) => p.name)).toEqual([first.document.pages[0].name, 'Mine', ...again.seeds.slice(1).map((s) => s.name)]);
    expect(again.document.pages[1].id).toBe(added.id);
  });

  it('gives a new photo to a restyled page whose photo changed', () => {
    const first = build(work(['Cover', 'Second'], { styleId: 'soft-photo', pageImages: [null, photo] }));
    const edited = restyle(first.document, 1);
    const other: WorkImage = { ...photo, src: 'data:image/jpeg;base64,/9j/another', name: 'q.jpg' };
    const again = build(work(['Cover', 'Second'], { styleId: 'soft-photo', pageImages: [null, other] }), { document: edited, link: first.link });
    expect(again.document.pages[1].id).toBe(first.document.pages[1].id);
    expect(again.document.pages[1].canvas).toContain('another');
  });
});

describe('titles', () => {
  const titled = (title: string, heading: string): DesignDocument => {
    const seeds = buildCarouselPages(buildSpecFromWork(work([heading])));
    return createDocument(createPage({ w: 1080, h: 1350 }, seeds[0].canvas), title, 'social');
  };

  it.each([
    ['', 'A heading', true],
    ['New carousel', 'A heading', true],
    ['Ny karusell!', 'A heading', true],
    ['A heading…', 'A heading', true],
    ['My own title', 'A heading', false],
  ])('%j over the heading %j is automatic: %s', (title, heading, automatic) => {
    expect(isAutomaticTitle(title, titled(title, heading))).toBe(automatic);
  });

  it('the name wins, a typed title survives, an automatic one follows the first heading', () => {
    expect(workCarouselTitle(' Named ', titled('Mine', 'x'), 'Heading')).toBe('Named');
    expect(workCarouselTitle('', titled('Mine', 'Old heading'), 'New heading')).toBe('Mine');
    expect(workCarouselTitle('', titled('Old heading', 'Old heading'), 'New heading')).toBe('New heading');
    expect(workCarouselTitle('', null, '')).toBe('New carousel');
  });
});
