// The view of the page in the canvas area: fit, zoom about a point, panning
// that never loses the page. A view is the canvas library's transform
// [zoom, 0, 0, zoom, x, y]; only zoom and offsets are used.
import type { PageSize } from '../../project';

export interface View {
  zoom: number;
  x: number;
  y: number;
}

export interface Area {
  width: number;
  height: number;
}

export const FIT_MARGIN = 48;
export const MIN_ZOOM = 0.05;
export const MAX_ZOOM = 8;
export const ZOOM_IN = 1.25;
export const ZOOM_OUT = 0.8;
export const ZOOM_TOOL = 1.5;
export const WHEEL_ZOOM = 0.012;
/** Page pixels that stay inside the area on each axis while panning. */
export const PAN_KEEP = 40;

export const clampZoom = (zoom: number) => Math.min(MAX_ZOOM, Math.max(MIN_ZOOM, zoom));

function centred(zoom: number, page: PageSize, area: Area): View {
  return { zoom, x: (area.width - page.w * zoom) / 2, y: (area.height - page.h * zoom) / 2 };
}

export function fitView(page: PageSize, area: Area): View {
  const zoom = Math.min((area.width - FIT_MARGIN) / page.w, (area.height - FIT_MARGIN) / page.h, 1);
  return centred(zoom > 0 ? zoom : MIN_ZOOM, page, area);
}

export function actualSize(page: PageSize, area: Area): View {
  return centred(1, page, area);
}

/** Zooms by a factor; the scene point under the screen point stays where it is. */
export function zoomAt(view: View, factor: number, point: { x: number; y: number }): View {
  const zoom = clampZoom(view.zoom * factor);
  const sceneX = (point.x - view.x) / view.zoom;
  const sceneY = (point.y - view.y) / view.zoom;
  return { zoom, x: point.x - sceneX * zoom, y: point.y - sceneY * zoom };
}

export const wheelZoomFactor = (deltaY: number) => Math.exp(-WHEEL_ZOOM * deltaY);

export function clampPan(view: View, page: PageSize, area: Area): View {
  const clamp = (v: number, lo: number, hi: number) => Math.min(Math.max(v, lo), Math.max(lo, hi));
  return {
    zoom: view.zoom,
    x: clamp(view.x, -page.w * view.zoom + PAN_KEEP, area.width - PAN_KEEP),
    y: clamp(view.y, -page.h * view.zoom + PAN_KEEP, area.height - PAN_KEEP),
  };
}

/** Moving the content by (dx, dy) screen pixels moves the offset the other way. */
export function panBy(view: View, dx: number, dy: number, page: PageSize, area: Area): View {
  return clampPan({ zoom: view.zoom, x: view.x - dx, y: view.y - dy }, page, area);
}

export function zoomPercent(zoom: number): number {
  return Math.round(zoom * 100);
}

/** Where a screen point of the canvas element lies on the page. */
export function toPage(view: View, point: { x: number; y: number }): { x: number; y: number } {
  return { x: (point.x - view.x) / view.zoom, y: (point.y - view.y) / view.zoom };
}

export function toScreen(view: View, point: { x: number; y: number }): { x: number; y: number } {
  return { x: point.x * view.zoom + view.x, y: point.y * view.zoom + view.y };
}
