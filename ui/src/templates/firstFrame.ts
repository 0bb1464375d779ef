// Long lists of cards (the start screen's, the templates gallery) show a screenful in a
// view's first frame and the rest one frame later, so a showing styles, lays out and
// decodes what is in view first, not hundreds of cards.
import { useEffect, useState } from 'react';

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

/** False in a component's first frame, true from the frame after it. */
export function useAllCardsShown(): boolean {
  const [all, setAll] = useState(false);
  useEffect(() => afterFirstFrame(() => setAll(true)), []);
  return all;
}
