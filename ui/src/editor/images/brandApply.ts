// A brand profile applied to page canvases: the heading and body fonts by the
// size rule, and every colour moved to the palette's dark, middle or light
// colour by its relative luminance.
import type { CanvasObjectJson } from '../../textLayout';
import { eachObjectDeep, isImageJson } from './slots';

export interface Rgba {
  r: number;
  g: number;
  b: number;
  a: number;
}

const HEX3 = /^#([0-9a-f])([0-9a-f])([0-9a-f])$/i;
const HEX6 = /^#([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i;
const RGB = /^rgba?\(\s*([\d.]+)\s*,\s*([\d.]+)\s*,\s*([\d.]+)\s*(?:,\s*([\d.]+%?)\s*)?\)$/i;

/** #rgb, #rrggbb, rgb() and rgba(); anything else is no colour. */
export function parseColor(value: unknown): Rgba | null {
  if (typeof value !== 'string') return null;
  const text = value.trim();
  let m = HEX6.exec(text);
  if (m) return { r: parseInt(m[1], 16), g: parseInt(m[2], 16), b: parseInt(m[3], 16), a: 1 };
  m = HEX3.exec(text);
  if (m) return { r: parseInt(m[1] + m[1], 16), g: parseInt(m[2] + m[2], 16), b: parseInt(m[3] + m[3], 16), a: 1 };
  m = RGB.exec(text);
  if (!m) return null;
  const [r, g, b] = [m[1], m[2], m[3]].map(Number);
  if (![r, g, b].every((v) => Number.isFinite(v) && v >= 0 && v <= 255)) return null;
  let a = 1;
  if (m[4] !== undefined) {
    a = m[4].endsWith('%') ? Number(m[4].slice(0, -1)) / 100 : Number(m[4]);
    if (!Number.isFinite(a)) return null;
    a = Math.min(1, Math.max(0, a));
  }
  return { r, g, b, a };
}

const channel = (c: number) => {
  const v = c / 255;
  return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
};

/** sRGB relative luminance. */
export const relativeLuminance = (c: Rgba) => 0.2126 * channel(c.r) + 0.7152 * channel(c.g) + 0.0722 * channel(c.b);

export interface PaletteRoles {
  dark: string;
  middle: string;
  light: string;
}

/** The palette's colours by luminance: the darkest, the lightest, and its first colour as the middle. */
export function paletteRoles(colors: readonly string[]): PaletteRoles | null {
  const valid = colors.map((c) => ({ text: c.trim(), rgba: parseColor(c) })).filter((c): c is { text: string; rgba: Rgba } => c.rgba !== null);
  if (valid.length === 0) return null;
  const sorted = [...valid].sort((a, b) => relativeLuminance(a.rgba) - relativeLuminance(b.rgba));
  return { dark: sorted[0].text, light: sorted[sorted.length - 1].text, middle: valid[0].text };
}

export const DARK_BELOW = 0.2;
export const LIGHT_ABOVE = 0.78;

/** A colour moved to its palette role, its alpha kept; values that are no colours stay. */
export function mapColor(value: unknown, roles: PaletteRoles): unknown {
  const c = parseColor(value);
  if (!c) return value;
  const l = relativeLuminance(c);
  const role = l < DARK_BELOW ? roles.dark : l > LIGHT_ABOVE ? roles.light : roles.middle;
  if (c.a >= 0.999) return role;
  const r = parseColor(role)!;
  return `rgba(${r.r},${r.g},${r.b},${c.a.toFixed(3)})`;
}

const TEXT_TYPES = new Set(['textbox', 'i-text', 'text']);
const isText = (o: CanvasObjectJson) => typeof o.type === 'string' && TEXT_TYPES.has(o.type.toLowerCase());

function weightOf(value: unknown): number {
  if (typeof value === 'number') return value;
  if (value === 'bold') return 700;
  const n = Number(value);
  return Number.isFinite(n) ? n : 400;
}

export const HEADING_SHARE = 0.64;
export const HEADING_MIN_SIZE = 30;
export const HEADING_MIN_WEIGHT = 600;

export interface ProfileApplication {
  fonts?: { heading: string; body: string };
  roles?: PaletteRoles;
}

/** One page canvas with the profile applied. */
export function applyProfileToCanvas(canvasJson: string, how: ProfileApplication): string {
  const canvas = JSON.parse(canvasJson) as Record<string, unknown>;
  if (how.fonts) {
    let largest = 1;
    eachObjectDeep(canvas.objects, (o) => {
      if (isText(o)) largest = Math.max(largest, Number(o.fontSize) || 0);
    });
    eachObjectDeep(canvas.objects, (o) => {
      if (!isText(o)) return;
      const size = Number(o.fontSize) || 0;
      const heading = size >= HEADING_SHARE * largest || (size >= HEADING_MIN_SIZE && weightOf(o.fontWeight) >= HEADING_MIN_WEIGHT);
      o.fontFamily = heading ? how.fonts!.heading : how.fonts!.body;
    });
  }
  if (how.roles) {
    const roles = how.roles;
    eachObjectDeep(canvas.objects, (o) => {
      if (isImageJson(o)) return;
      for (const key of ['fill', 'stroke', 'textBackgroundColor']) if (key in o) o[key] = mapColor(o[key], roles);
    });
    if ('background' in canvas) canvas.background = mapColor(canvas.background, roles);
  }
  return JSON.stringify(canvas);
}
