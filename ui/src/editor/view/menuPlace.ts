// Where a menu opened at a point goes so that all of it stays in the window: up from the point when it would run
// past the bottom, to the left when it would run past the right edge.
export interface Point {
  x: number;
  y: number;
}

export interface Size {
  w: number;
  h: number;
}

export function menuPlace(at: Point, menu: Size, view: Size, margin = 4): { left: number; top: number } {
  const left = Math.max(margin, Math.min(at.x, view.w - menu.w - margin));
  const top = at.y + menu.h + margin > view.h ? Math.max(margin, Math.min(at.y, view.h - margin) - menu.h) : at.y;
  return { left, top };
}
