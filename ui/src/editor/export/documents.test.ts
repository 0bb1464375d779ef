import { describe, expect, it } from 'vitest';
import JSZip from 'jszip';
import { buildPptx, bytesToBase64, dataUrlBytes, splitPlanes } from './documents';

describe('the planes of a PDF page', () => {
  it('keeps colour apart and drops the alpha plane of an opaque page', () => {
    const { rgb, alpha } = splitPlanes(new Uint8ClampedArray([10, 20, 30, 255, 40, 50, 60, 255]));
    expect([...rgb]).toEqual([10, 20, 30, 40, 50, 60]);
    expect(alpha).toBeNull();
  });

  it('gives a see-through page its alpha plane', () => {
    expect([...splitPlanes(new Uint8ClampedArray([1, 2, 3, 255, 4, 5, 6, 0])).alpha!]).toEqual([255, 0]);
  });

  it('round-trips bytes through base64 in slices larger than one call may take', () => {
    const bytes = new Uint8Array(200_000).map((_, i) => (i * 31) & 255);
    expect(dataUrlBytes(`data:application/pdf;base64,${bytesToBase64(bytes)}`)).toEqual(bytes);
  });
});

describe('the PowerPoint package', () => {
  it("puts each page's own picture bytes on its slide", async () => {
    const pictures = [new Uint8Array([137, 80, 78, 71, 1, 1, 1]), new Uint8Array(5000).map((_, i) => (i * 7) & 255)];
    const pages = pictures.map((p, i) => ({ dataUrl: `data:image/png;base64,${bytesToBase64(p)}`, width: 1080, height: 1350, name: `Sida ${i + 1}` }));
    const zip = await JSZip.loadAsync(await buildPptx(pages, 'Deck'));
    for (const [i, picture] of pictures.entries()) {
      const rels = await zip.file(`ppt/slides/_rels/slide${i + 1}.xml.rels`)!.async('string');
      const target = /Target="\.\.\/media\/([^"]+)"/.exec(rels)![1];
      expect(await zip.file(`ppt/media/${target}`)!.async('uint8array')).toEqual(picture);
    }
  });
});
