// The export view in the real application: each page with the file name it will
// get, the file count, the choice between the open design and the carousel text,
// the hand-over to the editor's export tab; screenshots in both themes and languages.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { Driver } from './webdriver.mjs';
import { THREE_PAGES, keep, openDesign } from './editor-helpers.mjs';

const binary = process.env.PIXMORA_BINARY;
const drivers = [];

async function start(lang) {
  const driver = await Driver.start({ ...process.env, PIXMORA_LANG: lang });
  drivers.push(driver);
  await driver.newSession(binary, ['--automation']);
  await driver.waitFor("return document.documentElement.dataset.ready === '1' && !!window.__pixmoraAutomation");
  return driver;
}

after(async () => {
  for (const d of drivers) await d.close();
});

const store = (expr) => `const s = window.__pixmoraAutomation.store.getState(); return ${expr};`;

async function showExportView(driver) {
  await driver.execute(store("(s.setView('export'), true)"));
  await driver.waitFor("return document.querySelectorAll('.export-page .page-card-canvas[data-state=\"ready\"]').length === 3");
}

async function screenshots(driver, lang) {
  for (const theme of ['light', 'dark']) {
    await driver.execute(store(`(s.setTheme('${theme}'), true)`));
    await keep(driver, `export-view-${lang}-${theme}.png`);
  }
  await driver.execute(store("(s.setTheme('light'), true)"));
}

test('the export view of an open design names every page under the first preset and hands over to the export tab', async () => {
  const driver = await start('sv');
  const design = { ...structuredClone(THREE_PAGES), title: 'Vår kampanj' };
  await openDesign(driver, design, { mode: 'design' });
  await driver.execute(store("(() => { for (const id of [...s.selectedIds]) s.toggleSelected(id); s.toggleSelected('ig-post'); s.toggleSelected('web'); return true; })()"));
  await showExportView(driver);
  const captions = await driver.execute("return [...document.querySelectorAll('.export-page figcaption')].map((c) => c.textContent)");
  assert.deepEqual(captions, ['01 var-kampanj-01-ig.jpg +1', '02 var-kampanj-02-ig.jpg +1', '03 var-kampanj-03-ig.jpg +1']);
  assert.equal(await driver.execute("return document.querySelector('.export-summary strong').textContent"), '6 filer');
  assert.equal(await driver.execute("return document.querySelector('.export-summary span').textContent"), '3 sidor × 2 format');
  // With carousel text written as well, the view offers both; the work's pages come from its look.
  await driver.execute(store("(s.commitPages(['Rubrik ett\\nBrödtext', 'Rubrik två\\nMer text']), true)"));
  await driver.waitFor("return document.querySelectorAll('.export-choice .chip').length === 2");
  await screenshots(driver, 'sv');
  await driver.execute("document.querySelectorAll('.export-choice .chip')[1].click()");
  await driver.waitFor("return document.querySelector('.export-view').dataset.exportSource === 'work'");
  await driver.execute("document.querySelectorAll('.export-choice .chip')[0].click()");
  await driver.waitFor("return document.querySelector('.export-view').dataset.exportSource === 'design'");
  await driver.execute("document.querySelector('.export-go').click()");
  await driver.waitFor("return document.querySelector('main').dataset.view === 'editor' && !!document.querySelector('.inspector-tab.on[data-tab=\"export\"]')");
});

test('in English, with no preset chosen, the pages say so and the button waits', async () => {
  const driver = await start('en');
  await openDesign(driver, structuredClone(THREE_PAGES), { mode: 'design' });
  await driver.execute(store("(() => { for (const id of [...s.selectedIds]) s.toggleSelected(id); return true; })()"));
  await showExportView(driver);
  assert.equal(await driver.execute("return document.querySelector('.export-page figcaption').textContent"), '01 No format chosen');
  assert.equal(await driver.execute("return document.querySelector('.export-go').disabled"), true);
  await driver.execute(store("(s.toggleSelected('ig-feed'), true)"));
  await driver.waitFor("return document.querySelector('.export-go').textContent === 'Export 3 files'");
  await screenshots(driver, 'en');
});
