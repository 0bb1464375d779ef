// Photos decoded, scaled, checked for see-through pixels and encoded in a
// worker, so the window keeps drawing while a large photo is prepared. The
// worker draws with the same canvas and encoders as the page itself.
import { workerClient } from './workerClient';

export type ImageJob =
  | { op: 'read'; blob: Blob }
  | { op: 'load'; key: number; src: string; blob?: Blob }
  | { op: 'draw'; key: number; width: number; height: number; checkAlpha: boolean }
  | { op: 'encode'; key: number; type: 'image/png' | 'image/jpeg'; quality: number }
  | { op: 'release'; key: number };

export interface ImageReply {
  dataUrl?: string | null;
  width?: number;
  height?: number;
  drawn?: boolean;
  transparent?: boolean;
  opaque?: boolean;
}

/** A photo decoded in the worker. */
export interface WorkerImage {
  width: number;
  height: number;
  /** Decoded from a JPEG, so no pixel is see-through. */
  opaque?: boolean;
  release(): void;
}

export interface ImageWorker {
  readDataUrl(blob: Blob): Promise<string>;
  /** Decodes `blob`, or the image at `src` when there is no blob. */
  load(src: string, blob?: Blob): Promise<WorkerImage>;
  /** Draws the photo at the size; whether a pixel is see-through (when asked); false without a canvas. */
  draw(image: WorkerImage, width: number, height: number, checkAlpha: boolean): Promise<{ drawn: boolean; transparent: boolean }>;
  /** The drawn photo as a data URL; null when it was not drawn. */
  encode(image: WorkerImage, type: 'image/png' | 'image/jpeg', quality?: number): Promise<string | null>;
}

/** How many image workers there may be: photos of a batch are prepared side by side, one a worker. */
export const IMAGE_WORKER_LANES = 2;

const startClient = () =>
  workerClient<ImageJob, ImageReply>(
    () => new Worker(new URL('./image.worker.ts', import.meta.url), { type: 'module' }),
    () => typeof Worker !== 'undefined' && typeof OffscreenCanvas !== 'undefined' && typeof createImageBitmap === 'function',
  );
const clients: ReturnType<typeof startClient>[] = [];
let nextKey = 0;

/** An image worker (one per lane, each started on first use), or null where this web view cannot run one. */
export function imageWorker(lane = 0): ImageWorker | null {
  const at = Math.min(Math.max(0, Math.trunc(lane) || 0), IMAGE_WORKER_LANES - 1);
  const client = (clients[at] ??= startClient());
  if (!client.running()) return null;
  const ask = (job: ImageJob, transfer?: Transferable[]) => client.ask(job, transfer);
  const keyOf = new WeakMap<WorkerImage, number>();
  const key = (image: WorkerImage) => keyOf.get(image) ?? -1;
  return {
    async readDataUrl(blob) {
      return (await ask({ op: 'read', blob })).dataUrl ?? '';
    },
    async load(src, blob) {
      const k = ++nextKey;
      const reply = await ask({ op: 'load', key: k, src, blob });
      let released = false;
      const image: WorkerImage = {
        width: reply.width ?? 0,
        height: reply.height ?? 0,
        opaque: reply.opaque === true,
        release() {
          if (released) return;
          released = true;
          void ask({ op: 'release', key: k }).catch(() => undefined);
        },
      };
      keyOf.set(image, k);
      return image;
    },
    async draw(image, width, height, checkAlpha) {
      const reply = await ask({ op: 'draw', key: key(image), width, height, checkAlpha });
      return { drawn: !!reply.drawn, transparent: !!reply.transparent };
    },
    async encode(image, type, quality = 0.9) {
      return (await ask({ op: 'encode', key: key(image), type, quality })).dataUrl ?? null;
    },
  };
}
