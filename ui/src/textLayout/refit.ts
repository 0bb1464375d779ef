// Refitting text in the editor: after an agent's change, and imported text
// that outgrew the area it came with.
import { DEFAULT_AVERAGE_GLYPH, fitFontSize, type TextFit } from './fit';
import type { CanvasObjectJson } from './objects';

const EDITOR_LINE_HEIGHT = 1.08;

/** The fitted font size of a text box with a usable fit rule, or nothing. */
export function refitFontSize(object: CanvasObjectJson): number | undefined {
  const fit = object.pxmTextFit as Partial<TextFit> | undefined;
  if (!fit || typeof fit !== 'object') return undefined;
  const min = Number(fit.min);
  const max = Number(fit.max);
  const height = typeof fit.height === 'number' ? fit.height : Number(object.pxmMaxHeight);
  const width = Number(object.width);
  if (!(min > 0 && max >= min && height > 0 && width > 0)) return undefined;
  const lineHeight =
    typeof fit.lineHeight === 'number' ? fit.lineHeight : typeof object.lineHeight === 'number' ? object.lineHeight : EDITOR_LINE_HEIGHT;
  const averageGlyph = typeof fit.averageGlyph === 'number' ? fit.averageGlyph : DEFAULT_AVERAGE_GLYPH;
  return fitFontSize(String(object.text ?? ''), width, { min, max, height, lineHeight, averageGlyph });
}

export interface Bounds {
  left: number;
  top: number;
  width: number;
  height: number;
}

/** `pxmOriginalTextArea`: where imported text stood before it was first edited. */
export interface OriginalTextArea {
  bounds: Bounds;
  text: string;
}

const OUTGROW_TOLERANCE = 2;

/** Whether edited imported text now reaches beyond its recorded area. */
export function outgrowsOriginalArea(text: string, bounds: Bounds, original: OriginalTextArea): boolean {
  if (text === original.text) return false;
  const o = original.bounds;
  return (
    o.left - bounds.left > OUTGROW_TOLERANCE ||
    o.top - bounds.top > OUTGROW_TOLERANCE ||
    bounds.left + bounds.width - (o.left + o.width) > OUTGROW_TOLERANCE ||
    bounds.top + bounds.height - (o.top + o.height) > OUTGROW_TOLERANCE
  );
}

const SMALLEST_FIT_SIZE = 24;

export type OriginalAreaFit = { ok: true; scale: number; left: number; top: number } | { ok: false; error: 'editor.toast.textTooSmall' };

/**
 * How to scale text back into its recorded area: the factor for its scale and
 * where its bounding rectangle's top-left goes; refused when the text would
 * come out smaller than it may.
 */
export function fitToOriginalArea(
  smallestFontSize: number,
  scaleX: number,
  scaleY: number,
  bounds: Bounds,
  original: OriginalTextArea,
): OriginalAreaFit {
  const n = smallestFontSize * Math.min(Math.abs(scaleX), Math.abs(scaleY));
  const p = Math.min(1, original.bounds.width / bounds.width, original.bounds.height / bounds.height);
  if (p * n < Math.min(SMALLEST_FIT_SIZE, n) - 0.01) return { ok: false, error: 'editor.toast.textTooSmall' };
  return { ok: true, scale: p, left: original.bounds.left, top: original.bounds.top };
}
