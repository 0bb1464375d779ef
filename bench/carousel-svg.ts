// Carousel pages drawn as SVG for people to look at (shapes, photo stand-ins
// and text wrapped with the glyph tables, as the canvas wraps it). Each text
// element carries its box (data-left, data-width) so a page that renders it
// with the real fonts can measure where the text ends.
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

// Lines as the canvas breaks them: at spaces, never inside a word, unless
// the box breaks by grapheme.
function wrap(o: Obj): string[] {
  const table = glyphTable(o.fontFamily, Number(o.fontWeight ?? 400), o.fontStyle === 'italic');
  const width = (s: string) => [...s].reduce((w, c) => w + (table?.get(c) ?? table?.get('m') ?? 0.55) + (o.charSpacing ?? 0) / 1000, 0) * o.fontSize;
  const out: string[] = [];
  for (const line of String(o.text).split('\n')) {
    let current = '';
    const pieces = o.splitByGrapheme ? [...line] : line.split(' ');
    const join = o.splitByGrapheme ? '' : ' ';
    for (const piece of pieces) {
      const next = current ? `${current}${join}${piece}` : piece;
      if (current && width(next) > o.width) {
        out.push(current);
        current = piece === ' ' ? '' : piece;
      } else current = next;
    }
    out.push(current);
  }
  return out;
}

export function draw(o: Obj, defs: string[], fileFonts = true): string {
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
    const family = fileFonts ? (FILES[o.fontFamily] ?? o.fontFamily) : o.fontFamily;
    const tspans = lines.map((l, i) => `<tspan x="${x}" y="${top + o.fontSize * 0.95 + i * step}">${esc(l)}</tspan>`).join('');
    const over = o.pxmOverflow ? ' text-decoration="underline"' : '';
    const box = ` data-left="${o.originX === 'center' ? o.left - o.width / 2 : o.left}" data-width="${o.width}" data-role="${esc(String(o.pxmRole ?? ''))}"`;
    return `<text${box} font-family="${family}" font-size="${o.fontSize}" font-weight="${o.fontWeight ?? 400}" font-style="${o.fontStyle ?? 'normal'}" letter-spacing="${((o.charSpacing ?? 0) / 1000) * o.fontSize}" text-anchor="${anchor}" fill="${fill}"${op}${over}>${tspans}</text>`;
  }
  return '';
}


/** One built page as an SVG document. `fileFonts` names the font files' families (for librsvg) instead of the app's. */
export function pageSvg(page: { canvas: string; height: number }, fileFonts = true): string {
  const canvas = JSON.parse(page.canvas);
  const defs: string[] = [];
  const body = canvas.objects.map((o: Obj) => draw(o, defs, fileFonts)).join('\n');
  return `<svg xmlns="http://www.w3.org/2000/svg" width="1080" height="${page.height}" viewBox="0 0 1080 ${page.height}"><defs>${defs.join('')}</defs><rect width="1080" height="${page.height}" fill="${canvas.background}"/>${body}</svg>`;
}
