import { describe, expect, it } from 'vitest';
import { planesToRgba, type Planes } from './yuv';

/** A 2 × 2 frame of one colour in I420 or NV12. */
function solid(format: 'I420' | 'NV12', y: number, u: number, v: number, extra: Partial<Planes> = {}): Planes {
  const data = format === 'I420' ? new Uint8Array([y, y, y, y, u, v]) : new Uint8Array([y, y, y, y, u, v]);
  const layout = format === 'I420'
    ? [{ offset: 0, stride: 2 }, { offset: 4, stride: 1 }, { offset: 5, stride: 1 }]
    : [{ offset: 0, stride: 2 }, { offset: 4, stride: 2 }];
  return { format, width: 2, height: 2, data, layout, ...extra };
}

const first = (p: Planes) => [...planesToRgba(p).slice(0, 4)];

describe('planesToRgba', () => {
  // Levels worked out from the matrices' definitions (BT.601 / BT.709, limited and full range).
  it.each([
    ['limited black', 16, 128, 128, { matrix: 'smpte170m' }, [0, 0, 0, 255]],
    ['limited white', 235, 128, 128, { matrix: 'smpte170m' }, [255, 255, 255, 255]],
    ['BT.601 limited red', 81, 90, 240, { matrix: 'smpte170m' }, [255, 0, 0, 255]],
    ['BT.709 limited red', 63, 102, 240, { matrix: 'bt709' }, [255, 0, 0, 255]],
    ['BT.601 full red', 76, 85, 255, { matrix: 'bt470bg', fullRange: true }, [254, 0, 0, 255]],
    ['undeclared small frame: BT.601', 81, 90, 240, {}, [255, 0, 0, 255]],
  ])('%s', (_name, y, u, v, extra, rgba) => {
    const got = first(solid('I420', y, u, v, extra as Partial<Planes>));
    got.forEach((c, i) => expect(Math.abs(c - rgba[i])).toBeLessThanOrEqual(1));
  });

  it('reads NV12 as I420, and honours strides and offsets', () => {
    const i420 = planesToRgba(solid('I420', 81, 90, 240));
    expect([...planesToRgba(solid('NV12', 81, 90, 240))]).toEqual([...i420]);
    // Rows padded to 8 bytes, planes after a 3-byte header.
    const data = new Uint8Array(3 + 16 + 8 + 8).fill(7);
    data.set([81, 81], 3);
    data.set([81, 81], 11);
    data[19] = 90;
    data[27] = 240;
    const padded = { format: 'I420', width: 2, height: 2, data, layout: [{ offset: 3, stride: 8 }, { offset: 19, stride: 8 }, { offset: 27, stride: 8 }] };
    expect([...planesToRgba(padded)]).toEqual([...i420]);
  });

  it('gives each 2 × 2 block its own chroma', () => {
    // 4 × 2: a red block beside a blue one.
    const data = new Uint8Array([81, 81, 41, 41, 81, 81, 41, 41, 90, 240, 240, 110]);
    const rgba = planesToRgba({ format: 'I420', width: 4, height: 2, data, layout: [{ offset: 0, stride: 4 }, { offset: 8, stride: 2 }, { offset: 10, stride: 2 }] });
    expect([...rgba.slice(4, 8)].map((c) => Math.round(c / 16))).toEqual([16, 0, 0, 16]);
    expect([...rgba.slice(8, 12)].map((c) => Math.round(c / 16))).toEqual([0, 0, 16, 16]);
    // An odd width: the last column has a chroma sample of its own.
    const odd = new Uint8Array([81, 81, 41, 81, 81, 41, 90, 240, 240, 110]);
    const three = planesToRgba({ format: 'I420', width: 3, height: 2, data: odd, layout: [{ offset: 0, stride: 3 }, { offset: 6, stride: 2 }, { offset: 8, stride: 2 }] });
    expect([...three.slice(4, 8)].map((c) => Math.round(c / 16))).toEqual([16, 0, 0, 16]);
    expect([...three.slice(20, 24)].map((c) => Math.round(c / 16))).toEqual([0, 0, 16, 16]);
  });

  it('copies packed RGB formats with the channels in order', () => {
    const data = new Uint8Array([1, 2, 3, 9, 4, 5, 6, 9]);
    const layout = [{ offset: 0, stride: 8 }];
    expect([...planesToRgba({ format: 'BGRA', width: 2, height: 1, data, layout })]).toEqual([3, 2, 1, 255, 6, 5, 4, 255]);
    expect([...planesToRgba({ format: 'RGBX', width: 2, height: 1, data, layout })]).toEqual([1, 2, 3, 255, 4, 5, 6, 255]);
  });
});
