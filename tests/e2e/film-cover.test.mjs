// A film coming back into the real application: started with a
// "pixmora://import" link or with the film itself, the cover sheet reads the
// film where it lies (the media library stays as it was), Publish writes a
// cover djpeg reads at the reel size and hands the film, now copied into the
// library once, with its cover to the finish flow. A film in a hidden folder
// is refused before any sheet opens.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync, realpathSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { Driver } from './webdriver.mjs';

const run = promisify(execFile);
const binary = process.env.PIXMORA_BINARY;
const home = process.env.HOME;
const dataHome = process.env.XDG_DATA_HOME;
const artifacts = process.env.PIXMORA_E2E_ARTIFACTS;
const mediaDir = join(dataHome, 'se.quarn.pixmora', 'media');
const coversDir = join(dataHome, 'se.quarn.pixmora', 'covers');

const linked = join(home, 'Videos', 'Exports', 'Sommar i stan.mp4');
const fromClipvane = join(home, 'Videos', 'Clipvane export', 'liggande.mov');
const hidden = join(home, '.hemligt', 'film.mp4');
const SETTLED = 'const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));';

let driver;

const film = (path, size, seconds) =>
  run('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-f', 'lavfi', '-i', `testsrc=size=${size}:rate=25`, '-t', String(seconds),
    '-pix_fmt', 'yuv420p', '-c:v', 'libx264', '-y', path]);

before(async () => {
  for (const p of [linked, fromClipvane, hidden]) mkdirSync(join(p, '..'), { recursive: true });
  await Promise.all([film(linked, '270x480', 3), film(fromClipvane, '480x270', 2), film(hidden, '270x480', 1)]);
});

after(async () => {
  await driver?.close();
});

async function start(args, lang = 'en') {
  await driver?.close();
  driver = await Driver.start({ ...process.env, PIXMORA_LANG: lang });
  await driver.newSession(binary, ['--automation', ...args]);
  await driver.waitFor("return document.documentElement.dataset.ready === '1' && !!window.__pixmoraAutomation");
}

const readyPreview = "return !!document.querySelector('.film-cover[data-phase=\"ready\"] .film-cover-preview:not(.drawing) img')";
const library = () => driver.execute('return window.__pixmoraAutomation.library.media.loadMediaLibrary()');
const mediaFiles = () => (existsSync(mediaDir) ? readdirSync(mediaDir) : []);

async function screenshot(name, theme) {
  await driver.execute(`window.__pixmoraAutomation.store.getState().setTheme('${theme}')`);
  await driver.executeAsync(SETTLED);
  writeFileSync(join(artifacts, name), await driver.screenshot());
}

test('a link opens the cover sheet on the film where it lies; Publish writes the cover and hands both on', async () => {
  const link = `pixmora://import?path=${encodeURIComponent(linked)}&cover=0.5&source=clipvane`;
  await start([link]);
  await driver.waitFor(readyPreview, { timeoutMs: 90_000 });
  // The strip follows the first preview.
  await driver.waitFor("return document.querySelectorAll('.film-cover-strip img').length === 12", { timeoutMs: 60_000 });
  const sheet = await driver.execute(`const s = document.querySelector('.film-cover');
    return { title: s.querySelector('h3').textContent, facts: s.querySelector('.film-cover-facts').textContent,
             clock: s.querySelector('.film-cover-clock').textContent, strip: s.querySelectorAll('.film-cover-strip img').length,
             max: s.querySelector('input[type=range]').max, request: window.__pixmoraAutomation.handoff.getState().incoming };`);
  assert.equal(sheet.title, 'Video from Clipvane');
  assert.equal(sheet.facts, 'Sommar i stan.mp40:03 · 270×480');
  assert.equal(sheet.clock, '0:01'); // 0.5 s rounds up
  assert.equal(sheet.strip, 12);
  assert.ok(Math.abs(Number(sheet.max) - 2.4) < 0.1, `slider max ${sheet.max}`);
  assert.deepEqual(sheet.request, { path: realpathSync(linked), source: 'link', trusted: true, coverTime: 0.5, nonce: 1 });
  // Read in place: nothing was copied.
  assert.deepEqual(await library(), []);
  assert.deepEqual(mediaFiles(), []);

  await driver.execute("document.querySelector('.film-cover-publish').click()");
  await driver.waitFor('return !!window.__pixmoraAutomation.store.getState().finish.request', { timeoutMs: 60_000 });
  const finish = await driver.execute('return window.__pixmoraAutomation.store.getState().finish.request');
  assert.equal(finish.source, 'reel');
  assert.equal(finish.title, 'Sommar i stan');
  const { asset } = finish;
  assert.equal(asset.kind, 'video');
  assert.deepEqual([asset.width, asset.height], [270, 480]);
  assert.ok(Math.abs(asset.durationSec - 3) < 0.1, `duration ${asset.durationSec}`);
  assert.match(asset.coverPath, /\/covers\/[0-9a-f]{24}\.jpg$/);
  assert.equal(join(asset.coverPath, '..'), coversDir);
  const cover = await run('djpeg', ['-pnm', asset.coverPath], { encoding: 'buffer', maxBuffer: 64 << 20 });
  assert.match(cover.stdout.subarray(0, 20).toString('latin1'), /^P6\s+1080\s+1920\s/);

  // Now in the library, once.
  assert.equal(join(asset.path, '..'), mediaDir);
  assert.deepEqual(mediaFiles(), ['Sommar i stan.mp4']);
  const entries = await library();
  assert.equal(entries.length, 1);
  assert.equal(entries[0].path, asset.path);
  assert.equal(await driver.execute('return window.__pixmoraAutomation.handoff.getState().incoming'), null);
  await driver.waitFor("return !document.querySelector('.film-cover')");

  // The film already in the library is used as it is when it comes back.
  await driver.execute('window.__pixmoraAutomation.store.getState().closeFinish()');
  await driver.execute(`window.__pixmoraAutomation.handoff.getState().openIncoming({ path: ${JSON.stringify(asset.path)}, source: 'agent', trusted: true })`);
  await driver.waitFor(readyPreview, { timeoutMs: 90_000 });
  await driver.execute("document.querySelector('.film-cover-publish').click()");
  await driver.waitFor('return !!window.__pixmoraAutomation.store.getState().finish.request', { timeoutMs: 60_000 });
  assert.equal((await driver.execute('return window.__pixmoraAutomation.store.getState().finish.request')).asset.path, asset.path);
  assert.deepEqual(mediaFiles(), ['Sommar i stan.mp4']);
  assert.equal((await library()).length, 1);
});

test('a link to a film in a hidden folder shows the import error and opens no sheet', async () => {
  await start([`pixmora://import?path=${encodeURIComponent(hidden)}`]);
  await driver.waitFor("return !!document.querySelector('.toast')", { timeoutMs: 30_000 });
  assert.equal(
    await driver.execute("return document.querySelector('.toast').textContent"),
    "That video is where Pixmora doesn't open files from links. Save it in Videos or Downloads and try again.",
  );
  assert.equal(await driver.execute('return window.__pixmoraAutomation.handoff.getState().incoming'), null);
});

test('a film opened from a Clipvane folder is titled so, and notes its shape; the sheet in both themes and languages', async () => {
  for (const lang of ['en', 'sv']) {
    await start([fromClipvane], lang);
    await driver.waitFor(readyPreview, { timeoutMs: 90_000 });
    const texts = await driver.execute(`const s = document.querySelector('.film-cover');
      return { title: s.querySelector('h3').textContent, note: s.querySelector('.film-cover-note')?.textContent ?? null,
               source: window.__pixmoraAutomation.handoff.getState().incoming.source };`);
    assert.equal(texts.source, 'finder');
    assert.equal(texts.title, lang === 'en' ? 'Video from Clipvane' : 'Film från Clipvane');
    assert.match(texts.note, lang === 'en' ? /^The video is landscape\./ : /^Filmen är liggande\./);
    // A look and a heading change the preview.
    const before = await driver.execute("return document.querySelector('.film-cover-preview img').src");
    await driver.execute("document.querySelectorAll('.film-cover-looks [role=radio]')[2].click()");
    await driver.waitFor("return document.activeElement === document.querySelector('.film-cover-heading input')");
    await driver.execute(`const input = document.querySelector('.film-cover-heading input');
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, ${JSON.stringify(lang === 'en' ? 'Summer in town' : 'Sommar i stan')});
      input.dispatchEvent(new Event('input', { bubbles: true }));`);
    await driver.waitFor(`return document.querySelector('.film-cover-preview img')?.src !== ${JSON.stringify(before)} && ${readyPreview.slice(7)}`, { timeoutMs: 60_000 });
    for (const theme of ['light', 'dark']) await screenshot(`film-cover-ready-${lang}-${theme}.png`, theme);

    // Making the cover: caught while it lasts, then the finish flow takes over.
    await driver.execute("document.querySelector('.film-cover-publish').click()");
    if (await driver.execute("return !!document.querySelector('.film-cover[data-phase=\"making\"]')")) {
      await screenshot(`film-cover-making-${lang}-dark.png`, 'dark');
    }
    await driver.waitFor('return !!window.__pixmoraAutomation.store.getState().finish.request', { timeoutMs: 60_000 });
    await driver.execute('window.__pixmoraAutomation.store.getState().closeFinish()');

    // A file that is no film: the sheet's load error.
    const broken = join(home, 'Videos', 'trasig.mp4');
    writeFileSync(broken, 'not a film');
    await driver.execute(`window.__pixmoraAutomation.handoff.getState().openIncoming({ path: ${JSON.stringify(broken)}, source: 'drop', trusted: true })`);
    await driver.waitFor("return !!document.querySelector('.film-cover[data-phase=\"load-error\"]')", { timeoutMs: 60_000 });
    assert.equal(await driver.execute("return document.querySelector('.film-cover h3').textContent"), lang === 'en' ? 'Finished video' : 'Färdig film');
    for (const theme of ['light', 'dark']) await screenshot(`film-cover-load-error-${lang}-${theme}.png`, theme);

    // Reading, caught as it starts.
    await driver.execute(`window.__pixmoraAutomation.handoff.getState().openIncoming({ path: ${JSON.stringify(realpathSync(linked))}, source: 'drop', trusted: true })`);
    if (await driver.execute("return !!document.querySelector('.film-cover[data-phase=\"loading\"]')")) {
      await screenshot(`film-cover-loading-${lang}-light.png`, 'light');
    }
  }
});
