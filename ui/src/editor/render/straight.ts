// A stored page drawn once off-screen needs no cache surface per object where
// drawing the object straight onto the page gives the same pixels: each cache
// surface is one more surface to allocate, fill and copy from, and it stays in
// memory until the next collection.

export interface DrawnObject {
  opacity?: number;
  shadow?: unknown;
  clipPath?: unknown;
  globalCompositeOperation?: string;
  objectCaching?: boolean;
  getObjects?: unknown;
}

/**
 * Drawn straight, an object looks as it does through its cache when it is opaque,
 * casts no shadow, is not clipped and is composited normally; a group keeps its
 * cache, which composites its children and its opacity as one picture.
 */
export function looksTheSameDrawnStraight(o: DrawnObject): boolean {
  return (
    (o.opacity ?? 1) >= 1 &&
    !o.shadow &&
    !o.clipPath &&
    (o.globalCompositeOperation ?? 'source-over') === 'source-over' &&
    typeof o.getObjects !== 'function'
  );
}

/** Turns the cache off for every object of a one-shot drawing that looks the same without it. */
export function drawStraightWherePossible(objects: readonly DrawnObject[]): void {
  for (const o of objects) if (looksTheSameDrawnStraight(o)) o.objectCaching = false;
}
