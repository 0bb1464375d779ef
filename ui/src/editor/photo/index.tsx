// Photo mode plugged into the editor: its tools, actions, panels and dialogs.
import { extendEditorActions } from '../controller/actions';
import type { EditorController } from '../controller/EditorController';
import { duplicateActive, selectAllObjects } from '../controller/objectActions';
import { registerInspectorPanel } from '../view/Inspector';
import { registerToolOptions } from '../view/OptionsBar';
import { registerEditorOverlay } from '../view/overlays';
import { applyCrop, cancelCrop, startCrop } from './crop';
import { BrushOptions, PhotoDialogs, PhotoPanels } from './PhotoPanels';
import { eraseSelection, fillSelection, hasSelection, selectWholePage, selectionToLayer } from './selection';
import { photoOf } from './session';
import './strokes';
import { flipPage, rotatePage } from './transforms';

registerInspectorPanel('photo', PhotoPanels);
registerEditorOverlay(PhotoDialogs);
registerToolOptions('erase', () => <BrushOptions />);
registerToolOptions('clone', () => <BrushOptions clone />);
registerToolOptions('dodge', () => <BrushOptions dodge />);

/** The latest session, for end-to-end tests (photo mode state is not in the test editor). */
let latest: WeakRef<EditorController> | null = null;

function exposeForAutomation(): void {
  if (typeof navigator === 'undefined' || !navigator.webdriver) return;
  const holder = (window.__pixmoraAutomation ?? {}) as Record<string, unknown>;
  const editor = () => latest?.deref() ?? null;
  holder.photo = {
    setBrush: (patch: Record<string, number>) => editor()?.ui.setState((s) => ({ options: { ...s.options, ...patch } })),
    selection: () => {
      const e = editor();
      return e ? photoOf(e).ui.getState().selection : null;
    },
    ui: () => {
      const e = editor();
      return e ? photoOf(e).ui.getState() : null;
    },
    set: (patch: Record<string, unknown>) => {
      const e = editor();
      if (e) photoOf(e).ui.setState(patch);
    },
  };
  window.__pixmoraAutomation = holder;
}

extendEditorActions(({ editor }) => {
  latest = new WeakRef(editor);
  exposeForAutomation();
  return {
  selectToolCrop: () => startCrop(editor, 'free'),
  startCropDefault: () => startCrop(editor, 'free'),
  applyCrop: () => void applyCrop(editor),
  cancelCrop: () => void cancelCrop(editor),
  clearMarquee: () => void editor.cancelInteraction('marquee'),
  clearLasso: () => void editor.cancelInteraction('lasso'),
  layerViaCopy: () => (hasSelection(editor) ? selectionToLayer(editor) : duplicateActive(editor)),
  fillSelectionFg: () => fillSelection(editor, editor.ui.getState().options.foreground),
  fillSelectionBg: () => fillSelection(editor, editor.ui.getState().options.background),
  eraseSelection: () => eraseSelection(editor),
  selectAll: () => (editor.ui.getState().mode === 'image' ? selectWholePage(editor) : selectAllObjects(editor)),
  imageSize: () => photoOf(editor).ui.setState({ dialog: 'imageSize' }),
  canvasSize: () => photoOf(editor).ui.setState({ dialog: 'canvasSize' }),
  rotateLeft: () => rotatePage(editor, 'left'),
  rotateRight: () => rotatePage(editor, 'right'),
  rotate180: () => rotatePage(editor, 'half'),
  flipDocH: () => flipPage(editor, 'x'),
  flipDocV: () => flipPage(editor, 'y'),
  };
});
