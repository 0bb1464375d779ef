import { describe, expect, it } from 'vitest';
import type { DesignDocument } from '../../project';
import { callTool, designWith, fakeLiveEditor, heading, kitContext, listed, pageWith } from './testKit';

type Json = Record<string, unknown>;

const text = (id: string, role: string | undefined, value: string, extra: Json = {}): Json => ({
  type: 'textbox',
  pxmId: id,
  ...(role ? { pxmRole: role } : {}),
  text: value,
  left: 90,
  top: 700,
  width: 900,
  fontSize: 40,
  ...extra,
});

function setUp(document: DesignDocument, active = 0) {
  const live = fakeLiveEditor(document, active);
  return { live, context: kitContext(live), before: live.document() };
}

const onePage = (objects: Json[], extra = {}) => designWith([pageWith(1, objects, extra)]);
const pagesOf = (n: number, objects: (i: number) => Json[]) => designWith(Array.from({ length: n }, (_, i) => pageWith(i + 1, objects(i + 1))));

describe('set_page_text', () => {
  it('replaces the largest text without find, refitting it and dropping the sample mark', async () => {
    const fit = { min: 40, max: 96, height: 200 };
    const { live, context, before } = setUp(
      onePage([heading('h1', 'Fem tips', { pxmTextFit: fit, pxmSampleCopy: true }), text('b1', 'body', 'Brödtext')], { thumbnail: 'data:x' }),
    );
    const long = 'En betydligt längre rubrik som inte längre ryms på två rader i den stora storleken';
    const answer = await callTool('set_page_text', { text: long }, context);
    expect(answer.result).toMatchObject({ page: 1, objectId: 'h1', previous: 'Fem tips', warnings: [], changed: true });
    const [h] = listed(live.document(), 1);
    expect(h).toMatchObject({ text: long });
    expect(h.pxmSampleCopy).toBeUndefined();
    expect(h.fontSize).toBeLessThan(96);
    expect(live.document().pages[0].thumbnail).toBeUndefined();
    expect(live.steps).toMatchObject([{ label: 'AI · text', kind: 'commit', focusPageId: 'p1' }]);
    await live.undo();
    expect(live.document()).toEqual(before);
  });

  it.each<[string, Json[], string, string]>([
    ['an exact match before an earlier one that only contains it', [text('a', 'body', 'Hej då'), text('b', 'body', 'Hej')], 'Hej', 'b'],
    ['the first text that contains it', [text('a', 'body', 'Ett'), text('b', 'body', 'Två tre'), text('c', 'body', 'Tre två')], 'två', 'c'],
    ['a top-level text when a group also contains it', [{ type: 'group', pxmId: 'g', objects: [text('in', 'body', 'Pris 99')] }, text('top', 'body', 'Pris 99 kr')], 'Pris 99', 'top'],
  ])('with find picks %s', async (_name, objects, find, id) => {
    const { live, context } = setUp(onePage(objects));
    const answer = await callTool('set_page_text', { text: 'Nytt', find }, context);
    expect(answer.result.objectId).toBe(id);
    expect(listed(live.document(), 1).find((o) => o.pxmId === id)?.text).toBe('Nytt');
  });

  it.each<[string, Json[], Json, string]>([
    [
      'a find that matches only inside a group',
      [{ type: 'group', pxmId: 'g', objects: [text('in', 'body', 'Pris 99')] }, heading('h', 'Rubrik')],
      { find: 'Pris' },
      'No text on page 1 contains "Pris". Call get_design for the page\'s texts, or omit find to replace the largest text.',
    ],
    ['a page without text', [{ type: 'rect', pxmId: 'r', width: 10, height: 10 }], {}, "This page has no text to change. Add one with add_object (type 'text')."],
    ['a page past the end', [heading('h', 'Rubrik')], { page: 3 }, 'Page 3 does not exist; the design has 1 page (1–1).'],
  ])('refuses %s', async (_name, objects, args, message) => {
    const { live, context } = setUp(onePage(objects));
    expect((await callTool('set_page_text', { text: 'Nytt', ...args }, context)).text).toBe(message);
    expect(live.steps).toEqual([]);
  });

  it('warns when the text ends up below the readable size', async () => {
    const { context } = setUp(onePage([heading('h', 'Rubrik', { fontSize: 20 })]));
    expect((await callTool('set_page_text', { text: 'Liten' }, context)).result.warnings).toEqual([
      'Page 1: text is 20 px, below the readable 28 px. Shorten it or split it over two pages.',
    ]);
  });
});

describe('set_page_content', () => {
  it('writes the named fields, into groups, refitting by the fit rule or the maximum height', async () => {
    const { live, context } = setUp(
      onePage([
        { type: 'group', objects: [text('e', 'eyebrow', 'Etikett')] },
        heading('h', 'Rubrik', { pxmTextFit: { min: 40, max: 96 }, pxmMaxHeight: 110 }),
        text('b', 'body', 'Brödtext', { pxmSampleCopy: true }),
      ]),
    );
    const answer = await callTool('set_page_content', { page: 1, eyebrow: 'TIPS', heading: 'Tre sätt att börja dagen lugnt och utan stress', body: '' }, context);
    expect(answer.result).toMatchObject({
      page: 1,
      content: { eyebrow: 'TIPS', heading: 'Tre sätt att börja dagen lugnt och utan stress', body: '' },
      missing: [],
      warnings: [],
      next: 'Look at it with render_preview.',
    });
    const [group, h, b] = listed(live.document(), 1);
    expect((group.objects as Json[])[0].text).toBe('TIPS');
    expect(h.fontSize).toBeLessThan(96);
    expect(b.pxmSampleCopy).toBeUndefined();
    expect(live.steps.map((s) => s.label)).toEqual(['AI · text']);
  });

  it('refuses a field the page lacks, unless a name is given, which then renames it with a warning', async () => {
    const { live, context } = setUp(onePage([text('b', 'body', 'Brödtext')]));
    const refused = await callTool('set_page_content', { page: 1, heading: 'Ny' }, context);
    expect(refused.text).toBe('Page 1 has no heading text field. Use set_page_text to replace its main text, or add_object to add text.');
    expect(live.steps).toEqual([]);
    const renamed = await callTool('set_page_content', { page: 1, heading: 'Ny', footer: 'Ann', name: '  Omslag  ' }, context);
    expect(renamed.result).toMatchObject({ missing: ['heading', 'footer'], warnings: ['Page 1 has no heading/footer field; those values were not written.'] });
    expect(live.document().pages[0].name).toBe('Omslag');
    expect((renamed.result.diff as Json).summary).toEqual(['Page 1 renamed to "Omslag".']);
  });

  it('needs the page and something to write', async () => {
    const { context } = setUp(onePage([heading('h', 'Rubrik')]));
    expect((await callTool('set_page_content', { page: 1 }, context)).text).toMatch(/^Invalid arguments for set_page_content: arguments needs at least 2 of: page, /);
  });
});

describe('write_copy', () => {
  const five = () => pagesOf(5, (n) => (n === 5 ? [text('b5', 'body', 'Bara brödtext')] : [heading(`h${n}`, `Rubrik ${n}`), text(`b${n}`, 'body', `Text ${n}`)]));

  it('writes several pages in one commit focusing the lowest, with the outcomes in entry order', async () => {
    const { live, context, before } = setUp(five(), 4);
    const answer = await callTool(
      'write_copy',
      { pages: [{ page: 3, heading: 'Tre' }, { page: 1, body: 'Ett', name: 'Start' }, { page: 5, body: 'Fem', heading: 'Ingen' }] },
      context,
    );
    expect(answer.result).toMatchObject({
      pagesWritten: [1, 3, 5],
      pages: [
        { page: 3, content: { heading: 'Tre', body: 'Text 3' }, missing: [] },
        { page: 1, content: { heading: 'Rubrik 1', body: 'Ett' }, missing: [] },
        { page: 5, content: { body: 'Fem' }, missing: ['heading'] },
      ],
      warnings: ['Page 5 has no heading field; those values were not written.'],
      next: 'Check the pages with render_preview (a contact sheet of the changed pages).',
    });
    expect(live.steps).toMatchObject([{ label: 'AI · text på 3 sidor', focusPageId: 'p1' }]);
    expect(live.document().pages[0].name).toBe('Start');
    await live.undo();
    expect(live.document()).toEqual(before);
    await callTool('write_copy', { pages: [{ page: 2, heading: 'Två' }] }, context);
    expect(live.steps.map((s) => s.label)).toEqual(['AI · text på 1 sida']);
  });

  it.each<[string, Json[], string]>([
    ['a page named twice', [{ page: 3, heading: 'A' }, { page: 2, heading: 'B' }, { page: 3, body: 'C' }], 'Page 3 appears twice. Give each page once.'],
    [
      'a refusal on the fifth entry',
      [1, 2, 3, 4].map((page) => ({ page, heading: `Ny ${page}` })).concat([{ page: 5, heading: 'Fem' }]),
      'Page 5 has no heading text field. Use set_page_text to replace its main text, or add_object to add text.',
    ],
    ['a page past the end', [{ page: 1, heading: 'A' }, { page: 8, heading: 'B' }], 'Page 8 does not exist; the design has 5 pages (1–5).'],
  ])('changes nothing on %s', async (_name, pages, message) => {
    const { live, context, before } = setUp(five());
    expect((await callTool('write_copy', { pages }, context)).text).toBe(message);
    expect(live.steps).toEqual([]);
    expect(live.document()).toEqual(before);
  });
});

describe('arrange_page_text', () => {
  const photo = (extra: Json): Json => ({ type: 'image', pxmId: 'img', pxmRole: 'image', src: 'x.jpg', width: 1000, height: 1000, ...extra });
  const texts = () => [
    text('e', 'eyebrow', 'TIPS', { top: 100 }),
    heading('h', 'Lugna morgnar'),
    text('b', 'body', 'Tre sätt att börja dagen.'),
    text('f', 'footer', '@ann', { top: 1250 }),
  ];

  it('puts the text in the lower third on a photo covering 80 % of the page', async () => {
    // 1080 × 1080 of 1080 × 1350 is 80 %.
    const { live, context } = setUp(onePage([photo({ width: 1080, height: 1080 }), ...texts()]));
    const answer = await callTool('arrange_page_text', {}, context);
    expect(answer.result).toMatchObject({
      page: 1,
      composition: 'lower',
      align: 'left',
      rolesPlaced: ['eyebrow', 'heading', 'body', 'footer'],
      zone: { x: 81, y: 702, width: 918, height: 486 },
      next: 'Look at it with render_preview.',
    });
    expect(answer.result).not.toHaveProperty('insideCard');
    const placed = Object.fromEntries(listed(live.document(), 1).map((o) => [o.pxmId, o]));
    // Band 51.3, heading top 702 + 51.3 + 35.1, heading height 0.46 of the rest.
    expect(placed.e).toMatchObject({ left: 81, top: 702, width: 918, fontSize: 23, pxmPlacement: 'lower' });
    expect(placed.h.top).toBeCloseTo(788.4, 5);
    expect(placed.h.pxmMaxHeight).toBeCloseTo(0.46 * (1188 - 788.4), 5);
    expect(placed.h).toMatchObject({ lineHeight: 1.02, pxmTextFit: { min: 37, max: 95, averageGlyph: 0.51 } });
    expect(placed.b).toMatchObject({ width: 918 * 0.86, lineHeight: 1.3, pxmTextFit: { min: 21, max: 33, averageGlyph: 0.53 } });
    expect(placed.f).toMatchObject({ top: 0.91 * 1350, width: 918 });
    expect(live.steps.map((s) => s.label)).toEqual(['AI · textplacering']);
  });

  it('lays the text out inside a white card under the heading, as editorial', async () => {
    const card = { type: 'rect', pxmId: 'card', left: 100, top: 100, width: 880, height: 1000, fill: '#ffffff' };
    const { context } = setUp(onePage([photo({ width: 1080, height: 1350 }), card, heading('h', 'Rubrik', { left: 150, top: 200 })]));
    const answer = await callTool('arrange_page_text', {}, context);
    expect(answer.result).toMatchObject({
      composition: 'editorial',
      rolesPlaced: ['heading'],
      insideCard: { x: 100, y: 100, width: 880, height: 1000 },
      zone: { x: 166, y: 230, width: 695, height: 680 },
    });
  });

  it.each<[string, Json[], string]>([
    ['no obstacles: editorial', [], 'editorial'],
    ['a photo over the left half: right', [photo({ width: 540, height: 1350 })], 'right'],
    ['a thin card that is too faint to be a card, across the top: lower', [{ type: 'rect', pxmId: 'r', width: 1080, height: 600, fill: 'rgba(0,0,0,0.5)' }], 'lower'],
  ])('chooses automatically with %s', async (_name, objects, composition) => {
    const { context } = setUp(onePage([...objects, heading('h', 'Rubrik', { left: 700, top: 700 })]));
    expect((await callTool('arrange_page_text', {}, context)).result.composition).toBe(composition);
  });

  it('takes a given composition and alignment, with the side widths, and moves accent rules with the heading', async () => {
    const rule = { type: 'rect', pxmId: 'rule', left: 500, top: 300, width: 200, height: 8, fill: '#d33' };
    const { live, context } = setUp(onePage([rule, ...texts()]));
    const answer = await callTool('arrange_page_text', { composition: 'left', align: 'center' }, context);
    expect(answer.result).toMatchObject({ composition: 'left', align: 'center' });
    const placed = Object.fromEntries(listed(live.document(), 1).map((o) => [o.pxmId, o]));
    expect(placed.h).toMatchObject({ textAlign: 'center', left: 0.07 * 1080, pxmTextFit: { max: 77 } });
    expect(placed.b.width).toBeCloseTo(0.46 * 1080 * 0.94, 5);
    expect(placed.rule).toMatchObject({ left: 0.07 * 1080, width: 0.11 * 1080, pxmPlacement: 'left' });
    expect(placed.rule.top).toBeCloseTo(Math.max(216, placed.h.top as number - 0.032 * 1350), 5);
  });

  it('answers the translated text on a page without a heading', async () => {
    const { live, context } = setUp(onePage([text('b', 'body', 'Bara brödtext')]));
    expect((await callTool('arrange_page_text', {}, context)).text).toBe(
      "This page has no text with role 'heading', so it cannot be arranged. Use a carousel or template page, or set the text's role with update_object first.",
    );
    expect(live.steps).toEqual([]);
  });
});
