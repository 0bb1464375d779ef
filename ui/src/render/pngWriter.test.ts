import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { inflateSync } from 'node:zlib';
import { afterAll, describe, expect, it } from 'vitest';
import { adler32, adler32Combine, packStrip, type StripJob } from './pngStrips';
import { pngWriter, stripRanges, type PixelSource, type PngWriterPorts } from './pngWriter';

const dir = mkdtempSync(join(tmpdir(), 'pixmora-png-'));
afterAll(() => rmSync(dir, { recursive: true, force: true }));

// Flat bands, a gradient, noise and (when asked) see-through and translucent pixels.
function picture(width: number, height: number, alpha: 'opaque' | 'mixed'): Uint8ClampedArray {
  const px = new Uint8ClampedArray(width * height * 4);
  let seed = width * 7919 + height;
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const i = (y * width + x) * 4;
      seed = (seed * 1103515245 + 12345) >>> 0;
      const band = Math.floor((y * 5) / Math.max(1, height));
      const noisy = x % 7 === 3;
      px[i] = noisy ? seed >>> 24 : band * 50;
      px[i + 1] = (x * 255) / Math.max(1, width - 1);
      px[i + 2] = noisy ? (seed >>> 16) & 255 : 200 - band * 30;
      px[i + 3] = alpha === 'opaque' ? 255 : x % 5 === 0 ? 0 : x % 5 === 1 ? 102 : 255;
      if (px[i + 3] === 0) px[i] = px[i + 1] = px[i + 2] = 0;
    }
  }
  return px;
}

const rowsOf = (px: Uint8ClampedArray, width: number, height: number): PixelSource => ({
  width,
  height,
  rows: (from, to) => px.slice(from * width * 4, to * width * 4),
});

// Strips packed here, through a message's copy as a worker would get them.
const inProcess = (lanes: number, overrides: Partial<PngWriterPorts> = {}): PngWriterPorts & { jobs: StripJob[] } => {
  const jobs: StripJob[] = [];
  return {
    lanes,
    minStripBytes: 4096,
    jobs,
    pack: async (job) => {
      jobs.push(job);
      return packStrip(structuredClone(job));
    },
    fallback: () => Promise.reject(new Error('no fallback expected')),
    ...overrides,
  };
};

// Pixels as an independent decoder reads them back.
function decoded(png: Uint8Array, name: string): { width: number; height: number; rgba: Buffer } {
  const file = join(dir, `${name}.png`);
  writeFileSync(file, png);
  execFileSync('pngcheck', ['-q', file]);
  const [width, height] = execFileSync('identify', ['-format', '%w %h', file]).toString().split(' ').map(Number);
  const rgba = execFileSync('convert', [file, '-depth', '8', 'rgba:-'], { maxBuffer: 1 << 28 });
  return { width, height, rgba };
}

// The zlib stream across every IDAT chunk, inflated by node's zlib (which checks the Adler-32).
function stream(png: Uint8Array): Buffer {
  const view = new DataView(png.buffer, png.byteOffset, png.byteLength);
  const parts: Uint8Array[] = [];
  for (let at = 8; at < png.length; ) {
    const length = view.getUint32(at);
    if (String.fromCharCode(...png.subarray(at + 4, at + 8)) === 'IDAT') parts.push(png.subarray(at + 8, at + 8 + length));
    at += 12 + length;
  }
  return inflateSync(Buffer.concat(parts));
}

describe('the PNG writer', () => {
  it.each([
    { name: '1x1-opaque', width: 1, height: 1, alpha: 'opaque', lanes: 4 },
    { name: '1x1-see-through', width: 1, height: 1, alpha: 'mixed', lanes: 4 },
    { name: 'odd-width-opaque', width: 37, height: 19, alpha: 'opaque', lanes: 4 },
    { name: 'odd-width-alpha', width: 333, height: 211, alpha: 'mixed', lanes: 3 },
    { name: 'many-strips-opaque', width: 641, height: 480, alpha: 'opaque', lanes: 6 },
    { name: 'many-strips-alpha', width: 641, height: 480, alpha: 'mixed', lanes: 6 },
    { name: 'more-strips-than-rows', width: 2001, height: 3, alpha: 'mixed', lanes: 8 },
    { name: 'one-lane', width: 400, height: 300, alpha: 'mixed', lanes: 1 },
  ] as const)('$name: read back pixel for pixel, as RGB where nothing is see-through', async ({ name, width, height, alpha, lanes }) => {
    const px = picture(width, height, alpha);
    const ports = inProcess(lanes);
    const png = await pngWriter(ports).write(rowsOf(px, width, height)).png;
    expect(png[25]).toBe(alpha === 'opaque' ? 2 : 6);
    const back = decoded(png, name);
    expect([back.width, back.height]).toEqual([width, height]);
    expect(Buffer.compare(back.rgba, Buffer.from(px.buffer))).toBe(0);
    expect(stream(png).length).toBe((width * (alpha === 'opaque' ? 3 : 4) + 1) * height);
    expect(ports.jobs.length).toBeLessThanOrEqual(Math.min(lanes, height));
    if (name.startsWith('many-strips') || name === 'more-strips-than-rows') expect(ports.jobs.length).toBeGreaterThan(1);
  });

  it('packs a see-through frame with a translucent card below one per cent', async () => {
    const width = 540;
    const height = 960;
    const px = new Uint8ClampedArray(width * height * 4);
    for (let y = 650; y < 830; y++) for (let x = 45; x < 495; x++) px[(y * width + x) * 4 + 3] = 102;
    const png = await pngWriter(inProcess(4)).write(rowsOf(px, width, height)).png;
    expect(png.length).toBeLessThan(px.length / 100);
    expect(Buffer.compare(decoded(png, 'see-through-frame').rgba, Buffer.from(px.buffer))).toBe(0);
  });

  // A picture see-through but for an area, given as the area's pixels only: written as the whole picture.
  const areaOf = (px: Uint8ClampedArray, width: number, height: number, area: { x: number; y: number; width: number; height: number }) => {
    const whole = new Uint8ClampedArray(width * height * 4);
    for (let y = 0; y < area.height; y++) whole.set(px.subarray(y * area.width * 4, (y + 1) * area.width * 4), ((area.y + y) * width + area.x) * 4);
    const read: number[][] = [];
    const source: PixelSource = {
      width,
      height,
      area,
      rows: (from, to) => {
        read.push([from, to]);
        return px.slice((from - area.y) * area.width * 4, (to - area.y) * area.width * 4);
      },
    };
    return { whole, source, read };
  };

  it.each([
    { name: 'area-in-the-middle', width: 540, height: 960, area: { x: 45, y: 610, width: 450, height: 230 }, lanes: 4 },
    { name: 'area-at-the-top-left', width: 300, height: 200, area: { x: 0, y: 0, width: 120, height: 80 }, lanes: 3 },
    { name: 'area-at-the-bottom-right', width: 300, height: 200, area: { x: 181, y: 121, width: 119, height: 79 }, lanes: 3 },
    { name: 'area-one-row', width: 64, height: 50, area: { x: 10, y: 49, width: 30, height: 1 }, lanes: 2 },
    { name: 'area-full-width', width: 120, height: 90, area: { x: 0, y: 30, width: 120, height: 20 }, lanes: 4 },
    { name: 'area-empty', width: 40, height: 30, area: { x: 5, y: 7, width: 0, height: 0 }, lanes: 2 },
    { name: 'area-whole', width: 90, height: 70, area: { x: 0, y: 0, width: 90, height: 70 }, lanes: 3 },
  ])('$name: the whole picture read back pixel for pixel, only the area’s rows read', async ({ name, width, height, area, lanes }) => {
    const { whole, source, read } = areaOf(picture(Math.max(1, area.width), Math.max(1, area.height), 'mixed'), width, height, area);
    const ports = inProcess(lanes, { minStripBytes: 1024 });
    const png = await pngWriter(ports).write(source).png;
    const back = decoded(png, name);
    expect([back.width, back.height]).toEqual([width, height]);
    expect(Buffer.compare(back.rgba, Buffer.from(whole.buffer))).toBe(0);
    // The stream's Adler-32 holds (node's zlib checks it), see-through strips' sums made without their bytes included.
    expect(stream(png).length).toBe((width * 4 + 1) * height);
    for (const [from, to] of read) expect(from >= area.y && to <= area.y + area.height && to > from).toBe(true);
    // The area's rows are shared among the lanes.
    if (area.height >= lanes * 10) expect(ports.jobs.filter((j) => !j.span || j.span.rows > 0).length).toBeGreaterThan(1);
  });

  // Rows that repeat the one above: a noisy row, a see-through one, a translucent card, an opaque black one.
  it.each([
    { alpha: 'kept', lanes: 1, repeats: [2, 1, 2, 2] },
    { alpha: 'kept', lanes: 8, repeats: [2, 1, 2, 2] },
    { alpha: 'dropped', lanes: 1, repeats: [2, 1, 1, 1] },
    { alpha: 'dropped', lanes: 8, repeats: [2, 1, 1, 1] },
  ] as const)('rows repeating the one above, alpha $alpha, $lanes lanes: Up as zeros, Sub where the row is all zero', async ({ alpha, lanes, repeats }) => {
    const width = 64;
    const noisy = picture(width, 1, 'mixed');
    const row = (fill: (x: number) => number[]) => Uint8ClampedArray.from({ length: width * 4 }, (_, i) => fill(i >> 2)[i & 3]);
    const clear = row(() => [0, 0, 0, 0]);
    const card = row((x) => (x >= 5 && x < 59 ? [0, 0, 0, 102] : [0, 0, 0, 0]));
    const black = row(() => [0, 0, 0, 255]);
    const rows = [noisy, noisy, clear, clear, card, card, black, black];
    const px = new Uint8ClampedArray(width * 4 * rows.length);
    rows.forEach((r, y) => px.set(r, y * width * 4));
    const png = await pngWriter(inProcess(lanes, { minStripBytes: 1 })).write(rowsOf(px, width, rows.length), { opaque: alpha === 'dropped' }).png;
    const data = stream(png);
    const stride = width * (alpha === 'dropped' ? 3 : 4) + 1;
    expect([1, 3, 5, 7].map((y) => data[y * stride])).toEqual(repeats);
    for (const y of [1, 3, 5, 7]) expect(data.subarray(y * stride + 1, (y + 1) * stride).every((b) => b === 0)).toBe(true);
    const back = decoded(png, `repeats-${alpha}-${lanes}`);
    const want = alpha === 'dropped' ? px.map((v, i) => (i % 4 === 3 ? 255 : v)) : px;
    expect(Buffer.compare(back.rgba, Buffer.from(want.buffer))).toBe(0);
  });

  it('refuses an area outside the picture', () => {
    const writer = pngWriter(inProcess(2));
    const rows = () => new Uint8Array(0);
    expect(() => writer.write({ width: 10, height: 10, area: { x: 5, y: 0, width: 6, height: 1 }, rows })).toThrow();
    expect(() => writer.write({ width: 10, height: 10, area: { x: 0, y: -1, width: 1, height: 1 }, rows })).toThrow();
  });

  it('a picture said to be opaque is written as RGB without looking', async () => {
    const px = picture(50, 40, 'opaque');
    const png = await pngWriter(inProcess(2)).write(rowsOf(px, 50, 40), { opaque: true }).png;
    expect(png[25]).toBe(2);
    expect(Buffer.compare(decoded(png, 'said-opaque').rgba, Buffer.from(px.buffer))).toBe(0);
  });

  it('a strip whose worker fails leaves the whole picture to the web view’s writer', async () => {
    const width = 641;
    const height = 480;
    const px = picture(width, height, 'mixed');
    let calls = 0;
    const got: { pixels?: Uint8ClampedArray; size?: number[] } = {};
    const ports = inProcess(4, {
      pack: async (job) => {
        calls += 1;
        if (calls === 2) throw new Error('worker failed');
        return packStrip(job);
      },
      fallback: async (pixels, w, h) => {
        got.pixels = pixels;
        got.size = [w, h];
        return Uint8Array.of(1, 2, 3);
      },
    });
    const source = rowsOf(px, width, height);
    const { png } = pngWriter(ports).write(source);
    // The pixels were read at once: a source changed meanwhile does not change the picture.
    px.fill(9);
    expect(Array.from(await png)).toEqual([1, 2, 3]);
    expect(got.size).toEqual([width, height]);
    expect(Buffer.compare(Buffer.from(got.pixels!.buffer), Buffer.from(picture(width, height, 'mixed').buffer))).toBe(0);
  });

  it('pixels handed over to the workers give the same file; a worker failing with them fails the write', async () => {
    const width = 301;
    const height = 200;
    const px = picture(width, height, 'mixed');
    // A worker's message moves what it is handed: the writer's own buffers are left empty.
    const moving = (fail: boolean) =>
      inProcess(3, {
        pack: async (job, handOver) => {
          const moved = structuredClone(job, { transfer: handOver ? [job.pixels] : [] });
          if (fail) throw new Error('worker failed');
          return packStrip(moved);
        },
        fallback: async () => Uint8Array.of(0),
      });
    const copied = await pngWriter(inProcess(3)).write(rowsOf(px, width, height)).png;
    const handed = await pngWriter(moving(false)).write(rowsOf(px, width, height), { handOver: true }).png;
    expect(Buffer.compare(Buffer.from(handed), Buffer.from(copied))).toBe(0);
    expect(Buffer.compare(decoded(handed, 'handed-over').rgba, Buffer.from(px.buffer))).toBe(0);
    await expect(pngWriter(moving(true)).write(rowsOf(px, width, height), { handOver: true }).png).rejects.toThrow('failed');
    expect(Array.from(await pngWriter(moving(true)).write(rowsOf(px, width, height)).png)).toEqual([0]);
  });

  it('refuses an empty picture and rows that do not match its width', () => {
    const writer = pngWriter(inProcess(2));
    expect(() => writer.write({ width: 0, height: 5, rows: () => new Uint8Array(0) })).toThrow();
    expect(() => writer.write({ width: 3, height: 2, rows: () => new Uint8Array(5) })).toThrow();
  });

  it.each([
    [1, 8, [[0, 1]]],
    [3, 8, [[0, 1], [1, 2], [2, 3]]],
    [10, 3, [[0, 3], [3, 6], [6, 10]]],
    [5, 0, [[0, 5]]],
  ])('%i rows in at most %i strips', (height, strips, want) => {
    expect(stripRanges(height, strips).map((r) => [r.from, r.to])).toEqual(want);
  });

  it('combines Adler-32 sums as the sum of the pieces laid end to end', () => {
    const data = Uint8Array.from({ length: 200_000 }, (_, i) => (i * 2654435761) >>> 24);
    for (const cut of [0, 1, 5552, 65521, 131_042, 199_999]) {
      const first = data.subarray(0, cut);
      const second = data.subarray(cut);
      expect(adler32Combine(adler32(first), adler32(second), second.length)).toBe(adler32(data));
    }
  });
});
