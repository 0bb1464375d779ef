// The finished film of a reel: media lengths, check, plan, sound, the encoding
// passes with their fallbacks (next codec, lower bit rate, once more for
// dropped frames) and the JPEG cover.
import { translate } from '../i18n';
import type { DesignDocument } from '../project/model';
import { audioParts, type AudioPart } from './audio';
import { applyMediaLengths, checkReel } from './check';
import { buildReelPlan, type ReelPlan } from './engine';
import { ReelRenderError, abortError, isAbortError, mediaLabel, throwIfAborted } from './errors';
import {
  AUDIO_BITRATE,
  COVER_QUALITY,
  ENCODER_WATCHDOG_MS,
  MAX_FILM_BYTES,
  SIZE_RETRIES,
  DROPPED_FRAME_RETRIES,
  VIDEO_BITRATE_CEILING,
  budgetText,
  retryBitrate,
  videoBitrateFor,
} from './ladder';
import { MAX_VIDEOS_PER_PAGE, pageMotionOf } from './model';
import { encodeVideoAttempt, supportedH264Codecs, type AttemptResult, type EncodedAudio, type FilmGeometry, type FrameSource } from './mp4';

export interface ReelProgress {
  phase: 'prepare' | 'audio' | 'video' | 'finish';
  frame: number;
  frameCount: number;
  progress: number;
  attempt: number;
}

export interface MediaRequest {
  assetId: string;
  kind?: 'video' | 'audio';
}
export type ResolveMedia<S = unknown> = (request: MediaRequest, signal?: AbortSignal) => Promise<S>;

export interface RendererOptions {
  resolveMedia?: ResolveMedia;
  signal?: AbortSignal;
  sequential?: boolean;
  maxLoadedScenes?: number;
  mediaTimeoutMs?: number;
}

/** What a film is made with: the frame renderer, media lengths and the sound. */
export interface ReelPipeline {
  createRenderer(plan: ReelPlan, options: RendererOptions): Promise<FrameSource>;
  videoDuration(source: unknown, label: string, options: { signal?: AbortSignal }): Promise<number>;
  mixReelAudio(parts: AudioPart[], duration: number, resolveMedia: ResolveMedia | undefined, signal?: AbortSignal): Promise<{ buffer: AudioBuffer | null; warnings: string[] }>;
  encodeAac(buffer: AudioBuffer, signal?: AbortSignal): Promise<EncodedAudio | null>;
}

export interface RenderReelOptions {
  resolveMedia?: ResolveMedia;
  signal?: AbortSignal;
  onProgress?: (progress: ReelProgress) => void;
  coverTime?: number;
  maxBytes?: number;
  videoBitrate?: number;
  watchdogMs?: number;
  mediaTimeoutMs?: number;
  coverQuality?: number;
  pipeline?: ReelPipeline;
}

export interface ReelRenderResult {
  mp4: Blob;
  cover: Blob;
  bytes: number;
  duration: number;
  frameCount: number;
  encodedFrames: number;
  width: number;
  height: number;
  fps: number;
  videoCodec: string;
  videoBitrate: number;
  hasAudio: boolean;
  coverTime: number;
  warnings: string[];
}

async function pipelineOf(options: RenderReelOptions): Promise<ReelPipeline> {
  return options.pipeline ?? (await import('./pipeline')).reelPipeline;
}

/** Each asset resolved once per export; a failure is forgotten so a later request tries again. */
export function resolveOncePerExport(resolve: ResolveMedia | undefined): ResolveMedia | undefined {
  if (!resolve) return undefined;
  const cache = new Map<string, Promise<unknown>>();
  return (request, signal) => {
    const key = `${request.kind ?? 'video'}\u0000${request.assetId}`;
    let entry = cache.get(key);
    if (!entry) {
      entry = resolve(request, signal);
      cache.set(key, entry);
      entry.catch(() => {
        if (cache.get(key) === entry) cache.delete(key);
      });
    }
    return entry;
  };
}

/** Progress that never goes back. */
function progressReporter(onProgress: RenderReelOptions['onProgress']) {
  let reached = 0;
  return {
    get reached() {
      return reached;
    },
    report(p: Omit<ReelProgress, 'progress'> & { progress: number }) {
      reached = Math.max(reached, Math.min(1, p.progress));
      onProgress?.({ ...p, progress: reached });
    },
  };
}

export interface AttemptLoopInput {
  codecs: readonly string[];
  bitrate: number;
  frameCount: number;
  maxBytes: number;
  runPass: (codec: string, bitrate: number, onFrame: (done: number) => void) => Promise<AttemptResult>;
  onProgress?: (frame: number, progress: number, attempt: number) => void;
  reachedSoFar?: () => number;
}

export interface AttemptLoopResult {
  result: AttemptResult;
  attempt: number;
  warnings: string[];
}

const dropped = (r: AttemptResult, frameCount: number) => Math.max(0, frameCount - r.encodedFrames);

/** Passes until a film fits: a stall moves to the next codec, an oversize film is encoded at a lower rate, dropped frames get one more pass. */
export async function runAttempts(input: AttemptLoopInput): Promise<AttemptLoopResult> {
  const { codecs, frameCount, maxBytes } = input;
  let codecIndex = 0;
  let bitrate = input.bitrate;
  let sizeRetries = 0;
  let droppedRetries = 0;
  let kept: AttemptResult | null = null;
  let attempt = 1;
  for (;;) {
    const from = attempt === 1 ? 0.05 : (input.reachedSoFar?.() ?? 0.05);
    const to = attempt === 1 ? 0.9 : 0.95;
    const thisAttempt = attempt;
    let result: AttemptResult;
    try {
      result = await input.runPass(codecs[codecIndex], bitrate, (done) =>
        input.onProgress?.(done, from + ((to - from) * done) / Math.max(1, frameCount), thisAttempt),
      );
    } catch (err) {
      if (err instanceof ReelRenderError && err.code === 'encoder-stalled' && codecIndex < codecs.length - 1) {
        codecIndex += 1;
        attempt += 1;
        continue;
      }
      throw err;
    }
    if (result.buffer.byteLength > maxBytes) {
      if (sizeRetries < SIZE_RETRIES) {
        sizeRetries += 1;
        attempt += 1;
        bitrate = retryBitrate(bitrate, result.buffer.byteLength, maxBytes);
        kept = null;
        continue;
      }
      throw new ReelRenderError('too-large', translate('reel.render.tooLarge', { size: budgetText(maxBytes) }));
    }
    if (kept && dropped(kept, frameCount) < dropped(result, frameCount)) result = kept;
    if (dropped(result, frameCount) > 0 && droppedRetries < DROPPED_FRAME_RETRIES) {
      droppedRetries += 1;
      kept = result;
      attempt += 1;
      continue;
    }
    const warnings = dropped(result, frameCount) > 0 ? [translate('reel.render.droppedFrames')] : [];
    return { result, attempt, warnings };
  }
}

/** The clip assets whose lengths the check needs, each once, with a label. */
function clipAssets(doc: DesignDocument): { assetId: string; label: string }[] {
  const seen = new Map<string, string>();
  for (const page of doc.pages) {
    for (const clip of (pageMotionOf(page).videos ?? []).slice(0, MAX_VIDEOS_PER_PAGE)) {
      if (!seen.has(clip.assetId)) seen.set(clip.assetId, mediaLabel(clip.name));
    }
  }
  return [...seen].map(([assetId, label]) => ({ assetId, label }));
}

const geometryOf = (plan: ReelPlan): FilmGeometry => ({
  width: plan.timeline.width,
  height: plan.timeline.height,
  fps: plan.timeline.fps,
  frameCount: plan.timeline.frameCount,
});

async function canvasToJpeg(canvas: CanvasImageSource, quality: number): Promise<Blob> {
  const fail = () => new ReelRenderError('render-failed', translate('reel.render.coverFailed'));
  const source = canvas as HTMLCanvasElement | OffscreenCanvas;
  let blob: Blob | null = null;
  try {
    if ('convertToBlob' in source) blob = await source.convertToBlob({ type: 'image/jpeg', quality });
    else blob = await new Promise<Blob | null>((resolve) => (source as HTMLCanvasElement).toBlob(resolve, 'image/jpeg', quality));
  } catch (err) {
    throw Object.assign(fail(), { cause: err });
  }
  if (!blob || blob.size === 0 || blob.type !== 'image/jpeg') throw fail();
  return blob;
}

const clampCover = (t: number, duration: number, fps: number) => Math.min(Math.max(t, 0), Math.max(0, duration - 1 / fps));

async function drawCover(
  pipeline: ReelPipeline,
  plan: ReelPlan,
  time: number,
  options: { resolveMedia?: ResolveMedia; signal?: AbortSignal; mediaTimeoutMs?: number; quality: number },
): Promise<Blob> {
  const renderer = await pipeline.createRenderer(plan, {
    resolveMedia: options.resolveMedia,
    signal: options.signal,
    maxLoadedScenes: 2,
    mediaTimeoutMs: options.mediaTimeoutMs,
  });
  try {
    const frame = Math.min(plan.timeline.frameCount - 1, Math.max(0, Math.round(time * plan.timeline.fps)));
    const canvas = renderer.renderFrame ? await renderer.renderFrame(time) : await renderer.renderFrameIndex(frame);
    throwIfAborted(options.signal);
    return await canvasToJpeg(canvas, options.quality);
  } finally {
    renderer.dispose();
  }
}

interface Prepared {
  plan: ReelPlan;
  warnings: string[];
  resolveMedia?: ResolveMedia;
  pipeline: ReelPipeline;
}

async function prepare(document: DesignDocument, options: RenderReelOptions, report: ReturnType<typeof progressReporter>): Promise<Prepared> {
  const { signal } = options;
  throwIfAborted(signal);
  const pipeline = await pipelineOf(options);
  const resolveMedia = resolveOncePerExport(options.resolveMedia);
  report.report({ phase: 'prepare', frame: 0, frameCount: 0, progress: 0, attempt: 1 });

  const lengths: Record<string, number> = {};
  for (const { assetId, label } of clipAssets(document)) {
    throwIfAborted(signal);
    let source: unknown;
    try {
      if (!resolveMedia) throw new Error('media-missing');
      source = await resolveMedia({ assetId, kind: 'video' }, signal);
    } catch (err) {
      if (isAbortError(err) || signal?.aborted) throw abortError();
      throw new ReelRenderError('media-missing', translate('reel.media.missingInBank', { name: label }), { cause: err });
    }
    lengths[assetId] = await pipeline.videoDuration(source, label, { signal });
  }
  const adjusted = applyMediaLengths(document, lengths);
  const issues = [...adjusted.issues, ...checkReel(adjusted.document)];
  const firstError = issues.find((i) => i.level === 'error');
  if (firstError) throw new ReelRenderError('invalid', firstError.message);
  const warnings = adjusted.issues.filter((i) => i.level === 'warning').map((i) => i.message);
  return { plan: buildReelPlan(adjusted.document), warnings, resolveMedia, pipeline };
}

export async function renderReel(document: DesignDocument, options: RenderReelOptions = {}): Promise<ReelRenderResult> {
  const { signal } = options;
  const maxBytes = options.maxBytes ?? MAX_FILM_BYTES;
  const report = progressReporter(options.onProgress);
  const { plan, warnings, resolveMedia, pipeline } = await prepare(document, options, report);
  const geometry = geometryOf(plan);

  // The sound is mixed first; its AAC encoding (a worker) runs while the
  // frames are drawn and encoded, and the film's file waits for it.
  let audio: Promise<EncodedAudio | null> = Promise.resolve(null);
  let withSound = false;
  const parts = audioParts(plan);
  if (parts.length > 0) {
    report.report({ phase: 'audio', frame: 0, frameCount: geometry.frameCount, progress: 0.01, attempt: 1 });
    const mixed = await pipeline.mixReelAudio(parts, plan.timeline.duration, resolveMedia, signal);
    warnings.push(...mixed.warnings);
    if (mixed.buffer) {
      withSound = true;
      audio = pipeline.encodeAac(mixed.buffer, signal);
      audio.catch(() => {});
    }
  }

  throwIfAborted(signal);
  const bitrate = videoBitrateFor(plan.timeline.duration, {
    maxBytes,
    audioBitrate: withSound ? AUDIO_BITRATE : 0,
    ceiling: options.videoBitrate ?? VIDEO_BITRATE_CEILING,
  });
  const codecs = await supportedH264Codecs(geometry, bitrate);
  if (codecs.length === 0) {
    const standard = geometry.width === 1080 && geometry.height === 1920 && geometry.fps === 30;
    throw new ReelRenderError(
      'unsupported',
      standard
        ? translate('reel.render.noH264')
        : translate('reel.render.sizeUnsupported', { width: geometry.width, height: geometry.height, fps: geometry.fps }),
    );
  }

  const film = await runAttempts({
    codecs,
    bitrate,
    frameCount: geometry.frameCount,
    maxBytes,
    reachedSoFar: () => report.reached,
    onProgress: (frame, progress, attempt) => report.report({ phase: 'video', frame, frameCount: geometry.frameCount, progress, attempt }),
    runPass: (codec, rate, onFrame) =>
      encodeVideoAttempt(geometry, codec, rate, audio, {
        signal,
        watchdogMs: options.watchdogMs ?? ENCODER_WATCHDOG_MS,
        onFrame,
        createSource: () => pipeline.createRenderer(plan, { sequential: true, resolveMedia, signal, mediaTimeoutMs: options.mediaTimeoutMs }),
      }),
  });
  const sound = await audio;
  if (withSound && !sound) warnings.push(translate('reel.render.noAudioEncoder'));
  warnings.push(...film.warnings);

  report.report({ phase: 'finish', frame: geometry.frameCount, frameCount: geometry.frameCount, progress: 0.96, attempt: film.attempt });
  const coverTime = clampCover(options.coverTime ?? plan.coverTime, plan.timeline.duration, geometry.fps);
  const cover = await drawCover(pipeline, plan, coverTime, { resolveMedia, signal, mediaTimeoutMs: options.mediaTimeoutMs, quality: options.coverQuality ?? COVER_QUALITY });
  report.report({ phase: 'finish', frame: geometry.frameCount, frameCount: geometry.frameCount, progress: 1, attempt: film.attempt });

  return {
    mp4: new Blob([film.result.buffer], { type: 'video/mp4' }),
    cover,
    bytes: film.result.buffer.byteLength,
    duration: plan.timeline.duration,
    frameCount: geometry.frameCount,
    encodedFrames: film.result.encodedFrames,
    width: geometry.width,
    height: geometry.height,
    fps: geometry.fps,
    videoCodec: film.result.codec,
    videoBitrate: film.result.bitrate,
    hasAudio: sound !== null,
    coverTime,
    warnings,
  };
}

/** Only the cover, from the same media preparation and plan as the film. */
export async function renderReelCover(document: DesignDocument, options: RenderReelOptions = {}): Promise<{ cover: Blob; time: number }> {
  const report = progressReporter(options.onProgress);
  const { plan, resolveMedia, pipeline } = await prepare(document, options, report);
  const time = clampCover(options.coverTime ?? plan.coverTime, plan.timeline.duration, plan.timeline.fps);
  const cover = await drawCover(pipeline, plan, time, {
    resolveMedia,
    signal: options.signal,
    mediaTimeoutMs: options.mediaTimeoutMs,
    quality: options.coverQuality ?? COVER_QUALITY,
  });
  return { cover, time };
}
