// The reel start sheet's steps and the export sheet's failures in the real
// application: a video reel and a photo reel made through the sheet, the steps
// in both languages and themes, a folder that cannot be written, a stored
// folder that was deleted, and a reel whose only page cannot be read.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { Driver } from './webdriver.mjs';

const binary = process.env.PIXMORA_BINARY;
const artifacts = process.env.PIXMORA_E2E_ARTIFACTS;
const home = process.env.HOME;
const dataDir = join(process.env.XDG_DATA_HOME ?? join(home, '.local/share'), 'se.quarn.pixmora');
const movies = join(home, 'Videos', 'Pixmora');
const media = join(home, 'reel-sheet-media');
const clip = join(media, 'Strand.mp4');
const photo = join(media, 'Fika.png');
const vanished = join(home, 'Gone films');
const ffmpeg = (...args) => execFileSync('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y', ...args]);

let driver;

before(async () => {
  mkdirSync(media, { recursive: true });
  ffmpeg('-f', 'lavfi', '-i', 'testsrc2=size=540x960:rate=30', '-t', '3', '-c:v', 'libx264', '-pix_fmt', 'yuv420p', '-preset', 'veryfast', clip);
  ffmpeg('-f', 'lavfi', '-i', 'gradients=size=800x1000:seed=3', '-frames:v', '1', photo);
  // A folder picked in an earlier run that is gone by now.
  mkdirSync(dataDir, { recursive: true });
  writeFileSync(join(dataDir, 'reel-folders.json'), JSON.stringify([vanished]));
  driver = await Driver.start({ ...process.env, PIXMORA_LANG: 'en' });
  await driver.newSession(binary, ['--automation']);
  await driver.waitFor("return document.documentElement.dataset.ready === '1' && !!window.__pixmoraAutomation");
  await driver.cmd('POST', '/timeouts', { script: 180_000 });
});

after(async () => {
  await driver?.close();
  rmSync(media, { recursive: true, force: true });
});

const js = (script, args = []) => driver.execute(script, args);
const A = 'window.__pixmoraAutomation';

async function keep(name) {
  await new Promise((r) => setTimeout(r, 300));
  if (artifacts) writeFileSync(join(artifacts, name), await driver.screenshot());
}

const setTheme = (theme) =>
  driver.executeAsync(
    `const [theme, done] = arguments;
     document.documentElement.dataset.theme = theme;
     requestAnimationFrame(() => requestAnimationFrame(() => done(true)));`,
    [theme],
  );

async function setLanguage(lang) {
  await js(`${A}.templates.setLanguage(arguments[0])`, [lang]);
}

const stepIs = (step) => driver.waitFor(`return document.querySelector('.reel-start-overlay')?.dataset.step === ${JSON.stringify(step)}`, { timeoutMs: 30_000 });

test('the video step makes a reel with the clip; the steps read well in both languages and themes', async () => {
  await js(`${A}.reelStart.open(arguments[0])`, [clip]);
  await stepIs('video');
  await driver.waitFor("return !!document.querySelector('.reel-start-create') && document.querySelectorAll('.reel-start-template img').length === 3", { timeoutMs: 60_000 });
  // The first text field has the focus; typing fills the template.
  assert.equal(await js("return document.activeElement?.tagName + ':' + (document.activeElement?.closest('.reel-start-fields') ? 'field' : '')"), 'INPUT:field');
  await js("const i = document.activeElement; const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set; set.call(i, 'Sommar vid havet'); i.dispatchEvent(new Event('input', { bubbles: true }));");
  for (const [lang, theme] of [['en', 'light'], ['sv', 'dark']]) {
    await setLanguage(lang);
    await setTheme(theme);
    await keep(`reel-start-video-${lang}-${theme}.png`);
  }
  await setLanguage('en');
  await setTheme('light');
  await js("document.querySelector('.reel-start-create').click()");
  await driver.waitFor("return !!document.querySelector('.reel-view') && document.querySelector('.reel-frame')?.dataset.state === 'ready'", { timeoutMs: 60_000 });
  const state = await js(`const s = ${A}.reelView().session.state; return { pages: s.history.present.pages.length, clip: s.history.present.pages[0].motion?.videos?.[0] ?? null, errors: s.derived.errors };`);
  assert.equal(state.pages, 1);
  assert.ok(state.clip, 'the page carries the clip');
  assert.deepEqual(state.errors, []);
  // The video section reads the clip's strip.
  await driver.waitFor("return document.querySelectorAll('.reel-trim-frames img').length === 10", { timeoutMs: 60_000 });
  await keep('reel-view-video.png');
});

test('the start sheet steps in both languages and themes; the photo step needs a heading', async () => {
  for (const [lang, theme] of [['en', 'light'], ['en', 'dark'], ['sv', 'light'], ['sv', 'dark']]) {
    await setLanguage(lang);
    await setTheme(theme);
    await js(`${A}.reelStart.open()`);
    await stepIs('choose');
    await keep(`reel-start-choose-${lang}-${theme}.png`);
    await js("document.querySelector('.reel-start-option[data-step=\"carousel\"]').click()");
    await stepIs('carousel');
    await keep(`reel-start-carousel-${lang}-${theme}.png`);
    await js("document.querySelector('.reel-start-head .btn').click()");
    await stepIs('choose');
    await js("document.querySelector('.reel-start-option[data-step=\"photo\"]').click()");
    await stepIs('photo');
    assert.equal(await js(`return ${A}.reelStart.drop([arguments[0]])`, [photo]), true);
    await driver.waitFor("return !!document.querySelector('.reel-start-heading')", { timeoutMs: 30_000 });
    const heading = "document.querySelector('.reel-start-heading')";
    const type = (text) => js(`const i = ${heading}; const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set; set.call(i, arguments[0]); i.dispatchEvent(new Event('input', { bubbles: true }));`, [text]);
    await type('   ');
    assert.equal(await js("return document.querySelector('.reel-start-create').disabled"), true, 'a heading of spaces creates nothing');
    await type(lang === 'sv' ? 'Fika i det fria' : 'Coffee outside');
    assert.equal(await js("return document.querySelector('.reel-start-create').disabled"), false);
    await driver.waitFor("return document.querySelectorAll('.reel-start-template img').length === 3", { timeoutMs: 60_000 });
    await keep(`reel-start-photo-${lang}-${theme}.png`);
    if (lang === 'sv' && theme === 'dark') {
      await js("document.querySelector('.reel-start-create').click()");
      await driver.waitFor("return !document.querySelector('.reel-start-overlay') && document.querySelector('.reel-frame')?.dataset.state === 'ready'", { timeoutMs: 60_000 });
      assert.equal(await js(`return ${A}.reelView().session.state.history.present.title`), 'Fika i det fria');
      await keep('reel-view-photo-sv-dark.png');
    } else {
      await js("document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))");
      await driver.waitFor("return !document.querySelector('.reel-start-overlay')");
    }
  }
  await setLanguage('en');
  await setTheme('light');
});

const openReel = (doc) => js(`
  const s = ${A}.store.getState();
  s.setProject(null, JSON.stringify(arguments[0]));
  s.setEditor({ originalPath: arguments[0].title, previewPath: 'reel-' + arguments[0].id, width: 1080, height: 1350, previewWidth: 1080, previewHeight: 1350, sizeBytes: 0, hasAlpha: false, cacheDoc: true });
  s.setView('reel');`, [doc]);

const textPage = (id, words) => ({ id, name: id, doc: { w: 1080, h: 1350 }, motion: { duration: 1.5 },
  canvas: JSON.stringify({ version: '7.4.0', background: '#e7eef6', objects: [{ type: 'Textbox', version: '7.4.0', originX: 'left', originY: 'top', left: 90, top: 200, width: 900, fontSize: 90, fontFamily: 'Schibsted Grotesk', fill: '#182026', text: words }] }) });
const shortReel = (id) => ({ v: 2, id, title: id, kind: 'social', activePageId: 'a', reel: { fps: 30, width: 1080, height: 1920 }, pages: [textPage('a', 'Ett'), textPage('b', 'Två')] });

test('a reel whose only page cannot be read shows the error and cannot be saved', async () => {
  await openReel({ ...shortReel('broken'), pages: [{ ...textPage('a', ''), canvas: '{"objects": [' }] });
  await driver.waitFor("return !!document.querySelector('.reel-error')");
  assert.equal(await js("return document.querySelector('.reel-save-film').disabled"), true);
  assert.equal(await js("return document.querySelector('.reel-frame').dataset.state"), 'loading');
});

test('a folder that cannot be written fails with Choose folder …; a deleted stored folder falls back with a warning and is forgotten', async () => {
  // The default folder's place is taken by a file.
  mkdirSync(join(home, 'Videos'), { recursive: true });
  rmSync(movies, { recursive: true, force: true });
  writeFileSync(movies, 'not a folder');
  await openReel(shortReel('Blocked'));
  await driver.waitFor("return document.querySelector('.reel-frame')?.dataset.state === 'ready'", { timeoutMs: 60_000 });
  await js("document.querySelector('.reel-save-film').click()");
  await driver.waitFor("return document.querySelector('.reel-export-overlay')?.dataset.exportState === 'error'", { timeoutMs: 120_000 });
  const failed = await js("return { text: document.querySelector('.reel-export-error').textContent, primary: document.querySelector('.reel-export .btn.primary').textContent }");
  assert.equal(failed.text, "Can't save in this folder. Choose another folder.");
  assert.equal(failed.primary, 'Choose folder …');
  await keep('reel-export-failed.png');
  await js("document.querySelector('.reel-export .modal-actions .btn').click()");
  await driver.waitFor("return !document.querySelector('.reel-export-overlay')");
  rmSync(movies, { force: true });

  await js("localStorage.setItem('pixmora.reel.dir', arguments[0])", [vanished]);
  await js("document.querySelector('.reel-save-film').click()");
  await driver.waitFor("return document.querySelector('.reel-export-overlay')?.dataset.exportState === 'done'", { timeoutMs: 120_000 });
  const warning = await js("return [...document.querySelectorAll('.reel-export .reel-warning')].map((w) => w.textContent)");
  assert.deepEqual(warning, ["The folder Gone films couldn't be reached, so the video was saved in the default folder."]);
  assert.equal(await js("return localStorage.getItem('pixmora.reel.dir')"), null);
  assert.ok(readdirSync(movies).some((n) => n.endsWith('.mp4')), 'the film is in the default folder');
  await keep('reel-export-folder-lost.png');
  await js("document.querySelector('.reel-export .modal-actions .btn').click()");
});
