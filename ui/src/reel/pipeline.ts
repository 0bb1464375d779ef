// The film's parts as the application makes them: the page renderer, the
// media lengths and the sound.
import { translate } from '../i18n';
import { ReelFrameRenderer } from './frameRenderer';
import { videoDuration, type ReelMediaSource, type ResolveMedia as MediaResolve } from './reelMedia';
import type { ReelPipeline } from './render';

export const reelPipeline: ReelPipeline = {
  createRenderer: (plan, options) =>
    ReelFrameRenderer.create(plan, { ...options, resolveMedia: options.resolveMedia as MediaResolve | undefined }),
  videoDuration: (source, label, options) => videoDuration(source as ReelMediaSource, label, options),
  // Until the offline mixer is in, a reel's sound is left out and the film says so.
  mixReelAudio: async () => ({ buffer: null, warnings: [translate('reel.audio.mixFailed')] }),
  encodeAac: async () => null,
};
