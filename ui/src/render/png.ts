// RGBA pixels as a PNG, compressed here with runs of equal bytes and of equal
// pixels: a layer is mostly see-through rows of zeros and flat (often
// translucent) cards, which such runs pack almost to nothing, and this takes a
// fraction of the time the canvas's own PNG writer or a general zlib stream
// spends on 8 MB of a 1080 × 1920 frame.

const SIGNATURE = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];

const CRC_TABLE = (() => {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  return table;
})();

function crc32(bytes: Uint8Array, start: number, end: number): number {
  let c = 0xffffffff;
  for (let i = start; i < end; i++) c = CRC_TABLE[(c ^ bytes[i]) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function adler32(bytes: Uint8Array): number {
  let a = 1;
  let b = 0;
  for (let i = 0; i < bytes.length; ) {
    const end = Math.min(bytes.length, i + 5552);
    for (; i < end; i++) {
      a += bytes[i];
      b += a;
    }
    a %= 65521;
    b %= 65521;
  }
  return ((b << 16) | a) >>> 0;
}

// The fixed Huffman codes of deflate, bit-reversed for a least-significant-first stream.
const reverse = (code: number, length: number) => {
  let r = 0;
  for (let i = 0; i < length; i++) r = (r << 1) | ((code >>> i) & 1);
  return r;
};
const LIT_CODE = new Uint16Array(288);
const LIT_LEN = new Uint8Array(288);
for (let v = 0; v < 288; v++) {
  const [base, first, length] = v < 144 ? [0x30, 0, 8] : v < 256 ? [0x190, 144, 9] : v < 280 ? [0, 256, 7] : [0xc0, 280, 8];
  LIT_CODE[v] = reverse(base + v - first, length);
  LIT_LEN[v] = length;
}
const LENGTH_BASE = [3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258];
const LENGTH_EXTRA = [0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0];
// For each match length 3..258: its code's index.
const LENGTH_INDEX = new Uint8Array(259);
for (let i = 0; i < LENGTH_BASE.length; i++) {
  const top = i + 1 < LENGTH_BASE.length ? LENGTH_BASE[i + 1] : 259;
  for (let l = LENGTH_BASE[i]; l < top && l <= 258; l++) LENGTH_INDEX[l] = i;
}
LENGTH_INDEX[258] = 28;

const MAX_RUN = 258;
// A pixel is 4 bytes: a run of one colour repeats at distance 4, whatever its bytes.
const PIXEL = 4;
const DISTANCE_CODE = { 1: 0, [PIXEL]: reverse(3, 5) } as const;

// How many bytes from `i` on repeat the bytes `distance` before them (at most MAX_RUN).
function repeated(data: Uint8Array, i: number, distance: number): number {
  if (i < distance) return 0;
  const end = Math.min(data.length, i + MAX_RUN);
  let k = i;
  while (k < end && data[k] === data[k - distance]) k++;
  return k - i;
}

/** A zlib stream of `data`: one fixed-code deflate block of literals, runs of one byte (distance 1) and of one pixel (distance 4). */
export function zlibRuns(data: Uint8Array): Uint8Array {
  const out = new Uint8Array(Math.ceil(data.length * 1.13) + 64);
  let at = 2;
  out[0] = 0x78;
  out[1] = 0x01;
  let bits = 0;
  let count = 0;
  const put = (value: number, length: number) => {
    bits |= value << count;
    count += length;
    while (count >= 8) {
      out[at++] = bits & 0xff;
      bits >>>= 8;
      count -= 8;
    }
  };
  put(1, 1); // the last block
  put(1, 2); // fixed codes
  const n = data.length;
  for (let i = 0; i < n; ) {
    const value = data[i];
    // A pixel's repeat covers a run of one byte too, except where a pixel changes.
    let distance: 1 | typeof PIXEL = PIXEL;
    let run = data[i - PIXEL] === value ? repeated(data, i, PIXEL) : 0;
    if (run < MAX_RUN && i > 0 && data[i - 1] === value) {
      const bytes = repeated(data, i, 1);
      if (bytes > run) {
        run = bytes;
        distance = 1;
      }
    }
    if (run >= 3) {
      const index = LENGTH_INDEX[run];
      put(LIT_CODE[257 + index], LIT_LEN[257 + index]);
      if (LENGTH_EXTRA[index]) put(run - LENGTH_BASE[index], LENGTH_EXTRA[index]);
      put(DISTANCE_CODE[distance], 5);
      i += run;
      continue;
    }
    put(LIT_CODE[value], LIT_LEN[value]);
    i++;
  }
  put(LIT_CODE[256], LIT_LEN[256]);
  if (count > 0) out[at++] = bits & 0xff;
  const sum = adler32(data);
  out[at++] = sum >>> 24;
  out[at++] = (sum >>> 16) & 0xff;
  out[at++] = (sum >>> 8) & 0xff;
  out[at++] = sum & 0xff;
  return out.slice(0, at);
}

function chunk(type: string, body: Uint8Array): Uint8Array {
  const out = new Uint8Array(12 + body.length);
  const view = new DataView(out.buffer);
  view.setUint32(0, body.length);
  for (let i = 0; i < 4; i++) out[4 + i] = type.charCodeAt(i);
  out.set(body, 8);
  view.setUint32(8 + body.length, crc32(out, 4, 8 + body.length));
  return out;
}

/** `width` × `height` RGBA pixels (not premultiplied) as PNG bytes, 8 bits per channel, no filters. */
export function encodeRgbaPng(pixels: Uint8ClampedArray | Uint8Array, width: number, height: number): Uint8Array {
  const stride = width * 4;
  if (pixels.length !== stride * height) throw new Error('pixels do not match the size');
  const rows = new Uint8Array((stride + 1) * height);
  for (let y = 0; y < height; y++) rows.set(pixels.subarray(y * stride, (y + 1) * stride), y * (stride + 1) + 1);

  const header = new Uint8Array(13);
  const view = new DataView(header.buffer);
  view.setUint32(0, width);
  view.setUint32(4, height);
  header.set([8, 6, 0, 0, 0], 8);
  const parts = [Uint8Array.from(SIGNATURE), chunk('IHDR', header), chunk('IDAT', zlibRuns(rows)), chunk('IEND', new Uint8Array(0))];
  const out = new Uint8Array(parts.reduce((sum, p) => sum + p.length, 0));
  let at = 0;
  for (const p of parts) {
    out.set(p, at);
    at += p.length;
  }
  return out;
}
