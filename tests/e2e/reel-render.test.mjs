// Reel frames drawn by the real web view against PNG baselines, and video
// read by range through the asset scheme. Clips are made by ffmpeg at test
// time; the photo is painted here.
//
// Baselines: tests/e2e/golden/reel/*.png, 270 x 480 (a quarter of the frame).
// PIXMORA_UPDATE_GOLDEN=1 writes them anew; look at every one before keeping it.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, readdirSync, statSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { decodePng, pictureDifference, png } from './png.mjs';
import { Driver } from './webdriver.mjs';

const binary = process.env.PIXMORA_BINARY;
const artifacts = process.env.PIXMORA_E2E_ARTIFACTS;
const home = process.env.HOME;
const goldenDir = join(dirname(fileURLToPath(import.meta.url)), 'golden', 'reel');
const updating = process.env.PIXMORA_UPDATE_GOLDEN === '1';
const media = join(home, 'Reel media');

let driver;

async function inPage(body, ...args) {
  const script = `
const done = arguments[arguments.length - 1];
const args = Array.prototype.slice.call(arguments, 0, -1);
const A = window.__pixmoraAutomation;
(${body})(A, ...args).then((value) => done({ value }), (e) => done({ error: String(e && e.message || e) + (e && e.code ? ' [' + e.code + ']' : '') }));`;
  const answer = await driver.executeAsync(script, args);
  if (answer.error !== undefined) throw new Error(answer.error);
  return answer.value;
}

const ffmpeg = (...args) => execFileSync('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y', ...args]);
const pngBytes = (dataUrl) => Buffer.from(dataUrl.slice(dataUrl.indexOf(',') + 1), 'base64');
const assetUrl = (path) => 'asset://localhost/' + encodeURIComponent(path);

// A photo with structure at every scale, so blur, crop and zoom all show.
function photo(width, height) {
  return png(width, height, (x, y) => {
    const cell = ((x >> 5) + (y >> 5)) % 2;
    return [Math.round((255 * x) / width), Math.round((255 * y) / height), cell ? 200 : 40];
  });
}

const heading = (text, extra = {}) => ({
  type: 'Textbox', version: '7.4.0', text, left: 90, top: 980, width: 900, fontSize: 84, fontFamily: 'Schibsted Grotesk', fontWeight: '700',
  fill: '#ffffff', pxmRole: 'heading', ...extra,
});
const rect = (extra) => ({ type: 'Rect', version: '7.4.0', left: 0, top: 0, width: 1080, height: 1350, fill: '#2e3b36', strokeWidth: 0, ...extra });
const canvas = (objects, background = '#ffffff') => JSON.stringify({ version: '7.4.0', background, objects });
const pageOf = (id, size, objects, motion, background) => ({ id, name: id, doc: size, canvas: canvas(objects, background), motion });

function fixtureReel(photoPath) {
  const portrait = { w: 1080, h: 1350 };
  const image = {
    type: 'Image', version: '7.4.0', src: assetUrl(photoPath), crossOrigin: 'anonymous', left: 0, top: 0, width: 1080, height: 1350,
    pxmImageSlot: 1, pxmRole: 'image',
  };
  return {
    v: 2, id: 'golden', title: 'Golden', kind: 'social', activePageId: 'card',
    reel: { fps: 30, width: 1080, height: 1920, layout: 'card', background: 'blur', maxDuration: 90 },
    pages: [
      pageOf('card', portrait, [image, heading('Card on a blurred photo')], { duration: 3, preset: 'calm' }),
      pageOf('native', { w: 1080, h: 1920 }, [rect({ height: 1920, fill: '#3d3a4b' }), heading('A native page', { top: 1400 })],
        { duration: 3, preset: 'soft', transition: { type: 'crossfade', duration: 0.5 } }),
      pageOf('words', portrait, [rect({ fill: '#5b4636' }), heading('Every word of this heading comes in turn', { top: 400 })],
        { duration: 3, preset: 'text', transition: { type: 'slide', duration: 0.5, direction: 'up' } }, '#5b4636'),
      pageOf('clip', portrait,
        [rect({ fill: '#efe8dc' }), rect({ left: 140, top: 200, width: 800, height: 600, fill: '#999999', pxmImageSlot: 1, pxmRole: 'image-placeholder' }),
          heading('A clip in a slot', { top: 900, fill: '#1f2421' })],
        {
          duration: 3, preset: 'still', transition: { type: 'slide', duration: 0.5, direction: 'left' },
          videos: [{ id: 'v1', assetId: 'clip', trimIn: 0.5, muted: true, gain: 1, target: { slot: 1 }, fit: 'cover' }],
        }, '#efe8dc'),
    ],
  };
}

function fullReel(photoPath) {
  const square = { w: 1080, h: 1080 };
  const image = { type: 'Image', version: '7.4.0', src: assetUrl(photoPath), crossOrigin: 'anonymous', left: 0, top: 0, width: 1080, height: 1080, pxmImageSlot: 1 };
  return {
    v: 2, id: 'golden-full', title: 'Full', kind: 'social', activePageId: 'full',
    reel: { fps: 30, width: 1080, height: 1920, layout: 'full', background: 'brand', brandColor: '#2e3b36', maxDuration: 90 },
    pages: [pageOf('full', square, [image, heading('The full layout', { top: 700 })], { duration: 3, preset: 'still' })],
  };
}

let photoPath;
let clipPath;

before(async () => {
  mkdirSync(media, { recursive: true });
  photoPath = join(media, 'photo.png');
  writeFileSync(photoPath, photo(1080, 1350));
  clipPath = join(media, 'clip.mp4');
  // A counter and moving pattern: every frame differs, so a wrong time shows.
  ffmpeg('-f', 'lavfi', '-i', 'testsrc2=size=320x240:rate=30', '-t', '4', '-c:v', 'libx264', '-pix_fmt', 'yuv420p', '-preset', 'veryfast', clipPath);
  driver = await Driver.start({ ...process.env, PIXMORA_LANG: 'en' });
  await driver.newSession(binary, ['--automation']);
  await driver.waitFor("return document.documentElement.dataset.ready === '1' && !!window.__pixmoraAutomation");
});

after(async () => {
  await driver?.close();
});

// Same engine, same machine kind: the pictures differ only where anti-aliased
// text edges and the video decoder's rounding land a level or two apart, so
// the mean stays far below 1.5 levels and almost no pixel is off by more than 24.
const MEAN_LIMIT = 1.5;
const FAR_LIMIT = 0.002;
// A frame drawn small has its text and photo drawn at that size, the full
// frame is shrunk by the costly filter: sharp edges (text, the photo's cells,
// the card's rim) land on other sample phases, a mean under 2 levels with up
// to 6 % of pixels far off along them. A blur, shadow, offset or clip left at
// full size moves whole areas instead (a mean of 5-10, a quarter far off).
const SCALED_MEAN_LIMIT = 2;
const SCALED_FAR_LIMIT = 0.06;

function compareGolden(name, dataUrl) {
  const bytes = pngBytes(dataUrl);
  writeFileSync(join(artifacts, `reel-${name}.png`), bytes);
  const file = join(goldenDir, `${name}.png`);
  if (updating) {
    mkdirSync(goldenDir, { recursive: true });
    writeFileSync(file, bytes);
    return;
  }
  assert.ok(existsSync(file), `no baseline ${file}; run with PIXMORA_UPDATE_GOLDEN=1 and check it`);
  const diff = pictureDifference(decodePng(readFileSync(file)), decodePng(bytes));
  assert.ok(diff.mean <= MEAN_LIMIT && diff.farShare <= FAR_LIMIT, `${name}: mean ${diff.mean.toFixed(3)}, far ${(diff.farShare * 100).toFixed(3)} %`);
}

// Named times in the fixture reel: each of its scene kinds and transitions.
const fixtureAsks = [
  ['card-blur', { scene: 0, offset: 1.5 }],
  ['crossfade-mid', { scene: 1, offset: 0.25 }],
  ['native', { scene: 1, offset: 2 }],
  ['slide-up-mid', { scene: 2, offset: 0.25 }],
  ['words-half', { scene: 2, offset: 0.3 + 0.96 / 2 }],
  ['slide-left-mid', { scene: 3, offset: 0.25 }],
  ['clip-slot', { scene: 3, offset: 1.5 }],
];

test('golden frames: card on a blurred photo, native page, crossfade, slide, words, a clip in a slot, full layout', async () => {
  const size = { width: 270, height: 480 };
  const asks = fixtureAsks;
  const result = await inPage(
    `async (A, doc, asks, paths, size) => (await A.reel()).renderFrames(JSON.stringify(doc), asks, paths, size)`,
    fixtureReel(photoPath), asks.map(([, a]) => a), { clip: clipPath }, size,
  );
  assert.deepEqual(result.scenes.map((s) => s.mode), ['card', 'native', 'card', 'card']);
  asks.forEach(([name], i) => compareGolden(name, result.frames[i].png));
  // The same time twice gives the same picture; drawn again from a reloaded
  // scene, only a few edge pixels may round differently.
  assert.equal(result.immediate, true, 'the same time twice in a row gives the same picture');
  const reloaded = pictureDifference(decodePng(pngBytes(result.frames[0].png)), decodePng(pngBytes(result.again)));
  assert.ok(reloaded.mean < 0.2 && reloaded.farShare < 0.0005, `reloaded scene: mean ${reloaded.mean}, far ${reloaded.farShare}`);

  const full = await inPage(
    `async (A, doc, paths, size) => (await A.reel()).renderFrames(JSON.stringify(doc), [{ scene: 0, offset: 1 }], paths, size)`,
    fullReel(photoPath), {}, size,
  );
  assert.deepEqual(full.scenes.map((s) => s.mode), ['full']);
  compareGolden('full-layout', full.frames[0].png);
});

test('a frame drawn at a quarter of the size is the full frame shrunk', async () => {
  // Every piece that scales on its own (blur, shadow, card rounding, cached
  // pictures, clip, slide offsets) would show here as a shifted or resized part.
  const size = { width: 270, height: 480 };
  const asks = fixtureAsks.filter(([name]) => name !== 'native');
  const draw = (doc, scale) => inPage(
    `async (A, doc, asks, paths, size, scale) => (await A.reel()).renderFrames(JSON.stringify(doc), asks, paths, size, scale)`,
    doc, asks.map(([, a]) => a), { clip: clipPath }, size, scale,
  );
  const full = await draw(fixtureReel(photoPath), 1);
  const small = await draw(fixtureReel(photoPath), 0.25);
  assert.deepEqual(small.frameSize, size);
  asks.forEach(([name], i) => {
    const ours = pngBytes(small.frames[i].png);
    writeFileSync(join(artifacts, `reel-quarter-${name}.png`), ours);
    const diff = pictureDifference(decodePng(pngBytes(full.frames[i].png)), decodePng(ours));
    assert.ok(diff.mean <= SCALED_MEAN_LIMIT && diff.farShare <= SCALED_FAR_LIMIT, `${name}: mean ${diff.mean.toFixed(3)}, far ${(diff.farShare * 100).toFixed(3)} %`);
  });
});

test('a card sliding in keeps its blurred backdrop and shadow to its own place', async () => {
  // Half way up: the incoming scene begins at row 960; its backdrop is drawn
  // 8 % larger than the frame and must not cover the page above it.
  const portrait = { w: 1080, h: 1350 };
  const image = { type: 'Image', version: '7.4.0', src: assetUrl(photoPath), crossOrigin: 'anonymous', left: 0, top: 0, width: 1080, height: 1350, pxmImageSlot: 1, pxmRole: 'image' };
  const doc = {
    v: 2, id: 'slide', title: 'Slide', kind: 'social', activePageId: 'plain',
    reel: { fps: 30, width: 1080, height: 1920, layout: 'card', background: 'blur', maxDuration: 90 },
    pages: [
      pageOf('plain', { w: 1080, h: 1920 }, [rect({ height: 1920, fill: '#3d3a4b' })], { duration: 3, preset: 'still' }, '#3d3a4b'),
      pageOf('card', portrait, [image], { duration: 3, preset: 'calm', transition: { type: 'slide', duration: 0.5, direction: 'up' } }),
    ],
  };
  const size = { width: 1080, height: 1920 };
  const result = await inPage(
    `async (A, doc, asks, size) => (await A.reel()).renderFrames(JSON.stringify(doc), asks, {}, size)`,
    doc, [{ scene: 1, offset: 0.25 }], size,
  );
  const frame = decodePng(pngBytes(result.frames[0].png));
  const at = (x, y) => Array.from(frame.data.slice((y * frame.width + x) * 4, (y * frame.width + x) * 4 + 3));
  for (const y of [880, 930, 958]) for (const x of [10, 540, 1070]) assert.deepEqual(at(x, y), [0x3d, 0x3a, 0x4b], `row ${y}, column ${x}`);
  // below the seam the incoming scene's backdrop shows
  assert.notDeepEqual(at(10, 1000), [0x3d, 0x3a, 0x4b]);
});

test('a photo over all of a card leaves the page\'s colour under its see-through pixels', async () => {
  // The page's background is left out only under an opaque photo: one half
  // see-through must show the page's colour there, the other the photo.
  const seeThrough = join(media, 'half-clear.png');
  writeFileSync(seeThrough, png(1080, 1350, (x) => (x < 540 ? [200, 40, 40, 255] : [0, 0, 0, 0]), true));
  const image = { type: 'Image', version: '7.4.0', src: assetUrl(seeThrough), crossOrigin: 'anonymous', left: 0, top: 0, width: 1080, height: 1350, pxmImageSlot: 1 };
  const doc = {
    v: 2, id: 'clear', title: 'Clear', kind: 'social', activePageId: 'card',
    reel: { fps: 30, width: 1080, height: 1920, layout: 'card', background: 'brand', brandColor: '#101010', maxDuration: 90 },
    // Moving (the camera zooms): its middle is drawn straight into the frame.
    pages: [pageOf('card', { w: 1080, h: 1350 }, [image], { duration: 3, preset: 'soft' }, '#2e3b36')],
  };
  const size = { width: 1080, height: 1920 };
  const result = await inPage(
    `async (A, doc, asks, size) => (await A.reel()).renderFrames(JSON.stringify(doc), asks, {}, size)`,
    doc, [{ scene: 0, offset: 0.5 }, { scene: 0, offset: 1.5 }], size,
  );
  for (const { png: url } of result.frames) {
    const frame = decodePng(pngBytes(url));
    const at = (x, y) => Array.from(frame.data.slice((y * frame.width + x) * 4, (y * frame.width + x) * 4 + 3));
    for (const y of [700, 960, 1300]) {
      assert.deepEqual(at(300, y), [200, 40, 40], `photo, row ${y}`);
      assert.deepEqual(at(800, y), [0x2e, 0x3b, 0x36], `page under the clear half, row ${y}`);
    }
  }
});

test('frames drawn in order: a later scene\'s clip that cannot be read fails at that scene, with its own message', async () => {
  // The next scene is read while the one before is drawn: its failure must
  // neither stop the frames before it nor be lost.
  // On the page's thread and drawn by workers (frames recorded ahead of the one taken).
  const cases = [
    ['missing', {}, 'media-missing'],
    ['not a video', { clip: photoPath }, 'media-unreadable'],
  ];
  for (const workers of [0, 3]) {
    const inOrder = (paths) => inPage(`async (A, doc, paths, workers) => (await A.reel()).framesInOrder(JSON.stringify(doc), paths, workers)`, fixtureReel(photoPath), paths, workers);
    for (const [name, paths, code] of cases) {
      const run = await inOrder(paths);
      assert.equal(run.drawn, run.starts[3], `${name}, ${workers} workers: frames drawn before the clip's scene`);
      assert.equal(run.error?.code, code, `${name}, ${workers} workers: ${JSON.stringify(run.error)}`);
    }
    const whole = await inOrder({ clip: clipPath });
    assert.equal(whole.error, null, `${workers} workers`);
  }
});

test('frames drawn in order: a cancel midway stops the film at that frame, and the next film draws whole', async () => {
  // With workers the frames ahead are being drawn when the cancel comes.
  for (const workers of [0, 3]) {
    const run = (cancelAt) => inPage(`async (A, doc, paths, workers, cancelAt) => (await A.reel()).framesInOrder(JSON.stringify(doc), paths, workers, cancelAt)`, fixtureReel(photoPath), { clip: clipPath }, workers, cancelAt);
    const cancelled = await run(40);
    assert.equal(cancelled.drawn, 40, `${workers} workers: frames before the cancel`);
    assert.equal(cancelled.error?.name, 'AbortError', `${workers} workers: ${JSON.stringify(cancelled.error)}`);
    const whole = await run(undefined);
    assert.equal(whole.error, null, `${workers} workers, after a cancel`);
  }
});

test('frames drawn by workers are, byte for byte, the frames drawn on the page\'s thread', async () => {
  // Every frame of the fixture reel (card, photo zoom, crossfade, slides,
  // words, a clip in a slot) and of the full layout, as the encoder takes them.
  // A text drawn without its cached picture is drawn as glyphs, and a clip
  // decoded to planes the workers cannot convert (4:4:4) is not theirs
  // either: the page's thread draws the film from the frame it first shows in,
  // the workers hand over the frames before.
  const glyphs = fixtureReel(photoPath);
  const card = JSON.parse(glyphs.pages[0].canvas);
  card.objects[1].objectCaching = false;
  glyphs.pages[0].canvas = JSON.stringify(card);
  glyphs.id = 'glyphs';
  const fullChroma = join(media, 'clip-444.mp4');
  ffmpeg('-f', 'lavfi', '-i', 'testsrc2=size=320x240:rate=30', '-t', '4', '-c:v', 'libx264', '-pix_fmt', 'yuv444p', '-profile:v', 'high444', '-preset', 'veryfast', fullChroma);
  const clipScene = fixtureReel(photoPath);
  clipScene.id = 'clip-444';
  // The same card after a native page of 4 s: its pictures (the shared blurred
  // backdrop and shadow) go unused far longer than the page and the workers
  // keep them, so they are read and sent again, and must draw the same.
  const gap = fixtureReel(photoPath);
  gap.id = 'gap';
  gap.pages = [gap.pages[0], { ...gap.pages[1], motion: { duration: 4, preset: 'still' } }, { ...gap.pages[0], id: 'again', motion: { duration: 2, preset: 'soft' } }];
  // Each reel is drawn twice, every frame read back: longer than a call's default limit under load.
  await driver.cmd('POST', '/timeouts', { script: 180_000 });
  const cases = [
    [fixtureReel(photoPath), { clip: clipPath }, null],
    [fullReel(photoPath), { clip: clipPath }, null],
    [gap, {}, null],
    [glyphs, { clip: clipPath }, { before: 30, reason: /fillText/ }],
    // The clip's scene (from frame 225) is read ahead while the one before it is drawn.
    [clipScene, { clip: fullChroma }, { before: 226, reason: /video frame of format I444/ }],
  ];
  for (const [doc, paths, handsBack] of cases) {
    const run = await inPage(`async (A, doc, paths) => (await A.reel()).compareParallel(JSON.stringify(doc), paths, 3)`, doc, paths);
    assert.ok(run.frames > 80, `${doc.id}: ${run.frames} frames`);
    if (handsBack) {
      assert.ok(run.pageFrom > 0 && run.pageFrom < handsBack.before && handsBack.reason.test(run.reason), `${doc.id}: the page's thread drew from frame ${run.pageFrom} (${run.reason})`);
    } else {
      assert.equal(run.pageFrom, null, `${doc.id}: the page's thread drew from frame ${run.pageFrom} (${run.reason})`);
    }
    assert.equal(run.byWorkers, run.pageFrom ?? run.frames, `${doc.id}: frames drawn by the workers`);
    // Objects unchanged since an earlier frame are sent as the calls written down then: the bytes above cover that road.
    // (The full layout's page stands still: it is drawn once and copied.)
    if (doc.id === 'golden') assert.ok(run.reused > run.frames, `${doc.id}: ${run.reused} drawings replayed in ${run.frames} frames`);
    assert.deepEqual(run.differing.slice(0, 5), [], `${doc.id}: ${run.differing.length} of ${run.frames} frames without a clip differ (${run.formats})`);
    // A clip's picture is converted by each road on its own (its closeness to ffmpeg's is the next test's).
    assert.ok(run.clips.worstMean < 1, `${doc.id}: frames with a clip differ by ${run.clips.worstMean} levels on average`);
  }
});

test('clip frames drawn by workers are as close to ffmpeg\'s extraction as the page thread\'s', async () => {
  // The workers convert a clip's decoded planes themselves; the page's thread
  // draws the decoded frame. Each clip frame is compared with ffmpeg's own at
  // the size it is drawn: at 1:1 (the conversion alone), enlarged and reduced
  // (the scalers differ from ffmpeg's along sharp edges).
  const reference = (name, clip, filter) => {
    const path = join(media, `${name}.rgba`);
    ffmpeg('-i', clip, ...(filter ? ['-vf', filter] : []), '-f', 'rawvideo', '-pix_fmt', 'rgba', path);
    return path;
  };
  // A clip four times the slot's size is drawn large and halved on the way.
  const bigClip = join(media, 'clip-big.mp4');
  ffmpeg('-f', 'lavfi', '-i', 'testsrc2=size=640x480:rate=30', '-t', '3', '-c:v', 'libx264', '-pix_fmt', 'yuv420p', '-preset', 'veryfast', bigClip);
  const cases = [
    ['1:1', { x: 100, y: 100, width: 320, height: 240 }, clipPath, reference('clip-1x', clipPath, null), 1.5, 0.001],
    ['enlarged', { x: 140, y: 200, width: 800, height: 600 }, clipPath, reference('clip-800', clipPath, 'scale=800:600:flags=bilinear'), 3, 0.05],
    ['reduced', { x: 100, y: 1000, width: 160, height: 120 }, bigClip, reference('clip-big-160', bigClip, 'scale=160:120:flags=area'), 6, 0.1],
  ];
  const slotPage = (id, r, i) => ({
    id, name: id, doc: { w: 1080, h: 1920 },
    canvas: canvas([rect({ height: 1920 }), rect({ left: r.x, top: r.y, width: r.width, height: r.height, fill: '#999999', pxmImageSlot: 1, pxmRole: 'image-placeholder' })], '#2e3b36'),
    motion: {
      duration: 2, preset: 'still', ...(i ? { transition: { type: 'cut', duration: 0 } } : {}),
      videos: [{ id: 'v1', assetId: `clip${i}`, trimIn: 0.5, muted: true, gain: 1, target: { slot: 1 }, fit: 'cover' }],
    },
  });
  const doc = {
    v: 2, id: 'clip-truth', title: 'Clip', kind: 'social', activePageId: 'p0',
    reel: { fps: 30, width: 1080, height: 1920, maxDuration: 90 },
    pages: cases.map(([, r], i) => slotPage(`p${i}`, r, i)),
  };
  const paths = Object.fromEntries(cases.flatMap(([, , clip, ref], i) => [[`clip${i}`, clip], [`ref${i}`, ref]]));
  const checks = cases.map(([, r], i) => ({ scene: i, rect: r, truth: `ref${i}`, fps: 30 }));
  const results = await inPage(`async (A, doc, paths, checks) => (await A.reel()).clipAgainstTruth(JSON.stringify(doc), paths, 3, checks)`, doc, paths, checks);
  const overall = (road) => road.mean.reduce((a, b) => a + b, 0) / 3;
  writeFileSync(join(artifacts, 'reel-clip-truth.json'), JSON.stringify(results));
  cases.forEach(([name, , , , meanLimit, farLimit], i) => {
    const { frames, page, workers, pageFrom } = results[i];
    assert.equal(pageFrom, null, `${name}: drawn by the workers`);
    assert.equal(frames, 60, name);
    for (const [road, r] of [['page', page], ['workers', workers]]) {
      const detail = `${name}, ${road}: mean ${r.mean.map((m) => m.toFixed(2))}, max ${r.max}, far ${(r.farShare * 100).toFixed(2)} %, worst frame ${r.worstFrame} ${r.worstMean.toFixed(2)}, nearest other frame ${r.nearestOther.toFixed(2)}`;
      // Another frame of the clip, or none, is far from its own: every frame is nearer its own.
      assert.ok(r.worstMean < meanLimit && r.worstMean * 1.2 < r.nearestOther, detail);
      assert.ok(r.farShare <= farLimit, detail);
    }
    // Not farther from ffmpeg's than the page's thread, beyond what the scalers' edges make.
    assert.ok(overall(workers) <= overall(page) + 0.25, `${name}: workers ${overall(workers)}, page ${overall(page)}`);
  });
});

test('a native page smaller than the frame fills it as the same page at full size', async () => {
  // Sharp-edged blocks that halve exactly: the two pages must draw the same frame.
  const blocks = (k) => [
    rect({ left: 0, top: 0, width: 1080 * k, height: 1920 * k, fill: '#20303a' }),
    rect({ left: 120 * k, top: 200 * k, width: 840 * k, height: 600 * k, fill: '#d0a040' }),
    rect({ left: 240 * k, top: 1300 * k, width: 600 * k, height: 400 * k, fill: '#40a0d0' }),
  ];
  const reelOf = (k) => ({
    v: 2, id: `native-${k}`, title: 'Native', kind: 'social', activePageId: 'p',
    reel: { fps: 30, width: 1080, height: 1920, maxDuration: 90 },
    pages: [pageOf('p', { w: 1080 * k, h: 1920 * k }, blocks(k), { duration: 3, preset: 'calm' }, '#20303a')],
  });
  const size = { width: 270, height: 480 };
  const draw = (doc) => inPage(
    `async (A, doc, size) => (await A.reel()).renderFrames(JSON.stringify(doc), [{ scene: 0, offset: 1.5 }], {}, size)`,
    doc, size,
  );
  const [full, half] = [await draw(reelOf(1)), await draw(reelOf(0.5))];
  assert.deepEqual([full.scenes[0].mode, half.scenes[0].mode], ['native', 'native']);
  const diff = pictureDifference(decodePng(pngBytes(full.frames[0].png)), decodePng(pngBytes(half.frames[0].png)));
  assert.ok(diff.mean < 0.5 && diff.farShare < 0.002, `mean ${diff.mean}, far ${diff.farShare}`);
});

test('a decoded frame matches ffmpeg\'s own extraction of the same time', async () => {
  const { duration, png: dataUrl } = await inPage(`async (A, path) => (await A.reel()).decodeFrame(path, 1, 320, 240)`, clipPath);
  assert.ok(Math.abs(duration - 4) < 0.05, `duration ${duration}`);
  const ours = decodePng(pngBytes(dataUrl));
  const theirs = join(media, 'frame-1s.png');
  ffmpeg('-ss', '1', '-i', clipPath, '-frames:v', '1', '-pix_fmt', 'rgb24', theirs);
  const diff = pictureDifference(decodePng(readFileSync(theirs)), ours);
  // Two decoders and two YUV→RGB conversions: a few levels apart, never another frame
  // (the neighbouring frames of this clip differ by far more).
  const neighbour = join(media, 'frame-next.png');
  ffmpeg('-ss', String(1 + 1 / 30), '-i', clipPath, '-frames:v', '1', '-pix_fmt', 'rgb24', neighbour);
  const apart = pictureDifference(decodePng(readFileSync(neighbour)), ours);
  assert.ok(diff.mean < 4, `mean ${diff.mean}`);
  assert.ok(apart.mean > diff.mean * 1.5, `own frame ${diff.mean}, next frame ${apart.mean}`);
});

function webProcessMemory() {
  // Resident memory of every web process of this session's application.
  let total = 0;
  for (const pid of readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
    try {
      const cmd = readFileSync(`/proc/${pid}/cmdline`, 'latin1');
      if (!cmd.includes('WebKitWebProcess')) continue;
      const env = readFileSync(`/proc/${pid}/environ`, 'latin1');
      if (!env.includes(`HOME=${home}\0`)) continue;
      const rss = /VmRSS:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, 'latin1'));
      if (rss) total += Number(rss[1]) * 1024;
    } catch {
      // a process that ended meanwhile
    }
  }
  return total;
}

test('a 1 GiB film probes by range with the web process\'s memory bounded', async () => {
  const part = join(media, 'noise.mp4');
  const film = join(media, 'long film.mp4');
  // Noise does not compress: 10 s of it, looped without re-encoding, passes 1 GiB.
  ffmpeg('-f', 'lavfi', '-i', 'nullsrc=size=640x360:rate=30,geq=random(1)*255:128:128', '-t', '10', '-c:v', 'libx264', '-preset', 'ultrafast', '-qp', '0', part);
  const loops = Math.ceil(2 ** 30 / statSync(part).size);
  ffmpeg('-stream_loop', String(loops - 1), '-i', part, '-c', 'copy', film);
  const bytes = statSync(film).size;
  assert.ok(bytes >= 2 ** 30, `film of ${bytes} bytes`);
  const before = webProcessMemory();
  const probe = await inPage(`async (A, path) => (await A.reel()).probeFilm(path)`, film);
  const grown = webProcessMemory() - before;
  assert.equal(probe.size, bytes);
  assert.ok(Math.abs(probe.duration - 10 * loops) < 0.5, `duration ${probe.duration}`);
  assert.equal(probe.frame, true);
  // The reader keeps at most 16 MiB of the file; decoders and canvases add their own.
  assert.ok(grown < 256 * 2 ** 20, `web process grew by ${(grown / 2 ** 20).toFixed(0)} MiB`);
});

test('scene stills, the cover thumbnail, a page thumbnail and a clip probe', async () => {
  const result = await inPage(
    `async (A, doc, paths, clip) => (await A.reel()).pictures(JSON.stringify(doc), paths, clip)`,
    fixtureReel(photoPath), { clip: clipPath }, clipPath,
  );
  // one still per scene, 144 wide, in the reel's 9:16
  assert.deepEqual(result.stills.map((s) => s.index), [0, 1, 2, 3]);
  for (const s of result.stills) assert.deepEqual(s.size, { width: 144, height: 256, jpeg: true });
  assert.deepEqual(result.cover, { width: 180, height: 320, jpeg: true });
  assert.equal(result.coverWithoutMedia, null);
  // the page itself, 180 wide in its own 4:5
  assert.deepEqual(result.thumb, { width: 180, height: 225, jpeg: true });
  assert.ok(Math.abs(result.clip.duration - 4) < 0.05, `clip duration ${result.clip.duration}`);
  assert.deepEqual(result.clip.poster, { width: 540, height: 960, jpeg: true });
  assert.equal(result.clip.strip.length, 10);
  for (const s of result.clip.strip) assert.deepEqual(s, { width: 72, height: 128, jpeg: true });
});
