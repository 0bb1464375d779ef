// A fast deflate for filtered picture rows: greedy matches found through a
// hash of the next four bytes (a match's inner positions are not hashed, so a
// run of zeros costs a few steps per 258 bytes), coded in dynamic Huffman
// blocks, or stored where that is smaller. Made for speed over the last per
// cent of size: the rows it packs are mostly zeros after filtering.

const WINDOW = 32768;
const MIN_MATCH = 4;
const MAX_MATCH = 258;
const HASH_BITS = 15;
const BLOCK_SYMBOLS = 1 << 15;
const STORED_MAX = 65535;

const LENGTH_BASE = [3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258];
const LENGTH_EXTRA = [0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0];
const DIST_BASE = [1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577];
const DIST_EXTRA = [0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13];
const CODE_LENGTH_ORDER = [16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15];

// Match length → its code's index (0..28).
const LENGTH_INDEX = new Uint8Array(MAX_MATCH + 1);
for (let i = 0; i < LENGTH_BASE.length; i++) {
  const top = i + 1 < LENGTH_BASE.length ? LENGTH_BASE[i + 1] : MAX_MATCH + 1;
  for (let l = LENGTH_BASE[i]; l < top; l++) LENGTH_INDEX[l] = i;
}
LENGTH_INDEX[MAX_MATCH] = 28;
// Distance → its code: directly below 257, by distance / 128 above.
const DIST_SMALL = new Uint8Array(256);
const DIST_LARGE = new Uint8Array(256);
for (let c = 0; c < DIST_BASE.length; c++) {
  const top = c + 1 < DIST_BASE.length ? DIST_BASE[c + 1] : WINDOW + 1;
  for (let d = DIST_BASE[c]; d < top; d++) {
    if (d <= 256) DIST_SMALL[d - 1] = c;
    else DIST_LARGE[(d - 1) >> 7] = c;
  }
}
const distCode = (d: number) => (d <= 256 ? DIST_SMALL[d - 1] : DIST_LARGE[(d - 1) >> 7]);

/** Code lengths of a Huffman code for `freq`, none longer than `limit`; empty alphabets get one code. */
export function huffmanLengths(freq: ArrayLike<number>, limit: number): Uint8Array {
  const n = freq.length;
  const lengths = new Uint8Array(n);
  const used: number[] = [];
  for (let s = 0; s < n; s++) if (freq[s] > 0) used.push(s);
  if (used.length === 0) used.push(0);
  if (used.length === 1) {
    lengths[used[0]] = 1;
    return lengths;
  }
  used.sort((a, b) => freq[a] - freq[b] || a - b);
  // Two-queue Huffman: leaves in order of weight, merged nodes queue up in order too.
  const m = used.length;
  const weight = new Float64Array(2 * m);
  const parent = new Int32Array(2 * m);
  for (let i = 0; i < m; i++) weight[i] = Math.max(1, freq[used[i]]);
  let leaf = 0;
  let node = m;
  let next = m;
  const take = () => (leaf < m && (node >= next || weight[leaf] <= weight[node]) ? leaf++ : node++);
  for (; next < 2 * m - 1; next++) {
    const a = take();
    const b = take();
    weight[next] = weight[a] + weight[b];
    parent[a] = next;
    parent[b] = next;
  }
  const depth = new Int32Array(2 * m);
  const root = 2 * m - 2;
  for (let i = root - 1; i >= 0; i--) depth[i] = depth[parent[i]] + 1;
  // Lengths over the limit are cut to it; then, while the code is
  // oversubscribed, one code at the limit goes and a shorter one splits in two
  // (the number of codes stays, the sum falls by one unit of the limit).
  const count = new Int32Array(limit + 1);
  for (let i = 0; i < m; i++) count[Math.min(depth[i], limit)]++;
  let total = 0;
  for (let bits = 1; bits <= limit; bits++) total += count[bits] * 2 ** (limit - bits);
  while (total > 2 ** limit) {
    count[limit]--;
    for (let bits = limit - 1; bits > 0; bits--) {
      if (count[bits]) {
        count[bits]--;
        count[bits + 1] += 2;
        break;
      }
    }
    total--;
  }
  // The longest codes go to the rarest symbols.
  let at = 0;
  for (let bits = limit; bits >= 1; bits--) for (let k = 0; k < count[bits]; k++) lengths[used[at++]] = bits;
  return lengths;
}

/** Canonical codes of `lengths`, bit-reversed for a least-significant-first stream. */
function canonicalCodes(lengths: Uint8Array): Uint16Array {
  const count = new Uint16Array(16);
  for (const l of lengths) count[l]++;
  count[0] = 0;
  const nextCode = new Uint16Array(16);
  let code = 0;
  for (let bits = 1; bits < 16; bits++) {
    code = (code + count[bits - 1]) << 1;
    nextCode[bits] = code;
  }
  const codes = new Uint16Array(lengths.length);
  for (let s = 0; s < lengths.length; s++) {
    const l = lengths[s];
    if (!l) continue;
    let c = nextCode[l]++;
    let r = 0;
    for (let i = 0; i < l; i++) {
      r = (r << 1) | (c & 1);
      c >>>= 1;
    }
    codes[s] = r;
  }
  return codes;
}

// Whether the lengths make a complete prefix code (or the single code inflaters accept).
function complete(lengths: Uint8Array): boolean {
  let sum = 0;
  let used = 0;
  for (const l of lengths) {
    if (!l) continue;
    used++;
    sum += 2 ** (15 - l);
  }
  return sum === 2 ** 15 || (used === 1 && sum === 2 ** 14);
}

class BitWriter {
  out: Uint8Array;
  at = 0;
  private bits = 0;
  private count = 0;
  constructor(size: number) {
    this.out = new Uint8Array(size);
  }
  ensure(bytes: number): void {
    if (this.at + bytes + 8 <= this.out.length) return;
    const bigger = new Uint8Array(Math.max(this.out.length * 2, this.at + bytes + 1024));
    bigger.set(this.out.subarray(0, this.at));
    this.out = bigger;
  }
  put(value: number, length: number): void {
    this.bits |= value << this.count;
    this.count += length;
    while (this.count >= 8) {
      this.out[this.at++] = this.bits & 0xff;
      this.bits >>>= 8;
      this.count -= 8;
    }
  }
  align(): void {
    if (this.count > 0) this.put(0, 8 - this.count);
  }
  bytes(data: Uint8Array): void {
    this.out.set(data, this.at);
    this.at += data.length;
  }
}

function storedBlocks(w: BitWriter, data: Uint8Array, final: boolean): void {
  let from = 0;
  do {
    const to = Math.min(data.length, from + STORED_MAX);
    const last = to === data.length;
    w.ensure(to - from + 8);
    w.put(final && last ? 1 : 0, 1);
    w.put(0, 2);
    w.align();
    const len = to - from;
    w.put(len & 0xff, 8);
    w.put(len >>> 8, 8);
    w.put(~len & 0xff, 8);
    w.put((~len >>> 8) & 0xff, 8);
    w.bytes(data.subarray(from, to));
    from = to;
  } while (from < data.length);
}

// The run-length coded code lengths of a dynamic block's header: [symbol, extra value] pairs.
function codeLengthRuns(all: Uint8Array): number[] {
  const runs: number[] = [];
  for (let i = 0; i < all.length; ) {
    const v = all[i];
    let run = 1;
    while (i + run < all.length && all[i + run] === v) run++;
    let left = run;
    if (v === 0) {
      while (left >= 11) {
        const k = Math.min(138, left);
        runs.push(18, k - 11);
        left -= k;
      }
      if (left >= 3) {
        runs.push(17, left - 3);
        left = 0;
      }
    } else {
      runs.push(v, 0);
      left--;
      while (left >= 3) {
        const k = Math.min(6, left);
        runs.push(16, k - 3);
        left -= k;
      }
    }
    for (; left > 0; left--) runs.push(v, 0);
    i += run;
  }
  return runs;
}

const CL_EXTRA: Record<number, number> = { 16: 2, 17: 3, 18: 7 };

// Inflaters refuse an incomplete code (zlib's, for code lengths, even a single one): every alphabet gets two codes at least.
function atLeastTwo(freq: Uint32Array): void {
  let used = 0;
  for (let s = 0; s < freq.length && used < 2; s++) if (freq[s]) used++;
  for (let s = 0; used < 2; s++) {
    if (!freq[s]) {
      freq[s] = 1;
      used++;
    }
  }
}

function writeBlock(w: BitWriter, syms: Uint32Array, count: number, raw: Uint8Array, final: boolean, litFreq: Uint32Array, distFreq: Uint32Array, extraBits: number): void {
  litFreq[256] = 1;
  atLeastTwo(litFreq);
  atLeastTwo(distFreq);
  const litLengths = huffmanLengths(litFreq, 15);
  const distLengths = huffmanLengths(distFreq, 15);
  let hlit = 286;
  while (hlit > 257 && litLengths[hlit - 1] === 0) hlit--;
  let hdist = 30;
  while (hdist > 1 && distLengths[hdist - 1] === 0) hdist--;
  const all = new Uint8Array(hlit + hdist);
  all.set(litLengths.subarray(0, hlit));
  all.set(distLengths.subarray(0, hdist), hlit);
  const runs = codeLengthRuns(all);
  const clFreq = new Uint32Array(19);
  for (let i = 0; i < runs.length; i += 2) clFreq[runs[i]]++;
  atLeastTwo(clFreq);
  const clLengths = huffmanLengths(clFreq, 7);
  let hclen = 19;
  while (hclen > 4 && clLengths[CODE_LENGTH_ORDER[hclen - 1]] === 0) hclen--;

  let bits = 3 + 14 + 3 * hclen + extraBits;
  for (let i = 0; i < runs.length; i += 2) bits += clLengths[runs[i]] + (CL_EXTRA[runs[i]] ?? 0);
  for (let s = 0; s < 286; s++) bits += litFreq[s] * litLengths[s];
  for (let s = 0; s < 30; s++) bits += distFreq[s] * distLengths[s];
  const storedBits = (raw.length + 5 * Math.max(1, Math.ceil(raw.length / STORED_MAX))) * 8 + 7;
  if (bits >= storedBits || !complete(litLengths) || !complete(distLengths) || !complete(clLengths)) {
    storedBlocks(w, raw, final);
    return;
  }

  w.ensure(Math.ceil(bits / 8) + 16);
  w.put(final ? 1 : 0, 1);
  w.put(2, 2);
  w.put(hlit - 257, 5);
  w.put(hdist - 1, 5);
  w.put(hclen - 4, 4);
  for (let i = 0; i < hclen; i++) w.put(clLengths[CODE_LENGTH_ORDER[i]], 3);
  const clCodes = canonicalCodes(clLengths);
  for (let i = 0; i < runs.length; i += 2) {
    const s = runs[i];
    w.put(clCodes[s], clLengths[s]);
    if (s >= 16) w.put(runs[i + 1], CL_EXTRA[s]);
  }
  const litCodes = canonicalCodes(litLengths);
  const distCodes = canonicalCodes(distLengths);
  for (let k = 0; k < count; k++) {
    const sym = syms[k];
    if (sym < 256) {
      w.put(litCodes[sym], litLengths[sym]);
      continue;
    }
    const len = sym >>> 16;
    const dist = sym & 0xffff;
    const li = LENGTH_INDEX[len];
    w.put(litCodes[257 + li], litLengths[257 + li]);
    if (LENGTH_EXTRA[li]) w.put(len - LENGTH_BASE[li], LENGTH_EXTRA[li]);
    const dc = distCode(dist);
    w.put(distCodes[dc], distLengths[dc]);
    if (DIST_EXTRA[dc]) w.put(dist - DIST_BASE[dc], DIST_EXTRA[dc]);
  }
  w.put(litCodes[256], litLengths[256]);
}

/**
 * The stream's end: an empty last block when every block went out full and none was marked last; a stream that is
 * not the last ends with a sync flush's empty stored block, so the next one starts on a byte.
 */
function endStream(w: BitWriter, final: boolean, ended: boolean): Uint8Array {
  if (final && !ended) {
    w.ensure(8);
    w.put(1, 1);
    w.put(1, 2);
    w.put(0, 7);
  }
  if (!final) {
    w.ensure(8);
    w.put(0, 1);
    w.put(0, 2);
    w.align();
    w.put(0, 8);
    w.put(0, 8);
    w.put(0xff, 8);
    w.put(0xff, 8);
  }
  w.align();
  return w.out.slice(0, w.at);
}

/**
 * `data` as raw deflate blocks. With `final` the last block ends the stream;
 * without, the blocks end in a sync flush (an empty stored block), so another
 * stream's blocks may follow them directly.
 */
export function deflateRaw(data: Uint8Array, final: boolean): Uint8Array {
  const n = data.length;
  const w = new BitWriter(n + (n >> 6) + 1024);
  const head = new Int32Array(1 << HASH_BITS).fill(-1);
  const syms = new Uint32Array(BLOCK_SYMBOLS);
  const litFreq = new Uint32Array(286);
  const distFreq = new Uint32Array(30);
  let count = 0;
  let extraBits = 0;
  let blockStart = 0;
  let ended = false;
  const flush = (end: number, last: boolean) => {
    ended = last;
    writeBlock(w, syms, count, data.subarray(blockStart, end), last, litFreq, distFreq, extraBits);
    count = 0;
    extraBits = 0;
    litFreq.fill(0);
    distFreq.fill(0);
    blockStart = end;
  };
  let i = 0;
  const lastHash = n - MIN_MATCH;
  while (i < n) {
    if (i <= lastHash) {
      const h = (Math.imul(data[i] | (data[i + 1] << 8) | (data[i + 2] << 16) | (data[i + 3] << 24), 0x9e3779b1) >>> (32 - HASH_BITS)) | 0;
      const cand = head[h];
      head[h] = i;
      if (cand >= 0 && i - cand <= WINDOW && data[cand] === data[i] && data[cand + 1] === data[i + 1] && data[cand + 2] === data[i + 2] && data[cand + 3] === data[i + 3]) {
        const max = Math.min(MAX_MATCH, n - i);
        let len = MIN_MATCH;
        while (len < max && data[cand + len] === data[i + len]) len++;
        const dist = i - cand;
        syms[count++] = (len << 16) | dist;
        const li = LENGTH_INDEX[len];
        litFreq[257 + li]++;
        const dc = distCode(dist);
        distFreq[dc]++;
        extraBits += LENGTH_EXTRA[li] + DIST_EXTRA[dc];
        i += len;
        // The match's last position is hashed, so the next repeat of what follows finds it.
        if (i - 1 <= lastHash && len > MIN_MATCH) {
          const j = i - 1;
          head[(Math.imul(data[j] | (data[j + 1] << 8) | (data[j + 2] << 16) | (data[j + 3] << 24), 0x9e3779b1) >>> (32 - HASH_BITS)) | 0] = j;
        }
        if (count === BLOCK_SYMBOLS) flush(i, final && i === n);
        continue;
      }
    }
    syms[count++] = data[i];
    litFreq[data[i]]++;
    i++;
    if (count === BLOCK_SYMBOLS) flush(i, final && i === n);
  }
  if (count > 0 || blockStart < n || n === 0) flush(n, final);
  return endStream(w, final, ended);
}

/**
 * `n` zero bytes as raw deflate blocks, as `deflateRaw` would end or flush
 * them, made without reading any: a zero, then runs of 258 copied from one
 * byte back (see-through rows of a picture filtered with None).
 */
export function deflateZeros(n: number, final: boolean): Uint8Array {
  const w = new BitWriter(1024 + (n >> 9));
  const syms = new Uint32Array(BLOCK_SYMBOLS);
  const litFreq = new Uint32Array(286);
  const distFreq = new Uint32Array(30);
  // Only the block's length is read from its raw bytes (to weigh storing it), never its bytes: a view of zeros.
  const raw = (length: number) => new Uint8Array(length);
  let left = n;
  let count = 0;
  let extraBits = 0;
  let blockBytes = 0;
  let ended = false;
  const flush = (last: boolean) => {
    ended = last;
    writeBlock(w, syms, count, raw(blockBytes), last, litFreq, distFreq, extraBits);
    count = 0;
    extraBits = 0;
    blockBytes = 0;
    litFreq.fill(0);
    distFreq.fill(0);
  };
  if (left > 0) {
    syms[count++] = 0;
    litFreq[0]++;
    left -= 1;
    blockBytes += 1;
  }
  while (left > 0) {
    if (left < 3) {
      syms[count++] = 0;
      litFreq[0]++;
      left -= 1;
      blockBytes += 1;
    } else {
      const len = Math.min(MAX_MATCH, left);
      syms[count++] = (len << 16) | 1;
      const li = LENGTH_INDEX[len];
      litFreq[257 + li]++;
      distFreq[0]++;
      extraBits += LENGTH_EXTRA[li];
      left -= len;
      blockBytes += len;
    }
    // A full block goes out; the stream's last block is the one that ends it.
    if (count === BLOCK_SYMBOLS) flush(final && left === 0);
  }
  if (count > 0 || n === 0) flush(final);
  return endStream(w, final, ended);
}
