// The open-editor hook of the finish flow: the document, its pages rendered
// silently, and the post record.
import type { EditorHandle, RenderedPage } from '../../shell/activeEditor';
import type { SocialPost } from '../../project';
import { documentRenderSide } from '../export/rules';
import type { EditorController } from './EditorController';
import type { RenderedPageImage } from './types';

const PLAIN_COLOUR = /^(#[0-9a-f]{3}|#[0-9a-f]{6}|rgba?\(\s*\d+(\.\d+)?%?\s*,\s*\d+(\.\d+)?%?\s*,\s*\d+(\.\d+)?%?\s*(,\s*(1|1\.0*|100%)\s*)?\))$/i;

/** A page canvas's background when it is one plain opaque colour, else null. */
export function plainBackground(canvasJson: string): string | null {
  try {
    const bg = (JSON.parse(canvasJson) as { background?: unknown }).background;
    return typeof bg === 'string' && PLAIN_COLOUR.test(bg.trim()) ? bg.trim() : null;
  } catch {
    return null;
  }
}

export function finishHook(editor: EditorController): Omit<EditorHandle, 'operations'> {
  return {
    getDocument: () => editor.captureDocument({ full: true }),
    renderPages: async (signal?: AbortSignal): Promise<RenderedPage[]> => {
      const rendered = (p: RenderedPageImage): RenderedPage => {
        const page = editor.pages.find((x) => x.id === p.pageId);
        return { pageId: p.pageId, width: p.width, height: p.height, src: p.dataUrl, background: page ? plainBackground(page.canvas) : null };
      };
      const pages = await editor.renderAllPages(documentRenderSide, false, signal);
      return pages.map(rendered);
    },
    setSocial: (social: unknown) => editor.setSocial((social as SocialPost | null) ?? null),
  };
}
