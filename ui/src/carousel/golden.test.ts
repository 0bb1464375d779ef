// Golden pages: every look, every page kind, both portrait heights, with the
// real Swedish texts. A change here is a change to what people see; review
// the diff before updating. A text missing from the catalogue shows as its
// key and fails the test.
import { beforeAll, describe, expect, it } from 'vitest';
import { setLanguage } from '../i18n';
import { buildCarouselPages } from './build';
import { CAROUSEL_STYLES } from './looks/registry';

// Every string of the pages that reads as a catalogue key rather than a text.
export function rawKeys(value: unknown, found: string[] = []): string[] {
  if (typeof value === 'string') {
    if (/^\s*(start|work|common|editor|account|finish|reel|system)\.[A-Za-z0-9_.-]+/.test(value)) found.push(value);
    else if (value.startsWith('{') || value.startsWith('[')) {
      try {
        rawKeys(JSON.parse(value), found);
      } catch {
        // plain text that happens to start with a brace
      }
    }
  } else if (Array.isArray(value)) value.forEach((v) => rawKeys(v, found));
  else if (value && typeof value === 'object') Object.values(value).forEach((v) => rawKeys(v, found));
  return found;
}

beforeAll(() => setLanguage('sv'));

const shared = { src: 'data:image/jpeg;base64,SHARED', width: 1600, height: 1200, name: 'shared.jpg' };
const own = { src: 'data:image/jpeg;base64,OWN', width: 1200, height: 1500, name: 'own.jpg' };

// One page of every kind: cover, statement, list, prose, text, two image pages (even, odd), closing.
const PAGES = [
  'Why rest matters\nA short guide to slowing down on purpose.',
  '„Rest is not idleness.”',
  'Three evening habits\n- Dim the lights\n- Put the phone away\n- Go to bed at the same time',
  'Most of us treat rest as what is left when the work is done. It works the other way round: rest is what makes the work possible, and a day planned around it gets more done.',
  'Sleep comes first\nSeven hours is the floor for most adults, and the hours before midnight count the most.',
  'Morning light\nTen minutes outside sets the clock.',
  'A walk after lunch\nIt lifts the afternoon dip.',
  'CTA: Save this for tonight\nFollow for more calm routines.',
];

describe.each(CAROUSEL_STYLES.map((s) => s.id))('%s', (styleId) => {
  it.each([1350, 1440])('builds the same pages at %i', async (pageHeight) => {
    const common = { text: JSON.stringify(PAGES), styleId, footer: 'Anna Berg', pageNumbers: true, pageHeight };
    const plain = buildCarouselPages(common);
    const photos = buildCarouselPages({
      ...common,
      image: shared,
      pageImages: [null, null, null, null, null, own, own, null],
      swipeHints: true,
    });
    const pages = [...plain, ...photos].map((p) => ({ ...p, canvas: JSON.parse(p.canvas) }));
    expect(rawKeys(pages)).toEqual([]);
    await expect(JSON.stringify(pages, null, 1) + '\n').toMatchFileSnapshot(`./__golden__/${styleId}-${pageHeight}.json`);
  });
});
