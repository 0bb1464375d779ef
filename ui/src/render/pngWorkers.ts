// PNG bytes of drawn pixels packed in workers, several at once, so the page's
// thread only draws and reads pixels back while earlier layers are packed.
// Where no worker runs, or one fails, the pixels are packed here.
import { workerClient, type WorkerClient } from '../project/workerClient';
import { encodeRgbaPng } from './png';

export interface PngJob {
  pixels: ArrayBuffer;
  width: number;
  height: number;
}

export interface PngReply {
  png: ArrayBuffer;
}

// A few: each holds one 1080 × 1920 layer (8 MB) while it packs it.
const WORKERS = 3;
const pool: { client: WorkerClient<PngJob, PngReply>; jobs: number }[] = [];

function leastBusy() {
  if (pool.length === 0) {
    for (let i = 0; i < WORKERS; i++) {
      pool.push({ client: workerClient<PngJob, PngReply>(() => new Worker(new URL('./png.worker.ts', import.meta.url), { type: 'module' })), jobs: 0 });
    }
  }
  return pool.reduce((best, w) => (w.jobs < best.jobs ? w : best));
}

/** `width` × `height` RGBA pixels (not premultiplied) as PNG bytes, packed in a worker when one runs. */
export async function pngOfPixels(pixels: Uint8ClampedArray | Uint8Array, width: number, height: number): Promise<Uint8Array> {
  const worker = leastBusy();
  if (!worker.client.running()) return encodeRgbaPng(pixels, width, height);
  worker.jobs += 1;
  try {
    // Copied, not handed over: a worker that fails leaves them here to pack.
    const view = new Uint8Array(pixels.buffer, pixels.byteOffset, pixels.byteLength);
    const reply = await worker.client.ask({ pixels: view.slice().buffer, width, height });
    return new Uint8Array(reply.png);
  } catch {
    return encodeRgbaPng(pixels, width, height);
  } finally {
    worker.jobs -= 1;
  }
}
