// The editor's keyboard table: which named action a key press runs. The
// command modifier is the platform's (Ctrl on Linux), Alt stands for Option.
import { hasCommandModifier } from '../../platform';

export type EditorAction =
  | 'showAllPages'
  | 'undo'
  | 'redo'
  | 'copyImage'
  | 'pasteAsLayer'
  | 'duplicateActive'
  | 'saveProjectAs'
  | 'savePng'
  | 'saveProject'
  | 'groupSelection'
  | 'ungroupSelection'
  | 'layerViaCopy'
  | 'openLevels'
  | 'openCurves'
  | 'selectAll'
  | 'fillSelectionBg'
  | 'fillSelectionFg'
  | 'zoomIn'
  | 'zoomOut'
  | 'fitView'
  | 'zoom100'
  | 'doExport'
  | 'escape'
  | 'enter'
  | 'swapColors'
  | 'resetColors'
  | 'brushSmaller'
  | 'brushLarger'
  | 'toggleZen'
  | 'deleteKey'
  | `tool:${ToolId}`
  | `nudge:${'left' | 'right' | 'up' | 'down'}`;

export type ToolId =
  | 'move'
  | 'text'
  | 'shape'
  | 'line'
  | 'pen'
  | 'crop'
  | 'picker'
  | 'hand'
  | 'zoom'
  | 'marquee'
  | 'lasso'
  | 'select'
  | 'brush'
  | 'clone'
  | 'erase'
  | 'dodge'
  | 'gradient';

export type WorkingMode = 'design' | 'image';

export const TOOLS_BY_MODE: Record<WorkingMode, readonly ToolId[]> = {
  design: ['move', 'text', 'shape', 'line', 'pen', 'crop', 'picker', 'hand', 'zoom'],
  image: ['move', 'marquee', 'lasso', 'select', 'crop', 'brush', 'clone', 'erase', 'dodge', 'gradient', 'picker', 'hand', 'zoom'],
};

/** Tools that switch the working mode when chosen. */
export const MODE_OF_TOOL: Partial<Record<ToolId, WorkingMode>> = {
  text: 'design',
  shape: 'design',
  line: 'design',
  pen: 'design',
  marquee: 'image',
  lasso: 'image',
  select: 'image',
  brush: 'image',
  clone: 'image',
  erase: 'image',
  dodge: 'image',
  gradient: 'image',
};

const TOOL_KEYS: Record<string, ToolId> = {
  v: 'move',
  b: 'brush',
  e: 'erase',
  o: 'dodge',
  l: 'lasso',
  p: 'pen',
  m: 'marquee',
  w: 'select',
  s: 'clone',
  i: 'picker',
  c: 'crop',
  t: 'text',
  u: 'shape',
  g: 'gradient',
  h: 'hand',
  z: 'zoom',
  '\\': 'line',
};

export interface KeyPress {
  key: string;
  code?: string;
  metaKey: boolean;
  ctrlKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
}

/**
 * The action of a key press, or null. While a text field has focus or a text
 * box is edited only the all-pages shortcut applies.
 */
export function keyAction(e: KeyPress, platform: string, typing: boolean): EditorAction | null {
  const command = hasCommandModifier(e, platform);
  const key = e.key.length === 1 ? e.key.toLowerCase() : e.key;
  if (command && e.shiftKey && key === 'a') return 'showAllPages';
  if (typing) return null;

  if (command) {
    switch (key) {
      case 'z':
        return e.shiftKey ? 'redo' : 'undo';
      case 'c':
        return e.shiftKey ? 'copyImage' : null;
      case 'v':
        return e.shiftKey ? null : 'pasteAsLayer';
      case 'd':
        return 'duplicateActive';
      case 's':
        if (e.shiftKey && e.altKey) return 'saveProjectAs';
        return e.shiftKey ? 'savePng' : 'saveProject';
      case 'g':
        return e.shiftKey ? 'ungroupSelection' : 'groupSelection';
      case 'j':
        return 'layerViaCopy';
      case 'l':
        return 'openLevels';
      case 'm':
        return 'openCurves';
      case 'a':
        return 'selectAll';
      case 'Backspace':
        return 'fillSelectionBg';
      case '=':
      case '+':
        return 'zoomIn';
      case '-':
      case '_':
        return 'zoomOut';
      case '0':
        return 'fitView';
      case '1':
        return 'zoom100';
      case 'e':
        return 'doExport';
    }
    if (e.code === 'NumpadAdd') return 'zoomIn';
    if (e.code === 'NumpadSubtract') return 'zoomOut';
    return null;
  }
  if (e.altKey && key === 'Backspace') return 'fillSelectionFg';
  if (e.altKey || e.metaKey || e.ctrlKey) return null;

  switch (key) {
    case 'Escape':
      return 'escape';
    case 'Enter':
      return 'enter';
    case 'Delete':
    case 'Backspace':
      return 'deleteKey';
    case 'ArrowLeft':
      return 'nudge:left';
    case 'ArrowRight':
      return 'nudge:right';
    case 'ArrowUp':
      return 'nudge:up';
    case 'ArrowDown':
      return 'nudge:down';
    case 'x':
      return 'swapColors';
    case 'd':
      return 'resetColors';
    case '[':
      return 'brushSmaller';
    case ']':
      return 'brushLarger';
    case 'Tab':
      return 'toggleZen';
  }
  const tool = TOOL_KEYS[key];
  return tool && !e.shiftKey ? `tool:${tool}` : null;
}
