import { describe, expect, it } from 'vitest';
import type { DesignDocument, DesignPage } from '../project';
import { changeReport, objectChanges } from './changeReport';
import { designState, imageSlots, objectEntry } from './designState';

type O = Record<string, unknown>;
const canvas = (objects: O[], extra: O = {}) => JSON.stringify({ version: '7.4.0', objects, ...extra });
const page = (id: string, objects: O[], extra: Partial<DesignPage> = {}): DesignPage =>
  ({ id, name: `Sida ${id}`, doc: { w: 1080, h: 1350 }, adjust: {}, canvas: canvas(objects), ...extra }) as DesignPage;
const design = (pages: DesignPage[], extra: Partial<DesignDocument> = {}): DesignDocument =>
  ({ v: 2, id: 'd1', title: 'Höst', kind: 'carousel', pages, activePageId: pages[0]?.id ?? '', ...extra }) as DesignDocument;
const text = (id: string, t: string, extra: O = {}): O => ({ type: 'textbox', pxmId: id, text: t, left: 10, top: 20, width: 300, height: 80, fontSize: 40, ...extra });
const shape = (id: string | undefined, extra: O = {}): O => ({ type: 'rect', ...(id ? { pxmId: id } : {}), left: 0, top: 0, width: 10, height: 10, fill: '#111111', ...extra });

const options = { activePage: 0, selection: ['t1'], history: { canUndo: true, canRedo: false }, projectPath: null };

describe('the design state', () => {
  it('lists objects only for the asked pages and counts them elsewhere', () => {
    const pages = [1, 2, 3, 4, 5].map((n) => page(`p${n}`, [text(`t${n}`, `Text ${n}`), shape(`s${n}`)]));
    const state = designState(design(pages), { ...options, detailPages: [2] });
    const entries = state.pages as O[];
    expect(entries.map((p) => ('objects' in p ? 'objects' : p.objectCount))).toEqual([2, 'objects', 2, 2, 2]);
    expect(state).toMatchObject({
      open: true,
      designId: 'd1',
      pageCount: 5,
      activePage: 1,
      pageSize: { width: 1080, height: 1350 },
      brandProfileId: null,
      selection: ['t1'],
      history: { canUndo: true, canRedo: false },
      savedTo: "Pixmora's own projects (autosaved)",
      social: null,
      reel: null,
    });
    expect('brandProfile' in state).toBe(false);
    expect(designState(design([page('a', []), page('b', [], { doc: { w: 1080, h: 1080 } })]), options).pageSize).toBe('mixed');
  });

  it('describes a page: background fill, template, content by role into groups, helpers left out', () => {
    const objects: O[] = [
      { type: 'rect', pxmKind: 'bgfill', fill: '#f3e9dc', width: 1080, height: 1350 },
      { type: 'group', pxmId: 'g', objects: [text('h', 'Rubrik', { pxmRole: 'heading' }), text('b', 'Brödtext', { pxmRole: 'body' })] },
      text('h2', 'Second heading', { pxmRole: 'heading' }),
      { type: 'rect', pxmKind: 'safeui' },
    ];
    const p = { ...page('p1', []), canvas: canvas(objects, { background: '#000000', pxmTemplate: { styleName: 'Lugn' } }) };
    const [entry] = designState(design([p]), options).pages as O[];
    expect(entry).toMatchObject({ background: '#f3e9dc', template: 'Lugn', content: { heading: 'Rubrik', body: 'Brödtext' } });
    expect((entry.objects as O[]).map((o) => o.id)).toEqual(['g', 'h2']);
    expect((entry.objects as O[])[0]).toMatchObject({ kind: 'group', children: 2, layer: 1 });
  });

  it('numbers image slots by their first object; a plain image fills slot 1 while free', () => {
    expect(
      imageSlots([
        { type: 'image', pxmRole: 'image', pxmId: 'loose' },
        { type: 'rect', pxmImageSlot: 2, pxmId: 'frame2' },
        { type: 'image', pxmImageSlot: 1, pxmId: 'late1' },
        { type: 'image', pxmImageSlot: 2, pxmId: 'second2' },
        { type: 'image', pxmImageSlot: 1.5 },
      ]),
    ).toEqual([
      { slot: 1, objectId: 'loose', filled: true },
      { slot: 2, objectId: 'frame2', filled: false },
    ]);
  });

  it.each<[string, O, O]>([
    ['scaled text', text('t', 'x'.repeat(700), { scaleX: 2, scaleY: 1.5, textAlign: 'center', fontFamily: 'Inter', fontWeight: 600 }), { width: 600, height: 120, fontSize: 60, textAlign: 'center', text: `${'x'.repeat(600)}…` }],
    ['ellipse box is twice its radii', { type: 'ellipse', rx: 20, ry: 10, scaleX: 0 }, { kind: 'shape', width: 40, height: 20 }],
    ['circle', { type: 'circle', radius: 7 }, { width: 14, height: 14 }],
    ['hints only when they say something', shape('s', { angle: 12.345, opacity: 0.456, strokeWidth: 2, stroke: '#000', pxmLocked: true, visible: false }), { angle: 12.3, opacity: 0.46, stroke: '#000', locked: true, hidden: true }],
    ['an image has no fill', { type: 'image', fill: 'rgb(0,0,0)', pxmRole: 'image-placeholder', pxmImageSlot: 1 }, { kind: 'image', placeholder: true, imageSlot: 1 }],
    ['non-numbers round to 0', { type: 'path', left: 'x', top: null }, { kind: 'path', x: 0, y: 0, id: null }],
  ])('object entry: %s', (_name, object, expected) => {
    const entry = objectEntry(object, 1);
    expect(entry).toMatchObject(expected);
    if (object.type === 'image') expect('fill' in entry).toBe(false);
    if (!('angle' in expected)) expect('angle' in entry).toBe(false);
  });

  it('reports the post package through its normaliser, with the pages that have alt texts', () => {
    const d = design([page('p1', []), page('p2', [])], {
      social: { caption: 'Hej', hashtags: ['höst'], altTexts: { p2: 'Alt' }, collaborators: ['x'] } as never,
    });
    const state = designState(d, { ...options, projectPath: '/home/ann/Höst.pixmora', brandProfileName: 'Studio' });
    expect(state.social).toEqual({ caption: 'Hej', hashtags: ['höst'], altTextPages: [2] });
    expect(state).toMatchObject({ savedTo: '/home/ann/Höst.pixmora', brandProfile: 'Studio' });
    expect((state.pages as O[])[1].altText).toBe('Alt');
  });
});

describe('the change report', () => {
  it('matches objects without an id by position, those with an id by id', () => {
    const before = canvas([shape(undefined, { fill: '#111111' }), shape(undefined, { fill: '#222222' }), text('t', 'Hej')]);
    const after = canvas([text('t', 'Hej'), shape(undefined, { fill: '#222222' }), shape(undefined, { fill: '#111111' })]);
    const changes = objectChanges(before, after);
    expect(changes.filter((c) => c.id === 't')).toEqual([{ id: 't', change: 'moved-in-stack', kind: 'textbox' }]);
    expect(changes.find((c) => c.id === '#1')).toMatchObject({ change: 'removed' });
    expect(changes.find((c) => c.id === '#3')).toMatchObject({ change: 'added', kind: 'rect' });
  });

  it('keeps stack moves up to 12 changes and drops them beyond', () => {
    const shapes = (n: number, fill: string) => Array.from({ length: n }, (_, i) => shape(`c${i}`, { fill }));
    const movers = [shape('m1'), shape('m2')];
    const report = (changed: number) =>
      objectChanges(canvas([...movers, ...shapes(changed, '#000000')]), canvas([...shapes(changed, '#ffffff'), movers[1], movers[0]]));
    expect(report(10).filter((c) => c.change === 'moved-in-stack')).toHaveLength(2);
    expect(report(13).map((c) => c.change)).toEqual(Array(13).fill('changed'));
    expect(report(12).filter((c) => c.change === 'moved-in-stack')).toHaveLength(0);
  });

  it('compares within 0.01, treats absent as null, and names fields once', () => {
    const [change] = objectChanges(
      canvas([{ type: 'image', pxmId: 'i', left: 1, top: 2, cropX: 0, cropY: 0, src: 'a.jpg', opacity: null }]),
      canvas([{ type: 'image', pxmId: 'i', left: 1.009, top: 2.5, cropX: 4, cropY: 5, src: 'b.jpg' }]),
    );
    expect(change).toEqual({ id: 'i', change: 'changed', kind: 'image', fields: ['y', 'photo', 'crop'] });
  });

  it('reports a text change collapsed and cut', () => {
    const [change] = objectChanges(canvas([text('t', 'Hej\n  där')]), canvas([text('t', `${'ö'.repeat(130)}`, { pxmRole: 'body' })]));
    expect(change).toEqual({
      id: 't',
      change: 'changed',
      kind: 'textbox',
      role: 'body',
      fields: ['text', 'role'],
      text: { before: 'Hej där', after: `${'ö'.repeat(120)}…` },
    });
  });

  it('summarises pages added, removed, changed, renamed and reordered, in that order', () => {
    const before = design([page('a', [text('t', 'A')]), page('b', []), page('c', []), page('d', [])]);
    const after = design([
      page('c', []),
      { ...page('a', [text('t', 'A2'), shape('s')]) },
      { ...page('b', []), name: 'Ny' },
      page('e', []),
      page('f', []),
    ]);
    const report = changeReport(before, after);
    expect(report.summary).toEqual([
      'Added pages 4, 5.',
      'Removed page 4 ("Sida d").',
      'Page 2: 1 changed, 1 added.',
      'Page 3 renamed to "Ny".',
      'Pages reordered; new order (old page numbers): 3, 1, 2.',
    ]);
    expect(report.order).toEqual({ before: ['a', 'b', 'c'], after: ['c', 'a', 'b'] });
    expect(report.pages.map((p) => [p.page, p.pageId, p.change])).toEqual([
      [2, 'a', 'changed'],
      [3, 'b', 'renamed'],
      [4, 'e', 'added'],
      [5, 'f', 'added'],
      [4, 'd', 'removed'],
    ]);
  });

  it('says "resized" and "content changed" for a page that only changed size', () => {
    const before = design([page('a', [text('t', 'A')])]);
    const after = design([page('a', [text('t', 'A')], { doc: { w: 1080, h: 1920 } })]);
    const report = changeReport(before, after);
    expect(report.pages).toEqual([{ page: 1, pageId: 'a', name: 'Sida a', change: 'resized', objects: [] }]);
    expect(report.summary).toEqual(['Page 1: content changed.']);
  });

  it('names only the collaborators when only they changed, and post, reel and title lines last', () => {
    const base = design([page('a', [])], { social: { caption: 'x', hashtags: [], collaborators: ['anna'] } as never });
    const changed = changeReport(base, { ...base, social: { caption: 'x', hashtags: [], collaborators: ['bo'] } as never });
    expect(changed.social).toEqual(['collaborators']);
    expect(changed.summary).toEqual(['Post package changed: collaborators.']);

    const reel = { fps: 30, width: 1080, height: 1920 } as never;
    const all = changeReport(base, { ...base, social: undefined, reel, title: 'Vinter' });
    expect(all.summary).toEqual(['Post package changed: caption, hashtags, collaborators.', 'Reel settings changed.', 'Title changed to "Vinter".']);
    expect(all).toMatchObject({ changed: true, reel: true, title: { before: 'Höst', after: 'Vinter' } });
  });

  it('notices a page motion change only in a reel, and says so when nothing changed', () => {
    const plain = design([page('a', [])]);
    const moved = design([page('a', [], { motion: { duration: 3 } as never })]);
    expect(changeReport(plain, moved).reel).toBeUndefined();
    const reel = { fps: 30 } as never;
    expect(changeReport({ ...plain, reel }, { ...moved, reel }).reel).toBe(true);
    expect(changeReport(plain, plain)).toEqual({ changed: false, summary: ['Nothing changed.'], pages: [] });
  });
});
