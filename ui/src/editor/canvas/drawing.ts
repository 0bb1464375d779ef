// The pure rules of the drawing tools: pen paths, lines and arrows, shape and
// gradient drags, text box defaults and colour handling.
import type { PageSize } from '../../project';

export interface Point {
  x: number;
  y: number;
}

// ---------------------------------------------------------------- pen

export interface Anchor extends Point {
  in?: Point;
  out?: Point;
}

export const PEN_HANDLE_DRAG = 3;
export const PEN_CLOSE_SCREEN_PX = 10;
export const PEN_DROP_LAST = 2;

const r2 = (v: number) => Math.round(v * 100) / 100;
const pt = (p: Point) => `${r2(p.x)} ${r2(p.y)}`;

/** Dragging from a new anchor sets its outgoing handle at the pointer and the incoming one mirrored. */
export function withHandles(anchor: Point, pointer: Point): Anchor {
  return { x: anchor.x, y: anchor.y, out: { ...pointer }, in: { x: 2 * anchor.x - pointer.x, y: 2 * anchor.y - pointer.y } };
}

export function closesPath(anchors: readonly Anchor[], point: Point, zoom: number): boolean {
  if (anchors.length < 2) return false;
  const first = anchors[0];
  return Math.hypot(point.x - first.x, point.y - first.y) <= PEN_CLOSE_SCREEN_PX / zoom;
}

function curve(from: Anchor, to: Anchor): string {
  return `C ${pt(from.out ?? from)} ${pt(to.in ?? to)} ${pt(to)}`;
}

export function penPathData(anchors: readonly Anchor[], closed: boolean): string {
  if (anchors.length === 0) return '';
  const parts = [`M ${pt(anchors[0])}`];
  for (let i = 1; i < anchors.length; i++) parts.push(curve(anchors[i - 1], anchors[i]));
  if (closed && anchors.length > 1) parts.push(curve(anchors[anchors.length - 1], anchors[0]), 'Z');
  return parts.join(' ');
}

/** The anchors a finished path keeps, or null when it makes nothing. */
export function finishedAnchors(anchors: readonly Anchor[]): Anchor[] | null {
  const list = [...anchors];
  if (list.length >= 2) {
    const a = list[list.length - 1];
    const b = list[list.length - 2];
    if (Math.hypot(a.x - b.x, a.y - b.y) < PEN_DROP_LAST) list.pop();
  }
  return list.length >= 2 ? list : null;
}

// ---------------------------------------------------------------- lines and arrows

export const LINE_MIN = 3;
export const ARROW_SPREAD = 0.45;

/** With Shift the end point turns to the nearest multiple of 45° around the start. */
export function snapAngle(start: Point, end: Point): Point {
  const length = Math.hypot(end.x - start.x, end.y - start.y);
  const step = Math.PI / 4;
  const angle = Math.round(Math.atan2(end.y - start.y, end.x - start.x) / step) * step;
  return { x: start.x + Math.cos(angle) * length, y: start.y + Math.sin(angle) * length };
}

export function lineLength(start: Point, end: Point): number {
  return Math.hypot(end.x - start.x, end.y - start.y);
}

/** Path data of a line, with two head strokes at the end when asked. */
export function linePathData(start: Point, end: Point, arrowhead: boolean, brushSize: number): string {
  const parts = [`M ${pt(start)} L ${pt(end)}`];
  if (arrowhead) {
    const direction = Math.atan2(end.y - start.y, end.x - start.x);
    const length = Math.max(10, 3.5 * brushSize);
    for (const turn of [Math.PI - ARROW_SPREAD, Math.PI + ARROW_SPREAD]) {
      const a = direction + turn;
      parts.push(`M ${pt(end)} L ${pt({ x: end.x + Math.cos(a) * length, y: end.y + Math.sin(a) * length })}`);
    }
  }
  return parts.join(' ');
}

// ---------------------------------------------------------------- shapes and gradients

export const SHAPE_PREVIEW_MIN = 2;
export const SHAPE_MIN = 4;
export const GRADIENT_PREVIEW_MIN = 6;
export const GRADIENT_MIN = 8;
export const TEXT_DRAG_MIN = 24;
export const ALT_DRAG_MIN = 3;

/** The box dragged from a corner; with Shift a square of the larger side, in the drag's direction. */
export function dragBox(start: Point, end: Point, square: boolean): { left: number; top: number; width: number; height: number } {
  let dx = end.x - start.x;
  let dy = end.y - start.y;
  if (square) {
    const side = Math.max(Math.abs(dx), Math.abs(dy));
    dx = Math.sign(dx || 1) * side;
    dy = Math.sign(dy || 1) * side;
  }
  return { left: Math.min(start.x, start.x + dx), top: Math.min(start.y, start.y + dy), width: Math.abs(dx), height: Math.abs(dy) };
}

// ---------------------------------------------------------------- text

export interface TextBoxDefaults {
  left: number;
  top: number;
  width: number;
  fontSize: number;
  fontWeight: number;
  shadow: { color: string; blur: number; offsetX: number; offsetY: number };
}

export function textBoxDefaults(page: PageSize, at: Point, width?: number, fontSize?: number, fontWeight?: number): TextBoxDefaults {
  return {
    left: Math.max(0, at.x),
    top: Math.max(0, at.y),
    width: width !== undefined && width > TEXT_DRAG_MIN ? width : Math.min(page.w * 0.6, 420),
    fontSize: fontSize ?? Math.max(18, Math.round(page.w / 18)),
    fontWeight: fontWeight ?? 700,
    shadow: { color: 'rgba(0,0,0,0.45)', blur: Math.max(4, page.w / 90), offsetX: 0, offsetY: Math.max(1, page.w / 400) },
  };
}

export type QuickText = 'heading' | 'subheading' | 'body';

export function quickTextBox(kind: QuickText, page: PageSize): { left: number; top: number; width: number; fontSize: number; fontWeight: number } {
  const table = { heading: [0.09, 700, 0.12], subheading: [0.055, 600, 0.3], body: [0.032, 400, 0.5] } as const;
  const [size, weight, top] = table[kind];
  return { left: 0.08 * page.w, top: top * page.h, width: 0.84 * page.w, fontSize: Math.max(16, Math.round(size * page.w)), fontWeight: weight };
}

// ---------------------------------------------------------------- colours and brush

export const DEFAULT_FOREGROUND = '#cf6d37';
export const RESET_FOREGROUND = '#e8a87c';
export const DEFAULT_BACKGROUND = '#ffffff';
export const BRUSH_MIN = 1;
export const BRUSH_MAX = 200;
export const RECENT_COLORS_KEY = 'pxm_recent_colors';
export const RECENT_COLORS = 8;

/** Bracket steps: 4 from 20 up, 2 from 5 up, else 1, within 1..200. */
export function brushStep(size: number, direction: 1 | -1): number {
  const step = size >= 20 ? 4 : size >= 5 ? 2 : 1;
  return Math.min(BRUSH_MAX, Math.max(BRUSH_MIN, size + direction * step));
}

export function hexToRgb(hex: string): [number, number, number] | null {
  const m = /^#?([0-9a-f]{6}|[0-9a-f]{3})$/i.exec(hex.trim());
  if (!m) return null;
  const h = m[1].length === 3 ? m[1].replace(/./g, (c) => c + c) : m[1];
  return [parseInt(h.slice(0, 2), 16), parseInt(h.slice(2, 4), 16), parseInt(h.slice(4, 6), 16)];
}

export function rgbToHex(r: number, g: number, b: number): string {
  return '#' + [r, g, b].map((v) => Math.max(0, Math.min(255, Math.round(v))).toString(16).padStart(2, '0')).join('');
}

export function rgbaText(hex: string, alpha: number): string {
  const [r, g, b] = hexToRgb(hex) ?? [0, 0, 0];
  return `rgba(${r},${g},${b},${Math.round(alpha * 1000) / 1000})`;
}

/** The last distinct colours, newest first; stored text that is no list reads as empty. */
export function addRecentColor(stored: unknown, color: string): string[] {
  const list = Array.isArray(stored) ? stored.filter((c): c is string => typeof c === 'string') : [];
  const c = color.toLowerCase();
  return [c, ...list.filter((x) => x.toLowerCase() !== c)].slice(0, RECENT_COLORS);
}
