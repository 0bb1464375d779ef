// What a composer gets for one page, and the page context the core looks share.
import type { CanvasObjectJson } from '../../textLayout';
import type { PageCopy } from '../draft';
import type { WorkImage } from '../work';
import { classifyPage, listLines, type PageKind } from './classify';
import { corePalette, type CarouselBrand, type CorePalette } from './palette';
import type { CarouselStyle } from './registry';

export interface ComposeInput {
  copy: PageCopy;
  /** Position among the text pages, from 0. */
  index: number;
  /** Number of text pages. */
  total: number;
  height: number;
  photo: WorkImage | null;
  ownPhoto: boolean;
  brand: CarouselBrand;
  footer: string;
  style: CarouselStyle;
  photoDarken: number;
  pageNumbers: boolean;
  /** The page gets the swipe arrow in its lower right corner. */
  swipeHint?: boolean;
}

/** The swipe arrow: a circle this wide, its right edge at x 1016 and its bottom this far above the page bottom. */
export const SWIPE_ARROW = { size: 72, right: 1016, bottom: 64 } as const;
// Texts of the core looks end this far above the page bottom when the page has the arrow.
const SWIPE_CLEARANCE = SWIPE_ARROW.bottom + SWIPE_ARROW.size + 16;

export type Composer = (input: ComposeInput) => CanvasObjectJson[];

export interface CoreContext {
  input: ComposeInput;
  H: number;
  story: boolean;
  top: number;
  bottom: number;
  kind: PageKind;
  photo: WorkImage | null;
  palette: CorePalette;
  headingFont: string;
  bodyFont: string;
  footer: string;
  number: string;
  list: string[] | undefined;
  odd: boolean;
  heading: string;
  /** The body text; on list pages the list lines. */
  body: string;
}

const STORY_RATIO = 1.6;

export const pad2 = (n: number) => String(n).padStart(2, '0');

export function coreContext(input: ComposeInput): CoreContext {
  const H = Math.round(input.height);
  const story = H / 1080 > STORY_RATIO;
  const kind = classifyPage(input.copy, input.ownPhoto);
  const list = listLines(input.copy);
  return {
    input,
    H,
    story,
    top: story ? 250 : 96,
    bottom: Math.min(story ? H - 340 : H - 96, input.swipeHint ? H - SWIPE_CLEARANCE : Infinity),
    kind,
    photo: input.photo,
    palette: corePalette(input.style, input.brand),
    headingFont: input.brand.headingFont || input.style.headingFont || 'Schibsted Grotesk',
    bodyFont: input.brand.bodyFont || input.style.bodyFont || 'Schibsted Grotesk',
    footer: input.footer.trim(),
    number: input.copy.role === 'content' ? input.copy.eyebrow.trim() : '',
    list,
    odd: input.index % 2 === 1,
    heading: input.copy.heading,
    body: kind === 'list' && list ? list.join('\n') : input.copy.body,
  };
}
