// The rules of exports as numbers and names: render sizes, document page
// sizes, file names and slugs, preset labels and the default output folder.
import { translate } from '../../i18n';
import type { ExportPreset } from '../../ipc/types';
import type { PageSize } from '../../project';

export const THUMB_SIDE = 280;
export const DOCUMENT_MAX_SIDE = 4096;
export const PRESET_FLOOR_SIDE = 1920;
export const OFFSCREEN_MAX_SIDE = 2160;
export const THUMB_BOX = 180;

export const longSide = (page: PageSize) => Math.max(page.w, page.h);

/** Long side of a page rendered for PDF, PowerPoint, Photos and own-size exports. */
export const documentRenderSide = (page: PageSize) => Math.min(longSide(page), DOCUMENT_MAX_SIDE);

/**
 * Long side of a page rendered for presets: at least the largest preset side
 * (or the page up to 1920 px), at most the source's own pixels and 4096.
 * `sourceScale` is the source width over the preview width.
 */
export function presetRenderSide(page: PageSize, presets: readonly ExportPreset[], sourceScale: number): number {
  const l = longSide(page);
  const g = presets.reduce((m, p) => Math.max(m, p.width ?? 0, p.height ?? 0), 0);
  return Math.min(Math.max(g, Math.min(l, PRESET_FLOOR_SIDE)), l * sourceScale, DOCUMENT_MAX_SIDE);
}

/** Long side of the clipboard copy: the page at the source's pixels, at most 4096. */
export const copyRenderSide = (page: PageSize, sourceScale: number) => Math.min(longSide(page) * sourceScale, DOCUMENT_MAX_SIDE);

/** Scale of an off-screen render into at most `max` pixels on the long side (never enlarged). */
export const offscreenScale = (page: PageSize, max = OFFSCREEN_MAX_SIDE) => Math.min(1, max / longSide(page));

/** Scale into a box, each side at least 1 px. */
export function boxSize(page: PageSize, box: number): { width: number; height: number } {
  const r = Math.min(box / page.w, box / page.h);
  return { width: Math.max(1, Math.round(page.w * r)), height: Math.max(1, Math.round(page.h * r)) };
}

// ---------------------------------------------------------------- documents

export const PDF_LONG_SIDE_PT = 720;

export function pdfPageSize(page: PageSize): { width: number; height: number } {
  const s = PDF_LONG_SIDE_PT / longSide(page);
  return { width: page.w * s, height: page.h * s };
}

export const PPTX_LONG_SIDE_IN = 13.333;
export const PPTX_LAYOUT_NAME = 'PIXMORA';

export function pptxLayout(first: PageSize): { width: number; height: number } {
  const p = first.w / first.h;
  return p >= 1 ? { width: PPTX_LONG_SIDE_IN, height: PPTX_LONG_SIDE_IN / p } : { width: PPTX_LONG_SIDE_IN * p, height: PPTX_LONG_SIDE_IN };
}

/** A page's image contained and centred in a slide. */
export function containInSlide(page: PageSize, slide: { width: number; height: number }): { x: number; y: number; w: number; h: number } {
  const s = Math.min(slide.width / page.w, slide.height / page.h);
  const w = page.w * s;
  const h = page.h * s;
  return { x: (slide.width - w) / 2, y: (slide.height - h) / 2, w, h };
}

// ---------------------------------------------------------------- names

export const twoDigits = (n: number) => String(n).padStart(2, '0');

/** The file name without folder and extension. */
export function stemOf(path: string): string {
  const name = path.slice(path.lastIndexOf('/') + 1);
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(0, dot) : name;
}

/** Base name of a page's export files: the source stem, with "-NN" for designs of several pages. */
export function pageBaseName(sourceStem: string, pageIndex: number, pageCount: number): string {
  return pageCount > 1 ? `${sourceStem}-${twoDigits(pageIndex + 1)}` : sourceStem;
}

export function photosName(sourceStem: string, pageIndex: number, pageCount: number): string {
  return `${pageBaseName(sourceStem || 'Pixmora', pageIndex, pageCount)}.png`;
}

const SLUG_MAX = 24;
const SLUG_CUT_AFTER = 8;
const FOLDS: Record<string, string> = { å: 'a', ä: 'a', ö: 'o', é: 'e', è: 'e', ü: 'u', ø: 'o', æ: 'ae' };

export function slug(title: string): string {
  const folded = title.toLowerCase().replace(/[åäöéèüøæ]/g, (c) => FOLDS[c]);
  let s = folded.replace(/[^a-z0-9]+/g, '-').replace(/^-+|-+$/g, '');
  if (s.length > SLUG_MAX) {
    s = s.slice(0, SLUG_MAX);
    const dash = s.lastIndexOf('-');
    if (dash > SLUG_CUT_AFTER) s = s.slice(0, dash);
    s = s.replace(/-+$/, '');
  }
  return s || 'design';
}

export const extensionOf = (preset: Pick<ExportPreset, 'format'>) => (preset.format === 'jpeg' ? 'jpg' : preset.format);

export function exportFileName(title: string, pageIndex: number, preset: Pick<ExportPreset, 'format' | 'suffix'>): string {
  return `${slug(title)}-${twoDigits(pageIndex + 1)}${preset.suffix ?? ''}.${extensionOf(preset)}`;
}

/** "1200 px wide · WEBP 82": the size part by fit, then the format and, except for PNG, the quality. */
export function presetLabel(preset: ExportPreset): string {
  let size: string;
  if (preset.id === 'ig-feed') size = translate('start.presets.pageSize');
  else if (preset.fit === 'width') size = translate('start.presets.wide', { n: preset.width ?? 0 });
  else if (preset.fit === 'height') size = translate('start.presets.high', { n: preset.height ?? 0 });
  else size = `${preset.width ?? 0}×${preset.height ?? 0}`;
  const format = preset.format.toUpperCase();
  return `${size} · ${format}${preset.format === 'png' ? '' : ` ${preset.quality}`}`;
}

/** The preset of a page at its own size. */
export function nativePreset(pageId: string, pageName: string, page: PageSize): ExportPreset {
  return {
    id: `native-${pageId}`,
    name: translate('editor.export.nativePresetName', { name: pageName }),
    width: Math.round(page.w),
    height: Math.round(page.h),
    fit: 'cover',
    format: 'png',
    quality: 100,
    suffix: '',
  };
}

// ---------------------------------------------------------------- output folder

export const OUTPUT_FOLDER_NAME = 'Pixmora';

export interface OutputFolderInput {
  chosen: string | null;
  /** The design lives only in the application cache. */
  cacheDoc: boolean;
  sourcePath: string;
  downloads: string | null;
}

/**
 * The folder exports go to when none was chosen: "Pixmora" beside the source
 * file, or in Downloads for designs that have no file of their own. The
 * distribution channel of this build is always the direct download, so the
 * account status does not take part.
 */
export function defaultOutputFolder(input: Omit<OutputFolderInput, 'chosen'>): string | null {
  const slash = input.sourcePath.lastIndexOf('/');
  const sourceDir = slash > 0 ? input.sourcePath.slice(0, slash) : null;
  const base = input.cacheDoc || !sourceDir ? input.downloads : sourceDir;
  return base ? `${base.replace(/\/+$/, '')}/${OUTPUT_FOLDER_NAME}` : null;
}

export function outputFolder(input: OutputFolderInput): string | null {
  return input.chosen ?? defaultOutputFolder(input);
}

/** A path as shown: the home folder written as "~". */
export function displayPath(path: string, home: string | null): string {
  if (!home) return path;
  const h = home.replace(/\/+$/, '');
  if (path === h) return '~';
  return path.startsWith(`${h}/`) ? `~${path.slice(h.length)}` : path;
}

/** ".png" appended unless the chosen name ends in it, in any letter case. */
export const withPngExtension = (path: string) => (/\.png$/i.test(path) ? path : `${path}.png`);
