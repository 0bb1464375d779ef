// Delivery preparation in the real application: a three-page design becomes
// JPEG files in Instagram's 4:5 frame, read back by djpeg, with the page's
// colour in the bars; a film made by ffmpeg is probed and staged.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { Driver } from './webdriver.mjs';

const run = promisify(execFile);
const binary = process.env.PIXMORA_BINARY;
const home = process.env.HOME;
const cache = process.env.XDG_CACHE_HOME;

let driver;

before(async () => {
  driver = await Driver.start({ ...process.env, PIXMORA_LANG: 'en' });
  await driver.newSession(binary, ['--automation']);
  await driver.waitFor("return document.documentElement.dataset.ready === '1' && !!window.__pixmoraAutomation");
});

after(async () => {
  await driver?.close();
});

// Runs an async body in the page with the publishing modules; answers its value or throws its error.
async function inPage(body, args = []) {
  const out = await driver.executeAsync(
    `const done = arguments[arguments.length - 1];
     const args = Array.from(arguments).slice(0, -1);
     (async () => { const pub = await window.__pixmoraAutomation.publishing(); ${body} })()
       .then((value) => done({ value }), (e) => done({ error: String(e && e.message || e) }));`,
    args,
  );
  if (out.error) throw new Error(out.error);
  return out.value;
}

function page(id, w, h, background, colour, text) {
  const objects = [
    { type: 'Rect', version: '7.4.0', originX: 'left', originY: 'top', left: w * 0.1, top: h * 0.1, width: w * 0.8, height: h * 0.8, fill: colour },
    { type: 'Textbox', version: '7.4.0', originX: 'left', originY: 'top', left: w * 0.15, top: h * 0.4, width: w * 0.7, text, fontFamily: 'Schibsted Grotesk', fontSize: 80, fill: '#ffffff' },
  ];
  return { id, name: id, doc: { w, h }, canvas: JSON.stringify({ version: '7.4.0', objects, background }) };
}

// Width, height and the RGB of one pixel of a JPEG, as djpeg decodes it.
async function decode(path) {
  const { stdout } = await run('djpeg', ['-pnm', path], { encoding: 'buffer', maxBuffer: 64 << 20 });
  const header = stdout.subarray(0, 40).toString('latin1').match(/^P6\s+(\d+)\s+(\d+)\s+255\s/);
  assert.ok(header, 'djpeg gives a colour image');
  const [, width, height] = header.map(Number);
  const data = stdout.subarray(header[0].length);
  return { width, height, pixel: (x, y) => [...data.subarray((y * width + x) * 3, (y * width + x) * 3 + 3)] };
}

const near = (rgb, hex, what) => {
  const want = [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16));
  assert.ok(rgb.every((v, i) => Math.abs(v - want[i]) <= 6), `${what}: ${rgb} is not ${hex}`);
};

test('a three-page design is prepared into 1080 × 1350 JPEGs with the page colour in the bars', async () => {
  const doc = {
    v: 2, id: 'design-e2e', title: 'Sommar', kind: 'social', activePageId: 'p1',
    pages: [
      page('p1', 1080, 1080, '#224466', '#ddaa22', 'Första'),
      page('p2', 1080, 1350, '#aa3311', '#112233', 'Andra'),
      page('p3', 1080, 1920, '#118844', '#eeeeee', 'Tredje'),
    ],
  };
  const prepared = await inPage(
    `const doc = window.__pixmoraAutomation.project.parseDesignDocument(args[0]);
     const first = await pub.prepareDelivery({ kind: 'document', document: doc }, { caption: 'Sol #sommar' }, { accountId: 'ig-1' });
     const again = await pub.prepareDelivery({ kind: 'document', document: doc }, { caption: 'Sol #sommar' }, { accountId: 'ig-1' });
     return { first, again };`,
    [JSON.stringify(doc)],
  );
  const { first, again } = prepared;
  assert.equal(first.format, 'carousel');
  assert.deepEqual(first.blockers, []);
  assert.equal(first.items.length, 3);
  assert.equal(again.contentHash, first.contentHash, 'the same pages hash the same');
  assert.deepEqual(again.items.map((i) => i.path), first.items.map((i) => i.path));
  const folder = first.items[0].path.replace(/\/01\.jpg$/, '');
  assert.match(folder, new RegExp(`^${join(cache, 'se.quarn.pixmora', 'kestro-deliveries')}/[0-9a-f]{24}$`));
  assert.equal(first.warnings.length, 2, 'pages 1 and 3 are contained');

  const images = [];
  for (const [i, item] of first.items.entries()) {
    assert.equal(item.path, join(folder, `0${i + 1}.jpg`));
    const bytes = readFileSync(item.path);
    assert.ok(bytes.length < 8 * 1024 * 1024);
    assert.equal(statSync(item.path).size, item.bytes);
    assert.equal(createHash('sha256').update(bytes).digest('hex'), item.sha256);
    images.push(await decode(item.path));
  }
  for (const image of images) assert.deepEqual([image.width, image.height], [1080, 1350]);
  near(images[0].pixel(540, 40), '#224466', 'the bar above the square page');
  near(images[0].pixel(540, 1310), '#224466', 'the bar below the square page');
  near(images[0].pixel(540, 400), '#ddaa22', 'the square page itself');
  near(images[1].pixel(20, 20), '#aa3311', 'the 4:5 page fills the frame');
  near(images[2].pixel(40, 675), '#118844', 'the bar beside the tall page');
});

test('a ten-second film made by ffmpeg is probed and staged', async () => {
  const films = join(home, 'Videos');
  mkdirSync(films, { recursive: true });
  const film = join(films, 'Sommarfilm.mp4');
  await run('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-f', 'lavfi', '-i', 'testsrc=size=540x960:rate=25',
    '-t', '10', '-c:v', 'libx264', '-preset', 'ultrafast', '-pix_fmt', 'yuv420p', '-movflags', '+faststart', film], { timeout: 120_000 });
  const out = await inPage(
    `const probe = await pub.probeVideo(pub.fileSrc(args[0]));
     const prepared = await pub.prepareDelivery(
       { kind: 'video', path: args[0], durationSec: probe.durationSec, width: probe.width, height: probe.height },
       { caption: 'Reel' });
     const still = new Image();
     if (probe.frame) { still.src = probe.frame; await still.decode(); }
     return { probe: { ...probe, frame: (probe.frame || '').slice(0, 23) }, still: [still.naturalWidth, still.naturalHeight], prepared };`,
    [film],
  );
  assert.ok(Math.abs(out.probe.durationSec - 10) < 0.2, `duration ${out.probe.durationSec}`);
  assert.deepEqual([out.probe.width, out.probe.height], [540, 960]);
  assert.equal(out.probe.frame, 'data:image/jpeg;base64,');
  assert.deepEqual(out.still, [540, 960], 'the frame is drawn at the film size');
  const item = out.prepared.items[0];
  const bytes = readFileSync(film);
  const sha = createHash('sha256').update(bytes).digest('hex');
  assert.equal(item.sha256, sha);
  assert.equal(item.bytes, bytes.length);
  assert.equal(item.path, join(cache, 'se.quarn.pixmora', 'kestro-deliveries', sha.slice(0, 24), 'video.mp4'));
  assert.deepEqual(readFileSync(item.path), bytes);
  assert.equal(out.prepared.format, 'reel');
  assert.deepEqual(out.prepared.blockers, []);
});

test('a file that is no film fails the probe with err.decode', async () => {
  const films = join(home, 'Videos');
  mkdirSync(films, { recursive: true });
  const junk = join(films, 'Trasig.mp4');
  writeFileSync(junk, Buffer.alloc(64 * 1024, 0x5a));
  await assert.rejects(inPage('return pub.probeVideo(pub.fileSrc(args[0]));', [junk]), /err\.decode/);
  await assert.rejects(inPage('return pub.probeVideo(pub.fileSrc(args[0]));', [join(films, 'Saknas.mp4')]), /err\.decode/);
});
