// The film's parts as the application makes them: the page renderer, the
// media lengths and the sound.
import { encodeAac, mixReelAudio } from './audioMix';
import { ReelFrameRenderer } from './frameRenderer';
import { videoDuration, type ReelMediaSource, type ResolveMedia as MediaResolve } from './reelMedia';
import type { ReelPipeline } from './render';

export const reelPipeline: ReelPipeline = {
  createRenderer: (plan, options) =>
    ReelFrameRenderer.create(plan, { ...options, resolveMedia: options.resolveMedia as MediaResolve | undefined }),
  videoDuration: (source, label, options) => videoDuration(source as ReelMediaSource, label, options),
  mixReelAudio: (parts, duration, resolveMedia, signal) => mixReelAudio(parts, duration, resolveMedia as MediaResolve | undefined, signal),
  encodeAac: (buffer, signal) => encodeAac(buffer, signal),
};
