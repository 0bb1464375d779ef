// The factory every generator makes its text boxes and simple shapes with.
import { translate } from '../i18n';
import { BODY_MAX_FLOOR, fitFontSize, roleMinimum, textOverflows, type TextFit } from './fit';
import { faceOf, wordRunsOut } from './glyphs';

/** One object of a page canvas in the canvas library's JSON form. */
export type CanvasObjectJson = Record<string, unknown>;

const BODY_LINE_HEIGHT = 1.34;
const OTHER_LINE_HEIGHT = 1.05;

function layerName(role: string): string {
  if (role === 'heading') return translate('work.doc.heading');
  if (role === 'body') return translate('work.doc.body');
  return role;
}

function isFit(value: unknown): value is TextFit {
  if (value === null || typeof value !== 'object') return false;
  const fit = value as Record<string, unknown>;
  return typeof fit.min === 'number' && typeof fit.max === 'number' && typeof fit.height === 'number';
}

/**
 * A text box with the role's defaults. With a fit rule among the extras the
 * rule is held to the role's limits, the size is the fitted one and
 * `pxmOverflow` marks text that still does not fit.
 */
export function textBox(
  role: string,
  text: string,
  left: number,
  top: number,
  width: number,
  fontSize: number,
  fill: string,
  fontFamily: string,
  extra: CanvasObjectJson = {},
): CanvasObjectJson {
  const lineHeight = typeof extra.lineHeight === 'number' ? extra.lineHeight : role === 'body' ? BODY_LINE_HEIGHT : OTHER_LINE_HEIGHT;
  const fontWeight = role === 'body' || role === 'footer' ? 400 : 700;
  const face = faceOf({ fontFamily, fontWeight, ...extra });
  let size = fontSize;
  let fit: TextFit | undefined;
  let overflow = false;
  if (isFit(extra.pxmTextFit)) {
    const given = extra.pxmTextFit;
    const min = Math.max(given.min, roleMinimum(role, extra.pxmFullPageCopy === true));
    let max = given.max;
    if (role === 'body') max = Math.max(max, BODY_MAX_FLOOR);
    fit = { ...given, min, max: Math.max(max, min) };
    size = fitFontSize(text, width, fit, face);
    overflow = textOverflows(text, width, size, fit);
  }
  const object: CanvasObjectJson = {
    type: 'textbox',
    text,
    left,
    top,
    width,
    fontSize: size,
    fontFamily,
    fontWeight,
    fill,
    lineHeight,
    splitByGrapheme: false,
    pxmRole: role,
    pxmName: layerName(role),
    ...extra,
  };
  if (fit) {
    object.pxmTextFit = fit;
    if (overflow) object.pxmOverflow = true;
    else delete object.pxmOverflow;
  }
  return keepWordsInside(object);
}

/**
 * A word wider than its box even at the fitted size breaks inside the word
 * (by grapheme), as the letter looks do, instead of widening the box past the page.
 */
export function keepWordsInside(object: CanvasObjectJson): CanvasObjectJson {
  if (!wordRunsOut(object)) return object;
  return { ...object, splitByGrapheme: true };
}

export function rect(left: number, top: number, width: number, height: number, fill: string, extra: CanvasObjectJson = {}): CanvasObjectJson {
  return { type: 'rect', left, top, width, height, fill, ...extra };
}

export function ellipse(left: number, top: number, rx: number, ry: number, fill: string, extra: CanvasObjectJson = {}): CanvasObjectJson {
  return { type: 'ellipse', left, top, rx, ry, fill, ...extra };
}
