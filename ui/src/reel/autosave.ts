// Autosave of the reel view: a check every 400 ms saves 900 ms after the last
// edit, or 6 s after the first unsaved one while edits keep coming.
import type { DesignDocument, SaveResult, StorageTarget } from '../project';

export const CHECK_MS = 400;
export const QUIET_MS = 900;
export const LONGEST_WAIT_MS = 6000;
export const RETRY_MS = 15000;

export interface ReelStoreFacts {
  projectPath: string | null;
  cloud: boolean;
  platform: string;
}

export interface ReelAutosaveEnv {
  now(): number;
  insideShell(): boolean;
  persist(document: DesignDocument, target: StorageTarget): Promise<SaveResult>;
  /** Where the project lived when the view opened. */
  facts(): ReelStoreFacts;
  appProjectsDir(): Promise<string | null>;
  targetKind(facts: ReelStoreFacts & { appProjectsDir: string | null }): 'app' | 'file';
  /** The saved JSON (and path) into the store; false when this view no longer owns the store's design. */
  intoStore(json: string, path: string | null): void;
  announceProjectsChanged(): void;
  trackSave<T>(save: Promise<T>): Promise<T>;
  /** Resolves when the save queue has written everything it was given. */
  idle(): Promise<void>;
  toast(text: string): void;
  text(key: string, params?: Record<string, unknown>): string;
  errorText(error: unknown): string;
}

export interface ReelAutosave {
  /** Call after every change of the present document. */
  edited(document: DesignDocument): void;
  /** The document counts as saved (opening, or what a save wrote). */
  markSaved(document: DesignDocument): void;
  /** One check of the schedule; the interval calls it. */
  tick(): Promise<void>;
  /** Saves now unless already saved; true when nothing is left unsaved. */
  flush(): Promise<boolean>;
  /** Starts the checks; the answer stops them. */
  start(): () => void;
  /** The view is closing: the store keeps the document and an unsaved one is saved in the background. */
  leave(): void;
  dirty(): boolean;
}

export function createReelAutosave(initial: DesignDocument, env: ReelAutosaveEnv): ReelAutosave {
  let present = initial;
  let saved: DesignDocument | null = initial;
  let lastEdit = 0;
  let firstUnsaved = 0;
  let running: Promise<boolean> | null = null;
  let retryAt = 0;
  let failedShown = false;
  let recoveryShown = false;
  let savedPath: string | null = null;
  let left = false;
  const opened = env.facts();

  const dirty = () => present !== saved;

  async function target(): Promise<StorageTarget> {
    const projectPath = savedPath ?? opened.projectPath;
    const kind = env.targetKind({ ...opened, projectPath, appProjectsDir: await env.appProjectsDir() });
    return kind === 'file' && projectPath ? { kind: 'file', path: projectPath } : { kind: 'app' };
  }

  async function report(result: SaveResult, document: DesignDocument): Promise<void> {
    if (result.status === 'saved') {
      failedShown = false;
      retryAt = 0;
      savedPath = result.path;
      env.intoStore(await result.json(), result.path);
      if (result.target === 'app') env.announceProjectsChanged();
      return;
    }
    if (result.status === 'recovered') {
      if (!recoveryShown) {
        recoveryShown = true;
        env.toast(
          result.reason === 'changedOnDisk'
            ? env.text('reel.save.changedOutside', { title: document.title })
            : env.text('reel.save.recovered'),
        );
      }
      return;
    }
    retryAt = env.now() + RETRY_MS;
    if (!failedShown) {
      failedShown = true;
      env.toast(env.text('reel.save.failed', { error: env.errorText(result.error) }));
    }
  }

  function save(): Promise<boolean> {
    const document = present;
    const job = (async () => {
      if (!env.insideShell()) {
        env.intoStore(JSON.stringify(document), null);
        saved = document;
        firstUnsaved = 0;
        return true;
      }
      const result = await env.trackSave(target().then((t) => env.persist(document, t)));
      await report(result, document);
      if (result.status === 'failed') return false;
      // Edits made while it was written stay unsaved, counted from the first of them.
      saved = document;
      firstUnsaved = present === document ? 0 : lastEdit;
      return present === document;
    })();
    running = job;
    const clear = () => {
      if (running === job) running = null;
    };
    job.then(clear, clear);
    return job;
  }

  return {
    edited(document) {
      present = document;
      if (!dirty()) return;
      const now = env.now();
      lastEdit = now;
      if (!firstUnsaved) firstUnsaved = now;
    },
    markSaved(document) {
      saved = document;
      present = document;
      firstUnsaved = 0;
    },
    async tick() {
      if (running || !dirty() || left) return;
      const now = env.now();
      if (now < retryAt) return;
      if (now - lastEdit >= QUIET_MS || (firstUnsaved && now - firstUnsaved >= LONGEST_WAIT_MS)) await save();
    },
    async flush() {
      if (running) await running.catch(() => false);
      if (!dirty()) {
        env.intoStore(JSON.stringify(present), savedPath);
        await env.idle();
        return true;
      }
      return save();
    },
    start() {
      const timer = setInterval(() => void this.tick(), CHECK_MS);
      return () => clearInterval(timer);
    },
    leave() {
      if (left) return;
      left = true;
      env.intoStore(JSON.stringify(present), savedPath);
      if (dirty()) void save();
    },
    dirty,
  };
}
