// Whole-design documents from rendered pages: PDF pages of 720 pt on their long
// side, and a PowerPoint deck whose layout follows the first page. The writers
// load with the first export, not with the editor.
import { translate } from '../../i18n';
import { PPTX_LAYOUT_NAME, containInSlide, pdfPageSize, pptxLayout } from './rules';

export interface DocumentPage {
  dataUrl: string;
  width: number;
  height: number;
  name: string;
}

/** A page as pixels: the PDF embeds them without a PNG in between. */
export interface PixelPage {
  /** Straight-alpha RGBA of `pixelWidth` × `pixelHeight`. */
  rgba: Uint8ClampedArray;
  pixelWidth: number;
  pixelHeight: number;
  /** The page size in page pixels. */
  width: number;
  height: number;
}

export const DOCUMENT_CREATOR = 'Pixmora';

// The web view converts base64 natively; building a string a slice at a time took
// seconds for a document of tens of megabytes.
const nativeFromBase64 = (Uint8Array as unknown as { fromBase64?: (text: string) => Uint8Array }).fromBase64;

export function dataUrlBytes(dataUrl: string): Uint8Array {
  const comma = dataUrl.indexOf(',');
  const encoded = comma >= 0 ? dataUrl.slice(comma + 1) : dataUrl;
  if (typeof nativeFromBase64 === 'function') return nativeFromBase64(encoded);
  const text = atob(encoded);
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
  return bytes;
}

/** Standard base64 of bytes; without the native conversion, in slices so large documents do not overflow the call stack. */
export function bytesToBase64(bytes: Uint8Array): string {
  const native = (bytes as Uint8Array & { toBase64?: () => string }).toBase64;
  if (typeof native === 'function') return native.call(bytes);
  const SLICE = 0x8000;
  let text = '';
  for (let i = 0; i < bytes.length; i += SLICE) text += String.fromCharCode(...bytes.subarray(i, i + SLICE));
  return btoa(text);
}

/** zlib-wrapped deflate (the PDF's FlateDecode) by the web view's own compressor, or null when it has none. */
async function nativeDeflate(bytes: Uint8Array): Promise<Uint8Array | null> {
  if (typeof CompressionStream === 'undefined') return null;
  const stream = new Blob([bytes as BlobPart]).stream().pipeThrough(new CompressionStream('deflate'));
  return new Uint8Array(await new Response(stream).arrayBuffer());
}

/** The colour and, when anything is see-through, the alpha of a page as separate planes. */
export function splitPlanes(rgba: Uint8ClampedArray): { rgb: Uint8Array; alpha: Uint8Array | null } {
  const n = rgba.length >> 2;
  const rgb = new Uint8Array(n * 3);
  const alpha = new Uint8Array(n);
  let opaque = true;
  for (let i = 0, j = 0; i < n; i++, j += 3) {
    const k = i << 2;
    rgb[j] = rgba[k];
    rgb[j + 1] = rgba[k + 1];
    rgb[j + 2] = rgba[k + 2];
    alpha[i] = rgba[k + 3];
    if (alpha[i] !== 255) opaque = false;
  }
  return { rgb, alpha: opaque ? null : alpha };
}

export interface PdfWriter {
  /**
   * Starts packing a page and keeps its place: pages come out in the order they
   * were added, while the packing of one overlaps the drawing of the next.
   */
  addPage(page: PixelPage): void;
  save(): Promise<Uint8Array>;
}

/** A PDF built page by page, so the pages never have to be held all at once. */
export async function createPdfWriter(title: string): Promise<PdfWriter> {
  const lib = await import('pdf-lib');
  const { PDFDocument, pushGraphicsState, popGraphicsState, concatTransformationMatrix, drawObject } = lib;
  const pdf = await PDFDocument.create();
  pdf.setTitle(title);
  pdf.setCreator(DOCUMENT_CREATOR);
  const context = pdf.context;

  const imageStream = async (bytes: Uint8Array, dict: Record<string, unknown>) => {
    const packed = await nativeDeflate(bytes);
    // Without a native compressor the library deflates the plane itself.
    return packed ? context.stream(packed, { ...dict, Filter: 'FlateDecode' } as never) : context.flateStream(bytes, dict as never);
  };

  const pack = async (page: PixelPage) => {
    const { rgb, alpha } = splitPlanes(page.rgba);
    const base = { Type: 'XObject', Subtype: 'Image', Width: page.pixelWidth, Height: page.pixelHeight, BitsPerComponent: 8 };
    const [colour, mask] = await Promise.all([
      imageStream(rgb, { ...base, ColorSpace: 'DeviceRGB' }),
      alpha ? imageStream(alpha, { ...base, ColorSpace: 'DeviceGray' }) : Promise.resolve(null),
    ]);
    return { page, colour, mask };
  };
  const packed: ReturnType<typeof pack>[] = [];

  return {
    addPage(page) {
      packed.push(pack(page));
    },
    async save() {
      for (const next of packed) {
        const { page, colour, mask } = await next;
        if (mask) colour.dict.set(lib.PDFName.of('SMask'), context.register(mask));
        const ref = context.register(colour);
        const size = pdfPageSize({ w: page.width, h: page.height });
        const p = pdf.addPage([size.width, size.height]);
        const key = p.node.newXObject('Image', ref);
        p.pushOperators(pushGraphicsState(), concatTransformationMatrix(size.width, 0, 0, size.height, 0, 0), drawObject(key), popGraphicsState());
      }
      return pdf.save();
    },
  };
}

export class PptxFailed extends Error {
  constructor() {
    super(translate('editor.export.pptxFailed'));
  }
}

const MEDIA = /\.(png|jpe?g|gif|webp)$/i;
/** What the deck holds in place of a page's picture until the package is written. */
const PLACEHOLDER = 'pixmora-page:';

function placeholderPage(data: Uint8Array): number | null {
  if (data.length > 32) return null;
  const text = String.fromCharCode(...data);
  return text.startsWith(PLACEHOLDER) ? Number(text.slice(PLACEHOLDER.length)) : null;
}

/**
 * The package written compressed: its parts deflated, the pages' pictures (already
 * compressed) stored, and put in as bytes where the deck held a placeholder.
 */
async function compressPackage(stored: Uint8Array, pictures: readonly Uint8Array[]): Promise<Uint8Array> {
  const { default: JSZip } = await import('jszip');
  const zip = await JSZip.loadAsync(stored);
  const out = new JSZip();
  const placed = new Set<number>();
  for (const [name, entry] of Object.entries(zip.files)) {
    if (entry.dir) continue;
    const data = await entry.async('uint8array');
    const page = MEDIA.test(name) ? placeholderPage(data) : null;
    if (page !== null && pictures[page]) placed.add(page);
    out.file(name, page !== null && pictures[page] ? pictures[page] : data, { binary: true, compression: MEDIA.test(name) ? 'STORE' : 'DEFLATE' });
  }
  // A deck where a page kept its placeholder would open with a broken picture.
  if (placed.size !== pictures.length) throw new PptxFailed();
  return out.generateAsync({ type: 'uint8array', compressionOptions: { level: 6 } });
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
  pages.forEach((page, i) => {
    const slide = deck.addSlide();
    slide.background = { color: 'FFFFFF' };
    const at = containInSlide({ w: page.width, h: page.height }, layout);
    // The writer would decode and copy every picture in script; it gets a few bytes
    // that name the page, and the picture's own bytes go into the package below.
    slide.addImage({ data: `image/png;base64,${btoa(PLACEHOLDER + i)}`, x: at.x, y: at.y, w: at.w, h: at.h });
    slide.addNotes(translate('editor.export.pptxNotes', { name: page.name }));
  });
  // The writer stores every part when asked for bytes; the package is compressed afterwards.
  const out: unknown = await deck.write({ outputType: 'uint8array', compression: true });
  let bytes: Uint8Array;
  if (out instanceof Uint8Array) bytes = out;
  else if (out instanceof ArrayBuffer) bytes = new Uint8Array(out);
  else if (typeof Blob !== 'undefined' && out instanceof Blob) bytes = new Uint8Array(await out.arrayBuffer());
  else throw new PptxFailed();
  return compressPackage(bytes, pages.map((p) => dataUrlBytes(p.dataUrl)));
}
