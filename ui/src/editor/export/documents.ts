// Whole-design documents from rendered pages: PDF pages of 720 pt on their long
// side, and a PowerPoint deck whose layout follows the first page.
import { translate } from '../../i18n';
import { PPTX_LAYOUT_NAME, containInSlide, pdfPageSize, pptxLayout } from './rules';

export interface DocumentPage {
  dataUrl: string;
  width: number;
  height: number;
  name: string;
}

export const DOCUMENT_CREATOR = 'Pixmora';

export function dataUrlBytes(dataUrl: string): Uint8Array {
  const comma = dataUrl.indexOf(',');
  const text = atob(comma >= 0 ? dataUrl.slice(comma + 1) : dataUrl);
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
  return bytes;
}

/** Standard base64 of bytes, in slices so large documents do not overflow the call stack. */
export function bytesToBase64(bytes: Uint8Array): string {
  const SLICE = 0x8000;
  let text = '';
  for (let i = 0; i < bytes.length; i += SLICE) text += String.fromCharCode(...bytes.subarray(i, i + SLICE));
  return btoa(text);
}

export async function buildPdf(pages: readonly DocumentPage[], title: string): Promise<Uint8Array> {
  // The document writers load with the first export, not with the editor.
  const { PDFDocument } = await import('pdf-lib');
  const pdf = await PDFDocument.create();
  pdf.setTitle(title);
  pdf.setCreator(DOCUMENT_CREATOR);
  for (const page of pages) {
    const image = await pdf.embedPng(dataUrlBytes(page.dataUrl));
    const size = pdfPageSize({ w: page.width, h: page.height });
    const p = pdf.addPage([size.width, size.height]);
    p.drawImage(image, { x: 0, y: 0, width: size.width, height: size.height });
  }
  return pdf.save();
}

export class PptxFailed extends Error {
  constructor() {
    super(translate('editor.export.pptxFailed'));
  }
}

export async function buildPptx(pages: readonly DocumentPage[], title: string): Promise<Uint8Array> {
  const { default: PptxGenJS } = await import('pptxgenjs');
  const deck = new PptxGenJS();
  const layout = pptxLayout({ w: pages[0].width, h: pages[0].height });
  deck.defineLayout({ name: PPTX_LAYOUT_NAME, width: layout.width, height: layout.height });
  deck.layout = PPTX_LAYOUT_NAME;
  deck.author = DOCUMENT_CREATOR;
  deck.subject = translate('editor.export.pptxSubject');
  deck.title = title;
  for (const page of pages) {
    const slide = deck.addSlide();
    slide.background = { color: 'FFFFFF' };
    const at = containInSlide({ w: page.width, h: page.height }, layout);
    slide.addImage({ data: page.dataUrl.replace(/^data:/, ''), x: at.x, y: at.y, w: at.w, h: at.h });
    slide.addNotes(translate('editor.export.pptxNotes', { name: page.name }));
  }
  const out: unknown = await deck.write({ outputType: 'uint8array', compression: true });
  if (out instanceof Uint8Array) return out;
  if (out instanceof ArrayBuffer) return new Uint8Array(out);
  if (typeof Blob !== 'undefined' && out instanceof Blob) return new Uint8Array(await out.arrayBuffer());
  throw new PptxFailed();
}
