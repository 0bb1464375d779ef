// Typing into a row of the carousel work view in the real application: the
// typed page's tile draws the new text onto the canvas it already has (its
// text wrapping onto more lines, its size fitted again), the other tiles are
// not drawn again, and the tile then holds the very pixels a fresh load of
// the page draws.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { inPage, showWork, startApp, tilesReady } from './work-helpers.mjs';

let driver;

after(async () => {
  await driver?.close();
});

const PAGES = [
  'Varför sömn spelar roll\nKroppen reparerar sig på natten.',
  'Gå och lägg dig tidigt\nSamma tid varje kväll.',
  'Skärmfritt\nEn timme före sömnen.',
];

// Every tile's count of drawings and its canvas; its pixels are kept in the page under \`name\`,
// and with \`against\` the largest difference of any channel from those kept under it.
const TILES = `const [name, against] = arguments;
const kept = (window.__tiles ??= {});
kept[name] = [];
return [...document.querySelectorAll('.work-tile-slot')].map((slot, i) => {
  const card = slot.querySelector('.page-card-canvas');
  const c = card.querySelector('canvas.lower-canvas');
  const pixels = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
  kept[name].push(pixels);
  let diff = null;
  if (against) {
    const other = kept[against][i];
    diff = other.length === pixels.length ? 0 : Infinity;
    for (let k = 0; k < pixels.length && diff < Infinity; k++) diff = Math.max(diff, Math.abs(pixels[k] - other[k]));
  }
  return { drawn: card.dataset.drawn, canvas: c, size: [c.width, c.height], diff };
});`;

test('a typed row is drawn onto its tile alone, as a fresh load draws it', async () => {
  driver = await startApp('sv');
  await showWork(driver);
  await inPage(driver, async (A, W, texts) => {
    const s = A.store.getState();
    s.commitWork({ pages: texts, pageImages: texts.map(() => null), image: null, spareImages: [], cur: 0, rawMode: false });
    s.patchWork({ templateId: 'magazine', styleId: 'magazine', zoom: 'liten' });
  }, PAGES);
  await tilesReady(driver, 3);
  const before = await driver.execute(TILES, ['before']);

  // Key by key, as a person types: the heading grows past its line and its box.
  const added = ' och varför den gör det varje natt';
  await driver.execute(`
    const area = document.querySelector('.work-row[data-index="1"] textarea');
    const setter = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set;
    const [heading, rest] = area.value.split('\\n');
    area.focus();
    for (const key of [...arguments[0]]) {
      setter.call(area, area.value.split('\\n')[0] + key + '\\n' + rest);
      area.dispatchEvent(new Event('input', { bubbles: true }));
    }`, [added]);
  await driver.waitFor(`const w = window.__pixmoraAutomation.store.getState().work; return w.pages[1].startsWith('Gå och lägg dig tidigt${added}')`);
  await tilesReady(driver, 3);
  const typed = await driver.execute(TILES, ['typed', 'before']);
  assert.deepEqual(typed.map((t, i) => t.drawn === before[i].drawn), [true, false, true], 'only the typed page was drawn again');
  assert.deepEqual(typed[1].canvas, before[1].canvas, 'onto the canvas it had');
  assert.ok(typed[1].diff > 0, 'the tile shows the new text');

  // Leaving the view and coming back loads every tile from its page text.
  await driver.execute("document.querySelector('.rail-item[data-view=\"start\"]').click()");
  await driver.waitFor("return document.querySelector('main').dataset.view === 'start'");
  await showWork(driver);
  await tilesReady(driver, 3);
  const fresh = await driver.execute(TILES, ['fresh', 'typed']);
  assert.notDeepEqual(fresh[1].canvas, typed[1].canvas);
  assert.deepEqual(fresh.map((t) => t.size), typed.map((t) => t.size));
  // Every channel within 2 of a fresh load (measured 0 here; an antialiased edge may round another way).
  for (const [i, t] of fresh.entries()) assert.ok(t.diff <= 2, `tile ${i + 1} differs from a fresh load by ${t.diff}`);
});
