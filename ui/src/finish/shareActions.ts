// The share view's ways out: the images saved to a chosen folder, or added to
// the Pictures folder with the caption copied first. The native calls come in
// through a small set of dependencies so the steps can be followed in tests.
import { translate } from '../i18n';
import type { ExportPreset, ExportResult, PhotosPng } from '../ipc/types';
import type { PageRaster } from '../publishing/delivery';
import { displayPath } from '../editor/export/rules';
import { numberedName, photosText, savedText, videoPhotosText, type ImageFormat } from './sheet';

export const SAVE_QUALITY = 92;

export interface ShareDeps {
  chooseFolder(title: string): Promise<string | null>;
  home(): Promise<string | null>;
  toPng(src: string): Promise<string>;
  exportCanvas(pngBase64: string, baseName: string, outDir: string, presets: ExportPreset[]): Promise<ExportResult[]>;
  photosImportPngs(items: PhotosPng[]): Promise<number>;
  photosImportVideo(path: string): Promise<number>;
  copyText(text: string): Promise<boolean>;
}

export interface SaveOutcome {
  line: string;
  firstPath: string | null;
}

const base64Of = (dataUrl: string) => dataUrl.slice(dataUrl.indexOf(',') + 1);

/** Nothing when the person cancels the folder choice; throws the first failed export's error. */
export async function saveImages(deps: ShareDeps, rasters: readonly PageRaster[], title: string, format: ImageFormat): Promise<SaveOutcome | null> {
  const folder = await deps.chooseFolder(translate('finish.sheet.chooseFolder'));
  if (!folder) return null;
  let firstPath: string | null = null;
  for (const [i, raster] of rasters.entries()) {
    const png = await deps.toPng(raster.src);
    const preset: ExportPreset = {
      id: 'finish',
      name: 'Instagram',
      width: raster.width,
      height: raster.height,
      fit: 'width',
      format,
      quality: SAVE_QUALITY,
      suffix: '',
    };
    const [result] = await deps.exportCanvas(base64Of(png), numberedName(title, i, rasters.length), folder, [preset]);
    if (!result?.ok) throw new Error(result?.error || 'err.write');
    firstPath ??= result.outPath ?? null;
  }
  return { line: savedText(rasters.length, displayPath(folder, await deps.home())), firstPath };
}

/** Pages into the Pictures folder, in order; the caption is copied first when the post has one. */
export async function addPagesToPictures(deps: ShareDeps, rasters: readonly PageRaster[], title: string, fullText: string): Promise<string> {
  const copied = fullText !== '' && (await deps.copyText(fullText));
  const items: PhotosPng[] = [];
  for (const [i, raster] of rasters.entries())
    items.push({ name: `${numberedName(title, i, rasters.length)}.png`, pngBase64: base64Of(await deps.toPng(raster.src)) });
  const added = await deps.photosImportPngs(items);
  return photosText(added || items.length, copied);
}

export async function addFilmToPictures(deps: ShareDeps, path: string, fullText: string, manual: boolean): Promise<string> {
  const copied = fullText !== '' && (await deps.copyText(fullText));
  await deps.photosImportVideo(path);
  return videoPhotosText(copied, manual);
}
