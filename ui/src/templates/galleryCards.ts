// The gallery's cards: each template's sample page drawn once into a small
// image, at the size the card shows it, and kept for the page's life. Building
// and drawing a page takes longer than a frame, so cards are made one at a
// time, each after a painted frame, only while the gallery is still, the cards
// in view first. The first card in view of an idle queue goes at once: a view's
// first frame takes long to come out while the page's thread is free, and the
// card drawn meanwhile shows in it or the next one, not a frame after.

export interface CardPage {
  canvas: string;
  width: number;
  height: number;
}

export interface CardImage {
  src: string;
  width: number;
  height: number;
}

export interface CardRequest {
  key: string;
  /** True while the card is in or near the view. */
  near(): boolean;
  /** The sample page; null when it cannot be built. */
  build(): CardPage | null;
  /** Pixels of the long side to draw the page at. */
  side(page: CardPage): number;
  /** The drawn card, or null when its page cannot be built. */
  done(image: CardImage | null): void;
}

export interface CardQueueDeps {
  draw(page: CardPage, side: number): Promise<string>;
  now(): number;
  sleep(ms: number): Promise<void>;
  /** Resolves once the next frame has been painted. */
  afterPaint(): Promise<void>;
}

/** How long the gallery must be still before the next step runs. */
export const STILL_MS = 150;

interface Job extends CardRequest {
  page?: CardPage | null;
}

export interface CardQueue {
  cached(key: string): CardImage | null | undefined;
  /** The gallery moved: steps wait until it has been still for a while. */
  moved(): void;
  /** Queues a card; the answer cancels it. */
  request(request: CardRequest): () => void;
  /** Calls `then` once a card in or near the view has been drawn, or none waits (at once then); the answer cancels it. */
  whenNearDrawn(then: () => void): () => void;
  /** Calls `then` once the gallery has been still for a while (after a task when it is); the answer cancels it. */
  whenStill(then: () => void): () => void;
}

export function createCardQueue(deps: CardQueueDeps): CardQueue {
  const images = new Map<string, CardImage | null>();
  const jobs: Job[] = [];
  let lastMove = Number.NEGATIVE_INFINITY;
  let running = false;
  let current: Job | undefined;
  const nearDrawn = new Set<() => void>();

  const nearWaiting = () => (current?.near() ?? false) || jobs.some((j) => j.near());
  function tellNearDrawn(oneDrawn = false): void {
    if (nearDrawn.size === 0 || (!oneDrawn && nearWaiting())) return;
    const listeners = [...nearDrawn];
    nearDrawn.clear();
    for (const then of listeners) then();
  }
  const shown = (job: Job, image: CardImage | null) => {
    const wasNear = job.near();
    job.done(image);
    if (wasNear) tellNearDrawn(true);
  };

  // Waits for a painted frame with the gallery still; false when nothing is left to do. The `first` step of an
  // idle queue waits for a task only (the cards of the same render asked meanwhile) when a card in view waits
  // and the gallery is still.
  async function stillFrame(first: boolean): Promise<boolean> {
    if (first && lastMove + STILL_MS <= deps.now()) {
      await deps.sleep(0);
      if (lastMove + STILL_MS <= deps.now() && jobs.some((j) => j.near())) return true;
    }
    for (;;) {
      if (jobs.length === 0) return false;
      const wait = lastMove + STILL_MS - deps.now();
      if (wait > 0) {
        await deps.sleep(wait);
        continue;
      }
      await deps.afterPaint();
      if (lastMove + STILL_MS <= deps.now()) return jobs.length > 0;
    }
  }

  function next(): Job | undefined {
    const i = jobs.findIndex((j) => j.near());
    return jobs.splice(i < 0 ? 0 : i, 1)[0];
  }

  async function pump(): Promise<void> {
    if (running) return;
    running = true;
    try {
      for (let first = true; await stillFrame(first); first = false) {
        current = undefined;
        tellNearDrawn();
        const job = next();
        if (!job) continue;
        current = job;
        const known = images.get(job.key);
        if (known !== undefined) {
          shown(job, known);
          continue;
        }
        if (job.page === undefined) {
          const movedBefore = lastMove;
          try {
            job.page = job.build();
          } catch {
            job.page = null;
          }
          if (job.page === null) {
            images.set(job.key, null);
            shown(job, null);
            continue;
          }
          // Drawn in the same step, unless the gallery moved meanwhile: then after the next still frame.
          if (lastMove !== movedBefore) {
            jobs.unshift(job);
            continue;
          }
        }
        const page = job.page!;
        try {
          const src = await deps.draw(page, job.side(page));
          const image = { src, width: page.width, height: page.height };
          images.set(job.key, image);
          shown(job, image);
        } catch {
          // Not kept: the card stays waiting and a later showing tries again.
        }
      }
    } finally {
      current = undefined;
      running = false;
      tellNearDrawn();
    }
  }

  return {
    cached: (key) => images.get(key),
    moved: () => {
      lastMove = deps.now();
    },
    request(request) {
      const job: Job = { ...request };
      jobs.push(job);
      void pump();
      return () => {
        const i = jobs.indexOf(job);
        if (i >= 0) jobs.splice(i, 1);
        tellNearDrawn();
      };
    },
    whenNearDrawn(then) {
      nearDrawn.add(then);
      tellNearDrawn();
      return () => void nearDrawn.delete(then);
    },
    whenStill(then) {
      let waiting = true;
      void (async () => {
        for (;;) {
          await deps.sleep(Math.max(lastMove + STILL_MS - deps.now(), 0));
          if (!waiting) return;
          if (lastMove + STILL_MS <= deps.now()) break;
        }
        waiting = false;
        then();
      })();
      return () => {
        waiting = false;
      };
    },
  };
}
