// Whether pixels have no see-through one: decides JPEG over PNG, RGB over
// RGBA, and where a picture hides what lies under it.

const littleEndian = new Uint8Array(Uint32Array.of(1).buffer)[0] === 1;

/** Whether every pixel of RGBA bytes is opaque. */
export function allOpaque(pixels: Uint8Array | Uint8ClampedArray): boolean {
  if (littleEndian && pixels.byteOffset % 4 === 0) {
    const words = new Uint32Array(pixels.buffer, pixels.byteOffset, pixels.length >> 2);
    // Little-endian RGBA: alpha is the top byte.
    for (let i = 0; i < words.length; i++) if (words[i] < 0xff000000) return false;
    return true;
  }
  for (let i = 3; i < pixels.length; i += 4) if (pixels[i] !== 255) return false;
  return true;
}

const BAND_ROWS = 256;

/** Whether a canvas's w × h pixels are all opaque, read a band of rows at a time. */
export function canvasOpaque(ctx: CanvasRenderingContext2D | OffscreenCanvasRenderingContext2D, w: number, h: number): boolean {
  for (let top = 0; top < h; top += BAND_ROWS) {
    if (!allOpaque(ctx.getImageData(0, top, w, Math.min(BAND_ROWS, h - top)).data)) return false;
  }
  return true;
}
