// The presentation outline: pasted text split into slides, each with a role,
// a page name, an eyebrow, a heading and a body.
import { translate } from '../i18n';

export type SlideRole = 'cover' | 'section' | 'content' | 'quote' | 'closing';

export interface Slide {
  role: SlideRole;
  name: string;
  eyebrow: string;
  heading: string;
  body: string;
}

/** Parts taken from one outline; with the closing slide the deck has at most one more. */
export const MAX_PARTS = 59;
export const MAX_SLIDES = 60;
const NAME_CHARS = 46;

const DASH_LINE = /^[ \t]*-{3,}[ \t]*$/m;
const HEADING_MARK = /^#{1,6} /;
const PREFIX = /^(citat|quote|slut|cta):\s*/i;
const QUOTE_START = /^((citat|quote):|>)/i;
const CLOSING_START = /^(slut|cta):/i;

const pad2 = (n: number) => String(n).padStart(2, '0');

function parts(text: string): string[] {
  const nonEmpty = (pieces: string[]) => pieces.map((p) => p.trim()).filter((p) => p !== '');
  let pieces = nonEmpty(text.split(DASH_LINE));
  if (pieces.length === 1) {
    const blank = nonEmpty(text.split(/\n[ \t]*\n/));
    if (blank.length > 1) pieces = blank;
  }
  return pieces.slice(0, MAX_PARTS);
}

export function parseOutline(outline: string, options: { closing?: boolean } = {}): Slide[] {
  const text = outline.replace(/\r/g, '').trim();
  if (!text) return [];
  const slides = parts(text).map((part, index): Slide => {
    const quote = QUOTE_START.test(part);
    const closing = CLOSING_START.test(part);
    const lines = part
      .split('\n')
      .map((l) => l.trim().replace(HEADING_MARK, '').replace(PREFIX, ''))
      .filter((l) => l !== '');
    const heading = (lines[0] ?? '').replace(/^>\s*/, '');
    const body = lines.slice(1).join('\n');
    const role: SlideRole = index === 0 ? 'cover' : closing ? 'closing' : quote ? 'quote' : body ? 'content' : 'section';
    const name =
      role === 'cover'
        ? translate('start.page.title')
        : role === 'closing'
          ? translate('start.page.closing')
          : role === 'quote'
            ? translate('start.page.quote')
            : heading.slice(0, NAME_CHARS) || translate('common.pageN', { n: index + 1 });
    const eyebrow = role === 'cover' ? translate('start.presentation.coverEyebrow') : role === 'content' ? pad2(index) : '';
    return { role, name, eyebrow, heading, body };
  });
  if (options.closing && slides.length < MAX_SLIDES && slides.length > 0 && slides[slides.length - 1].role !== 'closing') {
    slides.push({
      role: 'closing',
      name: translate('start.page.closing'),
      eyebrow: '',
      heading: translate('start.carousel.closingHeading'),
      body: translate('start.presentation.closingBody'),
    });
  }
  return slides;
}
