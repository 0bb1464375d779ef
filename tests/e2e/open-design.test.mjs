// Opening a design for editing in the real application: its large images stay
// in the file and the page loads them by URL, the editor draws them, and a
// save writes the very archive that opening with the images inline gives.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { Driver, INVOKE } from './webdriver.mjs';

const binary = process.env.PIXMORA_BINARY;
const home = process.env.HOME;
const docs = join(home, 'Dokument', 'Öppna');
let driver;

after(async () => {
  await driver?.close();
});

const invoke = async (name, args) => {
  const r = await driver.executeAsync(INVOKE, [name, args]);
  assert.equal(r.ok, true, `${name}: ${JSON.stringify(r.body)}`);
  return r.body;
};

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
  for (const path of [byParts, inline]) await invoke('save_project', { json, path });
  const inlineLength = (await invoke('open_project', { path: byParts })).length;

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
