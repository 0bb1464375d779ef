// Saving designs in the real application: a file changed behind its back
// becomes a recovery draft that restores, and images are prepared and embedded
// by the web view itself (a fetched file that is no image is never embedded).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync, appendFileSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { Driver } from './webdriver.mjs';

const binary = process.env.PIXMORA_BINARY;
const home = process.env.HOME;
const docs = join(home, 'Saving');
const projectFile = join(docs, 'Höst.pixmora');
const secret = join(docs, 'notes.txt');
const photo = join(docs, 'dot.png');
// 1 × 1 transparent PNG.
const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=', 'base64');
const assetUrl = (path) => 'asset://localhost/' + encodeURIComponent(path);

// Runs `body` (an async function of the project module and the arguments) in the page.
async function inPage(driver, body, ...args) {
  const script = `
const done = arguments[arguments.length - 1];
const args = Array.prototype.slice.call(arguments, 0, -1);
const P = window.__pixmoraAutomation.project;
(${body})(P, ...args).then((value) => done({ value }), (e) => done({ error: String(e && e.message || e) }));`;
  const answer = await driver.executeAsync(script, args);
  if (answer.error !== undefined) throw new Error(answer.error);
  return answer.value;
}

let driver;

before(async () => {
  mkdirSync(docs, { recursive: true });
  writeFileSync(secret, 'the person\u2019s private notes');
  writeFileSync(photo, PNG);
  driver = await Driver.start({ ...process.env, PIXMORA_LANG: 'en' });
  await driver.newSession(binary, ['--automation']);
  await driver.waitFor("return document.documentElement.dataset.ready === '1' && !!window.__pixmoraAutomation");
});

after(async () => {
  await driver?.close();
});

test('a save after the file changed behind the application becomes a draft that restores as a copy', async () => {
  const first = await inPage(
    driver,
    `async (P, path) => {
      const doc = { ...P.createDocument(P.createPage({ w: 1080, h: 1350 }), 'Höst', 'social'), id: 'e2e-host' };
      window.__doc = doc;
      await P.bindProjectFile(path);
      return P.projectSaveQueue.persist(doc, { kind: 'file', path });
    }`,
    projectFile,
  );
  assert.equal(first.status, 'saved', JSON.stringify(first));
  assert.equal(first.target, 'file');

  // Another program writes the file.
  appendFileSync(projectFile, Buffer.from('changed elsewhere'));

  const second = await inPage(
    driver,
    `async (P, path) => P.projectSaveQueue.persist({ ...window.__doc, title: 'Höst, andra' }, { kind: 'file', path })`,
    projectFile,
  );
  assert.equal(second.status, 'recovered', JSON.stringify(second));
  assert.equal(second.reason, 'changedOnDisk');
  assert.ok(readFileSync(projectFile).toString('latin1').endsWith('changed elsewhere'), 'the changed file stays as it is');

  const drafts = await driver.invoke('recovery_list', {});
  const draft = drafts.find((d) => d.reason === 'changedOnDisk' && d.projectPath === projectFile);
  assert.ok(draft, JSON.stringify(drafts));
  assert.equal(draft.title, 'Höst, andra');

  const restored = await inPage(driver, `async (P, info) => P.restoreRecoveryDraft(info)`, draft);
  assert.equal(restored.detached, true);
  assert.equal(restored.document.title, 'Höst, andra (restored)');
  assert.notEqual(restored.document.id, 'e2e-host');
  assert.match(restored.path, /\/projects\/[^/]+\.pixmora$/);
  const after = await driver.invoke('recovery_list', {});
  assert.equal(after.some((d) => d.id === draft.id), false);
  const reopened = JSON.parse(await driver.invoke('open_project', { path: restored.path }));
  assert.equal(reopened.title, 'Höst, andra (restored)');
});

test('images are capped at 2,700 px, held as object URLs and embedded again; a file that is no image stays out', async () => {
  const prepared = await inPage(
    driver,
    `async (P, photoUrl) => {
      const make = (w, h, alpha) => {
        const c = document.createElement('canvas');
        c.width = w; c.height = h;
        const g = c.getContext('2d');
        g.fillStyle = alpha ? 'rgba(200, 40, 40, 0.5)' : '#c83232';
        g.fillRect(0, 0, w, h);
        return c.toDataURL(alpha ? 'image/png' : 'image/jpeg', 0.9);
      };
      const jpeg = await P.importImageSource(make(6000, 4000, false));
      const png = await P.importImageSource(make(3000, 1000, true));
      const type = async (src) => (await P.cachedEmbeddableImage(src)).slice(0, 15);
      // What the prepared image holds: its own size and the colour at its centre.
      const look = async (src) => {
        const img = new Image();
        img.src = src;
        await img.decode();
        const c = document.createElement('canvas');
        c.width = img.naturalWidth; c.height = img.naturalHeight;
        const g = c.getContext('2d');
        g.drawImage(img, 0, 0);
        return [img.naturalWidth, img.naturalHeight, ...g.getImageData(c.width >> 1, c.height >> 1, 1, 1).data];
      };
      const file = await P.importImageSource(photoUrl);
      return { jpeg, png, file, jpegType: await type(jpeg.src), pngType: await type(png.src), fileType: await type(file.src), jpegLook: await look(jpeg.src), pngLook: await look(png.src) };
    }`,
    assetUrl(photo),
  );
  assert.deepEqual([prepared.jpeg.width, prepared.jpeg.height], [2700, 1800]);
  assert.equal(prepared.jpegType, 'data:image/jpeg');
  assert.deepEqual([prepared.png.width, prepared.png.height], [2700, 900]);
  assert.equal(prepared.pngType, 'data:image/png;');
  // The same picture at the new size: colours within a few levels (JPEG, and the web view's
  // premultiplied pixels at half transparency), sizes and the PNG's transparency exact.
  const near = (got, want, by) => got.every((v, i) => Math.abs(v - want[i]) <= by[i]);
  assert.ok(near(prepared.jpegLook, [2700, 1800, 200, 50, 50, 255], [0, 0, 8, 8, 8, 0]), `the JPEG holds ${prepared.jpegLook}`);
  assert.ok(near(prepared.pngLook, [2700, 900, 200, 40, 40, 128], [0, 0, 8, 8, 8, 1]), `the PNG holds ${prepared.pngLook}`);
  // A transparent PNG from a file comes in as it is.
  assert.deepEqual([prepared.file.width, prepared.file.height, prepared.fileType], [1, 1, 'data:image/png;']);
  assert.match(prepared.jpeg.src, /^blob:/);

  const saved = await inPage(
    driver,
    `async (P, photoUrl, secretUrl, blobSrc) => {
      const canvas = JSON.stringify({ version: '7.4.0', background: '#fff', objects: [
        { type: 'image', src: blobSrc }, { type: 'image', src: photoUrl }, { type: 'image', src: secretUrl },
      ] });
      const doc = { ...P.createDocument(P.createPage({ w: 1080, h: 1350 }, canvas), 'Bilder', 'social'), id: 'e2e-images' };
      return P.projectSaveQueue.persist(doc, { kind: 'app' });
    }`,
    assetUrl(photo),
    assetUrl(secret),
    prepared.jpeg.src,
  );
  assert.equal(saved.status, 'saved', JSON.stringify(saved));
  assert.equal(saved.unresolved, 1);
  const objects = JSON.parse(JSON.parse(await driver.invoke('open_project', { path: saved.path })).pages[0].canvas).objects;
  assert.match(objects[0].src, /^data:image\/jpeg;base64,/);
  assert.match(objects[1].src, /^data:image\/png;base64,/);
  assert.equal(objects[2].src, assetUrl(secret));
});

test('saves of a design with its photos inline write every page as it stands, one page changed at a time', async () => {
  const path = join(docs, 'Inline.pixmora');
  // Each save: the file read back, and the text a recovery draft or the cloud would get, both as pages.
  const rounds = await inPage(
    driver,
    `async (P, path) => {
      // A noisy photo: its data URL is far longer than a page's own text.
      const photo = (seed) => {
        const c = document.createElement('canvas');
        c.width = 480; c.height = 320;
        const g = c.getContext('2d');
        const img = g.createImageData(480, 320);
        let s = seed * 7919 + 1;
        for (let i = 0; i < img.data.length; i++) { s = (s * 1103515245 + 12345) >>> 0; img.data[i] = i % 4 === 3 ? 255 : s >>> 24; }
        g.putImageData(img, 0, 0);
        const url = c.toDataURL('image/jpeg', 0.9);
        // Texts this long are handed to the serialiser's worker once and named afterwards.
        if (url.length < 65536) throw new Error('the photo is too small to be handed over on its own');
        return url;
      };
      const own = photo(99);
      const blob = await (await fetch(own)).blob();
      const ownUrl = URL.createObjectURL(blob);
      const page = (id, src, text) => ({ ...P.createPage({ w: 1080, h: 1350 }, JSON.stringify({ version: '7.4.0', objects: [{ type: 'image', src }, { type: 'textbox', text }] })), id });
      const pages = [page('a', ownUrl, 'Sida "a"'), page('b', photo(1), 'Sida b'), page('c', photo(2), 'Sida c')];
      const base = { ...P.createDocument(pages[0], 'Inline', 'social'), id: 'e2e-inline' };
      const designs = [
        { ...base, pages },
        { ...base, pages: [pages[0], page('b', photo(3), 'Sida b, ändrad'), pages[2]] },
        { ...base, pages: [pages[2], pages[0]] },
        { ...base, pages: [pages[2], pages[0]], title: 'Inline igen' },
      ];
      await P.bindProjectFile(path);
      const pagesOf = (json) => JSON.parse(json).pages.map((p) => ({ id: p.id, objects: JSON.parse(p.canvas).objects.map((o) => o.src ?? o.text) }));
      const out = [];
      for (const doc of designs) {
        const result = await P.projectSaveQueue.persist(doc, { kind: 'file', path });
        if (result.status !== 'saved') throw new Error(JSON.stringify(result));
        const wanted = pagesOf(JSON.stringify(doc).replaceAll(ownUrl, own));
        out.push({ wanted, file: pagesOf(await window.__pixmoraAutomation.invoke('open_project', { path })), text: pagesOf(await result.json()) });
      }
      return out;
    }`,
    path,
  );
  rounds.forEach(({ wanted, file, text }, i) => {
    assert.deepEqual(file, wanted, `the file after save ${i + 1}`);
    assert.deepEqual(text, wanted, `the text after save ${i + 1}`);
  });
});
