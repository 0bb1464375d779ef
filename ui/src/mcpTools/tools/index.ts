// Every tool built so far; the registry orders them by the catalogue.
import type { ToolDefinition } from '../registry';
import { creatingTools } from './creating';
import { objectTools } from './objects';
import { textTools } from './text';
import { getDesign, openDesign, redo, renderPreview, undo } from './viewing';

export function builtTools(): ToolDefinition[] {
  return [getDesign, openDesign, renderPreview, undo, redo, ...creatingTools, ...textTools, ...objectTools];
}
