import { describe, expect, it } from 'vitest';
import type { AppContext, LiveEditor } from '../appContext';
import type { DesignDocument, DesignPage } from '../project';
import { contactSheetPlan, editDesign, readableSizeWarnings, resolvePage, UNDO_HINT } from './shared';

const page = (id: string, objects: Record<string, unknown>[]): DesignPage =>
  ({ id, name: id, doc: { w: 1080, h: 1350 }, adjust: {}, canvas: JSON.stringify({ objects }) }) as DesignPage;
const design = (pages: DesignPage[]): DesignDocument => ({ v: 2, id: 'd', title: 'T', kind: 'carousel', pages, activePageId: pages[0].id }) as unknown as DesignDocument;

describe('page resolution', () => {
  it.each<[number | undefined, number, number, number | string]>([
    [undefined, 2, 5, 2],
    [1, 2, 5, 0],
    [5, 0, 5, 4],
    [6, 0, 5, 'Page 6 does not exist; the design has 5 pages (1–5).'],
    [2, 0, 1, 'Page 2 does not exist; the design has 1 page (1–1).'],
  ])('page %s (fallback %s) of %s pages', (asked, fallback, count, expected) => {
    if (typeof expected === 'number') expect(resolvePage(asked, fallback, count)).toBe(expected);
    else expect(() => resolvePage(asked, fallback, count)).toThrow(expected);
  });
});

describe('the contact sheet rule', () => {
  it.each<[number, number, number, number]>([
    [1, 1600, 1, 900],
    [2, 1600, 2, 800],
    [5, 1600, 5, 533],
    [12, 1400, 12, 350],
    [15, 320, 12, 240],
  ])('%s pages at %s px: %s shown, long side %s', (count, width, shown, longSide) => {
    const plan = contactSheetPlan(Array.from({ length: count }, (_, i) => i + 1), width);
    expect(plan.pages).toHaveLength(shown);
    expect(plan.longSide).toBe(longSide);
  });
});

describe('readable sizes', () => {
  it('warns for visible heading or body text below 28 px on the asked pages', () => {
    const doc = design([
      page('a', [{ type: 'textbox', pxmRole: 'body', text: 'Liten', fontSize: 30, scaleY: 0.8 }]),
      page('b', [{ type: 'textbox', pxmRole: 'footer', text: 'Fot', fontSize: 12 }]),
      page('c', [{ type: 'textbox', pxmRole: 'heading', text: 'Stor', fontSize: 96 }]),
    ]);
    expect(readableSizeWarnings(doc)).toEqual(['Page 1: text is 24 px, below the readable 28 px. Shorten it or split it over two pages.']);
    expect(readableSizeWarnings(doc, [2, 3])).toEqual([]);
  });
});

describe('the edit envelope', () => {
  it('answers the tool fields, then the diff of before and after, the pages and the undo hint', async () => {
    let current = design([page('a', [])]);
    const live = {
      document: () => current,
      activePage: () => 1,
    } as unknown as LiveEditor;
    const context = { editor: { ensure: async () => live } } as unknown as AppContext;
    const envelope = await editDesign(context, async () => {
      current = design([page('a', []), page('b', [])]);
      return { fields: { added: 1 }, next: 'Call render_preview to look at it.' };
    });
    expect(Object.keys(envelope)).toEqual(['added', 'changed', 'diff', 'activePage', 'pageCount', 'undo', 'next']);
    expect(envelope).toMatchObject({ added: 1, changed: true, activePage: 2, pageCount: 2, undo: UNDO_HINT });
    expect(envelope.diff.summary).toEqual(['Added page 2.']);
  });
});
