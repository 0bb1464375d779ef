export { renderPageCanvas, renderPageArea, areaPng, renderPages, surfaceImage, surfacePngImage, canvasPngBytes, readyDocumentFonts, type RenderablePage, type RenderedImage } from './pages';
export { surfacePng } from './pngWriter';
export { contactSheetImage, pageSheetImage, READ_BACK_FAILED } from './contactSheet';
export { mediaResolver, type MediaResolver, type MediaLookup } from './media';
export { createFabricRender, type FabricRender } from './fabricRender';
export { fitScale, scaledSize, contactSheetLayout, fitLabel } from './geometry';
export { reelFrameTime, type ReelVideo } from './reel';
