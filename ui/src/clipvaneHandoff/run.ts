// A hand-off from start to end: a package prepared natively, every file and
// the record written into it one at a time, then opened in Clipvane.
import { translate } from '../i18n';
import { invoke as ipcInvoke } from '../ipc';
import type { DesignDocument } from '../project/model';
import { reelSettingsOf } from '../reel/model';
import { areaPng, renderPageArea, type RenderablePage } from '../render';
import { nextTask } from '../shell/stepwise';
import {
  buildHandoffRecord,
  buildHandoffSummary,
  filmStem,
  recordText,
  type HandoffMode,
  type HandoffSummary,
  type RecordCover,
  type RecordFilm,
} from './plan';

export const RECORD_NAME = 'clipvane-handoff.json';

export interface OpenOutcome {
  method: 'placed' | 'library' | 'partial' | 'opened' | 'missing';
  placed: number;
  detail: string | null;
}

export interface ClipvaneStatus {
  installed: boolean;
  automation: boolean;
}

export interface HandoffResult {
  dir: string;
  manifestPath: string;
  mode: HandoffMode;
  plan: HandoffSummary;
  layerFiles: string[];
  filmFile: string | null;
  outcome: OpenOutcome;
}

export type HandoffStep = 'layers' | 'clip' | 'film' | 'open';

export interface HandoffProgress {
  step: HandoffStep;
  /** 0..1 of the whole hand-off. */
  progress: number;
  /** A finished text for the person. */
  label: string;
}

/** What a rendered film gives the hand-off. */
export interface RenderedFilm {
  mp4: Blob;
  cover: Blob;
  duration: number;
  coverTime: number;
}

export interface FilmRenderProgress {
  phase: string;
  frame: number;
  frameCount: number;
  progress: number;
}

export type RenderFilm = (
  document: DesignDocument,
  options: {
    resolveMedia?: HandoffOptions['resolveMedia'];
    signal?: AbortSignal;
    coverTime?: number;
    onProgress?: (progress: FilmRenderProgress) => void;
  },
) => Promise<RenderedFilm>;

export interface HandoffOptions {
  mode: HandoffMode;
  resolveMedia?: (request: { assetId: string; kind?: 'video' | 'audio' }, signal?: AbortSignal) => Promise<unknown>;
  /** The media library's path of an asset, when it still has it. */
  mediaPath?: (assetId: string) => string | null | undefined | Promise<string | null | undefined>;
  signal?: AbortSignal;
  onProgress?: (progress: HandoffProgress) => void;
  now?: () => Date;
}

type Invoke = <T>(command: string, args?: Record<string, unknown> | ArrayBuffer | Uint8Array, options?: { headers?: Record<string, string> }) => Promise<T>;

/** What the runner reaches outside itself; tests give their own. */
export interface HandoffDeps {
  invoke: Invoke;
  /**
   * Draws a layer; settles once it is drawn and read back, with its PNG bytes
   * to come (null: none) and the bytes of pixels held until then (a whole
   * page's unless told).
   */
  renderLayer: (page: RenderablePage) => Promise<{ png: Promise<Uint8Array | null>; pixelBytes?: number }>;
  renderFilm?: RenderFilm;
}

const defaultDeps = (): HandoffDeps => ({
  invoke: ipcInvoke as Invoke,
  renderLayer: async (page) => {
    // A layer has no background: only what its objects can paint is drawn, read back and packed.
    const drawn = await renderPageArea(page, 1);
    try {
      return { ...(await areaPng(drawn)), pixelBytes: drawn.area.width * drawn.area.height * 4 };
    } finally {
      drawn.element.width = 0;
      drawn.element.height = 0;
    }
  },
  renderFilm: async (document, options) => (await import('../reel/render')).renderReel(document, options),
});

// Pixels of drawn layers that may wait to be packed at the same time: three whole layers' worth (each 8 MB at
// 1080 × 1920); layers that paint only part of the page hold less, so more of them may be drawn ahead.
const LAYERS_PACKED_AT_ONCE = 3;
// Layer writes sent whose replies are awaited at the same time.
const WRITES_AT_ONCE = 4;

/** Settles once every write has; then fails with the first layer's failure in their order, if any. */
async function allWritten(writes: readonly Promise<void>[]): Promise<void> {
  const results = await Promise.allSettled(writes);
  const failed = results.find((r) => r.status === 'rejected');
  if (failed) throw failed.reason;
}

/** Stopping when asked: an abort error with the hand-off's cancel text. */
export function handoffAbortError(): Error {
  const err = new Error(translate('reel.error.canceled'));
  err.name = 'AbortError';
  return err;
}

const stopIfCancelled = (signal?: AbortSignal) => {
  if (signal?.aborted) throw handoffAbortError();
};

export const clipvaneStatus = (invoke: Invoke = ipcInvoke as Invoke) => invoke<ClipvaneStatus>('clipvane_status');
export const clipvaneConnect = (invoke: Invoke = ipcInvoke as Invoke) => invoke<boolean>('clipvane_connect');

async function writeFile(invoke: Invoke, token: string, name: string, bytes: Uint8Array): Promise<string> {
  return invoke<string>('clipvane_write', bytes, {
    headers: { 'x-handoff-token': token, 'x-handoff-name': encodeURIComponent(name) },
  });
}

export async function runClipvaneHandoff(document: DesignDocument, options: HandoffOptions, deps: HandoffDeps = defaultDeps()): Promise<HandoffResult> {
  const { mode, signal, onProgress } = options;
  const report = (step: HandoffStep, progress: number, label: string) => onProgress?.({ step, progress, label });
  const plan = buildHandoffSummary(document);
  if (mode === 'layers' && plan.layers.length === 0) throw new Error('clipvaneErr.noLayers');
  if (mode === 'film' && !plan.isReel) throw new Error('clipvaneErr.noFilm');

  // The package is made while the first layer is drawn; a film is rendered only into a package made.
  const prepared = deps.invoke<{ token: string; dir: string }>('clipvane_prepare', { title: document.title });
  prepared.catch(() => {}); // met where the package is first needed
  let layerFiles: string[] = [];
  let film: RecordFilm | null = null;
  let cover: RecordCover | null = null;

  if (mode === 'layers') {
    const n = plan.layers.length;
    // Layers are drawn one after another, and each is sent to be written as
    // soon as it is packed as PNG, in their order, while later ones are drawn;
    // a write's reply is not waited for before the next is sent (the disk's
    // syncs overlap), up to WRITES_AT_ONCE at a time. The drawing waits only
    // for the packing (a drawn layer's pixels are held until then), never for
    // the disk.
    const writes: Promise<void>[] = [];
    // Settles once the previous layer's write is sent, true, or once nothing more may be sent, false.
    let sent: Promise<boolean> = Promise.resolve(true);
    let stopped = false;
    const replies = new Set<Promise<void>>();
    const packing: { done: Promise<unknown>; bytes: number }[] = [];
    let held = 0;
    const pageBytes = (page: { w: number; h: number }) => Math.max(1, page.w * page.h * 4);
    const heldAtMost = LAYERS_PACKED_AT_ONCE * pageBytes({ w: plan.width, h: plan.height });
    for (const [i, layer] of plan.layers.entries()) {
      // A cancel still writes every layer drawn before it, as if each had been written at once;
      // a layer that could not be packed or written stops the drawing there.
      if (signal?.aborted || stopped) await allWritten(writes);
      stopIfCancelled(signal);
      report('layers', i / n, translate('reel.clipvane.step.layer', { i: i + 1, n }));
      const { png, pixelBytes } = await deps.renderLayer({ canvas: layer.canvas, doc: layer.doc });
      png.catch(() => {}); // awaited when its turn to be written comes, unless an earlier layer failed
      const file = layer.file;
      const before = sent;
      let markSent: (goOn: boolean) => void = () => {};
      sent = new Promise<boolean>((resolve) => (markSent = resolve));
      const write = (async () => {
        let reply: Promise<string> | null = null;
        try {
          if (!(await before) || stopped) return;
          const bytes = await png;
          if (!bytes || bytes.length === 0) throw new Error('clipvaneErr.invalid');
          while (replies.size >= WRITES_AT_ONCE) await Promise.race(replies);
          const { token } = await prepared;
          if (stopped) return;
          reply = writeFile(deps.invoke, token, file, bytes);
          const settled = reply.then(
            () => {},
            () => {},
          );
          replies.add(settled);
          void settled.then(() => replies.delete(settled));
        } finally {
          markSent(reply !== null);
        }
        await reply;
      })();
      // Met where the writes are awaited; later writes are never sent.
      write.catch(() => (stopped = true));
      writes.push(write);
      const bytes = pixelBytes ?? pageBytes(layer.doc);
      packing.push({ done: png.catch(() => null), bytes });
      held += bytes;
      while (held >= heldAtMost && packing.length > 0) {
        const oldest = packing.shift()!;
        await oldest.done;
        held -= oldest.bytes;
      }
      // A drawing may settle through promises alone: let the packing answers and write replies in between.
      await nextTask();
    }
    await allWritten(writes);
    layerFiles = plan.layers.map((l) => l.file);
    if (plan.clip) {
      stopIfCancelled(signal);
      report('clip', 0.9, translate('reel.clipvane.step.clip'));
      const source = (await options.mediaPath?.(plan.clip.assetId)) || plan.clip.path;
      if (!source) throw new Error('clipvaneErr.source');
      await deps.invoke<string>('clipvane_copy_media', { token: (await prepared).token, source, name: plan.clip.file });
      film = { file: plan.clip.file, kind: 'clip' };
    }
  } else {
    if (!deps.renderFilm) throw new Error('clipvaneErr.noFilm');
    const { token } = await prepared;
    const rendered = await deps.renderFilm(document, {
      resolveMedia: options.resolveMedia,
      signal,
      coverTime: reelSettingsOf(document).coverTime,
      onProgress: (p) =>
        report(
          'film',
          p.progress * 0.95,
          p.phase === 'video' && p.frameCount > 0
            ? translate('reel.progress.frame', { frame: p.frame, count: p.frameCount })
            : translate('reel.clipvane.step.film'),
        ),
    });
    stopIfCancelled(signal);
    const stem = filmStem(document.title);
    const filmFile = `${stem}.mp4`;
    await writeFile(deps.invoke, token, filmFile, new Uint8Array(await rendered.mp4.arrayBuffer()));
    const coverFile = translate('reel.clipvane.coverFile', { stem });
    await writeFile(deps.invoke, token, coverFile, new Uint8Array(await rendered.cover.arrayBuffer()));
    film = { file: filmFile, kind: 'reel', duration: rendered.duration };
    cover = { file: coverFile, time: rendered.coverTime };
  }

  stopIfCancelled(signal);
  const { token, dir } = await prepared;
  const record = buildHandoffRecord(plan, { mode, film, cover, social: document.social ?? null }, options.now?.() ?? new Date());
  const manifestPath = await writeFile(deps.invoke, token, RECORD_NAME, new TextEncoder().encode(recordText(record)));

  report('open', 0.97, translate('reel.clipvane.step.open'));
  const outcome = await deps.invoke<OpenOutcome>('clipvane_open', {
    token,
    plan: {
      title: document.title,
      film: film?.file ?? null,
      filmKeep: film?.kind === 'clip' ? (plan.clip?.keep ?? null) : null,
      overlays: mode === 'layers' ? plan.layers.map((l) => ({ name: l.file, start: l.start, duration: l.duration })) : [],
    },
  });
  return { dir, manifestPath, mode, plan, layerFiles, filmFile: film?.file ?? null, outcome };
}
