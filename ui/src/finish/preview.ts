// Rules of the post preview: which form a post takes, the feed media's aspect,
// the cut caption with its links, the grid-crop margins and the shown page.
import { translate } from '../i18n';
import { isStoryShaped } from '../publishing/delivery';

export const CAPTION_PREVIEW = 96;
export const MAX_DOTS = 20;
export const GRID_TILE = 0.75;
const MIN_ASPECT = 3 / 4;
const MAX_ASPECT = 1.91;
const DEFAULT_ASPECT = 4 / 5;

export interface PreviewPage {
  src: string;
  width: number;
  height: number;
  label?: string;
}

export function previewForm(pages: readonly PreviewPage[], video: unknown): 'story' | 'feed' {
  if (video) return 'story';
  const first = pages[0];
  return first && isStoryShaped(first.width, first.height) ? 'story' : 'feed';
}

/** The feed media's width/height: the first page's, clamped to 3:4 … 1.91:1 (4:5 without pages). */
export function mediaAspect(pages: readonly PreviewPage[]): number {
  const first = pages[0];
  if (!first || first.width <= 0 || first.height <= 0) return DEFAULT_ASPECT;
  return Math.min(MAX_ASPECT, Math.max(MIN_ASPECT, first.width / first.height));
}

export function shownName(accountName: string | undefined): string {
  const name = (accountName ?? '').trim().replace(/^@/, '');
  return name || translate('finish.preview.yourAccount');
}

export const initial = (name: string) => [...name][0]?.toLocaleUpperCase() ?? '';

/** The caption as the feed shows it before "more": trimmed, and past 96 characters cut with "…". */
export function captionPreview(text: string): { text: string; cut: boolean } {
  const trimmed = text.trim();
  if (trimmed.length <= CAPTION_PREVIEW) return { text: trimmed, cut: false };
  return { text: `${trimmed.slice(0, CAPTION_PREVIEW).trimEnd()}…`, cut: true };
}

export interface CaptionPiece {
  text: string;
  link: boolean;
}

// A "#" or "@" at the start or after white space, then letters, digits, "_" and ".".
const LINKED = /(^|\s)([#@][\p{L}\p{N}_.]+)/gu;

export function captionPieces(text: string): CaptionPiece[] {
  const pieces: CaptionPiece[] = [];
  let last = 0;
  for (const match of text.matchAll(LINKED)) {
    const start = (match.index ?? 0) + match[1].length;
    if (start > last) pieces.push({ text: text.slice(last, start), link: false });
    pieces.push({ text: match[2], link: true });
    last = start + match[2].length;
  }
  if (last < text.length) pieces.push({ text: text.slice(last), link: false });
  return pieces;
}

export interface GridMargins {
  left: number;
  right: number;
  top: number;
  bottom: number;
}

/** The percentages of the first page the profile grid's 3:4 tile cuts off, or nothing when it fits. */
export function gridCropMargins(width: number, height: number): GridMargins | null {
  if (width <= 0 || height <= 0) return null;
  const a = width / height;
  if (Math.abs(a - GRID_TILE) < 0.005) return null;
  if (a > GRID_TILE) {
    const side = ((1 - (height * GRID_TILE) / width) / 2) * 100;
    return { left: side, right: side, top: 0, bottom: 0 };
  }
  const edge = ((1 - width / GRID_TILE / height) / 2) * 100;
  return { left: 0, right: 0, top: edge, bottom: edge };
}

/** The page a scrolled track shows: round(offset / slide width), clamped to the pages. */
export function shownIndex(scrollLeft: number, slideWidth: number, count: number): number {
  if (count <= 0 || slideWidth <= 0) return 0;
  return Math.min(count - 1, Math.max(0, Math.round(scrollLeft / slideWidth)));
}

export const dotCount = (pages: number) => Math.min(MAX_DOTS, pages);
