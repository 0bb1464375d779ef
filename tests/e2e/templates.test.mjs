// The templates view in the real application: a template pack made here is
// imported through the private-packs section and its templates are listed; a
// built-in saved as an own template; screenshots in both themes and languages.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { Driver } from './webdriver.mjs';

const binary = process.env.PIXMORA_BINARY;
const artifacts = process.env.PIXMORA_E2E_ARTIFACTS;
const home = process.env.HOME;
const SETTLED = 'const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));';
const TINY_PNG = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=';

let driver;
after(() => driver?.close());

async function start(lang) {
  driver = await Driver.start({ ...process.env, PIXMORA_LANG: lang });
  await driver.newSession(binary, ['--automation']);
  await driver.waitFor("return document.documentElement.dataset.ready === '1' && !!window.__pixmoraAutomation");
  await driver.execute("document.querySelector('.rail-item[data-view=\"mallar\"]').click()");
  await driver.waitFor("return !!document.querySelector('.templates-view') && !!document.querySelector('.templates-card')");
}

async function screenshot(name, theme) {
  await driver.execute(`window.__pixmoraAutomation.store.getState().setTheme('${theme}')`);
  await driver.waitFor("return document.querySelector('.templates-panel .page-card-canvas')?.dataset.state === 'ready' && [...document.querySelectorAll('.templates-card [data-sample-state]')].slice(0, 4).every((c) => c.dataset.sampleState === 'ready')", { timeoutMs: 30_000 });
  await driver.executeAsync(SETTLED);
  writeFileSync(join(artifacts, name), Buffer.from(await driver.screenshot(), 'base64'));
}

function writePack(dir) {
  mkdirSync(dir, { recursive: true });
  const templates = ['Omslag', 'Lista'].map((name, i) => {
    const canvas = JSON.stringify({ version: '7.4.0', objects: [{ type: 'image', left: 0, top: 0, src: TINY_PNG }], background: '#ffffff' });
    const doc = { v: 2, id: `pack-${i}`, title: name, kind: 'social', pages: [{ id: `p${i}`, name: 'Sida 1', doc: { w: 1080, h: 1350 }, canvas, thumbnail: TINY_PNG }], activePageId: `p${i}` };
    writeFileSync(join(dir, `t${i}.json`), JSON.stringify(doc));
    return { id: `t${i}`, file: `t${i}.json` };
  });
  writeFileSync(join(dir, 'manifest.json'), JSON.stringify({ format: 'pixmora-template-pack', version: 1, id: 'studio', name: 'Studiopaket', templates }));
}

test('the templates view in both languages and themes', async () => {
  for (const lang of ['sv', 'en']) {
    await start(lang);
    for (const theme of ['light', 'dark']) await screenshot(`templates-${lang}-${theme}.png`, theme);
    await driver.close();
    driver = null;
  }
});

test('a pack imported through the section lists its templates, and a built-in saved as own is counted', async () => {
  await start('en');
  const pack = join(home, 'Studiopaket');
  writePack(pack);
  await driver.executeAsync(`const [path, done] = arguments; window.__pixmoraAutomation.templates.packs.getState().importFolder(path).then(() => done(true));`, [pack]);
  await driver.waitFor("return document.querySelectorAll('[data-pack-template]').length === 2");
  const cards = await driver.execute("return [...document.querySelectorAll('[data-pack-template]')].map((c) => c.textContent)");
  assert.deepEqual(cards, ['OmslagStudiopaket · 1 original page', 'ListaStudiopaket · 1 original page']);
  assert.equal(await driver.execute("return document.querySelector('[data-pack-error]')"), null);

  // A second import of the same pack is refused with the pack's sentence, shown in the section.
  await driver.executeAsync(`const [path, done] = arguments; window.__pixmoraAutomation.templates.packs.getState().importFolder(path).then(() => done(true));`, [pack]);
  await driver.waitFor("return !!document.querySelector('[data-pack-error]')");

  const before = await driver.execute("return document.querySelector('[data-templates-count]').textContent");
  assert.match(before, /· 0 custom$/);
  await driver.execute("document.querySelector('[data-templates-save]').click()");
  await driver.waitFor("return /· 1 custom$/.test(document.querySelector('[data-templates-count]').textContent)");
  assert.equal(await driver.execute("return document.querySelector('.templates-card.on .templates-mark')?.textContent"), 'Custom');
  await screenshot('templates-with-pack-en-light.png', 'light');

  // Forty own templates: the view's first frame has a screenful of cards, the rest join after it.
  await driver.execute(`
    const own = Array.from({ length: 40 }, (_, n) => ({ id: 'own-' + n, name: 'Own ' + n, styleId: 'calm', colors: ['#f2eee6', '#1c1b19', '#b0412a'], headingFont: 'Instrument Serif', bodyFont: 'Schibsted Grotesk', custom: true, note: '' }));
    localStorage.setItem('pixmora.carouselTemplates.v1', JSON.stringify(own));
    document.querySelector('.rail-item[data-view="bilder"]').click();`);
  // The images view's code may still be loading: the templates view stays until it has gone, and reads its list anew.
  await driver.waitFor("return document.querySelector('main').dataset.view === 'bilder' && !document.querySelector('.templates-view')");
  const firstFrame = await driver.executeAsync(`
    const done = arguments[0];
    document.querySelector('.rail-item[data-view="mallar"]').click();
    Promise.resolve().then(() => Promise.resolve()).then(() => done(document.querySelectorAll('.templates-card').length));`);
  assert.ok(firstFrame > 0 && firstFrame < 40, `cards in the first frame: ${firstFrame}`);
  await driver.waitFor("return [...document.querySelectorAll('.templates-card')].filter((c) => /^Own \\d+/.test(c.textContent)).length === 40", { timeoutMs: 30_000 }).catch(async (e) => {
    const seen = await driver.execute(`const cards = [...document.querySelectorAll('.templates-card')];
      return { cards: cards.length, own: cards.filter((c) => /^Own \\d+/.test(c.textContent)).length,
               states: cards.slice(0, 8).map((c) => c.querySelector('[data-sample-state]')?.dataset.sampleState ?? null) }`);
    throw new Error(`${e.message}: ${JSON.stringify(seen)}`);
  });
});
