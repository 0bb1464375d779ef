// The renderer tools draw designs with: pages, contact sheets, reel frames and whole reels.
import type { DesignDocument } from '../project/model';
import { contactSheetImage } from './contactSheet';
import type { MediaResolver } from './media';
import { renderPages, type RenderablePage, type RenderedImage } from './pages';
import { reelFrames, reelVideo, type ReelVideo } from './reel';

export interface FabricRender {
  pages(pages: readonly RenderablePage[], options: { maxEdge: number; signal?: AbortSignal }): Promise<RenderedImage[]>;
  contactSheet(images: readonly RenderedImage[], labels: readonly (string | null | undefined)[], options: { maxWidth: number }): Promise<RenderedImage>;
  reelFrames(document: DesignDocument, times: readonly number[], options: { maxEdge: number }): Promise<RenderedImage[]>;
  reelVideo(document: DesignDocument): Promise<ReelVideo>;
}

export function createFabricRender(resolveMedia: MediaResolver): FabricRender {
  return {
    pages: (pages, { maxEdge, signal }) => renderPages(pages, maxEdge, signal),
    contactSheet: (images, labels, { maxWidth }) => contactSheetImage(images, labels, maxWidth),
    reelFrames: (document, times, { maxEdge }) => reelFrames(document, times, maxEdge, resolveMedia),
    reelVideo: (document) => reelVideo(document, resolveMedia),
  };
}
