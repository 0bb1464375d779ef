import { beforeEach, describe, expect, it } from 'vitest';
import type { ImageToWrite } from '../../appContext/files';
import { setLanguage } from '../../i18n';
import type { DesignDocument, DesignPage } from '../../project';
import { captionFileText, imageName } from './exportImages';
import { callTool, designWith, fakeLiveEditor, kitContext, pageWith } from './testKit';

beforeEach(() => setLanguage('en'));

const pages = (n: number) => Array.from({ length: n }, (_, i) => pageWith(i + 1, [], { doc: { w: 1080, h: i === 1 ? 1920 : 1350 } }));
const FOLDER = '/home/ann/Downloads/Pixmora/Sommar 2026-12-19 1300';

function setUp(document: DesignDocument) {
  const toasts: string[] = [];
  const rendered: [string, number][] = [];
  const images: [string, ImageToWrite][] = [];
  const files: [string, string, string][] = [];
  const context = kitContext(fakeLiveEditor(document), {
    extra: {
      ui: { toast: (t: string) => toasts.push(t), confirmPrivateCopy: async () => true },
      render: {
        pages: async (list, { maxEdge }) => {
          rendered.push(...list.map((p) => [(p as DesignPage).id, maxEdge] as [string, number]));
          return list.map((p) => ({ data: 'png', mimeType: 'image/png', width: p.doc.w, height: p.doc.h }));
        },
        contactSheet: async () => ({ data: '', mimeType: 'image/png', width: 1, height: 1 }),
        pageSheet: async () => ({ data: '', mimeType: 'image/png', width: 1, height: 1 }),
        reelFrames: async () => [],
        reelVideo: async () => {
          throw new Error('no films');
        },
      },
      files: {
        exportFolder: async () => FOLDER,
        writeImages: async (folder, items) =>
          items.map((item) => {
            images.push([folder, item]);
            return { path: `${folder}/${item.name}.${item.format === 'png' ? 'png' : 'jpg'}`, width: item.image.width, height: item.image.height, bytes: 100 };
          }),
        writeFile: async (folder, name, bytes) => {
          files.push([folder, name, new TextDecoder().decode(bytes)]);
          return { path: `${folder}/${name}`, bytes: bytes.length };
        },
      },
    },
  });
  return { context, toasts, rendered, images, files };
}

describe('image names', () => {
  it.each<[string, number, number, string]>([
    ['Sommar', 3, 5, 'Sommar-03'],
    ['Sommar', 1, 1, 'Sommar'],
    ['  Höst:   5 tips / "bästa" \u0007 ', 12, 20, 'Höst- 5 tips - -bästa- --12'],
    ['/:*?', 1, 1, '-'],
    ['   ', 2, 2, 'Pixmora-02'],
    ['x'.repeat(70), 1, 2, `${'x'.repeat(60)}-01`],
  ])('names page %#', (title, page, count, name) => {
    expect(imageName(title, page, count)).toBe(name);
  });
});

describe('the caption file', () => {
  const post = (social: Record<string, unknown>) => designWith(pages(3), { social: social as DesignDocument['social'] });

  it('holds the post text, the first comment and the alt texts of the saved pages, in the UI language', () => {
    const document = post({ caption: 'Sol och bad #sommar', hashtags: ['sommar', 'bad'], firstComment: 'Länk i bio', altText: 'Tre bilder från stranden', altTexts: { p1: 'Sand', p3: 'Hav' } });
    expect(captionFileText(document, [3, 2, 1])).toBe(
      'Sol och bad #sommar\n\n#bad\n\nFirst comment:\nLänk i bio\n\nAlt text:\nTre bilder från stranden\nImage 1: Hav\nImage 3: Sand\n',
    );
    setLanguage('sv');
    expect(captionFileText(document, [1])).toContain('Första kommentar:\nLänk i bio');
  });

  it.each<[string, Record<string, unknown> | undefined, string | null]>([
    ['no post package', undefined, null],
    ['only alt texts', { caption: ' ', hashtags: [], altTexts: { p1: 'Sand' } }, null],
    ['only hashtags', { caption: '', hashtags: ['sommar'] }, '#sommar\n'],
  ])('with %s', (_what, social, text) => {
    expect(captionFileText(social ? post(social) : designWith(pages(3)), [1, 2, 3])).toBe(text);
  });
});

describe('export_images', () => {
  it('saves the given pages in order at their own size, then the caption file', async () => {
    const { context, toasts, rendered, images, files } = setUp(designWith(pages(5), { title: 'Sommar', social: { caption: 'Hej', hashtags: [] } }));
    const answer = await callTool('export_images', { pages: [3, 2], format: 'jpeg', quality: 80 }, context);
    expect(answer.isError).toBeUndefined();
    expect(rendered).toEqual([['p3', 1350], ['p2', 1920]]);
    expect(images.map(([folder, item]) => [folder, item.name, item.format, item.quality])).toEqual([
      [FOLDER, 'Sommar-03', 'jpeg', 80],
      [FOLDER, 'Sommar-02', 'jpeg', 80],
    ]);
    expect(files).toEqual([[FOLDER, 'bildtext.txt', 'Hej\n']]);
    expect(answer.result).toMatchObject({
      folder: FOLDER,
      format: 'jpeg',
      files: [
        { page: 3, pageId: 'p3', path: `${FOLDER}/Sommar-03.jpg`, width: 1080, height: 1350, bytes: 100 },
        { page: 2, pageId: 'p2', path: `${FOLDER}/Sommar-02.jpg`, width: 1080, height: 1920, bytes: 100 },
      ],
      captionFile: `${FOLDER}/bildtext.txt`,
      renderer: "Pixmora (Fabric), the same renderer as the editor's own export",
    });
    expect(toasts).toEqual(['2 images were saved in order.']);
  });

  it('saves a one-page design as PNG at quality 92 under the bare title, without a caption file when asked', async () => {
    const { context, toasts, images, files } = setUp(designWith(pages(1), { title: 'Sommar', social: { caption: 'Hej', hashtags: [] } }));
    const answer = await callTool('export_images', { captionFile: false }, context);
    expect(images.map(([, item]) => [item.name, item.format, item.quality])).toEqual([['Sommar', 'png', 92]]);
    expect(files).toEqual([]);
    expect(answer.result.captionFile).toBeNull();
    expect(toasts).toEqual(['The image was saved.']);
  });

  it('reports a write that fails, with the pages after it left unwritten', async () => {
    const { context, images, toasts } = setUp(designWith(pages(3), { title: 'Sommar' }));
    const write = context.files.writeImages;
    context.files.writeImages = async (folder, items) => {
      if (items[0].name === 'Sommar-02') throw new Error('"Sommar-02" could not be saved (err.write).');
      return write(folder, items);
    };
    const answer = await callTool('export_images', {}, context);
    expect(answer.isError).toBe(true);
    expect(answer.text).toContain('"Sommar-02" could not be saved (err.write).');
    expect(images.map(([, item]) => item.name)).toEqual(['Sommar-01']);
    expect(toasts).toEqual([]);
  });

  it('refuses a page past the end before saving anything', async () => {
    const { context, images } = setUp(designWith(pages(2)));
    expect((await callTool('export_images', { pages: [1, 5] }, context)).text).toBe('Page 5 does not exist; the design has 2 pages.');
    expect(images).toEqual([]);
  });
});
