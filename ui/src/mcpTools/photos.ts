// Photo arguments of tools: media-bank ids, or files the person named, checked
// before anything is copied into the media bank.
import type { AppContext, CanvasImage } from '../appContext';
import { agentPathCheck } from '../ipc';
import type { MediaLibraryEntry } from '../library/mediaLibrary';
import { ToolError } from './toolError';

export interface PhotoArgument {
  mediaAssetId?: string;
  path?: string;
}

export const ACCEPTED_EXTENSIONS = ['jpg', 'jpeg', 'png', 'webp', 'heic', 'heif', 'tiff', 'tif', 'bmp', 'gif', 'avif', 'mov', 'mp4', 'm4v', 'webm'];

const PLACES =
  "Pixmora takes files only from the person's home folder (not from hidden folders such as ~/.cache) or from a removable disk under /media, /run/media or /mnt. Ask the person for a file there.";

// The native place check answers the canonical path, so a link cannot lead elsewhere.
export async function placedPath(path: string): Promise<string> {
  try {
    return await agentPathCheck(path);
  } catch (error) {
    const key = typeof error === 'string' ? error : error instanceof Error ? error.message : '';
    if (key === 'importErr.missing') throw new ToolError(`"${path}" does not exist. Ask the person for the file's full path; do not guess.`);
    if (key === 'importErr.access') throw new ToolError(`"${path}" could not be read. Ask the person to check the file.`);
    throw new ToolError(`"${path}" is outside the places Pixmora takes files from. ${PLACES}`);
  }
}

/** The checks on a path an agent names, in order; answers the canonical path. */
export async function checkAgentPath(given: string): Promise<string> {
  const path = given.trim();
  if (!path.startsWith('/') && !/^[A-Za-z]:[\\/]/u.test(path)) {
    throw new ToolError(
      `"${path}" is not an absolute path. Ask the person for the full path of the file (e.g. /home/name/Pictures/photo.jpg); do not guess.`,
    );
  }
  if (path.split(/[\\/]/u).includes('..')) throw new ToolError(`"${path}" contains "..". Give the file's full, direct path.`);
  const extension = /\.([^./\\]+)$/u.exec(path)?.[1].toLowerCase() ?? '';
  if (!ACCEPTED_EXTENSIONS.includes(extension)) {
    throw new ToolError(`"${path}" is not an image or video. Pixmora accepts ${ACCEPTED_EXTENSIONS.join(', ')}.`);
  }
  return placedPath(path);
}

export interface ResolvedPhoto {
  entry: MediaLibraryEntry;
  image?: CanvasImage;
}

/** Resolves photo arguments to media-bank entries, in order; loads them when asked. */
export async function resolvePhotos(
  context: AppContext,
  photos: readonly PhotoArgument[] | undefined,
  options: { load?: boolean } = {},
): Promise<ResolvedPhoto[] | undefined> {
  if (!photos || photos.length === 0) return undefined;
  const named = photos.filter((p) => !p.mediaAssetId && p.path !== undefined).map((p) => p.path as string);
  const placed = new Map<string, string>();
  for (const path of named) if (!placed.has(path)) placed.set(path, await checkAgentPath(path));
  const imported = new Map<string, MediaLibraryEntry>();
  if (placed.size > 0) {
    const canonical = [...new Set(placed.values())];
    const entries = await context.data.importMedia(canonical);
    canonical.forEach((path, i) => imported.set(path, entries[i]));
  }
  const library = context.data.mediaLibrary();
  const resolved: ResolvedPhoto[] = [];
  for (const photo of photos) {
    if (photo.mediaAssetId) {
      const entry = library.find((e) => e.id === photo.mediaAssetId);
      if (!entry) {
        throw new ToolError(
          `No media-bank photo has id "${photo.mediaAssetId}". Use suggest_media or list_media for valid ids, or import_media for a file the person named.`,
        );
      }
      if (entry.kind === 'video') throw new ToolError(`"${entry.name}" is a video. Use a photo here; videos go into reels with set_reel.`);
      resolved.push({ entry });
      continue;
    }
    const path = photo.path ?? '';
    const entry = imported.get(placed.get(path) ?? '');
    if (!entry) throw new ToolError(`Could not import ${path}.`);
    if (entry.kind === 'video') throw new ToolError(`${path} is a video. Use a photo here.`);
    resolved.push({ entry });
  }
  if (options.load) {
    const loaded = new Map<string, Promise<CanvasImage>>();
    for (const photo of resolved) {
      let image = loaded.get(photo.entry.id);
      if (!image) {
        image = context.data.imageForAsset(photo.entry);
        loaded.set(photo.entry.id, image);
      }
      try {
        photo.image = await image;
      } catch (error) {
        const reason = error instanceof Error ? error.message : String(error);
        throw new ToolError(`The photo "${photo.entry.name}" could not be read (${reason}). It may have been moved; pick another with suggest_media.`);
      }
    }
  }
  return resolved;
}
