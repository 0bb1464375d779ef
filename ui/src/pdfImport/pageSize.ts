// The pixel size of an imported page: a social-media size the PDF was
// evidently made at, or the page at 96 dpi (at most 4096 px on its long side).

export const KNOWN_PAGE_SIZES: ReadonlyArray<readonly [number, number]> = [
  [1080, 1350], [1080, 1440], [1080, 1920], [1080, 1080], [1920, 1080], [1080, 566], [1200, 628], [1200, 1200],
  [1000, 1500], [1280, 720], [1920, 1920], [2160, 2700], [1584, 396], [1500, 500], [940, 788],
];

const PX_PER_PT = 96 / 72;
const MAX_SIDE = 4096;

export interface PdfPageSize {
  width: number;
  height: number;
  /** Pixels per PDF point. */
  scale: number;
  known: boolean;
}

function snap(w: number, h: number, tolerance: number): readonly [number, number] | undefined {
  return KNOWN_PAGE_SIZES.find(([kw, kh]) => Math.abs(w - kw) <= tolerance && Math.abs(h - kh) <= tolerance);
}

/** `w` and `h` in PDF points. */
export function pdfPageSize(w: number, h: number): PdfPageSize {
  if (!(w > 0 && h > 0) || !Number.isFinite(w) || !Number.isFinite(h)) throw new Error(`page size ${w} × ${h}`);
  const known = snap(w * PX_PER_PT, h * PX_PER_PT, 1.5) ?? snap(w, h, 1);
  if (known) return { width: known[0], height: known[1], scale: known[0] / w, known: true };
  let pw = w * PX_PER_PT;
  let ph = h * PX_PER_PT;
  const long = Math.max(pw, ph);
  if (long > MAX_SIDE) {
    pw *= MAX_SIDE / long;
    ph *= MAX_SIDE / long;
  }
  const width = Math.max(1, Math.round(pw));
  const height = Math.max(1, Math.round(ph));
  return { width, height, scale: width / w, known: false };
}
