// The interface's own faces (the first family of each interface stack) are read
// before the first render: drawn with them from its first frame, the start screen
// neither looks up a fallback font for every text style nor lays out again when
// the faces swap in. A face that is slow or missing holds the render no longer
// than the limit; it then swaps in as before.

type FaceLike = Pick<FontFace, 'family' | 'weight' | 'style'>;
export interface FaceSetLike extends Iterable<FaceLike> {
  load(font: string): Promise<unknown>;
}

const unquote = (family: string) => family.trim().replace(/^["']|["']$/g, '');

/** The first family of each stack, unquoted ('"A", sans-serif' → 'A'). */
export function firstFamilies(stacks: string[]): Set<string> {
  return new Set(stacks.map((s) => unquote(s.split(',')[0] ?? '')).filter((f) => f.length > 0));
}

/** Resolves once every face of `families` is loaded (one load per weight and style, the lowest of a
 * face's weight range; the text's own subset is picked by the set), or after `limitMs`; never rejects. */
export function loadInterfaceFaces(faces: FaceSetLike, families: Set<string>, limitMs: number): Promise<void> {
  const fonts = new Set<string>();
  for (const face of faces) {
    const family = unquote(face.family);
    const weight = face.weight.trim().split(/\s+/)[0];
    if (families.has(family)) fonts.add(`${face.style} ${weight} 16px "${family}"`);
  }
  if (fonts.size === 0) return Promise.resolve();
  const loads = Promise.allSettled([...fonts].map((font) => faces.load(font)));
  return new Promise<void>((resolve) => {
    const timer = setTimeout(resolve, limitMs);
    void loads.then(() => {
      clearTimeout(timer);
      resolve();
    });
  });
}

/** The document's interface faces, read before its first render (at most `limitMs`). */
export function interfaceFacesReady(doc: Document, limitMs: number): Promise<void> {
  try {
    if (!doc.fonts) return Promise.resolve();
    const style = getComputedStyle(doc.documentElement);
    const families = firstFamilies([style.getPropertyValue('--font-ui'), style.getPropertyValue('--font-mono')]);
    return loadInterfaceFaces(doc.fonts as unknown as FaceSetLike, families, limitMs);
  } catch {
    // Nothing here may keep the page from rendering.
    return Promise.resolve();
  }
}
