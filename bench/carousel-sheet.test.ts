// Review aid, not a product test: draws the built pages of every look as SVG
// (shapes, photo stand-ins and text wrapped with the glyph tables) so a person
// can look at them. bench/carousel-sheet.sh turns them into a contact sheet.
// Run: bench/carousel-sheet.sh [out.png]
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { it } from 'vitest';
import { buildCarouselPages } from '../ui/src/carousel/build';
import { CAROUSEL_STYLES } from '../ui/src/carousel/looks/registry';
import { glyphTable } from '../ui/src/textLayout';

type Obj = Record<string, any>;
const FILES: Record<string, string> = {
  'Fraunces Soft': 'Fraunces',
  'Bricolage Display': 'Bricolage Grotesque',
  'Noto Serif Display Condensed': 'Noto Serif Display',
  'Avenir Next': 'Nunito Sans',
  'Helvetica Neue': 'Arimo',
  'Arial Black': 'Archivo Black',
};
const esc = (s: string) => s.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
let ids = 0;

function wrap(o: Obj): string[] {
  const table = glyphTable(o.fontFamily, Number(o.fontWeight ?? 400), o.fontStyle === 'italic');
  const width = (s: string) => [...s].reduce((w, c) => w + (table?.get(c) ?? table?.get('m') ?? 0.55) + (o.charSpacing ?? 0) / 1000, 0) * o.fontSize;
  const out: string[] = [];
  for (const line of String(o.text).split('\n')) {
    let current = '';
    for (const word of line.split(' ')) {
      const next = current ? `${current} ${word}` : word;
      if (current && width(next) > o.width) {
        out.push(current);
        current = word;
      } else current = next;
    }
    out.push(current);
  }
  return out;
}

function draw(o: Obj, defs: string[]): string {
  const type = String(o.type).toLowerCase();
  const op = o.opacity !== undefined ? ` opacity="${o.opacity}"` : '';
  const rot = o.angle ? ` transform="rotate(${o.angle} ${o.left} ${o.top})"` : '';
  let fill = o.fill;
  if (fill && typeof fill === 'object') {
    const id = `g${ids++}`;
    defs.push(`<linearGradient id="${id}" x1="0" y1="0" x2="0" y2="1">${fill.colorStops.map((s: Obj) => `<stop offset="${s.offset}" stop-color="${s.color}"/>`).join('')}</linearGradient>`);
    fill = `url(#${id})`;
  }
  fill = fill || 'none';
  const stroke = o.stroke ? ` stroke="${o.stroke}" stroke-width="${o.strokeWidth ?? 1}" stroke-linecap="round"` : '';
  if (type === 'rect' || type === 'image') {
    const w = o.width * Math.abs(o.scaleX ?? 1);
    const h = o.height * Math.abs(o.scaleY ?? 1);
    let clip = '';
    if (o.clipPath) {
      const id = `c${ids++}`;
      const c = o.clipPath;
      const s = Math.abs(o.scaleX ?? 1);
      const t = Math.abs(o.scaleY ?? 1);
      defs.push(`<clipPath id="${id}"><rect x="${o.left}" y="${o.top}" width="${c.width * s}" height="${c.height * t}" rx="${c.rx * s}" ry="${c.ry * t}"/></clipPath>`);
      clip = ` clip-path="url(#${id})"`;
    }
    if (type === 'image') {
      const id = `p${ids++}`;
      defs.push(`<linearGradient id="${id}" x1="0" y1="0" x2="1" y2="1"><stop offset="0" stop-color="#7a8f86"/><stop offset="0.55" stop-color="#b9a58a"/><stop offset="1" stop-color="#4b5a63"/></linearGradient>`);
      fill = `url(#${id})`;
    }
    return `<rect x="${o.left}" y="${o.top}" width="${w}" height="${h}" rx="${o.rx ?? 0}" ry="${o.ry ?? 0}" fill="${fill}"${stroke}${op}${rot}${clip}/>`;
  }
  if (type === 'circle') return `<circle cx="${o.left + o.radius}" cy="${o.top + o.radius}" r="${o.radius}" fill="${fill}"${op}/>`;
  if (type === 'ellipse') return `<ellipse cx="${o.left + o.rx}" cy="${o.top + o.ry}" rx="${o.rx}" ry="${o.ry}" fill="${fill}"${op}/>`;
  if (type === 'path') {
    const d = o.path.map((c: unknown[]) => c.join(' ')).join(' ');
    return `<path transform="translate(${o.left} ${o.top})" d="${d}" fill="${fill}"${stroke}${op}/>`;
  }
  if (type === 'textbox') {
    const lines = wrap(o);
    const step = o.fontSize * o.lineHeight * 1.13;
    let top = o.top;
    if (o.originY === 'center') top -= (lines.length * step) / 2;
    const anchor = o.textAlign === 'center' ? 'middle' : o.textAlign === 'right' ? 'end' : 'start';
    const x = anchor === 'middle' ? o.left + o.width / 2 : anchor === 'end' ? o.left + o.width : o.left;
    const family = FILES[o.fontFamily] ?? o.fontFamily;
    const tspans = lines.map((l, i) => `<tspan x="${x}" y="${top + o.fontSize * 0.95 + i * step}">${esc(l)}</tspan>`).join('');
    const over = o.pxmOverflow ? ' text-decoration="underline"' : '';
    return `<text font-family="${family}" font-size="${o.fontSize}" font-weight="${o.fontWeight ?? 400}" font-style="${o.fontStyle ?? 'normal'}" letter-spacing="${((o.charSpacing ?? 0) / 1000) * o.fontSize}" text-anchor="${anchor}" fill="${fill}"${op}${over}>${tspans}</text>`;
  }
  return '';
}

const PAGES = [
  'Why rest matters\nA short guide to slowing down on purpose.',
  '„Rest is not idleness.”',
  'Three evening habits\n- Dim the lights\n- Put the phone away\n- Go to bed at the same time',
  'Most of us treat rest as what is left when the work is done. It works the other way round: rest is what makes the work possible.',
  'Sleep comes first\nSeven hours is the floor for most adults, and the hours before midnight count the most.',
  'Morning light\nTen minutes outside sets the clock.',
  'CTA: Save this for tonight\nFollow for more calm routines.',
];

it('draws every look', () => {
  const dir = process.env.SHEET_DIR ?? '/tmp/pixmora-sheet';
  mkdirSync(dir, { recursive: true });
  for (const style of CAROUSEL_STYLES) {
    const pages = buildCarouselPages({
      text: JSON.stringify(PAGES), styleId: style.id, footer: 'Anna Berg', pageNumbers: true, swipeHints: true,
      image: { src: 'data:x', width: 1600, height: 1200 }, pageImages: [null, null, null, null, null, { src: 'data:y', width: 1200, height: 1500 }, null],
    });
    pages.forEach((page, i) => {
      const canvas = JSON.parse(page.canvas);
      const defs: string[] = [];
      const body = canvas.objects.map((o: Obj) => draw(o, defs)).join('\n');
      const svg = `<svg xmlns="http://www.w3.org/2000/svg" width="1080" height="${page.height}" viewBox="0 0 1080 ${page.height}"><defs>${defs.join('')}</defs><rect width="1080" height="${page.height}" fill="${canvas.background}"/>${body}</svg>`;
      writeFileSync(join(dir, `${style.id}-${String(i + 1).padStart(2, '0')}.svg`), svg);
    });
  }
});
