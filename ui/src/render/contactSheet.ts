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
  fitScale,
  scaledSize,
} from './geometry';
import { readableCanvas } from '../editor/render/renderPage';
import { renderPageCanvas, surfacePngImage, type RenderablePage, type RenderedImage } from './pages';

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

// One picture of a sheet: drawn into its cell, then let go.
interface SheetPicture {
  source: CanvasImageSource;
  release(): void;
}

// The sheet's grid is laid out from the pictures' sizes first, so each picture
// can be drawn into its cell as soon as it is there and let go at once.
async function drawSheet(
  sizes: readonly { width: number; height: number }[],
  labels: readonly (string | null | undefined)[],
  maxWidth: number,
  picture: (index: number) => Promise<SheetPicture>,
): Promise<RenderedImage> {
  const layout = contactSheetLayout(sizes.length, Math.max(1, Math.round(maxWidth)), sizes.map((s) => s.height / s.width));
  const { element: sheet, ctx } = readableCanvas(layout.width, layout.height);
  const cards = new Map<string, HTMLCanvasElement>();
  try {
    ctx.fillStyle = SHEET_BACKGROUND;
    ctx.fillRect(0, 0, sheet.width, sheet.height);
    ctx.imageSmoothingEnabled = true;
    ctx.imageSmoothingQuality = 'high';
    ctx.font = `500 ${layout.band - 10}px ${SHEET_LABEL_FONT_FAMILIES}`;
    ctx.textBaseline = 'top';

    const blur = Math.round(0.9 * layout.gap);
    const offsetY = Math.round(0.18 * layout.gap);
    for (let i = 0; i < sizes.length; i++) {
      const box = fitInCell(layout, i, sizes[i].width, sizes[i].height);
      const w = Math.round(box.width);
      const h = Math.round(box.height);
      let card = cards.get(`${w}x${h}`);
      if (!card) {
        card = shadowedCard(w, h, blur, offsetY);
        cards.set(`${w}x${h}`, card);
      }
      const margin = (card.width - w) / 2;
      ctx.drawImage(card, box.x - margin, box.y - margin, card.width * (box.width / w), card.height * (box.height / h));
      const drawn = await picture(i);
      try {
        ctx.drawImage(drawn.source, box.x, box.y, box.width, box.height);
      } finally {
        drawn.release();
      }

      const label = labels[i];
      if (label) {
        const cellLeft = box.x - (layout.cellWidth - box.width) / 2;
        ctx.fillStyle = SHEET_LABEL_COLOR;
        ctx.fillText(fitLabel(label, layout.cellWidth, (t) => ctx.measureText(t).width), cellLeft, box.y + box.height + SHEET_LABEL_OFFSET);
      }
    }
    // The sheet's background is opaque, so is every pixel drawn over it.
    return await surfacePngImage(sheet, { opaque: true });
  } finally {
    for (const card of cards.values()) card.width = 0;
    sheet.width = 0;
    sheet.height = 0;
  }
}

/** The images in a grid on a light sheet `maxWidth` wide, labelled underneath, as PNG. */
export async function contactSheetImage(images: readonly RenderedImage[], labels: readonly (string | null | undefined)[], maxWidth: number): Promise<RenderedImage> {
  const elements = await Promise.all(images.map(readBack));
  try {
    return await drawSheet(elements, labels, maxWidth, async (i) => ({ source: elements[i], release: () => elements[i].close() }));
  } finally {
    for (const element of elements) element.close();
  }
}

/**
 * The contact sheet of stored pages, each drawn as `pages` would draw it
 * (longer side at most `maxEdge`): every page goes onto the sheet straight
 * from its drawing surface, which is let go before the next page is drawn,
 * so no page is encoded and read back on the way.
 */
export async function pageSheetImage(
  pages: readonly RenderablePage[],
  labels: readonly (string | null | undefined)[],
  options: { maxEdge: number; maxWidth: number; signal?: AbortSignal },
): Promise<RenderedImage> {
  const scales = pages.map((page) => fitScale(page.doc, options.maxEdge));
  const sizes = pages.map((page, i) => scaledSize(page.doc, scales[i]));
  return drawSheet(sizes, labels, options.maxWidth, async (i) => {
    const surface = await renderPageCanvas(pages[i], scales[i], options.signal);
    return {
      source: surface,
      release: () => {
        surface.width = 0;
        surface.height = 0;
      },
    };
  });
}
