// What end-to-end tests drive of the reel engine (loaded only when a test asks).
import { buildReelPlan } from './engine';
import { ReelFrameRenderer } from './frameRenderer';
import { VideoFrameReader, createMediaResolver, videoDuration } from './reelMedia';
import { parseDesignDocument } from '../project/model';

const resolverFor = (paths: Record<string, string>) => createMediaResolver((id) => paths[id] ?? null, { library: () => [] });

function pngOf(source: HTMLCanvasElement | OffscreenCanvas, width: number, height: number): string {
  const out = document.createElement('canvas');
  out.width = width;
  out.height = height;
  const ctx = out.getContext('2d')!;
  ctx.imageSmoothingEnabled = true;
  ctx.imageSmoothingQuality = 'high';
  ctx.drawImage(source, 0, 0, width, height);
  return out.toDataURL('image/png');
}

export interface FrameAsk {
  scene: number;
  /** Seconds after the scene's start. */
  offset: number;
}

/** Frames of a reel document at scene-relative times, each scaled to width x height as PNG. */
export async function renderFrames(docText: string, asks: FrameAsk[], paths: Record<string, string>, size: { width: number; height: number }) {
  const plan = buildReelPlan(parseDesignDocument(docText, 'Reel'));
  const renderer = await ReelFrameRenderer.create(plan, { resolveMedia: resolverFor(paths).resolve });
  try {
    const frames: { t: number; png: string }[] = [];
    let immediate = true;
    for (const ask of asks) {
      const t = plan.scenes[ask.scene].start + ask.offset;
      frames.push({ t, png: pngOf(await renderer.renderFrame(t), size.width, size.height) });
      if (frames.length === 1) immediate = pngOf(await renderer.renderFrame(t), size.width, size.height) === frames[0].png;
    }
    // The same time again after its scene was unloaded and loaded anew.
    const again = pngOf(await renderer.renderFrame(frames[0].t), size.width, size.height);
    return { frames, again, immediate, scenes: plan.scenes.map((s) => ({ start: s.start, end: s.end, mode: s.mode })) };
  } finally {
    renderer.dispose();
  }
}

/** One decoded video frame at its own size as PNG. */
export async function decodeFrame(path: string, t: number, width: number, height: number) {
  const source = await resolverFor({ v: path }).resolve({ assetId: 'v' });
  const reader = await VideoFrameReader.open(source, { width, height, fit: 'contain' }, 'The video');
  try {
    const frame = await reader.frameAt(t);
    return { duration: reader.duration, png: frame ? pngOf(frame, width, height) : null };
  } finally {
    reader.dispose();
  }
}

/** A film's length and a frame near its end, read by range. */
export async function probeFilm(path: string) {
  const source = await resolverFor({ v: path }).resolve({ assetId: 'v' });
  const duration = await videoDuration(source, 'The video');
  const reader = await VideoFrameReader.open(source, { width: 64, height: 36, fit: 'contain' }, 'The video');
  try {
    const frame = await reader.frameAt(Math.max(0, duration - 0.5));
    return { duration, size: source.size, frame: !!frame };
  } finally {
    reader.dispose();
  }
}
