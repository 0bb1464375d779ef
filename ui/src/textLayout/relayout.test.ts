import { describe, expect, it } from 'vitest';
import { aspectLabel, relayoutDocument, relayoutPage } from './index';

const canvas = (objects: object[]) => JSON.stringify({ version: '7.4.0', objects, background: '#fff' });
const objectsOf = (json: string) => (JSON.parse(json) as { objects: Record<string, number>[] }).objects;
const r = 1440 / 1350;

describe('relayoutPage 1350 → 1440', () => {
  it('moves a small centred badge without resizing it', () => {
    const [badge] = objectsOf(relayoutPage(canvas([{ type: 'rect', left: 100, top: 600, width: 80, height: 50 }]), 1350, 1440));
    expect(badge.height).toBe(50);
    expect(badge.top + 25).toBeCloseTo((600 + 25) * r);
  });

  it('stretches a full-height photo by 1440 / 1350 and widens its crop from the middle', () => {
    const [photo] = objectsOf(
      relayoutPage(canvas([{ type: 'image', src: 'x', left: 0, top: 0, width: 1000, height: 1250, scaleX: 1.08, scaleY: 1.08, cropX: 100 }]), 1350, 1440),
    );
    expect(photo.scaleY).toBeCloseTo(1.08 * r);
    expect(photo.width).toBeCloseTo(1000 / r);
    expect(photo.width * photo.scaleX).toBeCloseTo(1080);
    expect(photo.cropX).toBeCloseTo(100 + (1000 - 1000 / r) / 2);
  });

  it('keeps a panorama slice continuous with its neighbours', () => {
    const slice = (j: number) => ({
      type: 'image', src: 'x', left: 0, top: 0, width: 1080, height: 1350, scaleX: 1, scaleY: 1, cropX: j * 1080,
      pxmImageMode: 'panorama', pxmPanoramaIndex: j, pxmPanoramaTotal: 3,
    });
    const crops = [0, 1, 2].map((j) => objectsOf(relayoutPage(canvas([slice(j)]), 1350, 1440))[0]);
    const w = 1080 / r;
    expect(crops[0].cropX).toBeCloseTo((3 * (1080 - w)) / 2);
    expect(crops[1].cropX - crops[0].cropX).toBeCloseTo(w);
    expect(crops[2].cropX - crops[1].cropX).toBeCloseTo(w);
  });

  it('scales text tops and keeps circle diameters', () => {
    const [text, circle] = objectsOf(
      relayoutPage(canvas([{ type: 'textbox', top: 300 }, { type: 'circle', top: 1000, radius: 36 }]), 1350, 1440),
    );
    expect(text.top).toBeCloseTo(300 * r);
    expect(circle.top + 36).toBeCloseTo((1000 + 36) * r);
    expect(circle.radius).toBe(36);
  });

  it('rebuilds the clip of a stretched image', () => {
    const [image] = objectsOf(
      relayoutPage(canvas([{ type: 'image', src: 'x', top: 0, width: 700, height: 640, pxmImageClip: { kind: 'arch' } }]), 1350, 1440),
    );
    const clip = image.clipPath as unknown as Record<string, number>;
    expect(clip.width).toBeCloseTo(image.width);
  });
});

describe('relayoutDocument', () => {
  const doc = (h: number) =>
    JSON.stringify({ v: 2, pages: [{ id: 'p', doc: { w: 1080, h }, canvas: canvas([{ type: 'textbox', top: 135 }]), thumbnail: 'data:x' }] });

  it('re-lays portrait pages for the aspect and drops their thumbnails', () => {
    const page = (JSON.parse(relayoutDocument(doc(1350), '3:4')) as { pages: Record<string, unknown>[] }).pages[0];
    expect(page.doc).toEqual({ w: 1080, h: 1440 });
    expect(page.thumbnail).toBeUndefined();
    expect(objectsOf(page.canvas as string)[0].top).toBeCloseTo(144);
  });

  it.each([
    ['already at the aspect', doc(1440)],
    ['not a portrait page', doc(1920)],
  ])('gives the text back unchanged when no page changes (%s)', (_, text) => {
    expect(relayoutDocument(text, '3:4')).toBe(text);
  });
});

describe('aspectLabel', () => {
  it.each([
    [1080, 1350, '4:5'],
    [1080, 1440, '3:4'],
    [1080, 1080, '1:1'],
    [1080, 1920, '9:16'],
    [1920, 1080, '16:9'],
    [1200, 628, '1.91:1'],
    [1000, 700, ''],
    [0, 100, ''],
  ])('%i × %i → %j', (w, h, label) => {
    expect(aspectLabel(w, h)).toBe(label);
  });
});
