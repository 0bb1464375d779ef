// The drawing operations the page analysis knows, by name, matched once onto
// the numbers of pdf.js's operator table.

export const PDF_OPERATIONS = [
  'save', 'restore', 'transform', 'paintFormXObjectBegin', 'paintFormXObjectEnd', 'beginGroup', 'endGroup',
  'setGState', 'setLineWidth', 'setFillRGBColor', 'setFillTransparent', 'setFillColorN', 'setStrokeRGBColor',
  'setStrokeTransparent', 'beginText', 'setTextMatrix', 'setCharSpacing', 'setWordSpacing', 'setHScale',
  'setLeading', 'setTextRise', 'setTextRenderingMode', 'setFont', 'moveText', 'setLeadingMoveText', 'nextLine',
  'showText', 'showSpacedText', 'nextLineShowText', 'nextLineSetSpacingShowText', 'clip', 'eoClip', 'constructPath',
  'endPath', 'stroke', 'closeStroke', 'fill', 'eoFill', 'fillStroke', 'eoFillStroke', 'closeFillStroke',
  'closeEOFillStroke', 'rawFillPath', 'shadingFill', 'paintImageMaskXObject', 'paintImageMaskXObjectGroup',
  'paintImageMaskXObjectRepeat', 'paintSolidColorImageMask', 'paintInlineImageXObjectGroup',
  'paintImageXObjectRepeat', 'paintImageXObject', 'paintInlineImageXObject',
] as const;

export type PdfOperation = (typeof PDF_OPERATIONS)[number];

/** Operations that always put artwork on the page. */
export const ARTWORK_OPERATIONS: ReadonlySet<PdfOperation> = new Set<PdfOperation>([
  'stroke', 'closeStroke', 'fill', 'eoFill', 'fillStroke', 'eoFillStroke', 'closeFillStroke', 'closeEOFillStroke',
  'rawFillPath', 'shadingFill', 'paintImageMaskXObject', 'paintImageMaskXObjectGroup', 'paintImageMaskXObjectRepeat',
  'paintSolidColorImageMask', 'paintInlineImageXObjectGroup', 'paintImageXObjectRepeat',
  // Text drawn with per-glyph positioning the operator list does not resolve.
  'showSpacedText', 'nextLineShowText', 'nextLineSetSpacingShowText',
]);

export interface OperationTable {
  /** The name of an operation number, or undefined for the ones the analysis ignores. */
  nameOf(code: number): PdfOperation | undefined;
  codeOf(name: PdfOperation): number;
}

/** Built from pdf.js's `OPS`; a name it lacks is a wrong pdf.js version and fails loudly. */
export function operationTable(ops: Readonly<Record<string, number>>): OperationTable {
  const byCode = new Map<number, PdfOperation>();
  const byName = new Map<PdfOperation, number>();
  for (const name of PDF_OPERATIONS) {
    const code = ops[name];
    if (typeof code !== 'number') throw new Error(`pdf.js has no operation ${name}`);
    byCode.set(code, name);
    byName.set(name, code);
  }
  return { nameOf: (code) => byCode.get(code), codeOf: (name) => byName.get(name)! };
}
