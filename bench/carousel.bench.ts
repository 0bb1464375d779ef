// Building a ten-page carousel from text in every look: the work view rebuilds
// on every keystroke, so this must stay well under 50 ms.
// Run: cd ui && npx vitest bench --run --config vitest.bench.config.ts
import { bench, describe } from 'vitest';
import { buildCarouselPages } from '../ui/src/carousel/build';
import { CAROUSEL_STYLES } from '../ui/src/carousel/looks/registry';

const PAGES = [
  'Why rest matters\nA short guide to slowing down on purpose.',
  '„Rest is not idleness.”',
  'Three evening habits\n- Dim the lights\n- Put the phone away\n- Go to bed at the same time',
  'Most of us treat rest as what is left when the work is done. It works the other way round.',
  'Sleep comes first\nSeven hours is the floor for most adults.',
  'Morning light\nTen minutes outside sets the clock.',
  'A walk after lunch\nIt lifts the afternoon dip.',
  'Screens off at nine\nThe blue light can wait until tomorrow.',
  'Keep it simple\nOne habit at a time, for two weeks each.',
  'CTA: Save this for tonight\nFollow for more calm routines.',
];
const photo = { src: 'data:image/jpeg;base64,' + 'A'.repeat(4096), width: 1600, height: 1200 };

describe('buildCarouselPages, 10 pages', () => {
  for (const style of CAROUSEL_STYLES) {
    bench(style.id, () => {
      buildCarouselPages({
        text: JSON.stringify(PAGES), styleId: style.id, footer: 'Anna Berg', pageNumbers: true, swipeHints: true,
        image: photo, pageHeight: 1440,
      });
    });
  }
});
