import { describe, expect, it } from 'vitest';
import { createDocument, createPage } from './model';
import { createTextCourier, createTextStore, KEPT_TEXT_MIN_CHARS, type KeepMessage } from './keptTexts';
import { serialiseParts, type SerialiseRequest } from './serialise';

// A page with its photo inline: a canvas text far longer than the request's own.
const inlinePage = (seed: string) => {
  const data = `data:image/jpeg;base64,${seed.repeat(KEPT_TEXT_MIN_CHARS / seed.length + 1)}`;
  return createPage({ w: 1080, h: 1350 }, JSON.stringify({ objects: [{ type: 'image', src: data }, { type: 'textbox', text: `Sida "${seed}" \\ ✓` }] }));
};

/** A courier and the worker's store joined by a channel that records what it carried. */
function channel() {
  const store = createTextStore();
  const carried: KeepMessage[] = [];
  const courier = createTextCourier(async (message) => {
    carried.push(message);
    store.keep(message);
  });
  return { store, carried, courier, hand: async (request: SerialiseRequest) => store.unwire(await courier.wire(request)) };
}

describe('large texts of a save handed to the worker once', () => {
  const pages = [inlinePage('QUJD'), inlinePage('REVG'), createPage({ w: 100, h: 100 })];
  const png = `data:image/png;base64,${'UE5H'.repeat(KEPT_TEXT_MIN_CHARS)}`;
  const request = (document = { ...createDocument(pages[0], 'Höst', 'social'), pages }): SerialiseRequest => ({
    document,
    images: { 'blob:p': png, 'blob:small': 'data:image/png;base64,AAAA', 'app://localhost/.held/d/n.jpg': { held: 'd/n.jpg' } },
  });

  it('reads back as the very request, and a design saved again hands over none of its texts', async () => {
    const { carried, hand } = channel();
    const saved = request();
    expect(await hand(saved)).toEqual(saved);
    // Two long pages and the long image; the short page and image travel inside the request.
    expect(carried.map((m) => m.text.length)).toEqual([pages[0].canvas.length, pages[1].canvas.length, png.length]);
    carried.length = 0;
    const again = request();
    expect(await hand(again)).toEqual(again);
    expect(carried).toEqual([]);
  });

  it('hands over only the page that changed, and the worker lets go of the text it replaced', async () => {
    const { carried, hand, store } = channel();
    await hand(request());
    carried.length = 0;
    const edited = inlinePage('WFla');
    const next = request({ ...createDocument(pages[0], 'Höst', 'social'), pages: [pages[0], edited, pages[2]] });
    const read = await hand(next);
    expect(read).toEqual(next);
    expect(carried.map((m) => m.text)).toEqual([edited.canvas]);
    // Its parts are the same bytes as those of the request as the page made it.
    const parts = (r: SerialiseRequest) => serialiseParts(r, () => new ArrayBuffer(0), 1 << 20, () => '').chunks.map((c) => [...new Uint8Array(c)]);
    expect(parts(read)).toEqual(parts(next));
    // The old second page is gone from the worker: a request naming it fails instead of writing stale text.
    expect(() => store.unwire({ ...read, document: next.document, canvases: [null, 2, null], images: {}, live: [] })).toThrow('not handed over');
  });

  it('hands everything over again once the worker has let go', async () => {
    const { carried, hand, courier, store } = channel();
    await hand(request());
    courier.forget();
    store.forget();
    carried.length = 0;
    const again = request();
    expect(await hand(again)).toEqual(again);
    expect(carried).toHaveLength(3);
  });

  it('hands a text that stands twice over once', async () => {
    const { carried, hand } = channel();
    const twice = request({ ...createDocument(pages[0], 'Höst', 'social'), pages: [pages[0], { ...pages[0], id: 'copy' }] });
    expect(await hand(twice)).toEqual(twice);
    expect(carried.filter((m) => m.text === pages[0].canvas)).toHaveLength(1);
  });
});
