// Keyboard focus rings shown whole. Each control reached with Tab (real key presses, so the engine draws the ring
// as it does for a person) is checked with CUT_RING: no clipping box, window edge or box on top cuts its ring.
// In the editor Tab is the key that hides the panels, so there a key press moves focus off a field first and each
// control is then focused in turn: the engine draws the ring for a focus that follows keyboard use.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { CUT_RING, SETTLED, THREE_PAGES, openDesign } from './editor-helpers.mjs';
import { Driver } from './webdriver.mjs';

const binary = process.env.PIXMORA_BINARY;
const artifacts = process.env.PIXMORA_E2E_ARTIFACTS;
const TAB = '\uE004';
const SHIFT = '\uE008';

let driver;
after(() => driver?.close());

async function start() {
  driver = await Driver.start({ ...process.env, PIXMORA_LANG: 'en' });
  await driver.newSession(binary, ['--automation']);
  await driver.waitFor("return document.documentElement.dataset.ready === '1' && !!window.__pixmoraAutomation");
  await driver.waitFor("return !!document.querySelector('.start[data-view=\"start\"]')");
}

async function press(value, modifiers = []) {
  const actions = [...modifiers.map((m) => ({ type: 'keyDown', value: m })), { type: 'keyDown', value }, { type: 'keyUp', value }, ...modifiers.map((m) => ({ type: 'keyUp', value: m }))];
  await driver.cmd('POST', '/actions', { actions: [{ type: 'key', id: 'kb', actions }] });
  await driver.cmd('DELETE', '/actions');
}

const theme = (name) => driver.execute(`window.__pixmoraAutomation.store.getState().setTheme('${name}')`);

async function keep(name) {
  await driver.executeAsync(SETTLED);
  writeFileSync(join(artifacts, name), await driver.screenshot());
}

// Tabs from the top of the page until focus comes back round; answers every cut ring met on the way and keeps a
// screenshot the first time focus is on a control matching `shot` (`shotName`).
async function tabAround({ shot = null, shotName = null } = {}) {
  await driver.execute('document.activeElement?.blur(); window.__ringIds = new WeakMap();');
  const cuts = [];
  let first = null;
  let kept = !shot;
  for (let i = 0; i < 400; i++) {
    await press(TAB);
    const f = await driver.execute(`
      const a = document.activeElement;
      const ids = window.__ringIds;
      if (!ids.has(a)) ids.set(a, 'c' + Math.random());
      return { id: ids.get(a), body: a === document.body, visible: a.matches(':focus-visible'), matches: !!arguments[0] && a.matches(arguments[0]) };`, [shot]);
    if (f.body) continue;
    if (f.id === first) return cuts;
    first ??= f.id;
    assert.ok(f.visible, 'Tab gave a focus the engine does not show as keyboard focus');
    cuts.push(...(await driver.execute(CUT_RING)));
    if (f.matches && !kept) {
      await keep(shotName);
      kept = true;
    }
  }
  throw new Error('Tab never came back round to the first control');
}

test('Tab shows each ring whole on the start screen, the templates view, the carousel builder and the settings', async () => {
  await start();
  const views = [
    { name: 'start', open: "document.querySelector('.rail-item[data-view=\"start\"]').click()", ready: "!!document.querySelector('.start[data-view=\"start\"]')", shot: '.start-utility button' },
    { name: 'templates', open: "document.querySelector('.rail-item[data-view=\"mallar\"]').click()", ready: "document.querySelectorAll('.templates-card').length > 8", shot: '.templates-card:nth-of-type(6)' },
    { name: 'work', open: "document.querySelector('.rail-item[data-view=\"work\"]').click()", ready: "document.querySelectorAll('.work-style').length > 8", shot: '.work-style:nth-of-type(2)' },
    { name: 'settings', open: "document.querySelector('.rail-round[data-view=\"profil\"]').click()", ready: "!!document.getElementById('settings-om')", shot: '.settings-section button' },
  ];
  const cuts = [];
  for (const view of views) {
    await driver.execute(view.open);
    await driver.waitFor(`return ${view.ready}`);
    for (const name of ['light', 'dark']) {
      await theme(name);
      await driver.executeAsync(SETTLED);
      for (const cut of await tabAround({ shot: view.shot, shotName: `focus-ring-${view.name}-${name}.png` })) cuts.push(`${view.name}, ${name}: ${cut}`);
    }
  }
  // At the window's smallest size the shortcut row and the gallery take fewer columns.
  await driver.cmd('POST', '/window/rect', { width: 980, height: 660 });
  for (const view of views.filter((v) => v.name === 'start' || v.name === 'templates')) {
    await driver.execute(view.open);
    await driver.waitFor(`return ${view.ready}`);
    await driver.executeAsync(SETTLED);
    for (const cut of await tabAround({ shot: view.shot, shotName: `focus-ring-${view.name}-smallest.png` })) cuts.push(`${view.name}, smallest: ${cut}`);
  }
  assert.deepEqual([...new Set(cuts)], []);
  await driver.close();
  driver = null;
});

// Every control under `scope` the person can reach, each focused after a key press, with the cuts of its ring.
async function focusEach(scope) {
  const count = await driver.execute(`
    const all = [...document.querySelectorAll(arguments[0] + ' *')].filter((e) => e.matches('button, input:not([type=hidden]), select, textarea, a[href], [tabindex]:not([tabindex="-1"])')
      && !e.disabled && e.getClientRects().length && getComputedStyle(e).visibility !== 'hidden' && !e.closest('.canvas-area, [inert]'));
    window.__ringControls = all;
    return all.length;`, [scope]);
  assert.ok(count > 0, `no control under ${scope}`);
  const cuts = [];
  for (let i = 0; i < count; i++) {
    const visible = await driver.execute('const c = window.__ringControls[arguments[0]]; c.focus(); return document.activeElement !== c || c.matches(\':focus-visible\');', [i]);
    assert.ok(visible, `control ${i} under ${scope} took focus without showing it as keyboard focus`);
    cuts.push(...(await driver.execute(CUT_RING)));
  }
  return cuts;
}

test('the editor shows each ring whole: mode switch, tool rail, colours, menus, commands, page strip and inspector, and the series workspace', async () => {
  await start();
  await openDesign(driver, THREE_PAGES);
  await driver.waitFor("return document.querySelectorAll('.series-page').length === 3");
  // A real key press moves focus first: from the series name field, Shift+Tab leaves it by keyboard.
  await driver.execute("document.querySelector('.series-name').focus()");
  await press(TAB, [SHIFT]);
  const cuts = [];
  for (const name of ['light', 'dark']) {
    await theme(name);
    cuts.push(...(await focusEach('.series-workspace')).map((c) => `series, ${name}: ${c}`));
  }
  await driver.execute("document.querySelector('.series-fine-tune').click()");
  await driver.waitFor("return !document.querySelector('.series-workspace')");
  await driver.execute("document.querySelector('.editor input, .editor select').focus()");
  await press(TAB, [SHIFT]);
  for (const [mode, button] of [['design', 0], ['photo', 1]]) {
    await driver.execute(`document.querySelectorAll('.workspace-mode-switch button')[${button}].click()`);
    for (const tab of ['design', 'media', 'layers', 'export']) {
      await driver.execute(`document.querySelector('.inspector-tab[data-tab="${tab}"]')?.click()`);
      for (const name of ['light', 'dark']) {
        await theme(name);
        await driver.executeAsync(SETTLED);
        cuts.push(...(await focusEach('.editor')).map((c) => `${mode} mode, ${tab} tab, ${name}: ${c}`));
      }
    }
    for (const name of ['light', 'dark']) {
      await theme(name);
      await driver.execute("document.querySelector('.tool-rail .rail-btn').focus()");
      await keep(`focus-ring-editor-rail-${mode}-${name}.png`);
      await driver.execute("document.querySelectorAll('.page-card')[1].focus()");
      await keep(`focus-ring-editor-pages-${mode}-${name}.png`);
    }
  }
  assert.deepEqual([...new Set(cuts)], []);
});

// Presses Tab and then Shift+Tab more times than the open dialog has controls; answers each focus that left it.
async function tabInsideDialog(what) {
  const count = await driver.execute(`
    const m = [...document.querySelectorAll('[aria-modal="true"]')].filter((d) => d.getClientRects().length).at(-1);
    return m.querySelectorAll('button, input, select, textarea, a[href], [tabindex]').length;`);
  assert.ok(count > 1, `${what}: the dialog has controls`);
  const left = [];
  for (const modifiers of [[], [SHIFT]]) {
    for (let i = 0; i < count + 3; i++) {
      await press(TAB, modifiers);
      const out = await driver.execute(`
        const m = [...document.querySelectorAll('[aria-modal="true"]')].filter((d) => d.getClientRects().length).at(-1);
        const a = document.activeElement;
        return m && m.contains(a) && a !== m ? null : (a?.className || a?.tagName || 'nothing');`);
      if (out) left.push(`${what}, ${modifiers.length ? 'Shift+Tab' : 'Tab'} ${i + 1}: focus on ${out}`);
    }
  }
  return left;
}

test('Tab stays inside an open dialog: the custom size dialog on the start screen, format variants over the editor', async () => {
  await driver?.close();
  await start();
  await driver.execute("document.querySelector('.start-utility button[data-utility=\"custom\"]').click()");
  await driver.waitFor("return !!document.querySelector('.new-blank[aria-modal=\"true\"]')");
  const left = await tabInsideDialog('custom size');
  await driver.execute("document.querySelector('.new-blank').parentElement.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }))");
  await driver.waitFor("return !document.querySelector('.new-blank')");
  await openDesign(driver, THREE_PAGES);
  await driver.execute("document.querySelector('.series-fine-tune')?.click()");
  await driver.waitFor("return !document.querySelector('.series-workspace')");
  await driver.execute("document.querySelector('.page-strip .btn.accent-soft').click()");
  await driver.waitFor("return !!document.querySelector('[aria-modal=\"true\"] button')");
  left.push(...(await tabInsideDialog('format variants')));
  assert.deepEqual(left, []);
});
