// What kind of file a path names, by the ending after its last dot, in any case.
import { translate } from '../i18n';

export const PDF_ENDINGS = ['pdf'];
export const PROJECT_ENDINGS = ['pixmora', 'quarnimg'];
export const FILM_ENDINGS = ['mp4', 'mov', 'm4v'];
export const IMAGE_ENDINGS = ['jpg', 'jpeg', 'png', 'webp', 'heic', 'heif', 'hif', 'tif', 'tiff', 'bmp', 'gif', 'avif'];
export const MEDIA_ENDINGS = [...IMAGE_ENDINGS, 'mov', 'mp4', 'm4v', 'webm'];

// The open dialog's one filter.
export const OPEN_DIALOG_EXTENSIONS = [
  'jpg', 'jpeg', 'png', 'webp', 'heic', 'heif', 'tiff', 'tif', 'bmp', 'gif', 'avif', 'pixmora', 'quarnimg', 'pdf',
];

export function ending(path: string): string {
  const dot = path.lastIndexOf('.');
  return dot < 0 ? '' : path.slice(dot + 1).toLowerCase();
}

const hasEnding = (endings: readonly string[]) => (path: string) => endings.includes(ending(path));

export const isPdf = hasEnding(PDF_ENDINGS);
export const isProject = hasEnding(PROJECT_ENDINGS);
export const isFilm = hasEnding(FILM_ENDINGS);
export const isImage = hasEnding(IMAGE_ENDINGS);
export const isMedia = hasEnding(MEDIA_ENDINGS);

export function baseName(path: string): string {
  return path.slice(path.lastIndexOf('/') + 1);
}

// The title of an imported PDF: the file name without ".pdf", runs of "_" as spaces.
export function pdfTitle(path: string): string {
  const name = baseName(path).replace(/\.pdf$/i, '');
  return name.replace(/_+/g, ' ').trim() || translate('system.pdf.untitled');
}
