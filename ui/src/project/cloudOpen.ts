// Opening a Kestro project: the cloud version, or the person's own unsynced
// local copy; whatever is replaced is kept as a recovery draft first.
import { translate } from '../i18n';
import {
  ksProjectGet,
  localProjectState,
  openProjectFile,
  recoveryWrite,
  saveProjectLocal,
  saveProjectSyncState,
} from '../ipc/commands';
import { dialog } from '../ipc/plugins';
import type { FileStamp, KsCloudProject, LocalCloudState, LocalProjectState, RecoveryMeta } from '../ipc/types';
import { bindProjectFile, projectSaveQueue } from './controller';
import { parseDesignDocument, type DesignDocument } from './model';
import { draftId } from './saveQueue';

export interface OpenCloud {
  id: string;
  workspaceId: string;
  revision: number;
  updatedAt: string;
}

export interface CloudOpenResult {
  path: string;
  json: string;
  document: DesignDocument;
  cloud: OpenCloud | null;
  source: 'local' | 'remote';
}

export type CloudOpenSource = 'local' | 'remote' | 'ask';

export function chooseCloudOpenSource(
  local: LocalProjectState | null,
  cloudRevision: number,
  workspaceId: string,
): CloudOpenSource {
  if (!local || !local.path || !local.unsynced) return 'remote';
  const linked = local.cloud && local.cloud.workspaceId === workspaceId ? local.cloud.revision : null;
  if (linked !== null && cloudRevision <= linked) return 'local';
  return 'ask';
}

export interface CloudOpenEnv {
  fetch(id: string, workspace: string): Promise<KsCloudProject>;
  localState(id: string): Promise<LocalProjectState>;
  ask(title: string): Promise<boolean>;
  openProject(path: string): Promise<string>;
  recoveryWrite(id: string, json: string, meta: RecoveryMeta): Promise<unknown>;
  saveLocal(json: string, id: string): Promise<string>;
  bindFile(path: string, stamp: FileStamp | null): void;
  bindProjectFile(path: string): Promise<unknown>;
  saveLink(id: string, state: LocalCloudState): Promise<unknown>;
  now(): number;
}

async function askTwoVersions(title: string): Promise<boolean> {
  try {
    return await dialog.message(translate('finish.cloud.twoVersionsMessage', { title }), {
      title: translate('finish.cloud.twoVersionsTitle'),
      kind: 'warning',
      okLabel: translate('finish.cloud.openMine'),
      cancelLabel: translate('finish.cloud.fetchRemote'),
    });
  } catch {
    return false;
  }
}

export const nativeCloudOpenEnv: CloudOpenEnv = {
  fetch: (id, workspace) => ksProjectGet<KsCloudProject>(id, workspace),
  localState: localProjectState,
  ask: askTwoVersions,
  openProject: openProjectFile,
  recoveryWrite: (id, json, meta) => recoveryWrite(id, json, meta),
  saveLocal: (json, id) => saveProjectLocal(json, id, true),
  bindFile: (path, stamp) => projectSaveQueue.bindFile(path, stamp),
  bindProjectFile,
  saveLink: saveProjectSyncState,
  now: () => Date.now(),
};

function cloudTitle(project: KsCloudProject): string | undefined {
  return typeof project.title === 'string' && project.title ? project.title : undefined;
}

export async function openCloudProject(
  id: string,
  workspaceId: string,
  env: CloudOpenEnv = nativeCloudOpenEnv,
): Promise<CloudOpenResult> {
  const project = await env.fetch(id, workspaceId);
  const cloudId = String(project.id ?? id);
  const title = cloudTitle(project);
  let local: LocalProjectState | null = null;
  try {
    local = await env.localState(cloudId);
  } catch {
    local = null;
  }
  let source = chooseCloudOpenSource(local, project.revision, workspaceId);
  if (source === 'ask') source = (await env.ask(title ?? translate('work.doc.untitled'))) ? 'local' : 'remote';

  if (source === 'local' && local?.path) {
    env.bindFile(local.path, local.stamp);
    const json = await env.openProject(local.path);
    const document = parseDesignDocument(json, title);
    const link = local.cloud && local.cloud.workspaceId === workspaceId ? local.cloud : null;
    return { path: local.path, json, document, cloud: link ? { id: document.id, ...link } : null, source: 'local' };
  }

  if (local?.path && local.unsynced) {
    const kept = await env.openProject(local.path);
    const now = env.now();
    await env.recoveryWrite(`${draftId(cloudId)}-ks${now.toString(36)}`, kept, {
      savedAt: now,
      projectPath: null,
      baseStamp: null,
      reason: 'replacedByCloud',
    });
  }
  const document = { ...parseDesignDocument(project.document, title), id: cloudId };
  const json = JSON.stringify(document);
  const path = await env.saveLocal(json, cloudId);
  await env.bindProjectFile(path);
  await env.saveLink(cloudId, { workspaceId, revision: project.revision, updatedAt: project.updatedAt });
  return {
    path,
    json,
    document,
    cloud: { id: cloudId, revision: project.revision, workspaceId, updatedAt: project.updatedAt },
    source: 'remote',
  };
}
