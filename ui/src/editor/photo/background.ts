// Background removal on the base image or an image layer: the native cut-out
// replaces the image where its pixels were; with trim on the base image the
// page is cropped to the subject.
import { FabricImage } from 'fabric';
import { translate } from '../../i18n';
import { errText } from '../../ipc';
import { removeBg } from '../../ipc/commands';
import { applyAdjustFilters } from '../adjust/canvasAdjust';
import type { EditorController } from '../controller/EditorController';
import { photoTarget } from './raster';
import { PAGE_MIN } from './rules';
import { renewPageExtras } from './transforms';

/** The image's shown part at its own resolution, without filters, as PNG. */
function unfilteredPng(image: FabricImage): string {
  const el = (image as unknown as { _originalElement?: CanvasImageSource })._originalElement ?? image.getElement();
  const w = Math.max(1, Math.round(image.width));
  const h = Math.max(1, Math.round(image.height));
  const c = document.createElement('canvas');
  c.width = w;
  c.height = h;
  c.getContext('2d')!.drawImage(el, image.cropX ?? 0, image.cropY ?? 0, w, h, 0, 0, w, h);
  return c.toDataURL('image/png');
}

export async function removeBackground(editor: EditorController, trim: boolean): Promise<boolean> {
  const canvas = editor.canvas;
  const target = photoTarget(editor);
  if (!canvas || !target) return false;
  const isBase = target === editor.base;
  editor.env.setBusy(translate('editor.busy.removingBackground'));
  try {
    const cut = await removeBg(unfilteredPng(target), trim);
    const next = await FabricImage.fromURL(`data:image/png;base64,${cut.pngBase64}`);
    if (!editor.canvas || (isBase ? editor.base !== target : !canvas.getObjects().includes(target))) return false;
    const sx = target.scaleX ?? 1;
    const sy = target.scaleY ?? 1;
    next.set({
      left: target.left + cut.offsetX * sx,
      top: target.top + cut.offsetY * sy,
      scaleX: sx,
      scaleY: sy,
      angle: target.angle,
      flipX: target.flipX,
      flipY: target.flipY,
      opacity: target.opacity,
      globalCompositeOperation: target.globalCompositeOperation,
      pxmName: target.pxmName,
      pxmId: target.pxmId,
      pxmRole: target.pxmRole,
      pxmImageSlot: target.pxmImageSlot,
      pxmKind: target.pxmKind,
    });
    editor.withMuted(() => {
      const at = canvas.getObjects().indexOf(target);
      canvas.remove(target);
      canvas.insertAt(Math.max(0, at), next);
    });
    if (isBase) {
      next.set({ selectable: false, evented: false });
      editor.base = next;
      applyAdjustFilters(next, editor.adjust);
    } else {
      editor.prepareUserObject(next);
      canvas.setActiveObject(next);
    }
    if (isBase && trim) {
      const { w, h } = editor.page;
      const shiftX = Math.min(cut.offsetX * sx, w);
      const shiftY = Math.min(cut.offsetY * sy, h);
      editor.withMuted(() => {
        for (const o of canvas.getObjects()) {
          if (o.excludeFromExport && o.pxmKind !== 'base') continue;
          o.set({ left: o.left - shiftX, top: o.top - shiftY });
          o.setCoords();
        }
      });
      editor.page = {
        w: Math.max(PAGE_MIN, Math.min(cut.width * sx, w - shiftX)),
        h: Math.max(PAGE_MIN, Math.min(cut.height * sy, h - shiftY)),
      };
    }
    renewPageExtras(editor);
    editor.pushHistory('editor.history.background');
    editor.publish();
    return true;
  } catch (err) {
    // The target was never touched; its filters are as they were.
    editor.env.toast(errText(err));
    return false;
  } finally {
    editor.env.setBusy(null);
  }
}
