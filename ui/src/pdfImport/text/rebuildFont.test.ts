import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { rebuildEmbeddedFont, tableChecksum } from './rebuildFont';

const require = createRequire(import.meta.url);
const garamond = new Uint8Array(
  readFileSync(join(dirname(require.resolve('@expo-google-fonts/eb-garamond/package.json')), '400Regular/EBGaramond_400Regular.ttf')),
);

interface Table {
  offset: number;
  length: number;
  checksum: number;
}

function tables(bytes: Uint8Array): Map<string, Table> {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const out = new Map<string, Table>();
  for (let i = 0; i < view.getUint16(4); i++) {
    const at = 12 + 16 * i;
    const tag = String.fromCharCode(...bytes.subarray(at, at + 4));
    out.set(tag, { checksum: view.getUint32(at + 4), offset: view.getUint32(at + 8), length: view.getUint32(at + 12) });
  }
  return out;
}

/** The (3,10) format 12 subtable, read the plain way. */
function unicodeMap(bytes: Uint8Array): Map<number, number> {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const cmap = tables(bytes).get('cmap')!;
  const map = new Map<number, number>();
  for (let i = 0; i < view.getUint16(cmap.offset + 2); i++) {
    const rec = cmap.offset + 4 + 8 * i;
    if (view.getUint16(rec) !== 3 || view.getUint16(rec + 2) !== 10) continue;
    const sub = cmap.offset + view.getUint32(rec + 4);
    expect(view.getUint16(sub)).toBe(12);
    for (let g = 0; g < view.getUint32(sub + 12); g++) {
      const at = sub + 16 + 12 * g;
      for (let c = view.getUint32(at); c <= view.getUint32(at + 4); c++) map.set(c, view.getUint32(at + 8) + c - view.getUint32(at));
    }
  }
  return map;
}

const systemPython = existsSync('/usr/bin/python3') ? '/usr/bin/python3' : 'python3';
function fontToolsReads(bytes: Uint8Array): Record<string, number> | null {
  const dir = mkdtempSync(join(tmpdir(), 'pixmora-font-'));
  try {
    const file = join(dir, 'rebuilt.otf');
    writeFileSync(file, bytes);
    const script =
      'import sys, json\nfrom fontTools.ttLib import TTFont\nf = TTFont(sys.argv[1], checkChecksums=2)\n' +
      'print(json.dumps({str(k): f.getGlyphID(v) for k, v in f.getBestCmap().items()}))';
    return JSON.parse(execFileSync(systemPython, ['-c', script, file], { encoding: 'utf8' }));
  } catch (err) {
    if (String(err).includes('No module named')) return null;
    throw err;
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

describe('rebuildEmbeddedFont', () => {
  const original = unicodeMapOfOriginal();
  function unicodeMapOfOriginal(): Map<number, number> {
    // The carried font's own cmap, through a rebuild that maps every letter to itself.
    const pairs = [...'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz'].map((c) => [c, c] as const);
    return unicodeMap(rebuildEmbeddedFont(garamond, pairs)!.bytes);
  }

  it('maps the text the PDF drew onto the glyphs of the font characters', () => {
    const rebuilt = rebuildEmbeddedFont(garamond, [['Ä', 'A'], ['€', 'B'], ['😀', 'C'], ['ab', 'D'], ['x', 'yz']])!;
    expect([...rebuilt.covered].sort((a, b) => a - b)).toEqual([0xc4, 0x20ac, 0x1f600]);
    const map = unicodeMap(rebuilt.bytes);
    expect(map.get(0xc4)).toBe(original.get(0x41));
    expect(map.get(0x20ac)).toBe(original.get(0x42));
    expect(map.get(0x1f600)).toBe(original.get(0x43));
    expect(map.has(0x41)).toBe(false);
  });

  it('writes every table checksum and the head adjustment so that the whole file sums to 0xB1B0AFBA', () => {
    const bytes = rebuildEmbeddedFont(garamond, [['Å', 'A'], ['ö', 'o']])!.bytes;
    for (const [tag, t] of tables(bytes)) {
      expect(t.offset % 4, tag).toBe(0);
      if (tag === 'head') {
        const copy = bytes.slice(t.offset, t.offset + t.length);
        new DataView(copy.buffer).setUint32(8, 0);
        expect(tableChecksum(copy), tag).toBe(t.checksum);
      } else expect(tableChecksum(bytes, t.offset, t.length), tag).toBe(t.checksum);
    }
    expect(tableChecksum(bytes)).toBe(0xb1b0afba);
    const read = fontToolsReads(bytes);
    if (read) expect(read).toEqual({ [0xc5]: original.get(0x41), [0xf6]: original.get(0x6f) });
  });

  it('gives null for what is no TrueType or OpenType font, and for pairs that reach no glyph', () => {
    const woff = garamond.slice();
    woff.set([0x77, 0x4f, 0x46, 0x46]);
    expect(rebuildEmbeddedFont(woff, [['A', 'A']])).toBeNull();
    expect(rebuildEmbeddedFont(garamond, [['A', '\u{e000}']])).toBeNull();
    expect(rebuildEmbeddedFont(garamond, [])).toBeNull();
    expect(rebuildEmbeddedFont(new Uint8Array(11), [['A', 'A']])).toBeNull();
  });

  it('never throws on a truncated or bit-flipped font', () => {
    let seed = 7;
    const random = () => ((seed = (seed * 1103515245 + 12345) >>> 0) / 2 ** 32);
    const pairs = [['Ä', 'A'], ['b', 'b']] as const;
    const cmap = tables(garamond).get('cmap')!;
    for (let i = 0; i < 150; i++) {
      const cut = garamond.slice(0, Math.floor(random() * garamond.length));
      expect(() => rebuildEmbeddedFont(cut, pairs)).not.toThrow();
      const flipped = garamond.slice();
      // Half the flips land in the directory or the cmap, where they matter most.
      for (let k = 0; k < 8; k++) {
        const at = random() < 0.5 ? Math.floor(random() * (12 + 16 * 20)) : cmap.offset + Math.floor(random() * Math.min(cmap.length, 4096));
        flipped[at] ^= 1 << Math.floor(random() * 8);
      }
      const result = rebuildEmbeddedFont(flipped, pairs);
      if (!result) continue;
      // Whatever survived is a font whose tables lie inside it; with one sound head its sum is right.
      const out = tables(result.bytes);
      for (const t of out.values()) expect(t.offset + t.length).toBeLessThanOrEqual(result.bytes.length);
      const heads = [...out.keys()].filter((tag) => tag === 'head');
      const count = new DataView(result.bytes.buffer).getUint16(4);
      if (heads.length === 1 && out.size === count && out.get('head')!.length >= 12) expect(tableChecksum(result.bytes)).toBe(0xb1b0afba);
    }
    // 300 rebuilds of a whole font: about a second alone, several on a busy machine.
  }, 60_000);
});
