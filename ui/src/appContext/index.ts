// The tool context: the one object every MCP tool runs against. It gives the
// tools the stores, commands and views a person's own actions use, and owns
// the rules for waiting on the editor and on the person.
import {
  convertFileSrc,
  dialog,
  getProjectSyncState,
  importImage,
  invoke,
  listLocalProjects,
  makeThumb,
  mediaLibraryImport,
  openProjectFile,
  templateList,
  templateRead,
} from '../ipc';
import type { LocalProjectSummary, UserTemplateSummary } from '../ipc/types';
import type { PdfImportResult } from '../pdfImport/core';
import type { ClipvaneStatus, HandoffMode, HandoffResult } from '../clipvaneHandoff';
import { reelAssetPaths } from '../reel/timeline';
import { listWorkspaceTemplates, loadPrivateTemplateFonts, pullTemplate } from '../templateSync/sync';
import { currentWorkspace } from '../templateSync/workspace';
import { loadBrandKit, type BrandProfiles } from '../library/brandProfiles';
import { loadMediaLibrary, newMediaEntry, saveMediaLibrary, type MediaLibraryEntry } from '../library/mediaLibrary';
import { mayPublishAfterChatApproval } from '../mcp/store';
import { ToolError } from '../mcpTools/toolError';
import { bindProjectFile, guardDesignSwitch, parseDesignDocument, type DesignDocument } from '../project';
import { createFabricRender, mediaResolver, type FabricRender } from '../render';
import { projectEditorRecord } from '../routing/routes';
import { useStore } from '../store';
import { createDeliveryAdapter, type DeliveryAdapter } from './delivery';
import { chunksOf, createToolFiles, type RenderedImage, type ToolFiles } from './files';
import { partsBody } from '../ipc/client';
import { useApprovals, type ApprovalRequest } from '../aiConfirm/store';
import { liveEditors, type LiveEditor } from './liveEditors';

export { exportFolderName } from './files';
export type { LiveEditor, RenderedImage };

// How long the editor may take to show a design, and a person to answer.
export const EDITOR_WAIT_MS = 20_000;
export const PERSON_WAIT_MS = 120_000;

export const NOTHING_OPEN =
  'No design is open in Pixmora. Create one with create_instagram_carousel or create_from_template, or open a recent one with open_design (get_design lists them).';
export const NOT_SHOWN_IN_TIME = 'Pixmora did not show the open design in time. Ask the person to open it, then try again.';
export const NOT_OPENED_IN_TIME = 'Pixmora did not finish opening the design in time. Call get_design to see what is open.';
export const BUSY_WITH_PERSON = 'Pixmora is busy with something the person started. Wait a moment and try again.';
export const LEAVE_UNANSWERED =
  'Pixmora could not save the open design and is asking the person whether to leave it anyway. Nobody answered within 2 minutes. Ask them to answer the question in Pixmora, then try again.';
export const LEAVE_REFUSED =
  'The open design could not be saved, and the person chose to keep it open. Ask them to save or close it, then try again.';

export type RecentProject = Pick<LocalProjectSummary, 'id' | 'title' | 'kind' | 'pageCount' | 'width' | 'height' | 'updatedAt'> & { reel?: true };

export interface CanvasImage {
  src: string;
  width: number;
  height: number;
  name: string;
}

export interface AssetPreview {
  data: string;
  mimeType: 'image/jpeg';
  width: number;
  height: number;
}

/** Draws pages, contact sheets and reel frames off screen, as the exports do. */
export type ToolRender = FabricRender;

/** A template of the chosen Kestro workspace, as the template tools list it. */
export interface WorkspaceTemplateEntry {
  id: string;
  name: string;
  width: number;
  height: number;
  pageCount: number;
  private: boolean;
  workspaceName: string;
  thumbnail?: string;
}

/** A film an agent named, read where it lies: `assetId` is its media-bank id, or the id it is read by until published. */
export interface IncomingFilmFacts {
  assetId: string;
  path: string;
  name: string;
  duration: number;
  width: number;
  height: number;
}

// The cover preview agents get back.
const COVER_PREVIEW_WIDTH = 540;
const COVER_PREVIEW_QUALITY = 0.86;

export const WORKSPACE_SIGN_IN = 'Workspace templates need the person signed in to Kestro in Pixmora.';

export interface AppContext {
  editor: {
    current(): LiveEditor | null;
    ensure(): Promise<LiveEditor>;
    open(document: DesignDocument): Promise<LiveEditor>;
    openProject(projectId: string): Promise<LiveEditor>;
    recentProjects(limit: number): Promise<RecentProject[]>;
  };
  data: {
    brandKit(): BrandProfiles;
    mediaLibrary(): MediaLibraryEntry[];
    importMedia(paths: readonly string[]): Promise<MediaLibraryEntry[]>;
    tagMedia(ids: readonly string[], tags: readonly string[]): Promise<MediaLibraryEntry[]>;
    imageForAsset(entry: MediaLibraryEntry): Promise<CanvasImage>;
    assetPreview(entry: MediaLibraryEntry, maxEdge: number): Promise<AssetPreview | null>;
    userTemplates(): Promise<UserTemplateSummary[]>;
    readUserTemplate(id: string): Promise<string>;
    workspaceTemplates(): Promise<WorkspaceTemplateEntry[]>;
    readWorkspaceTemplate(id: string): Promise<{ document: DesignDocument; note: string | null }>;
    importPdf(path: string, title?: string): Promise<PdfImportResult>;
  };
  render: ToolRender;
  files: ToolFiles;
  delivery: DeliveryAdapter;
  account: {
    signedIn(): boolean;
    workspaceId(): string;
    workspaceName(): string | undefined;
  };
  settings: {
    chatApproval(): boolean;
  };
  ui: {
    toast(text: string): void;
    requestConfirmation(request: ApprovalRequest): void;
    dismissConfirmation(contentHash: string): void;
    confirmPrivateCopy(templateName: string, workspaceName: string): Promise<boolean>;
  };
  clipvane: {
    status(): Promise<ClipvaneStatus>;
    handoff(document: DesignDocument, mode: HandoffMode): Promise<HandoffResult>;
    importVideo(path: string): Promise<IncomingFilmFacts>;
    cover(request: IncomingFilmFacts & { time: number; templateId: string | null; text: string }): Promise<{ image: AssetPreview; path: string }>;
    showCoverSheet(request: { path: string; coverText?: string; templateId?: string | null; coverTime?: number }): Promise<void>;
  };
  now(): number;
  createId(): string;
}

export interface ContextDeps {
  // Saves the open design; asks the person when that fails. True: it may be left.
  flushBeforeLeave(): Promise<boolean>;
  // Makes private template and document fonts available to the canvas.
  readyFonts(): Promise<void>;
  confirm(message: string, options: { title: string; okLabel: string; cancelLabel: string }): Promise<boolean>;
  now(): number;
}

const defaultDeps: ContextDeps = {
  flushBeforeLeave: guardDesignSwitch,
  readyFonts: loadPrivateTemplateFonts,
  confirm: (message, options) => dialog.message(message, { ...options, kind: 'warning' }),
  now: Date.now,
};

const TIMED_OUT = Symbol('timed out');

function within<T>(work: Promise<T>, ms: number): Promise<T | typeof TIMED_OUT> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const limit = new Promise<typeof TIMED_OUT>((resolve) => {
    timer = setTimeout(() => resolve(TIMED_OUT), ms);
  });
  return Promise.race([work, limit]).finally(() => clearTimeout(timer));
}

function documentIdOf(live: LiveEditor): string | null {
  try {
    return live.document({ thumbnails: false }).id;
  } catch {
    return null;
  }
}

// Page-wide: a path an agent gives twice yields the same media entry.
const importedPaths = new Map<string, string>();

const fileName = (path: string) => path.split('/').filter(Boolean).pop() ?? path;

export function createAppContext(overrides: Partial<ContextDeps> = {}): AppContext {
  const deps: ContextDeps = { ...defaultDeps, ...overrides };
  const store = () => useStore.getState();

  const leaveOpenDesign = async () => {
    if (store().busy) throw new ToolError(BUSY_WITH_PERSON);
    const answer = await within(deps.flushBeforeLeave(), PERSON_WAIT_MS);
    if (answer === TIMED_OUT) throw new ToolError(LEAVE_UNANSWERED, { reason: 'waiting_for_person' });
    if (!answer) throw new ToolError(LEAVE_REFUSED);
  };

  const readyFonts = () => deps.readyFonts().catch(() => {});

  const showing = (id: string) =>
    liveEditors.waitFor((live) => documentIdOf(live) === id, EDITOR_WAIT_MS).catch(() => {
      throw new ToolError(NOT_OPENED_IN_TIME);
    });

  const editor: AppContext['editor'] = {
    current: () => liveEditors.get(),

    async ensure() {
      const live = liveEditors.get();
      if (live) return live;
      const s = store();
      if (!s.editor || (!s.projectJson && !s.projectPath)) throw new ToolError(NOTHING_OPEN);
      s.setView('editor');
      return liveEditors.waitFor(() => true, EDITOR_WAIT_MS).catch(() => {
        throw new ToolError(NOT_SHOWN_IN_TIME);
      });
    },

    async open(document) {
      await leaveOpenDesign();
      await readyFonts();
      const json = JSON.stringify(document);
      const s = store();
      s.setProject(null, json);
      s.setCloudProject(null);
      s.setEditorMode('design');
      s.setEditor({ ...projectEditorRecord(document.title, json, document, true), previewPath: `mcp-${document.id}` });
      s.setView('editor');
      return showing(document.id);
    },

    async openProject(projectId) {
      const live = liveEditors.get();
      if (live && documentIdOf(live) === projectId) return live;
      const projects = await listLocalProjects();
      const summary = projects.find((p) => p.id === projectId);
      if (!summary) {
        throw new ToolError(`No saved design has id "${projectId}". get_design lists recent designs when nothing is open.`);
      }
      await leaveOpenDesign();
      await bindProjectFile(summary.path);
      const json = await openProjectFile(summary.path);
      await readyFonts();
      const document = parseDesignDocument(json, summary.title);
      const link = await getProjectSyncState(document.id).catch(() => null);
      const s = store();
      s.setProject(summary.path, json);
      s.setCloudProject(link ? { ...link, id: document.id } : null);
      s.setEditorMode('design');
      s.setEditor(projectEditorRecord(summary.path, json, document, false));
      s.setView('editor');
      return showing(document.id);
    },

    async recentProjects(limit) {
      const projects: LocalProjectSummary[] = await listLocalProjects();
      return [...projects]
        .sort((a, b) => b.updatedAt - a.updatedAt)
        .slice(0, Math.max(0, limit))
        .map((p) => ({
          id: p.id,
          title: p.title,
          kind: p.kind,
          pageCount: p.pageCount,
          width: p.width,
          height: p.height,
          updatedAt: p.updatedAt,
          ...(p.reel ? { reel: true as const } : {}),
        }));
    },
  };

  const data: AppContext['data'] = {
    brandKit: () => loadBrandKit(),
    mediaLibrary: () => loadMediaLibrary(),

    async importMedia(paths) {
      let library = loadMediaLibrary();
      const byId = (id: string) => library.find((e) => e.id === id);
      const byPath = (path: string) => library.find((e) => e.path === path);
      const known = (path: string) => {
        const id = importedPaths.get(path);
        return (id !== undefined ? byId(id) : undefined) ?? byPath(path);
      };
      const fresh = [...new Set(paths.filter((p) => !known(p)))];
      if (fresh.length > 0) {
        const stored = await mediaLibraryImport(fresh);
        const added: MediaLibraryEntry[] = [];
        for (let i = 0; i < fresh.length; i++) {
          const storedPath = stored[i];
          if (!storedPath) continue;
          let entry = byPath(storedPath) ?? added.find((e) => e.path === storedPath);
          if (!entry) {
            const thumb = await makeThumb(storedPath).catch(() => null);
            entry = newMediaEntry(storedPath, thumb, fileName(fresh[i]), deps.now());
            added.push(entry);
          }
          importedPaths.set(fresh[i], entry.id);
        }
        if (added.length > 0) {
          library = [...added, ...library];
          await saveMediaLibrary(library);
        }
      }
      return paths.map((path) => {
        const entry = known(path);
        if (!entry) throw new Error(`Could not import ${path}.`);
        return entry;
      });
    },

    async tagMedia(ids, tags) {
      const clean = tags.map((t) => t.trim()).filter(Boolean);
      const wanted = new Set(ids);
      const changed: MediaLibraryEntry[] = [];
      const library = loadMediaLibrary().map((entry) => {
        if (!wanted.has(entry.id)) return entry;
        const next = { ...entry, tags: [...new Set([...entry.tags, ...clean])].slice(0, 24) };
        changed.push(next);
        return next;
      });
      await saveMediaLibrary(library);
      return changed;
    },

    async imageForAsset(entry) {
      const imported = await importImage(entry.path);
      const src = convertFileSrc(imported.previewPath);
      const size = await loadImageSize(src);
      return { src, width: size.width, height: size.height, name: entry.name };
    },

    async assetPreview(entry, maxEdge) {
      let source = entry.thumbnailPath ?? null;
      if (!source) source = await makeThumb(entry.path).catch(() => null);
      if (!source) {
        if (entry.kind === 'video') return null;
        source = entry.path;
      }
      try {
        return await jpegPreview(convertFileSrc(source), maxEdge);
      } catch {
        return null;
      }
    },

    userTemplates: () => templateList(),
    readUserTemplate: (id) => templateRead(id),

    async workspaceTemplates() {
      const workspace = currentWorkspace();
      if (!workspace) return [];
      try {
        const list = await listWorkspaceTemplates(workspace.id);
        return list.map((t) => ({
          id: t.id,
          name: t.title,
          width: t.width,
          height: t.height,
          pageCount: t.pageCount,
          private: t.private,
          workspaceName: workspace.name,
          ...(t.thumbnail ? { thumbnail: t.thumbnail } : {}),
        }));
      } catch {
        return [];
      }
    },

    async readWorkspaceTemplate(id) {
      const workspace = currentWorkspace();
      if (!workspace) throw new ToolError(WORKSPACE_SIGN_IN);
      const pulled = await pullTemplate(workspace.id, { id, title: 'Mall' });
      return { document: pulled.document, note: pulled.note };
    },
    // The PDF reader is large; it loads with the first import. Its errors pass through.
    importPdf: async (path, title) => (await import('../pdfImport/run')).importPdfFile(path, title ? { title } : {}),
  };

  const account: AppContext['account'] = {
    signedIn: () => !!store().account?.signedIn || store().ksConnected,
    workspaceId: () => store().ksWorkspaceId,
    workspaceName: () => {
      const s = store();
      return s.ksStatus?.workspaces?.find((w) => w.id === s.ksWorkspaceId)?.name;
    },
  };

  const ui: AppContext['ui'] = {
    toast: (text) => store().showToast(text),
    requestConfirmation: (request) => useApprovals.getState().show(request),
    dismissConfirmation: (contentHash) => useApprovals.getState().dismiss(contentHash),
    async confirmPrivateCopy(templateName, workspaceName) {
      const message = `En ny kopia av "${templateName}" öppnas. När den sparas kan kopian synkas till arbetsytan "${workspaceName}".\n\nOriginalpaketet förblir lokalt och oförändrat. Är detta rätt arbetsyta för bilderna och texten?`;
      const answer = await within(
        deps.confirm(message, {
          title: 'Bekräfta arbetsyta för privat innehåll',
          okLabel: 'Ja, skapa kopian',
          cancelLabel: 'Avbryt',
        }),
        PERSON_WAIT_MS,
      );
      if (answer === TIMED_OUT) {
        throw new ToolError(
          `Pixmora asked the person to confirm the workspace for the private template "${templateName}", but nobody answered within 2 minutes. Ask them to look at Pixmora and answer, then try again.`,
          { reason: 'waiting_for_person' },
        );
      }
      return answer;
    },
  };

  const mediaPath = (assetId: string) => loadMediaLibrary().find((e) => e.id === assetId)?.path ?? null;
  const resolveMedia = mediaResolver(mediaPath, convertFileSrc);

  // The hand-off modules load with their first use.
  const clipvane: AppContext['clipvane'] = {
    status: async () => (await import('../clipvaneHandoff')).clipvaneStatus(),
    async handoff(document, mode) {
      const { runClipvaneHandoff } = await import('../clipvaneHandoff');
      const stored = reelAssetPaths(document);
      return runClipvaneHandoff(document, {
        mode,
        resolveMedia: ({ assetId }) => resolveMedia({ assetId }),
        mediaPath: (assetId) => stored.get(assetId) ?? null,
      });
    },
    // An agent-named film gets the place checks of a typed path; it is read in place.
    async importVideo(path) {
      const [{ loadIncomingFilm, incomingAssetPath }, { createMediaResolver }] = await Promise.all([import('../filmCover/cover'), import('../reel/reelMedia')]);
      const media = createMediaResolver(incomingAssetPath);
      try {
        const film = await loadIncomingFilm(path, { trusted: false, resolveMedia: media.resolve, frames: 0 });
        return { assetId: film.assetId, path: film.path, name: film.name, duration: film.duration, width: film.width, height: film.height };
      } finally {
        media.release();
      }
    },
    async cover({ assetId, path, name, duration, time, templateId, text }) {
      const [{ renderCoverCanvas, canvasJpegBytes, previewDataUrl, incomingAssetPath }, { createMediaResolver }, { writeVideoCover }] = await Promise.all([
        import('../filmCover/cover'),
        import('../reel/reelMedia'),
        import('../filmCover/film'),
      ]);
      const media = createMediaResolver(incomingAssetPath);
      try {
        const surface = await renderCoverCanvas({ video: { assetId, path, name, duration }, time, templateId, text }, media.resolve);
        const written = await writeVideoCover(await canvasJpegBytes(surface));
        const url = previewDataUrl(surface, COVER_PREVIEW_WIDTH, COVER_PREVIEW_QUALITY);
        const height = Math.round((surface.height / surface.width) * COVER_PREVIEW_WIDTH);
        surface.width = 0;
        surface.height = 0;
        return { path: written, image: { data: url.slice(url.indexOf(',') + 1), mimeType: 'image/jpeg', width: COVER_PREVIEW_WIDTH, height } };
      } finally {
        media.release();
      }
    },
    async showCoverSheet({ path, coverText, templateId, coverTime }) {
      const { handoffStore } = await import('../clipvaneHandoff');
      handoffStore.getState().openIncoming({ path, source: 'agent', trusted: true, coverText, templateId, coverTime });
    },
  };

  const render = createFabricRender(resolveMedia);
  const delivery = createDeliveryAdapter({
    render,
    sink: {
      folder: (key) => invoke<string>('mcp_delivery_folder', { key }),
      // A film goes as its bytes in parts, never as a base64 text in the page.
      write: (key, name, bytes) => {
        const { body, headers } = partsBody({ args: { key, name } }, chunksOf(bytes));
        return invoke<string>('mcp_write_delivery', body, { headers });
      },
    },
    cloudProject: () => store().cloudProject,
    workspaceName: (id) => store().ksStatus?.workspaces?.find((w) => w.id === id)?.name,
    now: deps.now,
  });

  return {
    editor,
    data,
    render,
    files: createToolFiles(deps.now),
    delivery,
    account,
    settings: { chatApproval: () => mayPublishAfterChatApproval() },
    ui,
    clipvane,
    now: deps.now,
    createId: () => crypto.randomUUID(),
  };
}

function loadImage(src: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const image = new Image();
    // Asset-scheme pictures are another origin: without CORS the canvas they are drawn on could not be read back.
    image.crossOrigin = 'anonymous';
    image.onload = () => resolve(image);
    image.onerror = () => reject(new Error('the image could not be decoded'));
    image.src = src;
  });
}

async function loadImageSize(src: string): Promise<{ width: number; height: number }> {
  const image = await loadImage(src);
  return { width: image.naturalWidth, height: image.naturalHeight };
}

async function jpegPreview(src: string, maxEdge: number): Promise<AssetPreview> {
  const image = await loadImage(src);
  const longest = Math.max(image.naturalWidth, image.naturalHeight, 1);
  const scale = Math.min(1, maxEdge / longest);
  const width = Math.max(1, Math.round(image.naturalWidth * scale));
  const height = Math.max(1, Math.round(image.naturalHeight * scale));
  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  const g = canvas.getContext('2d');
  if (!g) throw new Error('no drawing surface');
  g.drawImage(image, 0, 0, width, height);
  const url = canvas.toDataURL('image/jpeg', 0.84);
  return { data: url.slice(url.indexOf(',') + 1), mimeType: 'image/jpeg', width, height };
}

