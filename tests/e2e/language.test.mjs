// The settled language everywhere, and small faults people see first: a
// Swedish run in a process whose locale says nothing (LANG=C.UTF-8) shows
// Swedish presets, Swedish GTK dialogs and Swedish page languages; the About
// panel speaks English in an English run; the account section, the rail's
// pill, the window menu and the icons.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { Driver, INVOKE } from './webdriver.mjs';
import { THREE_PAGES, openDesign } from './editor-helpers.mjs';
import { decodePng, pictureDifference } from './png.mjs';

// One row of a picture's pixels from x, `count` long.
const rowOf = (picture, y, x, count) => picture.data.subarray((y * picture.width + x) * 4, (y * picture.width + x + count) * 4);

const run = promisify(execFile);
const binary = process.env.PIXMORA_BINARY;
const artifacts = process.env.PIXMORA_E2E_ARTIFACTS;
const here = (name) => new URL(name, import.meta.url).pathname;
const icons = new URL('../../icons/', import.meta.url).pathname;

const drivers = [];
after(async () => {
  for (const d of drivers) await d.close();
});

// One application at a time: the accessibility tools find the first one on the bus.
async function closeAll() {
  while (drivers.length) await drivers.pop().close();
}

// The person's own locale says nothing about the language; only PIXMORA_LANG does.
function env(lang) {
  const out = { ...process.env, PIXMORA_LANG: lang, LANG: 'C.UTF-8' };
  for (const v of ['LANGUAGE', 'LC_ALL', 'LC_MESSAGES', 'NO_AT_BRIDGE', 'GTK_A11Y']) delete out[v];
  return out;
}

async function tool(environment, script, ...args) {
  const { stdout } = await run('/usr/bin/python3', [here(script), ...args], { env: environment, timeout: 60_000 });
  return stdout.trim();
}

async function start(environment) {
  const driver = await Driver.start(environment);
  drivers.push(driver);
  await driver.newSession(binary, ['--automation']);
  await driver.waitFor("return document.documentElement.dataset.ready === '1'");
  return driver;
}

const SETTLED = 'const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));';

test('a Swedish run speaks Swedish in the page, the settings, GTK dialogs and the menu', async () => {
  const sv = env('sv');
  const driver = await start(sv);
  assert.deepEqual(await driver.execute('return [...navigator.languages]'), ['sv']);

  // The rail's pill shows "Logga in" whole.
  const pill = await driver.execute(`
    const s = document.querySelector('.rail .account-pill > span');
    return s && { text: s.textContent, clipped: s.scrollWidth > s.clientWidth };`);
  assert.deepEqual(pill, { text: 'Logga in', clipped: false });

  // Settings: the built-in presets in Swedish; the account section once, with one heading.
  await driver.execute("document.querySelector('.rail-round[data-view=\"profil\"]').click()");
  await driver.waitFor("return !!document.getElementById('settings-export') && !!document.getElementById('settings-konto')");
  const exportText = await driver.execute("return document.getElementById('settings-export').textContent");
  assert.match(exportText, /Instagram, sidans format/);
  assert.doesNotMatch(exportText, /Instagram, page format/);
  assert.deepEqual(
    await driver.execute(`return { sections: document.querySelectorAll('[id="settings-konto"]').length,
      headings: [...document.getElementById('settings-konto').querySelectorAll('h2')].map((h) => h.textContent) }`),
    { sections: 1, headings: ['Konto'] },
  );
  await driver.execute("document.getElementById('settings-konto').scrollIntoView(); return true;");
  await driver.executeAsync(SETTLED);
  writeFileSync(join(artifacts, 'settings-account-sv.png'), await driver.screenshot());

  // GTK's own words in a file chooser the page opens.
  await driver.execute(`
    window.__chosen = fetch('ipc://localhost/' + encodeURIComponent('plugin:dialog|open'), {
      method: 'POST', headers: { 'Content-Type': 'text/plain;charset=UTF-8' }, body: JSON.stringify({ options: {} }),
    }).then((r) => r.text());
    return true;`);
  const chooser = JSON.parse(await tool(sv, 'atspi_shell.py', 'dialog'));
  assert.ok(chooser.buttons.includes('Avbryt') && chooser.buttons.includes('Öppna'), JSON.stringify(chooser.buttons));
  assert.equal(await tool(sv, 'atspi_shell.py', 'press', 'Avbryt'), 'pressed');
  assert.equal(await driver.executeAsync('const done = arguments[0]; window.__chosen.then(done);'), 'null');

  // The window menu in Linux words, one way of writing the ellipsis.
  const labels = JSON.parse(await tool(sv, 'atspi_menu.py', 'labels'));
  assert.deepEqual(labels['Fönster'], ['Minimera', 'Maximera', 'Stäng']);
  assert.ok(labels.Redigera.includes('Inställningar…') && labels.Arkiv.includes('Öppna…'), JSON.stringify(labels));
  await closeAll();
});

test('an English run shows the About panel in English and the editor rail\'s labels whole', async () => {
  const en = env('en');
  const driver = await start(en);
  assert.equal(await tool(en, 'atspi_menu.py', 'activate', 'About Pixmora'), 'activated');
  const about = JSON.parse(await tool(en, 'atspi_shell.py', 'dialog'));
  assert.ok(about.texts.includes('Pixmora — fast design for social content, images and presentations'), JSON.stringify(about.texts));
  assert.equal(await tool(en, 'atspi_shell.py', 'press', 'Close'), 'pressed');

  // English labels are the longest: each one's text lies inside its button and whatever clips it ("Photo" was cut
  // to "Phot" by the mode switch's box).
  await openDesign(driver, THREE_PAGES);
  await driver.execute("document.querySelector('.series-fine-tune').click(); return true;");
  await driver.waitFor("return !!document.querySelector('.tool-rail .workspace-mode-switch')");
  const cut = await driver.execute(`
    const out = [];
    for (const button of document.querySelectorAll('.tool-rail button')) {
      const box = button.getBoundingClientRect().toJSON();
      for (let a = button.parentElement; a && a !== document.body; a = a.parentElement) {
        const s = getComputedStyle(a);
        if (s.overflowX === 'visible') continue;
        const r = a.getBoundingClientRect();
        box.left = Math.max(box.left, r.left);
        box.right = Math.min(box.right, r.right);
      }
      for (const span of button.querySelectorAll('span')) {
        const range = document.createRange();
        range.selectNodeContents(span);
        const text = range.getBoundingClientRect();
        if (span.textContent.trim() && (text.left < box.left - 0.5 || text.right > box.right + 0.5)) out.push(span.textContent);
      }
    }
    return { labels: document.querySelectorAll('.tool-rail button span').length, cut: out };`);
  assert.ok(cut.labels > 10, JSON.stringify(cut));
  assert.deepEqual(cut.cut, []);

  // A hovered tool's bubble shows right of the rail; the tools' scroll box neither clips it nor scrolls sideways to it.
  const wrap = await driver.execute(`const w = document.querySelector('.rail-group-wrap'); return { scroll: w.scrollWidth, client: w.clientWidth };`);
  assert.equal(wrap.scroll, wrap.client, 'the tools do not scroll sideways');
  const hover = await driver.execute(`const b = document.querySelectorAll('.tool-rail .rail-btn')[2].getBoundingClientRect();
    return { x: Math.round(b.left + b.width / 2), y: Math.round(b.top + b.height / 2), right: b.right };`);
  const away = decodePng(await driver.screenshot());
  await driver.cmd('POST', '/actions', { actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: [{ type: 'pointerMove', x: hover.x, y: hover.y, origin: 'viewport', duration: 0 }] }] });
  await new Promise((r) => setTimeout(r, 600));
  const hovered = decodePng(await driver.screenshot());
  writeFileSync(join(artifacts, 'editor-rail-en.png'), await driver.screenshot());
  const changed = pictureDifference(
    { width: 28, height: 1, data: rowOf(away, hover.y, Math.round(hover.right) + 12, 28) },
    { width: 28, height: 1, data: rowOf(hovered, hover.y, Math.round(hover.right) + 12, 28) },
  );
  assert.ok(changed.farShare > 0, 'the bubble is drawn beside the rail');
  await closeAll();
});

// Whether each symbol under the selector is drawn by some face: a missing one is drawn as the same box as a code point no
// face has (a lock or a copy sign fell back to that box).
const UNDRAWN = `
  const missing = String.fromCodePoint(0x10fffd);
  const c = document.createElement('canvas');
  c.width = 40;
  c.height = 40;
  const g = c.getContext('2d', { willReadFrequently: true });
  const draw = (ch, font) => {
    g.clearRect(0, 0, 40, 40);
    g.font = font;
    g.fillText(ch, 4, 28);
    return g.getImageData(0, 0, 40, 40).data.join();
  };
  const out = new Set();
  for (const root of document.querySelectorAll(arguments[0])) {
    const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      const s = getComputedStyle(n.parentElement);
      const font = s.fontWeight + ' 20px ' + s.fontFamily;
      for (const ch of n.textContent) if (ch.codePointAt(0) > 0x2000 && draw(ch, font) === draw(missing, font)) out.add(ch);
    }
  }
  return [...out];`;

test('the editor in Swedish at the window\'s smallest size: commands and menus in the window, labels beside their controls, every symbol drawn, keys in Linux words', async () => {
  const driver = await start(env('sv'));
  // The shell's minimum window size.
  await driver.cmd('POST', '/window/rect', { width: 980, height: 660 });
  await driver.waitFor('return window.innerWidth === 980');
  await openDesign(driver, THREE_PAGES);
  await driver.execute("document.querySelector('.series-fine-tune').click(); return true;");
  await driver.waitFor("return !!document.querySelector('.editor-commandbar')");
  const ed = (expr) => `const e = window.__pixmoraAutomation.editor; return ${expr};`;
  await driver.execute(ed("(e.run('selectToolText'), e.pointer('down', 200, 900), e.pointer('up', 200, 900), e.key('Escape'), true)"));
  await driver.waitFor("return document.querySelectorAll('.tools .slider-row').length > 2");
  await driver.executeAsync(SETTLED);

  // Every command is on screen, on one line and not under the inspector ("Exportera" ran under it).
  const commands = await driver.execute(`return [...document.querySelectorAll('.editor-commandbar button')].map((b) => {
    const r = b.getBoundingClientRect();
    const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    const tops = new Set();
    const walker = document.createTreeWalker(b, NodeFilter.SHOW_TEXT);
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      const range = document.createRange();
      range.selectNodeContents(n);
      for (const line of range.getClientRects()) tops.add(Math.round(line.top));
    }
    return { text: b.textContent.trim() || b.title, shown: !!hit && b.contains(hit), lines: tops.size <= 1 };
  });`);
  assert.ok(commands.some((c) => c.text === 'Exportera'), JSON.stringify(commands));
  assert.deepEqual(commands.filter((c) => !c.shown || !c.lines), []);

  // A label ends before its control begins ("Teckenavstånd", "Varumärkesprofil"); a value stays on one line ("100 %").
  const rows = await driver.execute(`
    const textBox = (el) => { const r = document.createRange(); r.selectNodeContents(el); return r; };
    const under = [], broken = [];
    for (const row of document.querySelectorAll('.tools .field-row, .tools .slider-row')) {
      const label = row.firstElementChild;
      const control = label?.nextElementSibling;
      if (label?.tagName === 'SPAN' && control && textBox(label).getBoundingClientRect().right > control.getBoundingClientRect().left + 0.5) under.push(label.textContent);
      const value = row.classList.contains('slider-row') ? row.lastElementChild : null;
      if (value?.tagName === 'SPAN' && value !== label && new Set([...textBox(value).getClientRects()].map((r) => Math.round(r.top))).size > 1) broken.push(value.textContent);
    }
    return { rows: document.querySelectorAll('.tools .field-row, .tools .slider-row').length, under, broken };`);
  assert.ok(rows.rows > 4, JSON.stringify(rows));
  assert.deepEqual([rows.under, rows.broken], [[], []]);

  // The layers' lock buttons and the quick export's copy button draw their signs.
  for (const tab of ['layers', 'export']) {
    await driver.execute(`document.querySelector('.inspector-tab[data-tab="${tab}"]').click(); return true;`);
    await driver.executeAsync(SETTLED);
    assert.deepEqual(await driver.execute(UNDRAWN, ['.tools']), [], tab);
  }

  // A context menu opened low on the canvas opens upward: all of it is in the window (its last items were below it).
  const menu = await driver.executeAsync(`
    const done = arguments[0];
    const area = document.querySelector('.canvas-area');
    const r = area.getBoundingClientRect();
    area.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: r.right - 40, clientY: r.bottom - 20, button: 2 }));
    requestAnimationFrame(() => {
      const items = [...document.querySelectorAll('.context-menu .menu-item')];
      const out = items.filter((i) => { const b = i.getBoundingClientRect(); return b.top < 0 || b.left < 0 || b.bottom > innerHeight || b.right > innerWidth; });
      document.querySelector('.menu-catcher').click();
      done({ items: items.length, out: out.map((i) => i.firstElementChild.textContent) });
    });`);
  assert.ok(menu.items >= 5, JSON.stringify(menu));
  assert.deepEqual(menu.out, []);

  // The menus name the keys as a Linux keyboard shows them.
  const keys = await driver.executeAsync(`
    const done = arguments[0];
    const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
    (async () => {
      const out = [];
      for (const title of document.querySelectorAll('.menu-title')) {
        title.click();
        await frame();
        for (const item of document.querySelectorAll('.menu-drop .menu-item')) out.push([item.firstElementChild.textContent, item.querySelector('kbd')?.textContent ?? '']);
        document.querySelector('.menu-catcher')?.click();
        await frame();
      }
      return out;
    })().then(done, (e) => done(String(e)));`);
  assert.ok(keys.some(([label, key]) => label === 'Ta bort lager' && key === 'Delete'), JSON.stringify(keys));
  assert.deepEqual(keys.filter(([, key]) => /[⌘⌥⇧⌫]/.test(key)), []);
  await closeAll();
});

test('the application icons have transparent corners', async () => {
  for (const file of readdirSync(icons).filter((f) => f.endsWith('.png'))) {
    const { stdout } = await run('convert', [join(icons, file), '-format', '%[fx:p{0,0}.a] %[fx:p{w-1,h-1}.a] %[fx:p{w/2,h/2}.a]', 'info:']);
    assert.equal(stdout.trim(), '0 0 1', file);
  }
});
