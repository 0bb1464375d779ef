// After an explicit save the design goes to the person's Kestro workspace too.
// A cloud copy that moved on meanwhile is never overwritten: the design turns
// into a local copy with an id of its own and is created in the cloud anew.
import type { KsProjectSyncResult, LocalCloudState } from '../../ipc/types';
import type { CloudProjectLink } from '../../store';
import type { DesignDocument, SaveResult, StorageTarget } from '../../project';

export interface CloudPushIo {
  create(id: string, json: string, deviceId: string, workspace: string): Promise<KsProjectSyncResult>;
  update(id: string, baseRevision: number, json: string, deviceId: string, workspace: string): Promise<KsProjectSyncResult>;
  saveSyncState(id: string, state: LocalCloudState): Promise<unknown>;
  /** Saves the local copy into the application's store. */
  saveLocalCopy(document: DesignDocument, target: StorageTarget): Promise<SaveResult>;
  deviceId(): string;
  newDesignId(): string;
  text(key: string, params?: Record<string, string | number>): string;
}

export interface CloudPushInput {
  document: DesignDocument;
  /** The saved (embedded) JSON text. */
  json: string;
  workspace: string;
  cloud: CloudProjectLink | null;
}

export type CloudPushOutcome =
  | { kind: 'synced'; cloud: CloudProjectLink }
  | { kind: 'copied'; cloud: CloudProjectLink; document: DesignDocument; path: string; json: string };

function linkFrom(answer: KsProjectSyncResult, fallbackId: string, workspace: string): CloudProjectLink {
  const p = (answer.project ?? {}) as Record<string, unknown>;
  const revision = typeof p.revision === 'number' && Number.isFinite(p.revision) ? p.revision : 0;
  return {
    id: typeof p.id === 'string' && p.id ? p.id : fallbackId,
    revision,
    workspaceId: workspace,
    updatedAt: typeof p.updatedAt === 'string' ? p.updatedAt : '',
  };
}

const stateOf = (link: CloudProjectLink): LocalCloudState => ({ workspaceId: link.workspaceId, revision: link.revision, updatedAt: link.updatedAt });

/** Pushes the saved design; throws the service's error (the local save stays). */
export async function pushToCloud(io: CloudPushIo, input: CloudPushInput): Promise<CloudPushOutcome> {
  const { document, json, workspace, cloud } = input;
  const device = io.deviceId();
  const answer =
    cloud && cloud.id === document.id
      ? await io.update(document.id, cloud.revision, json, device, workspace)
      : await io.create(document.id, json, device, workspace);
  if (answer.status !== 'conflict') {
    const link = linkFrom(answer, document.id, workspace);
    await io.saveSyncState(document.id, stateOf(link));
    return { kind: 'synced', cloud: link };
  }
  const copy: DesignDocument = { ...document, id: io.newDesignId(), title: io.text('editor.save.localCopyTitle', { title: document.title }) };
  const saved = await io.saveLocalCopy(copy, { kind: 'app' });
  if (saved.status !== 'saved') throw saved.error;
  const savedJson = await saved.json();
  const created = await io.create(copy.id, savedJson, device, workspace);
  if (created.status !== 'synced') throw 'ksErr.projectConflict';
  const link = linkFrom(created, copy.id, workspace);
  await io.saveSyncState(copy.id, stateOf(link));
  return { kind: 'copied', cloud: link, document: copy, path: saved.path, json: savedJson };
}
