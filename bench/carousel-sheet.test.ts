// Review aid, not a product test: draws the built pages of every look as SVG
// (carousel-svg.ts) so a person can look at them. bench/carousel-sheet.sh turns
// them into a contact sheet; the end-to-end test carousel-sheet.test.mjs
// renders them in the real web view with the real fonts.
// Run: bench/carousel-sheet.sh [out.png]
// SHEET_DRAFT=long draws the draft of long words, long lists and addresses;
// SHEET_FONTS=app names the application's font families instead of the files'.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { it } from 'vitest';
import { buildCarouselPages } from '../ui/src/carousel/build';
import { CAROUSEL_STYLES } from '../ui/src/carousel/looks/registry';
import { setLanguage } from '../ui/src/i18n';
import { pageSvg } from './carousel-svg';

const PAGES = [
  'Why rest matters\nA short guide to slowing down on purpose.',
  '„Rest is not idleness.”',
  'Three evening habits\n- Dim the lights\n- Put the phone away\n- Go to bed at the same time',
  'Most of us treat rest as what is left when the work is done. It works the other way round: rest is what makes the work possible.',
  'Sleep comes first\nSeven hours is the floor for most adults, and the hours before midnight count the most.',
  'Morning light\nTen minutes outside sets the clock.',
  'CTA: Save this for tonight\nFollow for more calm routines.',
];

// Swedish compounds, an address and a mail address, a seven-item list at the smallest size.
const LONG_PAGES = [
  'Totalomstruktureringsprocessen\nVad som händer när arbetsmiljöförbättringar möter verkligheten.',
  '„Sjukvårdsförsäkringsbolagen borde lyssna mer.”',
  'Sju saker att packa\n- Vattenflaska och extra strumpor i ryggsäcken\n- Laddare till telefonen och en powerbank\n- Karta över området, utskriven på papper\n- Förband med plåster och skavsårsskydd\n- Varma kläder för kvällen när det blir kallt\n- Matsäck för hela dagen och lite choklad\n- Pannlampa med nya batterier',
  'Läs mer på https://kestro.example/pixmora/guide eller skriv till anna.berg@studiolind.example så svarar vi inom en vecka.',
  'Nationalencyklopedin\nOrdet som alltid vinner, och en lång mening efter det som fyller ut sidan ordentligt med text.',
  'Morgonljus\nTio minuter utomhus ställer klockan.',
  'CTA: Spara inlägget till ikväll\nFölj för fler lugna rutiner.',
];

it('draws every look', () => {
  const dir = process.env.SHEET_DIR ?? '/tmp/pixmora-sheet';
  const long = process.env.SHEET_DRAFT === 'long';
  const fileFonts = process.env.SHEET_FONTS !== 'app';
  if (long) setLanguage('sv');
  mkdirSync(dir, { recursive: true });
  for (const style of CAROUSEL_STYLES) {
    const pages = buildCarouselPages({
      text: JSON.stringify(long ? LONG_PAGES : PAGES), styleId: style.id, footer: 'Anna Berg', pageNumbers: true, swipeHints: true,
      image: { src: 'data:x', width: 1600, height: 1200 }, pageImages: [null, null, null, null, null, { src: 'data:y', width: 1200, height: 1500 }, null],
    });
    pages.forEach((page, i) => {
      writeFileSync(join(dir, `${style.id}-${String(i + 1).padStart(2, '0')}.svg`), pageSvg(page, fileFonts));
    });
  }
});
