// The web UI's shell in the real application: where files given at start go,
// the menu's Save As reaching the open design, a Quit whose save fails, and
// the start frame and the settings in both themes as screenshots.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { compositedFades } from './editor-helpers.mjs';
import { Driver, INVOKE } from './webdriver.mjs';

const run = promisify(execFile);
const binary = process.env.PIXMORA_BINARY;
const artifacts = process.env.PIXMORA_E2E_ARTIFACTS;
const home = process.env.HOME;
const here = (name) => new URL(name, import.meta.url).pathname;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const docs = join(home, 'Dokument UI');
const pdf = join(docs, 'Årsrapport_2024.pdf');
const image = join(docs, 'bild.png');
const project = join(docs, 'Spring.pixmora');
// 1 × 1 transparent PNG.
const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=', 'base64');
const DOCUMENT = {
  v: 2,
  id: 'e2e-spring',
  title: 'Spring',
  kind: 'social',
  pages: [{ id: 'p1', name: 'Page 1', doc: { w: 1080, h: 1350 }, canvas: '{"version":"7.4.0","objects":[],"background":"#ffffff"}' }],
  activePageId: 'p1',
};

// The menu and dialogs are read through the accessibility bus, which the other tests keep off.
function accessibleEnv(extra) {
  const env = { ...process.env, ...extra };
  delete env.NO_AT_BRIDGE;
  delete env.GTK_A11Y;
  return env;
}

async function tool(env, script, ...args) {
  const { stdout } = await run('/usr/bin/python3', [here(script), ...args], { env, timeout: 60_000 });
  return stdout.trim();
}

const state = (expr) => `const s = window.__pixmoraAutomation.store.getState(); return ${expr};`;

// Two frames, so the compositor has drawn what the page just changed.
const SETTLED = 'const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));';

async function screenshot(driver, name) {
  await driver.executeAsync(SETTLED);
  writeFileSync(join(artifacts, name), await driver.screenshot());
}

async function start(env, files) {
  const driver = await Driver.start(env);
  await driver.newSession(binary, ['--automation', ...files]);
  await driver.waitFor("return document.documentElement.dataset.ready === '1' && !!window.__pixmoraAutomation");
  return driver;
}

let first;

before(async () => {
  mkdirSync(docs, { recursive: true });
  writeFileSync(pdf, '%PDF-1.4\n%%EOF\n');
  writeFileSync(image, PNG);
  first = await start({ ...process.env, PIXMORA_LANG: 'en' }, [pdf, image]);
});

after(async () => {
  await first?.close();
});

test('a PDF and an image given at start: the PDF import is chosen and the image waits', async () => {
  // The file holds no page, so the import ends in its error, under the file's title.
  await first.waitFor("return document.querySelector('.pdf-import')?.dataset.phase === 'error'");
  assert.equal(await first.execute("return document.querySelector('.pdf-import h3').textContent"), 'Årsrapport 2024');
  assert.equal(await first.execute("return document.querySelector('main').dataset.view"), 'start');
  assert.equal(await first.execute(state('s.editor')), null);
  // The page took the files; nothing is left pending for a second look.
  assert.deepEqual((await first.executeAsync(INVOKE, ['take_pending_open', {}])).body, []);
  assert.ok(await first.execute("return document.querySelector('.app').classList.contains('platform-linux')"));
});

test('a screenshot of the start frame is kept', async () => {
  await first.execute("document.querySelector('.pdf-import button').click()");
  await first.waitFor("return !document.querySelector('.pdf-import') && !document.querySelector('.toast')", { timeoutMs: 10_000 });
  assert.equal(await first.execute("return document.querySelector('.rail-item.on').dataset.view"), 'start');
  await screenshot(first, 'ui-shell-start.png');
});

test('the settings open from the rail, in the light and the dark theme, and close to the start', async () => {
  await first.execute(state("s.setTheme('light')"));
  await first.execute("document.querySelector('.rail-round[data-view=\"profil\"]').click()");
  // The AI section joins once the MCP host's status has answered.
  await first.waitFor("return !!document.getElementById('settings-profiler') && !!document.getElementById('settings-ai') && !!document.getElementById('settings-om')");
  const sections = await first.execute("return [...document.querySelectorAll('.settings-section')].map(s => s.id)");
  assert.deepEqual(sections.slice(0, 5), ['settings-profiler', 'settings-export', 'settings-felrapporter', 'settings-konto', 'settings-ai']);
  await first.waitFor("return document.querySelector('.settings-about').textContent.startsWith('Pixmora 1.1.0')");
  await screenshot(first, 'ui-shell-settings-light.png');
  await first.execute(state("s.setTheme('dark')"));
  assert.equal(await first.execute('return document.documentElement.dataset.theme'), 'dark');
  await screenshot(first, 'ui-shell-settings-dark.png');
  await first.execute(state("s.setTheme('light')"));
  await first.execute("document.querySelector('.settings-close').click()");
  await first.waitFor("return document.querySelector('main').dataset.view === 'start'");
});

// The compositor clips a scrolling box with rounded corners with a shader that takes over a second to make in
// software the first time, and no frame comes out meanwhile: the views that scroll as a whole keep their rounded
// card on the main area, around a square scrolling box clear of its corners, and they do not fade in (the compositor
// would fade the scrolling box).
test('the images view, the plan and the settings scroll in boxes without rounded corners inside a rounded card, and do not fade in', async () => {
  for (const [view, button, root] of [['bilder', '.rail-item', '.bilder'], ['plan', '.rail-item', '.plan-view'], ['profil', '.rail-round', '.settings']]) {
    await first.execute(`document.querySelector('${button}[data-view="${view}"]').click()`);
    await first.waitFor(`return document.querySelector('main').dataset.view === '${view}' && !!document.querySelector('${root}')`);
    const found = await first.execute(`
      const rounded = (e) => getComputedStyle(e).borderRadius.split(' ').some((r) => parseFloat(r) > 0);
      const main = document.querySelector('.app-main');
      const boxes = [...main.querySelectorAll('*')].filter((e) => !/^(TEXTAREA|SELECT|INPUT)$/.test(e.tagName) && /auto|scroll/.test(getComputedStyle(e).overflowX + getComputedStyle(e).overflowY));
      return { card: rounded(main), boxes: boxes.length, rounded: boxes.filter(rounded).map((e) => e.className) };`);
    assert.deepEqual(found.rounded, [], view);
    assert.ok(found.card && found.boxes > 0, `${view}: ${JSON.stringify(found)}`);
    assert.deepEqual(await first.execute(compositedFades('.app-main')), [], view);
  }
  await first.execute("document.querySelector('.rail-item[data-view=\"start\"]').click()");
  await first.waitFor("return document.querySelector('main').dataset.view === 'start'");
});

test('a project with an image opens the project; Save As and a failing Quit reach the page', async () => {
  const saved = await first.executeAsync(INVOKE, ['save_project', { json: JSON.stringify(DOCUMENT), path: project }]);
  assert.equal(saved.ok, true, JSON.stringify(saved.body));

  const env = accessibleEnv({ PIXMORA_LANG: 'en' });
  const driver = await start(env, [image, project]);
  try {
    await driver.waitFor("return document.querySelector('main').dataset.view === 'editor'");
    assert.equal(await driver.execute(state('s.projectPath')), project);
    assert.equal(await driver.execute(state('s.editor.originalPath')), project);
    await driver.waitFor("return document.querySelector('.editor')?.dataset.ready === '1'");
    // The title is read from the design once the editor has drawn.
    let title = '';
    for (let i = 0; i < 20 && title !== 'Pixmora — Spring'; i++) {
      title = await tool(env, 'atspi_shell.py', 'title');
      if (title !== 'Pixmora — Spring') await sleep(200);
    }
    assert.equal(title, 'Pixmora — Spring');

    // Save As from the native menu arrives as the page's window event, in the open design.
    assert.equal(await tool(env, 'atspi_menu.py', 'activate', 'Save As…'), 'activated');
    await driver.waitFor("return window.__pixmoraAutomation.editor?.lastAction() === 'saveProjectAs'");
    // It asks where to save; cancelling ends the command with nothing written.
    const chooser = JSON.parse(await tool(env, 'atspi_shell.py', 'dialog'));
    assert.ok(chooser.buttons.includes('Save'), JSON.stringify(chooser));
    assert.equal(await tool(env, 'atspi_shell.py', 'press', 'Cancel'), 'pressed');
    await driver.waitFor("return !document.querySelector('.busy-overlay')");

    // A save that fails while quitting: the question shows and nothing ends.
    await driver.execute('window.__failingFlush = window.__pixmoraAutomation.registerFlushHook(() => false)');
    assert.equal(await tool(env, 'atspi_menu.py', 'activate', 'Quit Pixmora'), 'activated');
    const question = JSON.parse(await tool(env, 'atspi_shell.py', 'dialog'));
    assert.ok(question.texts.includes("Couldn't save"), JSON.stringify(question));
    assert.deepEqual([...question.buttons].sort(), ['Quit without saving', 'Stay']);
    assert.equal(await driver.execute("return !!document.querySelector('.busy-overlay')"), false);

    // A second Quit while the question is open must not let the watchdog end the application.
    assert.equal(await tool(env, 'atspi_menu.py', 'activate', 'Quit Pixmora'), 'activated');
    await sleep(21_000);
    assert.equal(await driver.execute('return 1 + 1'), 2);
    assert.ok(JSON.parse(await tool(env, 'atspi_shell.py', 'dialog')).buttons.includes('Stay'));

    assert.equal(await tool(env, 'atspi_shell.py', 'press', 'Stay'), 'pressed');
    await driver.waitFor("return document.querySelector('.toast')?.textContent === 'Pixmora is still open. Try again or choose Save As…'");
    assert.equal(await driver.execute(state('s.busy')), null);
    assert.equal(await driver.execute("return document.querySelector('main').dataset.view"), 'editor');
  } finally {
    await driver.close();
  }
});
