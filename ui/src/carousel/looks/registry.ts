// The look registry: every look a carousel can be built in, in offer order.
import { translate } from '../../i18n';

export interface CarouselStyle {
  id: string;
  retired: boolean;
  /** [paper, ink, accent] */
  swatches: readonly [string, string, string];
  headingFont?: string;
  bodyFont?: string;
}

const look = (id: string, retired: boolean, swatches: [string, string, string], headingFont?: string, bodyFont?: string): CarouselStyle =>
  Object.freeze({ id, retired, swatches: Object.freeze(swatches), headingFont, bodyFont });

export const CAROUSEL_STYLES: readonly CarouselStyle[] = Object.freeze([
  look('magazine', false, ['#f2eee6', '#1c1b19', '#b0412a'], 'Instrument Serif', 'Schibsted Grotesk'),
  look('calm', false, ['#f3f0e8', '#2e3b34', '#a7b5a0'], 'EB Garamond', 'Schibsted Grotesk'),
  look('statement', false, ['#f3efe6', '#121316', '#2e4bf0'], 'Bricolage Display', 'Bricolage Display'),
  look('soft-photo', false, ['#f7f3ee', '#2b2622', '#d9b8a3'], 'Fraunces Soft', 'Schibsted Grotesk'),
  look('mono', false, ['#f2f2f0', '#0f0f0f', '#8a8a87'], 'Schibsted Grotesk', 'Schibsted Grotesk'),
  look('warm', false, ['#f5e9da', '#3a2a21', '#c8643b'], 'Fraunces Soft', 'Fraunces Soft'),
  look('editorial', true, ['#f2f4ef', '#18221c', '#3657c8']),
  look('soft-frame', true, ['#eef2ef', '#233029', '#b9d0bf']),
  look('bold-story', true, ['#1f2224', '#f7f4ed', '#ef7654']),
  look('margin-notes', true, ['#f5f0e7', '#25352f', '#d54c38']),
  look('photo-essay', true, ['#ece8df', '#18201d', '#d9ff57']),
  look('signal-grid', true, ['#ff5d3b', '#171918', '#f5f0e8']),
  look('panorama-story', false, ['#f6f1e8', '#1c241f', '#d97752']),
  look('portrait-letter', false, ['#ffffff', '#171717', '#ffffff'], 'EB Garamond', 'EB Garamond'),
  look('paper-letter', false, ['#f7f6f2', '#171717', '#171717'], 'EB Garamond', 'EB Garamond'),
  look('portrait-display', false, ['#ffffff', '#171717', '#ffffff'], 'Noto Serif Display Condensed', 'Noto Serif Display Condensed'),
  look('portrait-notes', true, ['#ffffff', '#171717', '#ffffff'], 'Schibsted Grotesk', 'Schibsted Grotesk'),
  look('portrait-manifesto', true, ['#fff0b1', '#171717', '#fff0b1'], 'Playfair Display', 'Playfair Display'),
  look('solid-statement', false, ['#ffffff', '#154d2c', '#ffffff'], 'EB Garamond', 'EB Garamond'),
]);

export const CORE_LOOKS = ['magazine', 'calm', 'statement', 'soft-photo', 'mono', 'warm'] as const;
export const LETTER_LOOKS = ['portrait-letter', 'paper-letter', 'portrait-display', 'portrait-notes', 'portrait-manifesto', 'solid-statement'] as const;

export const isCoreLook = (id: string) => (CORE_LOOKS as readonly string[]).includes(id);
export const isLetterLook = (id: string) => (LETTER_LOOKS as readonly string[]).includes(id);

/** The look of an id; an unknown id is magazine. */
export function carouselStyle(id: string | undefined): CarouselStyle {
  return CAROUSEL_STYLES.find((style) => style.id === id) ?? CAROUSEL_STYLES[0];
}

export const styleName = (style: CarouselStyle) => translate(`start.style.${style.id}.name`);
export const styleNote = (style: CarouselStyle) => translate(`start.style.${style.id}.note`);
