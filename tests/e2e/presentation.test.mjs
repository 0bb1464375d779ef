// Presentations in the real application: the workshop on the start screen
// turns an outline into a deck that opens in the editor, and the player shows
// it in full screen with its keys.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { Driver } from './webdriver.mjs';
import { keep } from './editor-helpers.mjs';
import { SELECTS_WITHOUT_CHEVRON } from './look-helpers.mjs';

const binary = process.env.PIXMORA_BINARY;
let driver;
// Full screen is a window manager's state: a small one runs on this test's display.
let windowManager;

const OUTLINE = `# Hösten på kontoret
Så får vi mer gjort med mindre stress

---

# Tre vanor
Korta möten, fokustid och en promenad efter lunch

---

QUOTE: Less is more

---

# En paus`;

/** The state the window manager holds for the active window. */
function windowState() {
  const xprop = (args) => {
    try {
      return execFileSync('xprop', args).toString();
    } catch {
      return '';
    }
  };
  const id = xprop(['-root', '_NET_ACTIVE_WINDOW']).split('#')[1]?.trim();
  return id ? xprop(['-id', id, '_NET_WM_STATE']) : '';
}

async function until(check, what, limit = 10000) {
  const end = Date.now() + limit;
  while (!check()) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

const setTheme = (theme) =>
  driver.executeAsync(
    `const [theme, done] = arguments;
     document.documentElement.dataset.theme = theme;
     requestAnimationFrame(() => Promise.all(document.getAnimations().map((a) => a.finished.catch(() => null))).then(() => done(true)));`,
    [theme],
  );

// A real click through WebDriver: the page gets a user gesture, as full screen needs.
async function click(selector) {
  const found = await driver.cmd('POST', '/element', { using: 'css selector', value: selector });
  const id = Object.values(found)[0];
  await driver.cmd('POST', `/element/${id}/click`, {});
}

async function key(value) {
  await driver.cmd('POST', '/actions', { actions: [{ type: 'key', id: 'kb', actions: [{ type: 'keyDown', value }, { type: 'keyUp', value }] }] });
  await driver.cmd('DELETE', '/actions');
}

before(async () => {
  windowManager = spawn('matchbox-window-manager', ['-use_titlebar', 'yes'], { stdio: 'ignore' });
  driver = await Driver.start({ ...process.env, PIXMORA_LANG: 'en' });
  await driver.newSession(binary, ['--automation']);
  await driver.waitFor("return document.documentElement.dataset.ready === '1' && !!window.__pixmoraAutomation");
});

after(async () => {
  await driver?.close();
  windowManager?.kill();
});

test('the workshop shows the storyboard of the outline in both languages and themes', async () => {
  await driver.waitFor("return !!document.querySelector('[data-filter=slides]')");
  await driver.execute("document.querySelector('[data-filter=slides]').click()");
  await driver.waitFor("return [...document.querySelectorAll('.template-start-card')].some((b) => b.textContent.includes('New presentation'))");
  await driver.execute("[...document.querySelectorAll('.template-start-card')].find((b) => b.textContent.includes('New presentation')).click()");
  await driver.waitFor("return !!document.querySelector('.presentation-workshop')");
  assert.equal(await driver.execute("return document.querySelector('[data-action=create]').disabled"), true, 'nothing to create without an outline');
  // Its choosers (screen format, brand profile) draw the chevron every select in the window draws.
  assert.ok(await driver.execute("return document.querySelectorAll('.presentation-workshop select').length >= 2"));
  assert.deepEqual(await driver.execute(SELECTS_WITHOUT_CHEVRON, ['.presentation-workshop']), []);
  await driver.execute(
    `const el = document.querySelector('[data-field=outline]');
     Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set.call(el, arguments[0]);
     el.dispatchEvent(new Event('input', { bubbles: true }));`,
    [OUTLINE],
  );
  await driver.waitFor("return document.querySelectorAll('.presentation-preview-card').length === 4");
  const roles = await driver.execute("return [...document.querySelectorAll('.presentation-preview-card')].map((c) => c.dataset.role)");
  assert.deepEqual(roles, ['cover', 'content', 'quote', 'section']);
  await driver.execute("document.querySelector('[data-field=closing]').click()");
  await driver.waitFor("return document.querySelectorAll('.presentation-preview-card').length === 5");
  assert.match(await driver.execute("return document.querySelector('.storyboard-head span').textContent"), /5 slides · 1920 × 1200/);

  for (const [lang, theme] of [['en', 'light'], ['en', 'dark'], ['sv', 'dark'], ['sv', 'light']]) {
    await driver.execute('window.__pixmoraAutomation.templates.setLanguage(arguments[0])', [lang]);
    await setTheme(theme);
    await keep(driver, `presentation-workshop-${lang}-${theme}.png`);
  }
  await driver.execute("window.__pixmoraAutomation.templates.setLanguage('en')");
});

test('create opens the deck in the editor; the player walks it with its keys in full screen', async () => {
  await driver.execute("document.querySelector('[data-look=field-notes]').click()");
  await driver.execute("document.querySelector('[data-action=create]').click()");
  await driver.waitFor("const e = window.__pixmoraAutomation.editor; return !!e && e.state().ready && e.state().pageCount === 5", { timeoutMs: 30000 });
  const state = await driver.execute('return window.__pixmoraAutomation.editor.state()');
  assert.equal(state.kind, 'presentation');
  assert.deepEqual(state.page, { w: 1920, h: 1200 });
  assert.equal(state.title, 'New presentation', 'the document name field starts with the default name');
  assert.equal(await driver.execute("return !!document.querySelector('.presentation-workshop')"), false);
  // The deck as the workshop made it.
  const doc = JSON.parse(await driver.execute('return window.__pixmoraAutomation.store.getState().projectJson'));
  const first = JSON.parse(doc.pages[0].canvas);
  assert.equal(first.pxmTemplate.styleId, 'field-notes');
  assert.equal(first.pxmTemplate.layoutMode, 'presenter-left');

  // The series workspace of a presentation offers the player.
  await driver.waitFor("return [...document.querySelectorAll('.series-workspace button')].some((b) => b.textContent === 'Present')");
  await driver.execute("document.querySelectorAll('.series-fine-tune')[1]?.click()");
  await driver.waitFor('return window.__pixmoraAutomation.editor.state().activeIndex === 1');
  await driver.execute("window.__pixmoraAutomation.editor.run('showAllPages')");
  await driver.waitFor("return [...document.querySelectorAll('.series-workspace button')].some((b) => b.textContent === 'Present')");
  await driver.execute("[...document.querySelectorAll('.series-workspace button')].find((b) => b.textContent === 'Present').setAttribute('data-present', '1')");
  await click('[data-present="1"]');
  await driver.waitFor("return !!document.querySelector('.presentation-player img')", { timeoutMs: 30000 });
  const at = () => driver.execute("const p = document.querySelector('.presentation-player'); return p ? [Number(p.dataset.at), p.querySelector('code').textContent.trim()] : null");
  assert.deepEqual(await at(), [1, '2 / 5'], 'starts at the active page');
  await driver.waitFor('return !!document.fullscreenElement', { timeoutMs: 10000 });
  await until(() => windowState().includes('_NET_WM_STATE_FULLSCREEN'), 'the window in full screen');
  const natural = await driver.execute("return [document.querySelector('.presentation-player img').naturalWidth, document.querySelector('.presentation-player img').naturalHeight]");
  assert.deepEqual(natural, [1920, 1200]);
  await keep(driver, 'presentation-player.png');

  const steps = [
    ['\uE014', 2], // Right
    ['\uE00D', 3], // Space
    ['\uE00F', 4], // Page Down
    ['\uE00F', 4], // never past the end
    ['\uE012', 3], // Left
    ['\uE00E', 2], // Page Up
    ['\uE011', 0], // Home
    ['\uE012', 0], // never before the start
    ['\uE010', 4], // End
  ];
  for (const [value, expected] of steps) {
    await key(value);
    await driver.waitFor(`return Number(document.querySelector('.presentation-player')?.dataset.at) === ${expected}`);
  }
  // The editor's own keys did not act behind the player.
  assert.equal(await driver.execute('return window.__pixmoraAutomation.editor.state().activeIndex'), 1);

  await key('\uE00C'); // Escape
  await driver.waitFor("return !document.querySelector('.presentation-player') && !document.fullscreenElement", { timeoutMs: 10000 });
  await until(() => !windowState().includes('_NET_WM_STATE_FULLSCREEN'), 'the window out of full screen');
});
