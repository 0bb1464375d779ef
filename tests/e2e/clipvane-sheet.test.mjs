// The hand-off sheet in the real application against a fake Clipvane whose
// helper records its calls: a reel with one clip and a text layer goes through
// the sheet's start button and ends "Opened in Clipvane" with the placed layer
// count; a clip that is gone ends in the sheet's error. Screenshots of the
// states in both themes and languages.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { chmodSync, mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { Driver } from './webdriver.mjs';

const run = promisify(execFile);
const binary = process.env.PIXMORA_BINARY;
const home = process.env.HOME;
const dataHome = process.env.XDG_DATA_HOME;
const artifacts = process.env.PIXMORA_E2E_ARTIFACTS;
const SETTLED = 'const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));';

const BUNDLE_ID = 'com.clipvane.Clipvane';
const bundle = join(home, 'apps', 'Clipvane');
const callsLog = join(home, 'clipvane-calls.log');
const clipPath = join(dataHome, 'se.quarn.pixmora', 'media', 'strand.mp4');

const HELPER = `#!/usr/bin/env node
const fs = require('node:fs');
const [op, arg] = process.argv.slice(2);
fs.appendFileSync(${JSON.stringify(callsLog)}, JSON.stringify(process.argv.slice(2)) + '\\n');
if (op === 'import_media') {
  const a = JSON.parse(arg);
  if (a.to === 'library') console.log(JSON.stringify({ imported: a.paths.map((p, i) => ({ path: p, media_id: 'm' + (i + 1), duration: 30 })) }));
}
console.log('ok');
`;

let driver;

before(async () => {
  mkdirSync(join(bundle, 'Contents', 'Helpers'), { recursive: true });
  writeFileSync(join(bundle, 'Contents', 'Info.plist'), `<plist><dict><key>CFBundleIdentifier</key><string>${BUNDLE_ID}</string></dict></plist>`);
  writeFileSync(join(bundle, 'Contents', 'Helpers', 'clipvane'), HELPER);
  chmodSync(join(bundle, 'Contents', 'Helpers', 'clipvane'), 0o755);
  mkdirSync(join(dataHome, 'Clipvane AI'), { recursive: true });
  writeFileSync(join(dataHome, 'Clipvane AI', `${BUNDLE_ID}.json`), '{}');
  const recorder = join(home, 'record-launch.sh');
  writeFileSync(recorder, '#!/bin/sh\nexit 0\n');
  chmodSync(recorder, 0o755);
  mkdirSync(join(dataHome, 'applications'), { recursive: true });
  writeFileSync(join(dataHome, 'applications', `${BUNDLE_ID}.desktop`), `[Desktop Entry]\nType=Application\nName=Clipvane\nExec=${recorder} %U\n`);
  mkdirSync(join(clipPath, '..'), { recursive: true });
  await run('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-f', 'lavfi', '-i', 'testsrc=size=270x480:rate=25', '-t', '2',
    '-pix_fmt', 'yuv420p', '-c:v', 'libx264', '-y', clipPath]);
});

after(async () => {
  await driver?.close();
});

async function start(lang) {
  await driver?.close();
  driver = await Driver.start({ ...process.env, PIXMORA_LANG: lang, PIXMORA_CLIPVANE_APP: bundle });
  await driver.newSession(binary, ['--automation']);
  await driver.waitFor("return document.documentElement.dataset.ready === '1' && !!window.__pixmoraAutomation");
}

const text = (t, top) => ({ type: 'Textbox', version: '7.4.0', originX: 'left', originY: 'top', left: 120, top, width: 840, text: t, fontFamily: 'Schibsted Grotesk', fontSize: 96, fill: '#ffffff' });
const page = (id, objects, motion) => ({ id, name: id, doc: { w: 1080, h: 1920 }, canvas: JSON.stringify({ version: '7.4.0', background: '#101010', objects }), motion });
const clip = (path) => ({ id: 'v1', assetId: 'not-in-library', path, name: 'Strand.mp4', trimIn: 0, trimOut: 2, muted: false, gain: 1, target: 'page', fit: 'cover' });
const reelDoc = (id, path) => ({
  v: 2, id, title: `Sommar ${id}`, kind: 'social', activePageId: 'p1',
  pages: [page('p1', [text('Över klippet', 900)], { duration: 4, videos: [clip(path)] })],
  reel: { fps: 30, width: 1080, height: 1920, layout: 'full' },
});

async function openSheet(doc) {
  await driver.execute(`const A = window.__pixmoraAutomation;
    A.handoff.getState().openHandoff({ document: A.project.parseDesignDocument(arguments[0]) });`, [JSON.stringify(doc)]);
  await driver.waitFor("return !!document.querySelector('.clipvane-sheet[data-phase=\"choose\"]') && !!document.querySelector('.clipvane-ok, .clipvane-connect, .clipvane-note')", { timeoutMs: 30_000 });
}

async function screenshot(name, theme) {
  await driver.execute(`window.__pixmoraAutomation.store.getState().setTheme('${theme}')`);
  await driver.executeAsync(SETTLED);
  writeFileSync(join(artifacts, name), await driver.screenshot());
}

const sheetText = () => driver.execute("const s = document.querySelector('.clipvane-sheet'); return s && { phase: s.dataset.phase, title: s.querySelector('h3').textContent, lead: s.querySelector('.clipvane-lead')?.textContent ?? null, alert: s.querySelector('[role=alert]')?.textContent ?? null, files: [...s.querySelectorAll('.clipvane-files li')].map((li) => li.textContent) };");

test('the sheet hands a reel with a clip to Clipvane and ends Opened in Clipvane with the placed layer', async () => {
  for (const lang of ['en', 'sv']) {
    await start(lang);
    writeFileSync(callsLog, '');
    await openSheet(reelDoc(`clip-${lang}`, clipPath));
    assert.equal(await driver.execute("return document.querySelectorAll('.clipvane-mode').length"), 2);
    assert.ok(await driver.execute("return !!document.querySelector('.clipvane-ok')"), 'automation is on');
    for (const theme of ['light', 'dark']) await screenshot(`clipvane-sheet-choose-${lang}-${theme}.png`, theme);

    await driver.execute("document.querySelector('.clipvane-start').click()");
    if (await driver.execute("return document.querySelector('.clipvane-sheet')?.dataset.phase === 'running'")) {
      await screenshot(`clipvane-sheet-running-${lang}-light.png`, 'light');
    }
    await driver.waitFor("return document.querySelector('.clipvane-sheet')?.dataset.phase === 'done'", { timeoutMs: 90_000 });
    const done = await sheetText();
    if (lang === 'en') {
      assert.equal(done.title, 'Opened in Clipvane');
      assert.equal(done.lead, 'A new project with the video and 1 text layer in the right place.');
      assert.deepEqual(done.files, ['1 text layer (PNG)', 'Strand.mp4', `To Clipvane › Sommar clip-${lang}`]);
    } else {
      assert.equal(done.title, 'Öppnat i Clipvane');
      assert.equal(done.lead, 'Ett nytt projekt med filmen och 1 textlager på rätt ställe.');
      assert.deepEqual(done.files, ['1 textlager (PNG)', 'Strand.mp4', `Till Clipvane › Sommar clip-${lang}`]);
    }
    for (const theme of ['light', 'dark']) await screenshot(`clipvane-sheet-done-${lang}-${theme}.png`, theme);
    await driver.execute("document.querySelector('.clipvane-sheet .modal-actions .primary').click()");
    await driver.waitFor("return !document.querySelector('.clipvane-sheet')");

    // A clip that is no longer there ends in the error, with retry.
    await openSheet(reelDoc(`gone-${lang}`, join(home, 'gone.mp4')));
    await driver.execute("document.querySelector('.clipvane-start').click()");
    await driver.waitFor("return document.querySelector('.clipvane-sheet')?.dataset.phase === 'error'", { timeoutMs: 60_000 });
    const failed = await sheetText();
    assert.ok(failed.alert && failed.alert.length > 0);
    for (const theme of ['light', 'dark']) await screenshot(`clipvane-sheet-error-${lang}-${theme}.png`, theme);
    await driver.execute("document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))");
    await driver.waitFor("return !document.querySelector('.clipvane-sheet')");
  }
});
