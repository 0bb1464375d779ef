// The reel's sound in the real web view: songs made by ffmpeg at test time are
// mixed offline with their fades, a song too large to decode whole is read by
// range, and the AAC that comes out decodes back to the reel's length.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { Driver } from './webdriver.mjs';

const binary = process.env.PIXMORA_BINARY;
const home = process.env.HOME;
const media = join(home, 'Reel sound');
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
const ffprobe = (...args) => execFileSync('ffprobe', ['-v', 'error', ...args], { encoding: 'utf8' }).trim();

// Left: a 440 Hz sine of amplitude 0.5. Right: the source time / 2000, so a
// mixed buffer tells where in the file it was read.
const song = (path, seconds) =>
  ffmpeg('-f', 'lavfi', '-i', `aevalsrc=0.5*sin(2*PI*440*t)|t/2000:s=48000:d=${seconds}`, '-c:a', 'pcm_s16le', path);

before(async () => {
  mkdirSync(media, { recursive: true });
  driver = await Driver.start({ ...process.env, PIXMORA_LANG: 'en' });
  await driver.newSession(binary, ['--automation']);
  await driver.waitFor("return document.documentElement.dataset.ready === '1' && !!window.__pixmoraAutomation");
});

after(async () => {
  await driver?.close();
});

const SINE_RMS = 0.5 / Math.SQRT2;

test('a mixed sine follows the fades', async () => {
  const path = join(media, 'sine.wav');
  song(path, 20);
  const mix = await inPage(`async (A, path) => (await A.reel()).mixSong(path, 4, { start: 2, gain: 0.8, fadeIn: 1, fadeOut: 10 })`, path);
  assert.deepEqual(mix.warnings, []);
  assert.equal(mix.length, 4 * 48000);
  assert.equal(mix.channels, 2);
  // fade out of 10 s is limited to half the reel: 2 s
  assert.equal(mix.parts[0].fadeOut, 2);
  // Expected gain at the middle of each 0.1 s window: up over 1 s, held, down over the last 2 s.
  const gainAt = (t) => 0.8 * Math.min(1, t / 1, (4 - t) / 2);
  mix.rms.forEach((rms, i) => {
    const t = (i + 0.5) * 0.1;
    assert.ok(Math.abs(rms - SINE_RMS * gainAt(t)) < 0.02, `at ${t.toFixed(2)} s: rms ${rms.toFixed(4)}, want ${(SINE_RMS * gainAt(t)).toFixed(4)}`);
  });
  // read from 2 s into the song: the right channel holds (2 + t) / 2000, scaled by the gain
  const t = 1.55;
  assert.ok(Math.abs(mix.mean[15] - 0.8 * (2 + t) / 2000) < 0.0005, `right channel ${mix.mean[15]}`);
});

test('a 250 MB song is mixed from the range it needs, not decoded whole', async () => {
  const path = join(media, 'long song.wav');
  song(path, 1400);
  assert.ok(statSync(path).size > 250e6, `song of ${statSync(path).size} bytes`);
  const mix = await inPage(`async (A, path) => (await A.reel()).mixSong(path, 3, { start: 1000, gain: 1, fadeIn: 0, fadeOut: 0 })`, path);
  assert.deepEqual(mix.warnings, []);
  assert.equal(mix.length, 3 * 48000);
  // the middle second holds the sine at full gain, read from 1000 s on
  assert.ok(Math.abs(mix.rms[15] - SINE_RMS) < 0.02, `rms ${mix.rms[15]}`);
  assert.ok(Math.abs(mix.mean[15] - (1000 + 1.55) / 2000) < 0.001, `right channel ${mix.mean[15]} (position)`);
});

test('the AAC decodes back to the reel\'s length', async () => {
  const path = join(media, 'aac source.wav');
  song(path, 10);
  const film = await inPage(`async (A, path) => (await A.reel()).aacFilm(path, 4)`, path);
  assert.ok(film, 'the encoder gave no sound');
  assert.equal(film.config.codec, 'mp4a.40.2');
  const out = join(media, 'sound.m4a');
  writeFileSync(out, Buffer.from(film.base64, 'base64'));
  assert.equal(ffprobe('-select_streams', 'a:0', '-show_entries', 'stream=codec_name,sample_rate,channels', '-of', 'csv=p=0', out), 'aac,48000,2');
  // decoded in full by ffmpeg, without errors
  const seconds = Number(ffprobe('-show_entries', 'format=duration', '-of', 'csv=p=0', out));
  assert.ok(Math.abs(seconds - 4) < 0.05, `duration ${seconds}`);
  ffmpeg('-xerror', '-i', out, '-f', 'null', '-');
});
