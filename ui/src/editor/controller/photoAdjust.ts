// The photo adjustments of a page on the live canvas: live sliders and their
// commit, the automatic correction, the filter menu's presets, levels, and
// the raster edit through which curves (and the photo tools) change pixels.
import { FabricImage, type FabricObject } from 'fabric';
import { translate } from '../../i18n';
import { NEUTRAL_ADJUST, type PhotoAdjust } from '../../project';
import { AUTO_SAMPLE, applyLut, autoCorrection, curveLut, isNeutral, luminanceHistogram, type AdjustKey, type CurvePoint } from '../adjust/adjustments';
import { applyAdjustFilters, isImage, samplePixels, vignetteObject } from '../adjust/canvasAdjust';
import { AUTO_HISTORY_DELAY_MS, type EditorController } from './EditorController';

/** Replaces the vignette object to match the record. */
function renewVignette(editor: EditorController): void {
  const canvas = editor.canvas;
  if (!canvas) return;
  editor.withMuted(() => {
    for (const o of canvas.getObjects().filter((x) => x.pxmKind === 'vignette')) canvas.remove(o);
    const v = vignetteObject(editor.adjust, editor.page);
    if (v) canvas.add(v);
    editor.restack();
  });
}

/** Applies the record to the base image and the vignette without recording. */
export function applyAdjust(editor: EditorController, adjust: PhotoAdjust): void {
  editor.adjust = { ...adjust };
  if (editor.base) applyAdjustFilters(editor.base, editor.adjust);
  renewVignette(editor);
  editor.canvas?.requestRenderAll();
  editor.ui.setState({ adjust: { ...editor.adjust } });
}

export function setAdjustValue(editor: EditorController, key: AdjustKey | 'bw', value: number | boolean): void {
  applyAdjust(editor, { ...editor.adjust, [key]: value });
}

/** Releasing a slider: a neutral record clears the auto marker; one history entry. */
export function commitAdjust(editor: EditorController, label = 'editor.history.adjustment'): void {
  if (isNeutral(editor.adjust)) editor.ui.setState({ autoOn: false });
  editor.pushHistory(label);
}

export function resetAdjust(editor: EditorController): void {
  applyAdjust(editor, { ...NEUTRAL_ADJUST, ...keepUnknown(editor.adjust) });
  commitAdjust(editor);
}

function keepUnknown(adjust: PhotoAdjust): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const [k, v] of Object.entries(adjust)) if (!(k in NEUTRAL_ADJUST)) out[k] = v;
  return out;
}

/** Measures the base image into exposure, contrast, shadows and vibrance, or takes them back out. */
export function autoCorrect(editor: EditorController): void {
  const base = editor.base;
  if (!base) return;
  if (editor.ui.getState().autoOn) {
    applyAdjust(editor, { ...editor.adjust, exposure: 0, contrast: 0, shadows: 0, vibrance: 0 });
    editor.ui.setState({ autoOn: false });
  } else {
    const original = (base as unknown as { _originalElement?: CanvasImageSource })._originalElement ?? (base.getElement() as CanvasImageSource);
    const pixels = samplePixels(original, AUTO_SAMPLE, AUTO_SAMPLE);
    if (!pixels) return;
    applyAdjust(editor, { ...editor.adjust, ...autoCorrection(pixels) });
    editor.ui.setState({ autoOn: true });
  }
  setTimeout(() => editor.pushHistory(), AUTO_HISTORY_DELAY_MS);
}

export type FilterPreset = 'gaussianBlur' | 'sharpness' | 'vignette' | 'desaturate';

const PRESETS: Record<FilterPreset, { key: AdjustKey | 'bw'; value: number | boolean; label: string }> = {
  gaussianBlur: { key: 'blur', value: 45, label: 'editor.adjust.blur' },
  sharpness: { key: 'sharpness', value: 55, label: 'editor.adjust.sharpness' },
  vignette: { key: 'vignette', value: 45, label: 'editor.adjust.vignette' },
  desaturate: { key: 'bw', value: true, label: 'editor.adjust.blackAndWhite' },
};

export function filterPreset(editor: EditorController, preset: FilterPreset): void {
  if (!editor.base) return;
  const { key, value, label } = PRESETS[preset];
  setAdjustValue(editor, key, value);
  setTimeout(() => editor.pushHistory(label), AUTO_HISTORY_DELAY_MS);
}

/** Luminance bins of an image drawn at size × size, or null when its pixels cannot be read. */
export function imageHistogram(image: FabricImage | null, size: number): number[] | null {
  if (!image) return null;
  const pixels = samplePixels(image.getElement() as CanvasImageSource, size, size);
  return pixels ? luminanceHistogram(pixels) : null;
}

// ---------------------------------------------------------------- raster edits

/** The image a raster edit works on: the selected image object, else the base image. */
export function rasterTarget(editor: EditorController): FabricImage | null {
  const active = editor.canvas?.getActiveObject();
  if (active && !active.pxmKind && isImage(active)) return active;
  return editor.base;
}

/**
 * Changes an image's pixels: its filters are baked in first, then `edit`
 * works on its pixels at full size; the base image's record becomes neutral.
 * A rotated image is refused. Resolves to whether the edit was made.
 */
export async function rasterEdit(
  editor: EditorController,
  target: FabricImage,
  label: string,
  edit: (pixels: ImageData) => void,
): Promise<boolean> {
  if (Math.round(target.angle ?? 0) % 360 !== 0) {
    editor.env.toast(translate('editor.toast.straightenFirst'));
    return false;
  }
  const source = target.getElement() as HTMLImageElement | HTMLCanvasElement;
  const w = (source as HTMLImageElement).naturalWidth || source.width;
  const h = (source as HTMLImageElement).naturalHeight || source.height;
  if (!w || !h) return false;
  const el = document.createElement('canvas');
  el.width = w;
  el.height = h;
  const ctx = el.getContext('2d', { willReadFrequently: true });
  if (!ctx) return false;
  ctx.drawImage(source, 0, 0, w, h);
  let pixels: ImageData;
  try {
    pixels = ctx.getImageData(0, 0, w, h);
  } catch {
    return false;
  }
  edit(pixels);
  ctx.putImageData(pixels, 0, 0);
  const url = el.toDataURL('image/png');
  const isBase = target === editor.base;
  editor.muted++;
  try {
    target.filters = [];
    await target.setSrc(url, { crossOrigin: 'anonymous' });
    target.applyFilters();
  } finally {
    editor.muted--;
  }
  if (isBase) applyAdjust(editor, { ...NEUTRAL_ADJUST, ...keepUnknown(editor.adjust) });
  target.setCoords();
  editor.canvas?.requestRenderAll();
  editor.pushHistory(label);
  return true;
}

export function applyCurve(editor: EditorController, points: readonly CurvePoint[]): Promise<boolean> {
  const target = rasterTarget(editor);
  if (!target) return Promise.resolve(false);
  const lut = curveLut(points);
  return rasterEdit(editor, target, 'editor.history.curves', (pixels) => applyLut(pixels.data, lut));
}

export function objectIsImage(o: FabricObject | undefined): boolean {
  return isImage(o);
}
