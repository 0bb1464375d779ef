// Interim start-up of the media library; the media library module of the home, templates and library subsystem replaces it.
import { mediaLibraryRead, mediaLibraryWrite } from '../ipc/commands';
import { pageStorage, readText, writeQuietly, type KeyValueStorage } from '../store/storage';

export const MEDIA_KEY = 'pixmora_asset_library_v1';

export async function restoreMediaLibrary(storage: KeyValueStorage = pageStorage()): Promise<void> {
  try {
    const text = await mediaLibraryRead();
    if (text === null) {
      const local = readText(storage, MEDIA_KEY);
      if (local !== null && Array.isArray(JSON.parse(local))) await mediaLibraryWrite(local);
      return;
    }
    if (Array.isArray(JSON.parse(text))) writeQuietly(storage, MEDIA_KEY, text);
  } catch {
    // a failing start-up read leaves local storage as it is
  }
}
