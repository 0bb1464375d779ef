// The native reel files: folders, reservations and the two raw writes.
import { invoke } from '../ipc/client';

export interface ReelFolder {
  path: string;
  place: 'movies';
}

export interface PreparedReelFiles {
  token: string;
  dir: string;
  mp4Path: string;
  coverPath: string;
}

export type ReelPart = 'mp4' | 'cover';

export const reelDefaultDir = () => invoke<ReelFolder>('reel_default_dir');
export const reelChooseDir = (current: string | null) => invoke<string | null>('reel_choose_dir', { current });
export const reelPrepareFiles = (dir: string | null, title: string) => invoke<PreparedReelFiles>('reel_prepare_files', { dir, title });
export const reelReleaseFiles = (token: string) => invoke<null>('reel_release_files', { token });
export const reelPhotosImport = (paths: string[]) => invoke<number>('reel_photos_import', { paths });
export const reelShare = (paths: string[]) => invoke<null>('reel_share', { paths });

/** Sends one part as the raw request body; the written path. */
export const reelWriteFile = (token: string, part: ReelPart, bytes: ArrayBuffer) =>
  invoke<string>('reel_write_file', bytes, { headers: { 'x-reel-token': token, 'x-reel-part': part } });
