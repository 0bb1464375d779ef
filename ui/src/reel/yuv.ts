// A decoded video frame's planes turned into RGBA pixels, written out: this
// web view draws a video frame made in a worker from other memory than the
// decoder's (and disturbs the page's own decoders while it does).

export interface Planes {
  format: string;
  width: number;
  height: number;
  data: Uint8Array;
  layout: readonly { offset: number; stride: number }[];
  /** The clip's declared matrix and range; absent ones are taken as decoders take them. */
  matrix?: string | null;
  fullRange?: boolean | null;
}

/** Formats whose pixels are written out here. */
export const CONVERTIBLE = new Set(['I420', 'NV12', 'RGBA', 'RGBX', 'BGRA', 'BGRX']);

/** Opaque black as one 32-bit word in this machine's byte order. */
const ALPHA_WORD = new Uint8Array(new Uint32Array([1]).buffer)[0] === 1 ? 0xff000000 : 0x000000ff;

/** Luma weights of red and blue. */
function weights(matrix: string | null | undefined, height: number): [number, number] {
  if (matrix === 'bt709') return [0.2126, 0.0722];
  if (matrix === 'bt470bg' || matrix === 'smpte170m') return [0.299, 0.114];
  // Undeclared: high definition as BT.709, the rest as BT.601.
  return height > 576 ? [0.2126, 0.0722] : [0.299, 0.114];
}

/** The planes as RGBA, `width` × `height`. */
export function planesToRgba(p: Planes): Uint8ClampedArray<ArrayBuffer> {
  const { width: w, height: h, data, layout } = p;
  const out = new Uint8ClampedArray(new ArrayBuffer(w * h * 4));
  if (p.format !== 'I420' && p.format !== 'NV12') {
    const bgr = p.format.startsWith('BGR');
    const { offset, stride } = layout[0];
    for (let y = 0; y < h; y++) {
      let s = offset + y * stride;
      let d = y * w * 4;
      for (let x = 0; x < w; x++, s += 4, d += 4) {
        out[d] = data[s + (bgr ? 2 : 0)];
        out[d + 1] = data[s + 1];
        out[d + 2] = data[s + (bgr ? 0 : 2)];
        out[d + 3] = 255;
      }
    }
    return out;
  }
  const [kr, kb] = weights(p.matrix, h);
  const kg = 1 - kr - kb;
  const full = p.fullRange === true;
  const ys = full ? 1 : 255 / 219;
  const cs = full ? 1 : 255 / 224;
  const y0 = full ? 0 : 16;
  // Per level tables: the luma's share and each chroma's share of each channel.
  const yT = new Float32Array(256);
  const rV = new Float32Array(256);
  const gU = new Float32Array(256);
  const gV = new Float32Array(256);
  const bU = new Float32Array(256);
  for (let i = 0; i < 256; i++) {
    const c = (i - 128) * cs;
    yT[i] = (i - y0) * ys;
    rV[i] = 2 * (1 - kr) * c;
    bU[i] = 2 * (1 - kb) * c;
    gU[i] = (-2 * (1 - kb) * kb * c) / kg;
    gV[i] = (-2 * (1 - kr) * kr * c) / kg;
  }
  const yPlane = layout[0];
  const nv12 = p.format === 'NV12';
  const uPlane = layout[1];
  const vPlane = nv12 ? layout[1] : layout[2];
  const step = nv12 ? 2 : 1;
  const vShift = nv12 ? 1 : 0;
  // Opaque: the alpha bytes are written once, before the colours.
  new Uint32Array(out.buffer).fill(ALPHA_WORD);
  const pairs = w >> 1;
  for (let y = 0; y < h; y++) {
    let s = yPlane.offset + y * yPlane.stride;
    const cy = y >> 1;
    let u = uPlane.offset + cy * uPlane.stride;
    let v = vPlane.offset + cy * vPlane.stride + vShift;
    let d = y * w * 4;
    // Two pixels a chroma sample: its shares are looked up once (sums of
    // these table values are exact, so the order of adding does not matter).
    for (let x = 0; x < pairs; x++, u += step, v += step) {
      const uu = data[u];
      const vv = data[v];
      const r = rV[vv];
      const g = gU[uu] + gV[vv];
      const b = bU[uu];
      let l = yT[data[s++]];
      out[d] = l + r;
      out[d + 1] = l + g;
      out[d + 2] = l + b;
      l = yT[data[s++]];
      out[d + 4] = l + r;
      out[d + 5] = l + g;
      out[d + 6] = l + b;
      d += 8;
    }
    if (w & 1) {
      const uu = data[u];
      const vv = data[v];
      const l = yT[data[s]];
      out[d] = l + rV[vv];
      out[d + 1] = l + gU[uu] + gV[vv];
      out[d + 2] = l + bU[uu];
    }
  }
  return out;
}
