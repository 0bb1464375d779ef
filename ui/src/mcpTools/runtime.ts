// The tool runtime: registers the catalogue with the MCP host, listens for the
// calls it forwards and answers each one exactly once. Loaded on demand by the
// runtime starter; its two operations are all the page needs.
import { createAppContext, type AppContext } from '../appContext';
import { invoke, listen } from '../ipc';
import { useMcpSettings } from '../mcp/store';
import { INSTRUCTIONS, OFF_INSTRUCTIONS } from './instructions';
import { fillRegistry, ToolRegistry, type ToolListing } from './registry';
import { createSerialRunner, failureResult, runToolCall, type SerialRunner, type ToolResult } from './runner';
import { builtTools } from './tools';

export interface ToolCall {
  callId: string;
  name: string;
  arguments?: Record<string, unknown> | null;
}

export interface ToolHostBridge {
  register(tools: ToolListing[], instructions: string): Promise<unknown>;
  onCall(handler: (call: ToolCall) => void): Promise<() => void>;
  respond(callId: string, result: ToolResult): Promise<unknown>;
}

export const CALL_EVENT = 'mcp://call';
export const SEND_FAILED = 'Pixmora could not send the result. Try the call again.';

export const hostBridge: ToolHostBridge = {
  register: (tools, instructions) => invoke('mcp_register_tools', { tools, instructions }),
  onCall: (handler) => listen<ToolCall>(CALL_EVENT, (event) => handler(event.payload)),
  respond: (callId, result) => invoke('mcp_call_result', { callId, result }),
};

export interface McpRuntime {
  /** announce false: a newer runtime is already registered, so AI is not turned off. */
  stop(options?: { announce?: boolean }): Promise<void>;
}

// Starts listening, then registers; a refused registration stops listening and fails the start.
export async function runRuntime(
  registry: ToolRegistry,
  bridge: ToolHostBridge,
  context: AppContext,
  serial: SerialRunner = createSerialRunner(),
): Promise<McpRuntime> {
  let stopped = false;
  const answer = async (call: ToolCall) => {
    const args = call.arguments ?? {};
    let result: ToolResult;
    try {
      result = await serial(call.name, () => runToolCall(registry, call.name, args, context));
    } catch (error) {
      result = failureResult(`Pixmora could not finish ${call.name}: ${error instanceof Error ? error.message : String(error)}`);
    }
    try {
      await bridge.respond(call.callId, result);
    } catch {
      await bridge.respond(call.callId, failureResult(SEND_FAILED)).catch(() => {});
    }
  };
  const unlisten = await bridge.onCall((call) => {
    if (!stopped) void answer(call);
  });
  try {
    await bridge.register(registry.listing(), INSTRUCTIONS);
  } catch (error) {
    unlisten();
    throw error;
  }
  return {
    async stop({ announce = true } = {}) {
      if (stopped) return;
      stopped = true;
      unlisten();
      if (announce) await bridge.register([], OFF_INSTRUCTIONS).catch(() => {});
    },
  };
}

const registry = new ToolRegistry();
let registryFilled = false;
let current: Promise<McpRuntime> | null = null;

export function toolRegistry(): ToolRegistry {
  if (!registryFilled) {
    fillRegistry(registry, builtTools());
    registryFilled = true;
  }
  return registry;
}

export function startMcpRuntime(bridge: ToolHostBridge = hostBridge): Promise<McpRuntime> {
  const tools = toolRegistry();
  if (current) return current;
  const status = useMcpSettings.getState();
  status.setStatus('starting');
  const starting: Promise<McpRuntime> = (async () => runRuntime(tools, bridge, createAppContext()))();
  current = starting;
  starting.then(
    () => {
      if (current === starting) useMcpSettings.getState().setStatus('ready', tools.size);
    },
    () => {
      if (current !== starting) return;
      current = null;
      useMcpSettings.getState().setStatus('waiting-for-host');
    },
  );
  return starting;
}

export async function stopMcpRuntime(): Promise<void> {
  const starting = current;
  current = null;
  useMcpSettings.getState().setStatus('off', 0);
  if (!starting) return;
  let runtime: McpRuntime;
  try {
    runtime = await starting;
  } catch {
    return;
  }
  // A start that came after this stop owns the registration now.
  await runtime.stop({ announce: current === null });
}
