// The small utilities around saving films: folder labels and error texts.
// The Clipvane and film-cover sheets use them as well.
import { errText } from '../errors';
import { translate } from '../i18n';
import { isAbortError, isReelRenderError } from './errors';
import type { ReelFolder } from './files';

const placeKey = (place: string | undefined) => (place === 'downloads' || place === 'documents' ? place : 'movies');

/** The default folder by its name ("Videos › Pixmora"), any other by its last two components. */
export function reelFolderLabel(path: string | null | undefined, defaultFolder: ReelFolder | null | undefined): string {
  const trimmed = (p: string) => p.replace(/\/+$/, '');
  if (!path || (defaultFolder && trimmed(path) === trimmed(defaultFolder.path))) return translate(`reel.folder.${placeKey(defaultFolder?.place)}`);
  const parts = path.split('/').filter(Boolean);
  if (parts.length === 0) return path;
  return parts.slice(-2).join(' › ');
}

const ERROR_KEYS: Record<string, string> = {
  'reelErr.folder': 'reel.exportErr.folder',
  'reelErr.folderUnknown': 'reel.exportErr.folderUnknown',
  'shareErr.unavailable': 'reel.exportErr.shareUnavailable',
  'shareErr.count': 'reel.exportErr.shareCount',
  'reelErr.write': 'reel.exportErr.write',
  'reelErr.invalid': 'reel.exportErr.invalid',
  'reelErr.tooLarge': 'reel.exportErr.tooLarge',
  'reelErr.expired': 'reel.exportErr.expired',
  'reelErr.notOurs': 'reel.exportErr.notOurs',
};

/** A reel failure as text: cancelling, the renderer's own message, the reel keys, else the central text. */
export function reelErrorText(error: unknown): string {
  if (isAbortError(error)) return translate('reel.error.exportCanceled');
  if (isReelRenderError(error)) return error.message;
  const text = error instanceof Error ? error.message : String(error);
  const key = ERROR_KEYS[text] ?? ERROR_KEYS[text.split(':')[0]];
  return key ? translate(key) : errText(error);
}
