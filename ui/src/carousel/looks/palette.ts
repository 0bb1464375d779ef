// Page colours from the look's swatches and the brand's colours.
import { contrast, isHexColor, luminance } from '../colors';
import type { CarouselStyle } from './registry';

export interface CarouselBrand {
  colors?: readonly string[];
  headingFont?: string;
  bodyFont?: string;
}

export interface CorePalette {
  paper: string;
  ink: string;
  accent: string;
}

export interface LookPalette {
  light: string;
  dark: string;
  accent: string;
}

// Valid, lower-cased and distinct: one colour given twice is still one colour.
function brandColors(brand: CarouselBrand | undefined): string[] {
  const out: string[] = [];
  for (const color of brand?.colors ?? []) {
    if (!isHexColor(color)) continue;
    const lower = color.toLowerCase();
    if (!out.includes(lower)) out.push(lower);
  }
  return out;
}

interface Ranked {
  lightest: string;
  darkest: string;
  middle: string[];
}

function rank(colors: string[]): Ranked {
  const sorted = [...colors].sort((a, b) => (luminance(a) ?? 0) - (luminance(b) ?? 0));
  return { darkest: sorted[0], lightest: sorted[sorted.length - 1], middle: sorted.slice(1, -1) };
}

function pickAccent(colors: string[], ranked: Ranked, low: number, high: number): string | undefined {
  return (
    colors.find((c) => {
      if (c === ranked.lightest || c === ranked.darkest) return false;
      const l = luminance(c) ?? 0;
      return l > low && l < high;
    }) ?? ranked.middle[0]
  );
}

export function corePalette(style: CarouselStyle, brand?: CarouselBrand): CorePalette {
  const [paper, ink, accent] = style.swatches;
  const colors = brandColors(brand);
  if (colors.length === 0) return { paper, ink, accent };
  if (colors.length === 1) {
    const only = colors[0];
    return (luminance(only) ?? 0) > 0.5 ? { paper: only, ink, accent } : { paper, ink: only, accent: only };
  }
  const ranked = rank(colors);
  return { paper: ranked.lightest, ink: ranked.darkest, accent: pickAccent(colors, ranked, 0.04, 0.75) ?? accent };
}

export function lookPalette(style: CarouselStyle, brand?: CarouselBrand): LookPalette {
  const [paper, ink, accent] = style.swatches;
  const colors = brandColors(brand);
  if (colors.length === 0) return { light: paper, dark: ink, accent };
  if (colors.length === 1) {
    const only = colors[0];
    return (luminance(only) ?? 0) > 0.5 ? { light: only, dark: ink, accent } : { light: paper, dark: only, accent: only };
  }
  const ranked = rank(colors);
  return { light: ranked.lightest, dark: ranked.darkest, accent: pickAccent(colors, ranked, 0.16, 0.72) ?? colors[0] };
}

/** Of paper and ink, the one that reads better on the background (paper on a tie). */
export function onColor(background: string, palette: CorePalette): string {
  return contrast(palette.ink, background) > contrast(palette.paper, background) ? palette.ink : palette.paper;
}
