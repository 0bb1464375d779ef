// PDFs for the import tests, made at test time by independent producers:
// pdf-lib (sizes, page counts, outlined and clipping text, a transparent logo,
// small images), LibreOffice (heading, body, justified text, a photo, subset
// fonts), cairo through rsvg-convert (gradients, a soft mask, rotated text),
// qpdf (AES-256 password) and byte edits (broken xref, truncation, a page tree
// that claims a million pages).
import { execFile } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { png } from './png.mjs';

const run = promisify(execFile);
const here = dirname(fileURLToPath(import.meta.url));
const uiRequire = createRequire(join(here, '../../ui/package.json'));
const {
  PDFDocument,
  StandardFonts,
  rgb,
  pushGraphicsState,
  popGraphicsState,
  beginText,
  endText,
  setFontAndSize,
  moveText,
  showText,
  setTextRenderingMode,
  TextRenderingMode,
  setLineWidth,
  setStrokingRgbColor,
  setFillingRgbColor,
  endPath,
  clip,
  rectangle,
} = uiRequire('pdf-lib');

// --- images ------------------------------------------------------------------

export { png };

/** A photo-like picture: smooth colour fields with fine noise, so it is no flat colour. */
export function photo(width, height, hue = 0) {
  let seed = 12345 + hue;
  return png(width, height, (x, y) => {
    seed = (seed * 1103515245 + 12345) >>> 0;
    const n = (seed >>> 27) - 16;
    const u = x / width;
    const v = y / height;
    return [
      Math.max(0, Math.min(255, Math.round(60 + 150 * u + n + hue))),
      Math.max(0, Math.min(255, Math.round(90 + 100 * v + n))),
      Math.max(0, Math.min(255, Math.round(160 - 80 * u * v + n))),
    ];
  });
}

/** A round logo on a transparent ground. */
function logo(size) {
  return png(size, size, (x, y) => {
    const d = Math.hypot(x - size / 2, y - size / 2);
    return d < size * 0.42 ? [200, 40, 70, 255] : [0, 0, 0, 0];
  }, true);
}

// --- pdf-lib -------------------------------------------------------------------

const POST = [810, 1012.5]; // 1080 × 1350 px at 96 dpi

/** Text placed by its baseline in page pixels (top-left origin) of a POST page. */
function at(page, x, y) {
  const h = page.getHeight();
  return { x: x * 0.75, y: h - y * 0.75 };
}

export async function pdfLibFixtures(dir) {
  mkdirSync(dir, { recursive: true });
  const out = {};

  // A post: background shape, a photo, a transparent logo, a tiny image, a heading and a body.
  {
    const doc = await PDFDocument.create();
    doc.setTitle('Höstkampanj');
    const bold = await doc.embedFont(StandardFonts.HelveticaBold);
    const regular = await doc.embedFont(StandardFonts.Helvetica);
    const picture = await doc.embedPng(photo(600, 400));
    const mark = await doc.embedPng(logo(120));
    const dot = await doc.embedPng(photo(16, 16, 80));
    const page = doc.addPage(POST);
    page.drawRectangle({ x: 0, y: 0, width: POST[0], height: POST[1], color: rgb(0.96, 0.93, 0.86) });
    page.drawImage(picture, { x: 0, y: POST[1] / 2, width: POST[0], height: POST[1] / 2 });
    page.drawImage(mark, { x: 560, y: 500, width: 200, height: 200 });
    page.drawImage(dot, { x: 700, y: 60, width: 12, height: 12 });
    page.drawText('Höstens nyheter', { ...at(page, 80, 820), size: 48, font: bold, color: rgb(0.1, 0.1, 0.12) });
    const body = ['Tre nya färger i butiken från och med måndag.', 'Kom förbi och känn på tygerna, vi bjuder', 'på kaffe hela veckan.'];
    body.forEach((line, i) => page.drawText(line, { ...at(page, 80, 920 + i * 34), size: 18, font: regular, color: rgb(0.2, 0.2, 0.22) }));

    // Page 2: outlined text, and text that clips a photo.
    const two = doc.addPage(POST);
    const fontName = two.node.newFontDictionary(bold.name, bold.ref);
    const place = at(two, 80, 300);
    two.pushOperators(
      pushGraphicsState(), beginText(), setFontAndSize(fontName, 64), setTextRenderingMode(TextRenderingMode.Outline),
      setLineWidth(2), setStrokingRgbColor(0.1, 0.3, 0.6), moveText(place.x, place.y), showText(bold.encodeText('Kontur')), endText(), popGraphicsState(),
    );
    const clipAt = at(two, 80, 700);
    two.pushOperators(
      pushGraphicsState(), beginText(), setFontAndSize(fontName, 120), setTextRenderingMode(TextRenderingMode.Clip),
      moveText(clipAt.x, clipAt.y), showText(bold.encodeText('MASK')), endText(),
    );
    two.drawImage(picture, { x: 40, y: 440, width: 600, height: 200 });
    two.pushOperators(popGraphicsState());
    two.drawText('Sida två', { ...at(two, 80, 1200), size: 24, font: regular, color: rgb(0, 0, 0) });
    out.post = join(dir, 'Höst_kampanj.pdf');
    writeFileSync(out.post, await doc.save({ useObjectStreams: false }));
  }

  // The sizes: A4 and a 100 × 20 inch banner.
  {
    const doc = await PDFDocument.create();
    const font = await doc.embedFont(StandardFonts.Helvetica);
    for (const size of [[595.28, 841.89], [7200, 1440]]) {
      const page = doc.addPage(size);
      page.drawText('Storlek', { x: 40, y: size[1] - 80, size: 36, font });
    }
    out.sizes = join(dir, 'sizes.pdf');
    writeFileSync(out.sizes, await doc.save({ useObjectStreams: false }));
  }

  // 61 pages, and one page whose page tree claims a million.
  {
    const doc = await PDFDocument.create();
    for (let i = 0; i < 61; i++) doc.addPage(POST);
    out.tooMany = join(dir, 'sixty-one.pdf');
    writeFileSync(out.tooMany, await doc.save({ useObjectStreams: false }));

    const one = await PDFDocument.create();
    one.addPage(POST);
    const text = Buffer.from(await one.save({ useObjectStreams: false })).toString('latin1');
    if (!text.includes('/Count 1\n') && !text.includes('/Count 1 ')) throw new Error('no page count to edit');
    out.claims = join(dir, 'claims.pdf');
    writeFileSync(out.claims, Buffer.from(text.replace(/\/Count 1(\s)/, '/Count 1000000$1'), 'latin1'));
  }

  // Byte edits of the post: a wrong cross-reference offset, and the first 40 % alone.
  {
    const bytes = readFileSync(out.post);
    const text = bytes.toString('latin1');
    const start = text.lastIndexOf('startxref');
    out.brokenXref = join(dir, 'broken-xref.pdf');
    writeFileSync(out.brokenXref, Buffer.from(text.slice(0, start) + 'startxref\n17\n%%EOF\n', 'latin1'));
    out.truncated = join(dir, 'truncated.pdf');
    writeFileSync(out.truncated, bytes.subarray(0, Math.floor(bytes.length * 0.4)));
  }
  return out;
}

// --- qpdf ------------------------------------------------------------------------

export async function encrypted(source, target) {
  await run('qpdf', ['--encrypt', 'lösen', 'ägare', '256', '--', source, target]);
  return target;
}

// --- cairo (rsvg-convert) ---------------------------------------------------------

export function cairoSvg({ title = 'Roterad rubrik', hue = 200 } = {}) {
  return `<svg xmlns="http://www.w3.org/2000/svg" width="1080" height="1350" viewBox="0 0 1080 1350">
  <defs>
    <linearGradient id="sky" x1="0" y1="0" x2="0" y2="1">
      <stop offset="0" stop-color="hsl(${hue},70%,60%)"/><stop offset="1" stop-color="hsl(${(hue + 60) % 360},60%,30%)"/>
    </linearGradient>
    <radialGradient id="fade"><stop offset="0" stop-color="#fff"/><stop offset="1" stop-color="#000"/></radialGradient>
    <mask id="soft"><rect width="1080" height="1350" fill="url(#fade)"/></mask>
  </defs>
  <rect width="1080" height="1350" fill="url(#sky)"/>
  <circle cx="540" cy="520" r="300" fill="#ffd27a" mask="url(#soft)"/>
  <text x="120" y="1000" transform="rotate(-12 120 1000)" font-family="DejaVu Sans" font-weight="bold" font-size="84" fill="#ffffff">${title}</text>
  <text x="120" y="1180" font-family="DejaVu Sans" font-size="36" fill="#ffffff">Rak text under bilden</text>
</svg>`;
}

export async function cairoFixture(dir, name = 'cairo.pdf', svg = cairoSvg()) {
  mkdirSync(dir, { recursive: true });
  const source = join(dir, name.replace(/\.pdf$/, '.svg'));
  writeFileSync(source, svg);
  const target = join(dir, name);
  await run('rsvg-convert', ['-f', 'pdf', '-o', target, source]);
  return target;
}

// --- LibreOffice -------------------------------------------------------------------

const fontDir = (pkg) => dirname(uiRequire.resolve(`${pkg}/package.json`));

function fodt(pages, photoPng) {
  const esc = (s) => s.replace(/&/g, '&amp;').replace(/</g, '&lt;');
  const body = pages
    .map((p, i) => `
      <text:p text:style-name="${i ? 'Break' : 'Head'}">${esc(p.heading)}</text:p>
      <text:p text:style-name="Body">${esc(p.body)}</text:p>
      <text:p text:style-name="Justified">${esc(p.justified)}</text:p>
      ${p.photo ? `<text:p text:style-name="Body"><draw:frame draw:style-name="fr1" text:anchor-type="as-char" svg:width="14cm" svg:height="9cm"><draw:image><office:binary-data>${photoPng.toString('base64')}</office:binary-data></draw:image></draw:frame></text:p>` : ''}
      <text:p text:style-name="Installed">${esc(p.footer)}</text:p>`)
    .join('');
  return `<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
  xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"
  xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
  office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.text">
  <office:font-face-decls>
    <style:font-face style:name="Nunito Sans" svg:font-family="'Nunito Sans'"/>
    <style:font-face style:name="DejaVu Sans" svg:font-family="'DejaVu Sans'"/>
  </office:font-face-decls>
  <office:styles>
    <style:style style:name="Head" style:family="paragraph"><style:text-properties style:font-name="Nunito Sans" fo:font-size="40pt" fo:font-weight="bold"/><style:paragraph-properties fo:margin-bottom="0.6cm"/></style:style>
    <style:style style:name="Break" style:family="paragraph" style:parent-style-name="Head"><style:paragraph-properties fo:break-before="page"/></style:style>
    <style:style style:name="Body" style:family="paragraph"><style:text-properties style:font-name="Nunito Sans" fo:font-size="16pt"/><style:paragraph-properties fo:margin-bottom="0.4cm" fo:line-height="130%"/></style:style>
    <style:style style:name="Justified" style:family="paragraph" style:parent-style-name="Body"><style:paragraph-properties fo:text-align="justify"/></style:style>
    <style:style style:name="Installed" style:family="paragraph"><style:text-properties style:font-name="DejaVu Sans" fo:font-size="12pt"/></style:style>
  </office:styles>
  <office:automatic-styles>
    <style:page-layout style:name="pm1"><style:page-layout-properties fo:page-width="28.575cm" fo:page-height="35.719cm" fo:margin-top="2cm" fo:margin-bottom="2cm" fo:margin-left="2.5cm" fo:margin-right="2.5cm"/></style:page-layout>
    <style:style style:name="fr1" style:family="graphic"><style:graphic-properties style:wrap="none"/></style:style>
  </office:automatic-styles>
  <office:master-styles><style:master-page style:name="Standard" style:page-layout-name="pm1"/></office:master-styles>
  <office:body><office:text>${body}</office:text></office:body>
</office:document>`;
}

export const ARTICLE_PAGE = {
  heading: 'Så väljer du rätt tyg',
  body: 'Linne andas och blir mjukare för varje tvätt. Bomull tål mer och kostar mindre.',
  justified:
    'När du väljer tyg till en sommarklänning lönar det sig att känna på det först. Ett tätt vävt linne skrynklar mindre än ett glest, och en blandning med bomull faller vackrare. Tvätta alltid en provbit innan du klipper, så vet du hur mycket tyget krymper.',
  footer: 'Ateljé Nord · Storgatan 4',
  photo: true,
};

/**
 * Converts documents with LibreOffice, run under a HOME of its own whose
 * font folder carries Nunito Sans: the PDF embeds a subset of a font the
 * application itself does not have.
 */
export async function libreOfficeFixtures(dir, documents) {
  mkdirSync(dir, { recursive: true });
  const home = join(dir, 'soffice-home');
  const fonts = join(home, '.fonts');
  mkdirSync(fonts, { recursive: true });
  for (const face of ['400Regular/NunitoSans_400Regular.ttf', '700Bold/NunitoSans_700Bold.ttf']) {
    writeFileSync(join(fonts, face.split('/')[1]), readFileSync(join(fontDir('@expo-google-fonts/nunito-sans'), face)));
  }
  const picture = photo(700, 450, 30);
  const sources = Object.entries(documents).map(([name, pages]) => {
    const path = join(dir, `${name}.fodt`);
    writeFileSync(path, fodt(pages, picture));
    return path;
  });
  const env = { ...process.env, HOME: home, XDG_CONFIG_HOME: join(home, '.config'), XDG_DATA_HOME: join(home, '.local/share'), XDG_CACHE_HOME: join(home, '.cache') };
  delete env.DISPLAY;
  await run('soffice', ['--headless', '--norestore', '--nolockcheck', `-env:UserInstallation=file://${home}/lo`, '--convert-to', 'pdf', '--outdir', dir, ...sources], {
    env,
    timeout: 240_000,
  });
  return Object.fromEntries(Object.keys(documents).map((name) => [name, join(dir, `${name}.pdf`)]));
}
