// The UI process's one save queue over the native project commands.
import {
  backupProjectFile,
  projectFileStamp,
  recoveryClear,
  recoveryWrite,
  saveProjectChecked,
  saveProjectLocalChecked,
} from '../ipc/commands';
import type { FileStamp } from '../ipc/types';
import { embedDocumentImages } from './images';
import type { DesignDocument } from './model';
import { appProjectPath, createProjectSaveQueue, type SaveIo } from './saveQueue';
import { watchSaveQueue } from './unsaved';

export async function embedForSave(document: DesignDocument): Promise<{ json: string; unresolved: number }> {
  const embedded = await embedDocumentImages(document);
  return { json: JSON.stringify(embedded.document), unresolved: embedded.unresolved.length };
}

export const nativeSaveIo: SaveIo = {
  embed: embedForSave,
  appPath: appProjectPath,
  saveLocal: (json, id, expectedStamp) => saveProjectLocalChecked(json, id, expectedStamp),
  saveChecked: (json, path, expectedStamp) => saveProjectChecked(json, path, expectedStamp),
  backup: (path, id) => backupProjectFile(path, id),
  recoveryWrite: (id, json, meta) => recoveryWrite(id, json, meta),
  recoveryClear: (id) => recoveryClear(id),
  now: () => Date.now(),
};

export const projectSaveQueue = createProjectSaveQueue(nativeSaveIo);
watchSaveQueue(projectSaveQueue);

// Called before a project file is read for editing; a failing stamp binds none.
export async function bindProjectFile(path: string): Promise<FileStamp | null> {
  let stamp: FileStamp | null = null;
  try {
    stamp = await projectFileStamp(path);
  } catch {
    stamp = null;
  }
  projectSaveQueue.bindFile(path, stamp);
  return stamp;
}
