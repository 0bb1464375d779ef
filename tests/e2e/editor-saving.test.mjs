// Saving from the editor in the real application: a project file changed
// behind the application's back is either replaced or kept beside a copy,
// autosave writes the copy from then on, a page PNG lands beside the file;
// the conflict question and the media panel as screenshots in both themes
// and languages.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, existsSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { Driver } from './webdriver.mjs';
import { THREE_PAGES, ed, keep, openDesign } from './editor-helpers.mjs';

const binary = process.env.PIXMORA_BINARY;
const home = process.env.HOME;
const docs = join(home, 'Dokument', 'Kampanjer');
let driver;

async function start(lang) {
  driver = await Driver.start({ ...process.env, PIXMORA_LANG: lang });
  await driver.newSession(binary, ['--automation']);
  await driver.waitFor("return document.documentElement.dataset.ready === '1' && !!window.__pixmoraAutomation");
}

after(async () => {
  await driver?.close();
});

const opened = async (path) => JSON.parse(await driver.invoke('open_project', { path }));

// Starts an explicit save in the page without waiting for it (a question may come first).
const START_SAVE = `window.__saving = window.__pixmoraAutomation.saving.save().then((r) => (window.__saved = r ? { path: r.path, copy: r.copy } : null)); window.__saved = undefined; return true;`;

// A rectangle as a person's change: the canvas records it as one history entry.
async function addRect(color) {
  await driver.execute(`
    const e = window.__pixmoraAutomation.editor;
    const c = e.operations.canvas();
    const Rect = Object.getPrototypeOf(c.clipPath).constructor;
    const r = new Rect({ left: 100, top: 100, width: 200, height: 120, fill: arguments[0], pxmName: 'Ruta ' + arguments[0] });
    c.add(r);
    return true;`, [color]);
}

async function askedAndAnswer(answer, shot) {
  await driver.waitFor("return !!document.querySelector('[data-dialog=conflict]')");
  if (shot) await keep(driver, shot);
  await driver.execute(`document.querySelector('[data-dialog=conflict] [data-answer=${answer}]').click(); return true;`);
  await driver.executeAsync('const done = arguments[0]; window.__saving.then(() => done(true));');
  return driver.execute('return window.__saved');
}

test('saving in Swedish', async (t) => {
  mkdirSync(docs, { recursive: true });
  await start('sv');
  const path = join(docs, 'Höst: kampanj.pixmora');
  const doc = { ...THREE_PAGES, id: 'e2e-saving', title: 'Höst / kampanj' };
  await driver.invoke('save_project', { json: JSON.stringify(doc), path });
  await driver.executeAsync('const [p, done] = arguments; window.__pixmoraAutomation.project.bindProjectFile(p).then(() => done(true));', [path]);
  await openDesign(driver, doc, { path });
  await driver.execute("document.querySelector('.series-fine-tune')?.click(); return true;");
  await driver.waitFor("return !document.querySelector('.series-workspace')");

  const behind = async (title) => driver.invoke('save_project', { json: JSON.stringify({ ...doc, title }), path });

  await t.test('the inspector\'s post text is styled before the finish sheet was ever opened', async () => {
    await driver.waitFor("return !!document.querySelector('.post-text-editor .pte-label-row')");
    const look = await driver.execute(`const row = getComputedStyle(document.querySelector('.post-text-editor .pte-label-row'));
      const box = getComputedStyle(document.querySelector('.post-text-editor textarea'));
      return { row: row.display, width: box.width, sheet: !!document.querySelector('.finish-sheet') };`);
    assert.equal(look.sheet, false);
    assert.equal(look.row, 'flex', JSON.stringify(look));
    assert.ok(parseFloat(look.width) > 200, JSON.stringify(look));
  });

  await t.test('a file changed behind the application: replace writes this version over it', async () => {
    await addRect('#c83232');
    await behind('Ändrad utanför');
    await driver.execute(START_SAVE);
    const saved = await askedAndAnswer('replace', 'editor-conflict-sv-light.png');
    assert.deepEqual(saved, { path, copy: false });
    const file = await opened(path);
    assert.equal(file.title, 'Höst / kampanj');
    assert.match(file.pages[0].canvas, /Ruta #c83232/);
    const toast = await driver.execute('return window.__pixmoraAutomation.store.getState().toast');
    assert.equal(toast, `Sparat: ~/Dokument/Kampanjer/Höst: kampanj.pixmora`);
  });

  await t.test('changed behind again: the copy keeps the other version and takes the autosaves', async () => {
    await addRect('#3264c8');
    await behind('Ändrad utanför igen');
    const copy = join(docs, 'Höst kampanj (kopia).pixmora');
    await driver.execute('window.__pixmoraAutomation.saving.answerCopyDialog(arguments[0]); return true;', [copy]);
    await driver.execute(START_SAVE);
    await driver.waitFor("return !!document.querySelector('[data-dialog=conflict]')");
    await driver.execute("window.__pixmoraAutomation.store.getState().setTheme('dark'); return true;");
    await keep(driver, 'editor-conflict-sv-dark.png');
    await driver.execute("window.__pixmoraAutomation.store.getState().setTheme('light'); return true;");
    const saved = await askedAndAnswer('copy');
    assert.deepEqual(saved, { path: copy, copy: false });
    assert.equal((await opened(path)).title, 'Ändrad utanför igen', 'the other version stays as it was written');
    assert.match((await opened(copy)).pages[0].canvas, /Ruta #3264c8/);
    assert.equal(await driver.execute('return window.__pixmoraAutomation.store.getState().projectPath'), copy);
    // The next change is autosaved into the copy.
    await addRect('#32c864');
    assert.equal(await driver.executeAsync('const done = arguments[0]; window.__pixmoraAutomation.saving.flush().then(done);'), true);
    assert.match((await opened(copy)).pages[0].canvas, /Ruta #32c864/);
    assert.doesNotMatch((await opened(path)).pages[0].canvas, /Ruta #32c864/);
  });

  await t.test('cancelling the copy dialog overwrites nothing', async () => {
    const copy = join(docs, 'Höst kampanj (kopia).pixmora');
    await addRect('#aaaaaa');
    await driver.invoke('save_project', { json: JSON.stringify({ ...doc, title: 'Kopian ändrad utanför' }), path: copy });
    await driver.execute('window.__pixmoraAutomation.saving.answerCopyDialog(null); return true;');
    await driver.execute(START_SAVE);
    assert.equal(await askedAndAnswer('copy'), null);
    assert.equal((await opened(copy)).title, 'Kopian ändrad utanför');
    assert.equal(await driver.execute('return window.__pixmoraAutomation.saving.isDirty()'), false);
    const drafts = await driver.invoke('recovery_list', {});
    assert.ok(drafts.some((d) => d.projectPath === copy && d.reason === 'changedOnDisk'), JSON.stringify(drafts));
  });

  await t.test('Save PNG writes the page beside the source file', async () => {
    const written = await driver.executeAsync('const done = arguments[0]; window.__pixmoraAutomation.saving.savePng().then(done);');
    assert.equal(written, join(docs, 'Höst: kampanj.png'));
    const bytes = readFileSync(written);
    assert.equal(bytes.subarray(1, 4).toString(), 'PNG');
    assert.deepEqual([bytes.readUInt32BE(16), bytes.readUInt32BE(20)], [1080, 1350]);
    try {
      execFileSync('pngcheck', ['-q', written]);
    } catch (err) {
      if (err.code !== 'ENOENT') throw err;
    }
  });

  await t.test('media panel screenshots', async () => {
    await mediaShots('sv');
  });
  await driver.close();
  driver = null;
});

async function mediaShots(lang) {
  const pictures = join(home, 'Bilder till banken');
  mkdirSync(pictures, { recursive: true });
  const made = await driver.execute(`
    const out = [];
    for (const [i, hue] of [[0, 18], [1, 140], [2, 210], [3, 40]]) {
      const c = document.createElement('canvas'); c.width = 320; c.height = 240;
      const g = c.getContext('2d');
      const grad = g.createLinearGradient(0, 0, 320, 240);
      grad.addColorStop(0, 'hsl(' + hue + ',65%,62%)'); grad.addColorStop(1, 'hsl(' + (hue + 40) + ',55%,32%)');
      g.fillStyle = grad; g.fillRect(0, 0, 320, 240);
      g.fillStyle = 'rgba(255,255,255,0.8)'; g.beginPath(); g.arc(110 + i * 30, 120, 50, 0, 7); g.fill();
      out.push(c.toDataURL('image/png').split(',')[1]);
    }
    return out;`);
  const paths = made.map((b64, i) => {
    const p = join(pictures, `bild-${i + 1}.png`);
    writeFileSync(p, Buffer.from(b64, 'base64'));
    return p;
  });
  await driver.executeAsync(`
    const [paths, done] = arguments;
    const A = window.__pixmoraAutomation;
    (async () => {
      const copies = await A.invoke('media_library_import', { paths });
      const { list } = await A.library.images.addImportedPaths(copies, A.library.media.loadMediaLibrary());
      await A.library.media.saveMediaLibrary(list);
    })().then(() => done(true), (e) => done(String(e)));`, [paths]);
  await openDesign(driver, { ...THREE_PAGES, id: `media-${lang}` }, { mode: 'design' });
  await driver.execute("document.querySelector('.series-fine-tune')?.click(); return true;");
  await driver.execute("document.querySelector('[data-tab=media]').click(); return true;");
  await driver.waitFor("return document.querySelectorAll('.media-tile img').length >= 4");
  for (const theme of ['light', 'dark']) {
    await driver.execute(`window.__pixmoraAutomation.store.getState().setTheme('${theme}'); return true;`);
    await new Promise((r) => setTimeout(r, 300));
    await keep(driver, `editor-media-${lang}-${theme}.png`);
  }
  await driver.execute("window.__pixmoraAutomation.store.getState().setTheme('light'); return true;");
  // A picture from the panel goes onto the page as a layer named after the file.
  await driver.execute("document.querySelector('.media-tile .media-art').click(); return true;");
  await driver.waitFor(ed("e.state().historyLabels.at(-1) === 'editor.history.imageFromBank'"));
  assert.ok(existsSync(paths[0]));
}

test('the conflict question and the media panel in English', async () => {
  await start('en');
  const path = join(docs, 'Autumn.pixmora');
  const doc = { ...THREE_PAGES, id: 'e2e-saving-en', title: 'Autumn' };
  await driver.invoke('save_project', { json: JSON.stringify(doc), path });
  await driver.executeAsync('const [p, done] = arguments; window.__pixmoraAutomation.project.bindProjectFile(p).then(() => done(true));', [path]);
  await openDesign(driver, doc, { path });
  await driver.execute("document.querySelector('.series-fine-tune')?.click(); return true;");
  await addRect('#c83232');
  await driver.invoke('save_project', { json: JSON.stringify({ ...doc, title: 'Changed elsewhere' }), path });
  await driver.execute(START_SAVE);
  await driver.waitFor("return !!document.querySelector('[data-dialog=conflict]')");
  for (const theme of ['light', 'dark']) {
    await driver.execute(`window.__pixmoraAutomation.store.getState().setTheme('${theme}'); return true;`);
    await keep(driver, `editor-conflict-en-${theme}.png`);
  }
  await driver.execute("window.__pixmoraAutomation.store.getState().setTheme('light'); return true;");
  assert.deepEqual(await askedAndAnswer('replace'), { path, copy: false });
  assert.equal((await opened(path)).title, 'Autumn');
  await mediaShots('en');
});
