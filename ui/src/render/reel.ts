// Frames and whole films of a reel for tools, drawn by the reel's own frame
// renderer and film writer, with media read through the tools' resolver.
import type { DesignDocument } from '../project/model';
import { buildReelPlan } from '../reel/engine';
import { ReelFrameRenderer } from '../reel/frameRenderer';
import type { ResolveMedia as ReelResolveMedia } from '../reel/reelMedia';
import { fitScale, scaledSize } from './geometry';
import type { MediaResolver } from './media';
import { readyDocumentFonts, surfaceImage, type RenderedImage } from './pages';

export const REEL_FRAME_QUALITY = 0.88;
/** Scene media kept in memory at once while frames are drawn. */
export const REEL_SCENES_LOADED = 2;

export interface ReelVideo {
  mp4: Uint8Array;
  cover: Uint8Array;
  duration: number;
  width: number;
  height: number;
  hasAudio: boolean;
  warnings: string[];
}

/** The reel's media resolver over the tools' one: the file's bytes as an in-memory source. */
export function reelMediaOf(resolve: MediaResolver): ReelResolveMedia {
  return async ({ assetId }) => {
    const blob = await resolve({ assetId });
    return { url: '', size: blob.size, blob };
  };
}

/** A time past the end (or not a time) shows the last frame (or the first). */
export function reelFrameTime(t: number, duration: number, fps: number): number {
  const last = Math.max(0, duration - 1 / fps);
  return Number.isFinite(t) ? Math.min(Math.max(0, t), last) : 0;
}

/** One JPEG per time, its longer side at most `maxEdge` (never enlarged). */
export async function reelFrames(design: DesignDocument, times: readonly number[], maxEdge: number, resolveMedia: MediaResolver): Promise<RenderedImage[]> {
  await readyDocumentFonts();
  const plan = buildReelPlan(design);
  const { duration, fps, width, height } = plan.timeline;
  const renderer = await ReelFrameRenderer.create(plan, { resolveMedia: reelMediaOf(resolveMedia), maxLoadedScenes: REEL_SCENES_LOADED });
  try {
    const size = scaledSize({ w: width, h: height }, fitScale({ w: width, h: height }, maxEdge));
    const out: RenderedImage[] = [];
    for (const t of times) {
      const frame = await renderer.renderFrame(reelFrameTime(t, duration, fps));
      const scaled = document.createElement('canvas');
      scaled.width = size.width;
      scaled.height = size.height;
      const ctx = scaled.getContext('2d')!;
      ctx.imageSmoothingQuality = 'high';
      ctx.drawImage(frame, 0, 0, size.width, size.height);
      out.push(surfaceImage(scaled, 'jpeg', REEL_FRAME_QUALITY));
      scaled.width = 0;
    }
    return out;
  } finally {
    renderer.dispose();
  }
}

/** The whole reel as its MP4 and cover, through the reel's film writer. */
export async function reelVideo(design: DesignDocument, resolveMedia: MediaResolver): Promise<ReelVideo> {
  await readyDocumentFonts();
  const { renderReel } = await import('../reel/render');
  const film = await renderReel(design, { resolveMedia: reelMediaOf(resolveMedia) });
  return {
    mp4: new Uint8Array(await film.mp4.arrayBuffer()),
    cover: new Uint8Array(await film.cover.arrayBuffer()),
    duration: film.duration,
    width: film.width,
    height: film.height,
    hasAudio: film.hasAudio,
    warnings: film.warnings,
  };
}
