// The UI process's one save queue over the native project commands.
import {
  backupProjectFile,
  projectFileStamp,
  recoveryClear,
  recoveryWrite,
  saveProjectChecked,
  saveProjectCheckedParts,
  saveProjectLocalChecked,
  saveProjectLocalCheckedParts,
} from '../ipc/commands';
import type { DesignParts, FileStamp } from '../ipc/types';
import { PART_BYTES, rememberEncodedJson } from '../ipc/client';
import { cachedEmbeddableImage, canvasImageSources, heldImage, isKeptType, ownObjectUrlBlob } from './images';
import { serialiseOffThread, serialisePartsOffThread, type ImageSources } from './serialise';
import type { DesignDocument } from './model';
import { appProjectPath, createProjectSaveQueue, type EmbeddedSave, type SaveIo } from './saveQueue';
import { watchSaveQueue } from './unsaved';

// Made once, when first asked for; a failure is asked again next time.
function once<T>(make: () => Promise<T>): () => Promise<T> {
  let made: Promise<T> | null = null;
  return () => {
    made ??= make().catch((e: unknown) => {
      made = null;
      throw e;
    });
    return made;
  };
}

/** A save as the native side takes it: the text in pieces, the images as bytes beside it. */
export interface NativeSave extends EmbeddedSave {
  parts(): Promise<DesignParts>;
}

// The image sources of the last save's page texts: an unchanged page is not read again.
let sourcesByCanvas = new Map<string, readonly string[]>();
// Let go of once saves stop for a while (the design may have been closed).
const FORGET_AFTER_MS = 30_000;
let forgetTimer: ReturnType<typeof setTimeout> | undefined;
// Reading a page with its images inline takes milliseconds: the page's thread breathes between such pages.
const READ_SLICE_MS = 8;

const nextTask = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

async function documentSources(document: DesignDocument): Promise<Set<string>> {
  const next = new Map<string, readonly string[]>();
  const sources = new Set<string>();
  let slice = performance.now();
  for (const page of document.pages) {
    let found = next.get(page.canvas) ?? sourcesByCanvas.get(page.canvas);
    if (!found) {
      found = canvasImageSources(page.canvas);
      if (performance.now() - slice > READ_SLICE_MS) {
        await nextTask();
        slice = performance.now();
      }
    }
    next.set(page.canvas, found);
    for (const s of found) sources.add(s);
  }
  sourcesByCanvas = next;
  clearTimeout(forgetTimer);
  forgetTimer = setTimeout(() => (sourcesByCanvas = new Map()), FORGET_AFTER_MS);
  return sources;
}

/**
 * A design ready for its save. Image data is gathered here (cached between
 * saves); a save sends the design's text in pieces with the images' bytes
 * beside it, made in a worker. The JSON text with the images embedded is
 * made only for what needs it (a recovery draft, the cloud).
 */
export async function embedForSave(document: DesignDocument): Promise<NativeSave> {
  const sources = await documentSources(document);
  const images: ImageSources = {};
  let unresolved = 0;
  await Promise.all(
    [...sources].map(async (source) => {
      // Kept types left in the opened file are named; the native side reads them there.
      const held = heldImage(source);
      if (held && isKeptType(held.type)) {
        images[source] = { held: held.ref };
        return;
      }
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
      // A data URL that stays as it is needs no copy in the worker.
      if (data !== null && data !== source) images[source] = data;
      else if (data === null && !source.startsWith('data:')) unresolved += 1;
    }),
  );
  return {
    unresolved,
    json: once(async () => {
      const { json, literal } = await serialiseOffThread({ document, images: await withHeldBytes(images) });
      rememberEncodedJson(json, literal);
      return json;
    }),
    parts: once(() => serialisePartsOffThread({ document, images }, PART_BYTES)),
  };
}

// The text with every image inline needs the held images' bytes: they are loaded as the page loads them.
async function withHeldBytes(images: ImageSources): Promise<ImageSources> {
  const out: ImageSources = {};
  await Promise.all(
    Object.entries(images).map(async ([source, value]) => {
      if (typeof value === 'string' || value instanceof Blob || !('held' in value)) {
        out[source] = value;
        return;
      }
      const response = await fetch(source).catch(() => null);
      // One damaged in its file keeps its reference, as the text with the images inline does.
      out[source] = response?.ok
        ? new Blob([await response.arrayBuffer()], { type: heldImage(source)?.type ?? '' })
        : `pxm-asset:${value.held.slice(value.held.indexOf('/') + 1)}`;
    }),
  );
  return out;
}

const partsOf = (save: EmbeddedSave) => ('parts' in save ? (save as NativeSave).parts() : null);

export const nativeSaveIo: SaveIo = {
  embed: embedForSave,
  appPath: appProjectPath,
  saveLocal: async (save, id, expectedStamp) => {
    const parts = partsOf(save);
    return parts ? saveProjectLocalCheckedParts(await parts, id, expectedStamp) : saveProjectLocalChecked(await save.json(), id, expectedStamp);
  },
  saveChecked: async (save, path, expectedStamp) => {
    const parts = partsOf(save);
    return parts ? saveProjectCheckedParts(await parts, path, expectedStamp) : saveProjectChecked(await save.json(), path, expectedStamp);
  },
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
