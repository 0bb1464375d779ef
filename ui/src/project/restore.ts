// Bringing a recovery draft back: onto its own design when nothing changed
// underneath it (attach), else as a new design (detach). The draft is removed
// only after the design was saved.
import { translate } from '../i18n';
import { getProjectSyncState, listLocalProjects, projectFileStamp, recoveryClear, recoveryRead } from '../ipc/commands';
import type { FileStamp, LocalCloudState, LocalProjectSummary, RecoveryInfo } from '../ipc/types';
import { projectSaveQueue } from './controller';
import { newDesignId, parseDesignDocument, type DesignDocument } from './model';
import {
  CHANGED_ON_DISK,
  appProjectsDirCached,
  draftRestoreMode,
  storageTargetKind,
  type ProjectSaveQueue,
  type StorageTarget,
} from './saveQueue';
import { announceProjectsChanged } from './unsaved';

export interface RestoredDraft {
  document: DesignDocument;
  path: string;
  json: string;
  cloud: ({ id: string } & LocalCloudState) | null;
  detached: boolean;
}

export interface RestoreEnv {
  read(id: string): Promise<string>;
  fileStamp(path: string): Promise<FileStamp | null>;
  listProjects(): Promise<LocalProjectSummary[]>;
  projectsDir(): Promise<string | null>;
  queue: ProjectSaveQueue;
  clear(id: string): Promise<unknown>;
  announce(): void;
  link(id: string): Promise<LocalCloudState | null>;
}

export const nativeRestoreEnv: RestoreEnv = {
  read: recoveryRead,
  fileStamp: projectFileStamp,
  listProjects: listLocalProjects,
  projectsDir: appProjectsDirCached,
  queue: projectSaveQueue,
  clear: recoveryClear,
  announce: announceProjectsChanged,
  link: getProjectSyncState,
};

const quietly = async <T>(call: () => Promise<T>, fallback: T): Promise<T> => {
  try {
    return await call();
  } catch {
    return fallback;
  }
};

export async function restoreRecoveryDraft(draft: RecoveryInfo, env: RestoreEnv = nativeRestoreEnv): Promise<RestoredDraft> {
  const text = await env.read(draft.id);
  let document = parseDesignDocument(text, draft.title || translate('work.doc.restored'));

  let fileStamp: FileStamp | null = null;
  let appCopyUpdatedAt: number | null = null;
  if (draft.projectPath) {
    fileStamp = await quietly(() => env.fileStamp(draft.projectPath!), null);
  } else {
    const stored = await quietly(() => env.listProjects(), [] as LocalProjectSummary[]);
    const copy = Array.isArray(stored) ? stored.find((p) => p.id === document.id) : undefined;
    appCopyUpdatedAt = copy && typeof copy.updatedAt === 'number' ? copy.updatedAt : null;
  }

  const mode = draftRestoreMode(draft, { fileStamp, appCopyUpdatedAt });
  if (mode === 'detach') {
    document = { ...document, id: newDesignId(), title: translate('work.doc.restoredCopy', { title: document.title }) };
  }

  let target: StorageTarget = { kind: 'app' };
  if (mode === 'attach' && draft.projectPath) {
    env.queue.bindFile(draft.projectPath, fileStamp);
    const dir = await quietly(() => env.projectsDir(), null);
    const kind = storageTargetKind({ platform: 'desktop', cloud: null, projectPath: draft.projectPath, appProjectsDir: dir });
    if (kind === 'file') target = { kind: 'file', path: draft.projectPath };
  }

  const result = await env.queue.persist(document, target);
  if (result.status === 'failed') throw result.error;
  if (result.status === 'recovered') throw CHANGED_ON_DISK;

  await quietly(() => env.clear(draft.id), null);
  env.announce();
  let cloud: RestoredDraft['cloud'] = null;
  if (mode === 'attach' && target.kind === 'app') {
    const link = await quietly(() => env.link(document.id), null);
    cloud = link ? { id: document.id, ...link } : null;
  }
  return { document, path: result.path, json: await result.json(), cloud, detached: mode === 'detach' };
}
