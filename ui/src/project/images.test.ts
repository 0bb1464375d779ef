import { afterEach, describe, expect, it, vi } from 'vitest';
import { createDocument, createPage, type DesignDocument } from './model';
import {
  OBJECT_URL_MIN_CHARS,
  canvasImageSources,
  createImageCache,
  embedDocumentImages,
  encodingFor,
  objectUrlFor,
  releaseUnusedObjectUrls,
  resolveImageSource,
  setImageCodecs,
  toObjectUrls,
} from './images';

const bigPng = (seed: string) => `data:image/png;base64,${btoa(seed.repeat(OBJECT_URL_MIN_CHARS))}`;

function canvasWith(objects: unknown[]): string {
  return JSON.stringify({ version: '7.4.0', objects, background: '#fff' });
}

function docWith(...canvases: string[]): DesignDocument {
  const doc = createDocument(createPage({ w: 1080, h: 1350 }));
  doc.pages = canvases.map((c) => createPage({ w: 1080, h: 1350 }, c));
  return doc;
}

describe('embedding images', () => {
  it('finds src everywhere and source only inside patterns, each once', () => {
    const canvas = canvasWith([
      { type: 'image', src: 'a.png' },
      { type: 'group', objects: [{ type: 'image', src: 'b.png' }, { type: 'image', src: 'a.png' }] },
      { type: 'rect', fill: { type: 'Pattern', source: 'p.png' } },
      { type: 'rect', fill: { type: 'gradient', source: 'not-an-image' } },
    ]);
    expect(canvasImageSources(canvas)).toEqual(['a.png', 'b.png', 'p.png']);
    expect(canvasImageSources('{broken')).toEqual([]);
  });

  it('rewrites only pages whose sources changed and counts what stayed unresolved', async () => {
    const untouched = canvasWith([{ type: 'image', src: 'data:image/jpeg;base64,AAAA' }]);
    const doc = docWith(canvasWith([{ type: 'image', src: 'blob:one' }, { type: 'image', src: 'gone.png' }]), untouched, '{not json');
    const resolve = vi.fn(async (source: string) =>
      source === 'blob:one' ? 'data:image/jpeg;base64,ONE' : source.startsWith('data:') ? source : null,
    );
    const { document, unresolved } = await embedDocumentImages(doc, resolve);
    expect(JSON.parse(document.pages[0].canvas).objects.map((o: { src: string }) => o.src)).toEqual([
      'data:image/jpeg;base64,ONE',
      'gone.png',
    ]);
    expect(document.pages[1].canvas).toBe(untouched);
    expect(document.pages[2].canvas).toBe('{not json');
    expect(unresolved).toEqual(['gone.png']);
    // The original is left as it was; pages get their own doc and adjust.
    expect(JSON.parse(doc.pages[0].canvas).objects[0].src).toBe('blob:one');
    expect(document.pages[0].adjust).not.toBe(doc.pages[0].adjust);
  });
});

describe('image cache', () => {
  it('evicts the oldest entries beyond the count and the character budget', async () => {
    const cache = createImageCache(async (s) => (s === 'none' ? null : s.repeat(10)), { entries: 3, chars: 45 });
    for (const s of ['a', 'b', 'c']) await cache.get(s);
    expect(cache.size()).toEqual({ entries: 3, chars: 30 });
    await cache.get('d');
    expect(cache.size()).toEqual({ entries: 3, chars: 30 });
    await cache.get('eeee'); // 40 characters: only it fits
    expect(cache.size()).toEqual({ entries: 1, chars: 40 });
    expect(await cache.get('none')).toBeNull();
    expect(cache.size().entries).toBe(1);
  });

  it('answers a second request for a source with the first promise', async () => {
    const resolve = vi.fn(async (s: string) => `data:${s}`);
    const cache = createImageCache(resolve);
    const [one, two] = await Promise.all([cache.get('x'), cache.get('x')]);
    expect(one).toBe(two);
    expect(resolve).toHaveBeenCalledTimes(1);
    const failing = createImageCache(async () => {
      throw new Error('no');
    });
    expect(await failing.get('y')).toBeNull();
  });
});

describe('object URLs', () => {
  it('holds long image data URLs as object URLs, one per distinct image, and releases unused ones', () => {
    releaseUnusedObjectUrls([]);
    const one = bigPng('A');
    const two = bigPng('B');
    const short = 'data:image/png;base64,AAAA';
    const text = JSON.stringify({ objects: [{ src: one }, { src: two }, { src: one }, { src: short }] });
    const held = toObjectUrls(text);
    const srcs = JSON.parse(held).objects.map((o: { src: string }) => o.src);
    expect(srcs[0]).toMatch(/^blob:/);
    expect(srcs[2]).toBe(srcs[0]);
    expect(srcs[1]).not.toBe(srcs[0]);
    expect(srcs[3]).toBe(short);
    expect(objectUrlFor(one)).toBe(srcs[0]);

    expect(releaseUnusedObjectUrls([`{"src":"${srcs[0]}"}`])).toBe(1);
    expect(releaseUnusedObjectUrls([])).toBe(1);
    // A released image gets a new URL next time.
    expect(objectUrlFor(one)).not.toBe(srcs[0]);
    releaseUnusedObjectUrls([]);
  });
});

describe('resolving sources', () => {
  afterEach(() => {
    setImageCodecs(null);
    vi.unstubAllGlobals();
  });

  // Codecs that decode only bytes starting with the PNG or JPEG signature.
  function imageOnlyCodecs() {
    setImageCodecs({
      async load(src) {
        const base64 = src.slice(src.indexOf(',') + 1);
        const head = atob(base64.slice(0, 8));
        if (head.startsWith('\x89PNG') || head.startsWith('\xff\xd8\xff')) return { element: {} as never, width: 4, height: 3 };
        throw new Error('not an image');
      },
      canvas: () => null,
    });
  }

  it('leaves a fetched file that is no image unresolved, whatever type it is served as', async () => {
    imageOnlyCodecs();
    const bodies: Record<string, [Uint8Array, string]> = {
      'asset://localhost/%2Fhome%2Fme%2F.ssh%2Fid_ed25519': [new TextEncoder().encode('-----BEGIN OPENSSH PRIVATE KEY-----'), 'image/jpeg'],
      'asset://localhost/%2Fhome%2Fme%2Fphoto.jpg': [Uint8Array.from([0xff, 0xd8, 0xff, 0xe0, 0, 16, 74, 70]), 'image/jpeg'],
    };
    vi.stubGlobal('fetch', async (url: string) => {
      const [bytes, type] = bodies[url];
      return new Response(bytes as BodyInit, { headers: { 'content-type': type } });
    });
    expect(await resolveImageSource('asset://localhost/%2Fhome%2Fme%2F.ssh%2Fid_ed25519')).toBeNull();
    expect(await resolveImageSource('asset://localhost/%2Fhome%2Fme%2Fphoto.jpg')).toMatch(/^data:image\/jpeg;base64,\/9j\//);
  });

  it('keeps JPEG and the other kept types unchanged, and answers a failed response with nothing', async () => {
    vi.stubGlobal('fetch', async () => new Response('', { status: 404 }));
    expect(await resolveImageSource('data:image/jpeg;base64,AAAA')).toBe('data:image/jpeg;base64,AAAA');
    expect(await resolveImageSource('https://elsewhere.example/a.png')).toBeNull();
  });

  it.each([
    ['image/jpeg', false, false, 'keep'],
    ['image/webp', true, false, 'keep'],
    ['image/png', true, false, 'keep'],
    ['image/png', false, false, 'jpeg'],
    ['image/bmp', true, false, 'png'],
    ['image/bmp', false, false, 'jpeg'],
    ['image/jpeg', false, true, 'jpeg'],
    ['image/gif', true, true, 'png'],
  ] as const)('encoding of %s (transparent %s, resized %s) is %s', (mime, transparent, resized, encoding) =>
    expect(encodingFor(mime, transparent, resized)).toBe(encoding),
  );
});
