import { BANNER_HIDE_MS, bannerText, type UpdateState } from './rules';

export interface BannerShown {
  text: string;
  bad: boolean;
}

export interface Timers {
  setTimeout: (fn: () => void, ms: number) => unknown;
  clearTimeout: (handle: unknown) => void;
}

const realTimers: Timers = {
  setTimeout: (fn, ms) => globalThis.setTimeout(fn, ms),
  clearTimeout: (handle) => globalThis.clearTimeout(handle as ReturnType<typeof globalThis.setTimeout>),
};

export interface Banner {
  receive(state: UpdateState): void;
  hide(): void;
  dispose(): void;
}

// The banner's behaviour without React: the last state, the hidden flag and the
// 6 s timer of every shown text except "ready", which stays until closed.
export function createBanner(onChange: (shown: BannerShown | null) => void, timers: Timers = realTimers): Banner {
  let last: UpdateState | null = null;
  let hidden = false;
  let timer: unknown = null;

  const stopTimer = () => {
    if (timer !== null) timers.clearTimeout(timer);
    timer = null;
  };
  const show = () => {
    const text = bannerText(last);
    onChange(text && !hidden && last ? { text, bad: last.status === 'failed' } : null);
  };

  return {
    receive(state) {
      hidden = false;
      last = state;
      stopTimer();
      // Every new text gets its full time, also one that repeats the text before it.
      if (bannerText(state) && state.status !== 'ready') {
        timer = timers.setTimeout(() => {
          timer = null;
          hidden = true;
          show();
        }, BANNER_HIDE_MS);
      }
      show();
    },
    hide() {
      stopTimer();
      hidden = true;
      show();
    },
    dispose() {
      stopTimer();
    },
  };
}
