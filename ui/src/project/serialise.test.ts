import { describe, expect, it } from 'vitest';
import { createClient, rememberEncodedJson, PART_BYTES, type Transport } from '../ipc/client';
import { createDocument, createPage } from './model';
import { serialiseDocument, serialiseParts } from './serialise';

describe('serialising a design for a save', () => {
  it('puts each image\u2019s data in place of its source, patterns too, and the literal is the text as a JSON string', () => {
    const canvas = JSON.stringify({
      objects: [
        { type: 'image', src: 'blob:a' },
        { type: 'rect', fill: { type: 'pattern', source: 'blob:a' } },
        { type: 'group', objects: [{ type: 'image', src: 'blob:b' }, { type: 'image', src: 'kept.png' }] },
      ],
    });
    const doc = createDocument(createPage({ w: 100, h: 100 }, canvas), 'Höst "citat"', 'social');
    const read: string[] = [];
    const blob = new Blob(['x'], { type: 'image/jpeg' });
    const out = serialiseDocument({ document: doc, images: { 'blob:a': 'data:image/png;base64,AAAA', 'blob:b': blob } }, (b) => {
      read.push(b.type);
      return 'data:image/jpeg;base64,BBBB';
    });
    const page = JSON.parse(JSON.parse(out.json).pages[0].canvas);
    expect(page.objects[0].src).toBe('data:image/png;base64,AAAA');
    expect(page.objects[1].fill.source).toBe('data:image/png;base64,AAAA');
    expect(page.objects[2].objects.map((o: { src: string }) => o.src)).toEqual(['data:image/jpeg;base64,BBBB', 'kept.png']);
    expect(read).toEqual(['image/jpeg']);
    expect(JSON.parse(new TextDecoder().decode(out.literal))).toBe(out.json);
  });
});

describe('an argument whose bytes were made beforehand', () => {
  it('is sent as those bytes, in parts when large, and reads back as the same arguments', async () => {
    const bodies: Uint8Array[] = [];
    const headers: Record<string, string>[] = [];
    const transport: Transport = async (_url, init) => {
      bodies.push(new Uint8Array(init.body as ArrayBuffer));
      headers.push(init.headers as Record<string, string>);
      return new Response('"1:1"');
    };
    const client = createClient(transport, null);
    const text = JSON.stringify({ title: 'Åäö "x"', data: 'A'.repeat(PART_BYTES + 1234) });
    const literal = new TextEncoder().encode(JSON.stringify(text));
    rememberEncodedJson(text, literal);
    await expect(client.invoke('save_project_checked', { json: text, path: '/home/a.pixmora', expectedStamp: null })).resolves.toBe('1:1');
    expect(bodies).toHaveLength(2);
    expect(headers.map((h) => h['x-pixmora-part'])).toEqual(['1/2', '2/2']);
    const whole = new Uint8Array(bodies[0].length + bodies[1].length);
    whole.set(bodies[0]);
    whole.set(bodies[1], bodies[0].length);
    expect(JSON.parse(new TextDecoder().decode(whole))).toEqual({ json: text, path: '/home/a.pixmora', expectedStamp: null });
  });
});

describe('serialising a design in parts', () => {
  const jpeg = new Blob([new Uint8Array([255, 216, 1, 2, 3])], { type: 'image/jpeg' });
  const gif = new Blob([new Uint8Array([71, 73, 70])], { type: 'image/gif' });
  const odd = new Blob([new Uint8Array([9])], { type: 'image/svg+xml;charset=utf-8' });
  const bytesOf = new Map<Blob, Uint8Array>();
  const base64 = (bytes: Uint8Array) => btoa(String.fromCharCode(...bytes));
  const dataUrl = (blob: Blob) => `data:${blob.type};base64,${base64(bytesOf.get(blob)!)}`;
  const canvas = (objects: unknown[]) => JSON.stringify({ objects });
  const request = () => {
    const first = createPage({ w: 100, h: 100 }, canvas([
      { type: 'image', src: 'blob:a', text: 'pxm-part-0-' },
      { type: 'rect', fill: { type: 'pattern', source: 'blob:g' } },
      { type: 'image', src: 'blob:o' },
      { type: 'image', src: 'blob:s' },
      { type: 'textbox', text: 'Höst "citat" \\ ✓' },
    ]));
    const second = createPage({ w: 100, h: 100 }, canvas([{ type: 'image', src: 'blob:a' }, { type: 'image', src: 'kept.png' }]));
    const doc = { ...createDocument(first, 'Höst', 'social'), pages: [first, second] };
    return { document: doc, images: { 'blob:a': jpeg, 'blob:g': gif, 'blob:o': odd, 'blob:s': 'data:image/png;base64,AAAA' } };
  };

  it('joined with each image as its data URL, is exactly the text the whole road writes', async () => {
    for (const blob of [jpeg, gif, odd]) bytesOf.set(blob, new Uint8Array(await blob.arrayBuffer()));
    const design = request();
    const whole = serialiseDocument(design, dataUrl).json;
    for (const chunkBytes of [1, 7, 1 << 20]) {
      const out = serialiseParts(design, (blob) => bytesOf.get(blob)!.slice().buffer, chunkBytes, dataUrl);
      expect(out.chunks.every((c) => c.byteLength <= chunkBytes)).toBe(true);
      const all = new Uint8Array(out.chunks.reduce((n, c) => n + c.byteLength, 0));
      out.chunks.reduce((at, c) => (all.set(new Uint8Array(c), at), at + c.byteLength), 0);
      const { text, order } = out.layout;
      const images = out.layout.images as { type: string; size: number }[];
      expect(text).toHaveLength(order.length + 1);
      // The page's own "blob:a" on two pages is sent once; odd types stay inline.
      expect(images).toEqual([
        { type: 'image/jpeg', size: 5 },
        { type: 'image/gif', size: 3 },
      ]);
      expect(order).toEqual([0, 1, 0]);
      let at = 0;
      const pieces = text.map((n) => new TextDecoder().decode(all.subarray(at, (at += n))));
      const bytes = images.map((image) => all.slice(at, (at += image.size)));
      expect(at).toBe(all.length);
      const joined = pieces.reduce((out, piece, i) => out + piece + (i < order.length ? `data:${images[order[i]].type};base64,${base64(bytes[order[i]])}` : ''), '');
      expect(joined).toBe(whole);
    }
  });
});

describe('a design whose photo stayed in its opened file', () => {
  it('names the photo where it stands, sends no bytes for it, and has no text form without them', () => {
    const jpeg = new Blob([new Uint8Array([255, 216, 7])], { type: 'image/jpeg' });
    const held = 'app://localhost/.held/d/n.jpg';
    const page = createPage({ w: 100, h: 100 }, JSON.stringify({ objects: [{ type: 'image', src: held }, { type: 'image', src: 'blob:j' }, { type: 'image', src: held }] }));
    const request = { document: createDocument(page, 'Höst', 'social'), images: { [held]: { held: 'd/n.jpg' }, 'blob:j': jpeg } };
    const out = serialiseParts(request, () => new Uint8Array([255, 216, 7]).buffer, 1 << 20, () => '');
    expect(out.layout.images).toEqual([{ held: 'd/n.jpg' }, { type: 'image/jpeg', size: 3 }]);
    expect(out.layout.order).toEqual([0, 1, 0]);
    const total = out.chunks.reduce((n, c) => n + c.byteLength, 0);
    expect(total).toBe(out.layout.text.reduce((n, t) => n + t, 0) + 3);
    expect(() => serialiseDocument(request, () => '')).toThrow();
  });
});
