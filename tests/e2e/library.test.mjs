// The media library and brand profiles across restarts of the real
// application: media added in the Images view come back, also from the file
// alone, and a brand file written outside the application wins at start. The
// Images view is kept as screenshots in both themes and languages.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { solidPng } from './png.mjs';
import { Driver, INVOKE } from './webdriver.mjs';

const binary = process.env.PIXMORA_BINARY;
const artifacts = process.env.PIXMORA_E2E_ARTIFACTS;
const home = process.env.HOME;
const data = join(process.env.XDG_DATA_HOME, 'se.quarn.pixmora');
const pictures = join(home, 'Sommar bilder');

const SETTLED = 'const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));';
let driver;

async function start(lang) {
  driver = await Driver.start({ ...process.env, PIXMORA_LANG: lang });
  await driver.newSession(binary, ['--automation']);
  await driver.waitFor("return document.documentElement.dataset.ready === '1' && !!window.__pixmoraAutomation");
}

async function stop() {
  await driver?.close();
  driver = null;
}

async function inPage(body, ...args) {
  const script = `
const done = arguments[arguments.length - 1];
const args = Array.prototype.slice.call(arguments, 0, -1);
const A = window.__pixmoraAutomation;
(${body})(A, ...args).then((value) => done({ value }), (e) => done({ error: String(e && e.message || e) }));`;
  const answer = await driver.executeAsync(script, args);
  if (answer.error !== undefined) throw new Error(answer.error);
  return answer.value;
}

async function showImages(theme) {
  await driver.execute(`window.__pixmoraAutomation.store.getState().setTheme('${theme}')`);
  await driver.execute("document.querySelector('.rail-item[data-view=\"bilder\"]').click()");
  await driver.waitFor("return !!document.querySelector('.bilder') && document.querySelector('main').dataset.view === 'bilder'");
}

async function screenshot(name) {
  await driver.waitFor("return [...document.querySelectorAll('.bilder-art img')].every((i) => i.complete)");
  await driver.executeAsync(SETTLED);
  writeFileSync(join(artifacts, name), await driver.screenshot());
}

const tiles = () => driver.execute("return [...document.querySelectorAll('.bilder-item figcaption')].map((f) => f.textContent)");

after(stop);

test('media added in the Images view survive restarts, also from the library file alone', async () => {
  mkdirSync(pictures, { recursive: true });
  const colours = [['Strand.png', [226, 170, 90]], ['Midsommar på Ängö.png', [90, 150, 110]], ['Kväll.png', [60, 80, 140]], ['IMG_2041.PNG', [200, 90, 80]]];
  const paths = colours.map(([name, rgb]) => {
    const path = join(pictures, name);
    writeFileSync(path, solidPng(48, 36, rgb));
    return path;
  });
  const clip = join(pictures, 'Klipp från stranden.mp4');
  writeFileSync(clip, Buffer.alloc(4096, 1));
  paths.push(clip);

  await start('sv');
  await showImages('light');
  assert.equal(await driver.execute("return document.querySelector('.bilder-empty-card h3').textContent"), 'Bildbanken är tom');
  await screenshot('images-empty-sv-light.png');

  // What the Add button does after its file dialog.
  const imported = await driver.executeAsync(INVOKE, ['media_library_import', { paths }]);
  assert.equal(imported.ok, true, JSON.stringify(imported.body));
  const added = await inPage(
    `async (A, answered) => {
      const { media, images } = A.library;
      const { list, added } = await images.addImportedPaths(answered, media.loadMediaLibrary());
      // One photo came from the workspace's media.
      const strand = list.find((e) => e.name === 'Strand.png');
      strand.kestro = { workspaceId: 'w1', url: 'https://media.kestro.quarn.se/1.png', mediaId: '1', syncedAt: Date.now() };
      await media.saveMediaLibrary(list);
      return { added, list };
    }`,
    imported.body,
  );
  assert.equal(added.added, 5);
  for (const entry of added.list) assert.ok(entry.path.startsWith(join(data, 'media') + '/'), entry.path);
  assert.equal(JSON.parse(readFileSync(join(data, 'media-library.json'), 'utf8')).length, 5);

  // The view shows the list once it is shown again.
  await driver.execute("document.querySelector('.rail-item[data-view=\"start\"]').click()");
  await showImages('light');
  assert.deepEqual((await tiles()).sort(), [...colours.map(([n]) => n), 'Klipp från stranden.mp4'].sort());
  assert.equal(await driver.execute("return document.querySelectorAll('.bilder-synced').length"), 1);
  assert.equal(await driver.execute("return document.querySelector('.bilder-item[data-kind=video] .bilder-publish').textContent"), 'Publicera video');
  assert.match(await driver.execute("return document.querySelector('.bilder-line').textContent"), /^5 i banken · 1 synkade · /);
  await screenshot('images-sv-light.png');
  await showImages('dark');
  await screenshot('images-sv-dark.png');
  await stop();

  // Local storage gone: the file alone brings the list back.
  rmSync(join(data, 'webkit'), { recursive: true, force: true });
  await start('en');
  await showImages('light');
  await driver.waitFor("return document.querySelectorAll('.bilder-item').length === 5");
  assert.equal(await driver.execute("return document.querySelector('.bilder-title').textContent"), 'Images');
  await screenshot('images-en-light.png');
  await showImages('dark');
  await screenshot('images-en-dark.png');

  // Removing an entry keeps its file.
  const removed = await driver.execute("const t = document.querySelector('.bilder-item'); const p = t.dataset.path; t.querySelector('.bilder-remove').click(); return p;");
  await driver.waitFor("return document.querySelectorAll('.bilder-item').length === 4");
  assert.ok(readFileSync(removed).length > 0);
  await stop();
});

test('a brand file written outside the application wins at the next start', async () => {
  await start('en');
  const local = await inPage(`async (A) => { await A.library.brand.brandKitReady(); return A.library.brand.loadBrandKit(); }`);
  assert.equal(local.profiles.length, 1);
  // The kit the page had is on disk too.
  assert.equal(JSON.parse(readFileSync(join(data, 'brand-profiles.json'), 'utf8')).profiles[0].id, local.profiles[0].id);
  await stop();

  const outside = { v: 2, activeProfileId: 'ateljen', profiles: [{ id: 'ateljen', name: 'Ateljén', palettes: [{ id: 'p', name: 'Höst', colors: ['#8a3b12', '#f4e9dc'] }] }] };
  writeFileSync(join(data, 'brand-profiles.json'), JSON.stringify(outside));
  await start('en');
  const kit = await inPage(`async (A) => { await A.library.brand.brandKitReady(); return A.library.brand.loadBrandKit(); }`);
  assert.equal(kit.activeProfileId, 'ateljen');
  assert.equal(kit.profiles[0].name, 'Ateljén');
  assert.deepEqual(kit.profiles[0].palettes[0].colors, ['#8a3b12', '#f4e9dc']);
  await stop();
});
