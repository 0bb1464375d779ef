import { create } from 'zustand';
import * as carousel from '../carousel/work';
import { WORK_HISTORY, type CarouselWork, type WorkImage } from '../carousel/work';
import { errText } from '../errors';
import { ksAccount } from '../ipc/commands';
import type { AccountStatus, ExportPreset, ImportedImage } from '../ipc/types';
import type { Platform } from '../platform';
import {
  isWorkspaceMember,
  pickWorkspace,
  readSavedWorkspace,
  saveWorkspace,
  toKsStatus,
  type KsConnection,
} from './account';
import { PRESETS_KEY, SELECTED_KEY, readPresets, readSelectedIds } from './presets';
import { pageStorage, readText, writeQuietly, type KeyValueStorage } from './storage';
import { workEditorLink, type WorkLinkHolder } from './workLink';

export { WORK_HISTORY };
export type { KsConnection } from './account';
export type { CarouselWork, WorkHistoryEntry, WorkImage } from '../carousel/work';

// Fields a work action may merge; the history lists change only through the history actions.
export type WorkFields = Partial<Omit<CarouselWork, 'past' | 'futurePages'>>;

export const THEME_KEY = 'pixmora.theme';
export const TOAST_MS = 3200;

export type ViewId =
  | 'start'
  | 'work'
  | 'mallar'
  | 'bilder'
  | 'foto'
  | 'batch'
  | 'export'
  | 'plan'
  | 'editor'
  | 'reel'
  | 'profil';

export type Theme = 'light' | 'dark';

export interface BatchFile {
  path: string;
  name: string;
  sizeBytes: number;
  thumb?: string;
}

export interface CloudProjectLink {
  id: string;
  workspaceId: string;
  revision: number;
  updatedAt: string;
}

export interface FinishRequest {
  source: 'editor' | 'reel' | 'work';
  [field: string]: unknown;
}

export interface FinishState {
  request: FinishRequest | null;
  nonce: number;
}

export interface AppState {
  view: ViewId;
  theme: Theme;
  work: CarouselWork;
  shortcutsOpen: boolean;
  editorTab: string;
  editorMode: string | null;
  editor: ImportedImage | null;
  projectPath: string | null;
  projectJson: string | null;
  /** The design's title when whoever set the text knew it; null: read it out of the text. */
  projectTitle: string | null;
  /** Counts every setting of the design text: compared instead of the text, a hundred megabytes when photos are inline. */
  projectRevision: number;
  cloudProject: CloudProjectLink | null;
  platform: Platform;
  batchFiles: BatchFile[];
  presets: ExportPreset[];
  selectedIds: string[];
  outDir: string | null;
  ksConnected: boolean;
  ksStatus: KsConnection | null;
  ksWorkspaceId: string;
  ksConnectionLoading: boolean;
  ksConnectionError: string | null;
  account: AccountStatus | null;
  accountSigningIn: boolean;
  finish: FinishState;
  busy: string | null;
  toast: string | null;

  setView(view: ViewId): void;
  setTheme(theme: Theme): void;
  toggleTheme(): void;
  setShortcutsOpen(open: boolean): void;
  setPlatform(platform: string): void;
  setBusy(text: string | null): void;
  showToast(text: string): void;

  patchWork(fields: WorkFields): void;
  commitWork(fields: WorkFields): void;
  commitPages(pages: string[], order?: number[]): void;
  setWorkImage(image: WorkImage | null, pageIndex?: number): void;
  undoWork(): void;
  redoWork(): void;

  setEditorTab(tab: string): void;
  setEditorMode(mode: string | null): void;
  setEditor(editor: ImportedImage | null): void;
  setProject(path: string | null, json: string | null, title?: string): void;
  setCloudProject(link: CloudProjectLink | null): void;

  addBatchFiles(files: BatchFile[]): void;
  removeBatchFile(path: string): void;
  clearBatch(): void;
  setThumb(path: string, thumb: string): void;
  setPresets(presets: ExportPreset[]): void;
  toggleSelected(id: string): void;
  setOutDir(dir: string | null): void;

  setKsStatus(connection: KsConnection): void;
  setKsWorkspaceId(id: string): boolean;
  refreshKsConnection(): Promise<void>;
  setAccount(status: AccountStatus): void;
  setAccountSigningIn(signingIn: boolean): void;

  openFinish(request: FinishRequest): void;
  closeFinish(): void;
}

export interface StoreEnvironment {
  storage: KeyValueStorage;
  prefersDark(): boolean;
  setThemeAttribute(theme: Theme): void;
  ksAccount(refresh: boolean): Promise<AccountStatus>;
  workLink: WorkLinkHolder;
}

function pageEnvironment(): StoreEnvironment {
  return {
    storage: pageStorage(),
    prefersDark: () => globalThis.matchMedia('(prefers-color-scheme: dark)').matches,
    setThemeAttribute: (theme) => {
      if (typeof document !== 'undefined') document.documentElement.dataset.theme = theme;
    },
    ksAccount,
    workLink: workEditorLink,
  };
}

function initialTheme(env: StoreEnvironment): Theme {
  const stored = readText(env.storage, THEME_KEY);
  if (stored === 'dark' || stored === 'light') return stored;
  try {
    return env.prefersDark() ? 'dark' : 'light';
  } catch {
    return 'light';
  }
}

function asPlatform(platform: string): Platform {
  return platform === 'macos' || platform === 'linux' ? platform : 'browser';
}

export function createAppStore(overrides: Partial<StoreEnvironment> = {}) {
  const env: StoreEnvironment = { ...pageEnvironment(), ...overrides };
  const { storage } = env;
  const presets = readPresets(storage);
  const selectedIds = readSelectedIds(storage, presets);
  // Counts connection refreshes and statuses, so only the newest one lands.
  let generation = 0;

  return create<AppState>()((set, get) => {
    const updateWork = (change: (work: CarouselWork) => CarouselWork) => set(({ work }) => ({ work: change(work) }));
    const travel = (move: typeof carousel.undoWork) => {
      const step = move(get().work, env.workLink.get());
      if (!step) return;
      set({ work: step.work });
      if (step.handoff) env.workLink.set(step.handoff.value ?? null);
    };

    const connectionFields = (connection: KsConnection) => {
      generation += 1;
      const chosen = pickWorkspace(connection, get().ksWorkspaceId || readSavedWorkspace(storage));
      saveWorkspace(storage, chosen);
      return {
        ksStatus: connection,
        ksWorkspaceId: chosen,
        ksConnected: connection.connected,
        ksConnectionLoading: false,
        ksConnectionError: null,
      };
    };

    return {
      view: 'start',
      theme: initialTheme(env),
      work: carousel.defaultWork(),
      shortcutsOpen: false,
      editorTab: 'design',
      editorMode: null,
      editor: null,
      projectPath: null,
      projectJson: null,
      projectTitle: null,
      projectRevision: 0,
      cloudProject: null,
      platform: 'browser',
      batchFiles: [],
      presets,
      selectedIds,
      outDir: null,
      ksConnected: false,
      ksStatus: null,
      ksWorkspaceId: '',
      ksConnectionLoading: false,
      ksConnectionError: null,
      account: null,
      accountSigningIn: false,
      finish: { request: null, nonce: 0 },
      busy: null,
      toast: null,

      setView: (view) => set({ view }),
      setTheme: (theme) => {
        writeQuietly(storage, THEME_KEY, theme);
        env.setThemeAttribute(theme);
        set({ theme });
      },
      toggleTheme: () => get().setTheme(get().theme === 'dark' ? 'light' : 'dark'),
      setShortcutsOpen: (shortcutsOpen) => set({ shortcutsOpen }),
      setPlatform: (platform) => set({ platform: asPlatform(platform) }),
      setBusy: (busy) => set({ busy }),
      showToast: (text) => {
        set({ toast: text });
        setTimeout(() => {
          if (get().toast === text) set({ toast: null });
        }, TOAST_MS);
      },

      patchWork: (fields) => updateWork((work) => carousel.patchWork(work, fields)),
      commitWork: (fields) => updateWork((work) => carousel.commitWork(work, fields)),
      commitPages: (pages, order) => updateWork((work) => carousel.commitPages(work, pages, order)),
      setWorkImage: (image, pageIndex) => {
        if (pageIndex !== undefined && (!Number.isInteger(pageIndex) || pageIndex < 0)) return;
        updateWork((work) => carousel.setWorkImage(work, image, pageIndex));
      },
      undoWork: () => travel(carousel.undoWork),
      redoWork: () => travel(carousel.redoWork),

      setEditorTab: (editorTab) => set({ editorTab }),
      setEditorMode: (editorMode) => set({ editorMode }),
      setEditor: (editor) => set({ editor }),
      setProject: (projectPath, projectJson, title) =>
        set({ projectPath, projectJson, projectTitle: title ?? null, projectRevision: get().projectRevision + 1 }),
      setCloudProject: (cloudProject) => set({ cloudProject }),

      addBatchFiles: (files) => {
        const known = new Set(get().batchFiles.map((f) => f.path));
        const fresh: BatchFile[] = [];
        for (const file of files) {
          if (known.has(file.path)) continue;
          known.add(file.path);
          fresh.push(file);
        }
        if (fresh.length > 0) set(({ batchFiles }) => ({ batchFiles: [...batchFiles, ...fresh] }));
      },
      removeBatchFile: (path) => set(({ batchFiles }) => ({ batchFiles: batchFiles.filter((f) => f.path !== path) })),
      clearBatch: () => set({ batchFiles: [] }),
      setThumb: (path, thumb) =>
        set(({ batchFiles }) => ({ batchFiles: batchFiles.map((f) => (f.path === path ? { ...f, thumb } : f)) })),
      // Storage first: a failed write raises and leaves the store as it was.
      setPresets: (next) => {
        const ids = new Set(next.map((p) => p.id));
        const selected = get().selectedIds.filter((id) => ids.has(id));
        storage.setItem(PRESETS_KEY, JSON.stringify(next));
        storage.setItem(SELECTED_KEY, JSON.stringify(selected));
        set({ presets: next, selectedIds: selected });
      },
      toggleSelected: (id) => {
        const current = get().selectedIds;
        const next = current.includes(id) ? current.filter((s) => s !== id) : [...current, id];
        storage.setItem(SELECTED_KEY, JSON.stringify(next));
        set({ selectedIds: next });
      },
      setOutDir: (outDir) => set({ outDir }),

      setKsStatus: (connection) => set(connectionFields(connection)),
      setKsWorkspaceId: (id) => {
        if (!isWorkspaceMember(get().ksStatus, id)) return false;
        saveWorkspace(storage, id);
        set({ ksWorkspaceId: id });
        return true;
      },
      refreshKsConnection: async () => {
        generation += 1;
        const mine = generation;
        set({ ksConnectionLoading: true, ksConnectionError: null });
        try {
          const status = await env.ksAccount(true);
          if (mine === generation) get().setAccount(status);
        } catch (err) {
          if (mine === generation) set({ ksConnectionLoading: false, ksConnectionError: errText(err) });
        }
      },
      setAccount: (status) => set({ ...connectionFields(toKsStatus(status)), account: status }),
      setAccountSigningIn: (accountSigningIn) => set({ accountSigningIn }),

      openFinish: (request) => set(({ finish }) => ({ finish: { request, nonce: finish.nonce + 1 } })),
      closeFinish: () => set(({ finish }) => ({ finish: { request: null, nonce: finish.nonce } })),
    };
  });
}

type AppStore = ReturnType<typeof createAppStore>;
let created: AppStore | undefined;
const theStore = (): AppStore => (created ??= createAppStore());

/**
 * The application store, made at its first use: the UI's texts it copies (the
 * built-in presets' names) are then in the settled language, which the entry
 * script settles before anything renders.
 */
export const useStore: AppStore = Object.assign(
  ((...args: Parameters<AppStore>) => theStore()(...args)) as AppStore,
  {
    getState: () => theStore().getState(),
    getInitialState: () => theStore().getInitialState(),
    setState: ((...args: Parameters<AppStore['setState']>) => theStore().setState(...args)) as AppStore['setState'],
    subscribe: (listener: Parameters<AppStore['subscribe']>[0]) => theStore().subscribe(listener),
  },
);

/** Whether the store has been made yet. */
export const storeCreated = () => created !== undefined;
