// What changed between two texts of one page canvas, when the change can be
// applied to the objects already on a card: the same objects in the same
// order, only plain values changed. Anything else (an object added, removed
// or replaced, an image source, nested values, a value dropped) is loaded
// again from the text.

export interface ObjectChange {
  index: number;
  props: Record<string, string | number | boolean | null>;
}

export interface CanvasPatch {
  objects: ObjectChange[];
  background?: string;
}

// Values that say which object this is: a change of one is another object.
const IDENTITY = new Set(['type', 'pxmId', 'src', 'crossOrigin']);

type Json = Record<string, unknown>;

const isRecord = (v: unknown): v is Json => typeof v === 'object' && v !== null && !Array.isArray(v);
const isPlain = (v: unknown): v is string | number | boolean | null =>
  v === null || typeof v === 'string' || typeof v === 'number' || typeof v === 'boolean';

function parse(text: string): Json | null {
  try {
    const value: unknown = JSON.parse(text);
    return isRecord(value) && Array.isArray(value.objects) ? value : null;
  } catch {
    return null;
  }
}

const same = (a: unknown, b: unknown) => a === b || (!isPlain(a) && !isPlain(b) && JSON.stringify(a) === JSON.stringify(b));

function objectChange(before: unknown, after: unknown): ObjectChange['props'] | null {
  if (!isRecord(before) || !isRecord(after)) return null;
  const props: ObjectChange['props'] = {};
  for (const key of Object.keys(before)) if (!(key in after)) return null;
  for (const [key, value] of Object.entries(after)) {
    const old = before[key];
    if (same(old, value)) continue;
    if (!(key in before) || IDENTITY.has(key) || !isPlain(value) || !isPlain(old)) return null;
    props[key] = value;
  }
  return props;
}

export function canvasPatch(beforeText: string, afterText: string): CanvasPatch | null {
  const before = parse(beforeText);
  const after = parse(afterText);
  if (!before || !after) return null;
  for (const key of new Set([...Object.keys(before), ...Object.keys(after)])) {
    if (key === 'objects' || key === 'background') continue;
    if (!same(before[key], after[key])) return null;
  }
  const patch: CanvasPatch = { objects: [] };
  if (before.background !== after.background) {
    if (typeof after.background !== 'string') return null;
    patch.background = after.background;
  }
  const was = before.objects as unknown[];
  const now = after.objects as unknown[];
  if (was.length !== now.length) return null;
  for (let index = 0; index < now.length; index++) {
    const props = objectChange(was[index], now[index]);
    if (!props) return null;
    if (Object.keys(props).length > 0) patch.objects.push({ index, props });
  }
  return patch;
}
