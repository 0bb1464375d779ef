// The renderer tools draw designs with: pages, contact sheets, reel frames and whole reels.
import type { DesignDocument } from '../project/model';
import { contactSheetImage, pageSheetImage } from './contactSheet';
import type { MediaResolver } from './media';
import { renderPages, type RenderablePage, type RenderedImage } from './pages';
import { reelFrames, reelVideo, type ReelVideo } from './reel';

export interface FabricRender {
  pages(pages: readonly RenderablePage[], options: { maxEdge: number; signal?: AbortSignal }): Promise<RenderedImage[]>;
  contactSheet(images: readonly RenderedImage[], labels: readonly (string | null | undefined)[], options: { maxWidth: number }): Promise<RenderedImage>;
  /** The contact sheet of `pages` drawn at `maxEdge`: the sheet of their `pages` images, drawn without encoding each. */
  pageSheet(
    pages: readonly RenderablePage[],
    labels: readonly (string | null | undefined)[],
    options: { maxEdge: number; maxWidth: number; signal?: AbortSignal },
  ): Promise<RenderedImage>;
  reelFrames(document: DesignDocument, times: readonly number[], options: { maxEdge: number }): Promise<RenderedImage[]>;
  reelVideo(document: DesignDocument): Promise<ReelVideo>;
}

export function createFabricRender(resolveMedia: MediaResolver): FabricRender {
  return {
    pages: (pages, { maxEdge, signal }) => renderPages(pages, maxEdge, signal),
    contactSheet: (images, labels, { maxWidth }) => contactSheetImage(images, labels, maxWidth),
    pageSheet: (pages, labels, options) => pageSheetImage(pages, labels, options),
    reelFrames: (document, times, { maxEdge }) => reelFrames(document, times, maxEdge, resolveMedia),
    reelVideo: (document) => reelVideo(document, resolveMedia),
  };
}
