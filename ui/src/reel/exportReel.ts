// Saving a reel: reserve the file names, render the film and cover, send both
// to the native side; whatever goes wrong after the reservation gives it back.
import { translate } from '../i18n';
import type { DesignDocument } from '../project/model';
import { ReelRenderError, throwIfAborted } from './errors';
import { reelPrepareFiles, reelReleaseFiles, reelWriteFile, type PreparedReelFiles } from './files';
import { reelSettingsOf } from './model';
import { hasVideoEncoder } from './mp4';
import type { ReelPipeline, ReelProgress, ResolveMedia } from './render';

export interface ExportReelOptions {
  /** The chosen folder (null: the default), or a function giving the current choice. */
  dir?: string | null | (() => string | null | undefined);
  onFolderLost?: (folder: string) => void;
  resolveMedia?: ResolveMedia;
  signal?: AbortSignal;
  onProgress?: (progress: ReelProgress) => void;
  pipeline?: ReelPipeline;
}

export interface ReelExportResult {
  mp4Path: string;
  coverPath: string;
  dir: string;
  durationSec: number;
  width: number;
  height: number;
  bytes: number;
  hasAudio: boolean;
  warnings: string[];
  /** An object URL of the cover; its owner revokes it. */
  coverUrl: string;
}

const FOLDER_ERRORS = new Set(['reelErr.folder', 'reelErr.folderUnknown']);

export const folderName = (path: string): string => {
  const parts = path.split('/').filter(Boolean);
  return parts[parts.length - 1] ?? path;
};

export async function exportReel(document: DesignDocument, options: ExportReelOptions = {}): Promise<ReelExportResult> {
  if (!hasVideoEncoder()) throw new ReelRenderError('unsupported', translate('reel.render.noVideo'));
  const { signal } = options;
  const title = document.title ?? '';
  const choice = (): string | null => {
    const dir = typeof options.dir === 'function' ? options.dir() : options.dir;
    return dir ? dir : null;
  };
  const warnings: string[] = [];

  // A folder that can no longer be written falls back to the default folder once, with a warning.
  const reserve = async (dir: string | null): Promise<PreparedReelFiles> => {
    try {
      return await reelPrepareFiles(dir, title);
    } catch (err) {
      if (!dir || !FOLDER_ERRORS.has(String(err))) throw err;
      warnings.push(translate('reel.exportErr.folderLost', { name: folderName(dir) }));
      options.onFolderLost?.(dir);
      return reelPrepareFiles(null, title);
    }
  };

  let asked = choice();
  let files = await reserve(asked);
  try {
    const { renderReel } = await import('./render');
    const rendered = await renderReel(document, {
      resolveMedia: options.resolveMedia,
      signal,
      onProgress: options.onProgress,
      coverTime: reelSettingsOf(document).coverTime,
      pipeline: options.pipeline,
    });
    throwIfAborted(signal);
    const now = choice();
    if (now !== asked) {
      // Another folder was picked while the film rendered: the film goes there.
      const first = files;
      asked = now;
      files = await reserve(now);
      await reelReleaseFiles(first.token).catch(() => {});
    }
    throwIfAborted(signal);
    const mp4Path = await reelWriteFile(files.token, 'mp4', await rendered.mp4.arrayBuffer());
    throwIfAborted(signal);
    const coverPath = await reelWriteFile(files.token, 'cover', await rendered.cover.arrayBuffer());
    return {
      mp4Path,
      coverPath,
      dir: files.dir,
      durationSec: rendered.duration,
      width: rendered.width,
      height: rendered.height,
      bytes: rendered.bytes,
      hasAudio: rendered.hasAudio,
      warnings: [...warnings, ...rendered.warnings],
      coverUrl: URL.createObjectURL(rendered.cover),
    };
  } catch (err) {
    await reelReleaseFiles(files.token).catch(() => {});
    throw err;
  }
}
