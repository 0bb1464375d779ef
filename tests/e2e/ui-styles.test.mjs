// The global style sheet in the real shell: the shared controls drawn in the
// light and the dark theme, a few tokens read back, the carried fonts loaded
// from the embedded assets.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { Driver } from './webdriver.mjs';

const binary = process.env.PIXMORA_BINARY;
const artifacts = process.env.PIXMORA_E2E_ARTIFACTS;

let driver;

// The test page: the shared controls as the views build them, with the
// application's own class names. It is laid over the page, not routed to.
const CONTROLS = `
<div class="app" id="style-test" style="position:fixed;inset:0;z-index:50">
  <div class="workspace-bar">
    <span class="workspace-bar-choice"><span class="workspace-bar-dot connected"></span>Kestro · Studio Nord</span>
    <select class="workspace-bar-picker"><option>Studio Nord</option></select>
    <button class="workspace-bar-refresh" disabled>↻</button>
    <span class="workspace-bar-owner">Ägare: Åsa Öberg</span>
  </div>
  <div class="app-shell">
    <nav class="rail">
      <button class="rail-mark"></button>
      <button class="rail-item on"><svg width="22" height="22" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="1.7"><rect x="4" y="4" width="16" height="16" rx="3"/></svg><span>Start</span></button>
      <button class="rail-item"><svg width="22" height="22" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="1.7"><circle cx="12" cy="12" r="8"/></svg><span>Mallar</span></button>
      <div class="rail-spacer"></div>
      <button class="account-pill compact" id="compact-pill"><span>Margareta Lindqvist</span></button>
      <button class="rail-round">◐</button>
      <button class="rail-round on">B</button>
    </nav>
    <main class="app-main">
      <section class="destination-empty" style="align-items:flex-start;justify-content:flex-start">
        <div style="display:flex;flex-direction:column;gap:14px;width:520px">
          <div class="section-heading compact"><span>KONTROLLER</span><h2>Gemensamma kontroller</h2></div>
          <div class="btn-row">
            <button class="btn">Standard</button>
            <button class="btn primary" id="primary">Exportera</button>
            <button class="btn primary" id="primary-off" disabled>Av</button>
            <button class="btn sm">Liten</button>
            <button class="btn xs">Minst</button>
            <button class="btn danger">Ta bort</button>
            <button class="btn on">Kopierad</button>
            <button class="btn accent-soft">Mjuk</button>
            <button class="btn icon-only">×</button>
          </div>
          <div class="chip-row">
            <button class="chip on">1080 × 1350</button><button class="chip">1080 × 1920</button><button class="chip">1080 × 1080</button>
          </div>
          <label class="field-row"><span>Namn</span><input type="text" value="Höstkampanj ĀČŠ"></label>
          <label class="check-row"><input type="checkbox" checked>Behåll proportioner</label>
          <div class="slider-row"><span>Ljus</span><input type="range" value="60"><span>60</span></div>
          <div class="slider-row adjust-slider bipolar"><span>Kontrast</span><input type="range" style="--fill-a:50%;--fill-b:72%"><span>+22</span></div>
          <label class="radio-row"><input type="radio" checked name="r">PNG</label>
          <div><div class="progress-label">Exporterar 3 av 5…</div><div class="progress"><div class="progress-bar" style="width:60%"></div></div></div>
          <div class="summary"><div class="summary-line"><strong>5</strong> bilder klara</div><div class="summary-line mono">1080 × 1350 · 2,4 MB</div></div>
          <div style="display:flex;gap:8px;align-items:center">
            <span class="account-pill static">Inte inloggad</span>
            <button class="account-pill tone-attention">Logga in igen</button>
            <span class="kbd">Ctrl+S</span><span class="mono">12 px</span>
          </div>
        </div>
        <div style="display:flex;flex-direction:column;gap:14px;margin-left:24px">
          <div class="busy-card"><div class="spinner"></div>Sparar projektet…</div>
          <div class="modal-card"><h3>Spara ändringar?</h3><p class="modal-note">Osparade ändringar går förlorade.</p><div class="modal-actions"><button class="btn">Avbryt</button><button class="btn primary">Spara</button></div></div>
          <div id="specimens" style="display:flex;flex-direction:column;gap:2px;font-size:17px">
            <span style="font-family:'EB Garamond'">EB Garamond — Åsa läser <i>kursivt</i></span>
            <span style="font-family:'Noto Serif Display Condensed'">Noto Serif Display Condensed <i>ĀČŠ</i></span>
            <span style="font-family:'Playfair Display'">Playfair Display <i>kursiv</i> <b>fet</b></span>
            <span style="font-family:'Instrument Serif'">Instrument Serif <i>kursiv</i></span>
            <span style="font-family:'Fraunces Soft'">Fraunces Soft <i>kursiv</i></span>
            <span style="font-family:'Bricolage Display'">Bricolage Display 0123</span>
          </div>
          <div class="destination-empty-card"><svg viewBox="0 0 40 36" fill="none" stroke="currentColor" stroke-width="1.7"><rect x="3" y="3" width="34" height="30" rx="4"/></svg><h3>Ingen bild öppen</h3><p>Öppna en bild för att börja redigera den här.</p><button class="btn sm">Öppna bild…</button></div>
        </div>
      </section>
    </main>
  </div>
  <div class="app-update"><span class="app-update-dot"></span><span class="app-update-text">Pixmora 1.2.0 finns. Starta om för att uppdatera.</span><button class="app-update-close">×</button></div>
  <div class="toast" id="toast">Kopierat till urklipp</div>
</div>`;

const MOUNT = `
document.getElementById('style-test')?.remove();
document.getElementById('root').style.display = 'none';
document.body.insertAdjacentHTML('beforeend', arguments[0]);
return true;`;

// Switches the theme and resolves once the colour transitions it started have ended.
const setTheme = (theme) => driver.executeAsync(`
  const [theme, done] = arguments;
  document.documentElement.dataset.theme = theme;
  getComputedStyle(document.body).color; // starts the transitions now
  const ending = document.getAnimations().filter((a) => a.effect?.getTiming().iterations !== Infinity);
  Promise.all(ending.map((a) => a.finished.catch(() => null))).then(() => done(true));`, [theme]);

// Resolves once layout and fonts have settled, so the screenshot shows final glyphs.
const SETTLE = `
const done = arguments[arguments.length - 1];
void document.body.offsetHeight; // lays out first, so the faces the page uses are loading
document.fonts.ready.then(() => requestAnimationFrame(() => requestAnimationFrame(() => done(true))));`;

async function keepScreenshot(name) {
  await driver.executeAsync(SETTLE);
  const png = await driver.screenshot();
  assert.equal(png.subarray(1, 4).toString(), 'PNG');
  writeFileSync(join(artifacts, name), png);
}

const READ = `
const root = getComputedStyle(document.documentElement);
const css = (sel, prop) => getComputedStyle(document.querySelector(sel)).getPropertyValue(prop);
return {
  accent: root.getPropertyValue('--accent').trim(),
  accentDeep: root.getPropertyValue('--accent-deep').trim(),
  bg3: root.getPropertyValue('--bg-3').trim(),
  bgApp: css('body', 'background-color'),
  primary: css('#primary', 'background-color'),
  primaryText: css('#primary', 'color'),
  toast: css('#toast', 'background-color'),
  toastText: css('#toast', 'color'),
  startFocus: css('#style-test', '--start-focus').trim(),
};`;

before(async () => {
  driver = await Driver.start();
  await driver.newSession(binary, ['--automation']);
  await driver.waitFor("return document.documentElement.dataset.ready === '1'");
  await driver.execute(MOUNT, [CONTROLS]);
});

after(async () => {
  await driver?.close();
});

test('the light theme reads its tokens and keeps a screenshot', async () => {
  await setTheme('light');
  const light = await driver.execute(READ);
  assert.deepEqual(light, {
    accent: '#d85b2a',
    accentDeep: '#a83b19',
    bg3: '#f5f6f8',
    bgApp: 'rgb(242, 243, 245)',
    primary: 'rgb(216, 91, 42)',
    primaryText: 'rgb(255, 255, 255)',
    toast: 'rgb(223, 226, 230)',
    toastText: 'rgb(23, 26, 29)',
    startFocus: '#d85b2a',
  });
  await keepScreenshot('ui-styles-light.png');
});

test('the dark theme re-colours through the primitives and keeps a screenshot', async () => {
  await setTheme('dark');
  const dark = await driver.execute(READ);
  assert.deepEqual(dark, {
    accent: '#e5794c', // follows --acc without being re-declared
    accentDeep: '#f2946b',
    bg3: '#22262a',
    bgApp: 'rgb(15, 17, 19)',
    primary: 'rgb(229, 121, 76)',
    primaryText: 'rgb(255, 255, 255)',
    toast: 'rgb(36, 40, 44)', // the dark-only toast rule: --s2
    toastText: 'rgb(240, 242, 244)',
    startFocus: '#e5794c',
  });
  await keepScreenshot('ui-styles-dark.png');
});

test('any other theme value shows the light theme', async () => {
  await setTheme('sepia');
  const other = await driver.execute(READ);
  assert.equal(other.accent, '#d85b2a');
  await setTheme('light');
});

test('modifiers keep their contract', async () => {
  const facts = await driver.execute(`
    const off = document.getElementById('primary-off');
    const pill = document.getElementById('compact-pill');
    const name = pill.querySelector('span');
    const toast = document.getElementById('toast');
    const shortText = toast.textContent;
    toast.textContent = 'Ett mycket långt meddelande '.repeat(30);
    const toastWidth = toast.getBoundingClientRect().width;
    toast.textContent = shortText;
    return {
      offOpacity: getComputedStyle(off).opacity,
      offBackground: getComputedStyle(off).backgroundColor,
      pillWidth: pill.getBoundingClientRect().width,
      nameCut: name.scrollWidth > name.clientWidth,
      nameOverflow: getComputedStyle(name).textOverflow,
      toastShare: toastWidth / window.innerWidth,
      pickerBackground: getComputedStyle(document.querySelector('.workspace-bar-picker')).backgroundColor,
      pickerText: getComputedStyle(document.querySelector('.workspace-bar-picker')).color,
    };`);
  assert.equal(facts.offOpacity, '0.45');
  assert.equal(facts.offBackground, 'rgb(216, 91, 42)');
  assert.ok(facts.pillWidth <= 64, `compact pill is ${facts.pillWidth}px wide`);
  assert.equal(facts.nameCut, true);
  assert.equal(facts.nameOverflow, 'ellipsis');
  assert.ok(facts.toastShare <= 0.7 + 1e-6, `toast covers ${facts.toastShare} of the width`);
  // A select is drawn by the sheet, not by the engine, so its text stays readable in both themes.
  assert.equal(facts.pickerBackground, 'rgb(255, 255, 255)');
  assert.equal(facts.pickerText, 'rgb(23, 26, 29)');
});

test('the dialog layer covers the frame in the dark theme', async () => {
  await setTheme('dark');
  await driver.execute(`
    document.getElementById('style-test').insertAdjacentHTML('beforeend',
      '<div class="modal-overlay" id="overlay"><div class="modal-card"><h3>Ta bort sidan?</h3>' +
      '<p class="modal-note">Det går inte att ångra.</p><div class="modal-actions">' +
      '<button class="btn">Avbryt</button><button class="btn primary">Ta bort</button></div></div></div>');
    return true;`);
  const border = await driver.execute(
    "return getComputedStyle(document.querySelector('#overlay .modal-card')).borderTopColor");
  assert.equal(border, 'rgba(255, 255, 255, 0.55)'); // dialogs keep their translucent white border
  await keepScreenshot('ui-styles-dialog-dark.png');
  await driver.execute("document.getElementById('overlay').remove(); return true;");
  await setTheme('light');
});

// Regression: the gate had no layer of its own and lay under the banner and the dialogs.
test('the version gate lies over every other layer of the window', async () => {
  const top = await driver.execute(`
    const layers = [
      '<div class="app-update" role="status"><span class="app-update-text">Söker efter uppdateringar …</span></div>',
      '<div class="toast">Sparat</div>',
      '<div class="modal-overlay welcome-overlay"><div class="modal-card welcome-sheet">Logga in igen</div></div>',
      '<div class="ai-confirm-overlay"><div class="modal-card">AI</div></div>',
      '<div class="modal-overlay diag-overlay"><div class="modal-card diag-prompt">Pixmora kraschade</div></div>',
    ];
    const gate = '<div class="modal-overlay version-gate" id="gate-test"><div class="modal-card">Uppdatera Pixmora</div></div>';
    const holder = document.createElement('div');
    holder.id = 'layer-test';
    // The gate first in the document, so only its layer can lift it.
    holder.innerHTML = gate + layers.join('');
    document.body.appendChild(holder);
    const probes = [[40, window.innerHeight - 40], [window.innerWidth / 2, window.innerHeight / 2], [window.innerWidth / 2, window.innerHeight - 30]];
    const out = probes.map(([x, y]) => document.elementFromPoint(x, y)?.closest('#gate-test') !== null);
    holder.remove();
    return out;`);
  assert.deepEqual(top, [true, true, true]);
});

test('drawn in software (no GPU under Xvfb), the busy overlay is plain: its blur would be drawn every frame', async () => {
  const style = await driver.execute(`
    const overlay = document.createElement('div');
    overlay.className = 'busy-overlay';
    document.body.appendChild(overlay);
    const css = getComputedStyle(overlay);
    const out = { render: document.documentElement.dataset.render ?? null, blur: css.backdropFilter || css.webkitBackdropFilter, background: css.backgroundColor };
    overlay.remove();
    return out;`);
  assert.equal(style.render, 'software');
  assert.equal(style.blur, 'none');
  // Denser than the blurred form's two thirds, so what lies under it does not show through.
  assert.ok(Number(/rgba\(243, 245, 247, ([0-9.]+)\)/.exec(style.background)?.[1]) > 0.85, style.background);
});

// Regression: WebKit's GPU painting threads drawing through Mesa's software GL crashed the web process
// now and then, and the session went with it.
test('drawn in software, the web process paints on the CPU', () => {
  const { app, web } = driver.processes();
  assert.ok(app, 'no application under the driver');
  assert.ok(web.length > 0, 'no web process under the application');
  for (const { pid } of web) {
    const env = readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0');
    assert.ok(env.includes('WEBKIT_SKIA_ENABLE_CPU_RENDERING=1'), `web process ${pid} paints through GL`);
  }
});

test('the interface and design faces load from the embedded assets', async () => {
  const loads = await driver.executeAsync(`
    const done = arguments[arguments.length - 1];
    const faces = [
      ['normal 400 16px "Schibsted Grotesk"', 'Aa ÅÄÖåäö ĀČŠ'],
      ['normal 700 16px "Schibsted Grotesk"', 'Aa'],
      ['normal 500 16px "Geist Mono"', '0123 Ā'],
      ['normal 400 16px "EB Garamond"', 'Aa'],
      ['italic 400 16px "EB Garamond"', 'Aa'],
      ['normal 400 16px "Noto Serif Display Condensed"', 'Aa'],
      ['italic 400 16px "Playfair Display"', 'Aa'],
      ['italic 400 16px "Instrument Serif"', 'Aa'],
      ['italic 400 16px "Fraunces Soft"', 'Aa'],
      ['normal 400 16px "Bricolage Display"', 'Aa'],
    ];
    Promise.all(faces.map(([font, text]) => document.fonts.load(font, text).then(
      (list) => [font, list.length, list.every((f) => f.status === 'loaded')],
      (err) => [font, -1, String(err)])))
      .then(done);`);
  for (const [font, count, loaded] of loads) {
    assert.ok(count > 0, `${font} matched no face (${loaded})`);
    assert.equal(loaded, true, font);
  }
  // Swedish and Latin-extended letters use both subsets of the interface family.
  const subsets = await driver.execute(`
    return [...document.fonts].filter((f) => f.family.replace(/"/g, '') === 'Schibsted Grotesk')
      .map((f) => f.status);`);
  assert.deepEqual(subsets, ['loaded', 'loaded']);
});

test('the font licences are served at /font-licenses.txt', async () => {
  const res = await driver.executeAsync(`
    const done = arguments[arguments.length - 1];
    fetch('/font-licenses.txt').then(async (r) => done({ ok: r.ok, text: await r.text() }),
      (e) => done({ ok: false, text: String(e) }));`);
  assert.equal(res.ok, true);
  for (const family of ['EB Garamond', 'Noto Serif Display Condensed', 'Playfair Display', 'Instrument Serif',
    'Fraunces Soft', 'Bricolage Display', 'Geist Mono', 'Schibsted Grotesk']) {
    assert.ok(res.text.includes(family), family);
  }
  assert.match(res.text, /SIL OPEN FONT LICENSE Version 1\.1/);
});
