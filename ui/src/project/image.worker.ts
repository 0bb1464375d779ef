// Decoding, scaling, the see-through check and encoding of photos, away from
// the page's thread. A decoded image stays here under its key until released.
import type { ImageJob, ImageReply } from './imageWorker';
import { answerJobs } from './workerClient';

declare const FileReaderSync: { new (): { readAsDataURL(blob: Blob): string } };

const STRIP_ROWS = 256;
// By its bytes, whatever its name says.
const isJpeg = (head: Uint8Array) => head.length === 3 && head[0] === 0xff && head[1] === 0xd8 && head[2] === 0xff;
const images = new Map<number, ImageBitmap>();
const drawn = new Map<number, OffscreenCanvas>();

function forget(key: number): void {
  images.get(key)?.close();
  images.delete(key);
  drawn.delete(key);
}

async function run(job: ImageJob): Promise<ImageReply> {
  switch (job.op) {
    case 'read':
      return { dataUrl: new FileReaderSync().readAsDataURL(job.blob) };
    case 'load': {
      const blob = job.blob ?? (await (await fetch(job.src)).blob());
      const image = await createImageBitmap(blob, { imageOrientation: 'from-image' });
      images.set(job.key, image);
      return { width: image.width, height: image.height, opaque: isJpeg(new Uint8Array(await blob.slice(0, 3).arrayBuffer())) };
    }
    case 'draw': {
      const image = images.get(job.key);
      const canvas = new OffscreenCanvas(job.width, job.height);
      const ctx = canvas.getContext('2d', { willReadFrequently: true });
      if (!image || !ctx) return { drawn: false, transparent: false };
      ctx.imageSmoothingEnabled = true;
      ctx.imageSmoothingQuality = 'high';
      ctx.drawImage(image, 0, 0, job.width, job.height);
      drawn.set(job.key, canvas);
      let transparent = false;
      if (job.checkAlpha) {
        for (let top = 0; top < job.height && !transparent; top += STRIP_ROWS) {
          const data = ctx.getImageData(0, top, job.width, Math.min(STRIP_ROWS, job.height - top)).data;
          for (let i = 3; i < data.length; i += 4) {
            if (data[i] < 255) {
              transparent = true;
              break;
            }
          }
        }
      }
      return { drawn: true, transparent };
    }
    case 'encode': {
      const canvas = drawn.get(job.key);
      if (!canvas) return { dataUrl: null };
      const blob = await canvas.convertToBlob(job.type === 'image/png' ? { type: job.type } : { type: job.type, quality: job.quality });
      return { dataUrl: new FileReaderSync().readAsDataURL(blob) };
    }
    case 'release':
      forget(job.key);
      return {};
  }
}

answerJobs<ImageJob, ImageReply>(run, undefined, (job) => {
  if (job.op === 'load') forget(job.key);
});
