// What the start screen's cards and buttons do: each opens a design the way
// the rest of the application opens one, or saves media to the library.
import { translate } from '../i18n';
import {
  convertFileSrc,
  createDocFromPng,
  errText,
  getProjectSyncState,
  importImage,
  makeThumb,
  mediaLibraryImport,
  recoveryClear,
  templateDelete,
  templateRead,
  dialog,
} from '../ipc';
import type { ImportedImage, LocalProjectSummary, RecoveryInfo, UserTemplateSummary } from '../ipc/types';
import { isReelDocument } from '../reel/model';
import { loadPrivateTemplateFonts, pullTemplate, type WorkspaceTemplate } from '../templateSync/sync';
import { loadMediaLibrary, newMediaEntry, saveMediaLibrary, type MediaLibraryEntry } from '../library/mediaLibrary';
import {
  bindProjectFile,
  guardDesignSwitch,
  openCloudProject,
  openDesignFile,
  parseDesignDocument,
  restoreRecoveryDraft,
  type DesignDocument,
} from '../project';
import { pathStem } from '../project/recent';
import { projectEditorRecord } from '../routing/routes';
import { useStore } from '../store';
import type { BuiltInTemplate } from '../templates/builtIn';
import { activePage } from '../project/model';
import { blankSide, builtInDesignText, isMediaPath, isVideoPath, savedItemsText, type FeedAspect } from './rules';

export interface TryImage {
  path: string;
  previewPath: string;
  assetId: string;
  src: string;
  width: number;
  height: number;
  name: string;
}

const state = () => useStore.getState();

/** Runs one opening at a time under a busy text; a failure is a toast. Answers whether it ran to the end. */
async function busyWith(text: string, work: () => Promise<void>, guard = true): Promise<boolean> {
  if (state().busy) return false;
  if (guard && !(await guardDesignSwitch())) return false;
  state().setBusy(text);
  try {
    await work();
    return true;
  } catch (err) {
    state().showToast(errText(err instanceof Error ? err.message : err));
    return false;
  } finally {
    state().setBusy(null);
  }
}

function showDesign(path: string | null, json: string, doc: DesignDocument, editor: ImportedImage, cloud: ReturnType<typeof useStore.getState>['cloudProject']) {
  const s = state();
  s.setProject(path, json);
  s.setCloudProject(cloud);
  s.setEditor(editor);
  s.setView(isReelDocument(doc) ? 'reel' : 'editor');
}

/** The editor record of a design that has no file yet. */
function unsavedRecord(id: string, doc: DesignDocument, json: string, hasAlpha: boolean): ImportedImage {
  const { w, h } = activePage(doc).doc;
  const path = `mall-${id}`;
  return { originalPath: path, previewPath: path, width: w, height: h, previewWidth: w, previewHeight: h, sizeBytes: json.length, hasAlpha, cacheDoc: true };
}

export async function createBlankDesign(width: number, height: number, transparent: boolean): Promise<void> {
  const w = blankSide(width);
  const h = blankSide(height);
  await busyWith(
    translate('start.formats.creatingCanvas'),
    async () => {
      const canvas = document.createElement('canvas');
      canvas.width = w;
      canvas.height = h;
      const ctx = canvas.getContext('2d');
      if (!ctx) throw new Error('err.internal');
      if (!transparent) {
        ctx.fillStyle = '#ffffff';
        ctx.fillRect(0, 0, w, h);
      }
      const editor = await createDocFromPng(canvas.toDataURL('image/png'), translate('start.newImage.fileName'));
      const s = state();
      s.setProject(null, null);
      s.setCloudProject(null);
      s.setEditorMode('design');
      s.setEditor(editor);
      s.setView('editor');
    },
    false,
  );
}

export async function openStoredDesign(summary: LocalProjectSummary): Promise<void> {
  await busyWith(translate('start.home.openingLocal'), async () => {
    await bindProjectFile(summary.path);
    const { json, size } = await openDesignFile(summary.path);
    await loadPrivateTemplateFonts();
    const doc = parseDesignDocument(json, summary.title);
    const link = await getProjectSyncState(doc.id).catch(() => null);
    showDesign(summary.path, json, doc, projectEditorRecord(summary.path, json, doc, true, size), link ? { ...link, id: doc.id } : null);
  });
}

/** Restores the draft; answers true when its card goes. */
export async function restoreDraft(draft: RecoveryInfo): Promise<boolean> {
  let detached = false;
  const done = await busyWith(translate('start.home.restoring'), async () => {
    const restored = await restoreRecoveryDraft(draft);
    await loadPrivateTemplateFonts();
    detached = restored.detached;
    showDesign(restored.path, restored.json, restored.document, projectEditorRecord(restored.path, restored.json, restored.document, true), restored.cloud);
  });
  if (done && detached) state().showToast(translate('start.home.restoredAsNew'));
  return done;
}

/** Asks first; answers true when the draft was cleared. */
export async function discardDraft(draft: RecoveryInfo): Promise<boolean> {
  const ok = await dialog
    .ask(translate('start.home.discardMessage', { title: draft.title }), {
      title: translate('start.home.discardTitle'),
      kind: 'warning',
      okLabel: translate('start.home.delete'),
      cancelLabel: translate('start.home.keep'),
    })
    .catch(() => false);
  if (!ok) return false;
  try {
    await recoveryClear(draft.id);
    return true;
  } catch (err) {
    state().showToast(errText(err));
    return false;
  }
}

export async function openCloudDesign(id: string): Promise<void> {
  const workspace = state().ksWorkspaceId;
  if (!workspace) {
    state().showToast(translate('start.home.chooseWorkspace'));
    return;
  }
  await busyWith(translate('start.home.fetchingProject'), async () => {
    const opened = await openCloudProject(id, workspace);
    await loadPrivateTemplateFonts();
    showDesign(opened.path, opened.json, opened.document, projectEditorRecord(opened.path, opened.json, opened.document, true), opened.cloud);
  });
}

export async function openSavedTemplate(summary: UserTemplateSummary): Promise<void> {
  await busyWith(translate('start.home.openingTemplate'), async () => {
    const text = await templateRead(summary.id);
    await loadPrivateTemplateFonts();
    const doc = parseDesignDocument(text, summary.name);
    delete doc.social;
    const json = JSON.stringify(doc);
    showDesign(null, json, doc, unsavedRecord(summary.id, doc, json, true), null);
  });
}

/** A template of the workspace as a new design with no file, its fonts fetched; tells which families are missing. */
export async function openWorkspaceTemplate(workspaceId: string, summary: WorkspaceTemplate): Promise<void> {
  let note: string | null = null;
  await busyWith(translate('start.sync.fetchingTemplate'), async () => {
    const pulled = await pullTemplate(workspaceId, summary);
    note = pulled.note;
    showDesign(null, pulled.json, pulled.document, unsavedRecord(summary.id, pulled.document, pulled.json, true), null);
  });
  if (note) state().showToast(note);
}

/** Deletes the saved template; answers true when its card goes. */
export async function deleteSavedTemplate(summary: UserTemplateSummary): Promise<boolean> {
  try {
    await templateDelete(summary.id);
    return true;
  } catch (err) {
    state().showToast(errText(err));
    return false;
  }
}

export async function openBuiltInTemplate(template: BuiltInTemplate, aspect: FeedAspect, image: TryImage | null): Promise<void> {
  await busyWith(translate('start.home.openingTemplate'), async () => {
    const json = builtInDesignText(template, aspect, image);
    const doc = parseDesignDocument(json, template.name);
    showDesign(null, json, doc, unsavedRecord(template.id, doc, json, false), null);
  });
}

/** A library image prepared to try in the templates. */
export async function prepareTryImage(entry: MediaLibraryEntry): Promise<TryImage> {
  const imported = await importImage(entry.path);
  return {
    path: entry.path,
    previewPath: imported.previewPath,
    assetId: entry.id,
    src: convertFileSrc(imported.previewPath),
    width: imported.previewWidth,
    height: imported.previewHeight,
    name: pathStem(entry.path),
  };
}

/**
 * Saves media files to the library, new entries first. With `pick`, the first added
 * image becomes the try image. Answers it, or null.
 */
export async function importMediaToLibrary(paths: readonly string[], pick: boolean): Promise<TryImage | null> {
  if (state().busy || paths.length === 0) return null;
  const media = paths.filter(isMediaPath);
  if (media.length === 0) {
    state().showToast(errText('mediaErr.unsupported'));
    return null;
  }
  try {
    const answered = await mediaLibraryImport(media);
    const list = loadMediaLibrary();
    const added: MediaLibraryEntry[] = [];
    for (const [i, path] of answered.entries()) {
      if (list.some((e) => e.path === path) || added.some((e) => e.path === path)) continue;
      const source = media[i] ?? path;
      const video = isVideoPath(path);
      const thumb = video ? null : await makeThumb(path).catch(() => null);
      added.push(newMediaEntry(path, thumb, pathStem(source)));
    }
    await saveMediaLibrary([...added, ...list]);
    const images = added.filter((e) => e.kind === 'image');
    const videos = added.length - images.length;
    if (added.length > 0) state().showToast(translate('start.home.savedToLibrary', { items: savedItemsText(images.length, videos) }));
    if (pick && images.length > 0) return await prepareTryImage(images[0]);
  } catch (err) {
    state().showToast(errText(err));
  }
  return null;
}

export const mediaName = (entry: MediaLibraryEntry) => entry.name || pathStem(entry.path);
