import { invoke, listen, type UnlistenFn } from './client';

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  title?: string;
  multiple?: boolean;
  directory?: boolean;
  defaultPath?: string;
  filters?: DialogFilter[];
}

export interface SaveDialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: DialogFilter[];
}

export type MessageKind = 'info' | 'warning' | 'error';

export interface MessageOptions {
  title?: string;
  kind?: MessageKind;
  okLabel?: string;
  cancelLabel?: string;
}

function message(text: string, options: MessageOptions = {}): Promise<boolean> {
  const { title, kind, okLabel, cancelLabel } = options;
  return invoke<boolean>('plugin:dialog|message', { message: text, title, kind, okLabel, cancelLabel });
}

export const dialog = {
  open: (options: OpenDialogOptions = {}) =>
    invoke<string | string[] | null>('plugin:dialog|open', { options }),
  save: (options: SaveDialogOptions = {}) => invoke<string | null>('plugin:dialog|save', { options }),
  message,
  ask: (text: string, options: MessageOptions = {}) =>
    message(text, { okLabel: 'Yes', cancelLabel: 'No', ...options }),
  confirm: (text: string, options: MessageOptions = {}) =>
    message(text, { okLabel: 'OK', cancelLabel: 'Cancel', ...options }),
};

export const deepLink = {
  getCurrent: () => invoke<string[] | null>('plugin:deep-link|get_current', {}),
  onOpenUrl: (handler: (urls: string[]) => void): Promise<UnlistenFn> =>
    listen<string[]>('deep-link://new-url', (e) => handler(e.payload)),
};

export interface ImageRef {
  rid: number;
}

export const clipboard = {
  readImage: () => invoke<ImageRef>('plugin:clipboard-manager|read_image', {}),
  imageRgba: (rid: number) => invoke<ArrayBuffer>('plugin:image|rgba', { rid }),
  imageSize: (rid: number) => invoke<{ width: number; height: number }>('plugin:image|size', { rid }),
  newImage: (rgba: Uint8Array, width: number, height: number) =>
    invoke<ImageRef>('plugin:image|new', rgba, {
      headers: { 'x-image-width': String(width), 'x-image-height': String(height) },
    }),
  writeImage: (rid: number) => invoke<void>('plugin:clipboard-manager|write_image', { image: rid }),
  writeText: (text: string) => invoke<void>('plugin:clipboard-manager|write_text', { text }),
};

export const opener = {
  openUrl: (url: string) => invoke<void>('plugin:opener|open_url', { url }),
  revealItemInDir: (path: string) => invoke<void>('plugin:opener|reveal_item_in_dir', { path }),
};

export const appWindow = {
  setTitle: (title: string) => invoke<void>('plugin:window|set_title', { title }),
};

export const app = {
  getVersion: () => invoke<string>('plugin:app|version', {}),
};

export type BaseDirectory =
  | 'download'
  | 'picture'
  | 'video'
  | 'document'
  | 'home'
  | 'appData'
  | 'appCache'
  | 'temp';

export const path = {
  resolveDirectory: (directory: BaseDirectory, subpath?: string) =>
    invoke<string>('plugin:path|resolve_directory', { directory, path: subpath }),
};

// The native asset scheme percent-decodes the whole path after the host.
export function convertFileSrc(filePath: string): string {
  return 'asset://localhost/' + encodeURIComponent(filePath);
}

export interface DragDropPayload {
  type: 'enter' | 'over' | 'drop' | 'leave';
  paths: string[];
  // Device pixels; callers divide by devicePixelRatio when they need CSS pixels.
  position: { x: number; y: number };
}

export function onDragDrop(handler: (payload: DragDropPayload) => void): Promise<UnlistenFn> {
  return listen<DragDropPayload>('drag-drop', (e) => handler(e.payload));
}
