// What a film that comes back needs before the cover sheet draws anything: the
// native check and cover store, the cover looks and times, the clock and the
// shape note. Small and free of the renderer, so the shell can load it early.
import { translate } from '../i18n';
import { invoke } from '../ipc/client';

/** The answer of the native check: the canonical path, the file name and its size. */
export interface IncomingVideo {
  path: string;
  name: string;
  bytes: number;
}

export const checkIncomingVideo = (path: string) => invoke<IncomingVideo>('incoming_video_check', { path });

/** Stores the cover JPEG (the raw bytes) and answers its path. */
export const writeVideoCover = (bytes: Uint8Array) => invoke<string>('video_cover_write', bytes);

/** A clean frame first, then the reel templates that suit a cover. */
export const coverLooks = [null, 'reel-quiet-lower-third', 'reel-paper-hook', 'reel-editorial-caption'] as const;
export type CoverLook = (typeof coverLooks)[number];

export const isCoverLook = (id: unknown): id is CoverLook => coverLooks.some((look) => look === id);

/** The look a cover sheet starts with: the asked one, else a quiet heading when there is text. */
export function startingLook(templateId: string | null | undefined, coverText: string | undefined): CoverLook {
  if (isCoverLook(templateId)) return templateId;
  return coverText?.trim() ? 'reel-quiet-lower-third' : null;
}

/** A cover shows at least 0.6 s of film after its frame. */
export const COVER_TAIL = 0.6;
export const COVER_STEP = 0.04;
export const HEADING_MAX = 90;

export const coverTimeRange = (duration: number) => ({ min: 0, max: Math.max(0, (Number.isFinite(duration) ? duration : 0) - COVER_TAIL) });

export function clampCoverTime(t: number, duration: number): number {
  const { min, max } = coverTimeRange(duration);
  const at = Number.isFinite(t) ? t : 0;
  return Math.round(Math.min(max, Math.max(min, at)) * 1000) / 1000;
}

/** A tenth into the film, at most one second. */
export const defaultCoverTime = (duration: number) => clampCoverTime(Math.min(1, duration * 0.1), duration);

/** "1:05", "1:02:09": seconds rounded, never negative. */
export function filmClock(seconds: number): string {
  const total = Math.max(0, Math.round(Number.isFinite(seconds) ? seconds : 0));
  const h = Math.floor(total / 3600);
  const m = Math.floor((total % 3600) / 60);
  const s = total % 60;
  const two = (n: number) => String(n).padStart(2, '0');
  return h > 0 ? `${h}:${two(m)}:${two(s)}` : `${m}:${two(s)}`;
}

/** A note when the film is not upright 9:16; null when it is or the size is unknown. */
export function filmAspectNote(width: number, height: number): string | null {
  if (!width || !height) return null;
  const ratio = width / height;
  if (Math.abs(ratio - 9 / 16) < 0.02) return null;
  return translate(ratio > 1 ? 'reel.filmCover.landscape' : 'reel.filmCover.notVertical');
}

/** The file name of a path without its extension. */
export function filmStemOf(name: string): string {
  const base = name.slice(name.lastIndexOf('/') + 1);
  const dot = base.lastIndexOf('.');
  return (dot > 0 ? base.slice(0, dot) : base).trim();
}

/** Whether a cover sheet is titled as a film from Clipvane. */
export const fromClipvane = (source: string, path: string) => source === 'link' || path.toLowerCase().includes('clipvane');
