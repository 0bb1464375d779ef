// What benchmarks and end-to-end tests reach of the tool runtime (automation only).
import { createAppContext } from '../appContext';
import { designState } from './designState';
import { runToolCall } from './runner';
import { toolRegistry } from './runtime';

export { designState, createAppContext };

/** Runs one tool as a forwarded call would, without the host. */
export function callTool(name: string, args: Record<string, unknown> = {}) {
  return runToolCall(toolRegistry(), name, args, createAppContext());
}
