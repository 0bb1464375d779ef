// The carousel work view in English, and a contact sheet of every look drawn
// by the canvas library in the real application: each look's cover, content,
// list and closing pages, photo looks with a photo, rendered off-screen by the
// editor's one render path after their fonts have loaded.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { LONG_PAGE_EN, SETTLED, inPage, pasteText, showWork, startApp, tilesReady, writePng } from './work-helpers.mjs';

const artifacts = process.env.PIXMORA_E2E_ARTIFACTS;
const photos = join(process.env.HOME, 'Pictures');
let driver;

before(async () => {
  mkdirSync(photos, { recursive: true });
  driver = await startApp('en');
  await showWork(driver);
});

after(async () => {
  await driver?.close();
});

const EN_TEXT = [
  '1', 'Why sleep matters', 'Your body repairs itself at night.',
  '2', 'Go to bed early', 'The same time every evening, weekends too.',
  '3', 'No screens', 'One hour before bed does wonders for sleep and mood the next day.',
  '4', 'Morning light', 'Step outside for a while in the morning.',
].join('\n');

test('the view in both themes: pages, tray and a page whose text does not fit', async () => {
  await pasteText(driver, '.work-paste-empty textarea', EN_TEXT);
  await tilesReady(driver, 4);
  await inPage(driver, async (A, W, long) => {
    const s = A.store.getState();
    const pages = [...s.work.pages];
    pages.splice(2, 0, long);
    s.commitPages(pages);
    s.patchWork({ cur: 0, zoom: 'liten', swipeHint: true });
  }, LONG_PAGE_EN);
  const tray = [writePng(join(photos, 'plate.png'), 900, 1200, [190, 120, 80]), writePng(join(photos, 'forest.png'), 1200, 900, [60, 120, 90])];
  await inPage(driver, async (A, W, paths) => W.importPhotosIntoWork(paths), tray);
  await tilesReady(driver, 5);
  await driver.waitFor("return document.querySelectorAll('.work-page-warn').length >= 1");
  assert.equal(await driver.execute("return document.querySelector('.work-page-warn span').textContent"), "The text doesn't fit");
  await driver.execute('window.__pixmoraAutomation.store.setState({ toast: null })');
  for (const theme of ['light', 'dark']) {
    await driver.execute(`window.__pixmoraAutomation.store.getState().setTheme('${theme}')`);
    await driver.executeAsync(SETTLED);
    writeFileSync(join(artifacts, `work-en-${theme}.png`), await driver.screenshot());
  }
  await driver.execute("window.__pixmoraAutomation.store.getState().setTheme('light')");
});

test('a contact sheet of every look, drawn by the canvas library', async () => {
  const sheet = await inPage(driver, async (A, W) => {
    const COLUMN = 180;
    const text = JSON.stringify([
      'Why sleep matters\nYour body repairs itself at night, and the brain sorts the day.',
      'Go to bed early\nThe same time every evening, weekends too.',
      'Three small habits\n- No screens after nine\n- A cool, dark bedroom\n- Morning light',
      'CTA: Save this post and try it for a week.',
    ]);
    // A photo with detail, so photo looks show how they crop and darken.
    const c = document.createElement('canvas');
    c.width = 1200;
    c.height = 1500;
    const x = c.getContext('2d');
    const g = x.createLinearGradient(0, 0, 1200, 1500);
    g.addColorStop(0, '#6d8f7a');
    g.addColorStop(1, '#2c3b33');
    x.fillStyle = g;
    x.fillRect(0, 0, 1200, 1500);
    x.fillStyle = '#e9d7b9';
    x.beginPath();
    x.arc(820, 420, 170, 0, Math.PI * 2);
    x.fill();
    const photo = { src: c.toDataURL('image/jpeg', 0.9), width: 1200, height: 1500, name: 'sheet.jpg' };
    const rows = [];
    for (const style of W.CAROUSEL_STYLES) {
      const seeds = W.buildCarouselPages({ text, styleId: style.id, image: photo, cover: true, pageNumbers: true, swipeHints: true, footer: '@pixmora' });
      const images = [];
      for (const seed of seeds) images.push(await W.renderStoredPage(seed.canvas, { w: seed.width, h: seed.height }, { maxSide: 450 }));
      rows.push({ id: style.id, images });
    }
    const columns = Math.max(...rows.map((r) => r.images.length));
    const cell = Math.round((COLUMN * 1350) / 1080);
    const out = document.createElement('canvas');
    out.width = 150 + columns * (COLUMN + 10);
    out.height = rows.length * (cell + 12) + 12;
    const ctx = out.getContext('2d');
    ctx.fillStyle = '#d8d8d8';
    ctx.fillRect(0, 0, out.width, out.height);
    ctx.font = '600 15px "Schibsted Grotesk"';
    const load = (src) => new Promise((resolve, reject) => { const i = new Image(); i.onload = () => resolve(i); i.onerror = reject; i.src = src; });
    const blank = [];
    for (let r = 0; r < rows.length; r++) {
      const top = 12 + r * (cell + 12);
      ctx.fillStyle = '#222';
      ctx.fillText(rows[r].id, 10, top + 20);
      for (let k = 0; k < rows[r].images.length; k++) {
        const img = await load(rows[r].images[k].dataUrl);
        const left = 150 + k * (COLUMN + 10);
        ctx.drawImage(img, left, top, COLUMN, cell);
        // A page that drew nothing would be one flat colour.
        const probe = ctx.getImageData(left, top, COLUMN, cell).data;
        let lo = 255, hi = 0;
        for (let i = 0; i < probe.length; i += 4 * 97) { const v = probe[i] + probe[i + 1] + probe[i + 2]; lo = Math.min(lo, v); hi = Math.max(hi, v); }
        if (hi - lo < 30) blank.push(`${rows[r].id} ${k + 1}`);
      }
    }
    return { png: out.toDataURL('image/png').slice('data:image/png;base64,'.length), looks: rows.map((r) => [r.id, r.images.length]), blank };
  });
  writeFileSync(join(artifacts, 'work-looks-contact-sheet.png'), Buffer.from(sheet.png, 'base64'));
  assert.equal(sheet.looks.length, 19);
  assert.ok(sheet.looks.every(([, n]) => n >= 4), JSON.stringify(sheet.looks));
  assert.deepEqual(sheet.blank, []);
});
