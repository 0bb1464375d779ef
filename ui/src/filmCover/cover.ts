// The cover of a film that came back: the film read where it lies (through the
// asset scheme, by ranges), a one-scene cover reel of it at the chosen time
// under an optional look, and that reel's first frame as the cover picture.
import { CanvasSink, EncodedPacketSink } from 'mediabunny';
import { translate } from '../i18n';
import { loadMediaLibrary, type MediaLibraryEntry } from '../library/mediaLibrary';
import { normaliseAdjust, type DesignDocument, type DesignPage } from '../project/model';
import { newReelId, reelPageFromTemplate, type IdMaker } from '../reel/builders';
import { buildReelPlan } from '../reel/engine';
import { ReelFrameRenderer } from '../reel/frameRenderer';
import { defaultReelSettings, round3, type MotionVideo } from '../reel/model';
import { abortError, isAbortError, isReelRenderError, mediaLabel, ReelRenderError, throwIfAborted, withAbortAndTimeout } from '../reel/errors';
import { importMediaFiles, openMediaInput, stripTimes, type FilmSeeker, type ReelMediaSource, type ResolveMedia } from '../reel/reelMedia';
import { checkIncomingVideo, clampCoverTime, filmStemOf, type CoverLook } from './film';

/** A film ready for the cover sheet. `asset` is its media-library entry when it already has one. */
export interface IncomingFilm {
  asset: MediaLibraryEntry | null;
  /** The id the cover reel names the film by. */
  assetId: string;
  /** The film's canonical path. */
  path: string;
  name: string;
  duration: number;
  /** Pixels; 0 when unknown. */
  width: number;
  height: number;
  /** 12 small JPEG frames as data URLs. */
  strip: string[];
}

const INCOMING_PREFIX = 'incoming:';

/** Films not in the media library are named by their path until they are published. */
export const incomingAssetId = (path: string) => `${INCOMING_PREFIX}${path}`;

/** The path behind an id made by `incomingAssetId`, for a media resolver's fallback. */
export const incomingAssetPath = (assetId: string): string | null =>
  assetId.startsWith(INCOMING_PREFIX) ? assetId.slice(INCOMING_PREFIX.length) : null;

export interface LoadOptions {
  trusted: boolean;
  resolveMedia: ResolveMedia;
  signal?: AbortSignal;
  library?: () => readonly MediaLibraryEntry[];
  check?: (path: string) => Promise<{ path: string }>;
  read?: typeof readFilm;
  /** Strip frames to read now (12 unless given; 0 leaves the strip to `filmStrip`). */
  frames?: number;
}

export const STRIP_FRAMES = 12;

const STRIP_SIZE = { width: 72, height: 128 };
const READ_LIMIT_MS = 30000;

function stripJpeg(canvas: HTMLCanvasElement | OffscreenCanvas | null): string {
  const out = document.createElement('canvas');
  out.width = STRIP_SIZE.width;
  out.height = STRIP_SIZE.height;
  const ctx = out.getContext('2d');
  if (!ctx) throw new ReelRenderError('unsupported', translate('reel.render.noCanvas'));
  ctx.fillStyle = '#000000';
  ctx.fillRect(0, 0, out.width, out.height);
  if (canvas) ctx.drawImage(canvas, 0, 0, out.width, out.height);
  return out.toDataURL('image/jpeg', 0.7);
}

export interface FilmFacts {
  duration: number;
  width: number;
  height: number;
  strip: string[];
}

/**
 * Where each strip frame is decoded: at the key frame at or before its time
 * when that key frame is not in the strip yet (one decode, however far the
 * time lies from it), else at the time itself.
 */
export async function stripSeekTimes(times: readonly number[], keyAt: (t: number) => Promise<number | null>): Promise<number[]> {
  const out: number[] = [];
  let shown = Number.NEGATIVE_INFINITY;
  for (const t of times) {
    const key = await keyAt(t);
    if (key !== null && key > shown) {
      shown = key;
      out.push(key);
    } else {
      out.push(t);
    }
  }
  return out;
}

/**
 * The film's length, drawn size and strip, read once from its container: a
 * long film costs one decode a strip frame, a short one still gets frames of
 * its own.
 */
export async function readFilm(source: ReelMediaSource, { name, frames = STRIP_FRAMES, signal }: { name: string; frames?: number; signal?: AbortSignal }): Promise<FilmFacts> {
  const label = mediaLabel(name);
  throwIfAborted(signal);
  const input = openMediaInput(source);
  const reading = (async (): Promise<FilmFacts> => {
    const track = await input.getPrimaryVideoTrack();
    if (!track) throw new ReelRenderError('media-unreadable', translate('reel.media.noVideoTrack', { name: label }));
    if (!(await track.canDecode())) throw new ReelRenderError('unsupported', translate('reel.media.unsupportedFormat', { name: label }));
    const [width, height, duration] = await Promise.all([track.getDisplayWidth(), track.getDisplayHeight(), track.computeDuration()]);
    const packets = new EncodedPacketSink(track);
    const sink = new CanvasSink(track, { ...STRIP_SIZE, fit: 'cover', poolSize: 1 });
    const keyAt = async (t: number) => (await packets.getKeyPacket(t, { metadataOnly: true }))?.timestamp ?? null;
    const strip: string[] = [];
    if (frames <= 0) return { duration, width, height, strip };
    // One decoder for the whole strip, moving on from key frame to key frame.
    for await (const wrapped of sink.canvasesAtTimestamps(await stripSeekTimes(stripTimes(duration, frames), keyAt))) {
      throwIfAborted(signal);
      strip.push(stripJpeg(wrapped?.canvas ?? null));
    }
    return { duration, width, height, strip };
  })();
  try {
    return await withAbortAndTimeout(reading, {
      signal,
      timeoutMs: READ_LIMIT_MS,
      onTimeout: () => new ReelRenderError('media-unreadable', translate('reel.media.unreadable', { name: label })),
    });
  } catch (err) {
    if (isAbortError(err) || isReelRenderError(err)) throw err;
    throw new ReelRenderError('media-unreadable', translate('reel.media.unreadable', { name: label }), { cause: err });
  } finally {
    void reading.catch(() => {}).finally(() => input.dispose());
  }
}

/**
 * Reads a film for the cover sheet where it lies: it is copied into the media
 * library only when it is published, and a film already there is used as it is.
 */
export async function loadIncomingFilm(path: string, options: LoadOptions): Promise<IncomingFilm> {
  const { trusted, resolveMedia, signal } = options;
  const real = trusted ? path : (await (options.check ?? checkIncomingVideo)(path)).path;
  const library = options.library ?? (() => loadMediaLibrary());
  const asset = library().find((e) => e.path === real && e.kind === 'video') ?? null;
  const assetId = asset?.id ?? incomingAssetId(real);
  const name = asset?.name || real.slice(real.lastIndexOf('/') + 1);
  const source = await resolveMedia({ assetId, kind: 'video' }, signal);
  const facts = await (options.read ?? readFilm)(source, { name, frames: options.frames ?? STRIP_FRAMES, signal });
  return { asset, assetId, path: real, name, ...facts };
}

/** The strip of a film loaded without one. */
export async function filmStrip(film: IncomingFilm, resolveMedia: ResolveMedia, signal?: AbortSignal, read = readFilm): Promise<string[]> {
  const source = await resolveMedia({ assetId: film.assetId, kind: 'video' }, signal);
  return (await read(source, { name: film.name, frames: STRIP_FRAMES, signal })).strip;
}

/** The film's media-library entry: the one it has, else a copy made now. */
export async function publishedFilmEntry(film: IncomingFilm, importFiles = importMediaFiles): Promise<MediaLibraryEntry> {
  if (film.asset) return film.asset;
  const [entry] = await importFiles([film.path]);
  if (!entry) throw new Error('mediaErr.unsupported');
  return entry;
}

export interface CoverVideo {
  assetId: string;
  path?: string;
  name?: string;
  duration: number;
}

export interface CoverRequest {
  video: CoverVideo;
  time: number;
  templateId: CoverLook | string | null;
  text: string;
}

const COVER_SIZE = { w: 1080, h: 1920 };

/** A one-page reel whose first frame is the cover: the film at `time` under the look. */
export function coverDocument(request: CoverRequest & { title?: string; makeId?: IdMaker }): DesignDocument {
  const { video, templateId } = request;
  const makeId = request.makeId ?? newReelId;
  const t = clampCoverTime(request.time, video.duration);
  const end = Math.min(video.duration, t + 1);
  const text = (request.text ?? '').trim();
  const name = translate('reel.cover.title');
  let page: DesignPage;
  if (templateId) {
    const fromTemplate = reelPageFromTemplate(templateId, templateId === 'reel-paper-hook' ? { eyebrow: text } : { heading: text });
    page = { ...fromTemplate, id: makeId(), name };
  } else {
    page = {
      id: makeId(),
      name,
      doc: { ...COVER_SIZE },
      adjust: normaliseAdjust(),
      canvas: JSON.stringify({ version: '7.4.0', background: '#000000', objects: [] }),
    };
  }
  const clip: MotionVideo = {
    id: `video-${makeId()}`,
    assetId: video.assetId,
    ...(video.path ? { path: video.path } : {}),
    ...(video.name ? { name: video.name } : {}),
    trimIn: t,
    trimOut: round3(Math.max(t + 0.5, end)),
    muted: true,
    gain: 0,
    target: templateId ? { slot: 1 } : 'page',
    fit: 'cover',
  };
  page.motion = { preset: 'still', duration: 1, videos: [clip] };
  return {
    v: 2,
    id: makeId(),
    title: request.title?.trim() || filmStemOf(video.name ?? '') || 'Film',
    kind: 'social',
    pages: [page],
    activePageId: page.id,
    reel: defaultReelSettings({ coverTime: 0 }),
  };
}

/** Frame 0 of the cover reel on a surface of its own (the reel size). */
export async function renderCoverCanvas(request: CoverRequest, resolveMedia: ResolveMedia, signal?: AbortSignal): Promise<HTMLCanvasElement> {
  const plan = buildReelPlan(coverDocument(request));
  const renderer = await ReelFrameRenderer.create(plan, { resolveMedia, signal, maxLoadedScenes: 1 });
  try {
    const frame = await renderer.renderFrameIndex(0);
    const surface = document.createElement('canvas');
    surface.width = frame.width;
    surface.height = frame.height;
    const ctx = surface.getContext('2d');
    if (!ctx) throw new Error('clipvaneErr.invalid');
    ctx.drawImage(frame, 0, 0);
    return surface;
  } finally {
    renderer.dispose();
  }
}

/** Ids that come out the same for every cover document, so that a kept renderer knows its scene again. */
function steadyIds(): IdMaker {
  let n = 0;
  return () => `cover-${++n}`;
}

/** Pixels across of a preview shown `cssWidth` wide: the screen's own pixels. */
export function previewWidth(cssWidth: number, pixelRatio: number): number {
  return Math.max(1, Math.round(cssWidth * (Number.isFinite(pixelRatio) && pixelRatio > 0 ? pixelRatio : 1)));
}

const PREVIEW_QUALITY = 0.86;

/**
 * Previews of one film's cover for as long as a sheet shows them: one
 * renderer whose scene stays loaded while the look and text stay, its frames
 * from the film's decoder kept open, one preview at a time, each drawn at the
 * size it is shown.
 */
export class CoverPreviews {
  private renderer: Promise<ReelFrameRenderer> | null = null;
  private turn: Promise<unknown> = Promise.resolve();
  private disposed = false;

  constructor(
    private readonly resolveMedia: ResolveMedia,
    private readonly seeker: () => Promise<FilmSeeker | null>,
    private readonly signal?: AbortSignal,
    /** Pixels across. */
    private readonly width = 540,
  ) {}

  /** The preview picture of a cover: a JPEG blob address the caller revokes once it is replaced. */
  preview(request: CoverRequest, signal?: AbortSignal): Promise<string> {
    const run = this.turn.then(() => this.draw(request, signal));
    this.turn = run.catch(() => {});
    return run;
  }

  dispose(): void {
    this.disposed = true;
    void this.renderer?.then((r) => r.dispose(), () => {});
    this.renderer = null;
  }

  private async draw(request: CoverRequest, signal?: AbortSignal): Promise<string> {
    throwIfAborted(signal);
    if (this.disposed) throw abortError();
    const plan = buildReelPlan(coverDocument({ ...request, makeId: steadyIds() }));
    let renderer: ReelFrameRenderer;
    if (this.renderer) {
      renderer = await this.renderer;
      await renderer.setPlan(plan);
    } else {
      const seeker = await this.seeker();
      const seekerFor = seeker ? (assetId: string) => (assetId === request.video.assetId ? seeker : null) : undefined;
      const making = ReelFrameRenderer.create(plan, {
        resolveMedia: this.resolveMedia,
        signal: this.signal,
        maxLoadedScenes: 1,
        seekerFor,
        scale: this.width / plan.timeline.width,
      });
      this.renderer = making;
      making.catch(() => {
        if (this.renderer === making) this.renderer = null;
      });
      renderer = await making;
    }
    throwIfAborted(signal);
    const frame = await renderer.renderFrameIndex(0);
    throwIfAborted(signal);
    // Shown from a blob address, which this web view loads many times faster than a data URL.
    const jpeg = await jpegBlob(frame, PREVIEW_QUALITY);
    throwIfAborted(signal);
    return URL.createObjectURL(jpeg);
  }
}

function jpegBlob(surface: HTMLCanvasElement, quality: number): Promise<Blob> {
  return new Promise<Blob>((resolve, reject) => {
    try {
      surface.toBlob((blob) => (blob ? resolve(blob) : reject(new Error('clipvaneErr.invalid'))), 'image/jpeg', quality);
    } catch {
      reject(new Error('clipvaneErr.invalid'));
    }
  });
}

/** The surface scaled to `width` (height in proportion), as a JPEG data URL. */
export function previewDataUrl(surface: HTMLCanvasElement, width = 540, quality = 0.86): string {
  const out = document.createElement('canvas');
  out.width = width;
  out.height = Math.round((surface.height / surface.width) * width);
  const ctx = out.getContext('2d');
  if (!ctx) throw new Error('clipvaneErr.invalid');
  ctx.drawImage(surface, 0, 0, out.width, out.height);
  const url = out.toDataURL('image/jpeg', quality);
  out.width = 0;
  out.height = 0;
  return url;
}

const isJpeg = (b: Uint8Array) => b.length >= 3 && b[0] === 0xff && b[1] === 0xd8 && b[2] === 0xff;

/** The surface as JPEG bytes; a surface that cannot be encoded fails with "clipvaneErr.invalid". */
export async function canvasJpegBytes(surface: HTMLCanvasElement, quality = 0.9): Promise<Uint8Array> {
  const blob = await new Promise<Blob | null>((resolve) => {
    try {
      surface.toBlob(resolve, 'image/jpeg', quality);
    } catch {
      resolve(null);
    }
  });
  const bytes = blob ? new Uint8Array(await blob.arrayBuffer()) : new Uint8Array();
  if (!isJpeg(bytes)) throw new Error('clipvaneErr.invalid');
  return bytes;
}
