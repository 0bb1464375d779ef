// A Clipvane hand-off in the real application: a fake Clipvane bundle whose
// helper records its calls, a desktop entry whose Exec records the system
// open, and a clip made by ffmpeg in the media folder. The layers arrive as
// transparent PNGs that pngcheck accepts, the record in its format.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, readFileSync, readdirSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { inflateSync } from 'node:zlib';
import { Driver } from './webdriver.mjs';

const run = promisify(execFile);
const binary = process.env.PIXMORA_BINARY;
const home = process.env.HOME;
const dataHome = process.env.XDG_DATA_HOME;

const BUNDLE_ID = 'com.clipvane.Clipvane';
const bundle = join(home, 'apps', 'Clipvane');
const callsLog = join(home, 'clipvane-calls.log');
const launchLog = join(home, 'clipvane-launches.log');
const mediaDir = join(dataHome, 'se.quarn.pixmora', 'media');
const clipPath = join(mediaDir, 'strand.mp4');

let driver;

// The helper answers the library import with one item per path, 5 s long, as Clipvane would.
const HELPER = `#!/usr/bin/env node
const fs = require('node:fs');
const [op, arg] = process.argv.slice(2);
fs.appendFileSync(${JSON.stringify(callsLog)}, JSON.stringify(process.argv.slice(2)) + '\\n');
console.log('clipvane helper 1.0');
if (op === 'import_media') {
  const a = JSON.parse(arg);
  if (a.to === 'library') console.log(JSON.stringify({ imported: a.paths.map((p, i) => ({ path: p, media_id: 'm' + (i + 1), duration: 5 })) }));
}
console.log('ok');
`;

before(async () => {
  mkdirSync(join(bundle, 'Contents', 'Helpers'), { recursive: true });
  writeFileSync(join(bundle, 'Contents', 'Info.plist'), `<plist><dict><key>CFBundleIdentifier</key><string>${BUNDLE_ID}</string></dict></plist>`);
  writeFileSync(join(bundle, 'Contents', 'Helpers', 'clipvane'), HELPER);
  chmodSync(join(bundle, 'Contents', 'Helpers', 'clipvane'), 0o755);
  mkdirSync(join(dataHome, 'Clipvane AI'), { recursive: true });
  writeFileSync(join(dataHome, 'Clipvane AI', `${BUNDLE_ID}.json`), '{}');
  const recorder = join(home, 'record-launch.sh');
  writeFileSync(recorder, `#!/bin/sh\nprintf 'launch:%s\\n' "$*" >> '${launchLog}'\n`);
  chmodSync(recorder, 0o755);
  mkdirSync(join(dataHome, 'applications'), { recursive: true });
  writeFileSync(join(dataHome, 'applications', `${BUNDLE_ID}.desktop`), `[Desktop Entry]\nType=Application\nName=Clipvane\nExec=${recorder} %U\n`);
  mkdirSync(mediaDir, { recursive: true });
  await run('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-f', 'lavfi', '-i', 'testsrc=size=270x480:rate=25', '-t', '2',
    '-pix_fmt', 'yuv420p', '-c:v', 'libx264', '-y', clipPath]);

  driver = await Driver.start({ ...process.env, PIXMORA_LANG: 'en', PIXMORA_CLIPVANE_APP: bundle });
  await driver.newSession(binary, ['--automation']);
  await driver.waitFor("return document.documentElement.dataset.ready === '1' && !!window.__pixmoraAutomation");
});

after(async () => {
  await driver?.close();
});

async function handOff(doc, mode) {
  const out = await driver.executeAsync(
    `const done = arguments[arguments.length - 1];
     window.__pixmoraAutomation.clipvane(arguments[0], arguments[1])
       .then((value) => done({ value }), (e) => done({ error: String(e && e.message || e) }));`,
    [JSON.stringify(doc), mode],
  );
  if (out.error) throw new Error(out.error);
  return out.value;
}

const text = (t, top) => ({ type: 'Textbox', version: '7.4.0', originX: 'left', originY: 'top', left: 120, top, width: 840, text: t, fontFamily: 'Schibsted Grotesk', fontSize: 96, fill: '#ffffff' });
const photo = { type: 'Rect', version: '7.4.0', originX: 'left', originY: 'top', left: 0, top: 0, width: 1080, height: 1920, fill: '#224466' };
const page = (id, objects, motion) => ({ id, name: id, doc: { w: 1080, h: 1920 }, canvas: JSON.stringify({ version: '7.4.0', background: '#101010', objects }), motion });
const cut = { type: 'cut', duration: 0 };

function reelDoc(id, pages) {
  return { v: 2, id, title: `Sommar: ${id}`, kind: 'social', activePageId: pages[0].id, pages, reel: { fps: 30, width: 1080, height: 1920, layout: 'full' } };
}

const calls = () => (existsSync(callsLog) ? readFileSync(callsLog, 'utf8').trim().split('\n').map((l) => JSON.parse(l)) : []);
async function launches(n) {
  for (let i = 0; i < 100; i++) {
    const lines = existsSync(launchLog) ? readFileSync(launchLog, 'utf8').trim().split('\n').filter(Boolean) : [];
    if (lines.length >= n) return lines;
    await new Promise((r) => setTimeout(r, 50));
  }
  return [];
}

// Colour type and the first pixel's alpha, read from the PNG itself.
function pngFacts(path) {
  const bytes = readFileSync(path);
  const colourType = bytes[25];
  const idat = [];
  for (let at = 8; at < bytes.length;) {
    const len = bytes.readUInt32BE(at);
    const type = bytes.toString('latin1', at + 4, at + 8);
    if (type === 'IDAT') idat.push(bytes.subarray(at + 8, at + 8 + len));
    at += 12 + len;
  }
  const raw = inflateSync(Buffer.concat(idat));
  // Row 0, pixel 0 comes through every filter unchanged (nothing left of or above it).
  return { width: bytes.readUInt32BE(16), height: bytes.readUInt32BE(20), colourType, firstAlpha: raw[4] };
}

test('a layers hand-off of a reel writes transparent layers, the record, and builds the project', async () => {
  const doc = reelDoc('layers', [
    page('p1', [photo, text('Först ut', 300)], { duration: 3 }),
    page('p2', [text('Andra sidan', 500), text('med två rader', 700)], { duration: 4, transition: cut }),
    page('p3', [photo], { duration: 2, transition: cut }),
  ]);
  const result = await handOff(doc, 'layers');
  assert.equal(result.mode, 'layers');
  assert.deepEqual(result.layerFiles, ['01 Först ut 0.0–3.0 s.png', '02 Andra sidan med två 3.0–7.0 s.png']);
  assert.deepEqual(result.outcome, { method: 'library', placed: 0, detail: null });

  const dir = result.dir;
  assert.equal(dir, join(home, 'Videos', 'Pixmora', 'To Clipvane', 'Sommar layers'));
  assert.deepEqual(readdirSync(dir).sort(), ['01 Först ut 0.0–3.0 s.png', '02 Andra sidan med två 3.0–7.0 s.png', 'clipvane-handoff.json']);
  for (const name of result.layerFiles) {
    const path = join(dir, name);
    await run('pngcheck', ['-q', path]);
    const facts = pngFacts(path);
    assert.deepEqual([facts.width, facts.height, facts.colourType], [1080, 1920, 6], `${name} is 1080 × 1920 with alpha`);
    assert.equal(facts.firstAlpha, 0, `${name}: the photo and the page colour are not in the layer`);
  }

  const recordText = readFileSync(result.manifestPath, 'utf8');
  assert.ok(recordText.endsWith('}\n'));
  const record = JSON.parse(recordText);
  assert.deepEqual(Object.keys(record), ['format', 'version', 'createdAt', 'source', 'canvas', 'duration', 'film', 'layers', 'cover', 'social']);
  assert.match(record.createdAt, /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z$/);
  assert.deepEqual(record.source, { app: 'Pixmora', designId: 'layers', title: 'Sommar: layers' });
  assert.deepEqual(record.canvas, { width: 1080, height: 1920, fps: 30, aspect: '9:16' });
  assert.equal(record.duration, 9);
  assert.equal(record.film, null);
  assert.deepEqual(record.layers[1], { file: '02 Andra sidan med två 3.0–7.0 s.png', kind: 'text', scene: 2, start: 3, duration: 4, frame: { x: 0, y: 0, width: 1080, height: 1920 }, text: 'Andra sidan\nmed två rader' });

  const paths = result.layerFiles.map((f) => join(dir, f));
  assert.deepEqual(calls(), [
    ['new_project', '{"name":"Sommar layers"}'],
    ['set_format', '{"format":"9:16"}'],
    ['import_media', JSON.stringify({ paths, to: 'library' })],
  ]);
  assert.deepEqual(await launches(1), ['launch:']);
});

test('a reel with one clip sends the clip, cut to its range, with the layers placed over it', async () => {
  writeFileSync(callsLog, '');
  writeFileSync(launchLog, '');
  const clip = { id: 'v1', assetId: 'not-in-library', path: clipPath, name: 'Strand.MP4', trimIn: 0.5, trimOut: 1.9, muted: false, gain: 1, target: 'page', fit: 'cover' };
  const doc = reelDoc('clip', [
    page('p1', [text('Före', 300)], { duration: 2 }),
    page('p2', [text('Över klippet', 900)], { duration: 12, transition: cut, videos: [clip] }),
  ]);
  const result = await handOff(doc, 'layers');
  assert.deepEqual(result.outcome, { method: 'placed', placed: 1, detail: null });
  assert.equal(result.filmFile, 'Strand.mp4');
  const copy = join(result.dir, 'Strand.mp4');
  assert.deepEqual(readFileSync(copy), readFileSync(clipPath));
  const { stdout } = await run('ffprobe', ['-v', 'error', '-show_entries', 'stream=codec_name', '-of', 'csv=p=0', copy]);
  assert.equal(stdout.trim(), 'h264');

  const record = JSON.parse(readFileSync(result.manifestPath, 'utf8'));
  assert.deepEqual(record.film, { file: 'Strand.mp4', kind: 'clip', keep: { start: 0.5, end: 1.9 }, textBurnedIn: false });
  assert.equal(record.duration, 12);
  const layer = join(result.dir, '02 Över klippet 0.0–12.0 s.png');
  assert.ok(statSync(layer).size > 0);
  // A 12 s layer over a 5 s library item goes on in three pieces.
  assert.deepEqual(calls(), [
    ['new_project', '{"name":"Sommar clip"}'],
    ['set_format', '{"format":"9:16"}'],
    ['import_media', JSON.stringify({ path: copy, to: 'film' })],
    ['cut_range', '{"keep":{"end":1.9,"start":0.5}}'],
    ['import_media', JSON.stringify({ paths: [layer], to: 'library' })],
    ['place_overlay', '{"duration":5.0,"media_id":"m1","start":0.0}'],
    ['place_overlay', '{"duration":5.0,"media_id":"m1","start":5.0}'],
    ['place_overlay', '{"duration":2.0,"media_id":"m1","start":10.0}'],
  ]);
  assert.deepEqual(await launches(1), ['launch:']);
});

test('film mode sends the rendered reel, which ffprobe reads, and a cover djpeg reads', async () => {
  writeFileSync(callsLog, '');
  writeFileSync(launchLog, '');
  const doc = reelDoc('film', [
    page('p1', [photo, text('Först', 300)], { duration: 1 }),
    page('p2', [photo, text('Sist', 900)], { duration: 1, transition: cut }),
  ]);
  const result = await handOff(doc, 'film');
  assert.equal(result.mode, 'film');
  assert.equal(result.filmFile, 'Sommar film.mp4');
  assert.deepEqual(readdirSync(result.dir).sort(), ['Sommar film cover.jpg', 'Sommar film.mp4', 'clipvane-handoff.json']);
  const film = join(result.dir, 'Sommar film.mp4');
  const { stdout } = await run('ffprobe', ['-v', 'error', '-select_streams', 'v:0', '-show_entries', 'stream=codec_name,width,height:format=duration', '-of', 'json', film]);
  const probe = JSON.parse(stdout);
  assert.deepEqual([probe.streams[0].codec_name, probe.streams[0].width, probe.streams[0].height], ['h264', 1080, 1920]);
  assert.ok(Math.abs(Number(probe.format.duration) - 2) < 0.1, `duration ${probe.format.duration}`);
  const cover = await run('djpeg', ['-pnm', join(result.dir, 'Sommar film cover.jpg')], { encoding: 'buffer', maxBuffer: 64 << 20 });
  assert.match(cover.stdout.subarray(0, 20).toString('latin1'), /^P6\s+1080\s+1920\s/);

  const record = JSON.parse(readFileSync(result.manifestPath, 'utf8'));
  assert.deepEqual(record.film, { file: 'Sommar film.mp4', kind: 'reel', keep: null, textBurnedIn: true });
  assert.deepEqual(record.layers, []);
  assert.equal(record.cover.file, 'Sommar film cover.jpg');
  assert.equal(typeof record.cover.time, 'number');
  assert.deepEqual(result.outcome, { method: 'placed', placed: 0, detail: null });
  assert.deepEqual(calls(), [
    ['new_project', '{"name":"Sommar film"}'],
    ['set_format', '{"format":"9:16"}'],
    ['import_media', JSON.stringify({ path: film, to: 'film' })],
  ]);
});
