// Presentation decks: the four looks with their geometry, colours and fonts
// from the brand profile, the two screen formats and the two layouts (room
// for a presenter's camera on the left, or the full slide).
import { translate } from '../i18n';
import { coverImage, fitFontSize, type CanvasObjectJson, type TextFit } from '../textLayout';
import type { Slide, SlideRole } from './outline';

export type LookId = 'warm-editorial' | 'field-notes' | 'bold-human' | 'photo-essay';
export type FormatId = 'screen-16-9' | 'screen-16-10';
export type LayoutMode = 'presenter-left' | 'full';

export interface Look {
  id: LookId;
  /** Light, dark, accent. */
  swatches: readonly [string, string, string];
  photoRecommended: boolean;
}

export const LOOKS: readonly Look[] = [
  { id: 'warm-editorial', swatches: ['#f4efe7', '#21302a', '#c96140'], photoRecommended: false },
  { id: 'field-notes', swatches: ['#f1eadc', '#26342e', '#d6bf4c'], photoRecommended: false },
  { id: 'bold-human', swatches: ['#f3ebe2', '#202624', '#df6848'], photoRecommended: false },
  { id: 'photo-essay', swatches: ['#ece7df', '#18201d', '#d9f071'], photoRecommended: true },
];

export interface Format {
  id: FormatId;
  width: number;
  height: number;
}

export const FORMATS: readonly Format[] = [
  { id: 'screen-16-9', width: 1920, height: 1080 },
  { id: 'screen-16-10', width: 1920, height: 1200 },
];

export const DEFAULT_LOOK: LookId = 'warm-editorial';
export const DEFAULT_FORMAT: FormatId = 'screen-16-10';
export const DEFAULT_LAYOUT: LayoutMode = 'presenter-left';
export const PRESENTER_SHARE = 0.34;
const OUTER_SHARE = 0.058;

export const lookById = (id: string): Look => LOOKS.find((l) => l.id === id) ?? LOOKS[0];
export const formatById = (id: string): Format => FORMATS.find((f) => f.id === id) ?? FORMATS.find((f) => f.id === DEFAULT_FORMAT)!;

export interface DeckColors {
  accent: string;
  ink: string;
  paper: string;
  soft: string;
}

const HEX = /^#[0-9a-f]{6}$/i;

/** accent, ink, paper, soft from the palette's #rrggbb colours in order, else the look's. */
export function deckColors(palette: readonly string[], look: Look): DeckColors {
  const colors = palette.filter((c) => typeof c === 'string' && HEX.test(c));
  const [light, dark, accent] = look.swatches;
  return {
    accent: colors[0] ?? accent,
    ink: colors[1] ?? dark,
    paper: colors[2] ?? light,
    soft: colors[3] ?? (look.id === 'field-notes' ? '#e6ddcb' : '#dfe8e1'),
  };
}

export interface DeckPhoto {
  src: string;
  width: number;
  height: number;
}

export interface DeckInput {
  look: string;
  format: string;
  layout: LayoutMode;
  slides: readonly Slide[];
  palette: readonly string[];
  headingFont?: string;
  bodyFont?: string;
  footer?: string;
  photo?: DeckPhoto | null;
}

export interface DeckPage {
  name: string;
  width: number;
  height: number;
  canvas: string;
}

// ---------------------------------------------------------------- pieces

interface Rule {
  min: number;
  max: number;
  height: number;
  lineHeight?: number;
  averageGlyph?: number;
}

const SLOT_NAMES: Record<string, string> = { heading: 'start.slot.heading', body: 'start.slot.body', eyebrow: 'start.slot.eyebrow' };
const decor = { selectable: false, strokeWidth: 0 };

function rect(left: number, top: number, width: number, height: number, fill: string, extra: CanvasObjectJson = {}): CanvasObjectJson {
  return { type: 'Rect', left, top, width, height, fill, ...decor, ...extra };
}

function circle(left: number, top: number, radius: number, fill: string, extra: CanvasObjectJson = {}): CanvasObjectJson {
  return { type: 'Circle', left, top, radius, fill, ...decor, ...extra };
}

/** A text box whose size comes from its fit rule. */
function textBox(role: string, text: string, left: number, top: number, width: number, rule: Rule, extra: CanvasObjectJson = {}): CanvasObjectJson {
  const fit: TextFit = { min: rule.min, max: rule.max, height: rule.height };
  if (rule.lineHeight !== undefined) fit.lineHeight = rule.lineHeight;
  if (rule.averageGlyph !== undefined) fit.averageGlyph = rule.averageGlyph;
  return {
    type: 'Textbox',
    text,
    left,
    top,
    width,
    fontSize: fitFontSize(text, width, fit),
    lineHeight: rule.lineHeight ?? 1.08,
    fontWeight: role === 'body' || role === 'footer' ? 400 : 700,
    textAlign: 'left',
    pxmRole: role,
    pxmName: SLOT_NAMES[role] ? translate(SLOT_NAMES[role]) : role,
    pxmTextFit: fit,
    pxmMaxHeight: rule.height,
    ...extra,
  };
}

const pad2 = (n: number) => String(n).padStart(2, '0');
const quoted = (text: string) => `“${text}”`;
const PLAIN_HEADING_FONTS = ['Schibsted Grotesk', 'Avenir Next'];

interface Frame {
  W: number;
  H: number;
  presenter: boolean;
  reserved: number;
  cl: number;
  cw: number;
  /** The presenter layout's maximum, else the full layout's. */
  pick: (presenter: number, full: number) => number;
}

function frameOf(format: Format, layout: LayoutMode): Frame {
  const presenter = layout === 'presenter-left';
  const W = format.width;
  const reserved = presenter ? Math.round(PRESENTER_SHARE * W) : 0;
  const outer = Math.round(OUTER_SHARE * W);
  const cl = reserved + outer;
  return { W, H: format.height, presenter, reserved, cl, cw: W - cl - outer, pick: (p, f) => (presenter ? p : f) };
}

interface SlideContext {
  f: Frame;
  c: DeckColors;
  slide: Slide;
  /** The slide's index from 0. */
  t: number;
  heading: string;
  body: string;
  photo: DeckPhoto | null;
}

interface LookResult {
  background: string;
  column: string;
  text: string;
  objects: CanvasObjectJson[];
}

// ---------------------------------------------------------------- the looks

function warmEditorial(x: SlideContext, fonts: { heading: string; body: string }): LookResult {
  const { f, c, slide, t } = x;
  const { cl, cw, H } = f;
  const ink = { fill: c.ink, fontFamily: fonts.heading };
  const bodyText = { fill: c.ink, fontFamily: fonts.body };
  const o: CanvasObjectJson[] = [];
  if (slide.role === 'cover') {
    o.push(circle(f.W - 330, -110, 220, c.soft));
    o.push(rect(cl, Math.round(0.14 * H), 84, 7, c.accent));
    o.push(textBox('eyebrow', slide.eyebrow, cl, Math.round(0.2 * H), 0.8 * cw, { min: 20, max: 28, height: 42 }, { fill: c.accent, fontFamily: fonts.body, charSpacing: 145 }));
    o.push(textBox('heading', slide.heading, cl, Math.round(0.32 * H), 0.92 * cw, { min: 62, max: f.pick(98, 118), height: 0.34 * H, lineHeight: 0.98, averageGlyph: 0.49 }, { ...ink, fontWeight: 500 }));
    o.push(textBox('body', slide.body, cl, Math.round(0.73 * H), 0.72 * cw, { min: 25, max: 35, height: 0.13 * H, lineHeight: 1.28 }, { ...bodyText, opacity: 0.72 }));
  } else if (slide.role === 'section') {
    o.push(rect(cl, 0.23 * H, 0.11 * cw, 8, c.accent));
    o.push(textBox('heading', slide.heading, cl, 0.36 * H, 0.94 * cw, { min: 72, max: f.pick(108, 132), height: 0.34 * H, lineHeight: 0.98, averageGlyph: 0.49 }, { ...ink, fontWeight: 500 }));
  } else if (slide.role === 'quote') {
    o.push(textBox('eyebrow', '“', cl - 8, 0.12 * H, 220, { min: 120, max: 180, height: 205, averageGlyph: 0.4 }, { fill: c.accent, fontFamily: fonts.heading, fontWeight: 400 }));
    o.push(textBox('heading', slide.heading, cl + 58, 0.29 * H, 0.84 * cw, { min: 54, max: f.pick(82, 96), height: 0.31 * H, lineHeight: 1.03, averageGlyph: 0.49 }, { ...ink, fontWeight: 500 }));
    o.push(textBox('body', slide.body, cl + 62, 0.68 * H, 0.72 * cw, { min: 25, max: 34, height: 0.14 * H, lineHeight: 1.3 }, { ...bodyText, opacity: 0.68 }));
  } else {
    const withPhoto = !f.presenter && !!x.photo && t % 2 === 0;
    if (withPhoto) {
      const frame = { x: 0.58 * f.W, y: 0, w: 0.42 * f.W, h: H };
      o.push(photoObject(x.photo!, frame));
      o.push(rect(frame.x, 0, frame.w, H, 'rgba(23,31,27,0.12)'));
    }
    const k = withPhoto ? 0.48 * cw : 0.9 * cw;
    o.push(textBox('eyebrow', slide.eyebrow || translate('start.presentation.nextPart'), cl, 0.14 * H, k, { min: 19, max: 26, height: 38 }, { fill: c.accent, fontFamily: fonts.body, charSpacing: 145 }));
    o.push(textBox('heading', slide.heading, cl, 0.25 * H, k, { min: 48, max: f.pick(76, 88), height: 0.25 * H, lineHeight: 1.02, averageGlyph: 0.5 }, { ...ink, fontWeight: 500 }));
    o.push(textBox('body', slide.body, cl, 0.57 * H, k, { min: 23, max: 34, height: 0.27 * H, lineHeight: 1.34 }, { ...bodyText, opacity: 0.76 }));
  }
  return { background: c.paper, column: c.soft, text: c.ink, objects: o };
}

function fieldNotes(x: SlideContext, fonts: { heading: string; body: string }): LookResult {
  const { f, c, slide, t } = x;
  const { cl, cw, H } = f;
  const ink = { fill: c.ink, fontFamily: fonts.heading, fontWeight: 500 };
  const bodyText = { fill: c.ink, fontFamily: fonts.body };
  const o: CanvasObjectJson[] = [];
  for (let y = 92; y < H - 80; y += 56) o.push(rect(f.reserved, y, f.W - f.reserved, 1, 'rgba(38,52,46,0.075)'));
  o.push(rect(cl - 34, 0, 2, H, 'rgba(190,76,57,0.34)'));
  if (slide.role === 'cover' || slide.role === 'section') {
    o.push(rect(cl + 0.56 * cw, 0.14 * H, 0.35 * cw, 0.16 * H, c.soft, { angle: 2 }));
    o.push(textBox('eyebrow', slide.eyebrow || `DEL ${pad2(t)}`, cl, 0.18 * H, 0.5 * cw, { min: 18, max: 25, height: 38 }, { fill: c.accent, fontFamily: 'Geist Mono', charSpacing: 120 }));
    o.push(textBox('heading', slide.heading, cl, 0.34 * H, 0.88 * cw, { min: 58, max: f.pick(92, 112), height: 0.34 * H, lineHeight: 1.02, averageGlyph: 0.5 }, ink));
    o.push(textBox('body', slide.body, cl + 18, 0.75 * H, 0.7 * cw, { min: 23, max: 32, height: 0.13 * H, lineHeight: 1.32 }, { ...bodyText, opacity: 0.7, angle: -1 }));
  } else if (slide.role === 'quote') {
    const shadow = { color: 'rgba(38,52,46,0.12)', blur: 20, offsetX: 0, offsetY: 10 };
    o.push(rect(cl + 22, 0.24 * H, 0.85 * cw, 0.46 * H, 'rgba(255,255,255,0.76)', { angle: -1.2, shadow }));
    o.push(textBox('heading', quoted(slide.heading), cl + 82, 0.32 * H, 0.73 * cw, { min: 48, max: f.pick(76, 90), height: 0.27 * H, lineHeight: 1.04, averageGlyph: 0.5 }, { ...ink, angle: -1.2, textAlign: 'center' }));
    o.push(textBox('body', slide.body, cl + 130, 0.62 * H, 0.62 * cw, { min: 22, max: 30, height: 0.1 * H }, { ...bodyText, opacity: 0.64, angle: -1.2, textAlign: 'center' }));
  } else {
    const angle = t % 2 === 1 ? 0.8 : -0.8;
    o.push(textBox('eyebrow', slide.eyebrow || pad2(t), cl, 0.13 * H, 0.2 * cw, { min: 26, max: 38, height: 48 }, { fill: c.accent, fontFamily: 'Geist Mono' }));
    o.push(textBox('heading', slide.heading, cl + 86, 0.22 * H, 0.82 * cw, { min: 46, max: f.pick(72, 84), height: 0.24 * H, lineHeight: 1.04, averageGlyph: 0.51 }, ink));
    o.push(rect(cl + 70, 0.51 * H, 0.78 * cw, 0.28 * H, 'rgba(255,255,255,0.58)', { angle }));
    o.push(textBox('body', slide.body, cl + 110, 0.56 * H, 0.69 * cw, { min: 22, max: 32, height: 0.19 * H, lineHeight: 1.34 }, { ...bodyText, angle }));
  }
  return { background: c.paper, column: c.soft, text: c.ink, objects: o };
}

function boldHuman(x: SlideContext, fonts: { heading: string; body: string }): LookResult {
  const { f, c, slide, t } = x;
  const { cl, cw, H } = f;
  const inverted = slide.role === 'content' && t % 2 === 1;
  const text = inverted ? c.paper : c.ink;
  const o: CanvasObjectJson[] = [rect(cl, 0.11 * H, 0.18 * cw, 10, c.accent)];
  const heading = { fill: text, fontFamily: fonts.heading, fontWeight: 800, charSpacing: -35 };
  const bodyText = { fill: text, fontFamily: fonts.body };
  if (slide.role === 'quote') {
    o.push(textBox('heading', slide.heading.toUpperCase(), cl, 0.24 * H, 0.92 * cw, { min: 62, max: f.pick(96, 122), height: 0.42 * H, lineHeight: 0.9, averageGlyph: 0.52 }, heading));
    o.push(textBox('body', slide.body, cl, 0.73 * H, 0.7 * cw, { min: 23, max: 32, height: 0.12 * H }, { ...bodyText, opacity: 0.68 }));
  } else {
    const cover = slide.role === 'cover';
    const eyebrow = slide.eyebrow || (slide.role === 'closing' ? 'LANDNING' : 'EN SAK I TAGET');
    o.push(textBox('eyebrow', eyebrow, cl, 0.15 * H, 0.7 * cw, { min: 18, max: 25, height: 38 }, { fill: c.accent, fontFamily: 'Geist Mono', charSpacing: 130 }));
    o.push(textBox('heading', slide.heading.toUpperCase(), cl, (cover ? 0.31 : 0.27) * H, 0.94 * cw, { min: 62, max: f.pick(102, cover ? 132 : 112), height: 0.36 * H, lineHeight: 0.9, averageGlyph: 0.52 }, heading));
    o.push(textBox('body', slide.body, cl, 0.7 * H, 0.74 * cw, { min: 23, max: 34, height: 0.15 * H, lineHeight: 1.28 }, { ...bodyText, opacity: 0.7 }));
  }
  return { background: inverted ? c.ink : c.paper, column: inverted ? 'rgba(255,255,255,0.1)' : c.soft, text, objects: o };
}

function photoEssay(x: SlideContext, fonts: { heading: string; body: string }): LookResult {
  const { f, c, slide } = x;
  const { cl, cw, H } = f;
  const o: CanvasObjectJson[] = [];
  const frame = { x: f.reserved, y: 0, w: f.W - f.reserved, h: H };
  if (x.photo) {
    o.push(photoObject(x.photo, frame));
  } else {
    o.push(circle(0.5 * f.W, -0.15 * H, 0.55 * H, c.soft));
    o.push(circle(0.72 * f.W, 0.45 * H, 0.42 * H, c.accent, { opacity: 0.42 }));
  }
  o.push(rect(frame.x, frame.y, frame.w, frame.h, 'rgba(14,20,17,0.48)'));
  const k = slide.role === 'content' ? 0.74 * cw : 0.9 * cw;
  const quote = slide.role === 'quote';
  const eyebrow = slide.eyebrow || translate(quote ? 'start.presentation.pauseOn' : 'start.presentation.photoEssay');
  o.push(textBox('eyebrow', eyebrow, cl, 0.14 * H, k, { min: 18, max: 25, height: 38 }, { fill: c.accent, fontFamily: 'Geist Mono', charSpacing: 135 }));
  o.push(
    textBox('heading', quote ? quoted(slide.heading) : slide.heading, cl, 0.29 * H, k, { min: 54, max: f.pick(86, 108), height: 0.34 * H, lineHeight: 1, averageGlyph: 0.49 }, {
      fill: c.paper,
      fontFamily: fonts.heading,
      fontWeight: 500,
      shadow: { color: 'rgba(0,0,0,0.28)', blur: 12, offsetX: 0, offsetY: 4 },
    }),
  );
  o.push(textBox('body', slide.body, cl, 0.72 * H, 0.8 * k, { min: 23, max: 33, height: 0.14 * H, lineHeight: 1.3 }, { fill: c.paper, fontFamily: fonts.body, opacity: 0.78 }));
  return { background: c.ink, column: 'rgba(20,29,25,0.8)', text: c.paper, objects: o };
}

function photoObject(photo: DeckPhoto, frame: { x: number; y: number; w: number; h: number }): CanvasObjectJson {
  return { ...coverImage(photo, frame), type: 'Image', pxmRole: 'image', pxmImageSlot: 1, pxmName: 'Presentationsbild', selectable: true };
}

const LOOK_BUILDERS: Record<LookId, (x: SlideContext, fonts: { heading: string; body: string }) => LookResult> = {
  'warm-editorial': warmEditorial,
  'field-notes': fieldNotes,
  'bold-human': boldHuman,
  'photo-essay': photoEssay,
};

const DISPLAY_FONTS: Record<LookId, string> = {
  'warm-editorial': 'Bodoni 72',
  'field-notes': 'Georgia',
  'bold-human': 'Schibsted Grotesk',
  'photo-essay': 'Bodoni 72',
};

export function deckFonts(look: Look, headingFont?: string, bodyFont?: string): { heading: string; body: string } {
  if (look.id === 'bold-human') return { heading: headingFont || 'Schibsted Grotesk', body: bodyFont || 'Schibsted Grotesk' };
  const heading = headingFont && !PLAIN_HEADING_FONTS.includes(headingFont) ? headingFont : DISPLAY_FONTS[look.id];
  return { heading, body: bodyFont || 'Avenir Next' };
}

/** The whole deck: one page per slide, each with its canvas JSON. */
export function buildDeck(input: DeckInput): DeckPage[] {
  const look = lookById(input.look);
  const format = formatById(input.format);
  const f = frameOf(format, input.layout);
  const colors = deckColors(input.palette, look);
  const fonts = deckFonts(look, input.headingFont, input.bodyFont);
  const count = input.slides.length;
  return input.slides.map((slide, t) => {
    const result = LOOK_BUILDERS[look.id]({ f, c: colors, slide, t, heading: slide.heading, body: slide.body, photo: input.photo ?? null }, fonts);
    const objects: CanvasObjectJson[] = [rect(0, 0, f.W, f.H, result.background)];
    if (f.presenter) {
      objects.push(rect(0, 0, f.reserved, f.H, result.column));
      objects.push(rect(f.reserved - 2, 0, 2, f.H, 'rgba(33,48,42,0.12)'));
    }
    objects.push(...result.objects);
    if (slide.role !== 'cover') objects.push(...footer(f, result.text, fonts.body, input.footer, t + 1, count));
    const n = t + 1;
    objects.forEach((o, k) => {
      o.version = '7.4.0';
      o.originX = 'left';
      o.originY = 'top';
      if (!o.pxmId) o.pxmId = `slide-${n}-layer-${k + 1}`;
    });
    const first = objects[0].fill;
    const canvas = {
      version: '7.4.0',
      objects,
      background: typeof first === 'string' && first ? first : colors.paper,
      pxmTemplate: {
        type: 'presentation',
        styleId: look.id,
        styleName: translate(`start.presentation.style.${look.id}.name`),
        formatId: format.id,
        layoutMode: f.presenter ? 'presenter-left' : 'full',
        presenterSafeFraction: f.presenter ? PRESENTER_SHARE : 0,
        pageRole: slide.role satisfies SlideRole,
        pageNumber: n,
        pageCount: count,
      },
    };
    return { name: slide.name || `Slide ${n}`, width: format.width, height: format.height, canvas: JSON.stringify(canvas) };
  });
}

function footer(f: Frame, fill: string, bodyFont: string, text: string | undefined, n: number, count: number): CanvasObjectJson[] {
  const { cl, cw, H } = f;
  const rule = { min: 15, max: 20, height: 28 };
  return [
    rect(cl, H - 74, cw, 1.5, 'rgba(33,48,42,0.16)'),
    textBox('footer', text?.trim() || 'PIXMORA', cl, H - 52, 0.62 * cw, rule, { fill, fontFamily: bodyFont, opacity: 0.52, charSpacing: 105 }),
    textBox('index', `${pad2(n)} / ${pad2(count)}`, cl + 0.72 * cw, H - 52, 0.28 * cw, rule, { fill, fontFamily: 'Geist Mono', textAlign: 'right', opacity: 0.52 }),
  ];
}
