import { describe, expect, it } from 'vitest';
import { createDocumentWriter } from './documentJson';
import { createDocument, createPage, type DesignDocument } from './model';

const long = (seed: string) => `data:image/jpeg;base64,${seed.repeat(70_000)}`;
const page = (id: string, photo: string, extra: Record<string, unknown> = {}) => ({
  ...createPage({ w: 1080, h: 1350 }, JSON.stringify({ objects: [{ type: 'image', src: photo }, { type: 'textbox', text: `"${id}" \\ \u2028 ✓ 🙂` }] })),
  id,
  ...extra,
});
const design = (...pages: ReturnType<typeof page>[]): DesignDocument => ({ ...createDocument(pages[0], 'Höst "citat" pxm-canvas-0-', 'social'), pages });

describe('a design written from the texts of its last writing', () => {
  const a = page('a', long('QUJD'), { thumbnail: 'data:image/png;base64,AAAA' });
  const b = page('b', long('REVG'));
  const small = page('s', 'blob:app://localhost/x');
  // Each design written after the one before it, by one writer.
  const steps: [string, DesignDocument][] = [
    ['the first writing', design(a, b, small)],
    ['the same design again', design(a, b, small)],
    ['a page changed', design(a, page('b', long('WFla')), small)],
    ['pages in another order', design(small, page('b', long('WFla')), a)],
    ['a page that stands twice', design(a, a)],
    ['a page removed', design(a)],
    ['only short pages', design(small)],
    ['long pages once more', design(b, a)],
    ['a title that writes like a mark', { ...design(a, b), title: `"pxm-canvas-0-"`, social: { caption: '\\"x' } } as DesignDocument],
  ];

  it('is always the text JSON.stringify writes, at once or in slices, in any mix', async () => {
    const write = createDocumentWriter();
    for (const [what, document] of steps) expect(write.now(document), what).toBe(JSON.stringify(document));
    for (const [what, document] of steps) expect(await write.sliced(document), what).toBe(JSON.stringify(document));
    // A writing at once while a sliced one waits between its pages.
    const waiting = write.sliced(steps[3][1]);
    expect(write.now(steps[2][1])).toBe(JSON.stringify(steps[2][1]));
    expect(await waiting).toBe(JSON.stringify(steps[3][1]));
    expect(write.now(steps[7][1])).toBe(JSON.stringify(steps[7][1]));
  });
});
