// Where views ask for Kestro media: the media picker of the carousel's photo
// sources registers itself here, and answers the library entries it imported
// (with `importKestroMedia`), or null when the person closed it.
import type { MediaLibraryEntry } from './mediaLibrary';

export interface KestroPickerRequest {
  kinds: readonly ('image' | 'video')[];
  multiple: boolean;
}

export type KestroMediaPicker = (request: KestroPickerRequest) => Promise<MediaLibraryEntry[] | null>;

let picker: KestroMediaPicker | null = null;
const listeners = new Set<() => void>();

export function setKestroMediaPicker(next: KestroMediaPicker): () => void {
  picker = next;
  for (const listener of listeners) listener();
  return () => {
    if (picker !== next) return;
    picker = null;
    for (const listener of listeners) listener();
  };
}

export function kestroMediaPicker(): KestroMediaPicker | null {
  return picker;
}

export function onKestroMediaPickerChange(listener: () => void): () => void {
  listeners.add(listener);
  return () => void listeners.delete(listener);
}
