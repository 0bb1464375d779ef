// Text placed at fixed positions with the factory's fit, as the letter,
// panorama and retired looks do (no band layout).
import { localeTag } from '../../i18n';
import { coverImage, fitRecord, isBlank, rect, textBox, type CanvasObjectJson } from '../../textLayout';
import type { WorkImage } from '../work';
import { layer } from './pieces';

export interface Placed {
  x: number;
  y: number;
  w: number;
  size: number;
  fill: string;
  font: string;
  /** [min, max, height, averageGlyph?] */
  fit?: [number, number, number, number?];
  opacity?: number;
  spacing?: number;
  align?: 'left' | 'center' | 'right';
  weight?: number;
  lineHeight?: number;
  extra?: CanvasObjectJson;
}

/** A text box of the role, or nothing for blank text (headings are always placed). */
export function placed(role: string, text: string, p: Placed): CanvasObjectJson[] {
  if (role !== 'heading' && isBlank(text)) return [];
  const extra: CanvasObjectJson = { selectable: false };
  if (p.lineHeight !== undefined) extra.lineHeight = p.lineHeight;
  if (p.weight !== undefined) extra.fontWeight = p.weight;
  if (p.align) extra.textAlign = p.align;
  if (p.spacing !== undefined) extra.charSpacing = p.spacing;
  if (p.opacity !== undefined && p.opacity < 1) extra.opacity = p.opacity;
  if (role === 'footer') extra.pxmName = layer('signature');
  if (role === 'index') extra.pxmName = layer('pageNumber');
  Object.assign(extra, p.extra);
  if (p.fit) Object.assign(extra, fitRecord(p.fit[0], p.fit[1], p.fit[2], p.fit[3]));
  return [textBox(role, text, p.x, p.y, p.w, p.size, p.fill, p.font, extra)];
}

export const over = (fill: string, height = 1350, name = 'photoShade'): CanvasObjectJson =>
  rect(0, 0, 1080, height, fill, { selectable: false, pxmName: layer(name) });

export const plainRect = (x: number, y: number, w: number, h: number, fill: string, name: string, extra: CanvasObjectJson = {}) =>
  rect(x, y, w, h, fill, { selectable: false, ...extra, pxmName: layer(name) });

/** The photo cover-fitted into a box as slot 1. */
export function slotPhoto(photo: WorkImage, x: number, y: number, w: number, h: number): CanvasObjectJson {
  return { ...coverImage(photo, { x, y, w, h }), selectable: false, pxmImageSlot: 1 };
}

const SIGNATURE_HEIGHT = 74;

/** The signature on a rounded plate. */
export function signaturePlate(text: string, x: number, y: number, plate: string, ink: string, font: string): CanvasObjectJson[] {
  if (isBlank(text)) return [];
  const shown = text.toLocaleUpperCase(localeTag());
  const width = Math.round(Math.max(240, Math.min(1080 - 2 * x, Array.from(shown).length * 28 * 0.74 + 96)));
  return [
    rect(x, y, width, SIGNATURE_HEIGHT, plate, { selectable: false, rx: 37, ry: 37, pxmName: layer('signaturePlate') }),
    ...placed('footer', shown, {
      x, y: y + Math.round((SIGNATURE_HEIGHT - 28 * 1.13) / 2), w: width, size: 28, fill: ink, font, spacing: 70, lineHeight: 1.05, align: 'center',
    }),
  ];
}
