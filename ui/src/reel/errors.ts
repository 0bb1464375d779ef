// The reel pipeline's one error type, the cancel error and the time limit every
// media step runs under.
import { translate } from '../i18n';

export type ReelErrorCode =
  | 'unsupported'
  | 'invalid'
  | 'media-missing'
  | 'media-unreadable'
  | 'encoder-stalled'
  | 'encoder-failed'
  | 'render-failed'
  | 'too-large';

export class ReelRenderError extends Error {
  readonly code: ReelErrorCode;

  constructor(code: ReelErrorCode, message: string, options?: { cause?: unknown }) {
    super(message, options);
    this.name = 'ReelRenderError';
    this.code = code;
  }
}

export const isReelRenderError = (err: unknown): err is ReelRenderError => err instanceof ReelRenderError;

/** Cancelling is no failure: an abort error with the export's cancel text. */
export function abortError(): Error {
  const err = new Error(translate('reel.error.exportCanceled'));
  err.name = 'AbortError';
  return err;
}

export const isAbortError = (err: unknown): boolean => err instanceof Error && err.name === 'AbortError';

export function throwIfAborted(signal?: AbortSignal | null): void {
  if (signal?.aborted) throw abortError();
}

export interface AbortAndTimeout {
  signal?: AbortSignal | null;
  timeoutMs?: number;
  onTimeout?: () => unknown;
}

/** Settles like the promise, or fails at once on abort, or after the time limit. */
export function withAbortAndTimeout<T>(promise: Promise<T>, { signal, timeoutMs, onTimeout }: AbortAndTimeout = {}): Promise<T> {
  if (signal?.aborted) {
    promise.catch(() => {});
    return Promise.reject(abortError());
  }
  return new Promise<T>((resolve, reject) => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const done = () => {
      if (timer !== undefined) clearTimeout(timer);
      signal?.removeEventListener('abort', aborted);
    };
    const aborted = () => {
      done();
      reject(abortError());
    };
    signal?.addEventListener('abort', aborted, { once: true });
    if (timeoutMs !== undefined && Number.isFinite(timeoutMs) && timeoutMs > 0) {
      timer = setTimeout(() => {
        done();
        reject(onTimeout ? onTimeout() : new ReelRenderError('render-failed', translate('reel.error.tooSlow')));
      }, timeoutMs);
    }
    promise.then(
      (value) => {
        done();
        resolve(value);
      },
      (err: unknown) => {
        done();
        reject(err);
      },
    );
  });
}

export function mediaLabel(name?: string | null): string {
  return name ? translate('reel.media.videoNamed', { name }) : translate('reel.media.video');
}
