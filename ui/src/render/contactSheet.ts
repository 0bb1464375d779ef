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
import { readableCanvas } from '../editor/render/renderPage';
import { surfaceImage, type RenderedImage } from './pages';

export const READ_BACK_FAILED = 'A rendered page could not be read back.';

function base64Bytes(data: string): Uint8Array<ArrayBuffer> {
  const text = atob(data);
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
  return bytes;
}

// Decoded from bytes rather than a data URL: the web view decodes bitmaps off
// the script thread, several at once.
async function readBack(image: RenderedImage): Promise<ImageBitmap> {
  try {
    const bitmap = await createImageBitmap(new Blob([base64Bytes(image.data)], { type: image.mimeType }));
    if (!bitmap.width || !bitmap.height) throw new Error('empty');
    return bitmap;
  } catch {
    throw new Error(READ_BACK_FAILED);
  }
}

// The white card and its soft shadow, drawn once per card size: blurring is
// the slowest part of the sheet, and the cards of a sheet share a size.
function shadowedCard(width: number, height: number, blur: number, offsetY: number): HTMLCanvasElement {
  const margin = Math.ceil(blur * 2 + Math.abs(offsetY));
  const { element: tile, ctx } = readableCanvas(width + 2 * margin, height + 2 * margin);
  ctx.shadowColor = SHEET_SHADOW_COLOR;
  ctx.shadowBlur = blur;
  ctx.shadowOffsetY = offsetY;
  ctx.fillStyle = '#ffffff';
  ctx.fillRect(margin, margin, width, height);
  return tile;
}

/** The images in a grid on a light sheet `maxWidth` wide, labelled underneath, as PNG. */
export async function contactSheetImage(images: readonly RenderedImage[], labels: readonly (string | null | undefined)[], maxWidth: number): Promise<RenderedImage> {
  const elements = await Promise.all(images.map(readBack));
  const layout = contactSheetLayout(elements.length, Math.max(1, Math.round(maxWidth)), elements.map((e) => e.height / e.width));
  const { element: sheet, ctx } = readableCanvas(layout.width, layout.height);
  ctx.fillStyle = SHEET_BACKGROUND;
  ctx.fillRect(0, 0, sheet.width, sheet.height);
  ctx.imageSmoothingEnabled = true;
  ctx.imageSmoothingQuality = 'high';
  ctx.font = `500 ${layout.band - 10}px ${SHEET_LABEL_FONT_FAMILIES}`;
  ctx.textBaseline = 'top';

  const blur = Math.round(0.9 * layout.gap);
  const offsetY = Math.round(0.18 * layout.gap);
  const cards = new Map<string, HTMLCanvasElement>();
  elements.forEach((element, i) => {
    const box = fitInCell(layout, i, element.width, element.height);
    const w = Math.round(box.width);
    const h = Math.round(box.height);
    let card = cards.get(`${w}x${h}`);
    if (!card) {
      card = shadowedCard(w, h, blur, offsetY);
      cards.set(`${w}x${h}`, card);
    }
    const margin = (card.width - w) / 2;
    ctx.drawImage(card, box.x - margin, box.y - margin, card.width * (box.width / w), card.height * (box.height / h));
    ctx.drawImage(element, box.x, box.y, box.width, box.height);
    element.close();

    const label = labels[i];
    if (label) {
      const cellLeft = box.x - (layout.cellWidth - box.width) / 2;
      ctx.fillStyle = SHEET_LABEL_COLOR;
      ctx.fillText(fitLabel(label, layout.cellWidth, (t) => ctx.measureText(t).width), cellLeft, box.y + box.height + SHEET_LABEL_OFFSET);
    }
  });
  for (const card of cards.values()) card.width = 0;
  const image = surfaceImage(sheet);
  sheet.width = 0;
  sheet.height = 0;
  return image;
}
