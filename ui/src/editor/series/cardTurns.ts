// The order in which the cards of one view draw their pages the first time.
import { afterFirstFrame } from '../../shell/stepwise';

/** A card's place in the order: `ready` settles when it may draw; `done` once it drew, failed or went. */
export interface CardTicket {
  ready: Promise<void>;
  done(): void;
}

export interface CardTurns {
  take(): CardTicket;
  /** Settles once the first card has drawn (or failed, or went) and a frame has shown it. */
  shown: Promise<void>;
}

export interface FrameClock {
  nextFrame(run: () => void): void;
  hidden(): boolean;
}

const windowClock: FrameClock = {
  nextFrame: (run) => void afterFirstFrame(run),
  hidden: () => document.visibilityState === 'hidden',
};

/**
 * The first card to ask draws alone; the others start once a frame has shown
 * it. Painting the view costs this web view more for every card picture in
 * it, so the first page should not wait for a dozen being set up beside it.
 */
export function firstCardFirst(clock: FrameClock = windowClock): CardTurns {
  let open!: () => void;
  const shown = new Promise<void>((resolve) => (open = resolve));
  let asked = false;
  let releasing = false;
  const release = () => {
    if (releasing) return;
    releasing = true;
    // Nothing is painted while the window is hidden, so nothing is waited for.
    if (clock.hidden()) setTimeout(open, 0);
    else clock.nextFrame(open);
  };
  const noop = () => {};
  return {
    take: () => {
      if (asked) return { ready: shown, done: noop };
      asked = true;
      return { ready: Promise.resolve(), done: release };
    },
    shown,
  };
}
