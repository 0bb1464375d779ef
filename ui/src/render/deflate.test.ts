import { inflateRawSync } from 'node:zlib';
import { describe, expect, it } from 'vitest';
import { deflateRaw, deflateZeros, huffmanLengths } from './deflate';

const noise = (n: number, seed = 1) => Uint8Array.from({ length: n }, () => (seed = (seed * 1103515245 + 12345) >>> 0) >>> 24);

// Filtered rows as they come: mostly zeros, bursts of small differences, some noise.
function rowsLike(n: number): Uint8Array {
  const out = new Uint8Array(n);
  const r = noise(n, 7);
  for (let i = 0; i < n; i++) if (i % 4001 < 300) out[i] = i % 4001 < 40 ? r[i] : r[i] & 3;
  return out;
}

describe('the fast deflate', () => {
  it.each([
    ['nothing', new Uint8Array(0)],
    ['one byte', Uint8Array.of(7)],
    ['three bytes, too short to match', Uint8Array.of(1, 1, 1)],
    ['a long run of zeros', new Uint8Array(300_000)],
    ['noise, stored in pieces of at most 65535 bytes', noise(200_000)],
    ['rows mostly zeros with bursts', rowsLike(1_000_000)],
    ['a phrase repeated at every distance up to the window', Uint8Array.from({ length: 120_000 }, (_, i) => 'Sommarens bästa tips '.charCodeAt(i % 21) ^ (i >> 15))],
    ['pixels repeating every four bytes', Uint8Array.from({ length: 90_000 }, (_, i) => [0, 0, 0, 102][i % 4])],
    ['only two byte values', Uint8Array.from({ length: 50_000 }, (_, i) => (noise(1, i)[0] & 1 ? 255 : 0))],
  ])('%s inflates back, ended or sync-flushed', (_name, data) => {
    const ended = deflateRaw(data, true);
    expect(Buffer.compare(inflateRawSync(ended), Buffer.from(data))).toBe(0);
    // Two flushed pieces and an ended one laid end to end are one stream of all three.
    const joined = Buffer.concat([Buffer.from([0x78, 0x01]), deflateRaw(data, false), deflateRaw(data.subarray(0, 1000), false), ended]);
    const back = inflateRawSync(joined.subarray(2));
    expect(back.length).toBe(2 * data.length + Math.min(1000, data.length));
    expect(Buffer.compare(back.subarray(back.length - data.length), Buffer.from(data))).toBe(0);
  });

  // Lengths around the first literal, the shortest match, one and two full runs, and a block of runs filled exactly.
  it.each([0, 1, 2, 3, 4, 258, 259, 260, 261, 262, 517, 1 + 32768 * 258, 1 + 32768 * 258 + 1, 5_471_000])('%i zeros made without reading inflate back, ended or flushed', (n) => {
    const ended = deflateZeros(n, true);
    const back = inflateRawSync(ended);
    expect(back.length).toBe(n);
    expect(back.every((b) => b === 0)).toBe(true);
    const joined = Buffer.concat([deflateRaw(Uint8Array.of(7, 7, 7), false), deflateZeros(n, false), deflateRaw(Uint8Array.of(9), true)]);
    expect(Buffer.compare(inflateRawSync(joined), Buffer.concat([Buffer.from([7, 7, 7]), Buffer.alloc(n), Buffer.from([9])]))).toBe(0);
    expect(ended.length).toBeLessThan(64 + n / 400);
  });

  it('packs zeros and filtered rows small', () => {
    expect(deflateRaw(new Uint8Array(1_000_000), true).length).toBeLessThan(2_000);
    const rows = rowsLike(1_000_000);
    expect(deflateRaw(rows, true).length).toBeLessThan(rows.length / 8);
  });

  it.each([
    ['Fibonacci weights, deeper than the limit', Array.from({ length: 30 }, (_, i) => Math.round(1.618 ** i)), 15],
    ['code lengths’ alphabet', [1, 1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144, 233, 377, 610, 987, 1597, 2584, 4181], 7],
    ['one symbol', [0, 0, 5, 0], 15],
  ])('Huffman lengths for %s stay within the limit and make a complete code', (_name, freq, limit) => {
    const lengths = huffmanLengths(freq, limit);
    expect(Math.max(...lengths)).toBeLessThanOrEqual(limit);
    const used = freq.filter((f) => f > 0).length;
    const kraft = Array.from(lengths).reduce((sum, l) => sum + (l ? 2 ** -l : 0), 0);
    expect(kraft).toBe(used === 1 ? 0.5 : 1);
    freq.forEach((f, s) => expect(lengths[s] > 0).toBe(f > 0));
  });

  it('a stream whose codes would be deeper than 15 bits still inflates', () => {
    // Byte 9k appears about 1.6^k times, spread through the stream.
    const parts: number[] = [];
    for (let k = 0; k < 26; k++) for (let j = 0; j < Math.round(1.618 ** k); j++) parts.push(k * 9);
    const mixed = noise(parts.length, 3);
    const order = parts.map((_, i) => i).sort((a, b) => mixed[a] - mixed[b] || a - b);
    const data = Uint8Array.from(order.map((i) => parts[i]));
    expect(Buffer.compare(inflateRawSync(deflateRaw(data, true)), Buffer.from(data))).toBe(0);
  });
});
