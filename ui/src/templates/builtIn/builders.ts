// The object builders the built-in template recipes are written with. Slot and
// layer names are text keys here; generation replaces them by their texts.
import type { CanvasObjectJson } from '../../textLayout';

export type TextRole = 'eyebrow' | 'heading' | 'body' | 'footer' | 'note' | 'index';
export const TEXT_ROLES: readonly TextRole[] = ['eyebrow', 'heading', 'body', 'footer', 'note', 'index'];

export const PHOTO_FILL = '#b9b2a8';

export function rectangle(left: number, top: number, width: number, height: number, fill: string, extra: CanvasObjectJson = {}): CanvasObjectJson {
  return { type: 'rect', left, top, width, height, fill, ...extra };
}

export function ellipse(left: number, top: number, rx: number, ry: number, fill: string): CanvasObjectJson {
  return { type: 'ellipse', left, top, rx, ry, fill };
}

export function textFit(min: number, max: number, height: number, averageGlyph = 0.52) {
  return { min, max, height, averageGlyph };
}

export function photoSlot(
  left: number,
  top: number,
  width: number,
  height: number,
  slot = 1,
  fill = PHOTO_FILL,
  extra: CanvasObjectJson = {},
): CanvasObjectJson {
  return rectangle(left, top, width, height, fill, {
    pxmRole: 'image-placeholder',
    pxmName: slot === 1 ? 'start.layer.mainPhoto' : 'start.layer.photoN',
    pxmImageSlot: slot,
    ...extra,
  });
}

const PREVIEW_LINES: Partial<Record<TextRole, number>> = { body: 3, heading: 2 };

export function textBox(
  role: TextRole,
  slotName: string,
  left: number,
  top: number,
  width: number,
  fontSize: number,
  fill: string,
  extra: CanvasObjectJson = {},
): CanvasObjectJson {
  return {
    type: 'textbox',
    text: '',
    left,
    top,
    width,
    fontSize,
    fill,
    fontFamily: 'Schibsted Grotesk',
    fontWeight: 700,
    textAlign: 'left',
    pxmRole: role,
    pxmName: slotName,
    pxmPreviewLines: PREVIEW_LINES[role] ?? 1,
    ...extra,
  };
}

export function signature(top = 1354, fill = 'rgba(255,255,255,0.76)'): CanvasObjectJson {
  return textBox('footer', 'start.layer.signature', 76, top, 928, 19, fill, { fontWeight: 650, textAlign: 'center', charSpacing: 135 });
}

// Shorthands for the recipe tables: a face, the centred alignment and the rest.
export const face = (fontFamily: string, fontWeight: number): CanvasObjectJson => ({ fontFamily, fontWeight });
export const centre: CanvasObjectJson = { textAlign: 'center' };
export const box = (color: string, padding: number): CanvasObjectJson => ({ textBackgroundColor: color, pxmTextBackgroundPadding: padding });
export const stroke = (color: string, width: number): CanvasObjectJson => ({ stroke: color, strokeWidth: width });
/** `pxmTextFit` and the same `pxmMaxHeight`, as every fitted recipe box has them. */
export const fit = (min: number, max: number, height: number, glyph: number): CanvasObjectJson => ({
  pxmTextFit: textFit(min, max, height, glyph),
  pxmMaxHeight: height,
});
export const lines = (n: number): CanvasObjectJson => ({ pxmPreviewLines: n });
