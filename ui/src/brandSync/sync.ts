// Brand profiles shared with a Kestro workspace: the full sync, pushes, share,
// unshare, conflict choices and logos. Every task runs through one serial
// runner and reads the kit from storage right before it changes it.
import { create } from 'zustand';
import { ksBrandKitCreate, ksBrandKitDelete, ksBrandKitUpdate, ksBrandKits, ksUpload } from '../ipc/commands';
import type { KitWrite } from '../ipc/types';
import {
  KIT_CHANGED_EVENT,
  loadBrandKit,
  saveBrandKit,
  type BrandProfile,
  type BrandProfiles,
  type WorkspaceKit,
} from '../library/brandProfiles';
import { importKestroMedia } from '../library/mediaLibrary';
import { kitBody, kitSignature, planKitSync, profileFromKit, readKitList, readWorkspaceKit, type KitBody, type WorkspaceRef } from './kits';

export const PUSH_DELAY_MS = 1200;
export const LOGO_TAG = 'logga';

export interface BrandSyncPorts {
  load(): BrandProfiles;
  save(kit: BrandProfiles): void;
  list(workspace: string): Promise<unknown>;
  create(workspace: string, body: KitBody): Promise<KitWrite>;
  update(workspace: string, kitId: string, body: KitBody, revision: number): Promise<KitWrite>;
  remove(workspace: string, kitId: string, revision: number): Promise<KitWrite>;
  uploadLogo(path: string, workspace: string): Promise<{ mediaId: string; url: string }>;
  downloadLogo(workspace: string, logo: { mediaId: string; url: string; name: string }): Promise<{ path: string; thumbnailPath?: string }>;
  now(): number;
}

export interface BrandSyncState {
  busy: boolean;
  unsupported: boolean;
  offline: boolean;
  error: string | null;
}

export const useBrandSyncState = create<BrandSyncState>(() => ({ busy: false, unsupported: false, offline: false, error: null }));

export type SyncStatus = 'synced' | 'unsupported' | 'offline' | 'error';
export interface BrandSyncResult {
  status: SyncStatus;
  added: number;
  updated: number;
  conflicts: number;
  detached: string[];
  error?: string;
}

export type WriteOutcome = 'synced' | 'conflict' | 'missing' | 'skipped';

// Failures travel as their key text ("ksErr.network", "ksErr.server: detail").
export function failureText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  return String(error);
}
const failureKey = (error: unknown) => failureText(error).split(':')[0].trim();

export function defaultPorts(): BrandSyncPorts {
  return {
    load: () => loadBrandKit(),
    save: (kit) => {
      saveBrandKit(kit);
      window.dispatchEvent(new Event(KIT_CHANGED_EVENT));
    },
    list: (workspace) => ksBrandKits(workspace),
    create: (workspace, body) => ksBrandKitCreate(workspace, body as never),
    update: (workspace, kitId, body, revision) => ksBrandKitUpdate(workspace, kitId, body as never, revision),
    remove: (workspace, kitId, revision) => ksBrandKitDelete(workspace, kitId, revision),
    async uploadLogo(path, workspace) {
      const r = await ksUpload(path, workspace, 'source');
      if (!r.mediaId) throw 'ksErr.server';
      return { mediaId: r.mediaId, url: r.url };
    },
    async downloadLogo(workspace, logo) {
      const [entry] = await importKestroMedia(workspace, [
        { id: logo.mediaId, kind: 'image', name: logo.name, url: logo.url, thumbUrl: null, width: null, height: null, tags: [LOGO_TAG], folder: null, createdAt: null, altText: null },
      ]);
      if (!entry) throw 'ksErr.server';
      return entry.thumbnailPath ? { path: entry.path, thumbnailPath: entry.thumbnailPath } : { path: entry.path };
    },
    now: () => Date.now(),
  };
}

// ---- the serial runner ---------------------------------------------------------------

let tail: Promise<unknown> = Promise.resolve();
let running = 0;

/** Runs a task after every task started before it has finished; "busy" while any is waiting or running. */
export function runBrandTask<T>(task: () => Promise<T>): Promise<T> {
  running++;
  useBrandSyncState.setState({ busy: true });
  const run = tail.then(task).finally(() => {
    if (--running === 0) useBrandSyncState.setState({ busy: false });
  });
  tail = run.catch(() => undefined);
  return run;
}

// ---- helpers on the stored kit ----------------------------------------------------------

function findProfile(ports: BrandSyncPorts, id: string): BrandProfile | undefined {
  return ports.load().profiles.find((p) => p.id === id);
}

function changeProfile(ports: BrandSyncPorts, id: string, change: (p: BrandProfile) => BrandProfile): void {
  const kit = ports.load();
  if (!kit.profiles.some((p) => p.id === id)) return;
  ports.save({ ...kit, profiles: kit.profiles.map((p) => (p.id === id ? change(p) : p)) });
}

function withoutLink(profile: BrandProfile): BrandProfile {
  const { source: _source, ...local } = profile;
  return local;
}

function markSynced(ports: BrandSyncPorts, id: string, kit: WorkspaceKit, signatureBefore: string): void {
  changeProfile(ports, id, (p) => {
    if (!p.source) return p;
    const { dirty: _d, conflict: _c, isDefault: _i, ...rest } = p.source;
    return {
      ...p,
      source: {
        ...rest,
        kitId: kit.id,
        revision: kit.revision,
        ...(kit.isDefault ? { isDefault: true as const } : {}),
        // An edit made while the request ran is still to be sent.
        ...(kitSignature(p) !== signatureBefore ? { dirty: true as const } : {}),
        syncedAt: ports.now(),
      },
    };
  });
}

function storeConflict(ports: BrandSyncPorts, id: string, kit: WorkspaceKit): void {
  changeProfile(ports, id, (p) => (p.source ? { ...p, source: { ...p.source, conflict: kit } } : p));
}

async function uploadLogos(ports: BrandSyncPorts, id: string, workspace: string): Promise<void> {
  const profile = findProfile(ports, id);
  for (const logo of profile?.logos ?? []) {
    if (!logo.path || logo.mediaId) continue;
    const { mediaId, url } = await ports.uploadLogo(logo.path, workspace);
    if (!mediaId) throw 'ksErr.server';
    changeProfile(ports, id, (p) => ({ ...p, logos: p.logos.map((l) => (l.id === logo.id ? { ...l, mediaId, url } : l)) }));
  }
}

/** Downloads logos of the workspace's profiles that have a media id but no file; failures leave them waiting. */
export async function downloadMissingLogos(ports: BrandSyncPorts, workspace: string, onlyProfileId?: string): Promise<void> {
  const linked = (p: BrandProfile) => p.source?.workspaceId === workspace && (onlyProfileId === undefined || p.id === onlyProfileId);
  const wanted: { profileId: string; mediaId: string; url: string; name: string }[] = [];
  for (const p of ports.load().profiles.filter(linked)) {
    for (const l of p.logos) {
      if (l.mediaId && l.url && !l.path && !wanted.some((w) => w.profileId === p.id && w.mediaId === l.mediaId))
        wanted.push({ profileId: p.id, mediaId: l.mediaId, url: l.url, name: l.name });
    }
  }
  for (const want of wanted) {
    try {
      const file = await ports.downloadLogo(workspace, { mediaId: want.mediaId, url: want.url, name: want.name });
      changeProfile(ports, want.profileId, (p) => ({
        ...p,
        logos: p.logos.map((l) =>
          l.mediaId === want.mediaId && !l.path ? { ...l, path: file.path, ...(file.thumbnailPath ? { thumbnailPath: file.thumbnailPath } : {}) } : l,
        ),
      }));
    } catch {
      // shown as waiting until a later sync fetches it
    }
  }
}

// ---- the operations ----------------------------------------------------------------

export async function createWorkspaceKit(ports: BrandSyncPorts, profileId: string): Promise<'synced' | 'skipped'> {
  const profile = findProfile(ports, profileId);
  if (!profile?.source || profile.source.kitId) return 'skipped';
  const workspace = profile.source.workspaceId;
  await uploadLogos(ports, profileId, workspace);
  const current = findProfile(ports, profileId) ?? profile;
  const signature = kitSignature(current);
  const answer = await ports.create(workspace, kitBody(current));
  const kit = answer?.status === 'synced' ? readWorkspaceKit(answer.kit) : null;
  if (!kit) throw 'ksErr.server';
  markSynced(ports, profileId, kit, signature);
  return 'synced';
}

export async function pushBrandProfile(ports: BrandSyncPorts, profileId: string): Promise<WriteOutcome> {
  const profile = findProfile(ports, profileId);
  const source = profile?.source;
  if (!profile || !source) return 'skipped';
  if (!source.kitId) return createWorkspaceKit(ports, profileId);
  if (source.conflict) return 'conflict';
  if (!source.dirty) return 'skipped';
  await uploadLogos(ports, profileId, source.workspaceId);
  const current = findProfile(ports, profileId) ?? profile;
  const signature = kitSignature(current);
  const answer = await ports.update(source.workspaceId, source.kitId, kitBody(current), source.revision);
  const kit = readWorkspaceKit(answer?.kit);
  if (answer?.status === 'synced' && kit) {
    markSynced(ports, profileId, kit, signature);
    return 'synced';
  }
  if (answer?.status === 'conflict' && kit) {
    storeConflict(ports, profileId, kit);
    return 'conflict';
  }
  if (answer?.status === 'missing') {
    changeProfile(ports, profileId, withoutLink);
    return 'missing';
  }
  throw 'ksErr.server';
}

export async function shareBrandProfile(ports: BrandSyncPorts, profileId: string, workspace: WorkspaceRef): Promise<'synced' | 'skipped'> {
  const profile = findProfile(ports, profileId);
  if (!profile || profile.source) return 'skipped';
  changeProfile(ports, profileId, (p) => ({
    ...p,
    source: { kind: 'workspace', workspaceId: workspace.id, workspaceName: workspace.name, kitId: null, revision: 0, dirty: true },
  }));
  try {
    return await createWorkspaceKit(ports, profileId);
  } catch (e) {
    if (!findProfile(ports, profileId)?.source?.kitId) changeProfile(ports, profileId, withoutLink);
    throw e;
  }
}

export async function resolveKitConflict(ports: BrandSyncPorts, profileId: string, choice: 'mine' | 'theirs'): Promise<WriteOutcome> {
  const profile = findProfile(ports, profileId);
  const source = profile?.source;
  if (!profile || !source?.conflict) return 'skipped';
  const conflict = source.conflict;
  if (choice === 'theirs') {
    const workspace = { id: source.workspaceId, name: source.workspaceName };
    changeProfile(ports, profileId, (p) => profileFromKit(conflict, workspace, p, ports.now()));
    await downloadMissingLogos(ports, source.workspaceId, profileId);
    return 'synced';
  }
  changeProfile(ports, profileId, (p) => {
    if (!p.source) return p;
    const { conflict: _c, ...rest } = p.source;
    return { ...p, source: { ...rest, revision: conflict.revision, dirty: true } };
  });
  return pushBrandProfile(ports, profileId);
}

export async function unshareBrandProfile(ports: BrandSyncPorts, profileId: string): Promise<'synced' | 'conflict' | 'skipped'> {
  const profile = findProfile(ports, profileId);
  const source = profile?.source;
  if (!profile || !source || source.isDefault) return 'skipped';
  if (source.kitId) {
    const answer = await ports.remove(source.workspaceId, source.kitId, source.revision);
    if (answer?.status === 'conflict') {
      const kit = readWorkspaceKit(answer.kit);
      if (kit) storeConflict(ports, profileId, kit);
      return 'conflict';
    }
  }
  changeProfile(ports, profileId, withoutLink);
  return 'synced';
}

function failedList(error: unknown): BrandSyncResult {
  const key = failureKey(error);
  const base = { added: 0, updated: 0, conflicts: 0, detached: [] };
  if (key === 'ksErr.unsupported') return { status: 'unsupported', ...base };
  if (key === 'ksErr.network') return { status: 'offline', ...base };
  return { status: 'error', ...base, error: failureText(error) };
}

export async function syncWorkspaceBrandKits(ports: BrandSyncPorts, workspace: WorkspaceRef): Promise<BrandSyncResult> {
  let listing: unknown;
  try {
    listing = await ports.list(workspace.id);
  } catch (e) {
    return failedList(e);
  }
  const kits = readKitList(listing);
  const result: BrandSyncResult = { status: 'synced', added: 0, updated: 0, conflicts: 0, detached: [] };

  const stale = ports.load();
  if (stale.profiles.some((p) => p.source?.workspaceId === workspace.id && p.source.workspaceName !== workspace.name)) {
    ports.save({
      ...stale,
      profiles: stale.profiles.map((p) => (p.source?.workspaceId === workspace.id ? { ...p, source: { ...p.source, workspaceName: workspace.name } } : p)),
    });
  }

  for (const action of planKitSync(ports.load().profiles, kits, workspace.id)) {
    try {
      switch (action.type) {
        case 'add': {
          const kit = ports.load();
          ports.save({ ...kit, profiles: [...kit.profiles, profileFromKit(action.kit, workspace, null, ports.now())] });
          result.added++;
          break;
        }
        case 'update':
          changeProfile(ports, action.profileId, (p) => profileFromKit(action.kit, workspace, p, ports.now()));
          result.updated++;
          break;
        case 'conflict':
          storeConflict(ports, action.profileId, action.kit);
          break;
        case 'push':
          await pushBrandProfile(ports, action.profileId);
          break;
        case 'create':
          await createWorkspaceKit(ports, action.profileId);
          break;
        case 'detach': {
          const profile = findProfile(ports, action.profileId);
          if (!profile) break;
          changeProfile(ports, action.profileId, withoutLink);
          result.detached.push(profile.name);
          break;
        }
      }
    } catch (e) {
      result.status = 'error';
      result.error = failureText(e);
    }
  }
  result.conflicts = ports.load().profiles.filter((p) => p.source?.workspaceId === workspace.id && p.source.conflict).length;
  await downloadMissingLogos(ports, workspace.id);
  return result;
}

// ---- pushes after edits ------------------------------------------------------------------

const pushTimers = new Map<string, ReturnType<typeof setTimeout>>();
let portsInUse: BrandSyncPorts | null = null;
const livePorts = () => (portsInUse ??= defaultPorts());

/** Replaces the ports the page's own tasks use (tests); null goes back to the real ones. */
export function setBrandSyncPorts(ports: BrandSyncPorts | null): void {
  portsInUse = ports;
}
export const brandSyncPorts = livePorts;

export function noteTaskFailure(error: unknown): void {
  if (failureKey(error) === 'ksErr.network') useBrandSyncState.setState({ offline: true });
  else useBrandSyncState.setState({ error: failureText(error) });
}

/** Pushes a linked profile once edits have paused for `delay`; a new call replaces the waiting one. */
export function schedulePush(profileId: string, delay = PUSH_DELAY_MS): void {
  const waiting = pushTimers.get(profileId);
  if (waiting !== undefined) clearTimeout(waiting);
  pushTimers.set(
    profileId,
    setTimeout(() => {
      pushTimers.delete(profileId);
      runBrandTask(() => pushBrandProfile(livePorts(), profileId)).then(
        () => useBrandSyncState.setState({ offline: false, error: null }),
        noteTaskFailure,
      );
    }, delay),
  );
}
