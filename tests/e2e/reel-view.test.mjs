// The reel editor in the real application: a reel made from a carousel, a
// length chip dragged and undone, the title typed, both autosaved (the project
// file read back), the film saved through the export sheet (read by ffprobe)
// and handed to the finish sheet, and a render cancelled with Escape.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { existsSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { Driver } from './webdriver.mjs';
import { roundedClips } from './editor-helpers.mjs';

const run = promisify(execFile);
const binary = process.env.PIXMORA_BINARY;
const artifacts = process.env.PIXMORA_E2E_ARTIFACTS;
const movies = join(process.env.HOME, 'Videos', 'Pixmora');

let driver;

before(async () => {
  driver = await Driver.start({ ...process.env, PIXMORA_LANG: 'en' });
  await driver.newSession(binary, ['--automation']);
  await driver.waitFor("return document.documentElement.dataset.ready === '1' && !!window.__pixmoraAutomation");
  await driver.cmd('POST', '/timeouts', { script: 180_000 });
});

after(async () => {
  await driver?.close();
});

async function inPage(body, args = []) {
  const out = await driver.executeAsync(
    `const done = arguments[arguments.length - 1];
     const args = Array.from(arguments).slice(0, -1);
     const A = window.__pixmoraAutomation;
     (async () => { ${body} })().then((value) => done({ value }), (e) => done({ error: String(e && e.message || e) }));`,
    args,
  );
  if (out.error) throw new Error(out.error);
  return out.value;
}

async function element(css) {
  await driver.waitFor(`return !!document.querySelector(${JSON.stringify(css)})`);
  const found = await driver.cmd('POST', '/element', { using: 'css selector', value: css });
  return Object.values(found)[0];
}

async function click(css) {
  await driver.cmd('POST', `/element/${await element(css)}/click`, {});
}

async function keys(...values) {
  const actions = [];
  for (const v of values) actions.push({ type: 'keyDown', value: v });
  for (const v of [...values].reverse()) actions.push({ type: 'keyUp', value: v });
  await driver.cmd('POST', '/actions', { actions: [{ type: 'key', id: 'kb', actions }] });
  await driver.cmd('DELETE', '/actions');
}

const CTRL = '\uE009';
const SHIFT = '\uE008';
const ESCAPE = '\uE00C';

async function keep(name) {
  // The window's picture can lag the page by a frame or two.
  await new Promise((r) => setTimeout(r, 300));
  if (artifacts) writeFileSync(join(artifacts, name), await driver.screenshot());
}

const heading = (text, top) => ({
  type: 'Textbox', version: '7.4.0', originX: 'left', originY: 'top', left: 90, top, width: 900, text, fontSize: 88,
  fontFamily: 'Schibsted Grotesk', fontWeight: 700, fill: '#182026', pxmRole: 'heading',
});
const carousel = {
  v: 2, id: 'e2e-carousel', title: 'Höstens tips', kind: 'social', activePageId: 'p1',
  pages: ['#f6efe6', '#e7eef6', '#f3e6ee'].map((bg, i) => ({
    id: `p${i + 1}`, name: `Sida ${i + 1}`, doc: { w: 1080, h: 1350 },
    canvas: JSON.stringify({ version: '7.4.0', background: bg, objects: [heading(`Tips ${i + 1}: fika ute`, 200)] }),
  })),
};

const reelState = () => inPage(`
  const r = A.reelView();
  if (!r) return null;
  const s = r.session.state;
  return { title: s.history.present.title, durations: s.history.present.pages.map((p) => p.motion?.duration ?? null),
    past: s.history.past.length, errors: s.derived.errors, plan: !!s.derived.plan, player: r.player.state };`);

test('a carousel becomes a reel whose edits are undone in one step and autosaved', async () => {
  // The carousel is the open design; the start screen's Reel tile opens the start sheet.
  await inPage(`
    const s = A.store.getState();
    s.setProject(null, JSON.stringify(args[0]));
    s.setEditor({ originalPath: args[0].title, previewPath: 'design-e2e', width: 1080, height: 1350, previewWidth: 1080, previewHeight: 1350, sizeBytes: 0, hasAlpha: false, cacheDoc: true });
    s.setView('start');`, [carousel]);
  await click('.format-tile[data-format="reel"]');
  await driver.waitFor("return document.querySelector('.reel-start-overlay')?.dataset.step === 'choose'");
  await keep('reel-start-choose.png');
  await click('.reel-start-option[data-step="carousel"]');
  await driver.waitFor("return !!document.querySelector('.reel-start-item[data-choice=\"open\"]')");
  await keep('reel-start-carousel.png');
  await click('.reel-start-item[data-choice="open"]');
  await driver.waitFor("return !document.querySelector('.reel-start-overlay')");
  await driver.waitFor("return !!document.querySelector('.reel-view') && document.querySelector('.reel-frame')?.dataset.state === 'ready'", { timeoutMs: 60_000 });
  const opened = await reelState();
  assert.equal(opened.title, 'Höstens tips – Reel');
  assert.deepEqual(opened.errors, []);
  // The cover frame is shown before the first play, not frame 0.
  assert.equal(opened.player.untouched, true);
  await driver.waitFor("return [...document.querySelectorAll('.reel-still img')].filter((i) => i.complete && i.naturalWidth === 144).length === 3", { timeoutMs: 30_000 });
  const stillSizes = await driver.execute("return [...document.querySelectorAll('.reel-still img')].map((i) => i.src.length)");
  assert.ok(stillSizes.every((n) => n > 2000), `stills drawn: ${stillSizes}`);
  assert.deepEqual(await driver.execute(roundedClips('.reel-view')), [], 'nothing clips the preview to a rounded shape');
  await keep('reel-view-card.png');

  // A two-second drag of the second scene's chip, then Ctrl+Z: one step back.
  const chips = await driver.execute("return [...document.querySelectorAll('.reel-chip')].map((c) => c.getAttribute('aria-valuenow'))");
  const box = await driver.execute("const r = document.querySelectorAll('.reel-chip')[1].getBoundingClientRect(); return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };");
  const moves = [];
  for (let i = 1; i <= 20; i++) moves.push({ type: 'pointerMove', duration: 100, origin: 'pointer', x: 5, y: 0 });
  await driver.cmd('POST', '/actions', {
    actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: [
      { type: 'pointerMove', duration: 0, origin: 'viewport', x: box.x, y: box.y },
      { type: 'pointerDown', button: 0 }, ...moves, { type: 'pointerUp', button: 0 },
    ] }],
  });
  await driver.cmd('DELETE', '/actions');
  const dragged = await reelState();
  assert.ok(dragged.durations[1] > Number(chips[1]) + 2, `dragged to ${dragged.durations[1]} from ${chips[1]}`);
  assert.equal(dragged.past, 1, 'the drag is one step');
  await click('.reel-strip-hint');
  await keys(CTRL, 'z');
  const undone = await reelState();
  assert.equal(undone.durations[1], null, 'the automatic length is back');
  assert.equal(undone.past, 0);
  await keys(CTRL, SHIFT, 'z');
  assert.equal((await reelState()).durations[1], dragged.durations[1]);

  // The title: Space types a space there and does not start playback.
  const title = await element('.reel-title');
  await driver.cmd('POST', `/element/${title}/clear`, {});
  await driver.cmd('POST', `/element/${title}/value`, { text: 'Fika ute i höst' });
  const typed = await reelState();
  assert.equal(typed.title, 'Fika ute i höst');
  assert.equal(typed.player.playing, false);

  // Autosaved into the projects folder: the file holds the title and the dragged length.
  await driver.waitFor("return !!window.__pixmoraAutomation.store.getState().projectPath && !window.__pixmoraAutomation.reelView().autosave.dirty()", { timeoutMs: 20_000 });
  const path = await driver.execute('return window.__pixmoraAutomation.store.getState().projectPath');
  // Read back by the application's own project reader (the file is a package).
  const saved = JSON.parse(await inPage("return A.invoke('open_project', { path: args[0] });", [path]));
  assert.equal(saved.title, 'Fika ute i höst');
  assert.equal(saved.pages[1].motion.duration, dragged.durations[1]);
  assert.ok(saved.reel, 'saved as a reel');
});

test('Save video writes the film, and Send to Kestro hands it to the finish sheet', async () => {
  const before = existsSync(movies) ? readdirSync(movies) : [];
  await click('.reel-save-film');
  await driver.waitFor("return document.querySelector('.reel-export-overlay')?.dataset.exportState === 'running'");
  await driver.waitFor("return (Number(document.querySelector('.reel-export-bar')?.getAttribute('aria-valuenow')) || 0) > 10", { timeoutMs: 120_000 });
  await keep('reel-export-running.png');
  await driver.waitFor("return document.querySelector('.reel-export-overlay')?.dataset.exportState === 'done' && document.querySelector('.reel-export-cover')?.complete", { timeoutMs: 170_000 });
  await keep('reel-export-done.png');
  const films = readdirSync(movies).filter((n) => n.endsWith('.mp4') && !before.includes(n));
  assert.equal(films.length, 1, `one new film: ${films}`);
  const { stdout } = await run('ffprobe', ['-v', 'error', '-show_streams', '-show_format', '-of', 'json', join(movies, films[0])]);
  const probe = JSON.parse(stdout);
  const video = probe.streams.find((s) => s.codec_type === 'video');
  assert.equal(video.codec_name, 'h264');
  assert.equal(`${video.width}x${video.height}`, '1080x1920');
  assert.ok(Number(probe.format.duration) > 5);
  await click('.reel-send-kestro');
  const request = await driver.execute('return window.__pixmoraAutomation.store.getState().finish.request');
  assert.equal(request.source, 'reel');
  assert.equal(request.asset.kind, 'video');
  assert.equal(request.asset.path, join(movies, films[0]));
  assert.equal(request.title, 'Fika ute i höst');
  assert.equal(await driver.execute("return !!document.querySelector('.reel-export-overlay')"), false);
  await inPage('A.store.getState().closeFinish();');
});

test('Escape mid-render closes the sheet without an error and leaves no film', async () => {
  const before = readdirSync(movies);
  await click('.reel-save-film');
  await driver.waitFor("return (Number(document.querySelector('.reel-export-bar')?.getAttribute('aria-valuenow')) || 0) > 5", { timeoutMs: 120_000 });
  await keys(ESCAPE);
  await driver.waitFor("return !document.querySelector('.reel-export-overlay')", { timeoutMs: 20_000 });
  assert.equal(await driver.execute("return document.querySelector('.toast')?.textContent ?? ''"), '');
  // The reservation is released: nothing new stays in the folder.
  await new Promise((r) => setTimeout(r, 500));
  assert.deepEqual(readdirSync(movies).sort(), before.sort());
  // The preview comes back.
  await driver.waitFor("return document.querySelector('.reel-frame')?.dataset.state === 'ready'", { timeoutMs: 30_000 });
});
