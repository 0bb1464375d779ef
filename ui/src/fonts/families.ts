// The families the font menus offer: the application's own and a few system
// staples first, in a fixed order, then every installed family in Swedish
// order. Asked of the native side once per run; every caller shares the answer.
import { fontFamilies } from '../ipc/commands';

export const FIXED_FONT_FAMILIES: readonly string[] = Object.freeze([
  'Schibsted Grotesk',
  'EB Garamond',
  'Noto Serif Display Condensed',
  'Playfair Display',
  'Instrument Serif',
  'Fraunces Soft',
  'Bricolage Display',
  'Helvetica Neue',
  'Georgia',
  'Avenir Next',
  'Arial',
  'Times New Roman',
  'Courier New',
  'Verdana',
]);

const swedish = new Intl.Collator('sv');

/** The fixed families in their order, then the other installed ones in Swedish order, each once. */
export function orderFontFamilies(installed: readonly string[]): string[] {
  const fixed = new Set(FIXED_FONT_FAMILIES);
  const others = [...new Set(installed.filter((name) => typeof name === 'string' && !fixed.has(name)))];
  return [...FIXED_FONT_FAMILIES, ...others.sort(swedish.compare)];
}

let cached: Promise<string[]> | null = null;

/** The font list, computed once per run; a failed command counts as no installed families. */
export function availableFontFamilies(): Promise<string[]> {
  cached ??= fontFamilies().then(
    (installed) => orderFontFamilies(Array.isArray(installed) ? installed : []),
    () => orderFontFamilies([]),
  );
  return cached;
}

/** Forgets the cached list (tests). */
export function resetFontFamiliesForTests(): void {
  cached = null;
}
