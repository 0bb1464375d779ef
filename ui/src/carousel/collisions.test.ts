// Texts of a page never lie on top of one another, nor under the swipe arrow:
// each text's box as the canvas draws it (lines broken at spaces as the
// canvas breaks them, measured with the carried fonts' tables).
import { describe, expect, it } from 'vitest';
import { inkBox, type CanvasObjectJson } from '../textLayout';
import { buildCarouselPages } from './build';
import { CAROUSEL_STYLES } from './looks/registry';

interface Box {
  what: string;
  x0: number;
  x1: number;
  y0: number;
  y1: number;
}

const num = (v: unknown, d = 0) => (typeof v === 'number' && Number.isFinite(v) ? v : d);

export function textBoxes(canvasJson: string): Box[] {
  const out: Box[] = [];
  for (const o of (JSON.parse(canvasJson) as { objects: CanvasObjectJson[] }).objects) {
    const type = String(o.type);
    if (o.pxmSwipeHint && type === 'circle') {
      const r = num(o.radius);
      out.push({ what: 'swipe arrow', x0: num(o.left), x1: num(o.left) + 2 * r, y0: num(o.top), y1: num(o.top) + 2 * r });
      continue;
    }
    if (type !== 'textbox' || o.pxmSwipeHint || typeof o.text !== 'string' || o.text.trim() === '') continue;
    out.push({ what: `${String(o.pxmRole)} “${o.text.slice(0, 24)}”`, ...inkBox(o) });
  }
  return out;
}

// Texts whose ink meets or comes within a few pixels of another's, one above the other.
const GAP = 6;
export function collisions(canvasJson: string): string[] {
  const boxes = textBoxes(canvasJson);
  const out: string[] = [];
  for (let i = 0; i < boxes.length; i++)
    for (let j = i + 1; j < boxes.length; j++) {
      const a = boxes[i];
      const b = boxes[j];
      const dx = Math.min(a.x1, b.x1) - Math.max(a.x0, b.x0);
      const dy = Math.min(a.y1, b.y1) - Math.max(a.y0, b.y0);
      if (dx > 4 && dy > -GAP) out.push(`${a.what} × ${b.what} (${Math.round(dy)} px)`);
    }
  return out;
}

const GOLDEN = [
  'Why rest matters\nA short guide to slowing down on purpose.',
  '„Rest is not idleness.”',
  'Three evening habits\n- Dim the lights\n- Put the phone away\n- Go to bed at the same time',
  'Most of us treat rest as what is left when the work is done. It works the other way round: rest is what makes the work possible, and a day planned around it gets more done.',
  'Sleep comes first\nSeven hours is the floor for most adults, and the hours before midnight count the most.',
  'Morning light\nTen minutes outside sets the clock.',
  'A walk after lunch\nIt lifts the afternoon dip.',
  'CTA: Save this for tonight\nFollow for more calm routines.',
];

const LONG = [
  'Totalomstruktureringsprocessen\nVad som händer när arbetsmiljöförbättringar möter verkligheten.',
  '„Sjukvårdsförsäkringsbolagen borde lyssna mer.”',
  'Sju saker att packa\n- Vattenflaska och extra strumpor i ryggsäcken\n- Laddare till telefonen och en powerbank\n- Karta över området, utskriven på papper\n- Förband med plåster och skavsårsskydd\n- Varma kläder för kvällen när det blir kallt\n- Matsäck för hela dagen och lite choklad\n- Pannlampa med nya batterier',
  'Läs mer på https://kestro.example/pixmora/guide eller skriv till anna.berg@studiolind.example så svarar vi inom en vecka.',
  'Nationalencyklopedin\nOrdet som alltid vinner, och en lång mening efter det som fyller ut sidan ordentligt med text.',
  'Morgonljus\nTio minuter utomhus ställer klockan.',
  'CTA: Spara inlägget till ikväll\nFölj för fler lugna rutiner.',
];

const photo = { src: 'data:image/jpeg;base64,X', width: 1600, height: 1200 };

describe.each(CAROUSEL_STYLES.map((s) => s.id))('%s', (styleId) => {
  it.each([
    ['the short draft', GOLDEN],
    ['the draft of long words and a long list', LONG],
  ])('%s: no text lies on another or under the swipe arrow', (_, pages) => {
    for (const pageHeight of [1350, 1440])
      for (const withPhoto of [false, true]) {
        const built = buildCarouselPages({
          text: JSON.stringify(pages), styleId, footer: 'Anna Berg', pageNumbers: true, swipeHints: true, pageHeight,
          image: withPhoto ? photo : null,
        });
        for (const page of built) expect(collisions(page.canvas), `${page.name} at ${pageHeight}${withPhoto ? ' with a photo' : ''}`).toEqual([]);
      }
  });
});
