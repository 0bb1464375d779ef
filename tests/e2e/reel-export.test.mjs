// Saving reels in the real application: films made by the web view's H.264
// encoder and written through the reel files, read back with ffprobe and
// djpeg; cancelling, a lost folder and a folder picked while rendering.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { Driver } from './webdriver.mjs';

const run = promisify(execFile);
const binary = process.env.PIXMORA_BINARY;
const home = process.env.HOME;
const dataDir = join(process.env.XDG_DATA_HOME ?? join(home, '.local/share'), 'se.quarn.pixmora');
const movies = join(home, 'Videos', 'Pixmora');
const picked = join(home, 'Picked films');
const later = join(home, 'Later films');
const vanished = join(home, 'Vanished');

let driver;

before(async () => {
  // Folders the person picked in an earlier run; one of them is gone by now.
  mkdirSync(dataDir, { recursive: true });
  mkdirSync(picked, { recursive: true });
  mkdirSync(later, { recursive: true });
  writeFileSync(join(dataDir, 'reel-folders.json'), JSON.stringify([later, vanished, picked]));
  driver = await Driver.start({ ...process.env, PIXMORA_LANG: 'en' });
  await driver.newSession(binary, ['--automation']);
  await driver.waitFor("return document.documentElement.dataset.ready === '1' && !!window.__pixmoraAutomation");
  // A film takes a few seconds; a slow machine may need more than the default half minute.
  await driver.cmd('POST', '/timeouts', { script: 180_000 });
});

after(async () => {
  await driver?.close();
});

async function inPage(body, args = []) {
  const out = await driver.executeAsync(
    `const done = arguments[arguments.length - 1];
     const args = Array.from(arguments).slice(0, -1);
     (async () => { const reel = await window.__pixmoraAutomation.reelExport(); ${body} })()
       .then((value) => done({ value }), (e) => done({ error: String(e && e.message || e) }));`,
    args,
  );
  if (out.error) throw new Error(out.error);
  return out.value;
}

function reelDocument(title, pages = 2, seconds = 1.5) {
  return JSON.stringify({
    v: 2,
    id: `reel-${title}`,
    title,
    kind: 'reel',
    activePageId: 'p1',
    reel: { fps: 30, width: 1080, height: 1920 },
    pages: Array.from({ length: pages }, (_, i) => ({
      id: `p${i + 1}`,
      name: `Page ${i + 1}`,
      doc: { w: 1080, h: 1920 },
      canvas: JSON.stringify({
        version: '7.4.0',
        background: i % 2 ? '#204080' : '#802040',
        objects: [
          { type: 'Textbox', version: '7.4.0', originX: 'left', originY: 'top', left: 120, top: 800, width: 840, fontSize: 96,
            fontFamily: 'Schibsted Grotesk', fill: '#ffffff', text: `Sida ${i + 1}: höstens bästa tips` },
        ],
      }),
      motion: { duration: seconds },
    })),
  });
}

const exportReel = (doc, options = {}) => inPage('return reel.runExport(args[0], args[1]);', [doc, options]);

// The top-level boxes of an MP4 file, in order.
function topBoxes(path) {
  const bytes = readFileSync(path);
  const out = [];
  for (let at = 0; at + 8 <= bytes.length; ) {
    let size = bytes.readUInt32BE(at);
    const type = bytes.toString('latin1', at + 4, at + 8);
    if (size === 1) size = Number(bytes.readBigUInt64BE(at + 8));
    if (size < 8) break;
    out.push(type);
    at += size;
  }
  return out;
}

async function probe(path) {
  const { stdout } = await run('ffprobe', ['-v', 'error', '-show_streams', '-show_format', '-of', 'json', path]);
  return JSON.parse(stdout);
}

const filesIn = (dir) => (existsSync(dir) ? readdirSync(dir).sort() : []);

test('a reel becomes an H.264 film with its index first, within its bit rate, and a JPEG cover', async () => {
  const out = await exportReel(reelDocument('Launch: day/one?'), { dir: null });
  assert.equal(out.dir, movies);
  assert.equal(out.mp4Path, join(movies, 'Launch day one.mp4'));
  assert.equal(out.coverPath, join(movies, 'Launch day one cover.jpg'));
  assert.deepEqual(out.warnings, []);
  assert.deepEqual(filesIn(movies), ['Launch day one cover.jpg', 'Launch day one.mp4']);

  const boxes = topBoxes(out.mp4Path);
  assert.equal(boxes[0], 'ftyp');
  assert.ok(boxes.indexOf('moov') >= 0 && boxes.indexOf('moov') < boxes.indexOf('mdat'), `boxes: ${boxes}`);

  const info = await probe(out.mp4Path);
  const video = info.streams.find((s) => s.codec_type === 'video');
  assert.equal(video.codec_name, 'h264');
  assert.equal(video.profile, 'High');
  assert.equal(video.width, 1080);
  assert.equal(video.height, 1920);
  assert.equal(video.r_frame_rate, '30/1');
  assert.ok(Math.abs(Number(info.format.duration) - out.durationSec) <= 1 / 30 + 1e-6, `${info.format.duration} vs ${out.durationSec}`);
  assert.ok(Number(info.format.size) <= 100_000_000);
  // A detailed moving picture at the 7 Mbit/s asked: an encoder that ignores the rate (x264) gives several times more.
  const rate = Number(video.bit_rate);
  const x264 = readFileSync(out.mp4Path).includes('x264 - core');
  assert.ok(rate > 1_000_000 && rate <= 7_000_000 * 1.25, `video bit rate ${rate}${x264 ? ' (made by x264)' : ''}`);
  const progress = out.progress.map((p) => p.progress);
  assert.deepEqual(progress, [...progress].sort((a, b) => a - b), 'progress never goes back');
  assert.equal(progress.at(-1), 1);

  const { stdout } = await run('djpeg', ['-pnm', out.coverPath], { encoding: 'buffer', maxBuffer: 64 << 20 });
  assert.match(stdout.subarray(0, 20).toString('latin1'), /^P6\s+1080\s+1920\s/);
  writeFileSync(join(process.env.PIXMORA_E2E_ARTIFACTS ?? '/tmp', 'reel-export-probe.json'), JSON.stringify(info, null, 2));
});

test("the reel's own pages are drawn by the page renderer into the film", async () => {
  const out = await exportReel(reelDocument('Pages'), { dir: null, picture: false });
  assert.deepEqual(out.warnings, []);
  const info = await probe(out.mp4Path);
  const video = info.streams.find((s) => s.codec_type === 'video');
  assert.equal(video.codec_name, 'h264');
  assert.equal(`${video.width}x${video.height}`, '1080x1920');
  assert.equal(Number(video.nb_frames), Math.round(out.durationSec * 30));
  assert.ok(Math.abs(Number(info.format.duration) - out.durationSec) <= 1 / 30 + 1e-6);
});

test('a reel with a clip and music gets AAC sound beside its H.264 picture', async () => {
  const media = join(home, 'media');
  mkdirSync(media, { recursive: true });
  const clip = join(media, 'clip.mp4');
  const song = join(media, 'song.m4a');
  await run('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc2=size=540x960:rate=30:duration=3',
    '-f', 'lavfi', '-i', 'sine=frequency=880:duration=3', '-c:v', 'libx264', '-pix_fmt', 'yuv420p', '-c:a', 'aac', '-shortest', clip]);
  await run('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y', '-f', 'lavfi', '-i', 'sine=frequency=440:duration=10', '-ac', '2', '-ar', '44100', '-c:a', 'aac', song]);
  const doc = JSON.parse(reelDocument('With sound', 2, 2));
  doc.reel.audio = { assetId: 'song', start: 0, gain: 0.8, fadeIn: 0.2, fadeOut: 0.5 };
  doc.pages[1].motion.videos = [{ id: 'v1', assetId: 'clip', trimIn: 0, trimOut: 2, muted: false, gain: 1, target: 'page', fit: 'cover' }];
  const out = await exportReel(JSON.stringify(doc), { dir: null, picture: false, paths: { clip, song } });
  assert.deepEqual(out.warnings, []);
  assert.equal(out.hasAudio, true);
  assert.deepEqual(topBoxes(out.mp4Path).filter((b) => b === 'moov' || b === 'mdat'), ['moov', 'mdat']);
  const info = await probe(out.mp4Path);
  const audio = info.streams.find((s) => s.codec_type === 'audio');
  assert.equal(audio.codec_name, 'aac');
  assert.equal(audio.profile, 'LC');
  assert.equal(Number(audio.sample_rate), 48000);
  assert.equal(audio.channels, 2);
  const video = info.streams.find((s) => s.codec_type === 'video');
  assert.equal(video.profile, 'High');
  assert.ok(Math.abs(Number(video.duration) - out.durationSec) <= 1 / 30 + 1e-6, `${video.duration} vs ${out.durationSec}`);
  writeFileSync(join(process.env.PIXMORA_E2E_ARTIFACTS ?? '/tmp', 'reel-export-sound-probe.json'), JSON.stringify(info, null, 2));
});

test('cancelling while the film is written gives the names back and leaves no file', async () => {
  const before = filesIn(movies);
  await assert.rejects(exportReel(reelDocument('Cancelled', 1, 1), { dir: null, cancelAfterFilm: true }), /cancel/i);
  assert.deepEqual(filesIn(movies), before);
});

test('a chosen folder that is gone falls back to the default folder', async () => {
  rmSync(vanished, { recursive: true, force: true });
  const out = await exportReel(reelDocument('Fallback', 1, 1), { dir: vanished });
  assert.equal(out.dir, movies);
  assert.deepEqual(out.lost, [vanished]);
  assert.deepEqual(out.warnings, ["The folder Vanished couldn't be reached, so the video was saved in the default folder."]);
  assert.ok(existsSync(join(movies, 'Fallback.mp4')));
});

test('a folder picked while the film renders gets the film', async () => {
  const out = await exportReel(reelDocument('Moved', 1, 1), { dir: picked, dirDuringRender: later });
  assert.equal(out.dir, later);
  assert.deepEqual(filesIn(later), ['Moved cover.jpg', 'Moved.mp4']);
  assert.deepEqual(filesIn(picked), []);
});

test('a folder nobody picked is refused', async () => {
  const stranger = join(home, 'Stranger');
  mkdirSync(stranger, { recursive: true });
  const out = await exportReel(reelDocument('Stranger', 1, 1), { dir: stranger });
  assert.equal(out.dir, movies);
  assert.deepEqual(filesIn(stranger), []);
});
