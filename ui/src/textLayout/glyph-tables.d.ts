// Served by the build (ui/build/glyphTables.ts) from the carried font files.
declare module 'virtual:pixmora-glyph-tables' {
  /** The characters every table covers, in table order. */
  export const GLYPH_ALPHABET: string;
  /** "Family|weight|n" or "…|i" → advance per alphabet character in thousandths of an em (null: no glyph). */
  export const GLYPH_TABLES: Readonly<Record<string, readonly (number | null)[]>>;
}
