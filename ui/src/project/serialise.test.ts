import { describe, expect, it } from 'vitest';
import { createClient, rememberEncodedJson, PART_BYTES, type Transport } from '../ipc/client';
import { createDocument, createPage } from './model';
import { serialiseDocument } from './serialise';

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
