// A page drawn once (off-screen, or the live page at another size) needs no
// cache surface per object where drawing the object straight onto the page
// gives the same pixels: each cache surface is one more surface to allocate,
// fill and copy from, and it stays in memory until the next collection.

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

interface LiveObject extends DrawnObject {
  dirty?: boolean;
  _cacheCanvas?: unknown;
  _cacheContext?: unknown;
}

/**
 * Turns the cache off for every object of a one-shot drawing that looks the
 * same without it; answers a function that gives each object its own setting
 * back. A live page keeps its caches at the view's zoom: drawn through them at
 * another size, every cache would be drawn again twice, once for the drawing
 * and once more for the view. The library drops the cache surface of an object
 * it draws straight and marks the object clean; each gets its surface and its
 * dirt back too, so the next frame of the view draws from them as before.
 */
export function drawStraightWherePossible(objects: readonly DrawnObject[]): () => void {
  const changed: { o: LiveObject; own: boolean; was: boolean | undefined; canvas: unknown; context: unknown; dirty: boolean | undefined }[] = [];
  for (const o of objects as readonly LiveObject[]) {
    if (!looksTheSameDrawnStraight(o)) continue;
    changed.push({ o, own: Object.prototype.hasOwnProperty.call(o, 'objectCaching'), was: o.objectCaching, canvas: o._cacheCanvas, context: o._cacheContext, dirty: o.dirty });
    o.objectCaching = false;
  }
  return () => {
    for (const { o, own, was, canvas, context, dirty } of changed) {
      if (own) o.objectCaching = was;
      else delete o.objectCaching;
      o._cacheCanvas = canvas;
      o._cacheContext = context;
      o.dirty = dirty;
    }
  };
}
