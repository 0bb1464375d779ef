// Exports from the open editor: whole-design PDF and PowerPoint files, PNG
// files, the Pictures folder, the clipboard and the user's presets, all drawn
// through the editor's one render path.
import { translate } from '../../i18n';
import { dialog, errText, path as paths } from '../../ipc';
import { downloadDir, exportCanvas, photosImportPngs, saveDocumentExport, savePngAtPath } from '../../ipc/commands';
import type { ExportPreset, ExportResult } from '../../ipc/types';
import { writeClipboardImage } from '../../routing/clipboard';
import { useStore } from '../../store';
import { buildPptx, bytesToBase64, createPdfWriter } from '../export/documents';
import {
  copyRenderSide,
  displayPath,
  documentRenderSide,
  nativePreset,
  outputFolder,
  pageBaseName,
  photosName,
  presetRenderSide,
  stemOf,
  withPngExtension,
} from '../export/rules';
import { pageDisplayName } from '../session/pages';
import type { EditorController } from './EditorController';

let downloads: Promise<string | null> | null = null;
let home: Promise<string | null> | null = null;

/** The Downloads folder, asked once per run. */
export function downloadsFolder(): Promise<string | null> {
  downloads ??= downloadDir().then(
    (d) => d || null,
    () => null,
  );
  return downloads;
}

export function homeFolder(): Promise<string | null> {
  home ??= paths.resolveDirectory('home').then(
    (d) => d || null,
    () => null,
  );
  return home;
}

export async function shownPath(path: string): Promise<string> {
  return displayPath(path, await homeFolder());
}

function sourceStem(editor: EditorController): string {
  return stemOf(editor.env.source.originalPath);
}

function sourceScale(editor: EditorController): number {
  const s = editor.env.source;
  return s.previewWidth > 0 && s.width > 0 ? s.width / s.previewWidth : 1;
}

export async function currentOutputFolder(editor: EditorController): Promise<string | null> {
  return outputFolder({
    chosen: useStore.getState().outDir,
    cacheDoc: editor.env.source.cacheDoc,
    sourcePath: editor.env.source.originalPath,
    downloads: await downloadsFolder(),
  });
}

/** Runs one export command under the export flag, which also blocks saves. */
async function underExportFlag<T>(editor: EditorController, work: () => Promise<T>): Promise<T | undefined> {
  if (editor.exporting || !editor.canvas) return undefined;
  editor.exporting = true;
  editor.ui.setState({ exporting: true });
  try {
    return await work();
  } catch (err) {
    editor.env.toast(errText(err instanceof Error ? err.message : err));
    return undefined;
  } finally {
    editor.env.setBusy(null);
    editor.exporting = false;
    editor.ui.setState({ exporting: false });
  }
}

export type DocumentKind = 'pdf' | 'pptx';

/** The whole design as one document; `chosen` skips the save dialog. */
export function exportDocument(editor: EditorController, kind: DocumentKind, chosen?: string): Promise<string | undefined> {
  return underExportFlag(editor, async () => {
    const label = kind === 'pdf' ? 'PDF' : 'PowerPoint';
    const stem = sourceStem(editor);
    const target =
      chosen ??
      (await dialog.save({ defaultPath: `${stem}.${kind}`, filters: [{ name: label, extensions: [kind] }] }).catch(() => null));
    if (!target) return undefined;
    if (editor.pages.length === 0) throw new Error(translate('editor.export.noPages'));
    const title = editor.meta.title || stem;
    const bytes = kind === 'pdf' ? await pdfOfPages(editor, title) : await buildPptx(await editor.renderAllPages(documentRenderSide, true), title);
    const written = await saveDocumentExport(target, bytesToBase64(bytes));
    editor.env.toast(translate('editor.export.documentSaved', { label, path: await shownPath(written || target) }));
    return written || target;
  });
}

/** Every page drawn into the PDF as pixels, one page at a time. */
async function pdfOfPages(editor: EditorController, title: string): Promise<Uint8Array> {
  const writer = await createPdfWriter(title);
  const total = editor.pages.length;
  await editor.exportLoop(
    editor.pages.map((_, i) => i),
    async (i, k) => {
      editor.env.setBusy(translate('editor.busy.buildingPage', { n: k + 1, total }));
      const pixels = editor.renderLivePixels(documentRenderSide(editor.page));
      const thumbnail = editor.capturePageThumbnail();
      if (thumbnail) editor.pages[i] = { ...editor.pages[i], thumbnail };
      writer.addPage({ rgba: pixels.rgba, pixelWidth: pixels.width, pixelHeight: pixels.height, width: editor.page.w, height: editor.page.h });
    },
  );
  return writer.save();
}

/**
 * Save PNG: one page to a chosen file, several pages at their own sizes into a
 * chosen folder; `chosen` (file or folder) skips the dialog.
 */
export function savePngs(editor: EditorController, chosen?: string): Promise<unknown> {
  if (editor.pages.length > 1) {
    return (async () => {
      const folder =
        chosen ??
        (await dialog
          .open({ directory: true, title: translate('editor.export.chooseFolder'), defaultPath: (await currentOutputFolder(editor)) ?? undefined })
          .catch(() => null));
      if (typeof folder !== 'string') return undefined;
      return exportPresets(editor, { ownSize: true, onlyActive: false, folder });
    })();
  }
  return underExportFlag(editor, async () => {
    const file =
      chosen ??
      (await dialog.save({ defaultPath: `${sourceStem(editor)}.png`, filters: [{ name: translate('editor.export.pngFilter'), extensions: ['png'] }] }).catch(() => null));
    if (!file) return undefined;
    const [first] = await editor.renderAllPages(documentRenderSide, false);
    if (!first) throw new Error(translate('editor.export.noPageToSave'));
    const written = await savePngAtPath(withPngExtension(file), first.dataUrl);
    editor.env.toast(translate('editor.export.pngSaved', { path: await shownPath(written || withPngExtension(file)) }));
    return written;
  });
}

export function addToPictures(editor: EditorController): Promise<number | undefined> {
  return underExportFlag(editor, async () => {
    const pages = await editor.renderAllPages(documentRenderSide, true);
    const stem = sourceStem(editor);
    const n = await photosImportPngs(pages.map((p, i) => ({ name: photosName(stem, i, pages.length), pngBase64: p.dataUrl })));
    editor.env.toast(n === 1 ? translate('editor.export.addedToPhotosOne', { n }) : translate('editor.export.addedToPhotosMany', { n }));
    return n;
  });
}

export async function copyPageImage(editor: EditorController): Promise<boolean> {
  if (!editor.canvas) return false;
  let ok = false;
  try {
    const image = editor.renderLive(copyRenderSide(editor.page, sourceScale(editor)));
    ok = await writeClipboardImage(image.dataUrl);
  } catch {
    ok = false;
  }
  editor.env.toast(translate(ok ? 'editor.toast.copiedImage' : 'editor.toast.copyFailed'));
  return ok;
}

export interface PresetExportOptions {
  ownSize: boolean;
  onlyActive: boolean;
  folder?: string;
}

export function selectedPresets(): ExportPreset[] {
  const { presets, selectedIds } = useStore.getState();
  return presets.filter((p) => selectedIds.includes(p.id));
}

/** Pages through the selected presets (or at their own sizes) into the output folder. */
export function exportPresets(editor: EditorController, options: PresetExportOptions): Promise<ExportResult[] | undefined> {
  return underExportFlag(editor, async () => {
    const presets = selectedPresets();
    if (!options.ownSize && presets.length === 0) {
      editor.env.toast(translate('editor.export.choosePreset'));
      return undefined;
    }
    const folder = options.folder ?? (await currentOutputFolder(editor));
    if (!folder) throw new Error('err.outDir');
    const indices = options.onlyActive ? [editor.activeIndex] : editor.pages.map((_, i) => i);
    const total = indices.length;
    const stem = sourceStem(editor);
    const scale = sourceScale(editor);
    // Each page's files are written natively while the next page is drawn; results keep page order.
    const perPage: Promise<ExportResult[]>[] = [];
    await editor.exportLoop(indices, async (i, k) => {
      if (total > 1) editor.env.setBusy(translate('editor.busy.exportingPage', { n: k + 1, total }));
      const page = editor.pages[i];
      const own = nativePreset(page.id, pageDisplayName(page, i), editor.page);
      const pagePresets = options.ownSize ? [own] : presets;
      const side = options.ownSize ? documentRenderSide(editor.page) : presetRenderSide(editor.page, pagePresets, scale);
      const image = editor.renderLive(side);
      const thumbnail = editor.capturePageThumbnail();
      if (thumbnail) editor.pages[i] = { ...editor.pages[i], thumbnail };
      const written = exportCanvas(image.dataUrl, pageBaseName(stem, i, editor.pages.length), folder, pagePresets);
      written.catch(() => {});
      perPage.push(written);
    });
    const results = (await Promise.all(perPage)).flat();
    editor.ui.setState({ exportResults: results });
    // Nothing written is no success: the first reason is shown instead.
    const failed = results.filter((r) => !r.ok);
    if (results.length > 0 && failed.length === results.length) {
      editor.env.toast(errText(failed[0].error));
      return results;
    }
    const n = total;
    const key = options.ownSize ? (n > 1 ? 'editor.export.doneNativeMany' : 'editor.export.doneNativeOne') : n > 1 ? 'editor.export.doneMany' : 'editor.export.doneOne';
    editor.env.toast(translate(key, { n }));
    return results;
  });
}
