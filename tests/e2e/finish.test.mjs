// The finish sheet in the real application with the fake Kestro program: a
// three-page design is finished, its post text typed and seen in the preview,
// its pages saved as PNG files that pngcheck reads, and the post approved and
// followed to "Published". A film's other-channels panel, reopened after its
// draft exists, resumes the same attempt. The open design's pages drawn twice
// at once stay each page's own. Screenshots of the share, publish and
// done views and of the other-channels panel, in both themes and languages.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdirSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { Driver, INVOKE } from './webdriver.mjs';
import { openDesign, roundedClips, THREE_PAGES, SETTLED } from './editor-helpers.mjs';
import { fakeControl, fakeKestroEnv, registerBrowser, startFakeKestro, stopFakeKestro, unlockKeyring } from './kestro-helpers.mjs';
import { SELECTS_WITHOUT_CHEVRON } from './look-helpers.mjs';

const run = promisify(execFile);
const binary = process.env.PIXMORA_BINARY;
const artifacts = process.env.PIXMORA_E2E_ARTIFACTS;
const home = process.env.HOME;
const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

let fake;
let driver;

async function start(lang) {
  await driver?.close();
  driver = await Driver.start({ ...process.env, ...fakeKestroEnv(fake), PIXMORA_LANG: lang });
  await driver.newSession(binary, ['--automation']);
  await driver.waitFor("return document.documentElement.dataset.ready === '1' && !!window.__pixmoraAutomation");
  await driver.execute(`window.__seenErrors = []; const keep = (e) => window.__seenErrors.push(String(e && (e.message || e.reason?.message || e.reason) || e));
    window.addEventListener('error', keep); window.addEventListener('unhandledrejection', keep);
    const log = console.error; console.error = (...a) => { window.__seenErrors.push(a.map(String).join(' ').slice(0, 400)); log(...a); }; return true;`);
}

// On a failed wait, what the sheet showed and which errors the page met.
async function waitOrTell(script, options) {
  try {
    await driver.waitFor(script, options);
  } catch (e) {
    const seen = await driver.execute("return { sheet: document.querySelector('.finish-sheet')?.innerText?.slice(0, 1500) ?? null, errors: window.__seenErrors }");
    throw new Error(`${e.message}\n${JSON.stringify(seen, null, 1)}`);
  }
}

async function invokeOk(name, args = {}) {
  const r = await driver.executeAsync(INVOKE, [name, args]);
  assert.equal(r.ok, true, `${name}: ${JSON.stringify(r.body)}`);
  return r.body;
}

async function signIn() {
  assert.equal((await invokeOk('ks_login', { locale: 'en' })).signedIn, true);
  const status = await invokeOk('ks_account', { refresh: false });
  await driver.execute('window.__pixmoraAutomation.store.getState().setAccount(arguments[0]); return true;', [status]);
  await driver.waitFor("const s = window.__pixmoraAutomation.store.getState(); return s.ksConnected === true && s.ksWorkspaceId === 'ws-1'");
}

const click = (selector) => driver.execute(`const el = document.querySelector(arguments[0]); if (!el) return false; el.click(); return true;`, [selector]);
const text = (selector) => driver.execute('return document.querySelector(arguments[0])?.textContent ?? null', [selector]);

// Real key presses into a field, as a person types them.
async function type(selector, value) {
  const found = await driver.cmd('POST', '/element', { using: 'css selector', value: selector });
  await driver.cmd('POST', `/element/${found[ELEMENT]}/value`, { text: value });
}

async function shot(name, theme) {
  await driver.execute(`window.__pixmoraAutomation.store.getState().setTheme('${theme}')`);
  await driver.executeAsync(SETTLED);
  await driver.executeAsync('const done = arguments[0]; setTimeout(() => done(true), 150);');
  writeFileSync(join(artifacts, name), await driver.screenshot());
}

async function openFinishSheet() {
  await openDesign(driver, THREE_PAGES);
  await driver.execute(`window.__pixmoraAutomation.editor.run('doExport'); return true;`);
  await driver.waitFor("return !!document.querySelector('.finish-sheet[data-view=share]') && document.querySelectorAll('.pp-slide img').length === 3", { timeoutMs: 30_000 });
}

before(async () => {
  fake = await startFakeKestro(binary);
  registerBrowser();
  unlockKeyring();
});

after(async () => {
  await driver?.close();
  stopFakeKestro(fake);
});

test('a design is finished, saved, approved and followed to Published', async () => {
  await start('en');
  await signIn();
  await openFinishSheet();
  assert.equal(await text('.fs-meta'), '3 pages · 1080 × 1350');

  // Typed text reaches the preview's caption and, after the sheet closes, the design.
  await type('.finish-sheet .pte-caption', 'Autumn is here #autumn');
  await driver.waitFor("return document.querySelector('.pp-caption')?.textContent.includes('Autumn is here')");
  await type('.finish-sheet .pte-chip-input', 'sale ');
  await driver.waitFor("return [...document.querySelectorAll('.pte-chip')].some((c) => c.textContent.startsWith('#sale'))");
  assert.match(await text('.pp-caption'), /Autumn is here #autumn\s+#sale/);
  await shot('finish-share-en-light.png', 'light');
  await shot('finish-share-en-dark.png', 'dark');

  // Saving three pages: Höstkampanj-01 … -03, each a PNG pngcheck accepts.
  const folder = join(home, 'Pictures', 'Finish');
  mkdirSync(folder, { recursive: true });
  await driver.executeAsync('const [path, done] = arguments; window.__pixmoraAutomation.finish().then((m) => { m.answerNextFolderChoice(path); done(true); });', [folder]);
  assert.equal(await click('.fs-save > .btn'), true);
  await driver.waitFor("return /3 images were saved in/.test(document.querySelector('.fs-result')?.textContent ?? '')", { timeoutMs: 30_000 });
  assert.match(await text('.fs-result'), /3 images were saved in ~\/Pictures\/Finish, in the right order\./);
  const saved = readdirSync(folder).sort();
  assert.deepEqual(saved, ['Höstkampanj-01.png', 'Höstkampanj-02.png', 'Höstkampanj-03.png']);
  for (const file of saved) {
    const { stdout } = await run('pngcheck', [join(folder, file)]);
    assert.match(stdout, /^OK: .*\(1080x1350, /m, stdout);
  }

  // The publish view prepares the exact JPEGs and shows them in the preview.
  assert.equal(await click('.fs-publish'), true);
  await waitOrTell("return !!document.querySelector('.fs-approve') && !document.querySelector('.fs-approve').disabled", { timeoutMs: 60_000 });
  assert.match(await text('.fs-headline'), /^Publishing now on @/);
  assert.match(await text('.fs-review'), /Carousel · 3 images · JPEG 1080 × 1350/);
  assert.match(await text('.fs-review'), /“Autumn is here #autumn” · 2 hashtags/);
  const previewSources = await driver.execute("return [...document.querySelectorAll('.pp-slide img')].map((i) => i.getAttribute('src'))");
  assert.equal(previewSources.length, 3);
  assert.ok(previewSources.every((s) => /kestro-deliveries/.test(decodeURIComponent(s))), JSON.stringify(previewSources));
  await shot('finish-publish-en-light.png', 'light');
  await shot('finish-publish-en-dark.png', 'dark');

  // Approve: the runner sends it; the done view follows the job to Published.
  assert.equal(await click('.fs-approve'), true);
  await driver.waitFor("return !!document.querySelector('.fs-done')");
  assert.equal(await text('.fs-kicker'), 'Approved');
  await driver.waitFor("return document.querySelector('.fs-job')?.dataset.status === 'published'", { timeoutMs: 90_000 });
  assert.match(await text('.fs-job'), /^Published/);
  await shot('finish-done-en-light.png', 'light');
  await shot('finish-done-en-dark.png', 'dark');
  const drafts = await fakeControl(fake, 'social/drafts?workspace=ws-1');
  assert.equal(drafts.drafts.length, 1, 'one draft for the post');
  assert.equal(drafts.delivery_posts, 1, 'one delivery request');

  // The post text went into the design when the sheet stored it.
  assert.equal(await click('.fs-footer .btn.primary'), true);
  await driver.waitFor("return !document.querySelector('.finish-sheet')");
  const social = await driver.execute('return window.__pixmoraAutomation.activeEditor().getDocument().social');
  assert.equal(social.caption, 'Autumn is here #autumn');
  assert.deepEqual(social.hashtags, ['sale']);
});

test('the Swedish sheet and an Escape that closes it', async () => {
  await start('sv');
  await openFinishSheet();
  assert.equal(await text('.fs-meta'), '3 sidor · 1080 × 1350');
  assert.equal(await text('.fs-photos'), 'Lägg i mappen Bilder');
  await shot('finish-share-sv-light.png', 'light');
  await shot('finish-share-sv-dark.png', 'dark');
  // The sign-in of the first run is still in the keyring.
  await click('.fs-publish');
  await waitOrTell("return !!document.querySelector('.fs-approve') && !document.querySelector('.fs-approve').disabled", { timeoutMs: 60_000 });
  assert.match(await text('.fs-headline'), /^Publiceras nu på @studio\.lind$/);
  // The workspace chooser looks like a chooser.
  assert.ok(await driver.execute("return !!document.querySelector('.fs-workspace select')"));
  assert.deepEqual(await driver.execute(SELECTS_WITHOUT_CHEVRON, ['.finish-sheet']), []);
  await shot('finish-publish-sv-light.png', 'light');
  await shot('finish-publish-sv-dark.png', 'dark');
  await driver.execute("document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })); window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' })); return true;");
  await driver.waitFor("return !document.querySelector('.finish-sheet')");

  // Opened straight into the publish view, Back shows the share view with the same post text.
  await driver.execute("window.__pixmoraAutomation.store.getState().openFinish({ source: 'editor', intent: 'publish', social: { caption: 'Hej från hösten', hashtags: ['höst'] } }); return true;");
  await waitOrTell("return document.querySelector('.finish-sheet')?.dataset.view === 'publish' && !!document.querySelector('.fs-footer .btn')");
  await click('.fs-footer .btn');
  await waitOrTell("return document.querySelector('.finish-sheet')?.dataset.view === 'share'");
  assert.equal(await driver.execute("return document.querySelector('.finish-sheet .pte-caption').value"), 'Hej från hösten');
  assert.match(await text('.finish-sheet .pte-chips'), /#höst/);
});

// Two drawings of the open design asked for at once both load their pages into the one live canvas.
test("the design's pages drawn twice at once, and a drawing stopped before it began, keep each page its own picture and the editor on its page", async () => {
  await start('en');
  await openDesign(driver, THREE_PAGES);
  const seen = await driver.executeAsync(`const done = arguments[arguments.length - 1];
    (async () => {
      const auto = window.__pixmoraAutomation; const ed = auto.activeEditor();
      const corner = (src) => new Promise((resolve, reject) => { const img = new Image();
        img.onload = () => { const c = document.createElement('canvas'); c.width = 1; c.height = 1; const x = c.getContext('2d');
          x.drawImage(img, 20, 20, 1, 1, 0, 0, 1, 1); resolve(Array.from(x.getImageData(0, 0, 1, 1).data.slice(0, 3))); };
        img.onerror = reject; img.src = src; });
      const both = await Promise.all([ed.renderPages(), ed.renderPages()]);
      const drawn = await Promise.all(both.map((pages) => Promise.all(pages.map(async (p) => [p.pageId, await corner(p.src)]))));
      // A drawing asked with a stopped signal (a sheet closed at once) leaves the editor as it was.
      const stop = new AbortController();
      stop.abort();
      const stopped = await ed.renderPages(stop.signal).then(() => 'finished', (e) => e.name);
      const st = auto.editor.state();
      const stored = JSON.parse(JSON.stringify(ed.getDocument())).pages.map((p) => [p.id, JSON.parse(p.canvas).background]);
      return { drawn, stopped, active: st.activeIndex, texts: st.objects.map((o) => o.text).filter(Boolean), stored };
    })().then(done, (e) => done({ error: String(e) }));`);
  assert.equal(seen.error, undefined, seen.error);
  const own = [['p1', [246, 239, 230]], ['p2', [231, 238, 246]], ['p3', [243, 230, 238]]];
  for (const pages of seen.drawn) assert.deepEqual(pages, own);
  assert.equal(seen.stopped, 'AbortError');
  assert.equal(seen.active, 0);
  assert.ok(seen.texts.includes('Höstens nyheter'), JSON.stringify(seen.texts));
  assert.deepEqual(seen.stored, [['p1', '#f6efe6'], ['p2', '#e7eef6'], ['p3', '#f3e6ee']]);
});

test('the other-channels panel reopened after its draft exists resumes the same attempt', async () => {
  await start('en');
  await signIn();
  const films = join(home, 'Videos');
  mkdirSync(films, { recursive: true });
  const film = join(films, 'Kanaler.mp4');
  await run('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-f', 'lavfi', '-i', 'testsrc=size=540x960:rate=25',
    '-t', '4', '-c:v', 'libx264', '-preset', 'ultrafast', '-pix_fmt', 'yuv420p', film], { timeout: 120_000 });
  const cover = join(films, 'Kanaler.jpg');
  await run('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-i', film, '-frames:v', '1', cover], { timeout: 60_000 });
  // A film with its length, size and cover is used as it is, without probing.
  await driver.execute(`window.__pixmoraAutomation.store.getState().openFinish({ source: 'reel', intent: 'publish', title: 'Kanaler',
    asset: { kind: 'video', path: arguments[0], durationSec: 4, width: 540, height: 960, coverPath: arguments[1] } }); return true;`, [film, cover]);
  await waitOrTell("return !!document.querySelector('.fs-other-channels') || !!document.querySelector('.fs-load-error')", { timeoutMs: 60_000 });
  const opened = await click('.fs-other-channels');
  assert.equal(opened, true, 'the publish view offers other channels for a film');
  await driver.waitFor("return !!document.querySelector('.other-channels .oc-main') && !document.querySelector('.other-channels .oc-main').disabled", { timeoutMs: 60_000 });
  await type('.other-channels textarea', 'Ute nu');
  assert.deepEqual(await driver.execute(SELECTS_WITHOUT_CHEVRON, ['.other-channels']), []);
  await shot('finish-channels-en-light.png', 'light');
  await shot('finish-channels-en-dark.png', 'dark');
  await click('.other-channels .oc-main');
  await driver.waitFor("return !!document.querySelector('.oc-status')", { timeoutMs: 60_000 });
  const attempt = await driver.execute("return document.querySelector('.other-channels').dataset.attempt");
  assert.ok(attempt);
  await click('.oc-header .btn');
  await driver.waitFor("return !document.querySelector('.other-channels')");

  await click('.fs-other-channels');
  await driver.waitFor("return !!document.querySelector('.other-channels .oc-status')", { timeoutMs: 30_000 });
  assert.equal(await driver.execute("return document.querySelector('.other-channels').dataset.attempt"), attempt);
  assert.match(await text('.oc-status'), /The draft is saved in Kestro/);
  assert.equal(await driver.execute("return document.querySelector('.other-channels textarea').disabled"), true, 'the text is fixed once the attempt is stored');
  const drafts = await fakeControl(fake, 'social/drafts?workspace=ws-1');
  const ours = drafts.drafts.filter((d) => d.client_handoff_id === `pixmora:delivery:${attempt}`);
  assert.equal(ours.length, 1, 'no second draft');
  assert.equal(drafts.draft_posts[`pixmora:delivery:${attempt}`] ?? 1, 1);
  await shot('finish-channels-resumed-en-light.png', 'light');
});

test("a film's finish sheet draws its frames, knows its length and lets it go to TikTok", async () => {
  await start('en');
  await signIn();
  const films = join(home, 'Videos');
  mkdirSync(films, { recursive: true });
  // A blue film with a red cover: blue pixels can only come from the film's own frames.
  const film = join(films, 'Blå.mp4');
  await run('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y', '-f', 'lavfi', '-i', 'color=c=0x1f7fd0:size=540x960:rate=25',
    '-t', '3', '-c:v', 'libx264', '-preset', 'ultrafast', '-pix_fmt', 'yuv420p', film], { timeout: 120_000 });
  const cover = join(films, 'Blå omslag.jpg');
  await run('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y', '-f', 'lavfi', '-i', 'color=c=0xd02020:size=540x960', '-frames:v', '1', cover], { timeout: 60_000 });
  // As the media library opens a film: length and size unknown, so the sheet probes it.
  await driver.execute(`window.__pixmoraAutomation.store.getState().openFinish({ source: 'work', title: 'Blå',
    asset: { kind: 'video', path: arguments[0], durationSec: 0, width: 0, height: 0, coverPath: arguments[1] } }); return true;`, [film, cover]);
  const pixel = (selector) =>
    driver.execute(`const c = document.querySelector(arguments[0]); if (!c || c.width < 2) return null;
      const d = c.getContext('2d').getImageData(c.width >> 1, c.height >> 1, 1, 1).data; return [d[0], d[1], d[2]];`, [selector]);
  const isBlue = (p) => Array.isArray(p) && p[2] > 150 && p[0] < 90;
  await waitOrTell("return document.querySelector('.finish-sheet .pp-story-media')?.dataset.drawn === '1' || !!document.querySelector('.fs-load-error')", { timeoutMs: 60_000 });
  const drawn = await pixel('.finish-sheet .pp-story-media canvas');
  assert.ok(isBlue(drawn), `the preview shows the film's own frame: ${JSON.stringify(drawn)}`);
  assert.equal(await driver.execute("return document.querySelectorAll('.finish-sheet video').length"), 0);
  assert.match(await text('.finish-sheet .fs-meta'), /Reel · 3 s/);
  // It plays: later frames keep coming while the sheet is open.
  await driver.waitFor("return document.querySelector('.finish-sheet .pp-story-media')?.dataset.playing === '1'", { timeoutMs: 10_000 });
  assert.deepEqual(await driver.execute(roundedClips('.finish-sheet')), [], 'nothing clips the playing film to a rounded shape');
  await shot('finish-film-en-dark.png', 'dark');

  await click('.fs-publish');
  await waitOrTell("return !!document.querySelector('.fs-other-channels')", { timeoutMs: 60_000 });
  await click('.fs-other-channels');
  await driver.waitFor("return document.querySelector('.other-channels .oc-film')?.dataset.drawn === '1'", { timeoutMs: 60_000 });
  assert.ok(isBlue(await pixel('.other-channels .oc-film canvas')), 'the panel shows a frame of the film');
  assert.deepEqual(await driver.execute(roundedClips('.other-channels')), [], 'nothing clips the film to a rounded shape');
  assert.match(await text('.other-channels .film-view-clock'), /0:00 \/ 0:03/);
  const choose = (selector, value) =>
    driver.execute(`const el = document.querySelector(arguments[0]); if (!el) return false;
      Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(el, arguments[1]);
      el.dispatchEvent(new Event('change', { bubbles: true })); return el.value === arguments[1];`, [selector, value]);
  await driver.waitFor("return [...document.querySelectorAll('.other-channels .oc-controls select')[0].options].some((o) => /TikTok/.test(o.textContent))", { timeoutMs: 30_000 });
  assert.ok(await choose('.other-channels .oc-controls select', 'b2c3d4e5-0000-4000-8000-000000000002'));
  const actions = "[...document.querySelectorAll('.other-channels .oc-controls select')].find((s) => [...s.options].some((o) => o.value === 'publish'))";
  // The choice is made again until the panel holds it: the account's change may still be rendering.
  await driver.waitFor(`const el = ${actions}; if (el.value !== 'publish') { Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(el, 'publish');
    el.dispatchEvent(new Event('change', { bubbles: true })); } return el.value === 'publish';`, { timeoutMs: 10_000 });
  await driver.waitFor("return [...(document.querySelector('.other-channels .oc-tiktok select')?.options ?? [])].some((o) => o.value === 'PUBLIC_TO_EVERYONE')", { timeoutMs: 30_000 });
  assert.ok(await choose('.other-channels .oc-tiktok select', 'PUBLIC_TO_EVERYONE'));
  await click('.other-channels .oc-consent input[type=checkbox]');
  // With the length from the film's container nothing blocks the TikTok publish (it was "durationLimit").
  await driver.waitFor("return !document.querySelector('.other-channels .oc-reason') && !document.querySelector('.other-channels .oc-main').disabled", { timeoutMs: 10_000 })
    .catch(async (e) => assert.fail(`${e.message}: ${await text('.other-channels .oc-reason')}`));
  await shot('finish-channels-film-en-light.png', 'light');
  await click('.oc-header .btn');
  await driver.execute('window.__pixmoraAutomation.store.getState().closeFinish(); return true;');
});
