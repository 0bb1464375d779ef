export {
  builtInFontFaces,
  collectCanvasFaces,
  fontSampleText,
  type BuiltInFamily,
  type FontFaceRequest,
  type FontStyleName,
} from './faces';
export { ensureCanvasFonts, FontLoadError, setCanvasMeasureReset, type EnsureFontsOptions, type FontSetLike } from './loader';
export { availableFontFamilies, FIXED_FONT_FAMILIES, orderFontFamilies } from './families';
