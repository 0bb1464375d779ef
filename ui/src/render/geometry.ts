// Sizes of tool renders and the contact sheet's grid, as plain numbers.
import type { PageSize } from '../project';

/** Scale of a page rendered with its longer side at most `maxEdge` (never enlarged). */
export function fitScale(page: PageSize, maxEdge: number): number {
  const side = Math.max(page.w, page.h);
  return side > 0 && Number.isFinite(maxEdge) && maxEdge > 0 ? Math.min(1, maxEdge / side) : 1;
}

/** Pixels of a page drawn at `scale`, each side at least 1. */
export function scaledSize(page: PageSize, scale: number): { width: number; height: number } {
  return { width: Math.max(1, Math.round(page.w * scale)), height: Math.max(1, Math.round(page.h * scale)) };
}

export interface SheetLayout {
  columns: number;
  rows: number;
  gap: number;
  /** Height of the label band under each cell. */
  band: number;
  cellWidth: number;
  cellHeight: number;
  width: number;
  height: number;
}

export const SHEET_BACKGROUND = '#f3f0ea';
export const SHEET_LABEL_COLOR = '#6f675e';
export const SHEET_SHADOW_COLOR = 'rgba(40, 30, 20, 0.16)';
export const SHEET_LABEL_FONT_FAMILIES = 'system-ui, "Schibsted Grotesk", sans-serif';
/** Space between a drawn image and its label. */
export const SHEET_LABEL_OFFSET = 8;
/** A label is never shortened below this many characters. */
export const SHEET_LABEL_MIN_CHARS = 4;

/** The grid of a contact sheet `maxWidth` wide; `ratios` are the images' height / width. */
export function contactSheetLayout(count: number, maxWidth: number, ratios: readonly number[]): SheetLayout {
  const columns = count <= 4 ? Math.max(1, count) : count <= 6 ? 3 : 4;
  const rows = Math.ceil(count / columns);
  const gap = Math.round(Math.max(16, 0.022 * maxWidth));
  const band = Math.round(Math.max(18, 0.017 * maxWidth)) + 10;
  const cellWidth = Math.max(1, Math.floor((maxWidth - gap * (columns + 1)) / columns));
  const ratio = ratios.reduce((m, r) => (Number.isFinite(r) && r > m ? r : m), 0) || 1;
  const cellHeight = Math.max(1, Math.round(cellWidth * ratio));
  return { columns, rows, gap, band, cellWidth, cellHeight, width: maxWidth, height: gap + rows * (cellHeight + band + gap) };
}

/** Where image `index` of the sheet lands: its cell's top-left corner. */
export function cellOrigin(layout: SheetLayout, index: number): { x: number; y: number } {
  const column = index % layout.columns;
  const row = Math.floor(index / layout.columns);
  return {
    x: layout.gap + column * (layout.cellWidth + layout.gap),
    y: layout.gap + row * (layout.cellHeight + layout.band + layout.gap),
  };
}

/** An image of `width` × `height` fitted into a cell and centred there. */
export function fitInCell(layout: SheetLayout, index: number, width: number, height: number): { x: number; y: number; width: number; height: number } {
  const origin = cellOrigin(layout, index);
  const s = Math.min(layout.cellWidth / width, layout.cellHeight / height);
  const w = width * s;
  const h = height * s;
  return { x: origin.x + (layout.cellWidth - w) / 2, y: origin.y + (layout.cellHeight - h) / 2, width: w, height: h };
}

/** A label shortened to `maxWidth`: its last two characters become "…" while it is too wide, never below four characters. */
export function fitLabel(label: string, maxWidth: number, measure: (text: string) => number): string {
  let chars = Array.from(label);
  let text = label;
  while (measure(text) > maxWidth && chars.length > SHEET_LABEL_MIN_CHARS) {
    chars = [...chars.slice(0, -2), '…'];
    text = chars.join('');
  }
  return text;
}
