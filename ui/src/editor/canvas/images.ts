// Images on a canvas decoded before their first draw: the web view then decodes
// a large photo away from the script thread instead of inside the first frame.
import type { FabricObject } from 'fabric';

export async function decodeImages(objects: readonly FabricObject[]): Promise<void> {
  await Promise.all(
    objects.map((o) => {
      const el = o.type.toLowerCase() === 'image' ? (o as unknown as { getElement(): unknown }).getElement() : null;
      return el instanceof HTMLImageElement && typeof el.decode === 'function' ? el.decode().catch(() => {}) : undefined;
    }),
  );
}
