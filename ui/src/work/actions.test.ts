import { beforeAll, describe, expect, it, vi } from 'vitest';
import { defaultWork, type WorkImage } from '../carousel/work';
import { setLanguage } from '../i18n';
import { createAppStore } from '../store';
import { memoryStorage } from '../store/storage';
import { createWorkActions, nextLivePage, overLimit, showsDarken } from './actions';

beforeAll(() => setLanguage('en'));

const photo = (name: string): WorkImage => ({ src: `data:image/jpeg;base64,${name}`, width: 4, height: 5, name });

function setup(pages: string[], fields: Record<string, unknown> = {}) {
  const store = createAppStore({ storage: memoryStorage(), prefersDark: () => false, setThemeAttribute: () => {}, ksAccount: vi.fn(), workLink: { get: () => null, set: () => {} } });
  store.getState().patchWork({ pages, pageImages: pages.map(() => null), ...fields });
  return { store, actions: createWorkActions(store), work: () => store.getState().work };
}

describe('page operations', () => {
  it('deleting the only page leaves one empty row without its photo; the shared photo stays', () => {
    const t = setup(['Only'], { pageImages: [photo('own')], image: photo('shared') });
    t.actions.remove(0);
    expect(t.work()).toMatchObject({ pages: [''], pageImages: [null], image: { name: 'shared' }, cur: 0 });
  });

  it('in full-text mode, ▲ first commits the split pages', () => {
    const t = setup(['A']);
    t.store.getState().patchWork({ rawMode: true, rawDraft: 'One\n\nTwo\n\nThree' });
    expect(t.actions.move(2, -1)).toBe(true);
    expect(t.work()).toMatchObject({ rawMode: false, pages: ['One', 'Three', 'Two'], cur: 1 });
    t.store.getState().undoWork();
    expect(t.work().pages).toEqual(['One', 'Two', 'Three']);
  });

  it('duplicates a page after itself, both with its photo, and makes the copy current', () => {
    const t = setup(['A', 'B'], { pageImages: [photo('a'), null] });
    t.actions.duplicate(0);
    expect(t.work().pages).toEqual(['A', 'A', 'B']);
    expect(t.work().pageImages.map((p) => p?.name ?? null)).toEqual(['a', 'a', null]);
    expect(t.work().cur).toBe(1);
  });

  it('keeps one undo step for one edit of a row', () => {
    const t = setup(['A']);
    t.actions.editRow(0, 'Ab', true);
    t.actions.editRow(0, 'Abc', false);
    expect(t.work().past).toHaveLength(1);
    t.store.getState().undoWork();
    expect(t.work().pages).toEqual(['A']);
  });

  it('pastes several pages into a row and says so, with waiting photos put on them', () => {
    const t = setup(['Intro', ''], { spareImages: [photo('w')] });
    expect(t.actions.pasteIntoRow(1, '1\nFirst\n2\nSecond')).toBe(true);
    expect(t.work().pages).toEqual(['Intro', 'First', 'Second']);
    expect(t.work().cur).toBe(1);
    expect(t.work().pageImages.map((p) => p?.name ?? null)).toEqual(['w', null, null]);
    expect(t.store.getState().toast).toBe('2 pages were added.');
    expect(t.actions.pasteIntoRow(0, 'just one line')).toBe(false);
  });

  it('a page that cannot be split says so', () => {
    const t = setup(['Word']);
    expect(t.actions.split(0)).toBe(false);
    expect(t.store.getState().toast).toBe("The page can't be split. Shorten the text instead.");
  });
});

describe('photos on rows', () => {
  it('a photo dropped on a blank row does nothing; on a row with text it lands there', () => {
    const t = setup(['A', '', 'C'], { spareImages: [photo('t')] });
    expect(t.actions.dropPhoto({ kind: 'spare', index: 0 }, 1)).toBe(false);
    expect(t.actions.dropPhoto({ kind: 'spare', index: 0 }, 2)).toBe(true);
    expect(t.work().pageImages[2]?.name).toBe('t');
    expect(t.work().spareImages).toEqual([]);
    expect(t.actions.photoToTray(2)).toBe(true);
    expect(t.work().spareImages.map((p) => p.name)).toEqual(['t']);
  });
});

describe('what the view shows', () => {
  it('arrow keys skip blank pages without a photo and stop at the ends', () => {
    const w = { ...defaultWork(), pages: ['A', '', ' ', 'D', ''], pageImages: [null, null, photo('p'), null, null], cur: 0 };
    expect(nextLivePage(w, 1)).toBe(2);
    expect(nextLivePage({ ...w, cur: 2 }, 1)).toBe(3);
    expect(nextLivePage({ ...w, cur: 3 }, 1)).toBe(3);
    expect(nextLivePage({ ...w, cur: 3 }, -1)).toBe(2);
    expect(nextLivePage({ ...w, cur: 1 }, -1)).toBe(0);
  });

  it.each([
    [12, true],
    [11, true],
    [10, false],
  ])('%i live pages show the over-limit notice: %s', (n, shown) => {
    expect(overLimit(n)).toBe(shown);
  });

  it('the darken slider shows for portrait-letter with a photo, never for magazine', () => {
    const w = { ...defaultWork(), image: photo('s') };
    expect(showsDarken(w, 'magazine')).toBe(false);
    expect(showsDarken(w, 'portrait-letter')).toBe(true);
    expect(showsDarken(defaultWork(), 'portrait-letter')).toBe(false);
  });
});
