// Geometry of the move tool and the options bar: snapping while dragging,
// alignment to the page and distribution of a selection. Boxes are the scaled,
// axis-aligned bounds in page pixels.
import type { PageSize } from '../../project';

export interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

export const SNAP_SCREEN_PX = 6;

export interface SnapResult {
  left: number;
  top: number;
  /** Where a guide is drawn: x for a vertical guide, y for a horizontal one. */
  guideX: number | null;
  guideY: number | null;
}

interface Candidate {
  value: number;
  guide: number;
}

function axisCandidates(size: number, pageSide: number, others: readonly Box[], start: 'left' | 'top', extent: 'width' | 'height'): Candidate[] {
  const list: Candidate[] = [
    { value: 0, guide: 0 },
    { value: pageSide - size, guide: pageSide },
    { value: (pageSide - size) / 2, guide: pageSide / 2 },
  ];
  for (const o of others) {
    const centre = o[start] + o[extent] / 2;
    list.push({ value: centre - size / 2, guide: centre });
    list.push({ value: o[start], guide: o[start] });
    list.push({ value: o[start] + o[extent] - size, guide: o[start] + o[extent] });
  }
  return list;
}

/** The first candidate within 6 screen pixels wins, per axis; the others are user objects other than the dragged one. */
export function snapBox(box: Box, page: PageSize, others: readonly Box[], zoom: number): SnapResult {
  const threshold = SNAP_SCREEN_PX / zoom;
  const pick = (value: number, candidates: Candidate[]) => candidates.find((c) => Math.abs(c.value - value) <= threshold);
  const x = pick(box.left, axisCandidates(box.width, page.w, others, 'left', 'width'));
  const y = pick(box.top, axisCandidates(box.height, page.h, others, 'top', 'height'));
  return { left: x ? x.value : box.left, top: y ? y.value : box.top, guideX: x ? x.guide : null, guideY: y ? y.guide : null };
}

export type Alignment = 'left' | 'center' | 'right' | 'top' | 'middle' | 'bottom';

/** The new left or top edge of a box aligned to the page. */
export function alignToPage(box: Box, page: PageSize, how: Alignment): { left: number; top: number } {
  switch (how) {
    case 'left':
      return { left: 0, top: box.top };
    case 'center':
      return { left: (page.w - box.width) / 2, top: box.top };
    case 'right':
      return { left: page.w - box.width, top: box.top };
    case 'top':
      return { left: box.left, top: 0 };
    case 'middle':
      return { left: box.left, top: (page.h - box.height) / 2 };
    case 'bottom':
      return { left: box.left, top: page.h - box.height };
  }
}

export const DISTRIBUTE_MIN = 3;

/**
 * New starting edges (in the input order) that spread the boxes with equal gaps
 * between the first edge and the last far edge; the outer two stay. Null for
 * fewer than three.
 */
export function distribute(boxes: readonly Box[], axis: 'x' | 'y'): number[] | null {
  if (boxes.length < DISTRIBUTE_MIN) return null;
  const start = axis === 'x' ? 'left' : 'top';
  const extent = axis === 'x' ? 'width' : 'height';
  const order = boxes.map((b, i) => ({ b, i })).sort((a, b) => a.b[start] - b.b[start]);
  const first = order[0].b;
  const last = order[order.length - 1].b;
  const span = last[start] + last[extent] - first[start];
  const total = order.reduce((sum, { b }) => sum + b[extent], 0);
  const gap = (span - total) / (order.length - 1);
  const out = boxes.map((b) => b[start]);
  let at = first[start];
  for (const { b, i } of order) {
    out[i] = at;
    at += b[extent] + gap;
  }
  out[order[order.length - 1].i] = last[start];
  return out;
}

export const NUDGE = 1;
export const NUDGE_SHIFT = 10;
export const NUDGE_HISTORY_MS = 400;
/** A typed width or height at most this is ignored. */
export const MIN_TYPED_SIZE = 2;
