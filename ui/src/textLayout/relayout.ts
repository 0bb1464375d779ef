// Re-spacing pages between the portrait heights, and the aspect label of a size.
import type { DesignPage } from '../project';
import { applyClip, isValidClip } from './imageSlots';
import type { CanvasObjectJson } from './objects';

export const PORTRAIT_SIZES = {
  '4:5': { w: 1080, h: 1350 },
  '3:4': { w: 1080, h: 1440 },
} as const;
export type PortraitAspect = keyof typeof PORTRAIT_SIZES;

const num = (value: unknown, fallback: number): number =>
  typeof value === 'number' && Number.isFinite(value) ? value : fallback;

function relayoutObject(o: CanvasObjectJson, oldH: number, r: number): CanvasObjectJson {
  const type = String(o.type ?? '').toLowerCase();
  const centred = o.originY === 'center';
  const top = num(o.top, 0);
  if (type === 'textbox' || type === 'text' || type === 'i-text') {
    return { ...o, top: top * r };
  }
  const scaleY = Math.abs(num(o.scaleY, 1));
  if (type === 'ellipse' || type === 'circle') {
    const radius = type === 'circle' ? num(o.radius, 0) : num(o.ry, num(o.height, 0) / 2);
    const d = radius * 2 * scaleY;
    const centre = centred ? top : top + d / 2;
    return { ...o, top: centred ? centre * r : centre * r - d / 2 };
  }
  const b = num(o.height, 0) * scaleY;
  const v = centred ? top - b / 2 : top;
  const stretches =
    (type === 'rect' || type === 'image') && (b >= 0.2 * oldH || v <= 1 || v + b >= oldH - 1);
  if (type === 'image' && stretches && typeof o.src === 'string' && o.src !== '') {
    const oldW = num(o.width, 0);
    const newW = oldW / r;
    const cropX = num(o.cropX, 0);
    const j = num(o.pxmPanoramaIndex, 0);
    const total = num(o.pxmPanoramaTotal, 1);
    const newCropX =
      o.pxmImageMode === 'panorama' && total >= 1
        ? Math.max(0, cropX - j * oldW + (total * (oldW - newW)) / 2 + j * newW)
        : Math.max(0, cropX + (oldW - newW) / 2);
    const newB = b * r;
    const out = {
      ...o,
      scaleX: num(o.scaleX, 1) * r,
      scaleY: num(o.scaleY, 1) * r,
      width: newW,
      cropX: newCropX,
      top: centred ? v * r + newB / 2 : v * r,
    };
    return isValidClip(o.pxmImageClip) ? applyClip(out) : out;
  }
  if (type === 'rect' && stretches) {
    const newH = num(o.height, 0) * r;
    const out = { ...o, height: newH, top: centred ? v * r + (newH * scaleY) / 2 : v * r };
    return isValidClip(o.pxmImageClip) ? applyClip(out) : out;
  }
  // Badges, labels and small shapes keep their size; only their centre moves.
  const centre = (v + b / 2) * r;
  return { ...o, top: centred ? centre : centre - b / 2 };
}

/** A page canvas (JSON text) re-spaced from height oldH to newH; the width stays. */
export function relayoutPage(canvasJson: string, oldH: number, newH: number): string {
  if (oldH === newH || !(oldH > 0) || !(newH > 0)) return canvasJson;
  const canvas = JSON.parse(canvasJson) as { objects?: unknown };
  if (!Array.isArray(canvas.objects)) return canvasJson;
  const r = newH / oldH;
  canvas.objects = canvas.objects.map((o) =>
    o !== null && typeof o === 'object' ? relayoutObject(o as CanvasObjectJson, oldH, r) : o,
  );
  return JSON.stringify(canvas);
}

// The document is read as it is stored: keys the model does not know must survive.
type PageLike = Partial<Pick<DesignPage, 'doc' | 'canvas' | 'thumbnail'>>;

/** Every portrait page of a document laid out again for the aspect; the text is returned as it was when nothing changed. */
export function relayoutDocument(documentJson: string, aspect: PortraitAspect): string {
  const target = PORTRAIT_SIZES[aspect] ?? PORTRAIT_SIZES['4:5'];
  const doc = JSON.parse(documentJson) as { pages?: unknown };
  if (!Array.isArray(doc.pages)) return documentJson;
  let changed = false;
  for (const page of doc.pages as PageLike[]) {
    if (!page || typeof page !== 'object' || !page.doc || typeof page.canvas !== 'string') continue;
    const { w, h } = page.doc as { w: unknown; h: unknown };
    if (w !== 1080 || (h !== PORTRAIT_SIZES['4:5'].h && h !== PORTRAIT_SIZES['3:4'].h) || h === target.h) continue;
    page.canvas = relayoutPage(page.canvas, h as number, target.h);
    page.doc = { ...page.doc, h: target.h };
    delete page.thumbnail;
    changed = true;
  }
  return changed ? JSON.stringify(doc) : documentJson;
}

const ASPECTS: [string, number][] = [
  ['4:5', 4 / 5],
  ['3:4', 3 / 4],
  ['1:1', 1],
  ['9:16', 9 / 16],
  ['16:9', 16 / 9],
  ['1.91:1', 1.91],
];

export function aspectLabel(width: number, height: number): string {
  if (!(width > 0 && height > 0)) return '';
  const ratio = width / height;
  for (const [label, value] of ASPECTS) {
    if (Math.abs(ratio - value) / value <= 0.01) return label;
  }
  return '';
}
