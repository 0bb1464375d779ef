export {
  BODY_MAX_FLOOR,
  BODY_MIN_SIZE,
  DEFAULT_AVERAGE_GLYPH,
  FIT_LINE_HEIGHT,
  HEADING_MIN_SIZE,
  estimateLines,
  fitFontSize,
  fitRecord,
  isBlank,
  roleMinimum,
  textOverflows,
  type TextFit,
} from './fit';
export {
  averageAdvance,
  brokenLines,
  faceOf,
  glyphTable,
  hasGlyphTable,
  inkBox,
  lineWidths,
  measuredLines,
  widestWord,
  wordRunsOut,
  wordsFit,
  type InkBox,
  type TextFace,
} from './glyphs';
export { applyClip, clipRect, coverImage, fillImageSlot, isValidClip, type Frame, type ImageClip, type SlotImage } from './imageSlots';
export { ellipse, keepWordsInside, rect, textBox, type CanvasObjectJson } from './objects';
export { aspectLabel, PORTRAIT_SIZES, relayoutDocument, relayoutPage, type PortraitAspect } from './relayout';
export { fitToOriginalArea, outgrowsOriginalArea, refitFontSize, type Bounds, type OriginalAreaFit, type OriginalTextArea } from './refit';
