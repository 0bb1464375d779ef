// The carousel work view in the real application (Swedish): pasted text
// becomes pages and previews, photos dropped through the shell's events make
// photo pages, a heading changed in the editor comes back, and Done writes the
// finished pages for the finish sheet — never through a planted link. The view
// is kept as screenshots in both themes.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync, rmSync, statSync, symlinkSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { LONG_PAGE, SETTLED, SLEEP_TEXT, inPage, pasteText, showWork, startApp, tilesReady, work, writePng } from './work-helpers.mjs';

const run = promisify(execFile);
const artifacts = process.env.PIXMORA_E2E_ARTIFACTS;
const home = process.env.HOME;
const klar = join(process.env.XDG_RUNTIME_DIR, 'pixmora', 'Pixmora', 'klar');
const photos = join(home, 'Bilder');
let driver;

before(async () => {
  mkdirSync(photos, { recursive: true });
  driver = await startApp('sv');
  await showWork(driver);
});

after(async () => {
  await driver?.close();
});

const toast = () => driver.execute('return window.__pixmoraAutomation.store.getState().toast');

test('numbered text pasted into the empty text box becomes pages with previews', async () => {
  await driver.waitFor("return !!document.querySelector('.work-paste-empty textarea')");
  await pasteText(driver, '.work-paste-empty textarea', SLEEP_TEXT);
  await tilesReady(driver, 4);
  const w = await work(driver);
  assert.deepEqual(
    w.pages.map((p) => p.split('\n')[0]),
    ['Varför sömn spelar roll', 'Gå och lägg dig tidigt', 'Skärmfritt', 'Morgonljus'],
  );
  assert.equal(w.past, 1);
  assert.equal(await driver.execute("return document.querySelectorAll('.work-row').length"), 4);
  // The tiles are drawn by the canvas library: each preview has pixels.
  const drawn = await driver.execute(`
    return [...document.querySelectorAll('.work-tile-slot canvas.lower-canvas')].map((c) => {
      const x = c.getContext('2d').getImageData(c.width / 2, c.height / 4, 1, 1).data;
      return x[3] > 0;
    });`);
  assert.deepEqual(drawn, [true, true, true, true]);
});

test('a heading changed in the editor comes back into the text as one change', async () => {
  await driver.execute("document.querySelector('.work-secondary').click()");
  await driver.waitFor('const e = window.__pixmoraAutomation.editor; return !!e && e.state().ready', { timeoutMs: 30_000 });
  await driver.execute(`
    const ops = window.__pixmoraAutomation.editor.operations;
    const heading = ops.canvas().getObjects().find((o) => o.pxmRole === 'heading');
    heading.set('text', 'Därför är sömnen viktig');
    ops.pushHistory('editor.history.text');`);
  await showWork(driver);
  await driver.waitFor("return window.__pixmoraAutomation.store.getState().toast === 'Ändringen från editorn finns med i Design.'", { timeoutMs: 20_000 });
  const w = await work(driver);
  assert.equal(w.pages[0], 'Därför är sömnen viktig\nKroppen reparerar sig på natten.');
  assert.equal(w.pages.length, 4);
});

test('the view in both themes: pages, tray and a page whose text does not fit', async () => {
  // The long page goes in through the same road as a typed row.
  await inPage(driver, async (A, W, long) => {
    const s = A.store.getState();
    const pages = [...s.work.pages];
    pages.splice(3, 0, long);
    s.commitPages(pages);
    s.patchWork({ cur: 1, zoom: 'liten' });
  }, LONG_PAGE);
  const tray = [writePng(join(photos, 'tallrik.png'), 900, 1200, [190, 120, 80]), writePng(join(photos, 'skog.png'), 1200, 900, [60, 120, 90])];
  await inPage(driver, async (A, W, paths) => W.importPhotosIntoWork(paths, 1), tray);
  await tilesReady(driver, 5);
  await driver.waitFor("return document.querySelectorAll('.work-page-warn').length >= 1 && document.querySelectorAll('.work-tray-photo').length === 2");
  await driver.execute('window.__pixmoraAutomation.store.setState({ toast: null })');
  for (const theme of ['light', 'dark']) {
    await driver.execute(`window.__pixmoraAutomation.store.getState().setTheme('${theme}')`);
    await driver.executeAsync(SETTLED);
    writeFileSync(join(artifacts, `work-sv-${theme}.png`), await driver.screenshot());
  }
  await driver.execute("window.__pixmoraAutomation.store.getState().setTheme('light')");
  await driver.execute("window.__pixmoraAutomation.store.getState().patchWork({ zoom: 'medel' })");
  assert.equal(await driver.execute("return document.querySelector('.work-tile-slot[data-overflow] .work-page-warn span').textContent"), 'Texten får inte plats');
});

test('three photos dropped through the shell events make photo pages in portrait-letter', async () => {
  await driver.execute("document.querySelector('.work-quiet').click()");
  await driver.waitFor("return !!document.querySelector('.work-paste-empty textarea')");
  const paths = [
    writePng(join(photos, 'ett.png'), 4000, 3000, [200, 80, 60]),
    writePng(join(photos, 'två.png'), 600, 800, [60, 90, 200], { transparentPixel: true }),
    writePng(join(photos, 'tre.png'), 800, 600, [40, 160, 90]),
  ];
  await driver.execute("window.dispatchEvent(new CustomEvent('pixmora:work-drop', { detail: { paths: arguments[0], x: 4, y: 4 } }))", [paths]);
  await tilesReady(driver, 3);
  const w = await work(driver);
  assert.deepEqual(w.pages, ['', '', '']);
  assert.equal(w.templateId, 'portrait-letter');
  assert.equal(w.styleId, 'portrait-letter');
  // The 4000 × 3000 PNG without transparency is kept as a 2700 × 2025 JPEG; the one with a
  // see-through pixel stays PNG, and so does a small flat one its JPEG would not make smaller.
  assert.deepEqual(
    w.pageImages.map((p) => [p.name, p.width, p.height, p.src.slice(0, 15)]),
    [
      ['ett.png', 2700, 2025, 'data:image/jpeg'],
      ['två.png', 600, 800, 'data:image/png;'],
      ['tre.png', 800, 600, 'data:image/png;'],
    ],
  );
});

// A photo written by cjpeg: noisy, or smooth ramps (red across, green down) marked as turned
// a quarter (EXIF orientation 6).
function photoJpeg(path, w, h, { turned = false } = {}) {
  const body = Buffer.alloc(w * h * 3);
  let s = 7;
  for (let i = 0; i < body.length; i++) {
    s = (s * 1103515245 + 12345) >>> 0;
    const px = Math.floor(i / 3);
    const ramp = [((px % w) / w) * 255, (Math.floor(px / w) / h) * 255, 90][i % 3];
    body[i] = turned ? ramp : ((i % 3) * 70 + (s >>> 26)) & 255;
  }
  const r = spawnSync('cjpeg', ['-quality', '90'], { input: Buffer.concat([Buffer.from(`P6\n${w} ${h}\n255\n`), body]), maxBuffer: 1 << 26 });
  assert.equal(r.status, 0, String(r.stderr));
  let jpeg = r.stdout;
  if (turned) {
    const exif = Buffer.from('ffe10022457869660000' + '4d4d002a00000008' + '0001' + '011200030000000100060000' + '00000000', 'hex');
    jpeg = Buffer.concat([jpeg.subarray(0, 2), exif, jpeg.subarray(2)]);
  }
  writeFileSync(path, jpeg);
  return path;
}

test('photos prepared in the image worker are what the page\u2019s own canvas makes of them', async () => {
  const cases = [
    photoJpeg(join(photos, 'stor.jpg'), 4000, 3000),
    photoJpeg(join(photos, 'vriden.jpg'), 3200, 2400, { turned: true }),
    writePng(join(photos, 'genomskinlig.png'), 3200, 2400, [60, 90, 200], { transparentPixel: true }),
    writePng(join(photos, 'platt.png'), 1600, 1200, [40, 160, 90]),
  ];
  const results = await inPage(driver, async (A, W, paths) => {
    const worker = W.imageWorker();
    if (!worker) return null;
    const out = [];
    for (const path of paths) {
      const blob = await (await fetch('asset://localhost/' + encodeURIComponent(path))).blob();
      const file = new File([blob], path.slice(path.lastIndexOf('/') + 1), { type: path.endsWith('.png') ? 'image/png' : 'image/jpeg' });
      const page = await W.importPhotoFile(file, {}, W.browserDecodeEnv());
      const off = await W.importPhotoFile(file, {}, W.workerDecodeEnv(worker));
      // Where the bytes differ (a turned photo is turned and scaled in two steps there), the pixels must agree.
      const pixels = async (src) => {
        const image = await createImageBitmap(await (await fetch(src)).blob());
        const c = new OffscreenCanvas(image.width, image.height);
        const x = c.getContext('2d');
        x.drawImage(image, 0, 0);
        return x.getImageData(0, 0, image.width, image.height).data;
      };
      let off_by = 0;
      if (page.src !== off.src) {
        const [a, b] = [await pixels(page.src), await pixels(off.src)];
        let sum = 0;
        for (let i = 0; i < a.length; i++) sum += Math.abs(a[i] - b[i]);
        off_by = Math.ceil(sum / a.length);
      }
      out.push({ size: [page.width, page.height], same: [off.width, off.height], type: page.src.slice(0, 15), equal: page.src === off.src || off_by });
    }
    return out;
  }, cases);
  assert.ok(results, 'this web view runs the image worker');
  assert.deepEqual(results, [
    { size: [2700, 2025], same: [2700, 2025], type: 'data:image/jpeg', equal: true },
    { size: [2025, 2700], same: [2025, 2700], type: 'data:image/jpeg', equal: results[1].equal === true ? true : 1 },
    { size: [2700, 2025], same: [2700, 2025], type: 'data:image/png;', equal: true },
    { size: [1600, 1200], same: [1600, 1200], type: 'data:image/png;', equal: true },
  ]);
});

test('Done writes one content-named PNG per page into the private folder and hands the finish sheet its request', async () => {
  await driver.execute("document.querySelector('.work-export').click()");
  await driver.waitFor('return !!window.__pixmoraAutomation.store.getState().finish.request', { timeoutMs: 60_000 });
  const request = await driver.execute(
    'const r = window.__pixmoraAutomation.store.getState().finish.request; return { source: r.source, title: r.title, asset: r.asset, hasTopic: typeof r.topic === "string" };',
  );
  assert.equal(request.source, 'work');
  assert.equal(request.asset.kind, 'images');
  assert.equal(request.asset.pages.length, 3);
  for (const page of request.asset.pages) {
    assert.match(page.path, /\/Pixmora\/klar\/[0-9a-f]{24}\.png$/);
    assert.equal(page.path.slice(0, klar.length), klar);
    assert.deepEqual([page.width, page.height], [1080, 1350]);
    const { stdout } = await run('pngcheck', [page.path]);
    assert.match(stdout, /^OK: /);
  }
  assert.equal(statSync(klar).mode & 0o777, 0o700);
  assert.equal(statSync(join(klar, '..')).mode & 0o777, 0o700);
  // The same pages drawn again are the same files; Ctrl+Enter is Done.
  await driver.execute('window.__pixmoraAutomation.store.getState().closeFinish()');
  await driver.execute("document.body.focus(); window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', ctrlKey: true, bubbles: true }))");
  await driver.waitFor('return !!window.__pixmoraAutomation.store.getState().finish.request', { timeoutMs: 60_000 });
  const again = await driver.execute('return window.__pixmoraAutomation.store.getState().finish.request.asset.pages.map((p) => p.path)');
  assert.deepEqual(again, request.asset.pages.map((p) => p.path));
  assert.equal(readdirSync(klar).filter((f) => f.endsWith('.png')).length, 3);
});

test('Done refuses a link planted in place of the finished-pages folder', async () => {
  await driver.execute('window.__pixmoraAutomation.store.getState().closeFinish()');
  const elsewhere = join(home, 'elsewhere');
  mkdirSync(elsewhere, { recursive: true });
  rmSync(klar, { recursive: true, force: true });
  symlinkSync(elsewhere, klar);
  await driver.execute("document.querySelector('.work-export').click()");
  await driver.waitFor("return window.__pixmoraAutomation.store.getState().toast === 'Kunde inte skapa exportmappen.'", { timeoutMs: 60_000 });
  assert.equal(await driver.execute('return window.__pixmoraAutomation.store.getState().finish.request'), null);
  assert.deepEqual(readdirSync(elsewhere), []);
  assert.equal(existsSync(join(klar, '..')), true);
  rmSync(klar);
  assert.equal(await toast(), 'Kunde inte skapa exportmappen.');
});
