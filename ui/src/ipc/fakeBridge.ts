// For tests: answers the page's commands from handlers instead of the shell,
// recording every call. A command without a handler fails like an unknown one.
import { setMessageChannel } from './client';

export type CommandHandler = (args: Record<string, unknown>) => unknown;

export interface FakeBridge {
  calls: { cmd: string; args: Record<string, unknown> }[];
  handlers: Record<string, CommandHandler>;
  called(cmd: string): Record<string, unknown>[];
  remove(): void;
}

export function installFakeBridge(handlers: Record<string, CommandHandler> = {}): FakeBridge {
  const bridge: FakeBridge = {
    calls: [],
    handlers,
    called: (cmd) => bridge.calls.filter((c) => c.cmd === cmd).map((c) => c.args),
    remove: () => setMessageChannel(null),
  };
  setMessageChannel(async ({ cmd, args }) => {
    bridge.calls.push({ cmd, args });
    const handler = bridge.handlers[cmd];
    if (!handler) return { error: `unknown command ${cmd}` };
    try {
      return { ok: (await handler(args)) ?? null };
    } catch (e) {
      return { error: typeof e === 'string' ? e : String(e) };
    }
  });
  return bridge;
}
