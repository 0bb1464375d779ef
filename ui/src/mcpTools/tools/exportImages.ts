// export_images: the pages as numbered PNG or JPEG files through the editor's
// own preset export, with the post text beside them in "bildtext.txt".
import type { AppContext } from '../../appContext';
import { translate } from '../../i18n';
import type { DesignDocument } from '../../project';
import { fullPostText, normalizeSocialPost } from '../../publishing/post';
import type { ToolDefinition } from '../registry';
import { ADDITIVE_EDIT, array, boolean, enumOf, integer, object } from '../schema';
import { MAX_PAGE } from '../shared';
import { ToolError } from '../toolError';
import { fileBaseName } from './reel';

export const CAPTION_FILE = 'bildtext.txt';

/** "Sommar-03" for page 3 of a longer design, "Sommar" for a one-page one. */
export function imageName(title: string, page: number, pageCount: number): string {
  const base = fileBaseName(title, 'Pixmora', true);
  return pageCount > 1 ? `${base}-${String(page).padStart(2, '0')}` : base;
}

/**
 * The caption file's text in the UI language: the post text, the first
 * comment, the alt texts (the post's own, then each saved page's as "Image n"),
 * or null when the post has neither caption nor hashtags.
 */
export function captionFileText(document: DesignDocument, savedPages: readonly number[]): string | null {
  const post = normalizeSocialPost(document.social);
  if (!post || (post.caption.trim() === '' && post.hashtags.length === 0)) return null;
  const parts = [fullPostText(post)];
  if (post.firstComment?.trim()) parts.push(`${translate('system.captionFile.firstComment')}\n${post.firstComment.trim()}`);
  const alt: string[] = [];
  if (post.altText?.trim()) alt.push(post.altText.trim());
  savedPages.forEach((page, i) => {
    const text = post.altTexts?.[document.pages[page - 1].id]?.trim();
    if (text) alt.push(translate('system.captionFile.image', { n: i + 1, text }));
  });
  if (alt.length > 0) parts.push([translate('system.captionFile.altText'), ...alt].join('\n'));
  return `${parts.filter((p) => p.trim() !== '').join('\n\n')}\n`;
}

// Each page is written natively while the next one is drawn, as the editor's own
// export does; the writes stay in page order, one at a time.
async function saveImages(context: AppContext, document: DesignDocument, pages: readonly number[], format: 'png' | 'jpeg', quality: number, folder: string) {
  const files: { page: number; pageId: string; path: string; width: number; height: number; bytes: number }[] = [];
  let writing: Promise<void> = Promise.resolve();
  for (const page of pages) {
    const stored = document.pages[page - 1];
    const [image] = await context.render.pages([stored], { maxEdge: Math.max(stored.doc.w, stored.doc.h) });
    const before = writing;
    writing = (async () => {
      await before;
      const [written] = await context.files.writeImages(folder, [{ name: imageName(document.title, page, document.pages.length), image, format, quality }]);
      files.push({ page, pageId: stored.id, path: written.path, width: written.width, height: written.height, bytes: written.bytes });
    })();
    // A failed write is reported by the final wait, not as a stray rejection.
    writing.catch(() => {});
  }
  await writing;
  return files;
}

export const exportImages: ToolDefinition = {
  name: 'export_images',
  title: 'Save the pages as images',
  description:
    "Saves pages of the open design as numbered PNG or JPEG files (Title-01.png …) in a new dated folder of Pixmora's export folder, drawn by the same renderer as the editor's own export, in the order given. Unless captionFile is false, the caption, hashtags, first comment and alt texts go beside them in bildtext.txt for manual posting.",
  inputSchema: object({
    pages: array(integer('A page number, 1-based.', { minimum: 1, maximum: MAX_PAGE }), 'Pages to save, in this order (default all).', {
      minItems: 1,
      maxItems: 200,
      uniqueItems: true,
    }),
    format: enumOf(['png', 'jpeg'], 'png (default) or jpeg.'),
    quality: integer('JPEG quality, 50–100 (default 92).', { minimum: 50, maximum: 100 }),
    captionFile: boolean('Write bildtext.txt with the post text (default true).'),
  }),
  annotations: { ...ADDITIVE_EDIT, title: 'Save the pages as images' },
  async run(args, context) {
    const live = await context.editor.ensure();
    const document = live.document();
    const count = document.pages.length;
    const pages = (args.pages as number[] | undefined) ?? document.pages.map((_, i) => i + 1);
    const missing = pages.find((p) => p > count);
    if (missing !== undefined) throw new ToolError(`Page ${missing} does not exist; the design has ${count} ${count === 1 ? 'page' : 'pages'}.`);
    const format = (args.format as 'png' | 'jpeg' | undefined) ?? 'png';
    const folder = await context.files.exportFolder(document.title);
    const files = await saveImages(context, document, pages, format, (args.quality as number | undefined) ?? 92, folder);
    const caption = args.captionFile === false ? null : captionFileText(document, pages);
    const captionFile = caption === null ? null : (await context.files.writeFile(folder, CAPTION_FILE, new TextEncoder().encode(caption))).path;
    context.ui.toast(files.length === 1 ? translate('system.ai.imageSaved') : translate('system.ai.imagesSaved', { n: files.length }));
    return {
      result: {
        folder,
        format,
        files,
        captionFile,
        renderer: "Pixmora (Fabric), the same renderer as the editor's own export",
        next: 'Tell the person where the files are. To post directly instead, use publish_to_quarn.',
      },
    };
  },
};
