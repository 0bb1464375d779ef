// Saving wired into an editor session: the autosave controller over the
// session, the flush hook and unsaved guard, the image-source resolver, and
// the editor's save commands (save, save as, Save PNG of the page) with the
// cloud push after an explicit save.
import type { FabricObject } from 'fabric';
import { translate } from '../../i18n';
import { dialog, errText } from '../../ipc';
import { ksProjectCreate, ksProjectUpdate, retireLocalProject, savePng as savePngCommand, saveProjectSyncState } from '../../ipc/commands';
import { deviceId } from '../../kestro';
import { insideShell } from '../../platform';
import {
  addRecentProject,
  announceProjectsChanged,
  appProjectsDirCached,
  newDesignId,
  projectSaveQueue,
  registerFlushHook,
  setImageFallbackResolver,
  setUnsavedGuard,
  trackSave,
} from '../../project';
import { useStore } from '../../store';
import { readSavedWorkspace } from '../../store/account';
import { pageStorage } from '../../store/storage';
import { canvasOpaque } from '../../render/opaque';
import { isImage } from '../adjust/canvasAdjust';
import { extendEditorActions } from '../controller/actions';
import type { EditorController } from '../controller/EditorController';
import { downloadsFolder, shownPath } from '../controller/exportActions';
import { copyRenderSide, stemOf } from '../export/rules';
import { registerEditorOverlay } from '../view/overlays';
import { createAutosave, type AutosaveController, type AutosaveEnv, type ExplicitSave } from './autosave';
import { pushToCloud } from './cloudPush';
import { askReplaceOrCopy, ConflictQuestion } from './ConflictQuestion';
import { projectFileName, projectFilter, sanitisedTitle } from './fileNames';

registerEditorOverlay(ConflictQuestion);

const controllers = new WeakMap<EditorController, AutosaveController>();

/** The autosave controller of a session (while it is attached). */
export function savingOf(editor: EditorController): AutosaveController | undefined {
  return controllers.get(editor);
}

const isOurs = (editor: EditorController) => useStore.getState().editor?.previewPath === editor.env.source.previewPath;

function typingText(editor: EditorController): string | null {
  const active = editor.canvas?.getActiveObject() as (FabricObject & { isEditing?: boolean; text?: string }) | undefined;
  return active?.isEditing ? (active.text ?? '') : null;
}

function adapterOf(editor: EditorController) {
  return {
    signatureInput: () => ({
      title: editor.meta.title,
      kind: editor.meta.kind,
      brandProfileId: editor.meta.brandProfileId ?? '',
      typing: typingText(editor),
      extra: JSON.stringify([editor.meta.social ?? null, editor.meta.reel ?? null, editor.pages.map((p) => p.motion ?? null)]),
      pages: editor.pages.map((p) => ({ id: p.id, name: p.name, doc: p.doc, history: { entries: p.history.stack, index: p.history.index } })),
      activeIndex: editor.activeIndex,
      activeHistory: { entries: editor.liveHistory.stack, index: editor.liveHistory.index },
    }),
    capture: (full: boolean) => editor.captureDocument({ full }),
    captureForSave: (full: boolean) => editor.captureDocumentOffThread({ full }),
    canCapture: () => !!editor.canvas && !editor.exporting && editor.liveReady(),
    settle: () => editor.endTextEditing(),
    ready: () => editor.isReady() && !editor.isDisposed(),
    markedSaved: () => editor.markSaved(),
  };
}

function envOf(editor: EditorController): AutosaveEnv {
  return {
    queue: projectSaveQueue,
    now: () => Date.now(),
    insideShell,
    appProjectsDir: appProjectsDirCached,
    storeFacts: () => {
      if (!isOurs(editor)) return null;
      const s = useStore.getState();
      return { projectPath: s.projectPath, projectJson: s.projectJson, projectRevision: s.projectRevision, cloudProject: s.cloudProject, platform: s.platform };
    },
    setStoreProject: (path, json, title) => useStore.getState().setProject(path, json, title),
    toast: (text) => editor.env.toast(text),
    text: (key, params) => translate(key, params),
    errorText: (error) => errText(error),
    announceProjectsChanged,
    trackSave,
    retireLocalProject: (id) => retireLocalProject(id),
    askReplace: (title) => withoutBusy(() => askReplaceOrCopy(title)),
    chooseCopyPath: (defaultName) => withoutBusy(() => chooseProjectPath(defaultName)),
  };
}

/** The busy veil would cover a question: it is lifted while the person answers. */
async function withoutBusy<T>(ask: () => Promise<T>): Promise<T> {
  const busy = useStore.getState().busy;
  useStore.getState().setBusy(null);
  try {
    return await ask();
  } finally {
    if (busy !== null) useStore.getState().setBusy(busy);
  }
}

/** Copy paths chosen without the dialog (the automation hook); the next save dialog answers it. */
let presetPath: string | null | undefined;

async function chooseProjectPath(defaultName: string): Promise<string | null> {
  if (presetPath !== undefined) {
    const chosen = presetPath;
    presetPath = undefined;
    return chosen;
  }
  const chosen = await dialog.save({ defaultPath: defaultName, filters: projectFilter() }).catch(() => null);
  return typeof chosen === 'string' && chosen ? chosen : null;
}

// ---------------------------------------------------------------- the image-source resolver

function objectsWithin(objects: readonly FabricObject[]): FabricObject[] {
  const out: FabricObject[] = [];
  const visit = (o: FabricObject | undefined) => {
    if (!o) return;
    out.push(o);
    const inner = (o as unknown as { getObjects?: () => FabricObject[] }).getObjects?.();
    if (Array.isArray(inner)) inner.forEach(visit);
    visit(o.clipPath as FabricObject | undefined);
  };
  objects.forEach(visit);
  return out;
}

/** An image of the live canvas with exactly this source, drawn at its natural size as a data URL. */
export function liveImageDataUrl(editor: EditorController, source: string): string | null {
  const canvas = editor.canvas;
  if (!canvas) return null;
  const image = objectsWithin(canvas.getObjects()).find((o) => isImage(o) && (o as unknown as { getSrc(): string }).getSrc() === source);
  if (!image) return null;
  const holder = image as unknown as { _originalElement?: CanvasImageSource; getElement(): CanvasImageSource };
  const el = holder._originalElement ?? holder.getElement();
  const w = (el as HTMLImageElement).naturalWidth || (el as HTMLCanvasElement).width;
  const h = (el as HTMLImageElement).naturalHeight || (el as HTMLCanvasElement).height;
  if (!w || !h) return null;
  try {
    const c = document.createElement('canvas');
    c.width = w;
    c.height = h;
    const ctx = c.getContext('2d', { willReadFrequently: true });
    if (!ctx) return null;
    ctx.drawImage(el, 0, 0);
    return canvasOpaque(ctx, w, h) ? c.toDataURL('image/jpeg', 0.9) : c.toDataURL('image/png');
  } catch {
    return null;
  }
}

// ---------------------------------------------------------------- attaching to a session

/** Wires saving into a mounted session; the answer detaches it (the view is leaving). */
export function attachSaving(editor: EditorController): () => void {
  const controller = createAutosave(adapterOf(editor), envOf(editor));
  controllers.set(editor, controller);
  void editor.whenReady().then(() => {
    // Clean after opening whenever the session itself took the design as saved.
    if (!editor.isDisposed() && !editor.isDirty()) controller.markSaved();
  });
  const stop = controller.start();
  const offFlush = registerFlushHook(() => controller.flush());
  const offGuard = setUnsavedGuard(() => controller.flush());
  const offImages = setImageFallbackResolver((source) => liveImageDataUrl(editor, source));
  const offAutomation = exposeForAutomation(editor);
  return () => {
    offAutomation();
    stop();
    controller.leave();
    offImages();
    offGuard();
    offFlush();
    controllers.delete(editor);
  };
}

// ---------------------------------------------------------------- the save commands

function refused(editor: EditorController): boolean {
  return editor.exporting || editor.exportDepth > 0 || useStore.getState().busy !== null || !editor.canvas;
}

/** Save (and save as with a chosen path); `saveAs` true asks for the path first. */
export async function saveCommand(editor: EditorController, saveAs: boolean, chosenPath?: string): Promise<ExplicitSave | null> {
  const controller = savingOf(editor);
  if (!controller || refused(editor)) return null;
  editor.settle();
  let path: string | undefined;
  if (saveAs) {
    const suggested = projectFileName(editor.meta.title || stemOf(editor.env.source.originalPath));
    const picked = chosenPath ?? (await chooseProjectPath(suggested));
    if (!picked) return null;
    path = picked;
  }
  const store = useStore.getState();
  store.setBusy(translate('editor.busy.saving'));
  let result: ExplicitSave | null = null;
  try {
    await editor.syncCurrentPage();
    result = await controller.save(path);
  } finally {
    useStore.getState().setBusy(null);
  }
  if (!result) return null;
  if (result.copy) {
    editor.env.toast(translate('editor.save.copySaved', { path: await shownPath(result.path) }));
    return result;
  }
  if (isOurs(editor)) useStore.getState().setProject(result.path, result.liveJson, result.document.title);
  if (result.target === 'file') addRecentProject(result.path);
  const message = result.target === 'file' ? translate('editor.save.savedAt', { path: await shownPath(result.path) }) : translate('editor.save.savedInApp');
  const s = useStore.getState();
  const workspace = s.cloudProject?.workspaceId || readSavedWorkspace(pageStorage());
  if (!s.ksConnected || !workspace) {
    editor.env.toast(message);
    return result;
  }
  try {
    const outcome = await pushToCloud(
      {
        create: (id, json, device, ws) => ksProjectCreate(id, json, device, ws),
        update: (id, revision, json, device, ws) => ksProjectUpdate(id, revision, json, device, ws),
        saveSyncState: (id, state) => saveProjectSyncState(id, state),
        saveLocalCopy: (document, target) => trackSave(projectSaveQueue.persist(document, target)),
        deviceId: () => deviceId(),
        newDesignId,
        text: (key, params) => translate(key, params),
      },
      { document: result.document, json: await result.json(), workspace, cloud: s.cloudProject },
    );
    const ours = isOurs(editor);
    if (outcome.kind === 'copied') {
      editor.meta = { ...editor.meta, id: outcome.document.id, title: outcome.document.title };
      editor.publish();
      if (ours) useStore.getState().setProject(outcome.path, JSON.stringify({ ...result.document, id: outcome.document.id, title: outcome.document.title }));
      controller.rememberPath(outcome.path, true);
    }
    if (ours) useStore.getState().setCloudProject(outcome.cloud);
    controller.markSaved();
    editor.env.toast(translate(outcome.kind === 'copied' ? 'editor.save.conflictResolved' : 'editor.save.savedAndSynced'));
    announceProjectsChanged();
  } catch (err) {
    editor.env.toast(translate('editor.save.syncFailed', { message, error: errText(err) }));
  }
  return result;
}

/** The folder a page PNG goes to: Downloads for designs without a folder of their own, else the source's folder. */
export async function pngFolder(editor: EditorController): Promise<string | null> {
  const source = editor.env.source;
  const downloads = await downloadsFolder();
  const slash = source.originalPath.lastIndexOf('/');
  const folder = slash > 0 ? source.originalPath.slice(0, slash) : null;
  const projects = await appProjectsDirCached();
  // A design kept in the application's own store has no folder the person sees.
  const hidden = !folder || (projects !== null && (folder === projects.replace(/\/+$/, '') || folder.startsWith(`${projects.replace(/\/+$/, '')}/`)));
  if ((source.cacheDoc || hidden) && downloads) return downloads;
  return folder ?? downloads;
}

/** Save PNG: the active page at the source's pixels (at most 4096) into the default folder. */
export async function savePagePng(editor: EditorController): Promise<string | null> {
  if (editor.exporting || !editor.canvas) return null;
  editor.settle();
  const store = useStore.getState();
  store.setBusy(translate('editor.busy.saving'));
  try {
    const src = editor.env.source;
    const scale = src.previewWidth > 0 && src.width > 0 ? src.width / src.previewWidth : 1;
    const image = editor.renderLive(copyRenderSide(editor.page, scale));
    const folder = await pngFolder(editor);
    if (!folder) throw 'err.outDir';
    const stem = stemOf(src.originalPath) || sanitisedTitle(editor.meta.title);
    const written = await savePngCommand(image.dataUrl, stem, folder);
    editor.env.toast(translate('editor.save.savedAtShort', { path: await shownPath(written) }));
    return written;
  } catch (err) {
    editor.env.toast(errText(err));
    return null;
  } finally {
    useStore.getState().setBusy(null);
  }
}

extendEditorActions(({ editor }) => ({
  saveProject: () => saveCommand(editor, false),
  saveProjectAs: () => saveCommand(editor, true),
  savePng: () => savePagePng(editor),
}));

/** For end-to-end tests: saves without the file dialogs, the path being what the person would choose. */
export function savingTestApi(editor: EditorController) {
  return {
    save: () => saveCommand(editor, false),
    saveAs: (path: string) => saveCommand(editor, true, path),
    /** The path the next copy dialog answers (null: cancelled). */
    answerCopyDialog(path: string | null) {
      presetPath = path;
    },
    savePng: () => savePagePng(editor),
    flush: () => savingOf(editor)?.flush() ?? Promise.resolve(true),
    isDirty: () => savingOf(editor)?.isDirty() ?? false,
  };
}

function exposeForAutomation(editor: EditorController): () => void {
  if (typeof navigator === 'undefined' || !navigator.webdriver) return () => {};
  const api = savingTestApi(editor);
  const holder = (window.__pixmoraAutomation ?? {}) as Record<string, unknown>;
  holder.saving = api;
  window.__pixmoraAutomation = holder;
  return () => {
    const h = window.__pixmoraAutomation as Record<string, unknown> | undefined;
    if (h && h.saving === api) delete h.saving;
  };
}
