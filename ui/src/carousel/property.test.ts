import { describe, expect, it } from 'vitest';
import { buildCarouselPages, pageOverflows } from './build';
import { CAROUSEL_STYLES } from './looks/registry';

// A small seeded generator, so a failing draft can be rebuilt from its seed.
function random(seed: number) {
  let s = seed >>> 0;
  return () => {
    s = (s + 0x6d2b79f5) >>> 0;
    let t = s;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const WORDS = 'rest sleep morning habit quiet light screen evening walk coffee breath focus calm åter övning ändå tid'.split(' ');

function draft(seed: number): string[] {
  const next = random(seed);
  const pick = (n: number) => Array.from({ length: n }, () => WORDS[Math.floor(next() * WORDS.length)]).join(' ');
  const count = 1 + Math.floor(next() * 20);
  return Array.from({ length: count }, () => {
    const heading = pick(2 + Math.floor(next() * 4));
    const shape = next();
    if (shape < 0.2) return heading;
    if (shape < 0.35) return `${heading}\n- ${pick(3)}\n- ${pick(4)}\n- ${pick(2)}`;
    // Bodies up to 16 words: what the smallest text box of a look (the panorama card) holds.
    return `${heading}\n${pick(4 + Math.floor(next() * 13))}.`;
  });
}

const SEEDS = Array.from({ length: 16 }, (_, i) => i + 1);

describe('random drafts of 1 to 20 pages', () => {
  it.each(CAROUSEL_STYLES.map((s) => s.id))('%s: builds each the same twice, every text fitting its box', (styleId) => {
    for (const seed of SEEDS) {
    const pages = draft(seed);
    const spec = {
      text: JSON.stringify(pages),
      styleId,
      footer: seed % 2 ? 'Anna Berg' : '',
      pageNumbers: seed % 3 === 0,
      swipeHints: seed % 4 === 0,
      pageHeight: seed % 2 ? 1350 : 1440,
      image: seed % 5 === 0 ? { src: 'data:image/png;base64,AAAA', width: 1600, height: 1200 } : null,
    };
    const first = buildCarouselPages(spec);
    expect(JSON.stringify(buildCarouselPages(spec))).toBe(JSON.stringify(first));
    expect(first.length).toBeGreaterThanOrEqual(pages.length);
    for (const page of first) expect(pageOverflows(page.canvas), `seed ${seed}: ${page.name}`).toEqual([]);
    }
  });
});
