// Layer pixels packed as PNG away from the page's thread.
import { answerJobs } from '../project/workerClient';
import { encodeRgbaPng } from './png';
import type { PngJob, PngReply } from './pngWorkers';

answerJobs<PngJob, PngReply>(
  ({ pixels, width, height }) => ({ png: encodeRgbaPng(new Uint8Array(pixels), width, height).buffer as ArrayBuffer }),
  (reply) => [reply.png],
);
