// The expected failure of a tool: its agent-facing message and optional details
// (for example {reason: "busy"}), which reach the agent's structured content.

export type ToolErrorDetails = Record<string, unknown>;

export class ToolError extends Error {
  readonly details?: ToolErrorDetails;
  constructor(message: string, details?: ToolErrorDetails) {
    super(message);
    this.name = 'ToolError';
    if (details !== undefined) this.details = details;
  }
}

export function isToolError(value: unknown): value is ToolError {
  return value instanceof ToolError || (value instanceof Error && value.name === 'ToolError');
}
