import { describe, expect, it, vi } from 'vitest';
import { drawingInMemory } from './library';

// A document whose elements record how their contexts were asked for; createElement lives on its prototype, as on a page.
function fakeDocument() {
  const made: { tag: string; getContext: ReturnType<typeof vi.fn> }[] = [];
  const proto = {
    createElement(tag: string) {
      const element = { tag, getContext: vi.fn(() => ({})) };
      made.push(element);
      return element;
    },
  };
  return { doc: Object.create(proto) as Pick<Document, 'createElement'>, proto, made };
}

describe('drawings read back keep the canvases made meanwhile in memory', () => {
  it.each([
    ['a canvas', 'canvas', [['2d', { willReadFrequently: true }]]],
    ['a canvas named in capitals', 'CANVAS', [['2d', { willReadFrequently: true }]]],
    ['another element', 'div', []],
  ])('%s made during the drawing', (_, tag, calls) => {
    const { doc, made } = fakeDocument();
    drawingInMemory(doc, () => doc.createElement(tag));
    expect(made[0].getContext.mock.calls).toEqual(calls);
  });

  it('gives the document its own way of making elements back, also when the drawing throws', () => {
    const { doc, proto, made } = fakeDocument();
    expect(drawingInMemory(doc, () => 7)).toBe(7);
    expect(() =>
      drawingInMemory(doc, () => {
        throw new Error('broken page');
      }),
    ).toThrow('broken page');
    expect(Object.prototype.hasOwnProperty.call(doc, 'createElement')).toBe(false);
    expect(doc.createElement).toBe(proto.createElement);
    doc.createElement('canvas');
    expect(made[0].getContext).not.toHaveBeenCalled();

    const own = vi.fn(() => ({ getContext: vi.fn() }));
    const withOwn = { createElement: own } as unknown as Pick<Document, 'createElement'>;
    drawingInMemory(withOwn, () => withOwn.createElement('canvas'));
    expect(withOwn.createElement).toBe(own);
  });
});
