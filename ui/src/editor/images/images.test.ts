import { afterEach, describe, expect, it } from 'vitest';
import { prepareImage, setImageCodecs, type ImageCodecs } from '../../project';
import { headerSize } from '../../project/images';
import type { DesignDocument } from '../../project';
import { applyProfileToCanvas, mapColor, paletteRoles } from './brandApply';
import { centredFit, chooseSlot, fillSlotInCanvas, logoPlacement, numberTemplateSlots, profileLogoPlacement } from './slots';

// Codecs of a web view in miniature: images have a size and a transparency, encodings a length.
function codecs(images: Record<string, { w: number; h: number; alpha: boolean }>, encodedLength: Record<string, number>): ImageCodecs & { encoded: string[] } {
  const encoded: string[] = [];
  return {
    encoded,
    async load(src) {
      const key = Object.keys(images).find((k) => src.startsWith(k));
      if (!key) throw new Error('unreadable');
      return { element: { key } as unknown as CanvasImageSource, width: images[key].w, height: images[key].h };
    },
    canvas(width, height) {
      let alpha = false;
      return {
        width,
        height,
        getContext: () => ({
          drawImage: (el: { key: string }) => void (alpha = images[el.key].alpha),
          getImageData: (_x: number, _y: number, w: number, h: number) => ({ data: new Uint8ClampedArray(w * h * 4).fill(alpha ? 128 : 255) }),
        }),
        toDataURL(type: string, quality?: number) {
          encoded.push(`${type}@${quality ?? ''} ${width}×${height}`);
          return `data:${type};base64,`.padEnd(encodedLength[type] ?? 100, 'A');
        },
      } as unknown as HTMLCanvasElement;
    },
  };
}

const dataUrl = (type: string, tag: string, length = 1000) => `data:${type};base64,${tag}`.padEnd(length, 'A');

afterEach(() => setImageCodecs(null));

describe('preparing an image for the canvas', () => {
  it.each([
    // source, size, transparent, re-encoded lengths → size, what comes out
    ['a 6000 × 4000 JPEG', 'image/jpeg', 6000, 4000, false, {}, [2700, 1800], 'image/jpeg@0.9 2700×1800'],
    ['a transparent 3000 px PNG', 'image/png', 3000, 1500, true, {}, [2700, 1350], 'image/png@ 2700×1350'],
    ['a 1000 × 800 opaque PNG whose JPEG is 70 %', 'image/png', 1000, 800, false, { 'image/jpeg': 700 }, [1000, 800], 'image/jpeg@0.9 1000×800'],
    ['a 1000 × 800 opaque PNG whose JPEG is 90 %', 'image/png', 1000, 800, false, { 'image/jpeg': 900 }, [1000, 800], 'original'],
    ['a transparent 1000 px PNG', 'image/png', 1000, 600, true, {}, [1000, 600], 'original'],
    ['an unresized JPEG', 'image/jpeg', 2000, 1000, false, {}, [2000, 1000], 'original'],
  ] as const)('%s', async (_name, type, w, h, alpha, lengths, size, outcome) => {
    const source = dataUrl(type, 'src');
    const fake = codecs({ [source.slice(0, 25)]: { w, h, alpha } }, lengths);
    setImageCodecs(fake);
    const out = await prepareImage(source);
    expect([out.width, out.height]).toEqual(size);
    if (outcome === 'original') expect(out.dataUrl).toBe(source);
    else {
      expect(fake.encoded.at(-1)).toBe(outcome);
      expect(out.dataUrl.startsWith(`data:${outcome.split('@')[0]}`)).toBe(true);
    }
  });
});

// The first bytes of a JPEG (with an APP0 segment before its frame) and of a PNG of w × h.
const jpegOf = (w: number, h: number, frame = 0xc0) =>
  Uint8Array.from([0xff, 0xd8, 0xff, 0xe0, 0, 16, 74, 70, 73, 70, 0, 1, 1, 0, 0, 1, 0, 1, 0, 0, 0xff, frame, 0, 17, 8, h >> 8, h & 255, w >> 8, w & 255, 3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1, 0xff, 0xd9]);
const pngOf = (w: number, h: number) =>
  Uint8Array.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13, 0x49, 0x48, 0x44, 0x52, ...[w, h].flatMap((v) => [v >>> 24, (v >> 16) & 255, (v >> 8) & 255, v & 255]), 8, 6, 0, 0, 0, 0, 0, 0, 0]);
const dataUrlOf = (type: string, bytes: Uint8Array) => `data:${type};base64,${btoa(String.fromCharCode(...bytes))}`;

describe('the size a file states in its header', () => {
  it.each([
    ['a baseline JPEG after an APP0 segment', jpegOf(6000, 4000), { width: 6000, height: 4000 }],
    ['a progressive JPEG', jpegOf(3024, 4032, 0xc2), { width: 3024, height: 4032 }],
    ['a PNG', pngOf(3000, 1000), { width: 3000, height: 1000 }],
    ['a JPEG cut off before its frame', jpegOf(6000, 4000).slice(0, 22), null],
    ['a JPEG stating no size', jpegOf(0, 4000), null],
    ['a JPEG whose segments lose their way', Uint8Array.from([0xff, 0xd8, 0x12, 0x34, 0, 0, 0, 0, 0, 0, 0, 0]), null],
    ['bytes of no image', new TextEncoder().encode('not an image at all, only text'), null],
  ])('%s', (_what, bytes, size) => expect(headerSize(bytes)).toEqual(size));
});

describe('preparing a large image through the native converter', () => {
  // Sources load at their size in the web view; the converter answers `answer` (or fails) and records what it got.
  function withConverter(w: number, h: number, answer: Uint8Array | Error) {
    const fake = codecs({ any: { w, h, alpha: false } }, {});
    const given: Uint8Array[] = [];
    setImageCodecs({
      ...fake,
      load: async () => ({ element: { key: 'any' } as unknown as CanvasImageSource, width: w, height: h }),
      async scale(bytes) {
        given.push(bytes);
        if (answer instanceof Error) throw answer;
        return answer;
      },
    });
    return { fake, given };
  }
  const photo = jpegOf(6000, 4000);

  it.each([
    ['an opaque photo', jpegOf(2700, 1800), 'data:image/jpeg;base64,/9j/', [2700, 1800]],
    ['a photo its metadata turns upright', jpegOf(1800, 2700), 'data:image/jpeg;base64,/9j/', [1800, 2700]],
  ])('sends the bytes of %s and keeps the JPEG that comes back, at the size it has', async (_what, answer, start, size) => {
    const { fake, given } = withConverter(6000, 4000, answer);
    const out = await prepareImage(dataUrlOf('image/jpeg', photo));
    expect(given).toEqual([photo]);
    expect(out.dataUrl.startsWith(start)).toBe(true);
    expect([out.width, out.height]).toEqual(size);
    expect(fake.encoded).toEqual([]);
  });

  it('sends the file itself when one is given', async () => {
    const { given } = withConverter(4000, 3000, jpegOf(2700, 2025));
    const original = new Blob([jpegOf(4000, 3000)], { type: 'image/jpeg' });
    const out = await prepareImage('blob:somewhere', { mime: 'image/jpeg', original });
    expect(given).toEqual([jpegOf(4000, 3000)]);
    expect([out.width, out.height]).toEqual([2700, 2025]);
  });

  it.each([
    ['the converter fails', {}, new Error('err.decode'), 'image/jpeg@0.9 2700×1800'],
    ['the converter answers something else than an image within the cap', {}, jpegOf(6000, 4000), 'image/jpeg@0.9 2700×1800'],
    ['another side limit is asked', { maxSide: 1000 }, jpegOf(2700, 1800), 'image/jpeg@0.9 1000×667'],
    ['the image may have transparency', { mime: 'image/png' }, jpegOf(2700, 1800), 'image/jpeg@0.9 2700×1800'],
  ] as const)('draws it in the web view when %s', async (_what, options, answer, encoded) => {
    const { fake } = withConverter(6000, 4000, answer as Uint8Array | Error);
    const out = await prepareImage(dataUrlOf('image/jpeg', photo), options);
    expect(fake.encoded.at(-1)).toBe(encoded);
    expect(out.dataUrl.startsWith('data:image/jpeg')).toBe(true);
  });

  it('leaves an image within the cap to the rules of the page', async () => {
    const { given } = withConverter(2000, 1000, jpegOf(2000, 1000));
    const small = dataUrlOf('image/jpeg', jpegOf(2000, 1000));
    expect((await prepareImage(small)).dataUrl).toBe(small);
    expect(given).toEqual([]);
  });
});

describe('the brand palette', () => {
  const roles = paletteRoles(['#cf6d37', '#1c1b19', 'not a colour', '#f6efe6'])!;

  it('takes the darkest, the lightest and the first colour by relative luminance', () => {
    expect(roles).toEqual({ dark: '#1c1b19', light: '#f6efe6', middle: '#cf6d37' });
  });

  it.each([
    ['#000000', '#1c1b19'],
    ['#fff', '#f6efe6'],
    ['rgb(120, 130, 140)', '#cf6d37'],
    ['rgba(0, 0, 0, 0.5)', 'rgba(28,27,25,0.500)'],
    ['rgba(255,255,255,0.9995)', '#f6efe6'],
    ['transparent', 'transparent'],
    ['', ''],
  ])('%j becomes %j', (from, to) => expect(mapColor(from, roles)).toBe(to));

  it('recolours shapes, texts and the background, never images; fonts follow the size rule', () => {
    const canvas = JSON.stringify({
      background: '#ffffff',
      objects: [
        { type: 'Textbox', fontSize: 100, fontWeight: 400, fill: '#000000', text: 'Rubrik' },
        { type: 'Textbox', fontSize: 64, fontWeight: 400, fill: '#000000', text: 'Nästan lika stor' },
        { type: 'Textbox', fontSize: 30, fontWeight: 'bold', fill: '#000000', text: 'Fet' },
        { type: 'Textbox', fontSize: 40, fontWeight: 400, fill: '#000000', textBackgroundColor: 'rgba(255,255,255,0.5)', text: 'Brödtext' },
        { type: 'Image', src: 'a.png', fill: '#000000' },
        { type: 'Group', objects: [{ type: 'Rect', fill: '#ffffff', stroke: '#808080' }] },
      ],
    });
    const out = JSON.parse(applyProfileToCanvas(canvas, { fonts: { heading: 'Fraunces', body: 'Geist Mono' }, roles }));
    expect(out.background).toBe('#f6efe6');
    expect(out.objects.slice(0, 4).map((o: { fontFamily: string }) => o.fontFamily)).toEqual(['Fraunces', 'Fraunces', 'Fraunces', 'Geist Mono']);
    expect(out.objects[0].fill).toBe('#1c1b19');
    expect(out.objects[3].textBackgroundColor).toBe('rgba(246,239,230,0.500)');
    expect(out.objects[4].fill).toBe('#000000');
    expect(out.objects[5].objects[0]).toMatchObject({ fill: '#f6efe6', stroke: '#cf6d37' });
  });
});

describe('image slots', () => {
  const placeholder = { type: 'Rect', left: 100, top: 200, width: 400, height: 300, scaleX: 2, scaleY: 1, pxmRole: 'image-placeholder', pxmId: 'ph', pxmName: 'Huvudbild' };
  const numbered = { type: 'Image', src: 'old.jpg', width: 10, height: 10, pxmRole: 'image', pxmImageSlot: 2, pxmId: 'n2' };
  const plain = { type: 'Image', src: 'x.jpg', width: 10, height: 10, pxmId: 'x' };

  it.each([
    [[plain, numbered, placeholder], 1, 1],
    [[plain, numbered, placeholder], 0, 2],
    [[plain, numbered], null, 1],
    [[plain], null, null],
  ] as const)('%#: the slot is the selected one, else the first placeholder, else the first numbered image', (objects, selected, slot) => {
    expect(chooseSlot(objects as never, selected)).toBe(slot);
  });

  it('cover-fits the picture into the slot\u2019s shown size, keeping the slot\u2019s marks and name', () => {
    const canvas = JSON.stringify({ objects: [plain, { ...placeholder, pxmImageEffect: 'monochrome' }] });
    const out = fillSlotInCanvas(canvas, { src: 'new.jpg', width: 1600, height: 1600 }, { id: 'fresh', fallbackName: 'fil' })!;
    const image = JSON.parse(out.canvas).objects[1];
    // Shown 800 × 300: scale max(800/1600, 300/1600) = 0.5, a window of 1600 × 600 in the middle.
    expect(image).toMatchObject({ type: 'image', src: 'new.jpg', left: 100, top: 200, scaleX: 0.5, scaleY: 0.5, width: 1600, height: 600, cropX: 0, cropY: 500 });
    expect(image).toMatchObject({ pxmRole: 'image', pxmImageSlot: 1, pxmName: 'Huvudbild', pxmId: 'fresh', pxmImageEffect: 'monochrome' });
    expect(image.filters).toEqual([{ type: 'Grayscale', mode: 'luminosity' }]);
  });

  it('places an inserted logo at 22 % of the width in the bottom-right corner', () => {
    expect(logoPlacement({ w: 1000, h: 1250 }, { width: 440, height: 220 })).toEqual({ scale: 0.5, left: 1000 - 30 - 220, top: 1250 - 30 - 110 });
    expect(profileLogoPlacement({ w: 1000, h: 500 }, { width: 100, height: 100 }).scale).toBeCloseTo(0.5);
    expect(centredFit({ w: 1000, h: 1000 }, { width: 100, height: 50 }, 0.82)).toEqual({ scale: 1, left: 450, top: 475 });
  });
});

describe('slots of a saved template', () => {
  const page = (id: string, objects: unknown[]) => ({ id, name: id, doc: { w: 1080, h: 1080 }, adjust: {} as never, canvas: JSON.stringify({ objects }) });
  const doc = (pages: ReturnType<typeof page>[]) => ({ v: 2, id: 'd', title: 't', kind: 'social', pages, activePageId: pages[0].id }) as DesignDocument;
  const names = { main: 'Huvudbild', numbered: (n: number) => `Bild ${n}` };
  let counter = 0;
  const newId = () => `id${++counter}`;

  it('gives two objects showing the same photo one number, logos none, and counts distinct slots', () => {
    const out = numberTemplateSlots(
      doc([
        page('a', [{ type: 'Image', src: 'same.jpg' }, { type: 'Image', src: 'logo.png', pxmName: 'Min Logga' }, { type: 'Group', objects: [{ type: 'Image', src: 'other.jpg' }] }]),
        page('b', [{ type: 'Image', src: 'same.jpg', pxmName: 'Egen' }, { type: 'Image', src: 'fixed.jpg', pxmImageSlot: 7 }, { type: 'Image', src: 'next.jpg' }]),
      ]),
      names,
      newId,
    );
    const a = JSON.parse(out.document.pages[0].canvas).objects;
    const b = JSON.parse(out.document.pages[1].canvas).objects;
    expect([a[0].pxmImageSlot, a[2].objects[0].pxmImageSlot, b[0].pxmImageSlot, b[1].pxmImageSlot, b[2].pxmImageSlot]).toEqual([1, 2, 1, 7, 8]);
    expect(a[1].pxmImageSlot).toBeUndefined();
    expect([a[0].pxmName, a[2].objects[0].pxmName, b[0].pxmName]).toEqual(['Huvudbild', 'Bild 2', 'Egen']);
    expect(a[0].pxmRole).toBe('image');
    expect(typeof a[0].pxmId).toBe('string');
    expect(out.slots).toBe(4);
  });
});
