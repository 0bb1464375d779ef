// One walk over a page's drawing operations with a graphics state: which
// operations draw editable text (and the runs they draw), which draw images
// and which draw artwork, and why text had to stay part of the artwork.
import type { OperationTable, PdfOperation } from './operators';
import { ARTWORK_OPERATIONS } from './operators';
import type { KeptReason, PdfPaint, PdfTextRun } from './types';

export type Matrix = [number, number, number, number, number, number];

const IDENTITY: Matrix = [1, 0, 0, 1, 0, 0];
const DEFAULT_FONT_MATRIX: Matrix = [0.001, 0, 0, 0.001, 0, 0];

/** `a × b`: a point goes through b first. */
export function multiply(a: Matrix, b: Matrix): Matrix {
  return [
    a[0] * b[0] + a[2] * b[1],
    a[1] * b[0] + a[3] * b[1],
    a[0] * b[2] + a[2] * b[3],
    a[1] * b[2] + a[3] * b[3],
    a[0] * b[4] + a[2] * b[5] + a[4],
    a[1] * b[4] + a[3] * b[5] + a[5],
  ];
}

export function apply(m: Matrix, x: number, y: number): [number, number] {
  return [m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]];
}

export function asMatrix(value: unknown): Matrix | null {
  if (value === null || typeof value !== 'object' || !('length' in value)) return null;
  const list = value as ArrayLike<unknown>;
  if (list.length !== 6) return null;
  const out: number[] = [];
  for (let i = 0; i < 6; i++) {
    const n = list[i];
    if (typeof n !== 'number' || !Number.isFinite(n)) return null;
    out.push(n);
  }
  return out as Matrix;
}

/** What the analysis reads of a pdf.js font. */
export interface PdfFontInfo {
  name?: string;
  fontMatrix?: ArrayLike<number>;
  vertical?: boolean;
  bold?: boolean;
  black?: boolean;
  italic?: boolean;
  isSerifFont?: boolean;
  isMonospace?: boolean;
  isType3Font?: boolean;
  missingFile?: boolean;
  data?: Uint8Array | null;
}

export interface OperatorList {
  fnArray: ArrayLike<number>;
  argsArray: ArrayLike<unknown>;
}

export interface PageAnalysis {
  runs: PdfTextRun[];
  paints: PdfPaint[];
  reasons: Set<KeptReason>;
}

interface Glyph {
  unicode?: string;
  fontChar?: string;
  width?: number;
  isSpace?: boolean;
}

interface State {
  ctm: Matrix;
  fill: string;
  fillPattern: boolean;
  fillAlpha: number;
  stroke: string;
  strokeAlpha: number;
  lineWidth: number;
  softMask: boolean;
  fontId: string | null;
  fontSize: number;
  fontDirection: number;
  charSpacing: number;
  wordSpacing: number;
  hScale: number;
  leading: number;
  rise: number;
  renderMode: number;
  textMatrix: Matrix;
  x: number;
  y: number;
  lineX: number;
  lineY: number;
}

function initialState(): State {
  return {
    ctm: [...IDENTITY],
    fill: '#000000',
    fillPattern: false,
    fillAlpha: 1,
    stroke: '#000000',
    strokeAlpha: 1,
    lineWidth: 1,
    softMask: false,
    fontId: null,
    fontSize: 0,
    fontDirection: 1,
    charSpacing: 0,
    wordSpacing: 0,
    hScale: 1,
    leading: 0,
    rise: 0,
    renderMode: 0,
    textMatrix: [...IDENTITY],
    x: 0,
    y: 0,
    lineX: 0,
    lineY: 0,
  };
}

const num = (v: unknown, fallback = 0) => (typeof v === 'number' && Number.isFinite(v) ? v : fallback);
const hex2 = (n: number) => Math.round(Math.min(255, Math.max(0, n))).toString(16).padStart(2, '0');

/** A colour operand: "#rrggbb", or three numbers (0..255 when any is above 1, else 0..1). */
export function colorOf(args: readonly unknown[]): string {
  if (typeof args[0] === 'string' && /^#[0-9a-f]{6}$/i.test(args[0])) return args[0].toLowerCase();
  const rgb = [num(args[0]), num(args[1]), num(args[2])];
  const scale = rgb.some((c) => c > 1) ? 1 : 255;
  return `#${rgb.map((c) => hex2(c * scale)).join('')}`;
}

/** Text that can be edited: not blank, no control or private-use characters, no replacement character. */
export function readableText(text: string): boolean {
  if (text.trim() === '') return false;
  for (const ch of text) {
    const c = ch.codePointAt(0)!;
    if ((c < 0x20 && c !== 0x09) || (c >= 0xe000 && c <= 0xf8ff) || c === 0xfffd || c >= 0xf0000) return false;
  }
  return true;
}

const len = (x: number, y: number) => Math.hypot(x, y);

export function analysePdfPage(
  list: OperatorList,
  viewport: Matrix,
  lookupFont: (id: string) => PdfFontInfo | null,
  table: OperationTable,
): PageAnalysis {
  const runs: PdfTextRun[] = [];
  const paints: PdfPaint[] = [];
  const reasons = new Set<KeptReason>();
  const stack: State[] = [];
  const groups: boolean[] = [];
  const fonts = new Map<string, PdfFontInfo | null>();
  let s = initialState();
  let softMaskDepth = 0;
  let clipPending = false;

  const font = (id: string | null): PdfFontInfo | null => {
    if (id === null) return null;
    if (!fonts.has(id)) {
      let info: PdfFontInfo | null = null;
      try {
        info = lookupFont(id);
      } catch {
        info = null;
      }
      fonts.set(id, info && typeof info === 'object' ? info : null);
    }
    return fonts.get(id)!;
  };
  const push = () => stack.push({ ...s, ctm: [...s.ctm], textMatrix: [...s.textMatrix] });
  const pop = () => {
    const prev = stack.pop();
    if (prev) s = prev;
  };
  const paint = (p: PdfPaint) => {
    if (softMaskDepth === 0) paints.push(p);
  };
  const moveText = (tx: number, ty: number) => {
    s.lineX += tx;
    s.lineY += ty;
    s.x = s.lineX;
    s.y = s.lineY;
  };

  const showText = (op: number, glyphs: unknown) => {
    const info = font(s.fontId);
    const fontMatrix = asMatrix(info?.fontMatrix) ?? DEFAULT_FONT_MATRIX;
    const L = Math.abs(fontMatrix[3]) * 1000 || 1;
    const size = s.fontSize;
    const direction = s.fontDirection;
    const render = multiply(multiply(multiply(viewport, s.ctm), s.textMatrix), [1, 0, 0, 1, s.x, s.y + s.rise]);

    type Segment = { start: number; end: number; text: string; pairs: Array<[string, string]> };
    const segments: Segment[] = [];
    let open: Segment | null = null;
    let unreadable = false;
    let advance = 0;
    const items = Array.isArray(glyphs) ? glyphs : [];
    for (const item of items) {
      if (typeof item === 'number') {
        const shift = (-item * size) / 1000;
        advance += shift;
        if (open && shift > 2.5 * size * L) open = null;
        else if (open && shift > 0.2 * size * L && !open.text.endsWith(' ')) open.text += ' ';
        continue;
      }
      if (item === null || typeof item !== 'object') continue;
      const g = item as Glyph;
      const width = num(g.width);
      const isSpace = !!g.isSpace || g.unicode === ' ';
      if (isSpace) {
        if (open && !open.text.endsWith(' ')) open.text += ' ';
      } else {
        const text = typeof g.unicode === 'string' ? g.unicode : '';
        if (!readableText(text)) unreadable = true;
        if (!open) {
          open = { start: advance, end: advance, text: '', pairs: [] };
          segments.push(open);
        }
        open.text += text;
        if (typeof g.fontChar === 'string' && g.fontChar !== '') open.pairs.push([text, g.fontChar]);
        open.end = advance + width * size * fontMatrix[0];
      }
      advance += width * size * fontMatrix[0] + ((isSpace ? s.wordSpacing : 0) + s.charSpacing) * direction;
    }
    s.x += advance * s.hScale * direction;

    const mode = s.renderMode;
    if (mode === 3 || segments.length === 0) return;
    if (softMaskDepth > 0) return;
    if (mode >= 4) {
      // Text as a clipping path: drawn with every layer so the clip holds.
      reasons.add('clip');
      return;
    }
    const [a, b, c, d] = render;
    const ab = len(a, b);
    const cd = len(c, d);
    let reason: KeptReason | null = null;
    if (s.fillPattern && (mode === 0 || mode === 2)) reason = 'pattern';
    else if (info?.vertical) reason = 'vertical';
    else if (s.softMask) reason = 'softMask';
    else if (unreadable) reason = 'unreadable';
    else if (Math.abs(a * c + b * d) > 0.02 * ab * cd) reason = 'skewed';
    else if ((a * d - b * c) * Math.sign(s.hScale) > 0) reason = 'mirrored';
    if (reason) {
      reasons.add(reason);
      paint({ op, kind: 'artwork' });
      return;
    }
    paint({ op, kind: 'text' });
    const flip = Math.sign(s.hScale * direction) || 1;
    let angle = (Math.atan2(b * flip, a * flip) * 180) / Math.PI;
    if (Math.abs(angle) < 0.05) angle = 0;
    const base = multiply(viewport, s.ctm);
    const scale = Math.sqrt(Math.abs(base[0] * base[3] - base[1] * base[2]));
    const fontSize = size * cd * L;
    for (const seg of segments) {
      const text = seg.text.replace(/\s+$/, '');
      if (!text) continue;
      const [x, y] = apply(render, seg.start * s.hScale * direction, 0);
      runs.push({
        op,
        text,
        fontId: s.fontId,
        x,
        y,
        width: Math.abs(seg.end - seg.start) * Math.abs(s.hScale) * ab,
        size: fontSize,
        angle,
        fill: mode === 1 ? 'transparent' : s.fill,
        fillAlpha: s.fillAlpha,
        mode: mode === 1 || mode === 2 ? mode : 0,
        stroke: s.stroke,
        strokeWidth: mode === 0 ? 0 : Math.max(0.5, s.lineWidth * scale),
        charSpacing: fontSize > 0 ? Math.round(((s.charSpacing * Math.abs(s.hScale) * ab) / fontSize) * 1000) : 0,
        glyphs: seg.pairs,
      });
    }
  };

  const count = list.fnArray.length;
  for (let i = 0; i < count; i++) {
    const name: PdfOperation | undefined = table.nameOf(list.fnArray[i]);
    if (name === undefined) continue;
    const raw = list.argsArray[i];
    const args: unknown[] = Array.isArray(raw) ? raw : raw && typeof raw === 'object' && 'length' in raw ? Array.from(raw as ArrayLike<unknown>) : [];
    switch (name) {
      case 'save':
        push();
        break;
      case 'restore':
        pop();
        break;
      case 'transform': {
        const m = asMatrix(args);
        if (m) s.ctm = multiply(s.ctm, m);
        break;
      }
      case 'paintFormXObjectBegin': {
        push();
        const m = asMatrix(args[0]);
        if (m) s.ctm = multiply(s.ctm, m);
        break;
      }
      case 'paintFormXObjectEnd':
        pop();
        break;
      case 'beginGroup': {
        push();
        const group = args[0] as { smask?: unknown } | null | undefined;
        const raises = !!group?.smask;
        if (raises) softMaskDepth++;
        groups.push(raises);
        s.fillAlpha = 1;
        s.strokeAlpha = 1;
        break;
      }
      case 'endGroup':
        if (groups.pop()) softMaskDepth--;
        pop();
        break;
      case 'setGState': {
        const entries = Array.isArray(args[0]) ? (args[0] as unknown[]) : [];
        for (const entry of entries) {
          if (!Array.isArray(entry)) continue;
          const [key, value] = entry as [unknown, unknown];
          if (key === 'ca') s.fillAlpha = num(value, s.fillAlpha);
          else if (key === 'CA') s.strokeAlpha = num(value, s.strokeAlpha);
          else if (key === 'LW') s.lineWidth = num(value, s.lineWidth);
          else if (key === 'SMask') s.softMask = !!value;
          else if (key === 'Font' && Array.isArray(value)) setFont(value[0], value[1]);
        }
        break;
      }
      case 'setLineWidth':
        s.lineWidth = num(args[0], s.lineWidth);
        break;
      case 'setFillRGBColor':
        s.fill = colorOf(args);
        s.fillPattern = false;
        break;
      case 'setFillTransparent':
        s.fill = 'transparent';
        s.fillPattern = false;
        break;
      case 'setFillColorN':
        s.fillPattern = true;
        break;
      case 'setStrokeRGBColor':
        s.stroke = colorOf(args);
        break;
      case 'setStrokeTransparent':
        s.stroke = 'transparent';
        break;
      case 'beginText':
        s.textMatrix = [...IDENTITY];
        s.x = s.y = s.lineX = s.lineY = 0;
        break;
      case 'setTextMatrix': {
        const m = asMatrix(args[0]) ?? asMatrix(args);
        if (m) s.textMatrix = m;
        s.x = s.y = s.lineX = s.lineY = 0;
        break;
      }
      case 'setCharSpacing':
        s.charSpacing = num(args[0]);
        break;
      case 'setWordSpacing':
        s.wordSpacing = num(args[0]);
        break;
      case 'setHScale':
        s.hScale = num(args[0], 100) / 100;
        break;
      case 'setLeading':
        s.leading = -num(args[0]);
        break;
      case 'setTextRise':
        s.rise = num(args[0]);
        break;
      case 'setTextRenderingMode':
        s.renderMode = num(args[0]);
        break;
      case 'setFont':
        setFont(args[0], args[1]);
        break;
      case 'moveText':
        moveText(num(args[0]), num(args[1]));
        break;
      case 'setLeadingMoveText':
        s.leading = num(args[1]);
        moveText(num(args[0]), num(args[1]));
        break;
      case 'nextLine':
        moveText(0, s.leading);
        break;
      case 'showText':
        showText(i, args[0]);
        break;
      case 'clip':
      case 'eoClip':
        clipPending = true;
        break;
      case 'constructPath': {
        const painting = table.nameOf(num(args[0], -1));
        if (painting === 'endPath' || clipPending) clipPending = false;
        else paint({ op: i, kind: 'artwork' });
        break;
      }
      case 'paintImageXObject':
      case 'paintInlineImageXObject': {
        const m = multiply(viewport, s.ctm);
        const box = [apply(m, 0, 0), apply(m, 1, 0), apply(m, 0, 1), apply(m, 1, 1)];
        const xs = box.map((p) => p[0]);
        const ys = box.map((p) => p[1]);
        paint({
          op: i,
          kind: 'image',
          objId: name === 'paintImageXObject' && typeof args[0] === 'string' ? args[0] : null,
          bbox: [Math.min(...xs), Math.min(...ys), Math.max(...xs), Math.max(...ys)],
        });
        break;
      }
      default:
        if (ARTWORK_OPERATIONS.has(name)) paint({ op: i, kind: 'artwork' });
    }
  }
  return { runs, paints, reasons };

  function setFont(id: unknown, size: unknown) {
    let n = num(size);
    s.fontDirection = 1;
    if (n < 0) {
      s.fontDirection = -1;
      n = -n;
    }
    s.fontSize = n;
    s.fontId = typeof id === 'string' ? id : null;
  }
}

