// The tools' page renderer in the real web view: sizes, helper objects that
// never reach pixels, and the contact sheet's grid.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Driver } from './webdriver.mjs';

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
