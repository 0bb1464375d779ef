// What the page knows about where it runs. Every desktop check and every
// shortcut modifier goes through here, so Linux and macOS never drift apart.

export type Platform = 'browser' | 'macos' | 'linux';

// The shell serves the page from its own scheme; a development server does not.
const SHELL_PROTOCOL = 'app:';

export function insideShell(): boolean {
  return typeof location !== 'undefined' && location.protocol === SHELL_PROTOCOL;
}

// True for every platform the desktop shell runs on; only "browser" is outside it.
export function isDesktopPlatform(platform: string): boolean {
  return platform === 'macos' || platform === 'linux';
}

function browserOnMac(): boolean {
  return typeof navigator !== 'undefined' && /Mac/i.test(navigator.platform ?? '');
}

// Command on macOS, Ctrl everywhere else (Linux, and a browser off a Mac).
export function usesMetaModifier(platform: string): boolean {
  if (platform === 'macos') return true;
  if (platform === 'browser') return browserOnMac();
  return false;
}

export interface ModifierKeys {
  metaKey: boolean;
  ctrlKey: boolean;
}

// Whether a key event carries the platform's command modifier (and not the other one,
// so Ctrl+S on a Mac does not save).
export function hasCommandModifier(event: ModifierKeys, platform: string): boolean {
  return usesMetaModifier(platform) ? event.metaKey && !event.ctrlKey : event.ctrlKey && !event.metaKey;
}

export interface ShortcutParts {
  shift?: boolean;
  alt?: boolean;
}

// "Ctrl+Shift+Z" on Linux, "⇧⌘Z" on macOS.
export function shortcutLabel(key: string, parts: ShortcutParts, platform: string): string {
  const shown = key.length === 1 ? key.toUpperCase() : key;
  if (usesMetaModifier(platform)) return `${parts.alt ? '⌥' : ''}${parts.shift ? '⇧' : ''}⌘${shown}`;
  return ['Ctrl', parts.shift ? 'Shift' : '', parts.alt ? 'Alt' : '', shown].filter(Boolean).join('+');
}

// The key that deletes the selection: "⌫" on macOS, the key's own name elsewhere.
export function deleteKeyLabel(platform: string): string {
  return usesMetaModifier(platform) ? '⌫' : 'Delete';
}
