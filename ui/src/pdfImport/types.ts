// The records the PDF import passes between its steps.

/** One piece of text as the PDF draws it, in page pixels with the origin at the top left. */
export interface PdfTextRun {
  /** Index of the drawing operation. */
  op: number;
  /** Trailing white space removed; never empty. */
  text: string;
  fontId: string | null;
  /** The baseline origin of the first glyph. */
  x: number;
  y: number;
  width: number;
  /** Font size in page pixels. */
  size: number;
  /** Degrees; 0 when below 0.05 in magnitude. */
  angle: number;
  /** "#rrggbb" or "transparent". */
  fill: string;
  fillAlpha: number;
  /** 0 fill, 1 stroke, 2 fill and stroke. */
  mode: 0 | 1 | 2;
  stroke: string;
  strokeWidth: number;
  /** Thousandths of the font size. */
  charSpacing: number;
  /** Pairs of Unicode text and the font's own character. */
  glyphs: Array<[string, string]>;
}

export interface PdfPaint {
  op: number;
  kind: 'text' | 'image' | 'artwork';
  objId?: string | null;
  /** [x0, y0, x1, y1] in page pixels. */
  bbox?: [number, number, number, number];
}

/** Why text stayed part of the artwork. */
export type KeptReason = 'clip' | 'pattern' | 'vertical' | 'softMask' | 'unreadable' | 'skewed' | 'mirrored';

export type PdfImportStage = 'open' | 'read' | 'fonts' | 'build';

export interface PdfImportProgress {
  stage: PdfImportStage;
  page: number;
  total: number;
}

export interface PdfPageReport {
  page: number;
  width: number;
  height: number;
  texts: number;
  photos: number;
  graphics: number;
  /** Each role other than "note": the first 200 characters of its first text box. */
  roles: Record<string, string>;
}

export interface PdfFontReport {
  requested: string;
  postScriptName: string;
  source: 'bundled' | 'installed' | 'embedded' | 'substitute';
  drawnWith: string;
  weight: number;
  style: 'normal' | 'italic';
}

export interface PdfImportNote {
  code: string;
  pages: number[];
}

export interface PdfImportReport {
  pageCount: number;
  /** Every page was snapped to a known size. */
  knownSize: boolean;
  pages: PdfPageReport[];
  fonts: PdfFontReport[];
  notes: PdfImportNote[];
}

/** A canvas object as the canvas library's JSON holds it. */
export type CanvasObjectJson = Record<string, unknown>;
