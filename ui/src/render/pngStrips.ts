// The pieces of a PNG that can be made apart: a strip of rows filtered and
// deflated on its own, as IDAT chunks of one zlib stream. Every strip but the
// last ends in a sync flush (byte-aligned, not final), so the strips' chunks
// laid one after another are one valid stream; the stream's Adler-32 is
// combined from the strips' own sums.
import { deflateRaw, deflateZeros } from './deflate';

/** A strip of RGBA rows (not premultiplied) to pack. */
export interface StripJob {
  /**
   * The strip's rows, preceded by the image row above them when `above`; with
   * `span`, only some of them and only some columns (all else see-through).
   */
  pixels: ArrayBuffer;
  width: number;
  rows: number;
  above: boolean;
  /** Where `pixels` lies in the strip when it is not all of it: its first row and column, its rows and columns. */
  span?: { row: number; column: number; rows: number; columns: number };
  /** 3 drops the alpha channel (every pixel opaque), 4 keeps it. */
  channels: 3 | 4;
  first: boolean;
  last: boolean;
}

export interface StripReply {
  /** Whole IDAT chunks: length, type, data, CRC. */
  chunks: ArrayBuffer;
  /** Adler-32 of the strip's filtered bytes, and their count. */
  adler: number;
  length: number;
}

const CHUNK_DATA_MAX = 1 << 20;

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

const ADLER_BASE = 65521;

export function adler32(bytes: Uint8Array): number {
  let a = 1;
  let b = 0;
  for (let i = 0; i < bytes.length; ) {
    const end = Math.min(bytes.length, i + 5552);
    for (; i < end; i++) {
      a += bytes[i];
      b += a;
    }
    a %= ADLER_BASE;
    b %= ADLER_BASE;
  }
  return ((b << 16) | a) >>> 0;
}

/** The Adler-32 of two pieces laid one after the other, from each piece's sum and the second's length. */
export function adler32Combine(first: number, second: number, secondLength: number): number {
  const rem = secondLength % ADLER_BASE;
  const a1 = first & 0xffff;
  const b1 = first >>> 16;
  const a2 = second & 0xffff;
  const b2 = second >>> 16;
  const a = (a1 + a2 + ADLER_BASE - 1) % ADLER_BASE;
  const b = ((rem * a1) % ADLER_BASE + b1 + b2 + ADLER_BASE - rem) % ADLER_BASE;
  return ((b << 16) | a) >>> 0;
}

/** One PNG chunk: length, type, body, CRC of type and body. */
export function pngChunk(type: string, body: Uint8Array): Uint8Array {
  const out = new Uint8Array(12 + body.length);
  const view = new DataView(out.buffer);
  view.setUint32(0, body.length);
  for (let i = 0; i < 4; i++) out[4 + i] = type.charCodeAt(i);
  out.set(body, 8);
  view.setUint32(8 + body.length, crc32(out, 4, 8 + body.length));
  return out;
}

// |v| of a byte taken as signed.
const ABS = Uint8Array.from({ length: 256 }, (_, v) => (v < 128 ? v : 256 - v));

const littleEndian = new Uint8Array(Uint32Array.of(1).buffer)[0] === 1;

// Whether the row of `width` pixels from word `at` is the row above it, pixel for pixel.
function repeatsAbove(words: Uint32Array, at: number, width: number): boolean {
  for (let i = at, j = at - width, end = at + width; i < end; i++, j++) if (words[i] !== words[j]) return false;
  return true;
}

// Whether every pixel of the row has no bits under `mask` (little-endian RGBA: 0x00ffffff leaves out alpha).
function allZero(words: Uint32Array, at: number, width: number, mask: number): boolean {
  for (let i = at, end = at + width; i < end; i++) if ((words[i] & mask) !== 0) return false;
  return true;
}

/**
 * The strip's rows as PNG scanlines, each with its filter byte: the cheaper of
 * Sub and Up for that row (by the sum of the filtered bytes taken as signed),
 * both found in one pass; flat areas and repeated rows become zeros. The
 * image's first row has no row above and is always Sub.
 */
export function filterRows(job: StripJob): Uint8Array {
  const { width, rows, channels, span } = job;
  const srcStride = width * 4;
  const all = rows + (job.above ? 1 : 0);
  let src: Uint8Array;
  // Rows wholly see-through (none of `span`'s), as this filter makes them: Sub, all zeros.
  let blankBefore = 0;
  let blankFrom = all;
  if (span) {
    const given = new Uint8Array(job.pixels);
    if (span.row < 0 || span.column < 0 || span.rows < 0 || span.row + span.rows > all || span.column + span.columns > width || given.length !== span.rows * span.columns * 4) {
      throw new Error('pixels do not match the strip');
    }
    src = new Uint8Array(span.rows > 0 ? srcStride * all : 0);
    for (let r = 0; r < span.rows; r++) {
      src.set(given.subarray(r * span.columns * 4, (r + 1) * span.columns * 4), (span.row + r) * srcStride + span.column * 4);
    }
    // A row is blank when it is outside the span; the row above it does not matter to a blank row's filter.
    blankBefore = span.rows > 0 ? span.row : all;
    blankFrom = span.rows > 0 ? span.row + span.rows : all;
  } else {
    src = new Uint8Array(job.pixels);
    if (src.length !== srcStride * all) throw new Error('pixels do not match the strip');
  }
  const stride = width * channels;
  const out = new Uint8Array((stride + 1) * rows);
  const up = new Uint8Array(stride);
  const first = job.above ? 1 : 0;
  const words = littleEndian && src.byteOffset % 4 === 0 ? new Uint32Array(src.buffer, src.byteOffset, src.length >> 2) : null;
  for (let r = 0; r < rows; r++) {
    if (first + r < blankBefore || first + r >= blankFrom) {
      out[r * (stride + 1)] = 1;
      continue;
    }
    const row = (first + r) * srcStride;
    const hasAbove = first + r > 0;
    const above = hasAbove ? row - srcStride : row;
    const at = r * (stride + 1) + 1;
    if (hasAbove && words && repeatsAbove(words, row >> 2, width)) {
      // Up makes it all zeros; Sub does too only for a row of zeros, which Sub takes as any tie.
      out[at - 1] = allZero(words, row >> 2, width, channels === 4 ? 0xffffffff : 0x00ffffff) ? 1 : 2;
      continue;
    }
    let sumSub = 0;
    let sumUp = 0;
    if (channels === 4) {
      for (let i = 0; i < 4; i++) {
        const c = src[row + i];
        const u = (c - src[above + i]) & 255;
        out[at + i] = c;
        up[i] = u;
        sumSub += ABS[c];
        sumUp += ABS[u];
      }
      for (let i = 4; i < srcStride; i++) {
        const c = src[row + i];
        const s = (c - src[row + i - 4]) & 255;
        const u = (c - src[above + i]) & 255;
        out[at + i] = s;
        up[i] = u;
        sumSub += ABS[s];
        sumUp += ABS[u];
      }
    } else {
      for (let x = 0, p = row, q = above, d = 0; x < width; x++, p += 4, q += 4, d += 3) {
        const r0 = src[p];
        const g0 = src[p + 1];
        const b0 = src[p + 2];
        const lr = x > 0 ? src[p - 4] : 0;
        const lg = x > 0 ? src[p - 3] : 0;
        const lb = x > 0 ? src[p - 2] : 0;
        const sr = (r0 - lr) & 255;
        const sg = (g0 - lg) & 255;
        const sb = (b0 - lb) & 255;
        const ur = (r0 - src[q]) & 255;
        const ug = (g0 - src[q + 1]) & 255;
        const ub = (b0 - src[q + 2]) & 255;
        out[at + d] = sr;
        out[at + d + 1] = sg;
        out[at + d + 2] = sb;
        up[d] = ur;
        up[d + 1] = ug;
        up[d + 2] = ub;
        sumSub += ABS[sr] + ABS[sg] + ABS[sb];
        sumUp += ABS[ur] + ABS[ug] + ABS[ub];
      }
    }
    if (hasAbove && sumUp < sumSub) {
      out[at - 1] = 2;
      out.set(up, at);
    } else {
      out[at - 1] = 1;
    }
  }
  return out;
}

/** A strip filtered and deflated, as IDAT chunks (the first carries the zlib header). */
export function packStrip(job: StripJob): StripReply {
  // A strip wholly see-through is rows filtered with None, all zeros: packed without making or reading them.
  const blank = job.span?.rows === 0;
  const blankLength = job.rows * (job.width * job.channels + 1);
  const filtered = blank ? null : filterRows(job);
  const pieces = [filtered ? deflateRaw(filtered, job.last) : deflateZeros(blankLength, job.last)];
  if (job.first) pieces.unshift(Uint8Array.of(0x78, 0x01));
  const total = pieces.reduce((sum, p) => sum + p.length, 0);
  const data = new Uint8Array(total);
  let at = 0;
  for (const p of pieces) {
    data.set(p, at);
    at += p.length;
  }
  const chunks: Uint8Array[] = [];
  for (let from = 0; from < data.length; from += CHUNK_DATA_MAX) chunks.push(pngChunk('IDAT', data.subarray(from, Math.min(data.length, from + CHUNK_DATA_MAX))));
  const out = new Uint8Array(chunks.reduce((sum, c) => sum + c.length, 0));
  at = 0;
  for (const c of chunks) {
    out.set(c, at);
    at += c.length;
  }
  // Zeros leave the first sum at 1 and add 1 to the second for each byte.
  if (!filtered) return { chunks: out.buffer, adler: (((blankLength % ADLER_BASE) << 16) | 1) >>> 0, length: blankLength };
  return { chunks: out.buffer, adler: adler32(filtered), length: filtered.length };
}

const SIGNATURE = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];

/** The PNG file of packed strips, in their order: header, their chunks, the stream's Adler-32, end. */
export function assemblePng(width: number, height: number, channels: 3 | 4, strips: readonly StripReply[]): Uint8Array {
  const header = new Uint8Array(13);
  const view = new DataView(header.buffer);
  view.setUint32(0, width);
  view.setUint32(4, height);
  header.set([8, channels === 4 ? 6 : 2, 0, 0, 0], 8);
  let sum = 1;
  for (const s of strips) sum = adler32Combine(sum, s.adler, s.length);
  const trailer = new Uint8Array([sum >>> 24, (sum >>> 16) & 0xff, (sum >>> 8) & 0xff, sum & 0xff]);
  const parts = [Uint8Array.from(SIGNATURE), pngChunk('IHDR', header), ...strips.map((s) => new Uint8Array(s.chunks)), pngChunk('IDAT', trailer), pngChunk('IEND', new Uint8Array(0))];
  const out = new Uint8Array(parts.reduce((total, p) => total + p.length, 0));
  let at = 0;
  for (const p of parts) {
    out.set(p, at);
    at += p.length;
  }
  return out;
}
