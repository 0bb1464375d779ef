// The editor's named actions in one registry: the keyboard, the menus, the
// context menu and the command bar all run these, so a shortcut and a menu
// item do the same thing. Photo mode and saving add theirs through `extend`.
import { RESET_FOREGROUND, DEFAULT_BACKGROUND, brushStep } from '../canvas/drawing';
import type { ToolId } from '../canvas/keys';
import { ZOOM_IN, ZOOM_OUT } from '../canvas/viewport';
import type { EditorController } from './EditorController';
import { copyPageImage } from './exportActions';
import { duplicateActive, groupSelection, removeActive, selectAllObjects, setColorFill, ungroupSelection } from './objectActions';
import { autoCorrect, filterPreset } from './photoAdjust';
import type { Tools } from './tools';

export type ActionName =
  | 'undo'
  | 'redo'
  | 'fitView'
  | 'zoom100'
  | 'zoomIn'
  | 'zoomOut'
  | 'doExport'
  | 'copyDoc'
  | 'pasteAsLayer'
  | 'cancelCrop'
  | 'applyCrop'
  | 'startCropDefault'
  | 'addText'
  | 'swapColors'
  | 'resetColors'
  | 'brushSmaller'
  | 'brushLarger'
  | 'toggleZen'
  | 'layerViaCopy'
  | 'openLevels'
  | 'openCurves'
  | 'groupSelection'
  | 'ungroupSelection'
  | 'selectAll'
  | 'deselectAll'
  | 'fillSelectionFg'
  | 'fillSelectionBg'
  | 'eraseSelection'
  | 'duplicateActive'
  | 'deleteActive'
  | 'savePng'
  | 'saveProject'
  | 'saveProjectAs'
  | 'cancelPen'
  | 'commitPen'
  | 'penPop'
  | 'clearMarquee'
  | 'clearLasso'
  | 'showAllPages'
  | 'saveAsTemplate'
  | 'replaceImageAll'
  | 'present'
  | 'newColorFillBehind'
  | 'imageSize'
  | 'canvasSize'
  | 'rotateLeft'
  | 'rotateRight'
  | 'rotate180'
  | 'flipDocH'
  | 'flipDocV'
  | 'autoCorrect'
  | 'gaussianBlur'
  | 'sharpness'
  | 'vignette'
  | 'desaturate'
  | `selectTool${Capitalize<ToolId>}`;

export type ActionTable = Partial<Record<ActionName, () => void | Promise<unknown>>>;

export interface ActionSession {
  editor: EditorController;
  tools: Tools;
}

export type ActionExtension = (session: ActionSession) => ActionTable;

const extensions: ActionExtension[] = [];

/**
 * Saving and photo mode add or replace actions here; later entries win. The
 * factory is asked once per editor session for its table.
 */
export function extendEditorActions(extension: ActionExtension): () => void {
  extensions.push(extension);
  return () => {
    const at = extensions.indexOf(extension);
    if (at >= 0) extensions.splice(at, 1);
  };
}

export interface ActionHooks {
  openExport(): void;
  openSeries(): void;
}

const TOOL_IDS: readonly ToolId[] = ['move', 'text', 'shape', 'line', 'pen', 'crop', 'picker', 'hand', 'zoom', 'marquee', 'lasso', 'select', 'brush', 'clone', 'erase', 'dodge', 'gradient'];

export function toolAction(tool: ToolId): ActionName {
  return `selectTool${tool[0].toUpperCase()}${tool.slice(1)}` as ActionName;
}

export class EditorActions {
  /** The last action run, for the automation hook. */
  last: ActionName | null = null;
  private readonly own: ActionTable;
  private readonly extended = new Map<ActionExtension, ActionTable>();

  constructor(
    private readonly editor: EditorController,
    private readonly tools: Tools,
    hooks: ActionHooks,
  ) {
    const ui = editor.ui;
    const setOptions = (patch: Partial<ReturnType<typeof ui.getState>['options']>) => ui.setState((s) => ({ options: { ...s.options, ...patch } }));
    const table: ActionTable = {
      undo: () => editor.undo(),
      redo: () => editor.redo(),
      fitView: () => editor.fit(),
      zoom100: () => editor.zoom100(),
      zoomIn: () => editor.zoomBy(ZOOM_IN),
      zoomOut: () => editor.zoomBy(ZOOM_OUT),
      doExport: () => hooks.openExport(),
      copyDoc: () => copyPageImage(editor),
      addText: () => {
        editor.selectTool('text');
        tools.addTextBox({ x: 0.1 * editor.page.w, y: 0.42 * editor.page.h });
      },
      swapColors: () => {
        const { foreground, background } = ui.getState().options;
        setOptions({ foreground: background, background: foreground });
        tools.refreshBrush();
      },
      resetColors: () => {
        setOptions({ foreground: RESET_FOREGROUND, background: DEFAULT_BACKGROUND });
        tools.refreshBrush();
      },
      brushSmaller: () => {
        setOptions({ brushSize: brushStep(ui.getState().options.brushSize, -1) });
        tools.refreshBrush();
      },
      brushLarger: () => {
        setOptions({ brushSize: brushStep(ui.getState().options.brushSize, 1) });
        tools.refreshBrush();
      },
      toggleZen: () => ui.setState((s) => ({ zen: !s.zen })),
      layerViaCopy: () => duplicateActive(editor),
      openLevels: () => {
        if (editor.base) ui.setState({ dialog: 'levels' });
      },
      openCurves: () => ui.setState({ dialog: 'curves' }),
      groupSelection: () => groupSelection(editor),
      ungroupSelection: () => ungroupSelection(editor),
      selectAll: () => selectAllObjects(editor),
      deselectAll: () => {
        editor.canvas?.discardActiveObject();
        editor.canvas?.requestRenderAll();
      },
      duplicateActive: () => duplicateActive(editor),
      deleteActive: () => removeActive(editor),
      cancelPen: () => tools.cancelPen(),
      commitPen: () => tools.commitPen(),
      penPop: () => tools.penPop(),
      showAllPages: () => hooks.openSeries(),
      newColorFillBehind: () => setColorFill(editor, ui.getState().options.background),
      autoCorrect: () => autoCorrect(editor),
      gaussianBlur: () => filterPreset(editor, 'gaussianBlur'),
      sharpness: () => filterPreset(editor, 'sharpness'),
      vignette: () => filterPreset(editor, 'vignette'),
      desaturate: () => filterPreset(editor, 'desaturate'),
    };
    for (const tool of TOOL_IDS) table[toolAction(tool)] = () => editor.selectTool(tool);
    this.own = table;
  }

  has(name: ActionName): boolean {
    return !!this.find(name);
  }

  private find(name: ActionName) {
    for (let i = extensions.length - 1; i >= 0; i--) {
      const extension = extensions[i];
      let table = this.extended.get(extension);
      if (!table) {
        table = extension({ editor: this.editor, tools: this.tools });
        this.extended.set(extension, table);
      }
      const fn = table[name];
      if (fn) return fn;
    }
    return this.own[name];
  }

  run(name: ActionName): void {
    this.last = name;
    const fn = this.find(name);
    if (!fn) return;
    try {
      const result = fn();
      if (result instanceof Promise) result.catch((err) => this.editor.env.toast(err instanceof Error ? err.message : String(err)));
    } catch (err) {
      this.editor.env.toast(err instanceof Error ? err.message : String(err));
    }
  }

  /** Escape: the pen, then the photo selections and crop, else deselect. */
  escape(): void {
    if (this.tools.penPending()) return this.run('cancelPen');
    for (const name of ['lasso', 'marquee', 'subject', 'crop']) {
      if (this.editor.cancelInteraction(name)) return;
    }
    this.run('deselectAll');
  }

  enter(): void {
    if (this.tools.penPending()) return this.run('commitPen');
    if (this.has('applyCrop')) this.run('applyCrop');
  }

  /** Delete and Backspace: the last pen anchor, an active selection's pixels (subject too), else the selected object. */
  deleteKey(): void {
    if (this.tools.penPending()) return this.run('penPop');
    if (this.editor.interactions.some((i) => (i.name === 'marquee' || i.name === 'lasso' || i.name === 'subject') && i.pending()) && this.has('eraseSelection')) {
      return this.run('eraseSelection');
    }
    if (this.editor.interactions.some((i) => i.name === 'crop' && i.pending())) {
      this.editor.cancelInteraction('crop');
      return;
    }
    this.run('deleteActive');
  }
}
