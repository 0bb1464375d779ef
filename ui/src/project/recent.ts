// The last six project files opened or saved outside the application's store,
// and the small path helpers the views share.
import { sandboxKeepAccess } from '../ipc/commands';
import { insideShell } from '../platform';
import { pageStorage, readJson, writeQuietly, type KeyValueStorage } from '../store/storage';
import { IMAGE_ENDINGS } from '../routing/pathClasses';

export const RECENT_PROJECTS_KEY = 'pxm_recent_projects';
export const RECENT_PROJECTS_MAX = 6;

export interface RecentProject {
  path: string;
  name: string;
  at: number;
}

// The last non-empty piece between "/" and "\", else the path itself.
export function recentBaseName(path: string): string {
  const pieces = path.split(/[/\\]/).filter((p) => p !== '');
  return pieces.length > 0 ? pieces[pieces.length - 1] : path;
}

function normaliseEntry(value: unknown): RecentProject | null {
  if (typeof value === 'string') return value.trim() ? { path: value, name: recentBaseName(value), at: 0 } : null;
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return null;
  const { path, name, at } = value as Record<string, unknown>;
  if (typeof path !== 'string' || !path.trim()) return null;
  return {
    path,
    name: typeof name === 'string' && name.trim() ? name.trim() : recentBaseName(path),
    at: typeof at === 'number' && Number.isFinite(at) && at >= 0 ? at : 0,
  };
}

export function normaliseRecentProjects(stored: unknown): RecentProject[] {
  if (!Array.isArray(stored)) return [];
  const seen = new Set<string>();
  const out: RecentProject[] = [];
  for (const item of stored) {
    if (out.length >= RECENT_PROJECTS_MAX) break;
    const entry = normaliseEntry(item);
    if (!entry || seen.has(entry.path)) continue;
    seen.add(entry.path);
    out.push(entry);
  }
  return out;
}

export function readRecentProjects(storage: KeyValueStorage = pageStorage()): RecentProject[] {
  try {
    return normaliseRecentProjects(readJson(storage, RECENT_PROJECTS_KEY));
  } catch {
    return [];
  }
}

function store(storage: KeyValueStorage, list: RecentProject[]): void {
  writeQuietly(storage, RECENT_PROJECTS_KEY, JSON.stringify(list));
}

export function addRecentProject(path: string, storage: KeyValueStorage = pageStorage(), now = Date.now()): RecentProject[] {
  const current = readRecentProjects(storage);
  if (!path.trim()) return current;
  const list = [{ path, name: recentBaseName(path), at: now }, ...current.filter((r) => r.path !== path)].slice(
    0,
    RECENT_PROJECTS_MAX,
  );
  store(storage, list);
  if (insideShell()) sandboxKeepAccess([path]).catch(() => {});
  return list;
}

export function removeRecentProject(path: string, storage: KeyValueStorage = pageStorage()): RecentProject[] {
  const current = readRecentProjects(storage);
  const list = path.trim() ? current.filter((r) => r.path !== path) : current;
  store(storage, list);
  return list;
}

export function isImagePath(path: string): boolean {
  const dot = path.lastIndexOf('.');
  return dot >= 0 && IMAGE_ENDINGS.includes(path.slice(dot + 1).toLowerCase());
}

export function pathFileName(path: string): string {
  return path.slice(path.lastIndexOf('/') + 1);
}

export function pathStem(path: string): string {
  const name = pathFileName(path);
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(0, dot) : name;
}

export function pathFolder(path: string): string {
  const slash = path.lastIndexOf('/');
  return slash > 0 ? path.slice(0, slash) : '/';
}
