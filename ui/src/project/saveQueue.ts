// The one road from an open design to disk: saves of one design run strictly
// one after another, calls made while one waits collapse into it, file saves
// are guarded by stamps and a first backup, and a save that cannot be done
// becomes a recovery draft.
import { appProjectsDir } from '../ipc/commands';
import type { FileStamp, LocalSave, RecoveryMeta } from '../ipc/types';
import type { DesignDocument } from './model';

export type StorageTarget = { kind: 'app' } | { kind: 'file'; path: string };

export interface SaveOptions {
  /** Skips the stamp check and any known conflict. */
  force?: boolean;
}

export type RecoveryReason = 'changedOnDisk' | 'writeFailed' | 'replacedByCloud';

/** The saved JSON text with every image embedded, made when first asked for. */
export type SavedJson = () => Promise<string>;

export type SaveResult =
  | { status: 'saved'; target: 'app' | 'file'; path: string; json: SavedJson; stamp: FileStamp; unresolved: number }
  | { status: 'recovered'; reason: 'changedOnDisk' | 'writeFailed'; json: SavedJson; error: string; unresolved: number }
  | { status: 'failed'; error: string };

/** A design ready to be written: its images gathered, its embedded text made on demand. */
export interface EmbeddedSave {
  unresolved: number;
  json: SavedJson;
}

export interface FileBinding {
  stamp: FileStamp | null;
  backedUp: boolean;
  conflict: boolean;
}

export interface SaveIo {
  embed(document: DesignDocument): Promise<EmbeddedSave>;
  appPath(id: string): Promise<string | null>;
  saveLocal(save: EmbeddedSave, id: string, expectedStamp: FileStamp | null): Promise<LocalSave>;
  saveChecked(save: EmbeddedSave, path: string, expectedStamp: FileStamp | null): Promise<FileStamp>;
  backup(path: string, id: string): Promise<unknown>;
  recoveryWrite(id: string, json: string, meta: RecoveryMeta): Promise<unknown>;
  recoveryClear(id: string): Promise<unknown>;
  now(): number;
}

export interface ProjectSaveQueue {
  persist(document: DesignDocument, target: StorageTarget, options?: SaveOptions): Promise<SaveResult>;
  bindFile(path: string, stamp: FileStamp | null): void;
  isBound(path: string): boolean;
  hasConflict(path: string): boolean;
  clearOwnDraft(designId: string, target: StorageTarget): Promise<void>;
  idle(): Promise<void>;
}

export const CHANGED_ON_DISK = 'projErr.changedOnDisk';

// Error keys are compared through their text form.
export function errorText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

// Two 32-bit accumulators over the UTF-16 code units; 16 lower-case hex digits.
export function idHash64(text: string): string {
  let first = 2166136261;
  let second = (16777619 ^ text.length) >>> 0;
  for (let r = 0; r < text.length; r++) {
    const c = text.charCodeAt(r);
    first = Math.imul(first ^ c, 16777619) >>> 0;
    second = Math.imul(second ^ c ^ (r & 255), 1540483477) >>> 0;
  }
  return first.toString(16).padStart(8, '0') + second.toString(16).padStart(8, '0');
}

const SAFE_DRAFT_ID = /^[A-Za-z0-9_-]{1,60}$/;

// Always within the native id rule: at most 60 + 2 + 16 characters.
export function draftId(designId: string, filePath?: string): string {
  const base = SAFE_DRAFT_ID.test(designId) ? designId : `d${idHash64(designId)}`;
  return filePath === undefined ? base : `${base}-f${idHash64(filePath)}`;
}

function withSlash(folder: string): string {
  return folder.endsWith('/') ? folder : `${folder}/`;
}

export interface TargetFacts {
  platform: string;
  cloud: unknown;
  projectPath: string | null | undefined;
  appProjectsDir: string | null | undefined;
}

export function storageTargetKind({ platform, cloud, projectPath, appProjectsDir: dir }: TargetFacts): 'app' | 'file' {
  if (platform === 'ios' || platform === 'android') return 'app';
  if (cloud || !projectPath) return 'app';
  if (dir && projectPath.startsWith(withSlash(dir))) return 'app';
  return 'file';
}

export interface DraftFacts {
  projectPath: string | null | undefined;
  baseStamp: FileStamp | null | undefined;
  legacy?: boolean;
  savedAt: number;
  reason: string | null | undefined;
}

export interface DraftTargetState {
  fileStamp: FileStamp | null;
  appCopyUpdatedAt: number | null;
}

// "attach": the restored design keeps its id and target; "detach": it becomes a new design.
export function draftRestoreMode(draft: DraftFacts, state: DraftTargetState): 'attach' | 'detach' {
  if (draft.legacy || draft.reason === 'replacedByCloud') return 'detach';
  if (draft.projectPath) {
    return draft.baseStamp && state.fileStamp && draft.baseStamp === state.fileStamp ? 'attach' : 'detach';
  }
  return state.appCopyUpdatedAt !== null && state.appCopyUpdatedAt > draft.savedAt ? 'detach' : 'attach';
}

interface Job {
  document: DesignDocument;
  target: StorageTarget;
  force: boolean;
  result: Promise<SaveResult>;
  settle(result: SaveResult): void;
}

export function createProjectSaveQueue(io: SaveIo): ProjectSaveQueue {
  const bindings = new Map<string, FileBinding>();
  const waiting = new Map<string, Job>(); // queued, not started, per design id
  const tails = new Map<string, Promise<void>>(); // the last save of each design
  const ownDrafts = new Set<string>();
  let active = 0;
  let idleWaiters: (() => void)[] = [];

  const saved = (target: 'app' | 'file', path: string, save: EmbeddedSave, stamp: FileStamp): SaveResult => ({
    status: 'saved',
    target,
    path,
    json: save.json,
    stamp,
    unresolved: save.unresolved,
  });

  async function recover(
    id: string,
    save: EmbeddedSave,
    projectPath: string | null,
    baseStamp: FileStamp | null,
    reason: 'changedOnDisk' | 'writeFailed',
    error: string,
  ): Promise<SaveResult> {
    try {
      await io.recoveryWrite(id, await save.json(), { savedAt: io.now(), projectPath, baseStamp, reason });
    } catch {
      return { status: 'failed', error };
    }
    ownDrafts.add(id);
    return { status: 'recovered', reason, json: save.json, error, unresolved: save.unresolved };
  }

  async function dropOwnDraft(id: string): Promise<void> {
    if (!ownDrafts.delete(id)) return;
    try {
      await io.recoveryClear(id);
    } catch {
      // a draft that stays behind is offered on the start screen
    }
  }

  async function writeApp(document: DesignDocument, save: EmbeddedSave, force: boolean): Promise<SaveResult> {
    const id = draftId(document.id);
    let path: string | null = null;
    try {
      path = await io.appPath(document.id);
    } catch {
      path = null;
    }
    const known = path !== null ? bindings.get(path) : undefined;
    if (path !== null && known?.conflict && !force)
      return recover(id, save, path, known.stamp, 'changedOnDisk', CHANGED_ON_DISK);
    const expected = force ? null : (known?.stamp ?? null);
    let answer: LocalSave;
    try {
      answer = await io.saveLocal(save, document.id, expected);
    } catch (e) {
      const error = errorText(e);
      if (error === CHANGED_ON_DISK && path !== null) {
        let binding = bindings.get(path);
        if (!binding) bindings.set(path, (binding = { stamp: null, backedUp: true, conflict: false }));
        binding.conflict = true;
        return recover(id, save, path, binding.stamp, 'changedOnDisk', error);
      }
      return recover(id, save, null, null, 'writeFailed', error);
    }
    bindings.set(answer.path, { stamp: answer.stamp, backedUp: true, conflict: false });
    await dropOwnDraft(id);
    return saved('app', answer.path, save, answer.stamp);
  }

  async function writeFile(
    document: DesignDocument,
    path: string,
    save: EmbeddedSave,
    force: boolean,
  ): Promise<SaveResult> {
    const id = draftId(document.id, path);
    let binding = bindings.get(path);
    if (!binding) bindings.set(path, (binding = { stamp: null, backedUp: false, conflict: false }));
    if (binding.conflict && !force)
      return recover(id, save, path, binding.stamp, 'changedOnDisk', CHANGED_ON_DISK);
    if (!binding.backedUp) {
      try {
        await io.backup(path, id);
        binding.backedUp = true;
      } catch (e) {
        return recover(id, save, path, binding.stamp, 'writeFailed', errorText(e));
      }
    }
    let stamp: FileStamp;
    try {
      stamp = await io.saveChecked(save, path, force ? null : binding.stamp);
    } catch (e) {
      const error = errorText(e);
      const conflict = error === CHANGED_ON_DISK;
      if (conflict) binding.conflict = true;
      return recover(id, save, path, binding.stamp, conflict ? 'changedOnDisk' : 'writeFailed', error);
    }
    binding.stamp = stamp;
    binding.conflict = false;
    await dropOwnDraft(id);
    return saved('file', path, save, stamp);
  }

  async function write(job: Job): Promise<SaveResult> {
    let embedded: EmbeddedSave;
    try {
      embedded = await io.embed(job.document);
    } catch (e) {
      return { status: 'failed', error: errorText(e) };
    }
    return job.target.kind === 'app'
      ? writeApp(job.document, embedded, job.force)
      : writeFile(job.document, job.target.path, embedded, job.force);
  }

  function finished(): void {
    active -= 1;
    if (active > 0) return;
    const waiters = idleWaiters;
    idleWaiters = [];
    for (const wake of waiters) wake();
  }

  function persist(document: DesignDocument, target: StorageTarget, options: SaveOptions = {}): Promise<SaveResult> {
    const id = document.id;
    const queued = waiting.get(id);
    if (queued) {
      queued.document = document;
      queued.target = target;
      queued.force = queued.force || !!options.force;
      return queued.result;
    }
    let settle!: (result: SaveResult) => void;
    const result = new Promise<SaveResult>((resolve) => (settle = resolve));
    const job: Job = { document, target, force: !!options.force, result, settle };
    waiting.set(id, job);
    active += 1;
    const run = (tails.get(id) ?? Promise.resolve()).then(async () => {
      // Started: later calls make a new job.
      if (waiting.get(id) === job) waiting.delete(id);
      let outcome: SaveResult;
      try {
        outcome = await write(job);
      } catch (e) {
        outcome = { status: 'failed', error: errorText(e) };
      }
      job.settle(outcome);
    });
    tails.set(id, run);
    void run.finally(() => {
      if (tails.get(id) === run) tails.delete(id);
      finished();
    });
    return result;
  }

  return {
    persist,
    bindFile(path, stamp) {
      bindings.set(path, { stamp, backedUp: false, conflict: false });
    },
    isBound: (path) => bindings.has(path),
    hasConflict: (path) => bindings.get(path)?.conflict === true,
    async clearOwnDraft(designId, target) {
      await dropOwnDraft(draftId(designId, target.kind === 'file' ? target.path : undefined));
    },
    idle() {
      if (active === 0) return Promise.resolve();
      return new Promise<void>((resolve) => idleWaiters.push(resolve));
    },
  };
}

let projectsDir: Promise<string | null> | null = null;

// Asked once per run; null when the folder is unknown.
export function appProjectsDirCached(): Promise<string | null> {
  projectsDir ??= appProjectsDir().then(
    (dir) => (typeof dir === 'string' && dir ? dir : null),
    () => null,
  );
  return projectsDir;
}

export async function appProjectPath(id: string): Promise<string | null> {
  const dir = await appProjectsDirCached();
  return dir === null ? null : `${dir.replace(/\/+$/, '')}/${id}.pixmora`;
}
