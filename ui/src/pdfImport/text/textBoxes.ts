// The text runs of a PDF page become editable text boxes: duplicates
// dropped, runs joined into lines and lines into paragraphs, each with a role,
// an alignment, a line height and per-character style overrides.
import { translate } from '../../i18n';
import type { CanvasObjectJson, PdfTextRun } from '../types';
import type { PdfFontChoice } from './fontNames';

/** The canvas library's line-height unit, as a share of the font size. */
export const LINE_UNIT = 1.13;
/** Share of the line unit below the baseline. */
export const DESCENT_SHARE = 0.222;

export type TextRole = 'heading' | 'body' | 'eyebrow' | 'footer' | 'note';

export interface MeasureFont {
  family: string;
  weight: number;
  style: string;
  size: number;
}
export type Measure = (text: string, font: MeasureFont) => number;

export interface TextBoxOptions {
  pageWidth: number;
  pageHeight: number;
  fontOf(run: PdfTextRun): PdfFontChoice;
  measure: Measure;
  idPrefix: string;
}

export interface BuiltTextBox {
  object: CanvasObjectJson;
  role: TextRole;
  text: string;
  /** Requested families that were drawn with a substitute. */
  substituted: string[];
}

const r2 = (x: number) => Math.round(x * 100) / 100;
const r3 = (x: number) => Math.round(x * 1000) / 1000;
const chars = (text: string) => [...text].length;
const spread = (values: readonly number[]) => (values.length ? Math.max(...values) - Math.min(...values) : 0);
const lowerMedian = (values: readonly number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

export interface PlacedRun {
  run: PdfTextRun;
  bucket: number;
  u: number;
  v: number;
  font: PdfFontChoice;
}

export interface TextLine {
  runs: PlacedRun[];
  bucket: number;
  left: number;
  end: number;
  size: number;
  v: number;
  font: PdfFontChoice;
  text: string;
  /** Spaces put between runs. */
  inserted: number;
  /** Where each run starts in the line's text, in code points. */
  offsets: number[];
}

export interface TextBlock {
  lines: TextLine[];
  bucket: number;
  text: string;
  size: number;
  top: number;
}

/** Drops runs drawn again almost on top of a later one (shadows, fake bold); the last drawn stays. */
export function collapseDuplicateRuns(runs: readonly PdfTextRun[]): { runs: PdfTextRun[]; collapsed: number } {
  const kept: PdfTextRun[] = [];
  let collapsed = 0;
  for (let i = runs.length - 1; i >= 0; i--) {
    const r = runs[i];
    const duplicate = kept.some(
      (k) =>
        k.text === r.text &&
        Math.abs(k.size - r.size) <= Math.max(0.5, 0.04 * k.size) &&
        Math.hypot(k.x - r.x, k.y - r.y) <= Math.max(2, 0.15 * k.size),
    );
    if (duplicate) collapsed++;
    else kept.push(r);
  }
  return { runs: kept.reverse(), collapsed };
}

const fontId = (f: PdfFontChoice) => `${f.fontFamily}\u0000${f.fontWeight}\u0000${f.fontStyle}`;

function mostCharacters<T>(items: readonly T[], keyOf: (item: T) => string, weightOf: (item: T) => number): T {
  const totals = new Map<string, { item: T; n: number }>();
  for (const item of items) {
    const key = keyOf(item);
    const entry = totals.get(key) ?? { item, n: 0 };
    entry.n += weightOf(item);
    totals.set(key, entry);
  }
  let best: { item: T; n: number } | undefined;
  for (const entry of totals.values()) if (!best || entry.n > best.n) best = entry;
  return best!.item;
}

export function placeRuns(runs: readonly PdfTextRun[], fontOf: (run: PdfTextRun) => PdfFontChoice): PlacedRun[] {
  return runs.map((run) => {
    const bucket = Math.round(run.angle * 2) / 2;
    const t = (bucket * Math.PI) / 180;
    const cos = Math.cos(t);
    const sin = Math.sin(t);
    return { run, bucket, u: run.x * cos + run.y * sin, v: -run.x * sin + run.y * cos, font: fontOf(run) };
  });
}

function finishLine(runs: PlacedRun[], end: number, size: number): TextLine {
  let text = '';
  let inserted = 0;
  let at = 0;
  const offsets: number[] = [];
  runs.forEach((p, i) => {
    if (i > 0) {
      const prev = runs[i - 1];
      const gap = p.u - (prev.u + prev.run.width);
      if (gap > 0.12 * size && !/\s$/.test(text) && !/^\s/.test(p.run.text)) {
        text += ' ';
        at++;
        inserted++;
      }
    }
    offsets.push(at);
    text += p.run.text;
    at += chars(p.run.text);
  });
  const weightOf = (p: PlacedRun) => chars(p.run.text);
  const total = runs.reduce((n, p) => n + weightOf(p), 0);
  const v = runs.reduce((sum, p) => sum + p.v * weightOf(p), 0) / total;
  const font = mostCharacters(runs, (p) => fontId(p.font), weightOf).font;
  return { runs, bucket: runs[0].bucket, left: runs[0].u, end, size, v, font, text, inserted, offsets };
}

export function groupRunsIntoLines(placed: readonly PlacedRun[]): TextLine[] {
  const sorted = [...placed].sort((a, b) => a.bucket - b.bucket || a.v - b.v || a.u - b.u);
  const bands: PlacedRun[][] = [];
  for (const p of sorted) {
    const band = bands[bands.length - 1];
    const first = band?.[0];
    if (first && first.bucket === p.bucket && Math.abs(p.v - first.v) <= 0.3 * Math.min(first.run.size, p.run.size)) band.push(p);
    else bands.push([p]);
  }
  const lines: TextLine[] = [];
  for (const band of bands) {
    band.sort((a, b) => a.u - b.u);
    let current: PlacedRun[] = [];
    let end = 0;
    let size = 0;
    for (const p of band) {
      if (current.length > 0) {
        const pMax = Math.max(p.run.size, size);
        const g = p.u - end;
        const ratio = Math.max(p.run.size, size) / Math.max(1e-9, Math.min(p.run.size, size));
        if (-0.35 * pMax < g && g < 1.2 * pMax && ratio < 1.8) {
          current.push(p);
          end = Math.max(end, p.u + p.run.width);
          size = pMax;
          continue;
        }
        lines.push(finishLine(current, end, size));
      }
      current = [p];
      end = p.u + p.run.width;
      size = p.run.size;
    }
    if (current.length > 0) lines.push(finishLine(current, end, size));
  }
  return lines;
}

interface Paragraph {
  lines: TextLine[];
  bucket: number;
  lastSpacing: number;
}

export function groupLinesIntoParagraphs(lines: readonly TextLine[]): TextBlock[] {
  const sorted = [...lines].sort((a, b) => a.bucket - b.bucket || a.v - b.v || a.left - b.left);
  const paragraphs: Paragraph[] = [];
  for (const line of sorted) {
    let best: Paragraph | undefined;
    let bestScore = Infinity;
    for (const p of paragraphs) {
      if (p.bucket !== line.bucket) continue;
      const last = p.lines[p.lines.length - 1];
      const d = line.v - last.v;
      const f = Math.max(line.size, last.size);
      if (d < 0.7 * f || d > (p.lines.length >= 2 ? 3.6 : 2.4) * f) continue;
      if (Math.abs(line.size - last.size) > 0.08 * f) continue;
      if (line.font.fontFamily !== last.font.fontFamily) continue;
      if (line.left > last.end || last.left > line.end) continue;
      const k = Math.min(
        Math.abs(line.left - last.left),
        Math.abs((line.left + line.end) / 2 - (last.left + last.end) / 2),
        Math.abs(line.end - last.end),
      );
      if (k > 0.6 * f) continue;
      if (p.lines.length >= 2) {
        const ratio = d / p.lastSpacing;
        if (!(Math.abs(ratio - 1) <= 0.2 || Math.abs(ratio - 2) <= 0.2)) continue;
      }
      const score = k + 0.2 * Math.abs(d - 1.2 * f);
      if (score < bestScore) {
        bestScore = score;
        best = p;
      }
    }
    if (best) {
      best.lastSpacing = line.v - best.lines[best.lines.length - 1].v;
      best.lines.push(line);
    } else paragraphs.push({ lines: [line], bucket: line.bucket, lastSpacing: 0 });
  }
  return paragraphs.map((p) => ({
    lines: p.lines,
    bucket: p.bucket,
    text: p.lines.map((l) => l.text).join('\n'),
    size: lowerMedian(p.lines.map((l) => l.size)),
    top: p.lines[0].v - p.lines[0].size,
  }));
}

export function assignTextRoles(blocks: readonly Pick<TextBlock, 'text' | 'size' | 'top'>[], pageHeight: number): TextRole[] {
  const roles: TextRole[] = blocks.map(() => 'note');
  if (blocks.length === 0) return roles;
  if (blocks.length === 1) {
    roles[0] = chars(blocks[0].text) <= 90 ? 'heading' : 'body';
    return roles;
  }
  let h = 0;
  blocks.forEach((b, i) => {
    const top = blocks[h];
    if (b.size > top.size || (b.size === top.size && b.top < top.top)) h = i;
  });
  roles[h] = 'heading';
  const c = blocks[h].size;
  const others = blocks.map((_, i) => i).filter((i) => i !== h);
  const small = others.filter((i) => blocks[i].size <= 0.97 * c);
  const pool = small.length > 0 ? small : others;
  let candidate = pool[0];
  for (const i of pool) if (chars(blocks[i].text) > chars(blocks[candidate].text)) candidate = i;
  let g = c;
  if (blocks[candidate].size < 0.97 * c || chars(blocks[candidate].text) > chars(blocks[h].text)) {
    roles[candidate] = 'body';
    g = blocks[candidate].size;
  }
  let eyebrow = -1;
  for (const i of others) {
    const b = blocks[i];
    if (roles[i] !== 'note' || b.top >= blocks[h].top) continue;
    if (chars(b.text) > 48 || b.size >= 0.8 * c || blocks[h].top - b.top >= 3 * c) continue;
    if (eyebrow < 0 || b.top > blocks[eyebrow].top) eyebrow = i;
  }
  if (eyebrow >= 0) roles[eyebrow] = 'eyebrow';
  let footer = -1;
  for (const i of others) {
    const b = blocks[i];
    if (roles[i] !== 'note' || b.top <= 0.85 * pageHeight) continue;
    if (chars(b.text) > 80 || b.size > 1.05 * g) continue;
    if (footer < 0 || b.top > blocks[footer].top) footer = i;
  }
  if (footer >= 0) roles[footer] = 'footer';
  return roles;
}

export type TextAlign = 'left' | 'center' | 'right' | 'justify';

export function paragraphAlignment(
  lines: readonly Pick<TextLine, 'left' | 'end' | 'size' | 'bucket'>[],
  pageWidth: number,
): TextAlign {
  const t = 0.3 * Math.max(...lines.map((l) => l.size));
  const lefts = lines.map((l) => l.left);
  const rights = lines.map((l) => l.end);
  const centres = lines.map((l) => (l.left + l.end) / 2);
  if (lines.length === 1) {
    const [line] = lines;
    const centred = line.bucket === 0 && Math.abs(centres[0] - pageWidth / 2) <= 0.025 * pageWidth && line.left > 0.12 * pageWidth;
    return centred ? 'center' : 'left';
  }
  const allButLast = lines.slice(0, -1);
  const last = lines[lines.length - 1];
  if (
    spread(lefts) < t &&
    lines.length >= 3 &&
    spread(allButLast.map((l) => l.end)) < t / 2 &&
    spread(allButLast.map((l) => l.end - l.left)) < t / 2 &&
    last.end < Math.max(...rights) - Math.max(...lines.map((l) => l.size))
  )
    return 'justify';
  if (spread(lefts) < t && !(spread(centres) < t / 2 && spread(lefts) > 2)) return 'left';
  if (spread(centres) < t) return 'center';
  if (spread(rights) < t) return 'right';
  return 'left';
}

const ROLE_KEYS: Record<TextRole, string> = {
  heading: 'start.slot.heading',
  body: 'start.slot.body',
  eyebrow: 'start.slot.eyebrow',
  footer: 'start.slot.footer',
  note: 'start.slot.text',
};

interface RunStyle {
  font: PdfFontChoice;
  fill: string;
  size: number;
  fillAlpha: number;
  mode: 0 | 1 | 2;
  stroke: string;
  strokeWidth: number;
  charSpacing: number;
}

const strokes = (mode: number) => mode === 1 || mode === 2;
const styleOf = (p: PlacedRun): RunStyle => ({ ...p.run, font: p.font });
const styleKey = (p: PlacedRun) =>
  [p.font.fontFamily, p.font.fontWeight, p.font.fontStyle, p.run.fill, p.run.size.toFixed(1), p.run.fillAlpha, p.run.mode].join('\u0000');
const sameFont = (a: PdfFontChoice, b: PdfFontChoice) => fontId(a) === fontId(b);

export function buildTextBoxes(
  runs: readonly PdfTextRun[],
  options: TextBoxOptions,
): { texts: BuiltTextBox[]; collapsed: number } {
  const { runs: kept, collapsed } = collapseDuplicateRuns(runs);
  if (kept.length === 0) return { texts: [], collapsed };
  const blocks = groupLinesIntoParagraphs(groupRunsIntoLines(placeRuns(kept, options.fontOf)));
  const roles = assignTextRoles(blocks, options.pageHeight);

  const ratios = blocks
    .filter((b) => b.lines.length >= 2)
    .map((b) => smallestGap(b.lines) / (b.size * LINE_UNIT));
  const documentLineHeight = ratios.length > 0 ? lowerMedian(ratios) : 1.1;

  const texts = blocks.map((block, index) =>
    buildBox(block, roles[index], index + 1, documentLineHeight, options),
  );
  return { texts, collapsed };
}

function smallestGap(lines: readonly TextLine[]): number {
  let gap = Infinity;
  for (let i = 1; i < lines.length; i++) gap = Math.min(gap, lines[i].v - lines[i - 1].v);
  return gap;
}

function buildBox(block: TextBlock, role: TextRole, w: number, documentLineHeight: number, options: TextBoxOptions): BuiltTextBox {
  const placed = block.lines.flatMap((l) => l.runs);
  const base = styleOf(mostCharacters(placed, styleKey, (p) => chars(p.run.text)));
  const measured = (p: PlacedRun, size: number) =>
    options.measure(p.run.text, { family: p.font.fontFamily, weight: p.font.fontWeight, style: p.font.fontStyle, size }) +
    ((chars(p.run.text) - 1) * p.run.charSpacing * size) / 1000;

  const substituted = [...new Set(placed.filter((p) => p.font.source === 'substitute').map((p) => p.font.requested))];
  let fit = 1;
  for (const line of block.lines) {
    const pdfWidth = line.runs.reduce((n, p) => n + p.run.width, 0);
    const ownWidth = line.runs.reduce((n, p) => n + measured(p, p.run.size), 0);
    if (ownWidth > 0) fit = Math.min(fit, pdfWidth / ownWidth);
  }
  const shrink = substituted.length > 0 ? Math.max(0.82, Math.min(1, fit * 1.02)) : 1;
  const fontSize = r2(base.size * shrink);
  const expected = block.lines.map(
    (line) => line.runs.reduce((n, p) => n + measured(p, p.run.size * shrink), 0) + 0.28 * line.size * shrink * line.inserted,
  );
  const width = r2(Math.max(Math.max(...expected) * 1.03 + 4, 8));

  const textAlign = paragraphAlignment(block.lines, options.pageWidth);
  const minLeft = Math.min(...block.lines.map((l) => l.left));
  const maxRight = Math.max(...block.lines.map((l) => l.end));
  const u = textAlign === 'center' ? (minLeft + maxRight) / 2 - width / 2 : textAlign === 'right' ? maxRight - width : minLeft;
  const lineHeight = r3(block.lines.length > 1 ? smallestGap(block.lines) / (block.size * LINE_UNIT) : documentLineHeight);
  const v = block.lines[0].v - fontSize * LINE_UNIT * (1 - DESCENT_SHARE);
  const t = (block.bucket * Math.PI) / 180;
  const left = r2(u * Math.cos(t) - v * Math.sin(t));
  const top = r2(u * Math.sin(t) + v * Math.cos(t));

  // Lines with the empty lines that keep wide gaps, and where each block line landed.
  const unit = lineHeight * block.size * LINE_UNIT;
  const textLines: string[] = [];
  const lineAt: number[] = [];
  block.lines.forEach((line, i) => {
    if (i > 0) {
      const gap = line.v - block.lines[i - 1].v;
      if (gap > unit) for (let k = Math.round(gap / unit) - 1; k > 0; k--) textLines.push('');
    }
    lineAt.push(textLines.length);
    textLines.push(line.text);
  });

  const styles: Record<string, Record<string, Record<string, unknown>>> = {};
  block.lines.forEach((line, i) => {
    line.runs.forEach((p, r) => {
      const s = styleOf(p);
      const over: Record<string, unknown> = {};
      if (!sameFont(s.font, base.font)) {
        over.fontFamily = s.font.fontFamily;
        over.fontWeight = s.font.fontWeight;
        over.fontStyle = s.font.fontStyle;
      }
      if (s.fill !== base.fill) over.fill = s.fill;
      if (Math.abs(s.size - base.size) > 0.5) over.fontSize = r2(s.size * shrink);
      if (s.mode !== base.mode || s.stroke !== base.stroke) {
        over.stroke = strokes(s.mode) ? s.stroke : null;
        over.strokeWidth = strokes(s.mode) ? r2(s.strokeWidth) : 0;
      }
      if (Object.keys(over).length === 0) return;
      const row = (styles[String(lineAt[i])] ??= {});
      const from = line.offsets[r];
      for (let c = 0; c < chars(p.run.text); c++) row[String(from + c)] = { ...over };
    });
  });

  const text = textLines.join('\n');
  const shown = block.text.replace(/\s+/g, ' ').trim();
  let name = `${translate(ROLE_KEYS[role])} · ${[...shown].slice(0, 40).join('')}`;
  if (substituted.length > 0) name += ` · ${translate('start.pdf.substitutedMark')}`;
  const boxHeight = (textLines.length - 1) * lineHeight * fontSize * LINE_UNIT + fontSize * LINE_UNIT;
  const baseStrokes = strokes(base.mode);

  const object: CanvasObjectJson = {
    type: 'Textbox',
    version: '7.4.0',
    originX: 'left',
    originY: 'top',
    left,
    top,
    width,
    angle: r2(block.bucket),
    text,
    fontFamily: base.font.fontFamily,
    fontWeight: base.font.fontWeight,
    fontStyle: base.font.fontStyle,
    fontSize,
    lineHeight,
    charSpacing: base.charSpacing,
    // The canvas stretches every line of "justify", the short last one too; its
    // "justify-left" keeps the end of a paragraph at its own width.
    textAlign: textAlign === 'justify' ? 'justify-left' : textAlign,
    fill: base.fill,
    opacity: base.fillAlpha < 1 ? r3(base.fillAlpha) : 1,
    stroke: baseStrokes ? base.stroke : null,
    strokeWidth: baseStrokes ? r2(base.strokeWidth) : 0,
    paintFirst: base.mode === 2 ? 'stroke' : 'fill',
    styles,
    editable: true,
    pxmId: `${options.idPrefix}-text-${w}`,
    pxmName: name,
    pxmRole: role,
    pxmPrivateText: true,
    pxmTextFit: {
      min: r2(Math.min(fontSize, Math.max(0.7 * fontSize, Math.min(28, fontSize)))),
      max: fontSize,
      height: r2(1.15 * boxHeight),
      lineHeight,
    },
  };
  return { object, role, text: block.text, substituted };
}
