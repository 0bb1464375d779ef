// Opening a design for editing in the real application: its large images stay
// in the file and the page loads them by URL, the editor draws them, and a
// save writes the very archive that opening with the images inline gives.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { Driver } from './webdriver.mjs';

const binary = process.env.PIXMORA_BINARY;
const home = process.env.HOME;
const docs = join(home, 'Dokument', 'Öppna');
let driver;

after(async () => {
  await driver?.close();
});

// Two pages: a noisy JPEG photo and a see-through PNG; the first page has a thumbnail.
const MAKE = `
const done = arguments[0];
const picture = (w, h, type, seed) => {
  const c = document.createElement('canvas');
  c.width = w; c.height = h;
  const x = c.getContext('2d');
  const img = x.createImageData(w, h);
  let s = seed;
  for (let i = 0; i < img.data.length; i += 4) {
    s = (s * 1103515245 + 12345) >>> 0;
    img.data[i] = s >>> 24; img.data[i + 1] = (s >>> 16) & 255; img.data[i + 2] = (i / 4) % 251;
    img.data[i + 3] = type === 'image/png' && (i / 4) % w < w / 2 ? 90 : 255;
  }
  x.putImageData(img, 0, 0);
  return c.toDataURL(type, 0.9);
};
const image = (src, w, h, id) => ({ type: 'Image', left: 0, top: 0, width: w, height: h, src, crossOrigin: 'anonymous', pxmId: id });
const text = (t, id) => ({ type: 'Textbox', left: 80, top: 900, width: 900, text: t, fontSize: 60, fontFamily: 'Schibsted Grotesk', fill: '#ffffff', pxmRole: 'heading', pxmId: id });
const page = (id, objects, extra) => ({ id, name: 'Sida', doc: { w: 1080, h: 1350 }, canvas: JSON.stringify({ version: '7.4.0', background: '#ffffff', objects }), ...extra });
done(JSON.stringify({
  v: 2, id: 'e2e-open-parts', title: 'Höst åäö', kind: 'social', activePageId: 'p1',
  pages: [
    page('p1', [image(picture(1600, 1000, 'image/jpeg', 7), 1600, 1000, 'photo'), text('Rubrik med åäö', 't1')], { thumbnail: picture(180, 225, 'image/jpeg', 3) }),
    page('p2', [image(picture(640, 480, 'image/png', 11), 640, 480, 'logo'), text('Sida två', 't2')]),
  ],
}));`;

// Opens the file into the editor the way the routing does and saves it back to the same file.
const OPEN_AND_SAVE = `
const [path, road, twins, done] = arguments;
(async () => {
  const A = window.__pixmoraAutomation;
  await A.project.bindProjectFile(path);
  let opened;
  if (road === 'parts') opened = await A.project.openDesignFile(path);
  else {
    const json = await A.invoke('open_project', { path });
    opened = { json, size: json.length };
  }
  const doc = A.project.parseDesignDocument(opened.json);
  const before = A.editor?.operations.sessionId ?? null;
  const s = A.store.getState();
  s.setEditorMode(null);
  s.setProject(path, opened.json);
  s.setEditor({ originalPath: path, previewPath: path, width: 1080, height: 1350, previewWidth: 1080, previewHeight: 1350, sizeBytes: opened.size, hasAlpha: true, cacheDoc: false });
  // Fine-tuning is asked the moment the series workspace has drawn a card: the live
  // page behind it may still be loading, and must come up whole all the same.
  const readyAtCard = new Promise((resolve) => {
    const watch = new MutationObserver((changes) => {
      const card = changes.find((c) => c.target.closest('.editor')?.dataset.session !== before);
      if (!card) return;
      watch.disconnect();
      resolve(window.__pixmoraAutomation.editor.state().ready);
    });
    watch.observe(document.body, { subtree: true, attributeFilter: ['data-drawn'] });
  });
  s.setView('editor');
  const cardBeforeReady = (await readyAtCard) === false;
  document.querySelector('.series-fine-tune').click();
  while (!window.__pixmoraAutomation.editor.state().ready) await new Promise((r) => setTimeout(r, 20));
  await new Promise((r) => setTimeout(r, 50));
  const e = window.__pixmoraAutomation.editor;
  const photo = e.operations.canvas().getObjects().find((o) => o.pxmId === 'photo');
  const sources = doc.pages.map((p) => JSON.parse(p.canvas).objects.filter((o) => o.src).map((o) => o.src.slice(0, 11)));
  const saved = await window.__pixmoraAutomation.saving.save();
  if (twins) {
    // One save of the same design by both roads: images as bytes beside the text, and the text with them inline.
    const save = await A.project.embedForSave(e.operations.captureDocument({ full: true }));
    await A.project.nativeSaveIo.saveChecked(save, twins[0], null);
    await A.invoke('save_project', { json: await save.json(), path: twins[1] });
  }
  return { cardBeforeReady, workspace: !!document.querySelector('.series-workspace'), size: opened.size, sources, thumbnail: doc.pages[0].thumbnail.slice(0, 11), drawn: photo?.getElement().naturalWidth ?? 0, saved: saved && saved.path };
})().then(done, (e) => done({ error: String(e) }));`;

test('a design opened with its images left in its file draws them and saves the same archive', async () => {
  mkdirSync(docs, { recursive: true });
  driver = await Driver.start({ ...process.env, PIXMORA_LANG: 'sv' });
  await driver.newSession(binary, ['--automation']);
  await driver.waitFor("return document.documentElement.dataset.ready === '1' && !!window.__pixmoraAutomation");
  const json = await driver.executeAsync(MAKE);
  const byParts = join(docs, 'Delar.pixmora');
  const inline = join(docs, 'Inbäddad.pixmora');
  for (const path of [byParts, inline]) await driver.invoke('save_project', { json, path });
  const inlineLength = (await driver.invoke('open_project', { path: byParts })).length;

  const twins = [join(docs, 'Tvilling med bytes.pixmora'), join(docs, 'Tvilling som text.pixmora')];
  const parts = await driver.executeAsync(OPEN_AND_SAVE, [byParts, 'parts', twins]);
  assert.equal(parts.error, undefined, parts.error);
  assert.equal(parts.cardBeforeReady, true, 'the series workspace draws its first card before the live page behind it loads');
  assert.equal(parts.workspace, false, 'fine-tuning left the series workspace');
  assert.deepEqual(parts.sources, [['app://local'], ['app://local']], 'both images are loaded from the file they stayed in');
  assert.equal(parts.thumbnail, 'data:image/');
  assert.equal(parts.size, inlineLength, 'the design measures what its inline text measures');
  assert.equal(parts.drawn, 1600, 'the photo was loaded from the file and decoded');
  assert.equal(parts.saved, byParts);
  assert.ok(readFileSync(twins[0]).equals(readFileSync(twins[1])), 'a save with the images as bytes writes the file its inline text does');

  const embedded = await driver.executeAsync(OPEN_AND_SAVE, [inline, 'inline', null]);
  assert.equal(embedded.error, undefined, embedded.error);
  assert.deepEqual(embedded.sources, [['data:image/'], ['data:image/']]);
  assert.equal(embedded.saved, inline);

  // The pages and their images are saved alike; thumbnails are drawn again on the editor's own time.
  const saved = (path) => {
    execFileSync('unzip', ['-tq', path]);
    const doc = JSON.parse(execFileSync('unzip', ['-p', path, 'document.linked.json'], { encoding: 'utf8' }));
    const entries = execFileSync('unzip', ['-Z1', path], { encoding: 'utf8' }).split('\n').filter((n) => n.startsWith('assets/'));
    const named = doc.pages.flatMap((p) => [...p.canvas.matchAll(/pxm-asset:([0-9a-f]{64}\.[a-z]+)/g)].map((m) => m[1]));
    for (const name of named) assert.ok(entries.includes(`assets/${name}`), `${name} is stored in ${path}`);
    return { pages: doc.pages.map(({ thumbnail: _t, ...page }) => page), rest: { ...doc, pages: undefined }, named };
  };
  const a = saved(byParts);
  assert.equal(a.named.length, 2);
  assert.deepEqual(a, saved(inline), 'both roads save the same pages and images');
});

// A portrait photo in four colours (noisy, so its file stays held) covering a series' pages.
const MAKE_QUADRANTS = `
const done = arguments[0];
const c = document.createElement('canvas');
c.width = 1600; c.height = 2000;
const x = c.getContext('2d');
const img = x.createImageData(1600, 2000);
const colours = [[220, 40, 40], [40, 200, 60], [40, 60, 220], [230, 210, 40]];
let s = 5;
for (let i = 0; i < img.data.length; i += 4) {
  const p = i / 4, col = colours[(p % 1600 < 800 ? 0 : 1) + (p < 1600 * 1000 ? 0 : 2)];
  s = (s * 1103515245 + 12345) >>> 0;
  const n = ((s >>> 24) % 41) - 20;
  img.data[i] = col[0] + n; img.data[i + 1] = col[1] + n; img.data[i + 2] = col[2] + n; img.data[i + 3] = 255;
}
x.putImageData(img, 0, 0);
const src = c.toDataURL('image/jpeg', 0.9);
const page = (id) => ({ id, name: 'Sida', doc: { w: 1080, h: 1350 }, canvas: JSON.stringify({ version: '7.4.0', background: '#ffffff',
  objects: [{ type: 'Image', left: 0, top: 0, width: 1600, height: 2000, scaleX: 0.675, scaleY: 0.675, src, crossOrigin: 'anonymous', pxmId: 'photo' }] }) });
done(JSON.stringify({ v: 2, id: 'e2e-open-cards', title: 'Kort', kind: 'social', activePageId: 'p1', pages: [page('p1'), page('p2')] }));`;

// Opens the file the editor's way and reads the first card once it is drawn: the image
// addresses the page asked for meanwhile, and the mean colour around four points of the card.
const OPEN_CARDS = `
const [path, done] = arguments;
(async () => {
  const A = window.__pixmoraAutomation;
  const asked = [];
  const source = Object.getOwnPropertyDescriptor(HTMLImageElement.prototype, 'src');
  Object.defineProperty(HTMLImageElement.prototype, 'src', { ...source, set(v) { asked.push(String(v)); source.set.call(this, v); } });
  try {
    await A.project.bindProjectFile(path);
    const opened = await A.project.openDesignFile(path);
    const before = A.editor?.operations.sessionId ?? null;
    const s = A.store.getState();
    s.setEditorMode(null);
    s.setProject(path, opened.json);
    s.setEditor({ originalPath: path, previewPath: path + '#cards', width: 1080, height: 1350, previewWidth: 1080, previewHeight: 1350, sizeBytes: opened.size, hasAlpha: false, cacheDoc: false });
    s.setView('editor');
    // The first card once the live page behind it is ready too (it may hand the cards a new
    // text) and the card has stayed drawn as it is for 300 ms.
    const sleep = (t) => new Promise((r) => setTimeout(r, t));
    const first = () => document.querySelector('.editor:not([data-session="' + before + '"]) .series-page .page-card-canvas[data-state="ready"]');
    let card = null;
    for (let i = 0; i < 300 && !card; i++) {
      await sleep(50);
      const now = first();
      if (!now || !A.editor?.state().ready) continue;
      const drawn = now.dataset.drawn;
      await sleep(300);
      if (first() === now && now.dataset.drawn === drawn) card = now;
    }
    if (!card) return { error: 'no card was drawn' };
    // Its drawing lands at the next frame.
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    const canvas = card.querySelector('canvas');
    const ctx = canvas.getContext('2d');
    const mean = (fx, fy) => {
      const d = ctx.getImageData(Math.round(canvas.width * fx) - 4, Math.round(canvas.height * fy) - 4, 9, 9).data;
      const sum = [0, 0, 0];
      for (let i = 0; i < d.length; i += 4) for (let k = 0; k < 3; k++) sum[k] += d[i + k];
      return sum.map((v) => Math.round(v / (d.length / 4)));
    };
    return { asked: asked.filter((u) => u.includes('/.held/')), width: canvas.width, means: [mean(0.25, 0.25), mean(0.75, 0.25), mean(0.25, 0.75), mean(0.75, 0.75)] };
  } finally {
    Object.defineProperty(HTMLImageElement.prototype, 'src', source);
  }
})().then(done, (e) => done({ error: String(e) }));`;

test('page cards decode a photo held in the file at about their own size and draw all of it in place', async () => {
  if (!driver) {
    driver = await Driver.start({ ...process.env, PIXMORA_LANG: 'sv' });
    await driver.newSession(binary, ['--automation']);
    await driver.waitFor("return document.documentElement.dataset.ready === '1' && !!window.__pixmoraAutomation");
  }
  mkdirSync(docs, { recursive: true });
  const path = join(docs, 'Kort.pixmora');
  await driver.invoke('save_project', { json: await driver.executeAsync(MAKE_QUADRANTS), path });
  const out = await driver.executeAsync(OPEN_CARDS, [path]);
  assert.equal(out.error, undefined, out.error);
  assert.ok(out.width > 50 && out.width < 540, `a card is small (${out.width} px wide)`);
  const scaled = out.asked.filter((u) => /\?eighths=[1-7]$/.test(u));
  assert.ok(scaled.length >= 1, `the card asked for its photo scaled down: ${out.asked.join(', ')}`);
  // Each quarter of the card shows its colour: the smaller photo fills the whole card.
  // 30 levels allow for JPEG and the noise left after averaging 81 pixels.
  const expected = [[220, 40, 40], [40, 200, 60], [40, 60, 220], [230, 210, 40]];
  out.means.forEach((m, i) => m.forEach((v, k) => assert.ok(Math.abs(v - expected[i][k]) <= 30, `quarter ${i}: ${m} against ${expected[i]}`)));
});
