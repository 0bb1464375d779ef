// What end-to-end tests drive of the reel engine (loaded only when a test asks).
import { buildReelPlan } from './engine';
import { clipSourceTime } from './timeline';
import { ReelFrameRenderer } from './frameRenderer';
import { ParallelFrameSource } from './parallelFrames';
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

/**
 * Frames of a reel document at scene-relative times, each scaled to width x
 * height as PNG; drawn at `scale` of the reel's size (1 unless given).
 */
export async function renderFrames(docText: string, asks: FrameAsk[], paths: Record<string, string>, size: { width: number; height: number }, scale?: number) {
  const plan = buildReelPlan(parseDesignDocument(docText, 'Reel'));
  const renderer = await ReelFrameRenderer.create(plan, { resolveMedia: resolverFor(paths).resolve, scale });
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
    return { frames, again, immediate, frameSize: renderer.frameSize, scenes: plan.scenes.map((s) => ({ start: s.start, end: s.end, mode: s.mode })) };
  } finally {
    renderer.dispose();
  }
}

/**
 * Every frame in order, as an export draws them (on the page's thread, or by
 * `workers` workers): how many were drawn before a failure, and the failure.
 */
export async function framesInOrder(docText: string, paths: Record<string, string>, workers?: number, cancelAt?: number) {
  const plan = buildReelPlan(parseDesignDocument(docText, 'Reel'));
  const cancel = new AbortController();
  const options = { resolveMedia: resolverFor(paths).resolve, sequential: true, mediaTimeoutMs: 5000, signal: cancel.signal };
  const parallel = workers ? await ParallelFrameSource.create(plan, { ...options, workers }) : null;
  if (workers && !parallel) throw new Error('no workers');
  const renderer = parallel ?? (await ReelFrameRenderer.create(plan, options));
  let drawn = 0;
  try {
    for (; drawn < plan.timeline.frameCount; drawn++) {
      if (drawn === cancelAt) cancel.abort();
      if (parallel) (await parallel.videoFrameAt(drawn)).close();
      else await renderer.renderFrameIndex(drawn);
    }
    return { drawn, error: null, starts: plan.scenes.map((s) => Math.round(s.start * plan.timeline.fps)) };
  } catch (err) {
    const e = err as { code?: string; message?: string; name?: string };
    return { drawn, error: { code: e.code ?? null, name: e.name ?? null, message: String(e.message ?? err) }, starts: plan.scenes.map((s) => Math.round(s.start * plan.timeline.fps)) };
  } finally {
    renderer.dispose();
  }
}

async function frameBytes(frame: VideoFrame): Promise<Uint8Array> {
  const bytes = new Uint8Array(frame.allocationSize());
  await frame.copyTo(bytes);
  return bytes;
}

/**
 * Every frame of a reel as the encoder gets it, drawn on the page's thread
 * and by `workers` workers: the frames without a clip whose bytes differ (how
 * many bytes, by how much at most), and for frames showing a clip (its
 * picture is converted on another road) the largest mean difference.
 */
export async function compareParallel(docText: string, paths: Record<string, string>, workers: number) {
  const plan = buildReelPlan(parseDesignDocument(docText, 'Reel'));
  const options = { resolveMedia: resolverFor(paths).resolve, sequential: true };
  const here = await ReelFrameRenderer.create(plan, options);
  const parallel = await ParallelFrameSource.create(plan, { ...options, workers });
  if (!parallel) throw new Error('no workers');
  const withClip = (i: number) => plan.scenes.some((s) => s.videos.length > 0 && i >= s.startFrame && i < s.endFrame);
  const differing: { index: number; bytes: number; most: number }[] = [];
  const clips = { frames: 0, worstMean: 0 };
  let formats = '';
  try {
    for (let i = 0; i < plan.timeline.frameCount; i++) {
      const theirs = await parallel.videoFrameAt(i);
      const ours = new VideoFrame(await here.renderFrameIndex(i), { timestamp: theirs.timestamp });
      if (i === 0) formats = `${ours.format} ${theirs.format}`;
      const [a, b] = [await frameBytes(ours), await frameBytes(theirs)];
      ours.close();
      theirs.close();
      let bytes = a.length === b.length ? 0 : Math.max(a.length, b.length);
      let most = 0;
      let sum = 0;
      for (let k = 0; k < Math.min(a.length, b.length); k++) {
        if (a[k] !== b[k]) {
          const d = Math.abs(a[k] - b[k]);
          bytes++;
          sum += d;
          most = Math.max(most, d);
        }
      }
      if (withClip(i)) {
        clips.frames++;
        clips.worstMean = Math.max(clips.worstMean, sum / Math.max(1, a.length));
      } else if (bytes) {
        differing.push({ index: i, bytes, most });
      }
    }
    return { frames: plan.timeline.frameCount, differing, clips, formats, ...parallel.handedOver };
  } finally {
    here.dispose();
    parallel.dispose();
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

function envelopes(buffer: AudioBuffer, window = 0.1) {
  const n = Math.round(buffer.sampleRate * window);
  const left = buffer.getChannelData(0);
  const right = buffer.getChannelData(buffer.numberOfChannels > 1 ? 1 : 0);
  const rms: number[] = [];
  const mean: number[] = [];
  for (let from = 0; from + n <= buffer.length; from += n) {
    let s = 0;
    let m = 0;
    for (let i = from; i < from + n; i++) {
      s += left[i] * left[i];
      m += right[i];
    }
    rms.push(Math.sqrt(s / n));
    mean.push(m / n);
  }
  return { rms, mean };
}

/** A reel of `seconds` with the song as its music, mixed; per 0.1 s the left RMS and the right mean. */
export async function mixSong(path: string, seconds: number, audio: { start: number; gain: number; fadeIn: number; fadeOut: number }) {
  const { audioParts } = await import('./audio');
  const { mixReelAudio } = await import('./audioMix');
  const doc = parseDesignDocument(
    JSON.stringify({
      v: 2, id: 'm', title: 'M', kind: 'social', activePageId: 'p',
      reel: { audio: { assetId: 'song', ...audio } },
      pages: [{ id: 'p', name: 'p', doc: { w: 1080, h: 1920 }, canvas: '{"objects":[]}', motion: { duration: seconds } }],
    }),
    'Reel',
  );
  const plan = buildReelPlan(doc);
  const parts = audioParts(plan);
  const started = performance.now();
  const { buffer, warnings } = await mixReelAudio(parts, plan.timeline.duration, resolverFor({ song: path }).resolve);
  const ms = performance.now() - started;
  if (!buffer) return { buffer: null, warnings, parts };
  return { length: buffer.length, sampleRate: buffer.sampleRate, channels: buffer.numberOfChannels, warnings, parts, ms, ...envelopes(buffer) };
}

/** The song mixed under a reel and encoded as AAC, written into an MP4 as base64. */
export async function aacFilm(path: string, seconds: number) {
  const { audioParts } = await import('./audio');
  const { mixReelAudio, encodeAac } = await import('./audioMix');
  const { BufferTarget, EncodedAudioPacketSource, Mp4OutputFormat, Output } = await import('mediabunny');
  const doc = parseDesignDocument(
    JSON.stringify({
      v: 2, id: 'a', title: 'A', kind: 'social', activePageId: 'p',
      reel: { audio: { assetId: 'song', start: 0, gain: 1, fadeIn: 0.5, fadeOut: 0.5 } },
      pages: [{ id: 'p', name: 'p', doc: { w: 1080, h: 1920 }, canvas: '{"objects":[]}', motion: { duration: seconds } }],
    }),
    'Reel',
  );
  const plan = buildReelPlan(doc);
  const { buffer } = await mixReelAudio(audioParts(plan), plan.timeline.duration, resolverFor({ song: path }).resolve);
  if (!buffer) throw new Error('nothing mixed');
  const encoded = await encodeAac(buffer);
  if (!encoded) return null;
  const output = new Output({ format: new Mp4OutputFormat({ fastStart: 'in-memory' }), target: new BufferTarget() });
  const track = new EncodedAudioPacketSource('aac');
  output.addAudioTrack(track);
  await output.start();
  let first = true;
  for (const chunk of encoded.chunks) {
    await track.add(chunk.packet, first ? { decoderConfig: encoded.decoderConfig } : undefined);
    first = false;
  }
  await output.finalize();
  const bytes = new Uint8Array((output.target as InstanceType<typeof BufferTarget>).buffer!);
  let text = '';
  for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return { base64: btoa(text), chunks: encoded.chunks.length, config: { ...encoded.decoderConfig, description: undefined } };
}

const summary = (ms: number[]) => {
  const sorted = [...ms].sort((a, b) => a - b);
  return { mean: ms.reduce((a, b) => a + b, 0) / Math.max(1, ms.length), p95: sorted[Math.min(sorted.length - 1, Math.floor(0.95 * sorted.length))] ?? 0, frames: ms.length };
};

/** The export's road: frames recorded here, drawn by workers, handed over as video frames in order (null: no workers here). */
async function exportThroughput(plan: ReturnType<typeof buildReelPlan>, paths: Record<string, string>, scale?: number, workers?: number) {
  const parallel = await ParallelFrameSource.create(plan, { resolveMedia: resolverFor(paths).resolve, sequential: true, scale, workers });
  if (!parallel) return null;
  try {
    const n = plan.timeline.frameCount;
    const s = performance.now();
    for (let f = 0; f < n; f++) (await parallel.videoFrameAt(f)).close();
    const took = performance.now() - s;
    return { frames: n, perFrame: took / n, workers: parallel.workerCount, ...parallel.handedOver, recording: parallel.recordingTime / n, workerDrawing: parallel.workerTime.drawing / n, workerVideoFrames: parallel.workerTime.videoFrames / n };
  } finally {
    parallel.dispose();
  }
}

/** A reel's export throughput alone, through the same road as `benchFrames`. */
export async function benchExport(docText: string, paths: Record<string, string>, workers?: number) {
  return exportThroughput(buildReelPlan(parseDesignDocument(docText, 'Reel')), paths, undefined, workers);
}

/**
 * Every frame of a reel drawn in order as an export draws it, beside the
 * canvas library drawing the visible scenes' page canvases alone (the floor).
 */
export async function benchFrames(docText: string, paths: Record<string, string>, scale?: number, workers?: number) {
  const { StaticCanvas } = await import('fabric');
  const { configureCanvasLibrary } = await import('../editor/canvas/library');
  const { ensureCanvasFonts } = await import('../fonts');
  const { scenesAt } = await import('./timeline');
  const plan = buildReelPlan(parseDesignDocument(docText, 'Reel'));
  const media = resolverFor(paths);
  const renderer = await ReelFrameRenderer.create(plan, { resolveMedia: media.resolve, sequential: true, scale });
  const ours: number[] = [];
  // Frames showing the same scenes as the frame before: no scene is loaded in them.
  const steady: number[] = [];
  // Frames of one scene alone that load nothing, by scene.
  const byScene: number[][] = [];
  const visibleAt = (f: number) => scenesAt(plan.timeline, f / plan.timeline.fps).map((s) => s.index).join(',');
  try {
    for (let f = 0; f < plan.timeline.frameCount; f++) {
      const s = performance.now();
      const out = await renderer.renderFrameIndex(f);
      out.getContext('2d')!.getImageData(0, 0, 1, 1);
      const took = performance.now() - s;
      ours.push(took);
      const at = visibleAt(f);
      if (f > 0 && at === visibleAt(f - 1)) {
        steady.push(took);
        if (!at.includes(',')) (byScene[Number(at)] ??= []).push(took);
      }
    }
  } finally {
    renderer.dispose();
  }
  const throughput = await exportThroughput(plan, paths, scale, workers);
  configureCanvasLibrary();
  const canvases = [];
  for (const scene of plan.scenes) {
    await ensureCanvasFonts(scene.canvas);
    const element = document.createElement('canvas');
    element.width = scene.renderSize.w;
    element.height = scene.renderSize.h;
    // In-memory pixels, as the renderer's own canvases: the faster path here.
    element.getContext('2d', { willReadFrequently: true });
    const canvas = new StaticCanvas(element, { width: scene.renderSize.w, height: scene.renderSize.h, enableRetinaScaling: false, renderOnAddRemove: false });
    await canvas.loadFromJSON(scene.canvas);
    canvases.push({ canvas, element });
  }
  const floor: number[] = [];
  for (let f = 0; f < plan.timeline.frameCount; f++) {
    const s = performance.now();
    for (const scene of scenesAt(plan.timeline, f / plan.timeline.fps)) {
      canvases[scene.index].canvas.renderAll();
      canvases[scene.index].element.getContext('2d')!.getImageData(0, 0, 1, 1);
    }
    floor.push(performance.now() - s);
  }
  for (const c of canvases) void c.canvas.dispose();
  return { ours: summary(ours), steady: summary(steady), floor: summary(floor), throughput, cores: navigator.hardwareConcurrency, scenes: plan.scenes.map((s) => s.mode), byScene: byScene.map((t) => (t.length ? summary(t).mean : null)) };
}

/** Mixing a reel's music and clip sound, `rounds` times. */
export async function benchMix(docText: string, paths: Record<string, string>, rounds: number) {
  const { audioParts } = await import('./audio');
  const { mixReelAudio } = await import('./audioMix');
  const plan = buildReelPlan(parseDesignDocument(docText, 'Reel'));
  const parts = audioParts(plan);
  const times: number[] = [];
  let warnings: string[] = [];
  for (let r = 0; r < rounds; r++) {
    const media = resolverFor(paths);
    const s = performance.now();
    const mix = await mixReelAudio(parts, plan.timeline.duration, media.resolve);
    times.push(performance.now() - s);
    warnings = mix.warnings;
    if (!mix.buffer) throw new Error('nothing mixed');
  }
  return { times, parts: parts.length, duration: plan.timeline.duration, warnings };
}

/** A clip's probe, the stills of a reel's scenes, its cover thumbnail and a page thumbnail, as picture sizes. */
export async function pictures(docText: string, paths: Record<string, string>, clipPath: string) {
  const { renderSceneStills, renderCoverThumbnail, pageThumbnail } = await import('./reelThumbs');
  const { probeReelClip } = await import('./reelMedia');
  const sizeOf = (dataUrl: string) =>
    new Promise<{ width: number; height: number; jpeg: boolean }>((resolve, reject) => {
      const img = new Image();
      img.onload = () => resolve({ width: img.naturalWidth, height: img.naturalHeight, jpeg: dataUrl.startsWith('data:image/jpeg') });
      img.onerror = () => reject(new Error('not a picture'));
      img.src = dataUrl;
    });
  const doc = parseDesignDocument(docText, 'Reel');
  const plan = buildReelPlan(doc);
  const resolver = resolverFor(paths);
  const stills: { index: number; size: { width: number; height: number; jpeg: boolean } }[] = [];
  const found: Promise<void>[] = [];
  await renderSceneStills(plan, plan.scenes.map((s) => s.index), {
    resolveMedia: resolver.resolve,
    onStill: (index, jpeg) => found.push(sizeOf(jpeg).then((size) => void stills.push({ index, size }))),
  });
  await Promise.all(found);
  const cover = await renderCoverThumbnail(plan, plan.coverTime, { resolveMedia: resolver.resolve });
  const page = doc.pages[0];
  const thumb = await pageThumbnail(page.canvas, page.doc);
  const clip = await probeReelClip((await resolverFor({ c: clipPath }).resolve({ assetId: 'c' })), { name: 'clip.mp4' });
  return {
    stills: stills.sort((a, b) => a.index - b.index),
    cover: cover ? await sizeOf(cover) : null,
    // without a resolver a scene with a clip cannot be drawn: no picture, no failure
    coverWithoutMedia: await renderCoverThumbnail(plan, plan.scenes[3].start + 1),
    thumb: await sizeOf(thumb),
    clip: { duration: clip.duration, poster: await sizeOf(clip.poster), strip: await Promise.all(clip.strip.map(sizeOf)) },
  };
}

type Tally = { max: number[]; sum: number[]; far: number; pixels: number; worstMean: number; worstFrame: number; nearestOther: number };

const referenceFrame = (truth: Uint8Array, size: number, count: number, m: number) => truth.subarray(Math.max(0, Math.min(count - 1, m)) * size, (Math.max(0, Math.min(count - 1, m)) + 1) * size);

/** A frame's rect (BGRA or RGBA) against a reference (RGBA): the mean difference, tallied into `into` if given. */
function meanAgainst(bytes: Uint8Array, width: number, bgr: boolean, rect: ClipCheck['rect'], truth: Uint8Array, far: number, into?: Tally): number {
  let sum = 0;
  for (let y = 0; y < rect.height; y++) {
    for (let x = 0; x < rect.width; x++) {
      const p = ((rect.y + y) * width + rect.x + x) * 4;
      const q = (y * rect.width + x) * 4;
      let worst = 0;
      for (let ch = 0; ch < 3; ch++) {
        const d = Math.abs(bytes[p + (bgr ? 2 - ch : ch)] - truth[q + ch]);
        sum += d;
        if (into) {
          into.sum[ch] += d;
          if (d > into.max[ch]) into.max[ch] = d;
        }
        if (d > worst) worst = d;
      }
      if (into) {
        into.pixels++;
        if (worst > far) into.far++;
      }
    }
  }
  return sum / (3 * rect.width * rect.height);
}

interface ClipCheck {
  scene: number;
  /** Where the clip shows in the frame, 1:1 with the reference's frames. */
  rect: { x: number; y: number; width: number; height: number };
  /** The clip's frames as ffmpeg gives them: RGBA, one after another, at the rect's size. */
  truth: string;
  fps: number;
}

/**
 * Each road's clip frames (the page's thread, and `workers` workers) against
 * a reference extraction: per channel the largest and the mean difference,
 * the share of pixels with a channel off by more than `far`, the worst
 * frame's mean, and the smallest mean of any frame against the reference's
 * frames next to its own.
 */
export async function clipAgainstTruth(docText: string, paths: Record<string, string>, workers: number, checks: ClipCheck[], far = 24) {
  const plan = buildReelPlan(parseDesignDocument(docText, 'Reel'));
  const resolver = resolverFor(paths);
  const options = { resolveMedia: resolver.resolve, sequential: true };
  const here = await ReelFrameRenderer.create(plan, options);
  const parallel = await ParallelFrameSource.create(plan, { ...options, workers });
  if (!parallel) throw new Error('no workers');
  const tally = (): Tally => ({ max: [0, 0, 0], sum: [0, 0, 0], far: 0, pixels: 0, worstMean: 0, worstFrame: -1, nearestOther: Number.POSITIVE_INFINITY });
  const truths = await Promise.all(checks.map(async (c) => new Uint8Array(await (await fetch((await resolver.resolve({ assetId: c.truth })).url)).arrayBuffer())));
  const results = checks.map(() => ({ page: tally(), workers: tally(), frames: 0 }));
  const fps = plan.timeline.fps;
  try {
    for (let i = 0; i < plan.timeline.frameCount; i++) {
      const theirs = await parallel.videoFrameAt(i);
      const ours = new VideoFrame(await here.renderFrameIndex(i), { timestamp: theirs.timestamp });
      const frames = [ours, theirs].map((f) => ({ width: f.codedWidth, bgr: f.format?.startsWith('BGR') ?? false }));
      const [a, b] = [await frameBytes(ours), await frameBytes(theirs)];
      ours.close();
      theirs.close();
      // Plain loops: the frame's values are used in this turn only.
      for (let k = 0; k < checks.length; k++) {
        const c = checks[k];
        const scene = plan.scenes[c.scene];
        if (i < scene.startFrame || i >= scene.endFrame) continue;
        const time = clipSourceTime(scene.videos[0], i / fps - scene.start, scene.duration, fps);
        const size = c.rect.width * c.rect.height * 4;
        const count = Math.floor(truths[k].length / size);
        const n = Math.min(count - 1, Math.round(time * c.fps));
        results[k].frames++;
        for (let road = 0; road < 2; road++) {
          const t = road === 0 ? results[k].page : results[k].workers;
          const bytes = road === 0 ? a : b;
          const { width, bgr } = frames[road];
          const mean = meanAgainst(bytes, width, bgr, c.rect, referenceFrame(truths[k], size, count, n), far, t);
          if (mean > t.worstMean) {
            t.worstMean = mean;
            t.worstFrame = i;
          }
          for (const m of [n - 1, n + 1]) {
            if (m >= 0 && m < count) t.nearestOther = Math.min(t.nearestOther, meanAgainst(bytes, width, bgr, c.rect, referenceFrame(truths[k], size, count, m), far));
          }
        }
      }
    }
    return results.map((r) => {
      const out = (t: Tally) => ({ max: t.max, mean: t.sum.map((s) => s / Math.max(1, t.pixels)), farShare: t.far / Math.max(1, t.pixels), worstMean: t.worstMean, worstFrame: t.worstFrame, nearestOther: t.nearestOther });
      return { frames: r.frames, scenes: plan.scenes.map((s) => [s.startFrame, s.endFrame]), page: out(r.page), workers: out(r.workers), ...parallel.handedOver };
    });
  } finally {
    here.dispose();
    parallel.dispose();
  }
}
