// Every tool built so far; the registry orders them by the catalogue.
import type { ToolDefinition } from '../registry';
import { brandTools } from './brand';
import { creatingTools } from './creating';
import { exportImages } from './exportImages';
import { filmTools } from './film';
import { mediaTools } from './media';
import { objectTools } from './objects';
import { planTools } from './plan';
import { postTools } from './post';
import { publishTools } from './publishing';
import { reelTools } from './reel';
import { textTools } from './text';
import { getDesign, openDesign, redo, renderPreview, undo } from './viewing';

export function builtTools(): ToolDefinition[] {
  return [
    getDesign,
    openDesign,
    renderPreview,
    undo,
    redo,
    ...creatingTools,
    ...textTools,
    ...objectTools,
    ...brandTools,
    ...mediaTools,
    ...reelTools,
    ...filmTools,
    exportImages,
    ...postTools,
    ...planTools,
    ...publishTools,
  ];
}
