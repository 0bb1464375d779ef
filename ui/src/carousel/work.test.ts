import { describe, expect, it } from 'vitest';
import {
  WORK_HISTORY,
  commitPages,
  commitWork,
  defaultWork,
  editPageText,
  enterFullText,
  insertPages,
  joinPages,
  leaveFullText,
  livePageIndices,
  movePage,
  newCarousel,
  redoWork,
  removePage,
  setWorkImage,
  splitFullText,
  splitPageBalanced,
  splitPastedText,
  undoWork,
} from './work';

const img = (src: string) => ({ src, width: 10, height: 10 });
const lines = (...l: string[]) => l.join('\n');

describe('full text', () => {
  it.each([
    [['A', 'B'], 'A\n\nB'],
    [['A\n\nB', 'C'], lines('1', 'A', '', 'B', '', '2', 'C')],
    [['', '  '], ''],
    [['A', ''], lines('1', 'A', '', '2')],
    [[' padded'], lines('1', ' padded')],
  ])('joinPages(%j)', (pages, text) => {
    expect(joinPages(pages)).toBe(text);
  });

  it.each([
    [['A', 'B']],
    [['A\n\nB', 'C']],
    [['First line\nsecond', 'Two']],
    [['A', '']],
  ])('splitFullText(joinPages(%j)) gives the pages back', (pages) => {
    expect(splitFullText(joinPages(pages))).toEqual(pages);
  });

  it('keeps numbers out of sequence as text', () => {
    expect(splitFullText(lines('1', 'First', '3', 'x', '2', 'Second'))).toEqual(['First\n3\nx', 'Second']);
  });

  it('falls back to the parser and to one empty page', () => {
    expect(splitFullText('A\n\nB')).toEqual(['A', 'B']);
    expect(splitFullText('   ')).toEqual(['']);
  });

  it('splits pasted text only when it clearly holds several pages', () => {
    expect(splitPastedText(lines('1.', 'A', '2.', 'B'))).toEqual(['A', 'B']);
    expect(splitPastedText('A\n\nB')).toEqual(['A', 'B']);
    expect(splitPastedText(lines('A', 'B', 'C'))).toEqual([]);
    expect(splitPastedText('One sentence. Another one.')).toEqual([]);
  });

  it('enters and leaves full-text mode', () => {
    const work = enterFullText({ ...defaultWork(), pages: ['A', 'B'], cur: 1 });
    expect(work).toMatchObject({ rawMode: true, rawDraft: 'A\n\nB', past: [] });
    const left = leaveFullText({ ...work, rawDraft: 'A\n\nB\n\nC' });
    expect(left).toMatchObject({ rawMode: false, pages: ['A', 'B', 'C'], cur: 0 });
    expect(left.past.at(-1)).toMatchObject({ rawMode: true, rawDraft: 'A\n\nB\n\nC' });
  });
});

describe('page operations', () => {
  it('insertPages into a work whose only page is blank keeps its photo on the first new page', () => {
    const change = insertPages([''], ['A', ' ', 'B']);
    expect(change).toEqual({ pages: ['A', 'B'], sourceIndices: [0, -1], inserted: [0, 1] });
    const work = commitPages({ ...defaultWork(), pageImages: [img('p')] }, change.pages, change.sourceIndices);
    expect(work.pageImages).toEqual([img('p'), null]);
  });

  it.each([
    ['into a blank page', ['X', '', 'Y'], 1, { pages: ['X', 'A', 'B', 'Y'], sourceIndices: [0, 1, -1, 2], inserted: [1, 2] }],
    ['after a page', ['X', 'Y'], 0, { pages: ['X', 'A', 'B', 'Y'], sourceIndices: [0, -1, -1, 1], inserted: [1, 2] }],
    ['at the end', ['X', 'Y'], undefined, { pages: ['X', 'Y', 'A', 'B'], sourceIndices: [0, 1, -1, -1], inserted: [2, 3] }],
    ['clamped', ['X'], 9, { pages: ['X', 'A', 'B'], sourceIndices: [0, -1, -1], inserted: [1, 2] }],
  ])('insertPages %s', (_, pages, at, expected) => {
    expect(insertPages(pages, ['A', 'B'], at)).toEqual(expected);
  });

  it('insertPages of blank pages changes nothing', () => {
    expect(insertPages(['X'], ['', ' '], 0)).toEqual({ pages: ['X'], sourceIndices: [0], inserted: [] });
  });

  it('movePage', () => {
    expect(movePage(['a', 'b', 'c'], 0, 2, true)).toEqual({ pages: ['b', 'c', 'a'], sourceIndices: [1, 2, 0], index: 2 });
    expect(movePage(['a', 'b', 'c'], 2, 0, false)).toEqual({ pages: ['c', 'a', 'b'], sourceIndices: [2, 0, 1], index: 0 });
    expect(movePage(['a', 'b', 'c'], 0, 1, false)).toBeUndefined();
    expect(movePage(['a', 'b'], 0, 0, true)).toBeUndefined();
    expect(movePage(['a', 'b'], 0, 5, true)).toBeUndefined();
  });

  it('splitPageBalanced', () => {
    expect(splitPageBalanced(['Word'], 0)).toBeUndefined();
    const split = splitPageBalanced(['x', 'One. Two three four five. Six.'], 1);
    expect(split).toEqual({ pages: ['x', 'One. Two three', 'four five. Six.'], sourceIndices: [0, 1, 1] });
    expect(splitPageBalanced(['First part. Here\n\nSecond part here'], 0)?.pages).toEqual(['First part. Here', 'Second part here']);
    expect(splitPageBalanced(['First sentence here. Second sentence here.'], 0)?.pages).toEqual([
      'First sentence here.',
      'Second sentence here.',
    ]);
    expect(splitPageBalanced(['He said: “Go.” Then left quickly.'], 0)?.pages).toEqual(['He said: “Go.”', 'Then left quickly.']);
  });

  it('deleting the last remaining page leaves one blank page without photo', () => {
    const change = removePage(['only'], 0)!;
    const work = commitPages({ ...defaultWork(), pages: ['only'], pageImages: [img('p')] }, change.pages, change.sourceIndices);
    expect(work.pages).toEqual(['']);
    expect(work.pageImages).toEqual([null]);
  });

  it.each([
    ['heading, full page', ['Old\nbody', 'heading', 'New', true, 'Old'], 'New'],
    ['heading by its old text', ['1. Old\nbody', 'heading', 'New', false, 'Old'], '1. New\nbody'],
    ['heading without the old text', ['Old\nbody', 'heading', 'New', false, 'Gone'], 'New\nbody'],
    ['body', ['Head\nold body', 'body', 'new body', false, undefined], 'Head\nnew body'],
    ['body emptied', ['Head\nold body', 'body', '', false, 'Head'], 'Head'],
    ['body without a heading', ['long body', 'body', 'new', false, ''], 'new'],
  ] as const)('editPageText: %s', (_, args, expected) => {
    expect(editPageText(...(args as unknown as Parameters<typeof editPageText>))).toBe(expected);
  });

  it('livePageIndices counts pages with text or a photo of their own', () => {
    expect(livePageIndices(['a', ' ', '', 'b'], [null, null, img('x')])).toEqual([0, 2, 3]);
  });
});

describe('history', () => {
  it('commitPages maps photos by source index and mirrors the full text in full-text mode', () => {
    const work = { ...defaultWork(), pages: ['a', 'b'], pageImages: [img('1'), img('2')], rawMode: true };
    const next = commitPages(work, ['b', 'a', 'c'], [1, 0, -1]);
    expect(next.pageImages).toEqual([img('2'), img('1'), null]);
    expect(next.rawDraft).toBe('b\n\na\n\nc');
    expect(next.past).toHaveLength(1);
  });

  it('undo and redo swap the page state', () => {
    let work = commitPages(defaultWork(), ['one']);
    work = setWorkImage(work, img('s'));
    const back = undoWork(work)!.work;
    expect(back.image).toBeNull();
    expect(back.futurePages).toHaveLength(1);
    expect(redoWork(back)!.work.image).toEqual(img('s'));
    expect(undoWork(defaultWork())).toBeUndefined();
  });

  it('undo after New carousel restores the name and the editor link; redo clears them again', () => {
    const start = { ...defaultWork(), name: 'Sleep', pages: ['A'], styleId: 'calm' };
    const fresh = newCarousel(start, { editorDoc: 'd1' });
    expect(fresh).toMatchObject({ name: '', pages: [''], styleId: 'calm' });
    const undone = undoWork(fresh, null)!;
    expect(undone.work).toMatchObject({ name: 'Sleep', pages: ['A'] });
    expect(undone.handoff).toEqual({ value: { editorDoc: 'd1' } });
    const redone = redoWork(undone.work, { editorDoc: 'd1' })!;
    expect(redone.work.name).toBe('');
    expect(redone.handoff).toEqual({ value: null });
  });

  it(`holds at most ${WORK_HISTORY} entries; the 41st commit drops the oldest`, () => {
    let work = defaultWork();
    for (let i = 0; i <= WORK_HISTORY; i++) work = commitWork(work, { pages: [`v${i}`] });
    expect(work.past).toHaveLength(WORK_HISTORY);
    expect(work.past[0].pages).toEqual(['v0']);
  });
});
