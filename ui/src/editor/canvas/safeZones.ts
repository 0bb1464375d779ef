// The overlays that show where platforms cover a page: the story bands and
// frame, and the presenter column of landscape presentation pages.
import type { PageSize } from '../../project';

export interface ZoneRect {
  left: number;
  top: number;
  width: number;
  height: number;
  fill?: string;
  stroke?: string;
  strokeWidth?: number;
  strokeDashArray?: [number, number];
}

export type SafeZone = { kind: 'story' | 'presenter'; rects: ZoneRect[] } | null;

export const isStoryPage = (page: PageSize) => Math.abs(page.w / page.h - 9 / 16) < 0.012;

export function safeZone(page: PageSize, presentation: boolean): SafeZone {
  const { w, h } = page;
  if (isStoryPage(page)) {
    const band = 'rgba(231, 105, 69, 0.11)';
    const top = 0.13 * h;
    const bottom = 0.18 * h;
    return {
      kind: 'story',
      rects: [
        { left: 0, top: 0, width: w, height: top, fill: band },
        { left: 0, top: h - bottom, width: w, height: bottom, fill: band },
        {
          left: 0.065 * w,
          top,
          width: w - 2 * 0.065 * w,
          height: h - top - bottom,
          stroke: 'rgba(255, 255, 255, 0.92)',
          strokeWidth: Math.max(2, w / 360),
          strokeDashArray: [w / 55, w / 90],
        },
      ],
    };
  }
  if (presentation && w > h) {
    const column = 0.34 * w;
    const line = Math.max(2, w / 700);
    return {
      kind: 'presenter',
      rects: [
        { left: 0, top: 0, width: column, height: h, fill: 'rgba(207, 109, 55, 0.09)' },
        { left: column - line, top: 0, width: line, height: h, fill: 'rgba(207, 109, 55, 0.72)' },
        {
          left: column + 0.035 * w,
          top: 0.07 * h,
          width: w - 0.41 * w,
          height: 0.86 * h,
          stroke: 'rgba(255, 255, 255, 0.9)',
          strokeWidth: line,
          strokeDashArray: [w / 70, w / 110],
        },
      ],
    };
  }
  return null;
}
