// The renderer tools draw designs with: pages, contact sheets.
import { contactSheetImage } from './contactSheet';
import type { MediaResolver } from './media';
import { renderPages, type RenderablePage, type RenderedImage } from './pages';

export interface FabricRender {
  pages(pages: readonly RenderablePage[], options: { maxEdge: number; signal?: AbortSignal }): Promise<RenderedImage[]>;
  contactSheet(images: readonly RenderedImage[], labels: readonly (string | null | undefined)[], options: { maxWidth: number }): Promise<RenderedImage>;
}

export function createFabricRender(_resolveMedia: MediaResolver): FabricRender {
  return {
    pages: (pages, { maxEdge, signal }) => renderPages(pages, maxEdge, signal),
    contactSheet: (images, labels, { maxWidth }) => contactSheetImage(images, labels, maxWidth),
  };
}
