import { describe, expect, it } from 'vitest';
import { NEUTRAL_ADJUST, type DesignDocument, type DesignPage } from '../../project';
import { HISTORY_CHARS, HISTORY_LIMIT, appendEntry, canMoveTo, pushEntry, singleHistory, type PageSnapshot } from './history';
import { DesignUndoManager, commitFocusIndex, designMark, mergeCommittedMeta, mergeCommittedPages, sameMark, type DesignMeta } from './designUndo';
import {
  FORMAT_VARIANTS,
  asNewDesign,
  deletePage,
  editorPage,
  fillCanvasWithSlide,
  formatVariantPages,
  movePage,
  scaleCanvasInto,
  slidePageName,
  splitSlides,
  type EditorPage,
} from './pages';

const snap = (json: string, extra: Partial<PageSnapshot> = {}): PageSnapshot => ({ json, doc: { w: 1080, h: 1350 }, adjust: { ...NEUTRAL_ADJUST }, ...extra });

function page(id: string, canvas = '{"objects":[]}', w = 1080, h = 1350): EditorPage {
  const p: DesignPage = { id, name: id, doc: { w, h }, adjust: { ...NEUTRAL_ADJUST }, canvas };
  return editorPage(p);
}

describe('page history', () => {
  it('adds nothing for a snapshot equal to the current entry, in json, size and adjustment', () => {
    const h = singleHistory(snap('a'));
    expect(pushEntry(h, snap('a', { label: 'other label' }))).toBeNull();
    expect(pushEntry(h, snap('a', { doc: { w: 1080, h: 1080 } }))).not.toBeNull();
    expect(pushEntry(h, snap('a', { adjust: { ...NEUTRAL_ADJUST, exposure: 5 } }))).not.toBeNull();
  });

  it('drops the redo branch and keeps at most 40 entries, the newest last', () => {
    let h = singleHistory(snap('0'));
    for (let i = 1; i <= 40; i++) h = pushEntry(h, snap(String(i)))!;
    expect(h.stack).toHaveLength(HISTORY_LIMIT);
    expect(h.stack[0].json).toBe('1'); // the 41st push dropped the oldest
    expect(h.index).toBe(39);
    const branched = pushEntry({ ...h, index: 10 }, snap('new'))!;
    expect(branched.stack.map((e) => e.json).slice(-2)).toEqual(['11', 'new']);
    expect(branched.index).toBe(branched.stack.length - 1);
  });

  it('trims by total size but always keeps the newest entry', () => {
    const big = 'x'.repeat(HISTORY_CHARS / 2);
    let h = singleHistory(snap(big + '1'));
    h = pushEntry(h, snap(big + '2'))!;
    h = pushEntry(h, snap(big + '3'))!;
    expect(h.stack.map((e) => e.json.slice(-1))).toEqual(['3']);
    const huge = pushEntry(singleHistory(snap('a')), snap('y'.repeat(HISTORY_CHARS + 1)))!;
    expect(huge.stack).toHaveLength(1);
  });

  it('pages that are not live use the simpler rule without size trimming', () => {
    let h = singleHistory(snap('0'));
    for (let i = 1; i <= 45; i++) h = appendEntry(h, snap('0'));
    expect(h.stack).toHaveLength(40);
  });

  it.each([
    [1, true],
    [0, false], // the current index
    [-1, false],
    [3, false],
    [1.5, false],
  ])('moving to index %s is %s', (index, ok) => {
    expect(canMoveTo({ stack: [snap('a'), snap('b'), snap('c')], index: 0 }, index)).toBe(ok);
  });
});

describe('design-level undo', () => {
  const meta: DesignMeta = { id: 'd', title: 'T', kind: 'social' };

  it('the mark changes with any new history entry, also an equal one', () => {
    const pages = [page('a'), page('b')];
    const before = designMark(meta, pages, 0, pages[0].history);
    expect(sameMark(before, designMark(meta, pages, 0, pages[0].history))).toBe(true);
    const live = pushEntry(pages[0].history, snap('edited'))!;
    expect(sameMark(before, designMark(meta, pages, 0, live))).toBe(false);
    expect(sameMark(before, designMark({ ...meta, title: 'U' }, pages, 0, pages[0].history))).toBe(false);
  });

  it('an undo is refused once the design changed after the commit; redo mirrors it', () => {
    const m = new DesignUndoManager();
    const pages = [page('a')];
    const mark = designMark(meta, pages, 0, null);
    const snapshot = { pages, activeIndex: 0, meta };
    m.record({ label: 'AI · x', before: snapshot, after: snapshot, afterMark: mark });
    expect(m.canUndo(mark)).toBe(true);
    expect(m.canUndo(designMark({ ...meta, title: 'moved on' }, pages, 0, null))).toBe(false);
    const entry = m.takeUndo()!;
    m.undid(entry, mark);
    expect(m.canRedo(mark)).toBe(true);
    expect(m.canUndo(mark)).toBe(false);
  });

  it('keeps 30 steps and clears redo on a new commit', () => {
    const m = new DesignUndoManager();
    const s = { pages: [], activeIndex: 0, meta };
    for (let i = 0; i < 35; i++) m.record({ label: String(i), before: s, after: s, afterMark: [i] });
    expect(m.done).toHaveLength(30);
    expect(m.done[0].label).toBe('5');
    m.undid(m.takeUndo()!, []);
    m.record({ label: 'new', before: s, after: s, afterMark: [] });
    expect(m.undone).toEqual([]);
  });

  it('merges a commit by id: unchanged pages keep their history, changed ones gain the labelled entry', () => {
    const a = page('a');
    a.history = pushEntry(a.history, snap('{"objects":[1]}'))!; // two entries
    a.canvas = '{"objects":[1]}';
    const b = page('b');
    b.thumbnail = 'data:thumb';
    const doc: DesignDocument = {
      v: 2,
      id: 'other',
      title: '',
      kind: 'social',
      pages: [
        { ...a, name: 'renamed', history: undefined } as unknown as DesignPage,
        { ...b, canvas: '{"objects":[2]}' },
        { id: 'c', name: 'c', doc: { w: 1080, h: 1080 }, adjust: { ...NEUTRAL_ADJUST }, canvas: '{}' },
      ],
      activePageId: 'c',
    };
    const merged = mergeCommittedPages([a, b], doc, 'AI · change');
    expect(merged.pages.map((p) => p.id)).toEqual(['a', 'b', 'c']);
    expect(merged.pages[0].history.stack).toHaveLength(2);
    expect(merged.pages[0].name).toBe('renamed');
    expect(merged.pages[1].history.stack.at(-1)?.label).toBe('AI · change');
    expect(merged.pages[1].thumbnail).toBeUndefined();
    expect(merged.changedIds).toEqual(['b', 'c']);
    expect(merged.addedCount).toBe(1);
    expect(mergeCommittedMeta({ id: 'd', title: 'Old', kind: 'image', brandProfileId: 'p' }, doc)).toEqual({ id: 'd', title: 'Old', kind: 'social', brandProfileId: 'p' });
    expect(commitFocusIndex(merged.pages, merged.changedIds, undefined, 'a')).toBe(1);
    expect(commitFocusIndex(merged.pages, [], 'missing', 'a')).toBe(0);
    expect(commitFocusIndex(merged.pages, ['c'], 'a', 'b')).toBe(0);
  });
});

describe('page operations', () => {
  it('deleting: never the only page; the active last page hands over to the new last page', () => {
    const pages = [page('a'), page('b'), page('c')];
    expect(deletePage([page('x')], 0, 0)).toBeNull();
    expect(deletePage(pages, 2, 2)).toMatchObject({ activeIndex: 1 });
    expect(deletePage(pages, 2, 0)?.activeIndex).toBe(1);
    expect(deletePage(pages, 0, 2)?.activeIndex).toBe(0);
  });

  it('moving swaps neighbours and the active index follows its page', () => {
    const pages = [page('a'), page('b'), page('c')];
    const moved = movePage(pages, 0, 0, 1)!;
    expect(moved.pages.map((p) => p.id)).toEqual(['b', 'a', 'c']);
    expect(moved.activeIndex).toBe(1);
    expect(movePage(pages, 1, 0, 1)?.activeIndex).toBe(0);
    expect(movePage(pages, 0, 2, 1)).toBeNull();
  });

  it('format variants skip the page’s own size and scale objects into the centred frame', () => {
    const source = page('a', JSON.stringify({ objects: [{ left: 100, top: 200, scaleX: 2 }] }));
    const out = formatVariantPages(source, new Set(['ig-portrait', 'story', 'slides']));
    expect(out.map((p) => `${p.doc.w}x${p.doc.h}`)).toEqual(['1080x1920', '1920x1080']);
    // 1080 × 1350 into 1920 × 1080: s = 0.8, the frame 864 wide centred with 528 on each side.
    const [o] = JSON.parse(scaleCanvasInto(source.canvas, source.doc, { w: 1920, h: 1080 })).objects;
    expect(o).toMatchObject({ left: 100 * 0.8 + 528, top: 200 * 0.8, scaleX: 1.6, scaleY: 0.8 });
    expect(formatVariantPages(source, new Set(['ig-portrait']))).toEqual([]);
    expect(FORMAT_VARIANTS.map((v) => v.id)).toEqual(['ig-portrait', 'ig-tall', 'ig-square', 'story', 'slides', 'a4']);
  });
});

describe('filling pages from text', () => {
  it.each([
    ['one line a slide without blank or dash lines', 'Ett\nTvå\nTre', ['Ett', 'Två', 'Tre']],
    ['blank lines separate', 'Rubrik\nbrödtext\n\nAndra\n\n\n  \nTredje', ['Rubrik\nbrödtext', 'Andra', 'Tredje']],
    ['dash lines separate', 'A\nb\n---\nC\n-----\nD', ['A\nb', 'C', 'D']],
    ['carriage returns and surrounding space go', '\r\n  A\r\nB  \r\n', ['A', 'B']],
    ['nothing to split', '  \n ', []],
  ])('%s', (_name, text, raws) => {
    expect(splitSlides(text).map((s) => s.raw)).toEqual(raws);
  });

  it('keeps the first 100 slides; heading and body come from the non-empty lines', () => {
    const text = Array.from({ length: 150 }, (_, i) => `Sida ${i}`).join('\n');
    expect(splitSlides(text)).toHaveLength(100);
    expect(splitSlides('  Rubrik  \n\n')[0]).toEqual({ raw: 'Rubrik', heading: 'Rubrik', body: '' });
    expect(splitSlides('Rubrik\n rad ett \nrad två\n\nB')[0]).toMatchObject({ heading: 'Rubrik', body: 'rad ett\nrad två' });
  });

  it('names pages by the heading with white space collapsed, 34 characters at most', () => {
    expect(slidePageName({ raw: '', heading: 'Höstens   stora\tnyheter för alla som älskar kaffe', body: '' }, 3)).toBe('Höstens stora nyheter för alla som');
    expect(slidePageName({ raw: '', heading: '', body: '' }, 3)).toMatch(/3/);
  });

  const textbox = (text: string, fontSize: number, extra = {}) => ({ type: 'Textbox', text, fontSize, ...extra });

  it('fills role texts: heading and body when both exist, the raw text into the only one', () => {
    const slide = { raw: 'H\nB', heading: 'H', body: 'B' };
    const both = JSON.stringify({ objects: [textbox('x', 40, { pxmRole: 'heading' }), textbox('y', 20, { pxmRole: 'body' })] });
    expect(JSON.parse(fillCanvasWithSlide(both, slide)!).objects.map((o: { text: string }) => o.text)).toEqual(['H', 'B']);
    const onlyBody = JSON.stringify({ objects: [textbox('y', 20, { pxmRole: 'body' })] });
    expect(JSON.parse(fillCanvasWithSlide(onlyBody, slide)!).objects[0].text).toBe('H\nB');
  });

  it('without roles takes the text box showing the selection, else the largest; none: nothing', () => {
    const slide = { raw: 'Ny', heading: 'Ny', body: '' };
    const canvas = JSON.stringify({ objects: [textbox('liten', 20), textbox('stor', 90, { pxmSampleCopy: true }), { type: 'rect' }] });
    expect(JSON.parse(fillCanvasWithSlide(canvas, slide)!).objects.map((o: { text?: string }) => o.text)).toEqual(['liten', 'Ny', undefined]);
    expect(JSON.parse(fillCanvasWithSlide(canvas, slide)!).objects[1].pxmSampleCopy).toBeUndefined();
    expect(JSON.parse(fillCanvasWithSlide(canvas, slide, 'liten')!).objects[0].text).toBe('Ny');
    expect(fillCanvasWithSlide(JSON.stringify({ objects: [{ type: 'rect' }] }), slide)).toBeNull();
  });
});

describe('snapshots from outside', () => {
  it('compare adjustments by value: a record with its keys in another order is the same', () => {
    const reordered = Object.fromEntries(Object.entries(NEUTRAL_ADJUST).reverse()) as typeof NEUTRAL_ADJUST;
    expect(pushEntry(singleHistory(snap('a')), snap('a', { adjust: reordered }))).toBeNull();
    const doc: DesignDocument = { v: 2, id: 'd', title: 'T', kind: 'social', pages: [{ ...page('a'), adjust: reordered }], activePageId: 'a' };
    expect(mergeCommittedPages([page('a')], doc, 'AI').changedIds).toEqual([]);
  });
});

describe('a template opened as a new design', () => {
  const stored = JSON.stringify({
    v: 2,
    id: 'template-1',
    title: 'Mall',
    kind: 'social',
    social: { caption: 'Gammal text', hashtags: [] },
    pages: [{ id: 'a', name: 'A', doc: { w: 1080, h: 1350 }, canvas: '{}' }, { id: 'b', name: 'B', doc: { w: 1080, h: 1350 }, canvas: '{}' }],
    activePageId: 'a',
  });

  it('gets a new id, loses its post record and shows the requested page, else the first', () => {
    const doc = asNewDesign(stored, 'Ny design', 1);
    expect(doc.id).not.toBe('template-1');
    expect(doc.social).toBeUndefined();
    expect(doc.activePageId).toBe('b');
    expect(doc.title).toBe('Mall');
    expect(asNewDesign(stored, 'Ny design', 7).activePageId).toBe('a');
    expect(asNewDesign(JSON.stringify({ ...JSON.parse(stored), title: '' }), 'Ny design').title).toBe('Ny design');
  });
});
