import { describe, expect, it } from 'vitest';
import { fitToOriginalArea, outgrowsOriginalArea, refitFontSize } from './index';

describe('refitFontSize', () => {
  it('fits with the rule, falling back to pxmMaxHeight', () => {
    expect(refitFontSize({ text: 'Hi', width: 500, pxmTextFit: { min: 20, max: 40 }, pxmMaxHeight: 100 })).toBe(40);
  });

  it.each([
    [{ text: 'Hi', width: 500 }],
    [{ text: 'Hi', width: 0, pxmTextFit: { min: 20, max: 40, height: 100 } }],
    [{ text: 'Hi', width: 500, pxmTextFit: { min: 0, max: 40, height: 100 } }],
    [{ text: 'Hi', width: 500, pxmTextFit: { min: 50, max: 40, height: 100 } }],
  ])('leaves a box without a usable rule alone (%#)', (object) => {
    expect(refitFontSize(object)).toBeUndefined();
  });
});

describe('imported text that outgrows its area', () => {
  const original = { bounds: { left: 100, top: 100, width: 200, height: 50 }, text: 'Old' };

  it.each([
    ['same text', 'Old', { left: 50, top: 50, width: 400, height: 200 }, false],
    ['within 2 px', 'New', { left: 99, top: 99, width: 203, height: 52 }, false],
    ['wider', 'New', { left: 100, top: 100, width: 205, height: 50 }, true],
  ])('%s', (_, text, bounds, warns) => {
    expect(outgrowsOriginalArea(text, bounds, original)).toBe(warns);
  });

  it('scales back into the area unless the text would get too small', () => {
    expect(fitToOriginalArea(60, 1, 1, { left: 0, top: 0, width: 400, height: 50 }, original)).toEqual({
      ok: true, scale: 0.5, left: 100, top: 100,
    });
    expect(fitToOriginalArea(60, 1, 1, { left: 0, top: 0, width: 1000, height: 50 }, original)).toEqual({
      ok: false, error: 'editor.toast.textTooSmall',
    });
  });
});
