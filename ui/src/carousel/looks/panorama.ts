// Panorama story: one photo runs across all pages; text sits on cards.
import type { CanvasObjectJson } from '../../textLayout';
import { coverImage, rect } from '../../textLayout';
import type { WorkImage } from '../work';
import type { Composer } from './context';
import { lookPalette } from './palette';
import { layer } from './pieces';
import { over, placed, plainRect, signaturePlate } from './placed';

/** The slice of a photo spread over `total` boxes side by side, for box `index`. */
export function panoramaSlice(
  photo: WorkImage,
  index: number,
  total: number,
  box: { x: number; y: number; w: number; h: number } = { x: 0, y: 0, w: 1080, h: 1350 },
): CanvasObjectJson {
  const count = Math.max(1, total);
  const scale = Math.max((box.w * count) / photo.width, box.h / photo.height);
  const width = box.w / scale;
  const height = box.h / scale;
  return {
    ...coverImage(photo, { x: box.x, y: box.y, w: box.w, h: box.h }),
    width,
    height,
    cropX: Math.max(0, (photo.width - (box.w * count) / scale) / 2 + index * width),
    cropY: Math.max(0, (photo.height - height) / 2),
    scaleX: scale,
    scaleY: scale,
    selectable: false,
    pxmName: photo.name || layer('panoramaPhoto'),
    pxmImageSlot: 1,
    pxmImageMode: 'panorama',
    pxmPanoramaIndex: index,
    pxmPanoramaTotal: count,
  };
}

export const composePanorama: Composer = (input) => {
  const { copy, index, total, style, brand } = input;
  const { light, dark, accent } = lookPalette(style, brand);
  const heading = brand.headingFont || 'Avenir Next';
  const bodyFont = brand.bodyFont || heading;
  const out: CanvasObjectJson[] = [];
  if (input.photo) out.push(panoramaSlice(input.photo, index, total));
  else {
    out.push(
      plainRect(0, 0, 1080, 1350, light, 'background'),
      rect(0, 0, 1080, 1350, index % 2 === 1 ? dark : accent, {
        selectable: false,
        pxmRole: 'image-placeholder',
        pxmName: layer('panoramaPhoto'),
        pxmImageSlot: 1,
        pxmImageMode: 'panorama',
        pxmPanoramaIndex: index,
        pxmPanoramaTotal: Math.max(1, total),
      }),
    );
  }
  if (copy.role === 'cover') {
    out.push(
      over('rgba(12,18,15,0.24)'),
      plainRect(56, 585, 968, 680, 'rgba(248,245,238,0.94)', 'card', { rx: 22, ry: 22 }),
      ...placed('eyebrow', copy.eyebrow, { x: 104, y: 652, w: 700, size: 22, fill: accent, font: bodyFont, spacing: 150 }),
      ...placed('heading', copy.heading, { x: 102, y: 742, w: 850, size: 82, fill: dark, font: heading, fit: [46, 84, 330, 0.5] }),
      ...placed('body', copy.body, { x: 104, y: 1085, w: 770, size: 29, fill: dark, font: bodyFont, opacity: 0.72, fit: [21, 30, 120] }),
      ...placed('footer', input.footer, { x: 104, y: 1198, w: 600, size: 20, fill: dark, font: bodyFont, opacity: 0.48 }),
    );
  } else if (copy.role === 'closing') {
    out.push(
      over('rgba(12,18,15,0.62)'),
      ...placed('heading', copy.heading, { x: 82, y: 330, w: 875, size: 82, fill: '#ffffff', font: heading, fit: [48, 84, 360, 0.5] }),
      ...placed('body', copy.body, { x: 84, y: 760, w: 760, size: 31, fill: '#ffffff', font: bodyFont, opacity: 0.78, fit: [22, 32, 260] }),
      ...signaturePlate(input.footer, 84, 1125, accent, dark, bodyFont),
    );
  } else {
    const cx = index % 2 === 0 ? 58 : 440;
    const cy = index % 3 === 0 ? 110 : 650;
    out.push(
      plainRect(cx, cy, 582, 570, 'rgba(248,245,238,0.91)', 'card', { rx: 18, ry: 18 }),
      ...placed('index', copy.eyebrow, { x: cx + 42, y: cy + 44, w: 180, size: 20, fill: accent, font: bodyFont, spacing: 130 }),
      ...placed('heading', copy.heading, { x: cx + 42, y: cy + 120, w: 498, size: 64, fill: dark, font: heading, fit: [38, 66, 230, 0.5] }),
      ...placed('body', copy.body, { x: cx + 44, y: cy + 370, w: 494, size: 27, fill: dark, font: bodyFont, opacity: 0.74, fit: [20, 28, 120] }),
    );
  }
  return out;
};
