import { describe, expect, it } from 'vitest';
import type { FabricObject } from 'fabric';
import { eighthsFor, fitScaledImages, previewJson } from './previewImages';

const held = (ext = 'jpg') => `app://localhost/.held/${'a'.repeat(32)}/${'b'.repeat(64)}.${ext}`;
const photo = (extra: Record<string, unknown> = {}) => ({ type: 'Image', width: 2700, height: 1800, scaleX: 0.75, scaleY: 0.75, src: held(), ...extra });
const page = (...objects: unknown[]) => JSON.stringify({ version: '7.4.0', objects });
const srcs = (json: string, scale: number): unknown[] => {
  const { page: out } = previewJson(json, scale);
  const parsed = (typeof out === 'string' ? JSON.parse(out) : out) as { objects: Record<string, unknown>[] };
  const all: unknown[] = [];
  const walk = (list: Record<string, unknown>[]) =>
    list.forEach((o) => {
      if ('src' in o) all.push(o.src);
      if (Array.isArray(o.objects)) walk(o.objects as Record<string, unknown>[]);
    });
  walk(parsed.objects);
  return all;
};

describe('photos decoded at a preview size', () => {
  it.each([
    [0.01, 1],
    [0.125, 1],
    [0.126, 2],
    [0.2, 2],
    [0.5, 4],
    [0.875, 7],
    [0.9, 8],
    [1, 8],
    [3, 8],
    [0, 8],
    [Number.NaN, 8],
    [Number.POSITIVE_INFINITY, 8],
  ])('drawn at %s device pixels per pixel, decoded at %s eighths', (scale, eighths) => {
    expect(eighthsFor(scale)).toBe(eighths);
  });

  it('asks for held JPEGs at the size they are drawn, through the scales of their groups', () => {
    // A 280 px card of a 1080 px page: 0.26 units; the photo drawn at 0.75 of its size.
    expect(srcs(page(photo()), 0.26)).toEqual([`${held()}?eighths=2`]);
    expect(srcs(page(photo({ scaleX: -0.75 })), 0.26)).toEqual([`${held()}?eighths=2`]);
    expect(srcs(page({ type: 'Group', scaleX: 2, scaleY: 2, objects: [photo()] }), 0.26)).toEqual([`${held()}?eighths=4`]);
    // A photo drawn at its own size or larger stays whole.
    expect(previewJson(page(photo({ scaleX: 1.2, scaleY: 1.2 })), 1).scaled).toBe(false);
    expect(previewJson(page(photo()), 1.5).scaled).toBe(false);
  });

  it.each([
    ['a PNG', photo({ src: held('png') })],
    ['an image in the page itself', photo({ src: 'data:image/jpeg;base64,AAAA' })],
    ['an image without its own size', photo({ width: undefined })],
    ['a blurred photo', photo({ filters: [{ type: 'Blur', blur: 0.2 }] })],
    ['a sharpened photo', photo({ filters: [{ type: 'Contrast', contrast: 0.1 }, { type: 'Convolute', matrix: [0, -1, 0, -1, 5, -1, 0, -1, 0] }] })],
    ['a photo with a resize filter', photo({ resizeFilter: { type: 'Resize' } })],
  ])('keeps %s whole', (_what, object) => {
    const json = page(object);
    expect(previewJson(json, 0.26)).toEqual({ page: json, scaled: false });
  });

  it('scales photos whose filters work pixel by pixel', () => {
    const filters = [{ type: 'Brightness', brightness: 0.1 }, { type: 'ColorMatrix', matrix: [] }, { type: 'Gamma', gamma: [1, 1, 1] }, null];
    expect(srcs(page(photo({ filters })), 0.26)).toEqual([`${held()}?eighths=2`]);
  });

  it('leaves text that is not a page as it is', () => {
    expect(previewJson('{"objects": [', 0.26)).toEqual({ page: '{"objects": [', scaled: false });
  });

  it('tells each loaded photo asked for smaller how much smaller its element is, inside groups too', () => {
    const image = (src: string) => ({ type: 'image', getSrc: () => src, _filterScalingX: 1, _filterScalingY: 1, set() {} });
    const small = image(`${held()}?eighths=3`);
    const whole = image(held());
    const inner = image(`${held()}?eighths=1`);
    const group = { type: 'group', getObjects: () => [inner] };
    fitScaledImages([small, whole, group] as unknown as FabricObject[]);
    expect([small._filterScalingX, small._filterScalingY]).toEqual([3 / 8, 3 / 8]);
    expect([whole._filterScalingX, inner._filterScalingX]).toEqual([1, 1 / 8]);
  });
});
