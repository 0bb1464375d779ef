// Commands of the native menu bar as the page receives them, and what each
// one does to the views.
import { listen, type UnlistenFn } from '../ipc';
import { insideShell } from '../platform';
import type { SyntheticKey } from './shortcuts';

export const APP_COMMAND_EVENT = 'pixmora://app-command';

export const APP_COMMANDS = [
  'new-design',
  'open',
  'save',
  'save-as',
  'export',
  'undo',
  'redo',
  'all-pages',
  'shortcut-help',
  'settings',
  'account',
] as const;

export type AppCommand = (typeof APP_COMMANDS)[number];

export interface AppCommandMessage {
  command: AppCommand;
  source: 'menu';
}

// Anything but an object naming one of the eleven commands from the menu is dropped.
export function parseAppCommand(payload: unknown): AppCommandMessage | null {
  if (typeof payload !== 'object' || payload === null || Array.isArray(payload)) return null;
  const { command, source } = payload as Record<string, unknown>;
  if (source !== 'menu' || typeof command !== 'string') return null;
  if (!(APP_COMMANDS as readonly string[]).includes(command)) return null;
  return { command: command as AppCommand, source: 'menu' };
}

export interface CommandListenEnv {
  insideShell: boolean;
  listen: (event: string, handler: (payload: unknown) => void) => Promise<UnlistenFn>;
}

const pageEnv = (): CommandListenEnv => ({
  insideShell: insideShell(),
  listen: (event, handler) => listen<unknown>(event, (e) => handler(e.payload)),
});

export async function listenAppCommands(
  callback: (message: AppCommandMessage) => void,
  env: CommandListenEnv = pageEnv(),
): Promise<UnlistenFn> {
  if (!env.insideShell) return () => {};
  return env.listen(APP_COMMAND_EVENT, (payload) => {
    const message = parseAppCommand(payload);
    if (message) callback(message);
  });
}

export type CommandEffect =
  | { kind: 'new-design' }
  | { kind: 'key'; press: SyntheticKey }
  | { kind: 'window-event'; name: string }
  | { kind: 'shortcuts' }
  | { kind: 'settings'; scrollToAccount: boolean };

export const SAVE_AS_EVENT = 'pixmora:command:save-as';
export const ALL_PAGES_EVENT = 'pixmora:command:all-pages';

const EFFECTS: Readonly<Record<AppCommand, CommandEffect>> = {
  'new-design': { kind: 'new-design' },
  open: { kind: 'key', press: { key: 'o', shift: false } },
  save: { kind: 'key', press: { key: 's', shift: false } },
  'save-as': { kind: 'window-event', name: SAVE_AS_EVENT },
  export: { kind: 'key', press: { key: 'e', shift: false } },
  undo: { kind: 'key', press: { key: 'z', shift: false } },
  redo: { kind: 'key', press: { key: 'z', shift: true } },
  'all-pages': { kind: 'window-event', name: ALL_PAGES_EVENT },
  'shortcut-help': { kind: 'shortcuts' },
  settings: { kind: 'settings', scrollToAccount: false },
  account: { kind: 'settings', scrollToAccount: true },
};

export function commandEffect(command: AppCommand): CommandEffect {
  return EFFECTS[command];
}
