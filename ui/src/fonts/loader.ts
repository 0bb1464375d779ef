// Makes sure every face a canvas document names has loaded before anything
// measures or draws its text.
import { translate } from '../i18n';
import {
  collectCanvasFaces,
  expandBuiltInFaces,
  fontDescription,
  fontSampleText,
  isBuiltInFamily,
} from './faces';

/** A font that could not be loaded; the message is a finished sentence in the interface language. */
export class FontLoadError extends Error {
  constructor(message: string, options?: ErrorOptions) {
    super(message, options);
    this.name = 'FontLoadError';
  }
}

/** The part of the document's font set the loader needs (a fake in tests). */
export interface FontSetLike {
  load(font: string, text?: string): Promise<readonly unknown[]>;
}

export interface EnsureFontsOptions {
  signal?: AbortSignal;
  fontSet?: FontSetLike;
}

function abortError(): Error {
  return new DOMException('Font loading aborted', 'AbortError');
}

function loadFailed(family: string, cause?: unknown): FontLoadError {
  return new FontLoadError(translate('editor.font.loadFailed', { family }), cause === undefined ? undefined : { cause });
}

// Text measured with a fallback face before the real one arrived must be
// measured again; the canvas library registers how its measurements are reset.
let resetMeasurements: (family: string) => void = () => {};

export function setCanvasMeasureReset(reset: (family: string) => void): void {
  resetMeasurements = reset;
}

// One cache per font set, dropped with it: description → pending or finished load.
const loads = new WeakMap<FontSetLike, Map<string, Promise<void>>>();

function loadFace(fontSet: FontSetLike, cache: Map<string, Promise<void>>, family: string, description: string) {
  const builtIn = isBuiltInFamily(family);
  // Resolves to whether the finished load may stay in the cache.
  const attempt = async (): Promise<boolean> => {
    let faces: readonly unknown[];
    try {
      faces = await fontSet.load(description, fontSampleText);
    } catch (err) {
      if (builtIn) throw loadFailed(family, err);
      // A family that is not ours is drawn from the installed fonts or falls back.
      return false;
    }
    if (faces.length === 0) {
      if (builtIn) throw loadFailed(family);
      return true;
    }
    resetMeasurements(family);
    return true;
  };
  const shared = attempt().then(
    (keep) => {
      if (!keep) cache.delete(description);
    },
    (err: unknown) => {
      cache.delete(description);
      throw err;
    },
  );
  cache.set(description, shared);
  return shared;
}

function defaultFontSet(): FontSetLike | undefined {
  return typeof document !== 'undefined' ? document.fonts : undefined;
}

/**
 * Completes when every face the document needs has loaded. Fails with
 * FontLoadError when a built-in face cannot be loaded, and with an
 * AbortError when the signal was aborted before or during the loads.
 */
export async function ensureCanvasFonts(doc: unknown, options: EnsureFontsOptions = {}): Promise<void> {
  const { signal } = options;
  if (signal?.aborted) throw abortError();
  const fontSet = options.fontSet ?? defaultFontSet();
  if (!fontSet) return;

  let cache = loads.get(fontSet);
  if (!cache) {
    cache = new Map();
    loads.set(fontSet, cache);
  }

  const waits: Promise<void>[] = [];
  for (const face of expandBuiltInFaces(collectCanvasFaces(doc))) {
    const description = fontDescription(face);
    waits.push(cache.get(description) ?? loadFace(fontSet, cache, face.family, description));
  }
  await Promise.all(waits);
  if (signal?.aborted) throw abortError();
}
