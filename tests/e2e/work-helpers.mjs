// What the carousel work view's end-to-end files share: PNG files made here,
// the page's automation road, and the pasted and dropped inputs.
import { writeFileSync } from 'node:fs';
import { png as encodePng } from './png.mjs';
import { Driver } from './webdriver.mjs';

export const SETTLED = 'const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));';

/** A PNG of two colour bands; with `transparentPixel` it is RGBA with one see-through pixel. */
export function png(width, height, [r, g, b], { transparentPixel = false } = {}) {
  return encodePng(
    width,
    height,
    (x, y) => {
      const shade = y < height / 2 ? 1 : 0.6;
      return [r * shade, g * shade, b * shade, x === 0 && y === 0 ? 0 : 255];
    },
    transparentPixel,
  );
}

export function writePng(path, ...args) {
  writeFileSync(path, png(...args));
  return path;
}

export async function startApp(lang) {
  const driver = await Driver.start({ ...process.env, PIXMORA_LANG: lang });
  await driver.newSession(process.env.PIXMORA_BINARY, ['--automation']);
  await driver.waitFor("return document.documentElement.dataset.ready === '1' && !!window.__pixmoraAutomation");
  return driver;
}

/** Runs an async function in the page with the automation object and the work test hook. */
export async function inPage(driver, body, ...args) {
  const script = `
const done = arguments[arguments.length - 1];
const args = Array.prototype.slice.call(arguments, 0, -1);
const A = window.__pixmoraAutomation;
A.work().then((W) => (${body})(A, W, ...args)).then((value) => done({ value }), (e) => done({ error: String((e && e.message) || e) }));`;
  const answer = await driver.executeAsync(script, args);
  if (answer.error !== undefined) throw new Error(answer.error);
  return answer.value;
}

export async function showWork(driver) {
  await driver.execute("document.querySelector('.rail-item[data-view=\"work\"]').click()");
  await driver.waitFor("return !!document.querySelector('.work') && document.querySelector('main').dataset.view === 'work'", { timeoutMs: 30_000 });
}

/** A paste into an element, as the clipboard would deliver it. */
export async function pasteText(driver, selector, text) {
  await driver.execute(
    `const [selector, text] = arguments;
     const el = document.querySelector(selector);
     el.focus();
     const data = new DataTransfer();
     data.setData('text/plain', text);
     el.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));`,
    [selector, text],
  );
}

/** Every tile drawn by its page canvas. */
export async function tilesReady(driver, n) {
  await driver.waitFor(
    `const tiles = document.querySelectorAll('.work-tile-slot');
     return tiles.length === ${n} && [...tiles].every((t) => t.querySelector('.page-card-canvas')?.dataset.state === 'ready');`,
    { timeoutMs: 30_000 },
  );
  await driver.executeAsync(SETTLED);
}

export const work = (driver) => driver.execute('const w = window.__pixmoraAutomation.store.getState().work; return JSON.parse(JSON.stringify({ ...w, past: w.past.length, futurePages: w.futurePages.length }));');

export const SLEEP_TEXT = [
  '1',
  'Varför sömn spelar roll',
  'Kroppen reparerar sig på natten.',
  '2',
  'Gå och lägg dig tidigt',
  'Samma tid varje kväll, också på helgen.',
  '3',
  'Skärmfritt',
  'En timme före sänggåendet gör underverk för sömnkvaliteten och humöret nästa dag.',
  '4',
  'Morgonljus',
  'Gå ut en stund på morgonen.',
].join('\n');

// A page long enough that no size fits it on the page.
export const LONG_PAGE = `Sömnhygien i vardagen\n${'Ett sovrum som är svalt, mörkt och tyst hjälper kroppen att varva ned, och en fast rutin med samma sänggående varje kväll gör det lättare att somna och att vakna utvilad. '.repeat(9)}`;

export const LONG_PAGE_EN = `Sleep habits, day by day\n${'A bedroom that is cool, dark and quiet helps the body wind down, and a fixed routine with the same bedtime every evening makes it easier to fall asleep and to wake up rested. '.repeat(9)}`;
