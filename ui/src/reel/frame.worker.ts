// Draws recorded reel frames and hands each to the encoder as a video frame.
import { Replayer, type FrameJob } from './replay';

const replayer = new Replayer((width, height, alpha) => {
  const canvas = new OffscreenCanvas(Math.max(1, width), Math.max(1, height));
  // Pixels in memory: the same pixels as the page's canvases, at their speed.
  const ctx = canvas.getContext('2d', { alpha, willReadFrequently: true });
  if (!ctx) throw new Error('no 2D canvas');
  return { canvas, ctx };
});

const scope = self as unknown as {
  postMessage(message: unknown, transfer?: Transferable[]): void;
  onmessage: ((e: MessageEvent<FrameJob>) => void) | null;
};

scope.postMessage({ ready: typeof OffscreenCanvas === 'function' && typeof VideoFrame === 'function' });

scope.onmessage = (e) => {
  const job = e.data;
  try {
    const started = performance.now();
    const canvas = replayer.frame(job) as OffscreenCanvas;
    const drawn = performance.now();
    const frame = new VideoFrame(canvas, { timestamp: job.timestamp, duration: job.duration });
    scope.postMessage({ index: job.index, frame, ms: [drawn - started, performance.now() - drawn] }, [frame]);
  } catch (err) {
    scope.postMessage({ index: job.index, error: String((err as Error)?.message ?? err) });
  }
};
