// The editor's own objects and the user's layers: which kinds exist, which are
// stored, how they stack, and what a layer is called in the layer panel.
import { translate } from '../../i18n';
import type { PxmKind } from '../../project';

/** Kinds saved with the page. */
export const STORED_KINDS: readonly PxmKind[] = ['bgfill', 'base', 'vignette'];
/** Helper kinds: drawn while editing, never saved or exported. */
export const HELPER_KINDS: readonly PxmKind[] = ['selui', 'penui', 'cropui', 'safeui'];

/** The serialised property list beyond the pxm properties. */
export const EXTRA_SERIALISED = ['selectable', 'evented', 'excludeFromExport', 'objectCaching', 'fillRule', 'strokeUniform', 'crossOrigin'] as const;

export const SELECTION_STYLE = {
  cornerColor: '#e8a87c',
  cornerStrokeColor: '#161210',
  borderColor: '#e8a87c',
  cornerSize: 9,
  transparentCorners: false,
} as const;

export const GUIDE_COLOR = '#e8a87c';

export interface LayerLike {
  type?: string;
  pxmKind?: string;
  pxmName?: string;
  text?: string;
}

export function isUserLayer(o: LayerLike): boolean {
  return !o.pxmKind;
}

const LABEL_CHARS = 20;

export function layerLabel(o: LayerLike): string {
  if (o.pxmName) return o.pxmName;
  const type = (o.type ?? '').toLowerCase();
  if (type === 'textbox' || type === 'i-text' || type === 'text') {
    const text = o.text ?? '';
    if (!text) return translate('editor.layer.text');
    return text.length > LABEL_CHARS ? `${text.slice(0, LABEL_CHARS)}…` : text;
  }
  if (type === 'image') return translate('editor.layer.image');
  if (type === 'path') return translate('editor.layer.curve');
  return translate('editor.layer.object');
}

/** The order from the back: colour fill, base image, vignette, the user's objects in their order, helpers on top. */
export function stackOrder<T extends { pxmKind?: string }>(objects: readonly T[]): T[] {
  const ranks: Record<string, number> = { bgfill: 0, base: 1, vignette: 2 };
  const rank = (o: T) => (o.pxmKind ? (ranks[o.pxmKind] ?? 4) : 3);
  return objects
    .map((o, i) => ({ o, i }))
    .sort((a, b) => rank(a.o) - rank(b.o) || a.i - b.i)
    .map(({ o }) => o);
}

export function newObjectId(): string {
  const uuid = globalThis.crypto?.randomUUID?.();
  return uuid ?? `object-${Date.now()}-${Math.random().toString(36).slice(2, 7)}`;
}
