// Files dropped on the window are offered to the views' handlers before the
// shell's own drop handling; the newest handler is asked first.
export type DropHandler = (paths: string[]) => boolean;

const handlers: DropHandler[] = [];

export function registerDropHandler(handler: DropHandler): () => void {
  // A wrapper per registration: the same function registered twice is two entries.
  const entry: DropHandler = (paths) => handler(paths);
  handlers.unshift(entry);
  return () => {
    const at = handlers.indexOf(entry);
    if (at >= 0) handlers.splice(at, 1);
  };
}

/** True when a handler took the drop. */
export function offerDrop(paths: string[]): boolean {
  for (const handler of [...handlers]) {
    try {
      if (handler(paths)) return true;
    } catch (err) {
      console.error('drop handler failed:', err);
    }
  }
  return false;
}
