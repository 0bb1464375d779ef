// The tools' page renderer in the real web view: sizes, helper objects that
// never reach pixels, and the contact sheet's grid.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Driver } from './webdriver.mjs';
import { png } from './png.mjs';

const binary = process.env.PIXMORA_BINARY;
let driver;

before(async () => {
  driver = await Driver.start({ ...process.env, PIXMORA_LANG: 'en' });
  await driver.newSession(binary, ['--automation']);
  await driver.waitFor("return document.documentElement.dataset.ready === '1' && !!window.__pixmoraAutomation");
});

after(async () => {
  await driver?.close();
});

// Runs an async body in the page with the render module as `r`; `pixels(image)` decodes an answered image to its ImageData, `pixel(image, x, y)` reads one RGBA pixel back.
async function inPage(body, args = []) {
  const out = await driver.executeAsync(
    `const done = arguments[arguments.length - 1];
     const args = Array.from(arguments).slice(0, -1);
     const pixels = async (image) => {
       const el = new Image();
       el.src = 'data:' + image.mimeType + ';base64,' + image.data;
       await el.decode();
       const c = document.createElement('canvas');
       c.width = el.naturalWidth; c.height = el.naturalHeight;
       const ctx = c.getContext('2d');
       ctx.drawImage(el, 0, 0);
       return ctx.getImageData(0, 0, c.width, c.height);
     };
     const pixel = async (image, x, y) => {
       const d = await pixels(image);
       const i = (y * d.width + x) * 4;
       return Array.from(d.data.slice(i, i + 4));
     };
     (async () => { const r = await window.__pixmoraAutomation.render(); ${body} })()
       .then((value) => done({ value }), (e) => done({ error: String(e && e.message || e) }));`,
    args,
  );
  if (out.error) throw new Error(out.error);
  return out.value;
}

const rect = (extra) => ({ type: 'Rect', version: '7.4.0', originX: 'left', originY: 'top', ...extra });

// A red page with editing helpers left in its JSON over its centre and its corner.
const PAGE = {
  doc: { w: 1080, h: 1350 },
  canvas: JSON.stringify({
    version: '7.4.0',
    background: '#ffffff',
    objects: [
      rect({ left: 0, top: 0, width: 1080, height: 1350, fill: '#d02020' }),
      rect({ left: 340, top: 475, width: 400, height: 400, fill: '#20d020', pxmKind: 'selui' }),
      rect({ left: 0, top: 0, width: 200, height: 200, fill: '#2020d0', pxmKind: 'cropui', excludeFromExport: false }),
      rect({ left: 880, top: 1150, width: 200, height: 200, fill: '#202020', excludeFromExport: true }),
    ],
  }),
};

const near = (rgba, want, what) => assert.ok(rgba.slice(0, 3).every((v, i) => Math.abs(v - want[i]) <= 4), `${what}: ${rgba} is not ${want}`);

test('a page drawn at maxEdge 360 is 288 × 360 and shows none of its helper objects', async () => {
  const got = await inPage(
    `const [image] = await r.createFabricRender(async () => new Blob()).pages([args[0]], { maxEdge: 360 });
     const big = await r.createFabricRender(async () => new Blob()).pages([args[0]], { maxEdge: 4000 });
     const surface = await r.renderPageCanvas(args[0], 0.25);
     return {
       mimeType: image.mimeType, width: image.width, height: image.height,
       centre: await pixel(image, 144, 180), corner: await pixel(image, 10, 10), bottom: await pixel(image, 280, 352),
       big: [big[0].width, big[0].height], surface: [surface.width, surface.height],
     };`,
    [PAGE],
  );
  assert.equal(got.mimeType, 'image/png');
  assert.deepEqual([got.width, got.height], [288, 360]);
  assert.deepEqual(got.big, [1080, 1350]);
  assert.deepEqual(got.surface, [270, 338]);
  near(got.centre, [0xd0, 0x20, 0x20], 'a selection frame left in the JSON');
  near(got.corner, [0xd0, 0x20, 0x20], 'a crop overlay left in the JSON');
  near(got.bottom, [0xd0, 0x20, 0x20], 'an object kept out of exports');
});

test('a contact sheet of five pages at 1600 px is a 3 × 2 grid on the sheet colour', async () => {
  const got = await inPage(
    `const render = r.createFabricRender(async () => new Blob());
     const pages = await render.pages([args[0], args[0], args[0], args[0], args[0]], { maxEdge: 400 });
     const sheet = await render.contactSheet(pages, ['1', '2', 'A label far too long to fit under a cell of this sheet', '4', '5'], { maxWidth: 1600 });
     return { width: sheet.width, height: sheet.height, margin: await pixel(sheet, 10, 10), cell: await pixel(sheet, 35 + 243, 35 + 304), sixth: await pixel(sheet, 1600 - 35 - 243, 35 + 608 + 37 + 35 + 304) };`,
    [PAGE],
  );
  // gap 35, band 37, cells 486 × 608 (the pages' 4:5)
  assert.deepEqual([got.width, got.height], [1600, 35 + 2 * (608 + 37 + 35)]);
  near(got.margin, [0xf3, 0xf0, 0xea], 'the margin');
  near(got.cell, [0xd0, 0x20, 0x20], 'the first cell');
  near(got.sixth, [0xf3, 0xf0, 0xea], 'the empty sixth cell');
});

// Pages of three colours and a landscape page, so cells, cards and labels differ.
const tinted = (colour, w = 1080, h = 1350) => ({
  doc: { w, h },
  canvas: JSON.stringify({ version: '7.4.0', background: '#ffffff', objects: [rect({ left: 60, top: 60, width: w - 120, height: h - 120, fill: colour })] }),
});

test('the sheet drawn straight from the pages is the sheet of their page images', async () => {
  const got = await inPage(
    `const render = r.createFabricRender(async () => new Blob());
     const [pages, labels] = args;
     const straight = await render.pageSheet(pages, labels, { maxEdge: 300, maxWidth: 1000 });
     const viaImages = await render.contactSheet(await render.pages(pages, { maxEdge: 300 }), labels, { maxWidth: 1000 });
     const a = (await pixels(straight)).data, b = (await pixels(viaImages)).data;
     let differing = 0;
     for (let i = 0; i < a.length; i++) if (Math.abs(a[i] - b[i]) > 3) differing++;
     return { mimeType: straight.mimeType, size: [straight.width, straight.height], other: [viaImages.width, viaImages.height], differing,
       firstCell: await pixel(straight, 22 + 152, 22 + 190), landscapeCell: await pixel(straight, 22 + 152, 22 + 380 + 28 + 22 + 190) };`,
    [[tinted('#d02020'), tinted('#20a040'), tinted('#2040d0'), tinted('#e0a020', 1920, 1080), tinted('#202020')], ['1 · Röd', '2', null, '4 · Liggande sida med lång rubrik', '5']],
  );
  assert.equal(got.mimeType, 'image/png');
  // three columns: gap 22, band 28, cells 304 × 380
  assert.deepEqual(got.size, [1000, 22 + 2 * (380 + 28 + 22)]);
  assert.deepEqual(got.other, got.size);
  assert.equal(got.differing, 0, `${got.differing} channel values differ between the two sheets`);
  near(got.firstCell, [0xd0, 0x20, 0x20], 'the first page on the sheet');
  near(got.landscapeCell, [0xe0, 0xa0, 0x20], 'the landscape page on the sheet');
});

test('an image that cannot be read back fails the sheet with its sentence', async () => {
  const got = await inPage(
    `try { await r.contactSheetImage([{ data: 'bm90IGFuIGltYWdl', mimeType: 'image/png', width: 10, height: 10 }], [], 800); return 'drawn'; }
     catch (e) { return e.message; }`,
  );
  assert.equal(got, 'A rendered page could not be read back.');
});

test('the page\'s PNG writer gives back every pixel of a surface, RGB where nothing is see-through', async () => {
  // Odd sizes, a gradient, text and a translucent disc: strips join mid-picture, rows are filtered both ways.
  const got = await inPage(
    `const out = [];
     for (const [w, h, opaque] of [[601, 433, true], [599, 431, false], [1, 1, false]]) {
       const c = document.createElement('canvas');
       c.width = w; c.height = h;
       const ctx = c.getContext('2d', { willReadFrequently: true });
       if (opaque) { ctx.fillStyle = '#f3f0ea'; ctx.fillRect(0, 0, w, h); }
       const g = ctx.createLinearGradient(0, 0, w, h);
       g.addColorStop(0, '#d02020'); g.addColorStop(1, '#2040d0');
       ctx.fillStyle = g; ctx.fillRect(w * 0.1, h * 0.1, w * 0.5, h * 0.7);
       ctx.fillStyle = 'rgba(20, 160, 60, 0.4)'; ctx.beginPath(); ctx.arc(w * 0.6, h * 0.5, h * 0.3, 0, 7); ctx.fill();
       ctx.fillStyle = '#111'; ctx.font = '40px sans-serif'; ctx.fillText('Sommarens bästa tips', 10, h * 0.9);
       const image = await r.surfacePngImage(c);
       const raw = new Uint8Array(ctx.getImageData(0, 0, w, h).data.buffer);
       let text = '';
       for (let i = 0; i < raw.length; i += 0x8000) text += String.fromCharCode(...raw.subarray(i, i + 0x8000));
       out.push({ size: [image.width, image.height], mimeType: image.mimeType, png: image.data, pixels: btoa(text) });
     }
     return out;`,
  );
  const dir = mkdtempSync(join(tmpdir(), 'pixmora-writer-'));
  try {
    got.forEach((image, i) => {
      const file = join(dir, `${i}.png`);
      const png = Buffer.from(image.png, 'base64');
      writeFileSync(file, png);
      assert.equal(image.mimeType, 'image/png');
      execFileSync('pngcheck', ['-q', file]);
      assert.equal(png[25], i === 0 ? 2 : 6, `colour type of picture ${i}`);
      assert.equal(execFileSync('identify', ['-format', '%w %h', file]).toString(), image.size.join(' '));
      const back = execFileSync('convert', [file, '-depth', '8', 'rgba:-'], { maxBuffer: 1 << 26 });
      assert.equal(Buffer.compare(back, Buffer.from(image.pixels, 'base64')), 0, `picture ${i} reads back with other pixels`);
    });
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

const fill = (colour) => rect({ left: 0, top: 0, width: 1080, height: 1920, fill: colour });
const REEL = {
  v: 2, id: 'tool-reel', title: 'Frames', kind: 'social', activePageId: 'a',
  reel: { fps: 30, width: 1080, height: 1920, layout: 'full' },
  pages: [
    { id: 'a', name: 'a', doc: { w: 1080, h: 1920 }, canvas: JSON.stringify({ version: '7.4.0', objects: [fill('#d02020')] }), motion: { duration: 1, preset: 'still' } },
    { id: 'b', name: 'b', doc: { w: 1080, h: 1920 }, canvas: JSON.stringify({ version: '7.4.0', objects: [fill('#2040d0')] }), motion: { duration: 1, preset: 'still', transition: { type: 'cut', duration: 0 } } },
  ],
};

test('reel frames are JPEGs within maxEdge, and a time past the end shows the last frame', async () => {
  const got = await inPage(
    `const doc = window.__pixmoraAutomation.project.parseDesignDocument(args[0]);
     const frames = await r.createFabricRender(async () => new Blob()).reelFrames(doc, [0.2, 1.5, 99], { maxEdge: 400 });
     return Promise.all(frames.map(async (f) => ({ mimeType: f.mimeType, size: [f.width, f.height], centre: await pixel(f, 112, 200) })));`,
    [JSON.stringify(REEL)],
  );
  assert.deepEqual(got.map((f) => [f.mimeType, ...f.size]), Array(3).fill(['image/jpeg', 225, 400]));
  near(got[0].centre, [0xd0, 0x20, 0x20], 'the first page');
  near(got[1].centre, [0x20, 0x40, 0xd0], 'the second page');
  near(got[2].centre, [0x20, 0x40, 0xd0], 'past the end');
});

test('a whole reel comes back as its MP4 and cover', async () => {
  const got = await inPage(
    `const doc = window.__pixmoraAutomation.project.parseDesignDocument(args[0]);
     const film = await r.createFabricRender(async () => new Blob()).reelVideo(doc);
     return { ftyp: String.fromCharCode(...film.mp4.subarray(4, 8)), cover: Array.from(film.cover.subarray(0, 3)), duration: film.duration, size: [film.width, film.height], hasAudio: film.hasAudio };`,
    [JSON.stringify(REEL)],
  );
  assert.equal(got.ftyp, 'ftyp');
  assert.deepEqual(got.cover, [0xff, 0xd8, 0xff]);
  assert.deepEqual(got.size, [1080, 1920]);
  assert.ok(Math.abs(got.duration - 2) < 0.05, `duration ${got.duration}`);
  assert.equal(got.hasAudio, false);
});

// Layers without a background, drawn only where their objects can paint: each against the whole drawing of the
// same page. The mode: 'shifted' (only the area drawn), 'in place' (drawn whole, only the area read: a picture,
// gradient or cache surface is resampled), 'whole' (a kind whose reach cannot be told).
const photo = `data:image/png;base64,${png(64, 48, (x, y) => [x * 4, y * 5, 255 - x * 3, 128 + y]).toString('base64')}`;
const layer = (objects) => ({ doc: { w: 1080, h: 1920 }, canvas: JSON.stringify({ version: '7.4.0', objects }) });
const text = (extra) => ({ type: 'Textbox', version: '7.4.0', originX: 'left', originY: 'top', fill: '#ffffff', fontFamily: 'Schibsted Grotesk', fontSize: 72, ...extra });
const AREA_CASES = [
  ['large italic text near the left edge', 'shifted', [text({ left: 30, top: 200, width: 900, fontSize: 260, fontFamily: 'Playfair Display', fontStyle: 'italic', text: 'fjord ƒ jazz' })]],
  ['tall marks over capitals at a tight line height', 'shifted', [text({ left: 80, top: 60, width: 950, fontSize: 220, lineHeight: 0.7, fontFamily: 'EB Garamond', text: 'ÅÄÖ Ågj\nÉÑ ỳ' })]],
  ['text with a stroke, spacing and a larger styled character', 'shifted', [text({ left: 100, top: 900, width: 700, fontSize: 90, stroke: '#d02020', strokeWidth: 14, charSpacing: 300, text: 'Sommar i staden', styles: { 0: { 2: { fontSize: 200, deltaY: -40 } } } })]],
  ['thick strokes: a sharp miter, square caps, a stroked card', 'shifted', [
    { type: 'Polygon', version: '7.4.0', left: 200, top: 300, points: [{ x: 0, y: 0 }, { x: 400, y: 40 }, { x: 0, y: 80 }], fill: '#20a040', stroke: '#2040d0', strokeWidth: 40, strokeLineJoin: 'miter', strokeMiterLimit: 10 },
    { type: 'Line', version: '7.4.0', x1: 300, y1: 900, x2: 700, y2: 1200, stroke: '#e0a020', strokeWidth: 60, strokeLineCap: 'square' },
    rect({ left: 500, top: 1400, width: 300, height: 200, fill: 'rgba(0,0,0,0.4)', stroke: '#ffffff', strokeWidth: 30, rx: 24, ry: 24 }),
  ]],
  ['shadows: blurred, offset, on text and on a scaled card', 'in place', [
    rect({ left: 300, top: 400, width: 300, height: 200, fill: '#d02020', shadow: { color: 'rgba(0,0,0,0.8)', blur: 60, offsetX: 40, offsetY: -30 } }),
    rect({ left: 200, top: 1200, width: 100, height: 80, scaleX: 3, scaleY: 2, fill: '#20a040', shadow: { color: '#000000', blur: 25, offsetX: -20, offsetY: 35 } }),
    text({ left: 150, top: 800, width: 800, text: 'Skugga', shadow: { color: '#202020', blur: 30, offsetX: 15, offsetY: 25 } }),
  ]],
  ['rotated and skewed objects', 'shifted', [
    rect({ left: 400, top: 300, width: 500, height: 160, fill: '#2040d0', angle: 33, skewX: 25 }),
    text({ left: 200, top: 1100, width: 600, text: 'Snett och vridet', angle: -15, scaleX: 1.7, scaleY: 1.3, skewY: 10 }),
  ]],
  ['a turned translucent card (drawn through its cache) and a turned gradient', 'in place', [
    rect({ left: 300, top: 700, width: 300, height: 200, fill: '#e0a020', opacity: 0.8, angle: -28, scaleX: 1.3 }),
    { type: 'Ellipse', version: '7.4.0', left: 600, top: 1500, rx: 200, ry: 90, angle: 70, fill: { type: 'linear', coords: { x1: 0, y1: 0, x2: 400, y2: 180 }, colorStops: [{ offset: 0, color: '#d02020' }, { offset: 1, color: '#2040d0' }] } },
  ]],
  ['photos with filters, one in a group', 'in place', [
    { type: 'Image', version: '7.4.0', left: 100, top: 200, width: 64, height: 48, scaleX: 6, scaleY: 6, angle: 12, src: photo, filters: [{ type: 'Blur', blur: 0.4 }, { type: 'Brightness', brightness: 0.2 }] },
    { type: 'Group', version: '7.4.0', left: 500, top: 1000, width: 400, height: 320, angle: -20, objects: [
      { type: 'Image', version: '7.4.0', left: -200, top: -160, width: 64, height: 48, scaleX: 4, scaleY: 4, src: photo, filters: [{ type: 'Grayscale' }] },
      text({ left: -200, top: 60, width: 400, text: 'Bildtext' }),
    ] },
  ]],
  ['groups: scaled, rotated, a child with a shadow, a group with one', 'in place', [
    { type: 'Group', version: '7.4.0', left: 150, top: 300, width: 320, height: 330, angle: 25, scaleX: 1.5, scaleY: 1.2, objects: [
      rect({ left: -160, top: -165, width: 200, height: 120, fill: '#d02020', shadow: { color: '#000000', blur: 40, offsetX: 30, offsetY: 30 } }),
      text({ left: -160, top: -15, width: 300, text: 'Inne i gruppen', fontStyle: 'italic', fontFamily: 'Playfair Display' }),
    ] },
    { type: 'Group', version: '7.4.0', left: 300, top: 1300, width: 300, height: 200, shadow: { color: 'rgba(0,0,0,0.7)', blur: 50, offsetX: -40, offsetY: 20 }, objects: [rect({ left: -150, top: -100, width: 300, height: 200, fill: '#20a040' })] },
  ]],
  ['clip paths on an object, a group and an inverted one', 'in place', [
    rect({ left: 200, top: 200, width: 500, height: 400, fill: '#2040d0', clipPath: { type: 'Circle', version: '7.4.0', radius: 180, left: -180, top: -180 } }),
    { type: 'Group', version: '7.4.0', left: 300, top: 900, width: 500, height: 180, clipPath: { type: 'Rect', version: '7.4.0', left: -100, top: -100, width: 200, height: 200 }, objects: [text({ left: -250, top: -90, width: 500, text: 'Klippt text här' })] },
    rect({ left: 500, top: 1400, width: 300, height: 300, fill: '#e0a020', clipPath: { type: 'Circle', version: '7.4.0', radius: 80, left: -80, top: -80, inverted: true } }),
  ]],
  ['objects partly off the page', 'shifted', [
    rect({ left: -200, top: 100, width: 500, height: 300, fill: '#d02020' }),
    text({ left: 700, top: 500, width: 800, fontSize: 150, text: 'Utanför kanten' }),
    rect({ left: 400, top: -100, width: 200, height: 150, fill: '#20a040', angle: 45 }),
  ]],
  ['nothing on the page but a hidden object', 'shifted', [rect({ left: 100, top: 100, width: 300, height: 300, fill: '#d02020', visible: false })]],
  ['a blend that clears what lies outside it draws the whole page', 'whole', [
    rect({ left: 0, top: 0, width: 1080, height: 600, fill: 'rgba(0,0,0,0.3)' }),
    rect({ left: 300, top: 300, width: 200, height: 200, fill: '#d02020', globalCompositeOperation: 'source-in' }),
  ]],
  ['text on a path draws the whole page', 'whole', [text({ left: 100, top: 500, width: 800, text: 'Längs en linje', path: { type: 'Path', version: '7.4.0', path: [['M', 0, 0], ['Q', 400, -300, 800, 0]], visible: false } })]],
];

test('a layer drawn only where its objects paint is the whole drawing pixel for pixel, and its PNG too', async () => {
  const got = await inPage(
    `const [cases, withPng] = args;
     const hash = (bytes) => { let h = 0x811c9dc5; for (let i = 0; i < bytes.length; i++) h = Math.imul(h ^ bytes[i], 0x01000193); return h >>> 0; };
     const out = [];
     for (const [i, page] of cases.entries()) {
       const full = await r.renderPageCanvas(page, 1);
       const W = full.width, H = full.height;
       const a = full.getContext('2d').getImageData(0, 0, W, H).data;
       const drawn = await r.renderPageArea(page, 1);
       const { x, y, width, height } = drawn.area;
       const { width: ew, height: eh } = drawn.element;
       const b = drawn.element.getContext('2d').getImageData(0, 0, ew, eh).data;
       let outside = 0, differing = 0, painted = 0, first = null;
       for (let py = 0; py < H; py++) for (let px = 0; px < W; px++) {
         const k = (py * W + px) * 4;
         if (a[k + 3]) painted++;
         if (px < x || px >= x + width || py < y || py >= y + height) {
           if (a[k] | a[k + 1] | a[k + 2] | a[k + 3]) { outside++; first ??= [px, py]; }
           continue;
         }
         const j = ((py - drawn.at.y) * ew + (px - drawn.at.x)) * 4;
         if (a[k] !== b[j] || a[k + 1] !== b[j + 1] || a[k + 2] !== b[j + 2] || a[k + 3] !== b[j + 3]) { differing++; first ??= [px, py]; }
       }
       const result = { area: drawn.area, size: [drawn.width, drawn.height], shifted: drawn.at.x !== 0 || drawn.at.y !== 0 || ew !== W || eh !== H, outside, differing, painted, first };
       if (withPng.includes(i)) {
         const bytes = await (await r.areaPng(drawn)).png;
         let text = '';
         for (let n = 0; n < bytes.length; n += 0x8000) text += String.fromCharCode(...bytes.subarray(n, n + 0x8000));
         result.png = btoa(text);
         result.hash = hash(a);
       }
       full.width = 0; drawn.element.width = 0;
       out.push(result);
     }
     return out;`,
    [AREA_CASES.map(([, , objects]) => layer(objects)), [2, 4, 7, 10]],
  );
  const dir = mkdtempSync(join(tmpdir(), 'pixmora-area-'));
  try {
    got.forEach((r, i) => {
      const [name, mode, objects] = AREA_CASES[i];
      const hidden = objects.every((o) => o.visible === false);
      assert.deepEqual(r.size, [1080, 1920], name);
      assert.ok(hidden ? r.painted === 0 : r.painted > 0, `${name}: the fixture paints ${r.painted} pixels`);
      assert.equal(r.outside, 0, `${name}: ${r.outside} painted pixels outside the area ${JSON.stringify(r.area)}, the first at ${r.first}`);
      assert.equal(r.differing, 0, `${name}: ${r.differing} pixels differ inside the area, the first at ${r.first}`);
      const whole = r.area.x === 0 && r.area.y === 0 && r.area.width === 1080 && r.area.height === 1920;
      assert.equal(whole ? 'whole' : r.shifted ? 'shifted' : 'in place', mode, `${name}: area ${JSON.stringify(r.area)}`);
      if (r.png) {
        const file = join(dir, `${i}.png`);
        writeFileSync(file, Buffer.from(r.png, 'base64'));
        execFileSync('pngcheck', ['-q', file]);
        assert.equal(execFileSync('identify', ['-format', '%w %h', file]).toString(), '1080 1920');
        const back = execFileSync('convert', [file, '-depth', '8', 'rgba:-'], { maxBuffer: 1 << 26 });
        let h = 0x811c9dc5;
        for (const byte of back) h = Math.imul(h ^ byte, 0x01000193);
        assert.equal(h >>> 0, r.hash, `${name}: the PNG reads back with other pixels than the whole drawing`);
      }
    });
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});
