import { afterEach, describe, expect, it } from 'vitest';
import { setLanguage } from '../i18n';
import { NEUTRAL_ADJUST, type DesignDocument } from '../project/model';
import {
  deliveryContentHash,
  fitInFrame,
  isoTime,
  pageBackground,
  prepareDelivery,
  sha256Hex,
  shapeName,
  type DeliveryAsset,
  type DeliveryRuntime,
  type DeliveryRaster,
} from './delivery';

afterEach(() => setLanguage('sv'));

// Stands in for the web view and the native commands: each JPEG is a few bytes
// that name what was composed, so equal input gives equal files.
function fakeRuntime(options: { jpegBytes?: (raster: DeliveryRaster) => number; videoBytes?: number } = {}) {
  const writes: { key: string; names: string[] }[] = [];
  const composed: { pageId: string; frame: string; background: string | null }[] = [];
  const runtime: DeliveryRuntime = {
    renderDocument: async (doc) =>
      doc.pages.map((p) => ({ pageId: p.id, width: p.doc.w, height: p.doc.h, src: `data:image/png;base64,${p.id}` })),
    composeJpeg: async (raster, frame, background) => {
      composed.push({ pageId: raster.pageId, frame: `${frame.width}x${frame.height}`, background });
      const text = `\u00ff\u00d8\u00ff ${raster.src} ${frame.width}x${frame.height} ${background}`;
      const bytes = new Uint8Array(Math.max(text.length, options.jpegBytes?.(raster) ?? 0));
      for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i) & 0xff;
      return bytes;
    },
    writeMedia: async (key, files) => {
      writes.push({ key, names: files.map((f) => f.name) });
      return files.map((f) => `/cache/kestro-deliveries/${key}/${f.name}`);
    },
    stageVideo: async (path) => ({ path: `/cache/kestro-deliveries/abc/video.mp4`, bytes: options.videoBytes ?? 5000, sha256: 'f'.repeat(64) + path.length }),
    fileSrc: (path) => `asset://localhost${path}`,
  };
  return { runtime, writes, composed };
}

function design(sizes: [number, number][], extra: { background?: string; title?: string } = {}): DesignDocument {
  const pages = sizes.map(([w, h], i) => ({
    id: `p${i + 1}`,
    name: `Page ${i + 1}`,
    doc: { w, h },
    adjust: { ...NEUTRAL_ADJUST },
    canvas: JSON.stringify({ version: '7.4.0', objects: [], background: extra.background ?? '#224466' }),
  }));
  return { v: 2, id: 'doc-1', title: extra.title ?? 'Sommar', kind: 'social', pages, activePageId: 'p1' };
}

const doc = (sizes: [number, number][], extra?: { background?: string; title?: string }): DeliveryAsset => ({
  kind: 'document',
  document: design(sizes, extra),
});
const codes = (p: { blockers: { code: string }[] }) => p.blockers.map((b) => b.code);
const square = [1080, 1080] as [number, number];
const feed = [1080, 1350] as [number, number];
const story = [1080, 1920] as [number, number];

describe('shapes', () => {
  it.each([
    [1080, 1080, { x: 0, y: 135, width: 1080, height: 1080 }],
    [1080, 1350, { x: 0, y: 0, width: 1080, height: 1350 }],
    [1920, 1080, { x: 0, y: 371, width: 1080, height: 608 }],
    [0, 0, { x: 0, y: 135, width: 1080, height: 1080 }],
  ])('fits %i × %i into the feed frame', (w, h, fit) => {
    expect(fitInFrame(w, h, { width: 1080, height: 1350 })).toMatchObject(fit);
  });

  it.each([
    [1080, 1440, '3:4'],
    [1080, 1080, '1:1'],
    [1080, 1350, '4:5'],
    [1920, 1080, '16:9'],
    [1910, 1000, '1.91:1'],
    [1000, 700, '1000 × 700'],
  ])('names %i × %i %s', (w, h, name) => expect(shapeName(w, h)).toBe(name));

  it.each([
    ['{"background":" #abc "}', '#abc'],
    ['{"background":"#a1b2c3"}', '#a1b2c3'],
    ['{"background":"rgb(1, 2, 3)"}', 'rgb(1, 2, 3)'],
    ['{"background":"rgba(1,2,3,1.0)"}', 'rgba(1,2,3,1.0)'],
    ['{"background":"rgba(1,2,3,100%)"}', 'rgba(1,2,3,100%)'],
    ['{"background":"rgba(1,2,3,0.5)"}', null],
    ['{"background":"transparent"}', null],
    ['{"background":{"type":"linear","colorStops":[]}}', null],
    ['{"background":"#abcd"}', null],
    ['not json', null],
    ['null', null],
  ])('reads the page background of %s', (json, colour) => expect(pageBackground(json)).toBe(colour));

  it.each([
    [null, null],
    ['', null],
    ['tomorrow', null],
    ['2026-12-24T09:00:00+01:00', '2026-12-24T08:00:00.000Z'],
    [Date.UTC(2026, 0, 2), '2026-01-02T00:00:00.000Z'],
  ])('isoTime(%j) is %j', (value, iso) => expect(isoTime(value)).toBe(iso));

  it('hashes text as UTF-8', async () => {
    expect(await sha256Hex('abc')).toBe('ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad');
    expect(await sha256Hex('å')).toBe(await sha256Hex(new Uint8Array([0xc3, 0xa5])));
  });
});

describe('prepareDelivery of pages', () => {
  it('gives one square page the feed frame, its background in the bars and the containment warning', async () => {
    setLanguage('en');
    const { runtime, writes, composed } = fakeRuntime();
    const p = await prepareDelivery(doc([square]), { caption: 'Hej' }, { runtime });
    expect(p.format).toBe('post');
    expect(p.items).toHaveLength(1);
    expect(p.items[0]).toMatchObject({ kind: 'image', width: 1080, height: 1350, pageId: 'p1' });
    expect(composed).toEqual([{ pageId: 'p1', frame: '1080x1350', background: '#224466' }]);
    expect(writes).toEqual([{ key: expect.stringMatching(/^[0-9a-f]{24}$/), names: ['01.jpg'] }]);
    expect(p.items[0].path).toBe(`/cache/kestro-deliveries/${writes[0].key}/01.jpg`);
    expect(p.warnings).toEqual([
      "The image is 1:1 and is sent as 4:5 with the page's background color around it. Nothing is cropped.",
    ]);
    expect(p.blockers).toEqual([]);
    expect(p).toMatchObject({ version: 1, title: 'Sommar', documentId: 'doc-1', caption: 'Hej', accountId: null, scheduledAt: null });
    expect(p.contentHash).toMatch(/^[0-9a-f]{64}$/);
  });

  it('takes the edge colour when the background is not opaque', async () => {
    const { runtime, composed } = fakeRuntime();
    await prepareDelivery(doc([square], { background: 'transparent' }), null, { runtime });
    expect(composed[0].background).toBeNull();
  });

  it.each([
    ['three story pages', [story, story, story], undefined, 'story', 1, ['story_one_page']],
    ['a 4:5 page as a story', [feed], 'story', 'story', 1, []],
    ['twelve pages', Array(12).fill(feed), undefined, 'carousel', 10, ['too_many_pages']],
    ['twenty-one pages', Array(21).fill(feed), undefined, 'carousel', 10, ['too_many_pages_app']],
    ['pages for a reel', [feed, feed], 'reel', 'carousel', 2, ['reel_requires_video']],
    ['two feed pages', [feed, feed], undefined, 'carousel', 2, []],
  ] as const)('%s', async (_name, sizes, format, expected, composedCount, blockerCodes) => {
    const { runtime, composed } = fakeRuntime();
    const p = await prepareDelivery(doc([...sizes] as [number, number][]), { caption: 'x', format }, { runtime });
    expect(p.format).toBe(expected);
    expect(composed).toHaveLength(composedCount);
    expect(p.items.every((i) => i.width === 1080 && i.height === (expected === 'story' ? 1920 : 1350))).toBe(true);
    expect(codes(p)).toEqual(blockerCodes);
  });

  it('counts the pages in the too-many blocker', async () => {
    setLanguage('en');
    const { runtime } = fakeRuntime();
    const p = await prepareDelivery(doc(Array(14).fill(feed)), null, { runtime });
    expect(p.blockers[0].message).toMatch(/^14 pages\. Instagram takes at most 10 images/);
  });

  it('blocks nothing to send, and a page still too large at the lowest quality', async () => {
    const empty = await prepareDelivery({ kind: 'images', pages: [] }, null, { runtime: fakeRuntime().runtime });
    expect(codes(empty)).toEqual(['empty']);
    expect(empty).toMatchObject({ format: 'post', items: [], title: 'Pixmora' });

    const { runtime } = fakeRuntime({ jpegBytes: (r) => (r.pageId === 'p2' ? 8388609 : 0) });
    setLanguage('en');
    const big = await prepareDelivery(doc([feed, feed]), null, { runtime });
    expect(big.blockers).toEqual([{ code: 'image_too_large', message: 'Page 2 came out larger than 8 MB. Simplify the page or try again.' }]);
  });

  it('gives the same pages the same folder, names and hash; another account changes only the hash', async () => {
    const a = fakeRuntime();
    const b = fakeRuntime();
    const post = { caption: 'Sol #sommar', hashtags: ['strand'] };
    const first = await prepareDelivery(doc([feed, feed, feed]), post, { runtime: a.runtime, accountId: 'ig-1' });
    const again = await prepareDelivery(doc([feed, feed, feed]), post, { runtime: b.runtime, accountId: 'ig-1' });
    const other = await prepareDelivery(doc([feed, feed, feed]), post, { runtime: b.runtime, accountId: 'ig-2' });
    expect(b.writes[0]).toEqual(a.writes[0]);
    expect(a.writes[0].names).toEqual(['01.jpg', '02.jpg', '03.jpg']);
    expect(again.contentHash).toBe(first.contentHash);
    expect(other.items).toEqual(first.items);
    expect(other.contentHash).not.toBe(first.contentHash);
    const later = await deliveryContentHash(first, { accountId: 'ig-1', scheduledAt: '2027-01-01T10:00:00Z' });
    expect(later).not.toBe(first.contentHash);
  });

  it('hashes ten elements, and a collaborator adds the eleventh', async () => {
    const { runtime } = fakeRuntime();
    const plain = await prepareDelivery(doc([feed]), { caption: ' Hej ', hashtags: ['a'] }, { runtime, accountId: 'ig' });
    const parts = ['pixmora-delivery/1', plain.items.map((i) => i.sha256), null, 'Hej', ['a'], [''], '', 'post', 'ig', null];
    expect(plain.contentHash).toBe(await sha256Hex(JSON.stringify(parts)));
    const withCollaborator = await prepareDelivery(doc([feed]), { caption: ' Hej ', hashtags: ['a'], collaborators: ['anna.b'] }, { runtime, accountId: 'ig' });
    expect(withCollaborator.contentHash).toBe(await sha256Hex(JSON.stringify([...parts, ['collaborators', ['anna.b']]])));
  });

  it.each([
    ['the post alt text goes to every image', { altText: ' Hav ' }, [feed, feed], ['Hav', 'Hav'], [], []],
    ['one page text goes to every image, with a note', { altTexts: { p1: 'Hav' } }, [feed, feed], ['Hav', 'Hav'], ['altTextAllImages'], []],
    ['two different page texts block', { altTexts: { p1: 'Hav', p2: 'Sand' } }, [feed, feed], ['', ''], [], ['per_item_alt_text_unsupported']],
    ['a story drops the alt text', { altText: 'Hav' }, [story], [''], ['noAltTextStories'], []],
  ] as const)('%s', async (_name, extra, sizes, altTexts, warningKeys, blockerCodes) => {
    setLanguage('en');
    const { runtime } = fakeRuntime();
    const p = await prepareDelivery(doc([...sizes] as [number, number][]), { caption: 'x', ...extra }, { runtime });
    expect(p.altTexts).toEqual(altTexts);
    expect(codes(p)).toEqual(blockerCodes);
    const expected = { altTextAllImages: 'The alt text goes with every image in the carousel.', noAltTextStories: "Instagram has no alt text for stories. It isn't sent." };
    expect(p.warnings).toEqual(warningKeys.map((k) => expected[k]));
  });

  it('drops the comment and collaborators of a story, and blocks a fourth collaborator elsewhere', async () => {
    const { runtime } = fakeRuntime();
    const s = await prepareDelivery(doc([story]), { caption: 'x', firstComment: ' Första ', collaborators: ['a', 'b'] }, { runtime });
    expect(s.social.firstComment).toBeUndefined();
    expect(s.social.collaborators).toBeUndefined();
    expect(s.warnings).toHaveLength(2);
    const f = await prepareDelivery(doc([feed]), { caption: 'x', firstComment: ' Första ', collaborators: ['a', 'b', 'c', 'd'] }, { runtime });
    expect(f.social.firstComment).toBe('Första');
    expect(codes(f)).toContain('too_many_collaborators');
    expect(codes(f)).toContain('social_invalid');
  });

  it.each([
    ['an empty title takes the design title', doc([feed], { title: 'Summer' }), '  ', 'Summer'],
    ['no title for images is the product name', { kind: 'images', pages: [{ pageId: 'a', path: '/p/a.png', width: 1080, height: 1350 }] }, undefined, 'Pixmora'],
    ['a long title is cut', doc([feed]), 'x'.repeat(250), 'x'.repeat(200)],
  ] as const)('%s', async (_name, asset, title, expected) => {
    const p = await prepareDelivery(asset as DeliveryAsset, null, { runtime: fakeRuntime().runtime, title });
    expect(p.title).toBe(expected);
  });

  it('loads page images of an images asset through the file URL with no background', async () => {
    const { runtime, composed } = fakeRuntime();
    const p = await prepareDelivery({ kind: 'images', pages: [{ pageId: 'a', path: '/p/a.png', width: 1080, height: 1350 }] }, null, { runtime });
    expect(composed).toEqual([{ pageId: 'a', frame: '1080x1350', background: null }]);
    expect(p.documentId).toBeUndefined();
  });

  it('keeps the cloud project and the schedule it hashed for', async () => {
    const p = await prepareDelivery(doc([feed]), null, {
      runtime: fakeRuntime().runtime,
      project: { id: 'proj', revision: 7 },
      scheduledAt: '2027-03-01T12:00:00+01:00',
    });
    expect(p).toMatchObject({ projectId: 'proj', projectRevision: 7, scheduledAt: '2027-03-01T11:00:00.000Z' });
  });
});

describe('prepareDelivery of a video', () => {
  const video = (durationSec: number, width = 1080, height = 1920): DeliveryAsset => ({
    kind: 'video',
    path: '/films/a.mp4',
    durationSec,
    width,
    height,
    coverPath: '/films/a-cover.jpg',
  });

  it.each([
    [2.5, 1080, 1920, ['video_too_short'], 0],
    [0, 1080, 1920, [], 0],
    [91, 1080, 1920, ['video_too_long'], 0],
    [30, 1920, 1080, [], 1],
  ])('%s s at %i × %i', async (seconds, w, h, blockerCodes, warnings) => {
    const p = await prepareDelivery(video(seconds, w, h), null, { runtime: fakeRuntime().runtime });
    expect(p.format).toBe('reel');
    expect(codes(p)).toEqual(blockerCodes);
    expect(p.warnings).toHaveLength(warnings);
    expect(p.durationSec).toBe(seconds);
  });

  it('stages the film, writes the cover under its own hash, and blocks a film over 1 GiB', async () => {
    setLanguage('en');
    const { runtime, writes, composed } = fakeRuntime({ videoBytes: 1610612736 });
    const p = await prepareDelivery(video(20), { caption: 'Reel' }, { runtime });
    expect(p.items).toEqual([{ kind: 'video', path: '/cache/kestro-deliveries/abc/video.mp4', width: 1080, height: 1920, bytes: 1610612736, sha256: expect.any(String) }]);
    expect(composed).toEqual([{ pageId: 'cover', frame: '1080x1920', background: null }]);
    expect(writes).toEqual([{ key: `cover-${p.cover!.sha256.slice(0, 24)}`, names: ['cover.jpg'] }]);
    expect(p.cover).toMatchObject({ kind: 'image', width: 1080, height: 1920 });
    expect(p.blockers).toEqual([{ code: 'video_too_large', message: 'The video is 1536 MB. Kestro takes at most 1 GB. Make it shorter.' }]);
  });

  it('has no cover as a story', async () => {
    const { runtime, writes } = fakeRuntime();
    const p = await prepareDelivery(video(10), { caption: 'x', format: 'story' }, { runtime });
    expect(p.format).toBe('story');
    expect(p.cover).toBeNull();
    expect(writes).toEqual([]);
  });
});
