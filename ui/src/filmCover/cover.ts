// The cover of a film that came back: the film read where it lies (through the
// asset scheme, by ranges), a one-scene cover reel of it at the chosen time
// under an optional look, and that reel's first frame as the cover picture.
import { translate } from '../i18n';
import { loadMediaLibrary, type MediaLibraryEntry } from '../library/mediaLibrary';
import { normaliseAdjust, type DesignDocument, type DesignPage } from '../project/model';
import { newReelId, reelPageFromTemplate, type IdMaker } from '../reel/builders';
import { buildReelPlan } from '../reel/engine';
import { ReelFrameRenderer } from '../reel/frameRenderer';
import { defaultReelSettings, round3, type MotionVideo } from '../reel/model';
import { importMediaFiles, openMediaInput, probeReelClip, type ReelMediaSource, type ResolveMedia } from '../reel/reelMedia';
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
}

export const STRIP_FRAMES = 12;

/** The film's drawn size and length from its container; zeros when it cannot be read. */
export async function filmSize(source: ReelMediaSource): Promise<{ width: number; height: number; duration: number }> {
  const input = openMediaInput(source);
  try {
    const track = await input.getPrimaryVideoTrack();
    if (!track) return { width: 0, height: 0, duration: 0 };
    const [width, height, duration] = await Promise.all([track.getDisplayWidth(), track.getDisplayHeight(), track.computeDuration()]);
    return { width, height, duration };
  } catch {
    return { width: 0, height: 0, duration: 0 };
  } finally {
    input.dispose();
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
  const probe = await probeReelClip(source, { name, frames: STRIP_FRAMES, signal });
  const size = await filmSize(source);
  return {
    asset,
    assetId,
    path: real,
    name,
    duration: probe.duration > 0 ? probe.duration : size.duration,
    width: size.width,
    height: size.height,
    strip: probe.strip,
  };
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
