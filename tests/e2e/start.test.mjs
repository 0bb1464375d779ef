// The start screen in the real application: what it lists (a stored design, a
// recovery draft, a saved template), a built-in opened with the person's image
// in its slots, a custom size clamped to the canvas limits, and screenshots of
// the empty and the filled screen in both themes and languages.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { compositedFades } from './editor-helpers.mjs';
import { solidPng } from './png.mjs';
import { Driver } from './webdriver.mjs';

const binary = process.env.PIXMORA_BINARY;
const artifacts = process.env.PIXMORA_E2E_ARTIFACTS;
const home = process.env.HOME;
const SETTLED = 'const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));';

let driver;

async function start(lang) {
  // A test that failed midway leaves its application open; it goes before the next one starts.
  await stop();
  driver = await Driver.start({ ...process.env, PIXMORA_LANG: lang });
  await driver.newSession(binary, ['--automation']);
  await driver.waitFor("return document.documentElement.dataset.ready === '1' && !!window.__pixmoraAutomation");
  await driver.waitFor("return !!document.querySelector('.start[data-view=\"start\"]')");
}

async function stop() {
  await driver?.close();
  driver = null;
}

after(stop);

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

async function showStart() {
  await driver.execute("document.querySelector('.rail-item[data-view=\"bilder\"]').click()");
  await driver.waitFor("return document.querySelector('main').dataset.view === 'bilder'");
  await driver.execute("document.querySelector('.rail-item[data-view=\"start\"]').click()");
  await driver.waitFor("return !!document.querySelector('.start[data-view=\"start\"]')");
}

async function screenshot(name, theme) {
  await driver.execute(`window.__pixmoraAutomation.store.getState().setTheme('${theme}')`);
  await driver.waitFor("return [...document.querySelectorAll('.template-canvas-preview')].slice(0, 4).every((p) => p.dataset.previewState === 'ready')", 30_000);
  await driver.executeAsync(SETTLED);
  writeFileSync(join(artifacts, name), Buffer.from(await driver.screenshot(), 'base64'));
}

const design = (id, title) => ({
  v: 2,
  id,
  title,
  kind: 'social',
  pages: [0, 1].map((n) => ({
    id: `${id}-p${n}`,
    name: `Sida ${n + 1}`,
    doc: { w: 1080, h: 1350 },
    adjust: {},
    canvas: JSON.stringify({ version: '7.4.0', objects: [], background: n ? '#d9b8a3' : '#2e4bf0' }),
  })),
  activePageId: `${id}-p0`,
});

test('an empty start screen in both languages and themes', async () => {
  for (const lang of ['sv', 'en']) {
    await start(lang);
    for (const theme of ['light', 'dark']) await screenshot(`start-empty-${lang}-${theme}.png`, theme);
    assert.equal(await driver.execute("return document.querySelectorAll('[data-section=\"continue\"]').length"), 0);
    assert.equal(await driver.execute("return document.querySelectorAll('[data-built-in]').length"), 16);
    // The compositor clips a scrolling box with rounded corners with a shader that takes over a second to make in
    // software the first time, and the screen shows no frame meanwhile.
    const scrolling = await driver.execute(`return [...document.querySelectorAll('.start, .start *')]
      .filter((e) => { const s = getComputedStyle(e); return /auto|scroll/.test(s.overflowX + s.overflowY) && e.scrollHeight > e.clientHeight; })
      .map((e) => [e.className, getComputedStyle(e).borderRadius]);`);
    assert.ok(scrolling.length > 0);
    assert.deepEqual(scrolling.filter(([, radius]) => radius.split(' ').some((r) => parseFloat(r) > 0)), []);
    assert.deepEqual(await driver.execute(compositedFades('.app-main')), []);
    await stop();
  }
});

test('a stored design, a recovery draft and a saved template appear', async () => {
  await start('en');
  await inPage(async (A, doc) => {
    const result = await A.project.projectSaveQueue.persist(doc, { kind: 'app' });
    if (result.status !== 'saved') throw new Error(JSON.stringify(result));
  }, design('stored-design', 'Spring campaign'));
  await driver.invoke('recovery_write', { id: 'draft-one', json: JSON.stringify(design('draft-design', 'Lost work')), meta: { savedAt: Date.now() - 5 * 60_000, reason: 'writeFailed' } });
  await driver.invoke('template_save', { name: 'Our newsletter', json: JSON.stringify(design('tpl-design', 'Our newsletter')) });
  await showStart();
  await driver.waitFor("return !!document.querySelector('[data-design$=\"stored-design.pixmora\"]') && !!document.querySelector('[data-draft=\"draft-one\"]') && !!document.querySelector('[data-saved-template]')");
  const texts = await driver.execute(`return {
    design: document.querySelector('[data-design$="stored-design.pixmora"]').textContent,
    draft: document.querySelector('[data-draft="draft-one"]').textContent,
    template: document.querySelector('[data-saved-template]').textContent,
  }`);
  assert.match(texts.design, /Spring campaign/);
  assert.match(texts.design, /Carousel · Today/);
  assert.match(texts.draft, /Unsaved in Lost work/);
  assert.match(texts.draft, /1080 × 1350 px · 2 pages · 5 min ago/);
  assert.match(texts.template, /Our newsletter/);
  assert.match(texts.template, /2 pages · 1080 × 1350/);
  for (const theme of ['light', 'dark']) await screenshot(`start-filled-en-${theme}.png`, theme);

  // The saved template opens as an unsaved design without a file.
  await driver.execute("document.querySelector('[data-saved-template] .template-open').click()");
  await driver.waitFor("return document.querySelector('main').dataset.view === 'editor'");
  const opened = await driver.execute('const s = window.__pixmoraAutomation.store.getState(); return { path: s.projectPath, original: s.editor.originalPath };');
  assert.equal(opened.path, null);
  assert.match(opened.original, /^mall-template-/);
  await stop();
});

test('every saved template and built-in is listed, also past the first screenful and when shown again', async () => {
  await start('en');
  for (let n = 0; n < 24; n++) await driver.invoke('template_save', { name: `Saved ${n}`, json: JSON.stringify(design(`many-${n}`, `Saved ${n}`)) });
  // Earlier tests of this file may have saved templates of their own.
  await showStart();
  await driver.waitFor("return [...document.querySelectorAll('[data-saved-template]')].filter((c) => /Saved \\d+/.test(c.textContent)).length === 24 && document.querySelectorAll('[data-built-in]').length === 16");
  const total = await driver.execute("return document.querySelectorAll('[data-saved-template]').length");
  // Shown again: the same screen, every card in the frame of the click; a template saved meanwhile joins it once read.
  await driver.execute("window.__shownStart = document.querySelector('.start[data-view=\"start\"]'); document.querySelector('.rail-item[data-view=\"bilder\"]').click()");
  await driver.waitFor("return document.querySelector('main').dataset.view === 'bilder'");
  await driver.invoke('template_save', { name: 'Saved while away', json: JSON.stringify(design('away', 'Saved while away')) });
  const firstFrame = await driver.executeAsync(`
    const done = arguments[0];
    document.querySelector('.rail-item[data-view="start"]').click();
    Promise.resolve().then(() => Promise.resolve()).then(() => done({
      kept: document.querySelector('.start[data-view="start"]') === window.__shownStart,
      shown: document.querySelector('.start[data-view="start"]').getBoundingClientRect().height > 0,
      saved: document.querySelectorAll('[data-saved-template]').length,
    }));`);
  assert.deepEqual(firstFrame, { kept: true, shown: true, saved: total });
  await driver.waitFor(`return document.querySelectorAll('[data-saved-template]').length === ${total + 1} && document.querySelectorAll('[data-built-in]').length === 16
    && [...document.querySelectorAll('[data-saved-template]')].some((c) => c.textContent.includes('Saved while away'))`);
  await stop();
});

test('a built-in opened with the person\'s image has the image in every slot', async () => {
  await start('en');
  const photo = join(home, 'Strand.png');
  mkdirSync(home, { recursive: true });
  writeFileSync(photo, solidPng(300, 200, [40, 120, 200]));
  await inPage(async (A, path) => {
    const [stored] = await A.invoke('media_library_import', { paths: [path] });
    const { loadMediaLibrary, saveMediaLibrary, newMediaEntry } = A.library.media;
    await saveMediaLibrary([newMediaEntry(stored, null, 'Strand'), ...loadMediaLibrary()]);
  }, photo);
  await showStart();
  await driver.waitFor("return !!document.querySelector('.template-recent-media button')");
  await driver.execute("document.querySelector('.template-recent-media button').click()");
  await driver.waitFor("return document.querySelector('[data-try-image-name]').textContent === 'Strand'");
  await driver.execute("document.querySelector('[data-filter=\"instagram\"]').click()");
  await driver.waitFor("return !!document.querySelector('[data-built-in=\"instagram-life-collage\"]')");
  await driver.execute("document.querySelector('[data-built-in=\"instagram-life-collage\"]').click()");
  await driver.waitFor("return document.querySelector('main').dataset.view === 'editor' && !!window.__pixmoraAutomation.store.getState().projectJson");
  const slots = await driver.execute(`
    const doc = JSON.parse(window.__pixmoraAutomation.store.getState().projectJson);
    const objects = JSON.parse(doc.pages[0].canvas).objects;
    return { images: objects.filter((o) => o.type === 'image').map((o) => o.pxmImageSlot), placeholders: objects.filter((o) => o.pxmRole === 'image-placeholder').length, h: doc.pages[0].doc.h };`);
  assert.deepEqual(slots, { images: [1, 2, 3, 4], placeholders: 0, h: 1350 });
  await stop();
});

test('a custom size of 9000 × 0 opens as 8000 × 1', async () => {
  await start('en');
  await driver.execute("document.querySelector('[data-format=\"custom\"]').click()");
  await driver.waitFor("return !!document.querySelector('[data-custom-panel]')");
  await driver.execute(`
    const set = (el, v) => { Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(el, v); el.dispatchEvent(new Event('input', { bubbles: true })); };
    set(document.querySelector('[data-custom-width]'), '9000');
    set(document.querySelector('[data-custom-height]'), '0');`);
  await driver.execute("document.querySelector('[data-custom-create]').click()");
  await driver.waitFor("return document.querySelector('main').dataset.view === 'editor'");
  const size = await driver.execute('const e = window.__pixmoraAutomation.store.getState().editor; return [e.width, e.height];');
  assert.deepEqual(size, [8000, 1]);
  await stop();
});

test('the custom size panel shows the chosen size and background, each size apart from its name', async () => {
  await start('en');
  await driver.execute("document.querySelector('[data-format=\"custom\"]').click()");
  await driver.waitFor("return !!document.querySelector('[data-custom-panel]')");
  const chips = `return [...document.querySelectorAll('[data-custom-panel] .chip')].map((c) => {
    const s = getComputedStyle(c);
    const label = document.createRange();
    label.setStart(c.firstChild, 0);
    label.setEnd(c.firstChild, c.firstChild.textContent.trimEnd().length);
    const size = c.querySelector('small');
    return { text: c.firstChild.textContent.trim(), chosen: c.getAttribute('aria-pressed') ?? c.getAttribute('aria-checked'), look: s.color + ' ' + s.backgroundColor,
      gap: size ? Math.round(size.getBoundingClientRect().left - label.getBoundingClientRect().right) : null };
  });`;
  const looks = async () => {
    const all = await driver.execute(chips);
    for (const c of all) if (c.gap !== null) assert.ok(c.gap >= 3, `${c.text}: its size ${c.gap} px after the name`);
    // Each group shows its one chosen chip in a look of its own.
    const chosen = all.filter((c) => c.chosen === 'true');
    const other = all.filter((c) => c.chosen === 'false');
    for (const c of chosen) assert.ok(other.every((o) => o.look !== c.look), `${c.text} looks like the chips not chosen: ${JSON.stringify(all)}`);
    return chosen.map((c) => c.text);
  };
  assert.deepEqual(await looks(), ['Landscape', 'White']);
  await driver.execute("[...document.querySelectorAll('[data-custom-panel] .chip')].find((c) => c.textContent.startsWith('Story')).click()");
  await driver.execute("[...document.querySelectorAll('[data-custom-panel] .chip')].find((c) => c.textContent === 'Transparent').click()");
  await driver.executeAsync(SETTLED);
  assert.deepEqual(await looks(), ['Story', 'Transparent']);
  await stop();
});

test('File › New design opens its dialog once, not again when the start screen is shown anew', async () => {
  await start('en');
  const open = "!!document.querySelector('.modal-card.new-blank')";
  // Native delivers a menu command as an event through the page's bridge.
  await driver.execute("document.querySelector('.rail-item[data-view=\"bilder\"]').click()");
  await driver.execute("window.__PIXMORA__.dispatch('pixmora://app-command', { command: 'new-design', source: 'menu' })");
  await driver.waitFor(`return ${open}`);
  assert.equal(await driver.execute("return document.querySelector('main').dataset.view"), 'start');
  // The dialog listens for keys from its first effect on: Escape again until it has closed.
  await driver.waitFor(`if (${open}) window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' })); return !${open}`);
  await showStart();
  await driver.executeAsync(SETTLED);
  assert.equal(await driver.execute(`return ${open}`), false);
  await stop();
});

// Every built-in, every page, drawn by the editor's renderer with its sample copy: one sheet per language, for review by eye.
test('a contact sheet of the built-in templates in both languages', { timeout: 600_000 }, async () => {
  await start('en');
  for (const lang of ['sv', 'en']) {
    const sheet = await inPage(async (A, language) => {
      A.templates.setLanguage(language);
      const cell = 150;
      const rows = [];
      for (const id of A.templates.ids()) rows.push(await A.templates.render(id, cell));
      const widest = Math.max(...rows.map((r) => r.pages.length));
      const canvas = document.createElement('canvas');
      canvas.width = 220 + widest * (cell + 6);
      canvas.height = rows.length * (cell + 8);
      const ctx = canvas.getContext('2d');
      ctx.fillStyle = '#ffffff';
      ctx.fillRect(0, 0, canvas.width, canvas.height);
      ctx.fillStyle = '#15171a';
      ctx.font = '12px sans-serif';
      for (const [r, row] of rows.entries()) {
        const y = r * (cell + 8);
        ctx.fillText(row.name, 6, y + 20, 206);
        for (const [p, url] of row.pages.entries()) {
          const img = new Image();
          img.src = url;
          await img.decode();
          const k = Math.min(cell / img.width, cell / img.height);
          ctx.drawImage(img, 220 + p * (cell + 6), y, img.width * k, img.height * k);
        }
      }
      return { url: canvas.toDataURL('image/png'), count: rows.length };
    }, lang);
    assert.equal(sheet.count, 57);
    writeFileSync(join(artifacts, `start-contact-sheet-${lang}.png`), Buffer.from(sheet.url.split(',')[1], 'base64'));
  }
  await stop();
});
