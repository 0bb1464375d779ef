import { createHash } from 'node:crypto';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { embedForSave } from './controller';
import { embedDocumentImages, heldImage, ownObjectUrlBlob, releaseUnusedObjectUrls, setImageCodecs } from './images';
import { parseDesignDocument } from './model';
import { designFromParts } from './opened';

interface Asset {
  ext: string;
  type: string;
  bytes: Uint8Array<ArrayBuffer>;
}

const asset = (seed: number, size: number, ext = 'jpg', type = 'image/jpeg'): Asset => {
  const bytes = new Uint8Array(size);
  let x = seed;
  for (let i = 0; i < size; i++) bytes[i] = x = (x * 1103515245 + 12345) & 0xff;
  return { ext, type, bytes };
};
const nameOf = (a: Asset) => `${createHash('sha256').update(a.bytes).digest('hex')}.${a.ext}`;
const ref = (a: Asset) => `pxm-asset:${nameOf(a)}`;
const dataUrl = (a: Asset) => `data:${a.type};base64,${Buffer.from(a.bytes).toString('base64')}`;

const DESIGN = 'ab'.repeat(16);
const heldUrl = (a: Asset) => `app://localhost/.held/${DESIGN}/${nameOf(a)}`;

// The answer of open_project in parts, laid out as the native reader lays it
// out; `held` assets stay in the file (served below, by URL).
function parts(text: string, assets: Asset[], held: Asset[] = []): Blob {
  const textBytes = new TextEncoder().encode(text);
  const header = JSON.stringify({
    text: textBytes.length,
    ...(held.length ? { held: DESIGN } : {}),
    assets: assets.map((a) => ({ name: nameOf(a), type: a.type, size: a.bytes.length, ...(held.includes(a) ? { held: true } : {}) })),
  });
  const headerBytes = new TextEncoder().encode(header);
  return new Blob([`${headerBytes.length}\n`, headerBytes, textBytes, ...assets.filter((a) => !held.includes(a)).map((a) => a.bytes)]);
}

// The native side's answers to the page's held-image requests.
const served = new Map<string, Asset>();
const requests: { url: string; method: string }[] = [];
beforeEach(() => {
  requests.length = 0;
  // Loaded images are checked by decoding them; no web view here.
  setImageCodecs({ load: async () => ({ element: {} as CanvasImageSource, width: 10, height: 10 }), canvas: () => null });
  vi.stubGlobal('fetch', async (url: string, init?: RequestInit) => {
    requests.push({ url, method: init?.method ?? 'GET' });
    const a = served.get(url);
    return a ? new Response(a.bytes, { headers: { 'Content-Type': a.type } }) : new Response(null, { status: 404 });
  });
});
afterEach(() => {
  vi.unstubAllGlobals();
  setImageCodecs(null);
});

// What embedding answers for the same file: every listed asset's reference inline.
const inline = (text: string, assets: Asset[]) => assets.reduce((t, a) => t.split(ref(a)).join(dataUrl(a)), text);

const canvas = (...sources: string[]) =>
  JSON.stringify({ version: '7.4.0', objects: sources.map((src, i) => ({ type: 'Image', src, pxmId: `i${i}`, width: 10, height: 10 })) });

const design = (pages: { canvas: string; thumbnail?: string }[]) =>
  JSON.stringify({
    v: 2,
    id: 'd1',
    title: 'Höst åäö',
    kind: 'social',
    pages: pages.map((p, i) => ({ id: `p${i}`, name: `Sida ${i + 1}`, doc: { w: 1080, h: 1350 }, canvas: p.canvas, ...(p.thumbnail ? { thumbnail: p.thumbnail } : {}) })),
    activePageId: 'p0',
  });

afterEach(() => releaseUnusedObjectUrls([]));

describe('designFromParts', () => {
  const photo = asset(1, 40_000);
  const other = asset(2, 30_000, 'png', 'image/png');
  const small = asset(3, 2_000);
  const thumb = asset(4, 20_000);
  const text = design([
    { canvas: canvas(ref(photo), ref(small), ref(photo)), thumbnail: ref(thumb) },
    { canvas: canvas(ref(other), 'pxm-asset:' + '0'.repeat(64) + '.png') },
  ]);
  const assets = [photo, small, thumb, other];

  it('gives large page images as object URLs over their bytes and the rest inline', async () => {
    const opened = await designFromParts(parts(text, assets));
    const doc = parseDesignDocument(opened.json);
    const [first, second] = doc.pages.map((p) => (JSON.parse(p.canvas) as { objects: { src: string }[] }).objects.map((o) => o.src));
    expect(first[0]).toMatch(/^blob:/);
    expect(first[2]).toBe(first[0]); // one image, one URL
    expect(first[1]).toBe(dataUrl(small)); // small enough to stay inline, as before
    expect(doc.pages[0].thumbnail).toBe(dataUrl(thumb)); // only page canvases get object URLs
    expect(second[0]).toMatch(/^blob:/);
    expect(second[1]).toBe('pxm-asset:' + '0'.repeat(64) + '.png'); // an asset the file lacks stays named
    const blob = ownObjectUrlBlob(first[0])!;
    expect(blob.type).toBe('image/jpeg');
    expect(new Uint8Array(await blob.arrayBuffer())).toEqual(photo.bytes);
    expect(ownObjectUrlBlob(second[0])!.type).toBe('image/png');
    expect(opened.size).toBe(inline(text, assets).length);
  });

  it('embeds back to the very document the inline text holds, its images sent or held', async () => {
    for (const held of [[], [photo, thumb]]) {
      for (const a of held) served.set(heldUrl(a), a);
      const opened = await designFromParts(parts(text, assets, held));
      const { document, unresolved } = await embedDocumentImages(parseDesignDocument(opened.json));
      expect(document).toEqual(parseDesignDocument(inline(text, assets)));
      // The name the file lacks stays unresolved, as it does from the inline text.
      expect(unresolved).toEqual(['pxm-asset:' + '0'.repeat(64) + '.png']);
      served.clear();
    }
  });

  it('leaves held page images as URLs to load and lets their file go once no text names them', async () => {
    served.set(heldUrl(thumb), thumb);
    const opened = await designFromParts(parts(text, assets, [photo, thumb, other]));
    const doc = parseDesignDocument(opened.json);
    const [first, second] = doc.pages.map((p) => (JSON.parse(p.canvas) as { objects: { src: string }[] }).objects.map((o) => o.src));
    expect(first[0]).toBe(heldUrl(photo));
    expect(heldImage(first[0])).toEqual({ type: 'image/jpeg', ref: `${DESIGN}/${nameOf(photo)}` });
    expect(heldImage(second[0])?.type).toBe('image/png');
    expect(first[1]).toBe(dataUrl(small));
    expect(doc.pages[0].thumbnail).toBe(dataUrl(thumb)); // loaded: thumbnails stay inline
    expect(opened.size).toBe(inline(text, assets).length);
    expect(requests).toEqual([{ url: heldUrl(thumb), method: 'GET' }]);

    // A held thumbnail the file no longer gives keeps its name, as a damaged one does.
    served.clear();
    expect(parseDesignDocument((await designFromParts(parts(text, assets, [thumb]))).json).pages[0].thumbnail).toBe(ref(thumb));

    requests.length = 0;
    releaseUnusedObjectUrls([opened.json]);
    expect(requests).toEqual([]);
    releaseUnusedObjectUrls([]);
    expect(requests).toEqual([{ url: `app://localhost/.held/${DESIGN}`, method: 'POST' }]);
    expect(heldImage(first[0])).toBeNull();
  });

  it('saves held photos by name and loads them for the text with every image inline', async () => {
    served.set(heldUrl(photo), photo);
    const opened = await designFromParts(parts(text, assets, [photo]));
    const save = await embedForSave(parseDesignDocument(opened.json));
    const { layout } = await (save as Awaited<ReturnType<typeof embedForSave>>).parts();
    expect(layout.images).toContainEqual({ held: `${DESIGN}/${nameOf(photo)}` });
    expect(parseDesignDocument(await save.json())).toEqual(parseDesignDocument(inline(text, assets)));
  });

  it('answers texts without assets as they are and puts inline what is no design', async () => {
    const plain = design([{ canvas: canvas(dataUrl(small)) }]);
    expect(await designFromParts(parts(plain, []))).toEqual({ json: plain, size: plain.length });
    const list = `["${ref(photo)}", "${ref(small)}x"]`;
    expect((await designFromParts(parts(list, [photo, small]))).json).toBe(`["${dataUrl(photo)}", "${ref(small)}x"]`);
  });

  it('refuses an answer that does not add up', async () => {
    const good = parts(text, assets);
    const bad = [
      new Blob(['x\n{}']),
      new Blob(['2\n{}']),
      new Blob(['9\n{"text":1}']),
      good.slice(0, good.size - 1),
      new Blob([good, 'extra']),
    ];
    for (const blob of bad) await expect(designFromParts(blob)).rejects.toBe('projErr.read');
  });
});
