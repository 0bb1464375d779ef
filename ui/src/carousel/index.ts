// The carousel's faces for system families some looks name.
import './substitute-fonts.css';

export * from './draft';
export * from './work';
export * from './snapshot';
export * from './build';
export * from './templates';
export { CAROUSEL_STYLES, CORE_LOOKS, carouselStyle, styleName, styleNote, type CarouselStyle } from './looks/registry';
export { corePalette, lookPalette, onColor, type CarouselBrand, type CorePalette, type LookPalette } from './looks/palette';
export { classifyPage, listLines, type PageKind } from './looks/classify';
export { layoutBand, type BandBlock, type BandFrame, type BandResult } from './looks/band';
export { photoStandIn, type PhotoStandIn } from './looks/pieces';
export type { ComposeInput } from './looks/context';
