// Where files opened from the system, chosen, dropped or pasted go, and what
// links of the "pixmora" scheme open.
import { errText } from '../errors';
import { currentLanguage, translate } from '../i18n';
import { createDocFromPng, dialog, getProjectSyncState, importImage } from '../ipc';
import type { ImportedImage, LocalCloudState } from '../ipc/types';
import { useStore, type AppState, type ViewId } from '../store';
import { importPhotosIntoWork } from '../work/photoImport';
import {
  activePage,
  addRecentProject,
  bindProjectFile,
  guardDesignSwitch,
  openCloudProject,
  openDesignFile,
  parseDesignDocument,
  type CloudOpenResult,
  type DesignDocument,
  type OpenedDesign,
} from '../project';
import { accountActions } from '../account';
import { importPdfAtPath } from '../pdfImport/flow';
import { handoffStore } from '../clipvaneHandoff/store';
import { importErrorText as importKeyText } from '../clipvaneHandoff/errors';
import { checkIncomingVideo, type IncomingVideo } from '../filmCover/film';
import { isReelDocument } from '../reel/model';
import { loadPrivateTemplateFonts } from '../templateSync/sync';
import { readClipboardImage, type ClipboardImage } from './clipboard';
import { parseFilmLink } from './links';
import { OPEN_DIALOG_EXTENSIONS, baseName, isFilm, isImage, isPdf, isProject } from './pathClasses';

export interface RouteEnv {
  store: { getState(): AppState };
  importPdfAtPath(path: string): void;
  importImage(path: string): Promise<ImportedImage>;
  openDesignFile(path: string): Promise<OpenedDesign>;
  bindProjectFile(path: string): Promise<unknown>;
  loadPrivateTemplateFonts(): Promise<void>;
  addRecentProject(path: string): void;
  parseDesignDocument(json: string, fallbackTitle?: string): DesignDocument;
  getProjectSyncState(id: string): Promise<LocalCloudState | null>;
  viewForDocument(doc: DesignDocument | null): ViewId;
  confirmLeave(): Promise<boolean>;
  checkIncomingVideo(path: string): Promise<IncomingVideo>;
  openIncoming(film: { path: string; source: 'finder' | 'link'; trusted: boolean; coverTime?: number }): void;
  openCloudProject(id: string, workspaceId: string): Promise<CloudOpenResult>;
  completeSignInLink(url: string): Promise<void>;
  readClipboardImage(): Promise<ClipboardImage | null>;
  createDocFromPng(pngBase64: string, name: string): Promise<ImportedImage>;
  openDialog(options: { multiple: boolean; filters: { name: string; extensions: string[] }[] }): Promise<string | string[] | null>;
  language(): 'sv' | 'en';
  /** Images opened from the system while the carousel is shown join its work. */
  importIntoWork(paths: string[]): Promise<unknown>;
}

export function pageRouteEnv(): RouteEnv {
  return {
    store: useStore,
    importPdfAtPath: (path) => void importPdfAtPath(path),
    importImage,
    openDesignFile,
    bindProjectFile,
    loadPrivateTemplateFonts,
    addRecentProject: (path) => void addRecentProject(path),
    parseDesignDocument,
    getProjectSyncState,
    viewForDocument: (doc) => (isReelDocument(doc) ? 'reel' : 'editor'),
    confirmLeave: guardDesignSwitch,
    checkIncomingVideo,
    openIncoming: (film) => handoffStore.getState().openIncoming(film),
    openCloudProject: (id, workspaceId) => openCloudProject(id, workspaceId),
    completeSignInLink: (url) => accountActions().completeSignInLink(url),
    readClipboardImage,
    createDocFromPng,
    openDialog: (options) => dialog.open(options),
    language: currentLanguage,
    importIntoWork: (paths) => importPhotosIntoWork(paths, undefined, { fromOutside: true }),
  };
}

// A thrown Error shows its message, a failed command its translated key.
export function failureText(err: unknown): string {
  return errText(err instanceof Error ? err.message : err);
}

// The incoming-film check speaks its own family of errors.
export const importErrorText = (err: unknown): string => importKeyText(err) ?? failureText(err);

function fileStem(path: string): string {
  const name = baseName(path);
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(0, dot) : name;
}

// The editor record of an opened project: the file stands in for the image.
/** `size`: the length of the design's text with its images inline. */
export function projectEditorRecord(path: string, json: string, doc: DesignDocument, cacheDoc: boolean, size = json.length): ImportedImage {
  const { w, h } = activePage(doc).doc;
  return {
    originalPath: path,
    previewPath: path,
    width: w,
    height: h,
    previewWidth: w,
    previewHeight: h,
    sizeBytes: size,
    hasAlpha: true,
    cacheDoc,
  };
}

export interface OpenRoutes {
  routeOpenedPaths(paths: readonly string[]): Promise<void>;
  openProjectPath(path: string): Promise<void>;
  pasteImageAsDesign(): Promise<boolean>;
  showOpenDialog(): Promise<void>;
  handleDeepLinks(urls: readonly string[], isActive?: () => boolean): Promise<void>;
}

export function createOpenRoutes(env: RouteEnv = pageRouteEnv()): OpenRoutes {
  const state = () => env.store.getState();
  let projectLinkOpening = false;

  async function openFilm(path: string, source: 'finder' | 'link', coverTime?: number): Promise<void> {
    try {
      // A film named from outside is opened only after the same check a link gets.
      const checked = await env.checkIncomingVideo(path);
      env.openIncoming({ path: checked.path, source, trusted: true, ...(coverTime !== undefined ? { coverTime } : {}) });
    } catch (err) {
      state().showToast(importErrorText(err));
    }
  }

  async function openImage(path: string): Promise<void> {
    const s = state();
    s.setBusy(translate('work.app.loadingImage'));
    try {
      const record = await env.importImage(path);
      const now = state();
      now.setProject(null, null);
      now.setCloudProject(null);
      now.setEditor(record);
      now.setView('editor');
    } catch (err) {
      state().showToast(failureText(err));
    } finally {
      state().setBusy(null);
    }
  }

  function addToBatch(paths: readonly string[]): void {
    const s = state();
    s.addBatchFiles(paths.map((path) => ({ path, name: baseName(path), sizeBytes: 0 })));
    s.setView('batch');
  }

  async function routeOpenedPaths(paths: readonly string[]): Promise<void> {
    const pdf = paths.find(isPdf);
    if (pdf !== undefined) {
      env.importPdfAtPath(pdf);
      return;
    }
    const project = paths.find(isProject);
    if (project !== undefined) return openProjectPath(project);
    const images = paths.filter(isImage);
    const film = paths.find(isFilm);
    if (film !== undefined && images.length === 0) return openFilm(film, 'finder');
    if (images.length === 0) return;
    if (state().view === 'work') {
      await env.importIntoWork(images);
      return;
    }
    if (state().view === 'batch' || images.length > 1) return addToBatch(images);
    return openImage(images[0]);
  }

  async function openProjectPath(path: string): Promise<void> {
    if (state().busy) return;
    if (!(await env.confirmLeave())) return;
    state().setBusy(translate('work.app.openingProject'));
    try {
      await env.bindProjectFile(path);
      const { json, size } = await env.openDesignFile(path);
      await env.loadPrivateTemplateFonts();
      env.addRecentProject(path);
      const doc = env.parseDesignDocument(json, fileStem(path));
      const link = await env.getProjectSyncState(doc.id);
      const s = state();
      s.setProject(path, json);
      s.setCloudProject(link ? { ...link, id: doc.id } : null);
      s.setEditor(projectEditorRecord(path, json, doc, false, size));
      s.setView(env.viewForDocument(doc));
    } catch (err) {
      state().showToast(failureText(err));
    } finally {
      state().setBusy(null);
    }
  }

  async function pasteImageAsDesign(): Promise<boolean> {
    const image = await env.readClipboardImage();
    if (!image) return false;
    state().setBusy(translate('work.app.creatingFromClipboard'));
    try {
      const record = await env.createDocFromPng(image.dataUrl, env.language() === 'sv' ? 'urklipp' : 'clipboard');
      const s = state();
      s.setProject(null, null);
      s.setCloudProject(null);
      s.setEditor(record);
      s.setView('editor');
    } catch (err) {
      state().showToast(failureText(err));
    } finally {
      state().setBusy(null);
    }
    return true;
  }

  async function showOpenDialog(): Promise<void> {
    let chosen: string | string[] | null;
    try {
      chosen = await env.openDialog({
        multiple: true,
        filters: [{ name: translate('work.app.openFilter'), extensions: OPEN_DIALOG_EXTENSIONS }],
      });
    } catch (err) {
      state().showToast(failureText(err));
      return;
    }
    if (chosen === null) return;
    await routeOpenedPaths(Array.isArray(chosen) ? chosen : [chosen]);
  }

  function documentOf(json: string | null): DesignDocument | null {
    if (!json) return null;
    try {
      return env.parseDesignDocument(json);
    } catch {
      return null;
    }
  }

  async function openProjectLink(url: string, isActive: () => boolean): Promise<void> {
    if (projectLinkOpening) return;
    let id = '';
    let workspace = '';
    try {
      const parsed = new URL(url);
      id = decodeURIComponent(parsed.pathname.replace(/^\//, ''));
      workspace = parsed.searchParams.get('workspace') ?? '';
    } catch {
      id = '';
    }
    if (!id || !workspace) {
      state().showToast(errText('ksErr.bridgeUnavailable'));
      return;
    }
    if (state().busy) {
      state().showToast(translate('work.app.finishCurrentWork'));
      return;
    }
    const open = state().cloudProject;
    if (open && open.id === id && open.workspaceId === workspace) {
      state().setView(env.viewForDocument(documentOf(state().projectJson)));
      return;
    }
    projectLinkOpening = true;
    let busySet = false;
    try {
      if (!(await env.confirmLeave()) || !isActive()) return;
      state().setBusy(translate('work.app.fetchingOriginal'));
      busySet = true;
      const result = await env.openCloudProject(id, workspace);
      if (!isActive()) return;
      const s = state();
      s.setProject(result.path, result.json);
      s.setCloudProject(result.cloud);
      s.setEditor(projectEditorRecord(result.path, result.json, result.document, true));
      s.setView(env.viewForDocument(result.document));
      s.showToast(translate(result.source === 'remote' ? 'work.app.originalOpened' : 'work.app.localVersionOpened'));
    } catch (err) {
      if (isActive()) state().showToast(failureText(err));
    } finally {
      projectLinkOpening = false;
      if (busySet) state().setBusy(null);
    }
  }

  async function handleDeepLinks(urls: readonly string[], isActive: () => boolean = () => true): Promise<void> {
    for (const url of urls) {
      const link = parseFilmLink(url);
      if (!link) continue;
      try {
        const checked = await env.checkIncomingVideo(link.path);
        if (!isActive()) return;
        env.openIncoming({
          path: checked.path,
          source: 'link',
          trusted: true,
          ...(link.coverTime !== undefined ? { coverTime: link.coverTime } : {}),
        });
      } catch (err) {
        if (isActive()) state().showToast(importErrorText(err));
      }
      return;
    }
    const project = urls.find((u) => u.startsWith('pixmora://project/'));
    if (project !== undefined) return openProjectLink(project, isActive);
    const signIn = urls.find((u) => u.startsWith('pixmora://oauth/callback'));
    if (signIn !== undefined) await env.completeSignInLink(signIn);
  }

  return { routeOpenedPaths, openProjectPath, pasteImageAsDesign, showOpenDialog, handleDeepLinks };
}

export const routes = createOpenRoutes();
