// The film's parts as the application makes them: the page renderer, the
// media lengths and the sound.
import { encodeAac, mixReelAudio } from './audioMix';
import { ReelFrameRenderer } from './frameRenderer';
import { ParallelFrameSource } from './parallelFrames';
import { videoDuration, type ReelMediaSource, type ResolveMedia as MediaResolve } from './reelMedia';
import type { ReelPipeline } from './render';

export const reelPipeline: ReelPipeline = {
  createRenderer: async (plan, options) => {
    const own = { ...options, resolveMedia: options.resolveMedia as MediaResolve | undefined };
    // Frames asked in order (the film) are drawn on several cores where workers can draw them.
    const parallel = options.sequential ? await ParallelFrameSource.create(plan, own) : null;
    return parallel ?? ReelFrameRenderer.create(plan, own);
  },
  videoDuration: (source, label, options) => videoDuration(source as ReelMediaSource, label, options),
  mixReelAudio: (parts, duration, resolveMedia, signal) => mixReelAudio(parts, duration, resolveMedia as MediaResolve | undefined, signal),
  encodeAac: (buffer, signal) => encodeAac(buffer, signal),
};
