// What end-to-end tests reach of reel saving (automation only): exporting a
// reel document, and a frame source that needs no page renderer.
import { parseDesignDocument, type DesignDocument } from '../project/model';
import { useStore } from '../store';
import type { ReelPlan } from './engine';
import { exportReel, type ExportReelOptions, type ReelExportResult } from './exportReel';
import type { FrameSource } from './mp4';
import type { ReelPipeline } from './render';
import { createMediaResolver } from './reelMedia';

/**
 * Frames of a grained, detailed picture slowly zoomed and panned, with a bar
 * moving across: about what a photo page with a ken-burns move costs to encode.
 */
function filmSource(plan: ReelPlan): FrameSource {
  const { width, height } = plan.timeline;
  const picture = document.createElement('canvas');
  picture.width = width;
  picture.height = height;
  const pctx = picture.getContext('2d')!;
  const image = pctx.createImageData(width, height);
  let seed = 0x9e3779b9;
  const grain = () => {
    seed ^= seed << 13;
    seed ^= seed >>> 17;
    seed ^= seed << 5;
    return ((seed >>> 0) % 25) - 12;
  };
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const at = (y * width + x) * 4;
      const base = 60 * Math.sin(x / 37) * Math.cos(y / 53) + 40 * Math.sin((x + y) / 91);
      image.data[at] = 128 + base + grain();
      image.data[at + 1] = 110 - base / 2 + grain();
      image.data[at + 2] = 140 + base / 3 + grain();
      image.data[at + 3] = 255;
    }
  }
  pctx.putImageData(image, 0, 0);
  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  const ctx = canvas.getContext('2d')!;
  return {
    async renderFrameIndex(index: number) {
      const zoom = 1.05 + index * 0.002;
      ctx.setTransform(zoom, 0, 0, zoom, -index * 1.5, -index);
      ctx.drawImage(picture, 0, 0);
      ctx.setTransform(1, 0, 0, 1, 0, 0);
      ctx.fillStyle = '#ffffff';
      ctx.fillRect(0, (index * 16) % height, width, 64);
      return canvas;
    },
    dispose() {
      canvas.width = 0;
      picture.width = 0;
    },
  };
}

export const pictureFramesPipeline: ReelPipeline = {
  createRenderer: async (plan) => filmSource(plan),
  videoDuration: async () => 0,
  mixReelAudio: async () => ({ buffer: null, warnings: [] }),
  encodeAac: async () => null,
};

export interface HookOptions {
  dir?: string | null;
  /** The folder choice changes to this once the film starts rendering. */
  dirDuringRender?: string | null;
  /** Cancel as soon as the film has been written, before the cover. */
  cancelAfterFilm?: boolean;
  /** Frames of the built-in moving picture instead of the reel's pages. */
  picture?: boolean;
  /** Where the reel's media assets are, by asset id. */
  paths?: Record<string, string>;
}

export interface HookResult extends ReelExportResult {
  progress: { phase: string; progress: number; attempt: number }[];
  lost: string[];
}

/** Runs the export of `document` (or of the open reel) as the export sheet will. */
export async function runExport(document: DesignDocument | string | null, options: HookOptions = {}): Promise<HookResult> {
  const doc = typeof document === 'string' ? parseDesignDocument(document, 'Reel') : document ?? parseDesignDocument(useStore.getState().projectJson ?? '', 'Reel');
  const abort = new AbortController();
  const progress: HookResult['progress'] = [];
  const lost: string[] = [];
  let choice = options.dir ?? null;
  const restore = window.fetch;
  if (options.cancelAfterFilm) {
    window.fetch = async (input, init) => {
      const answer = await restore(input, init);
      const headers = new Headers(init?.headers);
      if (headers.get('x-reel-part') === 'mp4') abort.abort();
      return answer;
    };
  }
  const media = createMediaResolver((id) => options.paths?.[id] ?? null, { library: () => [] });
  try {
    const run: ExportReelOptions = {
      resolveMedia: media.resolve,
      dir: () => choice,
      signal: abort.signal,
      onFolderLost: (folder) => lost.push(folder),
      onProgress: (p) => {
        progress.push({ phase: p.phase, progress: p.progress, attempt: p.attempt });
        if (p.phase === 'video' && options.dirDuringRender !== undefined) choice = options.dirDuringRender;
      },
      ...(options.picture !== false ? { pipeline: pictureFramesPipeline } : {}),
    };
    const out = await exportReel(doc, run);
    return { ...out, progress, lost };
  } finally {
    window.fetch = restore;
    media.release();
  }
}

/** Frames [from, from + count) of a reel as the film draws them, as PNG data URLs (for comparisons). */
export async function dumpFrames(docText: string, from: number, count: number, paths: Record<string, string> = {}): Promise<string[]> {
  const { buildReelPlan } = await import('./engine');
  const { ReelFrameRenderer } = await import('./frameRenderer');
  const media = createMediaResolver((id) => paths[id] ?? null, { library: () => [] });
  const plan = buildReelPlan(parseDesignDocumentText(docText));
  const renderer = await ReelFrameRenderer.create(plan, { resolveMedia: media.resolve, sequential: true });
  try {
    const out: string[] = [];
    for (let i = from; i < Math.min(from + count, plan.timeline.frameCount); i++) out.push((await renderer.renderFrameIndex(i)).toDataURL('image/png'));
    return out;
  } finally {
    renderer.dispose();
    media.release();
  }
}

const parseDesignDocumentText = (text: string) => parseDesignDocument(text, 'Reel');
