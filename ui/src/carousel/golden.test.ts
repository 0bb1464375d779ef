// Golden pages: every look, every page kind, both portrait heights. A change
// here is a change to what people see; review the diff before updating.
import { describe, expect, it, vi } from 'vitest';

vi.mock('../i18n', async (original) => ({
  ...(await original<typeof import('../i18n')>()),
  translate: (key: string, values?: Record<string, unknown>) => (values ? `${key} ${JSON.stringify(values)}` : key),
  localeTag: () => 'sv-SE',
}));

const { buildCarouselPages } = await import('./build');
const { CAROUSEL_STYLES } = await import('./looks/registry');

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
    await expect(JSON.stringify(pages, null, 1) + '\n').toMatchFileSnapshot(`./__golden__/${styleId}-${pageHeight}.json`);
  });
});
