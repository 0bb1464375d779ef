// Several rendered pages on one sheet, each with its label, for agents to look at.
import {
  SHEET_BACKGROUND,
  SHEET_LABEL_COLOR,
  SHEET_LABEL_FONT_FAMILIES,
  SHEET_LABEL_OFFSET,
  SHEET_SHADOW_COLOR,
  contactSheetLayout,
  fitInCell,
  fitLabel,
} from './geometry';
import { surfaceImage, type RenderedImage } from './pages';

export const READ_BACK_FAILED = 'A rendered page could not be read back.';

async function readBack(image: RenderedImage): Promise<HTMLImageElement> {
  const element = new Image();
  element.src = `data:${image.mimeType};base64,${image.data}`;
  try {
    await element.decode();
  } catch {
    throw new Error(READ_BACK_FAILED);
  }
  if (!element.naturalWidth || !element.naturalHeight) throw new Error(READ_BACK_FAILED);
  return element;
}

/** The images in a grid on a light sheet `maxWidth` wide, labelled underneath, as PNG. */
export async function contactSheetImage(images: readonly RenderedImage[], labels: readonly (string | null | undefined)[], maxWidth: number): Promise<RenderedImage> {
  const elements = await Promise.all(images.map(readBack));
  const layout = contactSheetLayout(elements.length, Math.max(1, Math.round(maxWidth)), elements.map((e) => e.naturalHeight / e.naturalWidth));
  const sheet = document.createElement('canvas');
  sheet.width = layout.width;
  sheet.height = layout.height;
  const ctx = sheet.getContext('2d');
  if (!ctx) throw new Error(READ_BACK_FAILED);
  ctx.fillStyle = SHEET_BACKGROUND;
  ctx.fillRect(0, 0, sheet.width, sheet.height);
  ctx.imageSmoothingEnabled = true;
  ctx.imageSmoothingQuality = 'high';
  ctx.font = `500 ${layout.band - 10}px ${SHEET_LABEL_FONT_FAMILIES}`;
  ctx.textBaseline = 'top';

  elements.forEach((element, i) => {
    const box = fitInCell(layout, i, element.naturalWidth, element.naturalHeight);
    ctx.save();
    ctx.shadowColor = SHEET_SHADOW_COLOR;
    ctx.shadowBlur = Math.round(0.9 * layout.gap);
    ctx.shadowOffsetY = Math.round(0.18 * layout.gap);
    ctx.fillStyle = '#ffffff';
    ctx.fillRect(box.x, box.y, box.width, box.height);
    ctx.restore();
    ctx.drawImage(element, box.x, box.y, box.width, box.height);

    const label = labels[i];
    if (label) {
      const cellLeft = box.x - (layout.cellWidth - box.width) / 2;
      ctx.fillStyle = SHEET_LABEL_COLOR;
      ctx.fillText(fitLabel(label, layout.cellWidth, (t) => ctx.measureText(t).width), cellLeft, box.y + box.height + SHEET_LABEL_OFFSET);
    }
  });
  const image = surfaceImage(sheet);
  sheet.width = 0;
  sheet.height = 0;
  return image;
}
