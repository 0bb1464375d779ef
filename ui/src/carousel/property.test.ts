import { describe, expect, it } from 'vitest';
import { estimateLines, wordRunsOut, type CanvasObjectJson } from '../textLayout';
import { buildCarouselPages, createPageBuildCache, pageOverflows } from './build';
import { setLanguage } from '../i18n';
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
// What real drafts hold and short words hide: Swedish compounds and addresses.
const LONG_WORDS = [
  'Totalomstruktureringsprocessen',
  'arbetsmiljöförbättringar',
  'Sjukvårdsförsäkringsbolagen',
  'https://kestro.example/pixmora/guide',
  'anna.berg@studiolind.example',
  'Nationalencyklopedin',
];

function draft(seed: number, long: boolean): string[] {
  const next = random(seed);
  const word = () => (long && next() < 0.18 ? LONG_WORDS[Math.floor(next() * LONG_WORDS.length)] : WORDS[Math.floor(next() * WORDS.length)]);
  const pick = (n: number) => Array.from({ length: n }, word).join(' ');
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

function spec(pages: string[], styleId: string, seed: number) {
  return {
    text: JSON.stringify(pages),
    styleId,
    footer: seed % 2 ? 'Anna Berg' : '',
    pageNumbers: seed % 3 === 0,
    swipeHints: seed % 4 === 0,
    pageHeight: seed % 2 ? 1350 : 1440,
    image: seed % 5 === 0 ? { src: 'data:image/png;base64,AAAA', width: 1600, height: 1200 } : null,
  };
}

function texts(canvasJson: string): CanvasObjectJson[] {
  const out: CanvasObjectJson[] = [];
  const visit = (objects: unknown) => {
    for (const o of Array.isArray(objects) ? (objects as CanvasObjectJson[]) : []) {
      if (o.type === 'textbox' && typeof o.text === 'string' && o.text.trim() !== '') out.push(o);
      visit(o.objects);
    }
  };
  visit((JSON.parse(canvasJson) as { objects: unknown }).objects);
  return out;
}

const SEEDS = Array.from({ length: 16 }, (_, i) => i + 1);
const LOOKS = CAROUSEL_STYLES.map((s) => s.id);

describe('random drafts of 1 to 20 pages', () => {
  it.each(LOOKS)('%s: builds each the same twice, every text fitting its box', (styleId) => {
    for (const seed of SEEDS) {
      const pages = draft(seed, false);
      const first = buildCarouselPages(spec(pages, styleId, seed));
      expect(JSON.stringify(buildCarouselPages(spec(pages, styleId, seed)))).toBe(JSON.stringify(first));
      expect(first.length).toBeGreaterThanOrEqual(pages.length);
      for (const page of first) expect(pageOverflows(page.canvas), `seed ${seed}: ${page.name}`).toEqual([]);
    }
  });

  it.each(LOOKS)('%s: long words stay inside their boxes and their boxes on the page', (styleId) => {
    for (const seed of SEEDS) {
      for (const page of buildCarouselPages(spec(draft(seed, true), styleId, seed))) {
        for (const o of texts(page.canvas)) {
          const where = `seed ${seed}, ${page.name}, ${String(o.pxmRole)}: ${String(o.text).slice(0, 40)}`;
          expect(wordRunsOut(o), where).toBe(false);
          const left = Number(o.left);
          const right = o.originX === 'center' ? left + Number(o.width) / 2 : left + Number(o.width);
          expect(o.originX === 'center' ? left - Number(o.width) / 2 : left, where).toBeGreaterThanOrEqual(0);
          expect(right, where).toBeLessThanOrEqual(1080);
        }
      }
    }
  });
});

describe('building with the pages built before', () => {
  // Typing, adding, removing and moving pages, switching looks and options: every build
  // through the cache must be the build from nothing, and unchanged pages are not built again.
  it.each([1, 2, 3, 4, 5, 6])('seed %i: a run of edits builds what a fresh build does', (seed) => {
    const next = random(seed * 101);
    const cache = createPageBuildCache();
    let pages = draft(seed, seed % 2 === 0);
    let styleId = LOOKS[seed % LOOKS.length];
    let options = seed;
    buildCarouselPages(spec(pages, styleId, options), cache);
    for (let step = 0; step < 40; step++) {
      const edit = next();
      const at = Math.floor(next() * pages.length);
      if (edit < 0.55) pages = pages.map((p, i) => (i === at ? `${p}${next() < 0.2 ? ' ' : 'a'}` : p));
      else if (edit < 0.65) pages = [...pages.slice(0, at), 'Ny sida\nmed text', ...pages.slice(at)];
      else if (edit < 0.75 && pages.length > 1) pages = pages.filter((_, i) => i !== at);
      else if (edit < 0.85) pages = [...pages.slice(1), pages[0]];
      else if (edit < 0.92) styleId = LOOKS[Math.floor(next() * LOOKS.length)];
      else options += 1;
      const input = spec(pages, styleId, options);
      const before = new Map(cache.pages);
      const cached = buildCarouselPages(input, cache);
      expect(cached, `step ${step}`).toEqual(buildCarouselPages(input));
      if (edit < 0.55) expect(cache.pages.size - before.size, `step ${step}: one page typed into`).toBeLessThanOrEqual(1);
    }
  });

  it('builds the page names again in another language', () => {
    const cache = createPageBuildCache();
    const photo = { src: 'data:image/png;base64,AAAA', width: 1600, height: 1200, name: 'foto.png' };
    const input = { ...spec(['Rubrik\ntext', ''], 'magazine', 1), photoPages: true, pageImages: [null, photo] };
    setLanguage('sv');
    const swedish = buildCarouselPages(input, cache).map((p) => p.name);
    setLanguage('en');
    try {
      expect(buildCarouselPages(input, cache).map((p) => p.name)).toEqual(buildCarouselPages(input).map((p) => p.name));
      expect(buildCarouselPages(input, cache).map((p) => p.name)).not.toEqual(swedish);
    } finally {
      setLanguage('sv');
    }
  });
});

describe('long bodies', () => {
  // A page's body far beyond what its box holds: the page must say so, not hide it.
  const body = (seed: number, words: number) => {
    const next = random(seed);
    return Array.from({ length: words }, () => (next() < 0.1 ? LONG_WORDS[Math.floor(next() * LONG_WORDS.length)] : WORDS[Math.floor(next() * WORDS.length)])).join(' ');
  };
  it.each(LOOKS)('%s: a text that cannot fit is reported by pageOverflows', (styleId) => {
    for (const words of [60, 140]) {
      const pages = ['Omslag', `Rubrik\n${body(words, words)}.`, 'Slut'];
      for (const page of buildCarouselPages({ text: JSON.stringify(pages), styleId })) {
        const reported = pageOverflows(page.canvas).length > 0;
        for (const o of texts(page.canvas)) {
          expect(wordRunsOut(o), `${page.name}: ${String(o.pxmRole)}`).toBe(false);
          const fit = o.pxmTextFit as { height: number; lineHeight?: number; averageGlyph?: number } | undefined;
          if (!fit) continue;
          const needed = estimateLines(String(o.text), Number(o.width), Number(o.fontSize), fit.averageGlyph) * Number(o.fontSize) * (fit.lineHeight ?? 1.06);
          if (needed > fit.height * 1.5) expect(reported, `${page.name}: ${String(o.pxmRole)} needs ${Math.round(needed)} of ${fit.height}`).toBe(true);
        }
      }
    }
  });
});
