import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { installFakeBridge, type FakeBridge } from '../../ipc/fakeBridge';
import type { DesignDocument } from '../../project';
import { callTool, designWith, fakeLiveEditor, heading, kitContext, listed, media, pageWith, type FakeLive } from './testKit';

type Json = Record<string, unknown>;

const library = [media('m1', 'Strand.jpg'), media('m2', 'Skog.jpg'), media('v1', 'Film.mp4', { kind: 'video' })];

const rect = (id: string, extra: Json = {}): Json => ({ type: 'rect', pxmId: id, left: 0, top: 0, width: 200, height: 100, fill: '#e8d5c4', ...extra });
const slotImage = (id: string, slot: number | undefined, extra: Json = {}): Json => ({
  type: 'image',
  pxmId: id,
  pxmRole: 'image',
  src: 'old.jpg',
  left: 100,
  top: 100,
  width: 1080,
  height: 720,
  ...(slot === undefined ? {} : { pxmImageSlot: slot }),
  ...extra,
});

// Page 1: a heading, a rectangle, an ellipse without size, a photo in slot 1 and
// a placeholder in slot 2. Page 2: text only.
const twoPages = () =>
  designWith([
    pageWith(1, [
      { type: 'rect', pxmKind: 'bgfill', fill: '#fff', width: 1080, height: 1350 },
      heading('h1', 'Fem tips'),
      rect('r1', { scaleX: 2, scaleY: 0 }),
      { type: 'ellipse', pxmId: 'e1', rx: 0, ry: 40 },
      slotImage('i1', 1),
      { type: 'rect', pxmId: 'ph2', pxmRole: 'image-placeholder', pxmImageSlot: 2, left: 540, top: 700, width: 400, height: 400 },
    ]),
    pageWith(2, [heading('h2', 'Andra sidan', { pxmTextFit: { min: 40, max: 96, height: 300 } })]),
  ]);

let bridge: FakeBridge;
beforeEach(() => {
  bridge = installFakeBridge({
    agent_path_check: ({ path }) => {
      if (String(path).includes('/.cache/')) throw 'importErr.place';
      return path;
    },
  });
});
afterEach(() => bridge.remove());

function setUp(document: DesignDocument = twoPages(), active = 0): { live: FakeLive; context: ReturnType<typeof kitContext>; before: DesignDocument } {
  const live = fakeLiveEditor(document, active);
  return { live, context: kitContext(live, { library, images: { m2: new Error('gone') } }), before: live.document() };
}

async function expectOneStep(live: FakeLive, label: string, before: DesignDocument) {
  expect(live.steps.map((s) => s.label)).toEqual([label]);
  await live.undo();
  expect(live.document()).toEqual(before);
}

describe('add_object', () => {
  it.each<[string, Json, Json, string]>([
    ['a text box', { type: 'text', text: 'Hej', x: 10, fontSize: 40, role: 'body' }, { op: 'add-text', text: 'Hej', x: 10, fontSize: 40, role: 'body' }, 'AI · text'],
    [
      'a rectangle, centred when x and y are left out',
      { type: 'rect', width: 200, height: 100, fill: '#ff0000', radius: 12 },
      { op: 'add-shape', shape: 'rect', x: 440, y: 625, width: 200, height: 100, fill: '#ff0000', radius: 12 },
      'AI · form',
    ],
    ['an ellipse', { type: 'ellipse', width: 300, height: 300, x: 0, y: 0 }, { op: 'add-shape', shape: 'ellipse', x: 0, y: 0, width: 300, height: 300 }, 'AI · ellips'],
    [
      'a media-bank photo, named after its entry',
      { type: 'image', photo: { mediaAssetId: 'm1' }, width: 500, page: 2 },
      { op: 'add-image', mediaAssetId: 'm1', width: 500, name: 'Strand.jpg' },
      'AI · bild',
    ],
  ])('adds %s as one live command', async (_name, args, command, label) => {
    const { live, context, before } = setUp();
    const answer = await callTool('add_object', args, context);
    expect(answer.isError).toBeUndefined();
    expect(live.steps[0].commands).toEqual([command]);
    expect(answer.result).toMatchObject({ page: (args.page as number) ?? 1, objectId: 'new-1', changed: true, next: 'Look at it with render_preview.' });
    expect((answer.result.diff as Json).summary).toEqual([`Page ${(args.page as number) ?? 1}: 1 added.`]);
    await expectOneStep(live, label, before);
  });

  it.each<[string, Json, string]>([
    ['a rectangle without height', { type: 'rect', width: 100 }, "type 'rect' needs width and height in px."],
    ['text of spaces only', { type: 'text', text: '   ' }, "type 'text' needs text."],
    ['an image without photo', { type: 'image' }, "type 'image' needs photo: { mediaAssetId } or { path } of a file the person named."],
    ['a photo path with a tilde', { type: 'image', photo: { path: '~/Pictures/a.jpg' } }, '"~/Pictures/a.jpg" is not an absolute path. Ask the person for the full path of the file (e.g. /home/name/Pictures/photo.jpg); do not guess.'],
    ['a photo in a hidden folder', { type: 'image', photo: { path: '/home/ann/.cache/a.jpg' } }, '"/home/ann/.cache/a.jpg" is outside the places Pixmora takes files from.'],
    ['a video as photo', { type: 'image', photo: { mediaAssetId: 'v1' } }, '"Film.mp4" is a video. Use a photo here; videos go into reels with set_reel.'],
    ['a page past the end', { type: 'text', text: 'Hej', page: 5 }, 'Page 5 does not exist; the design has 2 pages (1–2).'],
  ])('refuses %s before any change', async (_name, args, text) => {
    const { live, context, before } = setUp();
    const answer = await callTool('add_object', args, context);
    expect(answer.isError).toBe(true);
    expect(answer.text.startsWith(text)).toBe(true);
    expect(live.steps).toEqual([]);
    expect(live.document()).toEqual(before);
  });
});

describe('update_object', () => {
  it.each<[string, Json, Json]>([
    ['width 540 on a 1080 photo scales both sides to 0.5', { objectId: 'i1', width: 540 }, { scaleX: 0.5, scaleY: 0.5 }],
    ['a photo given only height keeps its proportions', { objectId: 'i1', height: 360 }, { scaleX: 0.5, scaleY: 0.5 }],
    ['a photo given both sides takes both', { objectId: 'i1', width: 540, height: 720 }, { scaleX: 0.5, scaleY: 1 }],
    ['a rectangle gets its box divided by its scale (0 counts as 1)', { objectId: 'r1', width: 300, height: 50 }, { width: 150, height: 50 }],
    ['text re-wraps to a width and ignores height', { objectId: 'h1', width: 600, height: 50, text: 'Ny rubrik' }, { text: 'Ny rubrik', width: 600 }],
    ['the name and the lock go in as the layer name and lock', { objectId: 'h1', name: 'Rubrik', locked: true, x: 12 }, { x: 12, locked: true, newName: 'Rubrik' }],
  ])('%s', async (_name, args, patch) => {
    const { live, context, before } = setUp();
    const answer = await callTool('update_object', args, context);
    expect(answer.isError).toBeUndefined();
    expect(live.steps[0].commands).toEqual([{ op: 'update', target: { objectId: args.objectId }, patch }]);
    expect(answer.result).toMatchObject({ page: 1, objectId: args.objectId, changed: true });
    await expectOneStep(live, 'AI · ändring', before);
  });

  it.each<[string, Json, string]>([
    ['an ellipse with radius 0', { objectId: 'e1', width: 100 }, 'This object has no size to scale from. Delete it and add a new one instead.'],
    ['text for a rectangle', { objectId: 'r1', text: 'Hej' }, 'Object r1 is a rect, not text. Pick a text object from get_design.'],
    ['an unknown id', { objectId: 'nope', x: 1 }, 'Page 1 has no object with id "nope". Call get_design for the page\'s objects (ids change only when objects are recreated).'],
    ['an id of the editor\'s own background', { objectId: 'bg', x: 1 }, 'Page 1 has no object with id "bg".'],
    ['only objectId', { objectId: 'h1' }, 'Invalid arguments for update_object: arguments needs at least 2 of: page, objectId,'],
    ['nothing to change', { objectId: 'h1', page: 1 }, 'Give at least one property to change besides page and objectId.'],
  ])('refuses %s', async (_name, args, text) => {
    const { live, context } = setUp();
    const answer = await callTool('update_object', args, context);
    expect(answer.isError).toBe(true);
    expect(answer.text.startsWith(text)).toBe(true);
    expect(live.steps).toEqual([]);
  });
});

describe('move_object and delete_object', () => {
  it.each<[string, number]>([
    ['front', 5],
    ['back', 1],
    ['forward', 2],
  ])('moves an object to the %s and reports its layer', async (to, layer) => {
    const { live, context, before } = setUp();
    const answer = await callTool('move_object', { objectId: 'h1', to }, context);
    expect(answer.result).toMatchObject({ page: 1, objectId: 'h1', layer });
    await expectOneStep(live, 'AI · lagerordning', before);
  });

  it('deletes all the ids in one command, or nothing when one is unknown', async () => {
    const { live, context, before } = setUp();
    const refused = await callTool('delete_object', { objectIds: ['h1', 'ghost', 'r1'] }, context);
    expect(refused.text).toBe(
      'Page 1 has no object with id "ghost". Call get_design for the page\'s objects (ids change only when objects are recreated).',
    );
    expect(live.steps).toEqual([]);
    const answer = await callTool('delete_object', { objectIds: ['h1', 'r1'] }, context);
    expect(live.steps[0].commands).toEqual([{ op: 'delete', targets: [{ objectId: 'h1' }, { objectId: 'r1' }] }]);
    expect(answer.result).toMatchObject({ page: 1, deleted: ['h1', 'r1'] });
    expect(listed(live.document(), 1).map((o) => o.pxmId)).toEqual(['e1', 'i1', 'ph2']);
    await expectOneStep(live, 'AI · radera', before);
  });
});

describe('set_image', () => {
  it('fills one slot through the slot placement, keeping its id and number', async () => {
    const { live, context, before } = setUp(designWith([pageWith(1, [slotImage('i1', 1), slotImage('i2', 2)], { thumbnail: 'data:x' })]));
    const answer = await callTool('set_image', { photo: { mediaAssetId: 'm1' }, slot: 2 }, context);
    expect(answer.result).toMatchObject({ photo: { mediaAssetId: 'm1', name: 'Strand.jpg' }, slot: 2, pages: [1] });
    const [one, two] = listed(live.document(), 1);
    expect(one.src).toBe('old.jpg');
    expect(two).toMatchObject({ pxmId: 'i2', pxmImageSlot: 2, src: 'asset://m1', pxmName: 'Strand.jpg', scaleX: 0.54, scaleY: 0.54 });
    expect(live.document().pages[0].thumbnail).toBeUndefined();
    expect(live.steps[0]).toMatchObject({ kind: 'commit', focusPageId: 'p1' });
    await expectOneStep(live, 'AI · bild', before);
  });

  it('fills every slot on every page with allPages, skipping pages without slots', async () => {
    const { live, context } = setUp(twoPages(), 1);
    const answer = await callTool('set_image', { photo: { mediaAssetId: 'm1' }, allPages: true }, context);
    expect(answer.result).toMatchObject({ slot: 'all', pages: [1], activePage: 1 });
    expect(listed(live.document(), 1).filter((o) => o.src === 'asset://m1').map((o) => o.pxmId)).toEqual(['i1', 'ph2']);
  });

  it.each<[string, Json, string]>([
    ['slot 3 on a page with slots 1 and 2', { slot: 3 }, "Page 1 has no photo slot 3. Its slots: [1,2]. Add a photo as a new layer with add_object type 'image' instead."],
    ['a page without slots', { page: 2 }, "Page 2 has no photo slot. Its slots: []. Add a photo as a new layer with add_object type 'image' instead."],
    ['slot 9 on every page', { slot: 9, allPages: true }, "No page has a photo slot 9. Add a photo as a new layer with add_object type 'image' instead."],
    ['a photo that cannot be read', { photo: { mediaAssetId: 'm2' } }, 'The photo "Skog.jpg" could not be read (gone).'],
  ])('refuses %s', async (_name, args, text) => {
    const { live, context } = setUp();
    const answer = await callTool('set_image', { photo: { mediaAssetId: 'm1' }, ...args }, context);
    expect(answer.text.startsWith(text)).toBe(true);
    expect(live.steps).toEqual([]);
  });
});

const pagesNamed = (names: string[], extra: Partial<DesignDocument> = {}) =>
  designWith(
    names.map((name, i) => pageWith(i + 1, [heading(`h${i + 1}`, name)], { name })),
    extra,
  );
const ids = (document: DesignDocument) => document.pages.map((p) => p.id);

describe('reorder_pages', () => {
  it.each<[string, Json, number[], string[]]>([
    ['page 4 to 1', { page: 4, to: 1 }, [4, 1, 2, 3], ['p4', 'p1', 'p2', 'p3']],
    ['page 1 to the end', { page: 1, to: 4 }, [2, 3, 4, 1], ['p2', 'p3', 'p4', 'p1']],
    ['a whole order', { order: [2, 1, 4, 3] }, [2, 1, 4, 3], ['p2', 'p1', 'p4', 'p3']],
  ])('moves %s, keeping the open page in focus', async (_name, args, order, after) => {
    const { live, context, before } = setUp(pagesNamed(['A', 'B', 'C', 'D']), 1);
    const answer = await callTool('reorder_pages', args, context);
    expect(answer.result).toMatchObject({ order });
    expect(ids(live.document())).toEqual(after);
    expect(live.steps[0].focusPageId).toBe('p2');
    await expectOneStep(live, 'AI · sidordning', before);
  });

  it.each<[string, Json, string]>([
    ['an order of three on four pages', { order: [2, 1, 3] }, 'order must list every page 1–4 exactly once (got [2,1,3]).'],
    ['an order naming page 5', { order: [1, 2, 3, 5] }, 'order must list every page 1–4 exactly once (got [1,2,3,5]).'],
    ['to past the end', { page: 1, to: 9 }, 'to must be 1–4.'],
    ['a page past the end', { page: 7, to: 1 }, 'Page 7 does not exist; the design has 4 pages (1–4).'],
    ['page without to', { page: 2 }, 'Give order (all pages), or page and to.'],
  ])('refuses %s', async (_name, args, text) => {
    const { live, context } = setUp(pagesNamed(['A', 'B', 'C', 'D']));
    expect((await callTool('reorder_pages', args, context)).text).toBe(text);
    expect(live.steps).toEqual([]);
  });
});

describe('duplicate_page', () => {
  const withFilm = () => {
    const document = pagesNamed(['Intro', 'Slut'], { kind: 'image', social: { caption: '', hashtags: [], altTexts: { p1: 'En strand' } } as never });
    document.pages[0].motion = { duration: 3, videos: [{ id: 'clip-a', assetId: 'v1', trimIn: 0, muted: true, gain: 1, target: 'page', fit: 'cover' }] };
    document.pages[0].thumbnail = 'data:image/jpeg;base64,AA';
    return document;
  };

  it.each<[number, string[]]>([
    [1, ['Intro kopia']],
    [3, ['Intro kopia 1', 'Intro kopia 2', 'Intro kopia 3']],
  ])('makes %i copies right after the page', async (count, names) => {
    const { live, context, before } = setUp(withFilm());
    const answer = await callTool('duplicate_page', { page: 1, count }, context);
    const after = live.document();
    expect(after.pages.map((p) => p.name)).toEqual(['Intro', ...names, 'Slut']);
    const copies = after.pages.slice(1, 1 + count);
    expect(answer.result).toMatchObject({ source: 1, newPages: copies.map((p, k) => ({ page: 2 + k, pageId: p.id })) });
    for (const c of copies) {
      expect(c.id).not.toBe('p1');
      expect(c.canvas).toBe(before.pages[0].canvas);
      expect(c.thumbnail).toBe(before.pages[0].thumbnail);
      expect(c.motion?.videos?.[0].id).not.toBe('clip-a');
      expect(c.motion?.videos?.[0].assetId).toBe('v1');
    }
    expect(after.kind).toBe('social');
    expect(after.social?.altTexts).toEqual({ p1: 'En strand' });
    expect(live.steps[0].focusPageId).toBe(copies[0].id);
    await expectOneStep(live, 'AI · duplicera sida', before);
  });

  it('refuses past 200 pages', async () => {
    const { live, context } = setUp(pagesNamed(Array.from({ length: 199 }, (_, i) => `S${i}`)));
    expect((await callTool('duplicate_page', { count: 2 }, context)).text).toBe('A design holds at most 200 pages.');
    expect(live.steps).toEqual([]);
  });
});

describe('delete_page', () => {
  const five = () => pagesNamed(['A', 'B', 'C', 'D', 'E'], { social: { caption: '', hashtags: [], altTexts: { p1: 'Ett', p2: 'Två' } } as never });

  it('removes pages 2 and 4 with page 4 open, focusing the new page 2 and dropping their alt texts', async () => {
    const { live, context, before } = setUp(five(), 3);
    const answer = await callTool('delete_page', { pages: [4, 2] }, context);
    expect(answer.result).toMatchObject({ removed: [{ page: 2, name: 'B' }, { page: 4, name: 'D' }], activePage: 2 });
    expect(ids(live.document())).toEqual(['p1', 'p3', 'p5']);
    expect(live.steps[0].focusPageId).toBe('p3');
    expect(live.document().social?.altTexts).toEqual({ p1: 'Ett' });
    await expectOneStep(live, 'AI · radera sidor', before);
  });

  it('keeps the open page in focus when it survives, and drops the alt-text key when none remain', async () => {
    const { live, context } = setUp(pagesNamed(['A', 'B'], { social: { caption: '', hashtags: [], altTexts: { p1: 'Ett' } } as never }), 1);
    await callTool('delete_page', { pages: [1] }, context);
    expect(live.steps[0]).toMatchObject({ label: 'AI · radera sida', focusPageId: 'p2' });
    expect(live.document().activePageId).toBe('p2');
    expect(live.document().social).not.toHaveProperty('altTexts');
  });

  it.each<[string, number[], string]>([
    ['every page', [1, 2, 3, 4, 5], 'A design needs at least one page. Delete fewer pages.'],
    ['a page past the end', [2, 9], 'Page 9 does not exist; the design has 5 pages (1–5).'],
  ])('refuses %s', async (_name, pages, text) => {
    const { live, context } = setUp(five());
    expect((await callTool('delete_page', { pages }, context)).text).toBe(text);
    expect(live.steps).toEqual([]);
  });
});
