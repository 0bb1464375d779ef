// The font families the application carries, and which faces a canvas
// document asks for.

export type FontStyleName = 'normal' | 'italic';

export interface BuiltInFamily {
  readonly styles: readonly FontStyleName[];
  readonly weights: readonly string[];
}

/** One face a document needs: family, weight and style as text. */
export interface FontFaceRequest {
  family: string;
  weight: string;
  style: string;
}

const family = (styles: FontStyleName[], weights: string[]): BuiltInFamily =>
  Object.freeze({ styles: Object.freeze(styles), weights: Object.freeze(weights) });

// The faces fetched whenever a document names the family. A design family
// has one face per style, so weight 400 of each style is enough; the
// interface families have one face per weight.
export const builtInFontFaces: Readonly<Record<string, BuiltInFamily>> = Object.freeze({
  'EB Garamond': family(['normal', 'italic'], ['400']),
  'Noto Serif Display Condensed': family(['normal', 'italic'], ['400']),
  'Playfair Display': family(['normal', 'italic'], ['400']),
  'Schibsted Grotesk': family(['normal'], ['400', '500', '600', '700']),
  'Geist Mono': family(['normal'], ['400', '500', '600']),
  'Instrument Serif': family(['normal', 'italic'], ['400']),
  'Fraunces Soft': family(['normal', 'italic'], ['400']),
  'Bricolage Display': family(['normal'], ['400']),
});

export function isBuiltInFamily(name: string): boolean {
  return Object.hasOwn(builtInFontFaces, name);
}

/** Passed with every load so the font set fetches the faces (and subsets) Swedish and Latin-extended text needs. */
export const fontSampleText = 'Aa ÅÄÖåäö ĀČŠ0123456789';

const DEFAULT_FACE: FontFaceRequest = { family: 'Times New Roman', weight: '400', style: 'normal' };

type Json = null | boolean | number | string | Json[] | { [key: string]: Json };
type JsonObject = { [key: string]: Json };

function asText(value: unknown): string | undefined {
  if (typeof value === 'string') return value;
  if (typeof value === 'number' && Number.isFinite(value)) return String(value);
  return undefined;
}

function splitFamilies(list: string): string[] {
  const names: string[] = [];
  for (const part of list.split(',')) {
    let name = part.trim();
    if (name.startsWith('"') || name.startsWith("'")) name = name.slice(1);
    if (name.endsWith('"') || name.endsWith("'")) name = name.slice(0, -1);
    if (name) names.push(name);
  }
  return names;
}

/**
 * The distinct faces a canvas document names, in order of first appearance.
 * Accepts JSON text (a parse error reaches the caller) or a parsed value.
 */
export function collectCanvasFaces(doc: unknown): FontFaceRequest[] {
  const root: unknown = typeof doc === 'string' ? JSON.parse(doc) : doc;
  const seen = new Set<string>();
  const out: FontFaceRequest[] = [];

  const add = (face: FontFaceRequest) => {
    for (const name of splitFamilies(face.family)) {
      const key = `${name}\u0000${face.weight}\u0000${face.style}`;
      if (seen.has(key)) continue;
      seen.add(key);
      out.push({ family: name, weight: face.weight, style: face.style });
    }
  };

  // Explicit stack instead of recursion: a hostile document may nest deeply.
  const stack: Array<[unknown, FontFaceRequest]> = [[root, DEFAULT_FACE]];
  while (stack.length > 0) {
    const [value, inherited] = stack.pop()!;
    if (Array.isArray(value)) {
      for (let i = value.length - 1; i >= 0; i--) stack.push([value[i], inherited]);
      continue;
    }
    if (value === null || typeof value !== 'object') continue;

    const node = value as JsonObject;
    const ownFamily = typeof node.fontFamily === 'string' ? node.fontFamily : undefined;
    const ownWeight = asText(node.fontWeight);
    const ownStyle = asText(node.fontStyle);
    const face: FontFaceRequest = {
      family: ownFamily ?? inherited.family,
      weight: ownWeight ?? inherited.weight,
      style: ownStyle ?? inherited.style,
    };
    if (typeof node.text === 'string' || ownFamily !== undefined || ownWeight !== undefined || ownStyle !== undefined) {
      add(face);
    }
    const children = Object.values(node);
    for (let i = children.length - 1; i >= 0; i--) {
      const child = children[i];
      if (child !== null && typeof child === 'object') stack.push([child, face]);
    }
  }
  return out;
}

/** A request for a built-in family becomes that family's full set of faces. */
export function expandBuiltInFaces(requests: readonly FontFaceRequest[]): FontFaceRequest[] {
  const seen = new Set<string>();
  const out: FontFaceRequest[] = [];
  const push = (face: FontFaceRequest) => {
    const key = `${face.family}\u0000${face.weight}\u0000${face.style}`;
    if (!seen.has(key)) {
      seen.add(key);
      out.push(face);
    }
  };
  for (const request of requests) {
    if (!isBuiltInFamily(request.family)) {
      push(request);
      continue;
    }
    const faces = builtInFontFaces[request.family];
    for (const style of faces.styles) {
      for (const weight of faces.weights) push({ family: request.family, weight, style });
    }
  }
  return out;
}

/** The CSS font description a face is loaded by, e.g. `normal 400 16px "EB Garamond"`. */
export function fontDescription(face: FontFaceRequest): string {
  return `${face.style} ${face.weight} 16px ${JSON.stringify(face.family)}`;
}
