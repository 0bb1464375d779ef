// Runs forwarded tool calls one after another, each answered within its
// deadline from arrival, and shapes what each call answers.
import type { AppContext } from '../appContext';
import { translateForAgent } from '../appContext/translation';
import type { ToolOutput, ToolRegistry } from './registry';
import { isToolError, type ToolErrorDetails } from './toolError';
import { validate } from './validate';

// The host waits 180 s; the page answers before it gives up.
export const CALL_DEADLINE_MS = 170_000;

export interface TextContent {
  type: 'text';
  text: string;
}
export interface ImageContent {
  type: 'image';
  data: string;
  mimeType: string;
}

export type ToolResult =
  | { content: (TextContent | ImageContent)[]; structuredContent: Record<string, unknown>; isError?: undefined }
  | { isError: true; content: TextContent[]; structuredContent?: Record<string, unknown> };

export function successResult(output: ToolOutput): ToolResult {
  return {
    content: [
      { type: 'text', text: JSON.stringify(output.result) },
      ...(output.images ?? []).map((image): ImageContent => ({ type: 'image', data: image.data, mimeType: image.mimeType })),
    ],
    structuredContent: output.result,
  };
}

export function failureResult(message: string, details?: ToolErrorDetails): ToolResult {
  const result: ToolResult = { isError: true, content: [{ type: 'text', text: message }] };
  if (details) result.structuredContent = { error: message, ...details };
  return result;
}

export const busyResult = (name: string) =>
  failureResult(`Pixmora was still busy with earlier calls, so ${name} was not run. Try it again in a moment.`, {
    reason: 'busy',
  });

export const timeoutResult = (name: string, deadlineMs: number) =>
  failureResult(
    `${name} did not finish within ${Math.round(deadlineMs / 1000)} s. Pixmora may be waiting for the person to answer something in the app, or for the network. It keeps running and may still finish: call get_design (or get_publish_status) before you retry.`,
    { reason: 'timeout' },
  );

function messageOf(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (typeof error === 'string') return error;
  try {
    return String(error);
  } catch {
    return 'unknown error';
  }
}

// One call inside its turn: look up, validate, run, shape.
export async function runToolCall(
  registry: ToolRegistry,
  name: string,
  args: Record<string, unknown>,
  context: AppContext,
): Promise<ToolResult> {
  const tool = registry.get(name);
  if (!tool) return failureResult(`Unknown tool "${name}". Call tools/list for Pixmora's tools; start with get_design.`);
  const errors = validate(args, tool.inputSchema);
  if (errors.length > 0) return failureResult(`Invalid arguments for ${name}: ${errors.join(' ')}`);
  try {
    return successResult(await tool.run(args, context));
  } catch (error) {
    if (isToolError(error)) return failureResult(error.message, (error as { details?: ToolErrorDetails }).details);
    const message = messageOf(error);
    const translated = translateForAgent(message);
    return failureResult(translated !== message ? translated : `Pixmora could not finish ${name}: ${message}`);
  }
}

export type SerialRunner = (name: string, run: () => Promise<ToolResult>) => Promise<ToolResult>;

// One page-wide chain: each call waits for the previous call's answer, and its
// own deadline runs from arrival, waiting included.
export function createSerialRunner(deadlineMs = CALL_DEADLINE_MS): SerialRunner {
  let chain: Promise<unknown> = Promise.resolve();
  return (name, run) => {
    let started = false;
    let dropped = false;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const deadline = new Promise<ToolResult>((resolve) => {
      timer = setTimeout(() => {
        if (started) {
          resolve(timeoutResult(name, deadlineMs));
        } else {
          dropped = true;
          resolve(busyResult(name));
        }
      }, deadlineMs);
    });
    const own = chain.then(() => {
      // Its turn came after its answer went out: it must not run at all.
      if (dropped) return busyResult(name);
      started = true;
      return run();
    });
    const answer = Promise.race([own, deadline]).finally(() => clearTimeout(timer));
    chain = answer.then(
      () => undefined,
      () => undefined,
    );
    return answer;
  };
}
