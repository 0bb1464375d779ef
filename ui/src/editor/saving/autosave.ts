// The editor's saving: an autosave that writes a short while after the person
// stops working (and at once when the design is left or the application
// quits), and the explicit save with its conflict question. Both hand the
// design to the project save queue, which picks the file or the application's
// own store, guards files by their stamps and keeps what it cannot write as a
// recovery draft.
import {
  designSignature,
  documentJson,
  documentJsonSliced,
  sameSignature,
  storageTargetKind,
  type DesignDocument,
  type ProjectSaveQueue,
  type SaveResult,
  type SavedJson,
  type SignatureParts,
  type StorageTarget,
} from '../../project';
import { copyFileName } from './fileNames';

export const AUTOSAVE_TICK_MS = 700;
export const AUTOSAVE_IDLE_MS = 1400;
export const AUTOSAVE_LONGEST_MS = 10_000;
export const AUTOSAVE_PAUSE_MS = 15_000;

/** What the controller needs of the editor session. */
export interface AutosaveAdapter {
  signatureInput(): SignatureParts;
  capture(full: boolean): DesignDocument | null;
  /** The same design taken at the call, its new thumbnail made off the page's thread. */
  captureForSave?(full: boolean): Promise<DesignDocument | null>;
  /** A canvas exists and no page switch, export or muted history is under way. */
  canCapture(): boolean;
  /** Ends text editing in the canvas. */
  settle(): void;
  /** The editor has opened its design. */
  ready(): boolean;
  /** The session's own saved mark follows the controller's. */
  markedSaved?(): void;
}

export interface StoreFacts {
  projectPath: string | null;
  projectJson: string | null;
  /** Changes with every setting of the text: compared instead of it (a hundred megabytes with photos inline). */
  projectRevision: number;
  cloudProject: unknown;
  platform: string;
}

/** What the controller needs of the application around the editor. */
export interface AutosaveEnv {
  queue: Pick<ProjectSaveQueue, 'persist' | 'bindFile' | 'clearOwnDraft' | 'idle'>;
  now(): number;
  /** Autosaving runs only inside the desktop application. */
  insideShell(): boolean;
  appProjectsDir(): Promise<string | null>;
  /** The application store's fields, or null while its editor is another session. */
  storeFacts(): StoreFacts | null;
  /** Writes into the store (only called while its editor is this session). */
  setStoreProject(path: string | null, json: string, title: string): void;
  toast(text: string): void;
  text(key: string, params?: Record<string, string | number>): string;
  errorText(error: string): string;
  announceProjectsChanged(): void;
  trackSave<T>(save: Promise<T>): Promise<T>;
  retireLocalProject(id: string): Promise<unknown>;
  /** The conflict question; true replaces the file, false saves a copy. */
  askReplace(title: string): Promise<boolean>;
  /** A save dialog for the copy; null when cancelled. */
  chooseCopyPath(defaultName: string): Promise<string | null>;
}

export interface ExplicitSave {
  path: string;
  /** The saved JSON text with its images embedded, made when asked for. */
  json: SavedJson;
  /** The captured document as JSON text (its images as the session holds them). */
  liveJson: string;
  target: 'app' | 'file';
  copy: boolean;
  document: DesignDocument;
}

type MessageKind = 'unresolved' | 'changed' | 'recovered' | 'failed';

export interface AutosaveController {
  markSaved(): void;
  isDirty(): boolean;
  flush(): Promise<boolean>;
  save(saveAsPath?: string): Promise<ExplicitSave | null>;
  /** The session's view goes: the design is kept in the store and saved in the background. */
  leave(): void;
  /** Starts the 700 ms tick; answers the stopper. */
  start(): () => void;
  /** One tick, for tests and for the timer. */
  tick(): Promise<void>;
  /** The remembered project path and cloud flag. */
  facts(): { projectPath: string | null; cloud: boolean };
  /** The path a later save goes to (a cloud conflict copy, a save-as). */
  rememberPath(path: string | null, cloud?: boolean): void;
}

export function createAutosave(adapter: AutosaveAdapter, env: AutosaveEnv): AutosaveController {
  let saved: unknown[] | null = null;
  let lastSeen: unknown[] | null = null;
  let lastChange = 0;
  let firstChange = 0;
  let busy = false;
  let running: Promise<unknown> | null = null;
  let retryNotBefore = 0;
  const shown = new Set<MessageKind>();
  let live = true;
  // The design this session last put into the store, and the store's revision just after.
  let handed: { sig: unknown[]; revision: number } | null = null;
  const initial = env.storeFacts();
  let remembered = { projectPath: initial?.projectPath ?? null, cloud: !!initial?.cloudProject };

  const signature = () => designSignature(adapter.signatureInput());
  const captureForSave = (full: boolean) => (adapter.captureForSave ? adapter.captureForSave(full) : Promise.resolve(adapter.capture(full)));

  function facts(): { projectPath: string | null; cloud: boolean } {
    const store = live ? env.storeFacts() : null;
    if (store) remembered = { projectPath: store.projectPath, cloud: !!store.cloudProject };
    return remembered;
  }

  async function currentTarget(): Promise<StorageTarget> {
    const { projectPath, cloud } = facts();
    const kind = storageTargetKind({
      platform: env.storeFacts()?.platform ?? 'linux',
      cloud,
      projectPath,
      appProjectsDir: await env.appProjectsDir(),
    });
    return kind === 'app' || !projectPath ? { kind: 'app' } : { kind: 'file', path: projectPath };
  }

  function takeSaved(sig: unknown[]): void {
    saved = sig;
    firstChange = 0;
    adapter.markedSaved?.();
  }

  function show(kind: MessageKind, text: string): void {
    if (shown.has(kind)) return;
    shown.add(kind);
    env.toast(text);
  }

  function report(result: SaveResult, title: string): void {
    if (result.status !== 'failed' && result.unresolved > 0) {
      show(
        'unresolved',
        result.unresolved === 1
          ? env.text('editor.autosave.imageUnreadableOne')
          : env.text('editor.autosave.imageUnreadableMany', { n: result.unresolved }),
      );
    }
    if (result.status === 'recovered') {
      if (result.reason === 'changedOnDisk') show('changed', env.text('editor.autosave.changedOutside', { title }));
      else show('recovered', env.text('editor.autosave.writeFailed'));
    } else if (result.status === 'failed') {
      show('failed', env.text('editor.autosave.failed', { error: env.errorText(result.error) }));
    } else {
      shown.delete('failed');
    }
  }

  /**
   * Puts the captured JSON (and a saved path) into the store unless it already holds both. The texts are never
   * compared: the store's is still this session's when its revision is the one left, and equal when the design's
   * signature is.
   */
  function intoStore(json: string, document: DesignDocument, sig: unknown[], path?: string): number | null {
    const store = env.storeFacts();
    if (!store) return null;
    const nextPath = path ?? store.projectPath;
    const same = handed !== null && handed.revision === store.projectRevision && sameSignature(sig, handed.sig);
    if (nextPath !== store.projectPath || !same) {
      env.setStoreProject(nextPath, json, document.title);
      const revision = env.storeFacts()?.projectRevision;
      handed = revision === undefined ? null : { sig, revision };
    }
    return handed?.revision ?? null;
  }

  function persist(document: DesignDocument, target: StorageTarget, force = false): Promise<SaveResult> {
    return env.trackSave(env.queue.persist(document, target, force ? { force: true } : {}));
  }

  async function write(full: boolean): Promise<boolean> {
    const sig = signature();
    const document = await captureForSave(full);
    if (!document) return true;
    const target = await currentTarget();
    const result = await persist(document, target);
    report(result, document.title);
    if (result.status === 'failed') {
      retryNotBefore = env.now() + AUTOSAVE_PAUSE_MS;
      return false;
    }
    takeSaved(sig);
    // A design left meanwhile put its newer state into the store itself.
    const json = await documentJsonSliced(document);
    if (live) intoStore(json, document, sig, result.status === 'saved' ? result.path : undefined);
    if (result.status === 'saved' && result.target === 'app') env.announceProjectsChanged();
    return true;
  }

  /** Runs `work` with the busy flag; later callers can wait for it. */
  async function exclusive<T>(work: () => Promise<T>): Promise<T> {
    busy = true;
    const run = work();
    running = run;
    try {
      return await run;
    } finally {
      busy = false;
      if (running === run) running = null;
    }
  }

  async function tick(): Promise<void> {
    if (busy || !live || !adapter.ready() || !env.insideShell() || !adapter.canCapture()) return;
    const sig = signature();
    if (sameSignature(sig, saved)) {
      firstChange = 0;
      return;
    }
    const now = env.now();
    if (!sameSignature(sig, lastSeen)) {
      lastSeen = sig;
      lastChange = now;
      if (firstChange === 0) firstChange = now;
    }
    if (now < retryNotBefore) return;
    if (now - lastChange >= AUTOSAVE_IDLE_MS || now - firstChange >= AUTOSAVE_LONGEST_MS) {
      await exclusive(() => write(true));
    }
  }

  async function flush(): Promise<boolean> {
    if (!adapter.ready()) return true;
    while (running) await running.catch(() => undefined);
    adapter.settle();
    if (sameSignature(signature(), saved)) {
      await env.queue.idle();
      return true;
    }
    return exclusive(() => write(adapter.canCapture()));
  }

  async function save(saveAsPath?: string): Promise<ExplicitSave | null> {
    while (running) await running.catch(() => undefined);
    return exclusive(() => explicitSave(saveAsPath));
  }

  async function explicitSave(saveAsPath?: string): Promise<ExplicitSave | null> {
    adapter.settle();
    const sig = signature();
    const document = await captureForSave(true);
    if (!document) return null;
    const previous = await currentTarget();
    let target: StorageTarget = previous;
    if (saveAsPath) {
      env.queue.bindFile(saveAsPath, null);
      target = { kind: 'file', path: saveAsPath };
    }
    let result = await persist(document, target);
    let conflictCopy = false;
    if (result.status === 'recovered' && result.reason === 'changedOnDisk') {
      if (await env.askReplace(document.title)) {
        result = await persist(document, target, true);
      } else {
        const path = await env.chooseCopyPath(copyFileName(document.title));
        if (!path) {
          env.toast(env.text('editor.autosave.nothingOverwritten'));
          takeSaved(sig);
          return null;
        }
        env.queue.bindFile(path, null);
        target = { kind: 'file', path };
        conflictCopy = true;
        result = await persist(document, target);
      }
    }
    const liveJson = await documentJsonSliced(document);
    if (result.status !== 'saved') {
      report(result, document.title);
      if (result.status === 'recovered') {
        takeSaved(sig);
        intoStore(liveJson, document, sig);
      }
      return null;
    }
    const { cloud, projectPath } = facts();
    if (saveAsPath && cloud) {
      report(result, document.title);
      env.announceProjectsChanged();
      return { path: result.path, json: result.json, liveJson, target: result.target, copy: true, document };
    }
    takeSaved(sig);
    shown.clear();
    report(result, document.title);
    const moved = previous.kind !== target.kind || (previous.kind === 'file' && target.kind === 'file' && previous.path !== target.path);
    if (moved) await env.queue.clearOwnDraft(document.id, previous);
    if (previous.kind === 'app' && target.kind === 'file' && saveAsPath && !conflictCopy && projectPath) {
      await env.retireLocalProject(document.id).catch(() => undefined);
    }
    remembered = { projectPath: result.path, cloud: remembered.cloud };
    env.announceProjectsChanged();
    return { path: result.path, json: result.json, liveJson, target: result.target, copy: false, document };
  }

  function leave(): void {
    if (!live) return;
    if (!adapter.ready()) {
      live = false;
      return;
    }
    adapter.settle();
    const sig = signature();
    // Unchanged, with the store already showing another design: nothing would be kept or saved, and
    // a full capture of a large design costs the next design's open a few hundred ms.
    if (sameSignature(sig, saved) && !env.storeFacts()) {
      live = false;
      return;
    }
    const document = adapter.capture(adapter.canCapture());
    const json = document ? documentJson(document) : null;
    const left = json !== null && document ? intoStore(json, document, sig) : null;
    const targetFacts = facts();
    live = false;
    if (!document || sameSignature(sig, saved)) return;
    const stillOurs = () => {
      const store = env.storeFacts();
      return store !== null && left !== null && store.projectRevision === left;
    };
    void env.trackSave(
      (async () => {
        const kind = storageTargetKind({
          platform: env.storeFacts()?.platform ?? 'linux',
          cloud: targetFacts.cloud,
          projectPath: targetFacts.projectPath,
          appProjectsDir: await env.appProjectsDir(),
        });
        const target: StorageTarget = kind === 'app' || !targetFacts.projectPath ? { kind: 'app' } : { kind: 'file', path: targetFacts.projectPath };
        const result = await env.queue.persist(document, target);
        report(result, document.title);
        if (result.status !== 'saved') return;
        if (stillOurs() && json !== null) env.setStoreProject(result.path, json, document.title);
        if (result.target === 'app') env.announceProjectsChanged();
      })(),
    );
  }

  function start(): () => void {
    const timer = setInterval(() => void tick(), AUTOSAVE_TICK_MS);
    return () => clearInterval(timer);
  }

  return {
    markSaved: () => takeSaved(signature()),
    isDirty: () => !sameSignature(signature(), saved),
    flush,
    save,
    leave,
    start,
    tick,
    facts,
    rememberPath(path, cloud) {
      remembered = { projectPath: path, cloud: cloud ?? remembered.cloud };
    },
  };
}
