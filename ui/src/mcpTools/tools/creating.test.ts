import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { AppContext, WorkspaceTemplateEntry } from '../../appContext';
import type { UserTemplateSummary } from '../../ipc/types';
import { installFakeBridge, type FakeBridge } from '../../ipc/fakeBridge';
import { PdfImportError } from '../../pdfImport/errors';
import type { PdfImportReport } from '../../pdfImport/types';
import type { DesignDocument } from '../../project';
import { builtInTemplates } from '../../templates/builtIn';
import { aspectName, fillSlots, rankTemplates, scoreTemplate, type TemplateEntry } from './creating';
import { callTool, canvasOf, designWith, fakeLiveEditor, heading, kitContext, media, pageWith, type FakeRender } from './testKit';

type Json = Record<string, unknown>;

let bridge: FakeBridge;
beforeEach(() => {
  bridge = installFakeBridge({
    agent_path_check: ({ path }) => {
      const p = String(path);
      if (p.includes('/.cache/')) throw 'importErr.place';
      if (p.includes('missing')) throw 'importErr.missing';
      return p;
    },
  });
});
afterEach(() => bridge.remove());

const earlier = () => designWith([pageWith(1, [heading('h', 'Förra designen')])], { id: 'earlier' });

function setUp(options: Parameters<typeof kitContext>[1] = {}) {
  const live = fakeLiveEditor(earlier());
  const context = kitContext(live, options);
  return { live, context, render: context.render as FakeRender };
}

const paragraphs = (n: number) => Array.from({ length: n }, (_, i) => `Stycke ${i + 1} handlar om något viktigt för läsaren.`).join('\n\n');

describe('create_instagram_carousel', () => {
  const library = [
    media('m1', 'Strand.jpg', { tags: ['strand'] }),
    media('m2', 'Skog.jpg', { tags: ['skog'] }),
    media('bad', 'Trasig.jpg'),
  ];

  it('refuses 21 pages and a text without pages before anything is opened', async () => {
    const { context } = setUp();
    expect((await callTool('create_instagram_carousel', { text: paragraphs(21) }, context)).text).toBe(
      'The text makes 21 pages; Instagram takes at most 20 (10 for direct publishing). Split it into two carousels or join pages.',
    );
    expect((await callTool('create_instagram_carousel', { text: ' \n\n ' }, context)).text).toBe(
      "The text produced no pages. Pass at least one sentence of the person's own words.",
    );
    expect(context.opened).toEqual([]);
  });

  it('opens 11 pages with the manual-posting warning and a contact sheet 1600 wide', async () => {
    const { context, render } = setUp();
    const answer = await callTool('create_instagram_carousel', { text: paragraphs(11), media: 'none', caption: 'Hej' }, context);
    expect(answer.isError).toBeUndefined();
    expect(context.opened).toHaveLength(1);
    expect(answer.result).toMatchObject({ style: 'magazine', aspect: '4:5', pageSize: { width: 1080, height: 1350 }, pageCount: 11 });
    expect(answer.result.warnings).toContain('11 pages: fine for posting manually, but direct publishing via Kestro takes at most 10.');
    expect(answer.result.designId).toBe(context.opened[0].id);
    expect(render.calls.at(-1)).toEqual(['pageSheet', context.opened[0].pages.map((p) => p.id), expect.any(Array), { maxEdge: 400, maxWidth: 1600 }]);
    expect(answer.content.filter((c) => c.type === 'image')).toHaveLength(1);
    expect(answer.result.next).toMatch(/^It is open in Pixmora\./);
  });

  it('places two photos on five pages as 1, 2, 1, 2, 1, with alt texts per page', async () => {
    const { context } = setUp({ library });
    const answer = await callTool(
      'create_instagram_carousel',
      { text: paragraphs(5), photos: [{ mediaAssetId: 'm1' }, { mediaAssetId: 'm2' }], altTexts: ['', ' Första ', 'Andra'], preview: false },
      context,
    );
    const pages = answer.result.pages as Json[];
    expect(pages.map((p) => (p.photo as Json).mediaAssetId)).toEqual(['m1', 'm2', 'm1', 'm2', 'm1']);
    expect(answer.result.style).toBe('soft-photo');
    const opened = context.opened[0];
    expect(opened.social?.altTexts).toEqual({ [opened.pages[0].id]: 'Första', [opened.pages[1].id]: 'Andra' });
    expect(answer.content.some((c) => c.type === 'image')).toBe(false);
  });

  it('with media none makes a typographic carousel without photo warnings', async () => {
    const { context } = setUp({ library });
    const answer = await callTool('create_instagram_carousel', { text: paragraphs(3), media: 'none' }, context);
    expect((answer.result.pages as Json[]).every((p) => p.photo === null)).toBe(true);
    expect(answer.result.warnings).toEqual([]);
  });

  it.each<[string, Json, string]>([
    ['an unknown brand profile', { brandProfileId: 'nope' }, 'No brand profile has id "nope". Call list_brand_profiles for the ids.'],
    ['an explicit photo that cannot be read', { photos: [{ mediaAssetId: 'bad' }] }, 'The photo "Trasig.jpg" could not be read (gone). Pick another one.'],
    ['a photo path in a hidden folder', { photos: [{ path: '/home/ann/.cache/x.jpg' }] }, '"/home/ann/.cache/x.jpg" is outside the places Pixmora takes files from.'],
  ])('refuses %s before opening', async (_name, args, text) => {
    const { context } = setUp({ library, images: { bad: new Error('gone') } });
    const answer = await callTool('create_instagram_carousel', { text: paragraphs(3), ...args }, context);
    expect(answer.text.startsWith(text)).toBe(true);
    expect(context.opened).toEqual([]);
  });

  it('names the brand profile and notes an unreadable media-bank photo', async () => {
    const { context } = setUp({
      library: [media('bad', 'Strand.jpg', { tags: ['stranden'] })],
      images: { bad: new Error('gone') },
      data: {
        brandKit: () => ({ v: 2, profiles: [{ id: 'b1', name: 'Studio', palettes: [], headingFont: '', bodyFont: '', favoriteFonts: [], logos: [] }], activeProfileId: 'b1' }),
      },
    });
    const answer = await callTool('create_instagram_carousel', { text: 'En dag på stranden\n\nSanden var varm på stranden' }, context);
    expect(answer.result.brandProfile).toEqual({ id: 'b1', name: 'Studio' });
    expect(answer.result.warnings).toContain('The media-bank photo "Strand.jpg" could not be read; its pages have no photo.');
    expect(context.opened[0].brandProfileId).toBe('b1');
  });
});

// ---------------------------------------------------------------- templates

const userTemplates: UserTemplateSummary[] = [
  { id: 'template-1', name: 'Citatkort Ann', width: 1080, height: 1350, pageCount: 3, imageSlots: 2, thumbnail: 'data:image/png;base64,AAAA', updatedAt: 1, packName: null },
  { id: 'pack:p1:t1', name: 'Story', width: 1080, height: 1920, pageCount: 1, imageSlots: 4, thumbnail: null, updatedAt: 1, packName: 'Mitt paket' },
];
const workspace: WorkspaceTemplateEntry[] = [
  { id: 'tplp-aa-bb', name: 'Privat mall', width: 1080, height: 1080, pageCount: 1, private: true, workspaceName: 'Studio Ann' },
];
const templateData = { userTemplates: async () => userTemplates, workspaceTemplates: async () => workspace };

describe('list_templates', () => {
  it('lists the four sources in order with their fields', async () => {
    const { context } = setUp({ data: templateData });
    const answer = await callTool('list_templates', {}, context);
    const templates = answer.result.templates as TemplateEntry[];
    expect(answer.result.count).toBe(templates.length);
    expect(templates.slice(0, 3)).toEqual([
      { id: 'template-1', source: 'saved', name: 'Citatkort Ann', collection: 'Dina mallar', purpose: 'carousel', width: 1080, height: 1350, aspect: '4:5', pages: 3, imageSlots: 2, use: 'create_from_template' },
      { id: 'pack:p1:t1', source: 'pack', name: 'Story', collection: 'Mitt paket', purpose: 'story', width: 1080, height: 1920, aspect: '9:16', pages: 1, imageSlots: 4, use: 'create_from_template' },
      {
        id: 'tplp-aa-bb',
        source: 'workspace',
        name: 'Privat mall',
        collection: 'Arbetsytan Studio Ann',
        description: "The person's own private template from her other device (only she sees it).",
        purpose: 'post',
        width: 1080,
        height: 1080,
        aspect: '1:1',
        pages: 1,
        imageSlots: 0,
        use: 'create_from_template',
      },
    ]);
    expect(templates.filter((t) => t.source === 'builtin')).toHaveLength(builtInTemplates.length);
    const styles = templates.filter((t) => t.source === 'style');
    expect(styles.map((t) => t.id)).toEqual(['magazine', 'calm', 'statement', 'soft-photo', 'mono', 'warm', 'panorama-story', 'portrait-letter', 'paper-letter', 'portrait-display', 'solid-statement']);
    expect(styles.find((t) => t.id === 'soft-photo')).toMatchObject({ imageSlots: 1, aspect: '4:5', pages: 0, use: 'create_instagram_carousel (style)', collection: 'Karusellkompositioner' });
    expect(styles.find((t) => t.id === 'soft-photo')?.description).toMatch(/\. Built around photos\.$/);
    expect(styles.find((t) => t.id === 'mono')?.description).toMatch(/\. Typographic; photos optional\.$/);
  });

  it('filters by source and purpose, and lists no own templates when they cannot be read', async () => {
    const { context } = setUp({ data: { userTemplates: async () => Promise.reject(new Error('x')), workspaceTemplates: async () => workspace } });
    const stories = (await callTool('list_templates', { purpose: 'story' }, context)).result.templates as TemplateEntry[];
    expect(stories.length).toBeGreaterThan(0);
    expect(stories.every((t) => t.purpose === 'story')).toBe(true);
    const saved = await callTool('list_templates', { source: 'saved' }, context);
    expect(saved.result).toEqual({ count: 0, templates: [] });
  });

  it.each<[number, number, string]>([
    [1080, 1350, '4:5'],
    [1080, 1440, '3:4'],
    [1080, 1920, '9:16'],
    [1000, 1000, '1:1'],
    [1920, 1080, '16:9'],
    [1280, 800, '16:10'],
    [1000, 1300, '1000×1300'],
  ])('names %i × %i %s', (w, h, name) => expect(aspectName(w, h)).toBe(name));
});

describe('find_templates', () => {
  const entry = (id: string, name: string, extra: Partial<TemplateEntry> = {}): TemplateEntry => ({
    id, source: 'builtin', name, collection: 'Startmallar', purpose: 'post', width: 1080, height: 1350, aspect: '4:5', pages: 1, imageSlots: 0, use: 'create_from_template', ...extra,
  });

  it.each<[string, string, string[]]>([
    ['a word inside the text', 'citat', ['quote', 'own']],
    ['a word without its first letter (5+ letters)', 'scitat', ['quote', 'own']],
    ['a word without a Swedish ending (6+ letters)', 'citaten', ['quote', 'own']],
    ['nothing under the threshold', 'xyzzy', []],
  ])('ranks %s', (_name, query, ids) => {
    const entries = [entry('tips', 'Fem tips'), entry('quote', 'Nära citat'), entry('own', 'Mitt citatkort', { source: 'saved' })];
    // The own template scores 12 - 0.002 and wins over the earlier built-in one.
    expect(rankTemplates(entries, { query }).map((e) => e.id)).toEqual(ids.length === 2 ? ['own', 'quote'] : ids);
  });

  it.each<[string, number, number, number]>([
    ['slots equal to the photos', 2, 2, 4],
    ['no slots for no photos', 0, 0, 4],
    ['slots and photos, not as many', 3, 1, 1],
    ['slots but no photos', 2, 0, -2],
    ['photos but no slots', 0, 2, -2],
  ])('photo score: %s', (_name, slots, photos, points) => {
    expect(scoreTemplate(entry('a', 'A', { imageSlots: slots }), 0, [], photos)).toBe(points);
  });

  it('adds 2 for own templates and takes a thousandth per listing position', () => {
    expect(scoreTemplate(entry('a', 'Fem tips', { source: 'workspace' }), 3, ['tips'])).toBeCloseTo(11.997, 10);
  });

  it('keeps only entries containing the query on the real list, own first, with thumbnails of the first six', async () => {
    const { context, render } = setUp({ data: templateData });
    const answer = await callTool('find_templates', { query: 'citat', limit: 24 }, context);
    const templates = answer.result.templates as TemplateEntry[];
    expect(templates[0].id).toBe('template-1');
    for (const t of templates) {
      const text = [t.name, t.collection, t.description ?? '', t.id].join(' ').toLocaleLowerCase('sv');
      expect(text.includes('citat') || text.includes('itat')).toBe(true);
    }
    const images = answer.content.filter((c) => c.type === 'image');
    expect(images[0]).toEqual({ type: 'image', data: 'AAAA', mimeType: 'image/png' });
    expect(images.length).toBe(Math.min(6, templates.length));
    expect(answer.result.thumbnails).toBe(`Thumbnails follow in order for: ${templates.slice(0, images.length).map((t) => t.id).join(', ')}.`);
    expect(render.calls.every((c) => c[0] !== 'pages' || (c[2] as { maxEdge: number }).maxEdge === 360)).toBe(true);
  });

  it('says so when nothing matches, and ranks everything without a query', async () => {
    const { context } = setUp({ data: templateData });
    const none = await callTool('find_templates', { query: 'qqqq zzzz', thumbnails: false }, context);
    expect(none.result).toEqual({ templates: [], message: 'Nothing matched. Try fewer words, or list_templates for everything.' });
    const all = await callTool('find_templates', { aspect: '4:5', thumbnails: false }, context);
    const ranked = all.result.templates as TemplateEntry[];
    expect(ranked).toHaveLength(8);
    expect(ranked[0].id).toBe('template-1');
    expect(ranked.every((t) => t.aspect === '4:5')).toBe(true);
  });
});

describe('slot filling', () => {
  let n = 0;
  const createId = () => `fresh-${++n}`;
  const photo = (name: string) => ({ src: `${name}.jpg`, width: 2000, height: 1000, name });

  it('fills placeholders and numbered photos by slot, into groups, keeping ids, effects and names', () => {
    const canvas = canvasOf([
      { type: 'rect', pxmId: 'ph1', pxmRole: 'image-placeholder', left: 0, top: 0, width: 500, height: 500, pxmImageEffect: 'monochrome' },
      { type: 'group', pxmId: 'g', objects: [{ type: 'image', pxmId: 'i2', pxmRole: 'image', pxmImageSlot: 2, width: 400, height: 400, pxmName: 'Porträtt' }] },
      { type: 'image', pxmId: 'i3', pxmRole: 'image', width: 100, height: 100 },
    ]);
    const result = fillSlots(canvas, [photo('a'), photo('b')], { placeholdersOnly: false, freshIds: false, createId });
    expect(result).toMatchObject({ filled: [1, 2], placeholders: [1] });
    const [first, group, untouched] = JSON.parse(result.canvas).objects;
    expect(first).toMatchObject({ type: 'image', src: 'a.jpg', pxmId: 'ph1', pxmImageSlot: 1, scaleX: 0.5, scaleY: 0.5, cropX: 500, filters: [{ type: 'Grayscale', mode: 'luminosity' }] });
    expect(group.objects[0]).toMatchObject({ src: 'b.jpg', pxmId: 'i2', pxmImageSlot: 2, pxmName: 'Porträtt' });
    // An image without its own slot number is not a slot to fill.
    expect(untouched.src).toBeUndefined();
    const only = fillSlots(canvas, [photo('a'), photo('b')], { placeholdersOnly: true, freshIds: true, createId });
    expect(only.filled).toEqual([1]);
    expect(JSON.parse(only.canvas).objects[0].pxmId).toMatch(/^fresh-/);
  });
});

describe('create_from_template', () => {
  const photoLibrary = Array.from({ length: 6 }, (_, i) => media(`m${i + 1}`, `Foto ${i + 1}.jpg`));
  const six = photoLibrary.map((m) => ({ mediaAssetId: m.id }));
  const slotPage = (n: number, slots: number[]) =>
    pageWith(
      n,
      [
        heading(`h${n}`, 'Mallrubrik', { pxmSampleCopy: true }),
        ...slots.map((s) => ({ type: 'rect', pxmId: `s${n}-${s}`, pxmRole: 'image-placeholder', pxmImageSlot: s, left: 0, top: 0, width: 400, height: 400 })),
      ],
      { thumbnail: 'data:x' },
    );
  const packText = JSON.stringify(designWith([slotPage(1, [1, 2]), slotPage(2, [1, 2])], { social: { caption: 'x', hashtags: [] } as never }));

  function templateContext(extra: Partial<AppContext['data']> = {}, signedIn = false, confirm = true) {
    const confirmPrivateCopy = vi.fn(async () => confirm);
    const kit = setUp({
      library: photoLibrary,
      data: { ...templateData, readUserTemplate: async () => packText, ...extra },
      extra: {
        account: { signedIn: () => signedIn, workspaceId: () => 'w1', workspaceName: () => (signedIn ? 'Studio Ann' : undefined) },
        ui: { toast: () => {}, confirmPrivateCopy },
      },
    });
    return { ...kit, confirmPrivateCopy };
  }

  it.each<[string, Json, string]>([
    ['a carousel style', { templateId: 'magazine' }, '"magazine" is a carousel composition. Use create_instagram_carousel with style "magazine" and the person\'s text.'],
    ['an unknown id', { templateId: 'template-9' }, 'No template has id "template-9". Use list_templates or find_templates for valid ids.'],
    ['an unknown workspace id', { templateId: 'tpl-zz' }, 'No workspace template has id "tpl-zz". Use list_templates with source "workspace" for valid ids (the person must be signed in to Kestro).'],
    ['a pack original with copy', { templateId: 'pack:p1:t1', copy: { heading: 'Hej' } }, 'Private pack originals keep their own text. Create the design without copy, then change text with set_page_text or update_object.'],
    ['a pack original with four slots and six photos', { templateId: 'pack:p1:t1', photos: six }, 'The template has room for 4 of the 6 photos. Pass fewer photos or more pages.'],
    ['a page the template lacks', { templateId: 'template-1', pages: [2, 3] }, 'The template has 2 pages; page 3 does not exist. Pass pages between 1 and 2.'],
  ])('refuses %s before opening', async (_name, args, text) => {
    const { context } = templateContext();
    expect((await callTool('create_from_template', args, context)).text).toBe(text);
    expect(context.opened).toEqual([]);
  });

  it('copies a pack original privately after the person confirms the workspace, photos slot by slot', async () => {
    const { context, confirmPrivateCopy } = templateContext({}, true);
    const answer = await callTool('create_from_template', { templateId: 'pack:p1:t1', photos: six.slice(0, 3), title: ' Min story ' }, context);
    expect(confirmPrivateCopy).toHaveBeenCalledWith('Story', 'Studio Ann');
    expect(answer.result).toMatchObject({
      title: 'Min story',
      template: { id: 'pack:p1:t1', name: 'Story', collection: 'Mitt paket' },
      photoSlots: 2,
      photosPlaced: 3,
      warnings: [],
    });
    const opened = context.opened[0];
    const sources = opened.pages.map((p) => JSON.parse(p.canvas).objects.filter((o: Json) => o.type === 'image').map((o: Json) => o.src));
    expect(sources).toEqual([['asset://m1', 'asset://m2'], ['asset://m3']]);
    expect(opened.pages.every((p) => p.thumbnail === undefined)).toBe(true);
    expect(opened.social).toBeUndefined();
  });

  it('refuses when the person declines the private copy', async () => {
    const { context } = templateContext({}, true, false);
    expect((await callTool('create_from_template', { templateId: 'pack:p1:t1' }, context)).text).toBe(
      'The person declined to copy this private original into the current Kestro workspace. Ask which workspace is right, or use another template.',
    );
    expect(context.opened).toEqual([]);
  });

  it('makes a saved template a new design with fresh ids, the marker, the chosen pages, copy and warnings', async () => {
    const { context } = templateContext();
    const answer = await callTool(
      'create_from_template',
      { templateId: 'template-1', pages: [2, 1], photos: six.slice(0, 1), copy: { heading: 'Min rubrik' } },
      context,
    );
    const opened = context.opened[0];
    expect(opened.pages.map((p) => p.id)).not.toContain('p1');
    expect(answer.result).toMatchObject({ pageCount: 2, photoSlots: 2, photosPlaced: 1, template: { collection: 'Dina mallar' } });
    expect(answer.result.warnings).toEqual(["1 photo slot(s) still show the template's placeholder or original photo. Fill them with set_image."]);
    const first = JSON.parse(opened.pages[0].canvas);
    expect(first.pxmTemplate).toEqual({ id: 'template-1', name: 'Citatkort Ann', collection: 'Dina mallar' });
    const h = first.objects.find((o: Json) => o.pxmRole === 'heading');
    expect(h).toMatchObject({ text: 'Min rubrik' });
    expect(h.pxmSampleCopy).toBeUndefined();
    expect(h.pxmId).not.toBe('h2');
    const extra = await callTool('create_from_template', { templateId: 'template-1', photos: six.slice(0, 4) }, context);
    expect(extra.result.warnings).toEqual(['The template has 2 photo slot(s); 2 photo(s) were not used.']);
  });

  it('opens a workspace template with its font note', async () => {
    const read = vi.fn(async () => ({ document: JSON.parse(packText) as DesignDocument, note: 'Brand Sans visas med ett reservtypsnitt.' }));
    const { context } = templateContext({ readWorkspaceTemplate: read });
    const answer = await callTool('create_from_template', { templateId: 'tplp-aa-bb' }, context);
    expect(read).toHaveBeenCalledWith('tplp-aa-bb');
    expect(answer.result.template).toEqual({ id: 'tplp-aa-bb', name: 'Privat mall', collection: 'Arbetsytan Studio Ann' });
    expect(answer.result.warnings).toContain('Font fallback: Brand Sans visas med ett reservtypsnitt.');
  });

  it('fills only the placeholders of a built-in template, keeping its object ids', async () => {
    const template = builtInTemplates.find((t) => t.imageSlots > 0 && !t.pages)!;
    const { context } = templateContext();
    const answer = await callTool('create_from_template', { templateId: template.id, photos: [{ mediaAssetId: 'm1' }] }, context);
    expect(answer.isError).toBeUndefined();
    expect(answer.result.template).toMatchObject({ id: template.id, name: template.name });
    expect(answer.result.photosPlaced).toBe(1);
    const canvas = JSON.parse(context.opened[0].pages[0].canvas);
    expect(canvas.objects.some((o: Json) => o.src === 'asset://m1')).toBe(true);
  });
});

describe('import_pdf_design', () => {
  const report: PdfImportReport = {
    pageCount: 1,
    knownSize: true,
    pages: [{ page: 1, width: 1080, height: 1350, texts: 3, photos: 1, graphics: 2, roles: { heading: 'Rubrik', body: 'Text' } }],
    fonts: [
      { requested: 'Canva Sans', postScriptName: 'CanvaSans-Bold', source: 'substitute', drawnWith: 'Schibsted Grotesk', weight: 700, style: 'normal' },
      { requested: 'Arimo', postScriptName: 'Arimo', source: 'bundled', drawnWith: 'Arimo', weight: 400, style: 'normal' },
    ],
    notes: [
      { code: 'substitutedFonts', pages: [1] },
      { code: 'kept:vertical', pages: [1, 2] },
    ],
  };

  it.each<[string, string]>([
    ['~/Downloads/design.pdf', '"~/Downloads/design.pdf" is not an absolute path. Ask the person for the full path of the PDF (e.g. /home/name/Downloads/design.pdf); do not guess.'],
    ['/home/ann/../etc/design.pdf', '"/home/ann/../etc/design.pdf" contains "..". Give the file\'s full, direct path.'],
    ['/home/ann/design.png', '"/home/ann/design.png" is not a .pdf file. In Canva: Share → Download → PDF Standard.'],
    ['/home/ann/.cache/design.pdf', '"/home/ann/.cache/design.pdf" is outside the places Pixmora takes files from.'],
    ['/home/ann/missing.pdf', '"/home/ann/missing.pdf" does not exist. Ask the person for the file\'s full path; do not guess.'],
  ])('refuses the path %s', async (path, text) => {
    const importPdf = vi.fn();
    const { context } = setUp({ data: { importPdf } });
    expect((await callTool('import_pdf_design', { path }, context)).text.startsWith(text)).toBe(true);
    expect(importPdf).not.toHaveBeenCalled();
  });

  it.each<[PdfImportError, string]>([
    [new PdfImportError('encrypted'), 'The PDF is password protected. Ask the person to export it again without a password.'],
    [new PdfImportError('invalid'), 'The file is not a readable PDF. Ask the person to download it again from Canva as PDF.'],
    [new PdfImportError('tooLarge'), 'The PDF is larger than 150 MB. Ask the person to export fewer pages.'],
    [new PdfImportError('tooManyPages', '75'), 'The PDF has 75 pages; import at most 60 at a time.'],
    [new PdfImportError('empty'), 'The PDF has no pages.'],
    [new PdfImportError('cancelled'), 'The import was cancelled.'],
    [new PdfImportError('failed', 'missing'), 'The file does not exist. Check the exact path with the person.'],
  ])('answers %s by its code', async (error, text) => {
    const { context } = setUp({ data: { importPdf: async () => Promise.reject(error) } });
    expect((await callTool('import_pdf_design', { path: '/home/ann/Downloads/design.pdf' }, context)).text).toBe(text);
    expect(context.opened).toEqual([]);
  });

  it('opens the imported design and reports pages, fonts and notes', async () => {
    const document = designWith([pageWith(1, [heading('h', 'Rubrik')])], { id: 'pdf-doc', title: 'design' });
    const importPdf = vi.fn(async () => ({ document, report }));
    const { context } = setUp({ data: { importPdf } });
    const answer = await callTool('import_pdf_design', { path: ' /home/ann/Downloads/design.PDF ', title: 'Från Canva' }, context);
    expect(importPdf).toHaveBeenCalledWith('/home/ann/Downloads/design.PDF', 'Från Canva');
    expect(answer.result).toMatchObject({
      pageCount: 1,
      pages: [{ page: 1, width: 1080, height: 1350, textBoxes: 3, photoSlots: 1, graphics: 2, text: ['heading', 'body'] }],
      fonts: [
        { requested: 'Canva Sans', weight: 700, style: 'normal', source: 'substitute', drawnWith: 'Schibsted Grotesk' },
        { requested: 'Arimo', weight: 400, style: 'normal', source: 'bundled', drawnWith: 'Arimo' },
      ],
    });
    expect((answer.result.notes as string[])[1]).toBe('Some text stayed part of the artwork (not editable) on pages 1, 2: vertical.');
    expect(answer.result.next).toBe(
      'The design is open in Pixmora. Compare the contact sheet with the person\'s original. 1 font(s) were substituted; tell the person which (they can install the font and import again). Edit copy with set_page_content/write_copy, swap photos with set_image; the person can keep it as a template with "Spara som mall".',
    );
    expect(context.opened[0].id).toBe('pdf-doc');
  });
});
