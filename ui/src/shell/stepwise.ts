// Long lists drawn in two steps: the render that shows a list makes its first
// screenful, and the rest follows once that frame is on screen, so a view opens
// as fast as a short list would. Then every item is in the document, as if it
// had been drawn at once.
import { startTransition, useEffect, useState } from 'react';

/**
 * Resolves after the tasks already waiting in the event loop: a message, unlike a timer, comes without a delay.
 * Work that settles through promises alone never lets workers' answers or replies in between; this does.
 */
export function nextTask(): Promise<void> {
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      resolve();
    };
    channel.port2.postMessage(null);
  });
}

/** Calls `then` once the first frame from now is out (a frame, then a task after it); the answer cancels it. */
export function afterFirstFrame(then: () => void): () => void {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const frame = requestAnimationFrame(() => {
    timer = setTimeout(then, 0);
  });
  return () => {
    cancelAnimationFrame(frame);
    clearTimeout(timer);
  };
}

/** How many of the first items of a list of `total` to draw: `first` (or `atLeast`), then all. */
export function useFirstScreenful(total: number, first: number, atLeast = 0): number {
  const [all, setAll] = useState(false);
  const shown = all ? total : Math.min(total, Math.max(first, atLeast));
  useEffect(() => {
    if (all || shown >= total) return;
    // After the frame that shows the first items; a transition, so input goes first.
    return afterFirstFrame(() => startTransition(() => setAll(true)));
  }, [all, shown, total]);
  return shown;
}
