// Interim project file helpers; the local projects subsystem's save controller and cloud opening replace them.
import type { DesignDocument } from '../project';
import { getProjectSyncState as readSyncState, projectFileStamp } from '../ipc/commands';
import type { FileStamp, LocalCloudState } from '../ipc/types';
import { pageStorage, readJson, writeQuietly } from '../store/storage';

// The project file the guarded saves compare against, with its stamp at opening.
export interface BoundProject {
  path: string;
  stamp: FileStamp | null;
  backedUp: boolean;
  conflict: boolean;
}

let bound: BoundProject | null = null;

export async function bindProjectFile(path: string): Promise<FileStamp | null> {
  let stamp: FileStamp | null = null;
  try {
    stamp = await projectFileStamp(path);
  } catch {
    stamp = null;
  }
  bound = { path, stamp, backedUp: false, conflict: false };
  return stamp;
}

export function boundProject(): BoundProject | null {
  return bound;
}

export const RECENT_KEY = 'pxm_recent_projects';
const RECENT_MAX = 6;

export interface RecentProject {
  path: string;
  name: string;
  at: number;
}

export function addRecentProject(path: string, storage = pageStorage(), now = Date.now()): void {
  if (!path.trim()) return;
  const stored = readJson(storage, RECENT_KEY);
  const list = Array.isArray(stored)
    ? (stored as RecentProject[]).filter((r) => typeof r === 'object' && r !== null && r.path !== path)
    : [];
  const name = path.slice(path.lastIndexOf('/') + 1);
  writeQuietly(storage, RECENT_KEY, JSON.stringify([{ path, name, at: now }, ...list].slice(0, RECENT_MAX)));
}

export async function getProjectSyncState(id: string): Promise<LocalCloudState | null> {
  return readSyncState(id);
}

export interface OpenedCloudProject {
  path: string;
  json: string;
  document: DesignDocument;
  cloud: { id: string; workspaceId: string; revision: number; updatedAt: string } | null;
  source: 'local' | 'remote';
}

// Fetching a cloud copy must first keep any unsynced local copy as a recovery
// draft; until that road exists the link opens nothing rather than risk it.
export async function openCloudProject(_id: string, _workspaceId: string): Promise<OpenedCloudProject> {
  throw 'err.internal: not available yet';
}
