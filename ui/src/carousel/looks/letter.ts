// The letter looks: the whole page text as one centred block, often over a photo.
import { localeTag } from '../../i18n';
import { fitFontSize, rect, textOverflows, type CanvasObjectJson } from '../../textLayout';
import { DEFAULT_PHOTO_DARKEN, MAX_PHOTO_DARKEN } from '../work';
import type { Composer } from './context';
import { lookPalette } from './palette';
import { layer } from './pieces';
import { placed, slotPhoto } from './placed';

const LETTER: Record<string, { W: number; M: number; L: number }> = {
  'solid-statement': { W: 840, M: 38, L: 1.26 },
  'portrait-display': { W: 920, M: 132, L: 0.98 },
  'portrait-manifesto': { W: 920, M: 92, L: 1.12 },
  'portrait-notes': { W: 790, M: 49, L: 1.22 },
  'paper-letter': { W: 790, M: 58, L: 1.26 },
  'portrait-letter': { W: 790, M: 52, L: 1.26 },
};

const TEXT_CENTRE = 655;
const TEXT_HEIGHT = 990;

export function letterDarken(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) ? Math.min(Math.max(0, value), MAX_PHOTO_DARKEN) : DEFAULT_PHOTO_DARKEN;
}

export const composeLetter: Composer = (input) => {
  const { style, copy, brand } = input;
  const { W, M, L } = LETTER[style.id] ?? LETTER['portrait-letter'];
  const palette = lookPalette(style, brand);
  const paper = style.id === 'paper-letter';
  const ground = paper ? palette.light : palette.dark;
  const ink = paper ? palette.dark : palette.light;
  const font = brand.headingFont || style.headingFont || 'EB Garamond';
  const glyph = style.id === 'portrait-display' ? 0.58 : 0.64;

  const out: CanvasObjectJson[] = [rect(0, 0, 1080, 1350, ground, { selectable: false, pxmName: layer('background') })];
  if (!paper && style.id !== 'solid-statement') {
    out.push(
      input.photo
        ? slotPhoto(input.photo, 0, 0, 1080, 1350)
        : rect(0, 0, 1080, 1350, ground, {
            selectable: false,
            pxmRole: 'image-placeholder',
            pxmImageSlot: 1,
            pxmName: layer('backgroundPhoto'),
          }),
      rect(0, 0, 1080, 1350, '#000000', {
        selectable: false,
        opacity: letterDarken(input.photoDarken),
        pxmRole: 'photo-contrast',
        pxmName: layer('photoShade'),
      }),
    );
  }
  let text = copy.fullText ?? [copy.heading, copy.body].filter((t) => t !== '').join('\n\n');
  if (style.id === 'portrait-manifesto') text = text.toLocaleUpperCase(localeTag());
  const fit = { min: 28, max: M, height: TEXT_HEIGHT, averageGlyph: glyph };
  // A size at which the longest word still fits the box wins over breaking
  // inside it; only a word too wide even at the minimum is broken.
  const longest = Math.max(0, ...text.split(/\s+/).map((word) => Array.from(word).length));
  const wordWidth = (s: number) => longest * s * glyph;
  let size = fitFontSize(text, W, fit);
  while (size > fit.min && wordWidth(size) > W) size -= 2;
  size = Math.max(size, fit.min);
  const byGrapheme = wordWidth(size) > W;
  out.push(
    ...placed('heading', text, {
      x: (1080 - W) / 2, y: TEXT_CENTRE, w: W, size: M, fill: ink, font, weight: 400, lineHeight: L, align: 'center',
      fit: [28, M, TEXT_HEIGHT, glyph],
      extra: { originY: 'center', pxmFullPageCopy: true, pxmName: layer('pageText'), splitByGrapheme: byGrapheme },
    }).map((o) => {
      const fitted: CanvasObjectJson = { ...o, fontSize: size };
      if (textOverflows(text, W, size, fit)) fitted.pxmOverflow = true;
      else delete fitted.pxmOverflow;
      return fitted;
    }),
  );
  if (input.footer.trim()) {
    out.push(
      ...placed('footer', input.footer.trim(), {
        x: 160, y: 1260, w: 760, size: 20, fill: ink, font: 'Schibsted Grotesk', align: 'center', weight: 600, lineHeight: 1.1, fit: [12, 20, 44],
      }),
    );
  }
  return out;
};
