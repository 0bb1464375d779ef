// Pictures, brand assets, media and templates plugged into the editor.
import { extendEditorActions } from '../controller/actions';
import { registerInspectorPanel } from '../view/Inspector';
import { registerEditorOverlay } from '../view/overlays';
import { pasteAsLayer, replaceImageAll } from './editorImages';
import { BrandAndTemplate, ImagesDialogs, MediaPanel, openImagesDialog } from './ImagePanels';

registerInspectorPanel('media', MediaPanel);
registerInspectorPanel('document', BrandAndTemplate);
registerEditorOverlay(ImagesDialogs);

extendEditorActions(({ editor }) => ({
  pasteAsLayer: () => pasteAsLayer(editor),
  replaceImageAll: () => replaceImageAll(editor),
  saveAsTemplate: () => {
    void editor.syncCurrentPage();
    openImagesDialog('template');
  },
}));
