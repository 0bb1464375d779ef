// Where the reel's sound sources sit on its timeline: the music track under the
// whole film and the original sound of every clip that is heard.
import type { ReelPlan } from './engine';

export const AUDIO_SAMPLE_RATE = 48000;
export const AUDIO_CHANNELS = 2;
export const AUDIO_BITRATE = 128000;
export const AAC_CODEC = 'mp4a.40.2';
export const SHORTEST_FADE = 0.04;
/** Larger files are never decoded whole; only the needed range is read. */
export const WHOLE_DECODE_LIMIT = 209715200;
export const AAC_BLOCK_FRAMES = 4096;
export const AAC_MAX_WAITING = 8;
export const AAC_STALL_MS = 15000;

export interface AudioPart {
  kind: 'music' | 'video';
  assetId: string;
  sourceStart: number;
  timelineStart: number;
  duration: number;
  gain: number;
  fadeIn: number;
  fadeOut: number;
}

export function audioParts(plan: ReelPlan): AudioPart[] {
  const parts: AudioPart[] = [];
  const D = plan.timeline.duration;
  const track = plan.settings.audio;
  if (track && D > 0 && track.gain > 0) {
    parts.push({
      kind: 'music',
      assetId: track.assetId,
      sourceStart: track.start,
      timelineStart: 0,
      duration: D,
      gain: track.gain,
      fadeIn: Math.min(track.fadeIn, D / 2) || SHORTEST_FADE,
      fadeOut: Math.min(Math.max(track.fadeOut, SHORTEST_FADE), D / 2),
    });
  }
  plan.scenes.forEach((scene, i) => {
    const next = plan.scenes[i + 1];
    for (const clip of scene.videos) {
      if (clip.muted || clip.gain <= 0) continue;
      const own = clip.trimOut === undefined ? scene.duration : Math.max(0, clip.trimOut - clip.trimIn);
      const l = Math.min(own, scene.duration);
      if (l <= 0) continue;
      const fadeIn = scene.transition.type === 'crossfade' ? scene.transition.duration : SHORTEST_FADE;
      const toEnd = l >= scene.duration - 1e-6;
      const fadeOut = next && next.transition.type === 'crossfade' && toEnd ? next.transition.duration : SHORTEST_FADE;
      parts.push({
        kind: 'video',
        assetId: clip.assetId,
        sourceStart: clip.trimIn,
        timelineStart: scene.start,
        duration: l,
        gain: clip.gain,
        fadeIn: Math.min(fadeIn, l / 2),
        fadeOut: Math.min(fadeOut, l / 2),
      });
    }
  });
  return parts;
}
