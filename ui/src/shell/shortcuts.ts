// Keyboard shortcuts of the root view and the synthetic key presses through
// which menu commands reach the views. The command modifier is the platform's
// (Ctrl on Linux, Command on macOS): `hasCommandModifier` decides for every view.
import { hasCommandModifier, shortcutLabel, usesMetaModifier } from '../platform';

export interface KeyLike {
  key: string;
  metaKey: boolean;
  ctrlKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
}

export type RootKeyAction = 'toggle-shortcuts' | 'open' | 'paste';

// What a key-down on the window means to the root view; null for any other key.
export function rootKeyAction(event: KeyLike, platform: string): RootKeyAction | null {
  if (!hasCommandModifier(event, platform) || event.altKey) return null;
  if (event.key === '/' || event.key === '?') return 'toggle-shortcuts';
  if (event.key === 'o' && !event.shiftKey) return 'open';
  if (event.key === 'v' || event.key === 'V') return 'paste';
  return null;
}

export interface SyntheticKey {
  key: string;
  shift: boolean;
}

// A bubbling key-down with the platform's command modifier, as if the person pressed it.
export function syntheticKeyInit(press: SyntheticKey, platform: string): KeyboardEventInit {
  const meta = usesMetaModifier(platform);
  return {
    key: press.key,
    code: `Key${press.key.toUpperCase()}`,
    metaKey: meta,
    ctrlKey: !meta,
    shiftKey: press.shift,
    bubbles: true,
    cancelable: true,
  };
}

export function pressSyntheticKey(press: SyntheticKey, platform: string, target: EventTarget = window): void {
  target.dispatchEvent(new KeyboardEvent('keydown', syntheticKeyInit(press, platform)));
}

export interface ShortcutRow {
  textKey: string;
  key: string;
  shift?: boolean;
}

// The shortcuts popover's list, in order.
export const SHORTCUT_ROWS: readonly ShortcutRow[] = [
  { textKey: 'work.app.newDesign', key: 'N' },
  { textKey: 'work.app.shortcutOpen', key: 'O' },
  { textKey: 'common.save', key: 'S' },
  { textKey: 'work.app.shortcutExport', key: 'E' },
  { textKey: 'common.undo', key: 'Z' },
  { textKey: 'work.redo', key: 'Z', shift: true },
  { textKey: 'work.app.shortcutAllPages', key: 'A', shift: true },
  { textKey: 'work.app.shortcuts', key: '/' },
];

export function shortcutRowLabel(row: ShortcutRow, platform: string): string {
  return shortcutLabel(row.key, { shift: row.shift }, platform);
}
