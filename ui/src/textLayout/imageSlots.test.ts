import { describe, expect, it } from 'vitest';
import { applyClip, clipRect, coverImage, fillImageSlot, isValidClip } from './index';

const photo = { src: 'data:image/png;base64,AA', width: 2000, height: 1000, name: 'beach.jpg' };

describe('coverImage', () => {
  it('scales to cover the frame and shows a centred crop window', () => {
    const o = coverImage(photo, { x: 10, y: 20, w: 500, h: 500 });
    expect(o).toMatchObject({ left: 10, top: 20, scaleX: 0.5, scaleY: 0.5, width: 1000, height: 1000, cropX: 500, cropY: 0 });
    expect(o).toMatchObject({ crossOrigin: 'anonymous', pxmRole: 'image', pxmName: 'beach.jpg' });
  });
});

describe('fillImageSlot', () => {
  const slot = { type: 'image', left: 5, top: 6, width: 400, height: 300, scaleX: -1, scaleY: 2, pxmImageMode: 'private-original' };

  it('keeps the displayed frame and the signs of the scales', () => {
    const o = fillImageSlot(slot, photo);
    // displayed 400 × 600; u = max(0.2, 0.6) = 0.6
    expect(o.scaleX).toBeCloseTo(-0.6);
    expect(o.scaleY).toBeCloseTo(0.6);
    expect(Number(o.width) * 0.6).toBeCloseTo(400);
    expect(Number(o.height) * 0.6).toBeCloseTo(600);
    expect(o.cropX).toBeCloseTo((2000 - 400 / 0.6) / 2);
    expect(o).toMatchObject({ left: 5, top: 6, src: photo.src });
  });

  it('rescales the original clip path to the new crop window', () => {
    const o = fillImageSlot(
      { ...slot, scaleX: 1, scaleY: 1, pxmOriginalFrame: { x: 0, y: 0, w: 400, h: 300 }, pxmOriginalClipPath: { type: 'path', scaleX: 1 } },
      photo,
    );
    const k = Number(o.width) / 400;
    expect(o.clipPath).toMatchObject({ type: 'path', left: -200 * k, scaleX: k });
  });

  it.each([
    [{ ...slot, width: 0 }, 'editor.image.slotInvalidSize'],
    [{ ...slot, pxmOriginalClipPath: { type: 'path' }, pxmOriginalFrame: { w: 0, h: 10 } }, 'editor.image.slotMaskInvalid'],
  ])('refuses a broken slot (%#)', (bad, message) => {
    expect(() => fillImageSlot(bad, photo)).toThrow(message);
  });
});

describe('image clips', () => {
  it('an arch on a 400 × 500 image is 400 wide, 900 high with corner radius 200', () => {
    expect(clipRect({ kind: 'arch' }, { width: 400, height: 500 })).toMatchObject({
      left: -200, top: -250, width: 400, height: 900, rx: 200, ry: 200, fill: '#000000',
    });
  });

  it('a round clip keeps the height and divides the radius by the scales', () => {
    expect(clipRect({ kind: 'round', radius: 32 }, { width: 400, height: 500, scaleX: 2, scaleY: 0.5 })).toMatchObject({
      width: 400, height: 500, rx: 16, ry: 64,
    });
  });

  it.each([
    [{ kind: 'arch' }, true],
    [{ kind: 'round', radius: 10 }, true],
    [{ kind: 'round', radius: Infinity }, false],
    [{ kind: 'round' }, false],
    [{ kind: 'star' }, false],
    [null, false],
  ])('%j is valid: %s', (clip, valid) => {
    expect(isValidClip(clip)).toBe(valid);
    const object = { type: 'image', width: 10, height: 10 };
    expect('clipPath' in applyClip(object, clip)).toBe(valid);
  });
});
