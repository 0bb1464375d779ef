// A font embedded in a PDF made drawable as real text: pdf.js hands its fonts
// over with glyphs at private character codes, so the cmap is rebuilt to map
// the Unicode text that the PDF drew onto those same glyphs. The bytes come
// from the file: every offset and length is checked, and anything damaged
// gives null (the text then stays with its substitute), never an exception.

export interface RebuiltFont {
  bytes: Uint8Array<ArrayBuffer>;
  /** The Unicode code points the new cmap maps. */
  covered: Set<number>;
}

interface TableRecord {
  tag: string;
  offset: number;
  length: number;
}

const SFNT_VERSIONS = new Set([0x00010000, 0x4f54544f /* OTTO */, 0x74727565 /* true */]);
const MAX_GROUP_CODES = 65536;
const MAX_CODE = 0x10ffff;
// A sound subtable maps each code once; more than this is overlapping ranges
// that would only make the walk long.
const MAX_FORMAT4_CODES = 0x10000;
const MAX_FORMAT12_CODES = MAX_CODE + 1;

function readDirectory(view: DataView): { version: number; tables: TableRecord[] } | null {
  if (view.byteLength < 12) return null;
  const version = view.getUint32(0);
  if (!SFNT_VERSIONS.has(version)) return null;
  const count = view.getUint16(4);
  if (12 + 16 * count > view.byteLength) return null;
  const tables: TableRecord[] = [];
  for (let i = 0; i < count; i++) {
    const at = 12 + 16 * i;
    const tag = String.fromCharCode(view.getUint8(at), view.getUint8(at + 1), view.getUint8(at + 2), view.getUint8(at + 3));
    const offset = view.getUint32(at + 8);
    const length = view.getUint32(at + 12);
    if (offset + length > view.byteLength) return null;
    tables.push({ tag, offset, length });
  }
  return { version, tables };
}

// Subtables in rising preference; a later one overrides what an earlier one mapped.
function preference(platform: number, encoding: number): number {
  if (platform === 3 && encoding === 10) return 4;
  if (platform === 0) return 3;
  if (platform === 3 && encoding === 1) return 2;
  if (platform === 3 && encoding === 0) return 1;
  return 0;
}

/** One subtable's mappings, or null when it is damaged or of another format. */
function readSubtable(view: DataView, start: number, end: number): Map<number, number> | null {
  const fits = (at: number, size: number) => at >= start && at + size <= end;
  if (!fits(start, 2)) return null;
  const out = new Map<number, number>();
  const format = view.getUint16(start);
  if (format === 0) {
    if (!fits(start, 262)) return null;
    for (let c = 0; c < 256; c++) out.set(c, view.getUint8(start + 6 + c));
    return out;
  }
  if (format === 4) {
    if (!fits(start, 14)) return null;
    const segCount = view.getUint16(start + 6) >> 1;
    const ends = start + 14;
    const starts = ends + 2 * segCount + 2;
    const deltas = starts + 2 * segCount;
    const ranges = deltas + 2 * segCount;
    if (!fits(ends, 8 * segCount + 2)) return null;
    let walked = 0;
    for (let s = 0; s < segCount; s++) {
      const last = view.getUint16(ends + 2 * s);
      const first = view.getUint16(starts + 2 * s);
      const delta = view.getUint16(deltas + 2 * s);
      const rangeAt = ranges + 2 * s;
      const range = view.getUint16(rangeAt);
      if (first > last) return null;
      walked += last - first + 1;
      if (walked > MAX_FORMAT4_CODES) return null;
      for (let c = first; c <= last; c++) {
        let glyph: number;
        if (range === 0) glyph = (c + delta) & 0xffff;
        else {
          const at = rangeAt + range + 2 * (c - first);
          if (!fits(at, 2)) return null;
          glyph = view.getUint16(at);
          if (glyph !== 0) glyph = (glyph + delta) & 0xffff;
        }
        if (c !== 0xffff) out.set(c, glyph);
      }
    }
    return out;
  }
  if (format === 6) {
    if (!fits(start, 10)) return null;
    const first = view.getUint16(start + 6);
    const count = view.getUint16(start + 8);
    if (!fits(start + 10, 2 * count)) return null;
    for (let i = 0; i < count; i++) out.set(first + i, view.getUint16(start + 10 + 2 * i));
    return out;
  }
  if (format === 12) {
    if (!fits(start, 16)) return null;
    const groups = view.getUint32(start + 12);
    if (!fits(start + 16, 12 * groups)) return null;
    let walked = 0;
    for (let g = 0; g < groups; g++) {
      const at = start + 16 + 12 * g;
      const first = view.getUint32(at);
      const last = view.getUint32(at + 4);
      const glyph = view.getUint32(at + 8);
      if (first > last || last > MAX_CODE || last - first + 1 > MAX_GROUP_CODES) return null;
      walked += last - first + 1;
      if (walked > MAX_FORMAT12_CODES) return null;
      for (let c = first; c <= last; c++) out.set(c, glyph + (c - first));
    }
    return out;
  }
  return null;
}

function readCmap(view: DataView, table: TableRecord): Map<number, number> {
  const map = new Map<number, number>();
  const end = table.offset + table.length;
  if (table.length < 4) return map;
  const count = view.getUint16(table.offset + 2);
  if (4 + 8 * count > table.length) return map;
  const records: Array<{ rank: number; offset: number }> = [];
  for (let i = 0; i < count; i++) {
    const at = table.offset + 4 + 8 * i;
    records.push({ rank: preference(view.getUint16(at), view.getUint16(at + 2)), offset: view.getUint32(at + 4) });
  }
  records.sort((a, b) => a.rank - b.rank);
  for (const r of records) {
    const start = table.offset + r.offset;
    if (start >= end) continue;
    const sub = readSubtable(view, start, end);
    if (sub) for (const [code, glyph] of sub) map.set(code, glyph);
  }
  return map;
}

function singleCodePoint(text: string): number | null {
  const points = [...text];
  return points.length === 1 ? points[0].codePointAt(0)! : null;
}

/** Format 4 for the codes below U+FFFF and format 12 for all, in one (3,1)+(3,10) cmap. */
function writeCmap(mapping: ReadonlyArray<[number, number]>): Uint8Array {
  type Segment = { first: number; last: number; delta: number };
  const segments: Segment[] = [];
  for (const [code, glyph] of mapping) {
    if (code >= 0xffff) break;
    const delta = (glyph - code) & 0xffff;
    const prev = segments[segments.length - 1];
    if (prev && prev.last === code - 1 && prev.delta === delta) prev.last = code;
    else segments.push({ first: code, last: code, delta });
  }
  // The subtable's length field is 16 bits; the (3,10) table still maps what does not fit.
  const room = Math.floor((0xffff - 16) / 8) - 1;
  if (segments.length > room) segments.length = room;
  segments.push({ first: 0xffff, last: 0xffff, delta: 1 });

  type Group = { first: number; last: number; glyph: number };
  const groups: Group[] = [];
  for (const [code, glyph] of mapping) {
    const prev = groups[groups.length - 1];
    if (prev && prev.last === code - 1 && prev.glyph + (prev.last - prev.first) + 1 === glyph) prev.last = code;
    else groups.push({ first: code, last: code, glyph });
  }

  const segCount = segments.length;
  const f4Length = 16 + 8 * segCount;
  const f12Length = 16 + 12 * groups.length;
  const headerLength = 4 + 8 * 2;
  const out = new Uint8Array(headerLength + f4Length + f12Length);
  const view = new DataView(out.buffer);
  view.setUint16(0, 0);
  view.setUint16(2, 2);
  view.setUint16(4, 3);
  view.setUint16(6, 1);
  view.setUint32(8, headerLength);
  view.setUint16(12, 3);
  view.setUint16(14, 10);
  view.setUint32(16, headerLength + f4Length);

  let at = headerLength;
  const log2 = Math.floor(Math.log2(segCount));
  const searchRange = 2 * 2 ** log2;
  view.setUint16(at, 4);
  view.setUint16(at + 2, f4Length);
  view.setUint16(at + 4, 0);
  view.setUint16(at + 6, 2 * segCount);
  view.setUint16(at + 8, searchRange);
  view.setUint16(at + 10, log2);
  view.setUint16(at + 12, 2 * segCount - searchRange);
  const ends = at + 14;
  const starts = ends + 2 * segCount + 2;
  const deltas = starts + 2 * segCount;
  const ranges = deltas + 2 * segCount;
  segments.forEach((s, i) => {
    view.setUint16(ends + 2 * i, s.last);
    view.setUint16(starts + 2 * i, s.first);
    view.setUint16(deltas + 2 * i, s.delta);
    view.setUint16(ranges + 2 * i, 0);
  });

  at = headerLength + f4Length;
  view.setUint16(at, 12);
  view.setUint16(at + 2, 0);
  view.setUint32(at + 4, f12Length);
  view.setUint32(at + 8, 0);
  view.setUint32(at + 12, groups.length);
  groups.forEach((g, i) => {
    view.setUint32(at + 16 + 12 * i, g.first);
    view.setUint32(at + 20 + 12 * i, g.last);
    view.setUint32(at + 24 + 12 * i, g.glyph);
  });
  return out;
}

/** The OpenType checksum: the sum of big-endian 32-bit words, the last one zero-padded. */
export function tableChecksum(bytes: Uint8Array, offset = 0, length = bytes.length - offset): number {
  let sum = 0;
  const padded = (length + 3) & ~3;
  for (let i = 0; i < padded; i += 4) {
    let word = 0;
    for (let k = 0; k < 4; k++) {
      const at = offset + i + k;
      word = (word << 8) | (i + k < length ? bytes[at] : 0);
    }
    sum = (sum + (word >>> 0)) >>> 0;
  }
  return sum;
}

function assemble(version: number, tables: Array<{ tag: string; bytes: Uint8Array }>): Uint8Array<ArrayBuffer> {
  tables.sort((a, b) => (a.tag < b.tag ? -1 : a.tag > b.tag ? 1 : 0));
  const count = tables.length;
  let size = 12 + 16 * count;
  const offsets: number[] = [];
  for (const t of tables) {
    offsets.push(size);
    size += (t.bytes.length + 3) & ~3;
  }
  const out = new Uint8Array(size);
  const view = new DataView(out.buffer);
  const log2 = Math.floor(Math.log2(count));
  const searchRange = 16 * 2 ** log2;
  view.setUint32(0, version);
  view.setUint16(4, count);
  view.setUint16(6, searchRange);
  view.setUint16(8, log2);
  view.setUint16(10, count * 16 - searchRange);
  let head = -1;
  tables.forEach((t, i) => {
    out.set(t.bytes, offsets[i]);
    if (t.tag === 'head' && t.bytes.length >= 12) {
      head = offsets[i];
      view.setUint32(head + 8, 0);
    }
    const at = 12 + 16 * i;
    for (let k = 0; k < 4; k++) view.setUint8(at + k, t.tag.charCodeAt(k) & 0xff);
    view.setUint32(at + 4, tableChecksum(out, offsets[i], t.bytes.length));
    view.setUint32(at + 8, offsets[i]);
    view.setUint32(at + 12, t.bytes.length);
  });
  if (head >= 0) view.setUint32(head + 8, (0xb1b0afba - tableChecksum(out)) >>> 0);
  return out;
}

export function rebuildEmbeddedFont(data: Uint8Array, pairs: Iterable<readonly [string, string]>): RebuiltFont | null {
  try {
    const view = new DataView(data.buffer, data.byteOffset, data.byteLength);
    const directory = readDirectory(view);
    if (!directory) return null;
    const cmap = directory.tables.find((t) => t.tag === 'cmap');
    const maxp = directory.tables.find((t) => t.tag === 'maxp');
    if (!cmap || !maxp || maxp.length < 6) return null;
    const glyphCount = view.getUint16(maxp.offset + 4);
    const existing = readCmap(view, cmap);

    const mapped = new Map<number, number>();
    for (const [unicode, fontChar] of pairs) {
      const code = singleCodePoint(unicode);
      const own = singleCodePoint(fontChar);
      if (code === null || own === null || code > MAX_CODE) continue;
      const glyph = existing.get(own);
      if (glyph !== undefined && glyph > 0 && glyph < glyphCount) mapped.set(code, glyph);
    }
    if (mapped.size === 0) return null;
    const mapping = [...mapped].sort((a, b) => a[0] - b[0]);

    const tables: Array<{ tag: string; bytes: Uint8Array }> = directory.tables
      .filter((t) => t.tag !== 'cmap')
      .map((t) => ({ tag: t.tag, bytes: data.slice(t.offset, t.offset + t.length) }));
    tables.push({ tag: 'cmap', bytes: writeCmap(mapping) });
    return { bytes: assemble(directory.version, tables), covered: new Set(mapped.keys()) };
  } catch {
    return null;
  }
}
