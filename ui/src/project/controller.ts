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
import { rememberEncodedJson } from '../ipc/client';
import { cachedEmbeddableImage, canvasImageSources, isKeptType, ownObjectUrlBlob } from './images';
import { serialiseOffThread, type ImageSources } from './serialise';
import type { DesignDocument } from './model';
import { appProjectPath, createProjectSaveQueue, type SaveIo } from './saveQueue';
import { watchSaveQueue } from './unsaved';

/**
 * The design's JSON with every image embedded. Image data is gathered here
 * (cached between saves); joining it into the text, and that text into the
 * command's argument, happens in a worker.
 */
export async function embedForSave(document: DesignDocument): Promise<{ json: string; unresolved: number }> {
  const sources = new Set<string>();
  for (const page of document.pages) for (const s of canvasImageSources(page.canvas)) sources.add(s);
  const images: ImageSources = {};
  let unresolved = 0;
  await Promise.all(
    [...sources].map(async (source) => {
      const blob = ownObjectUrlBlob(source);
      // Our own bytes of a kept type are their data URL as they are: the worker reads them.
      if (blob && isKeptType(blob.type)) {
        images[source] = blob;
        return;
      }
      let data: string | null = null;
      try {
        data = await cachedEmbeddableImage(source);
      } catch {
        data = null;
      }
      if (data !== null) images[source] = data;
      else if (!source.startsWith('data:')) unresolved += 1;
    }),
  );
  const { json, literal } = await serialiseOffThread({ document, images });
  rememberEncodedJson(json, literal);
  return { json, unresolved };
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
