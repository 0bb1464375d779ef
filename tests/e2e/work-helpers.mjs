// What the carousel work view's end-to-end files share: PNG files made here,
// the page's automation road, and the pasted and dropped inputs.
import { writeFileSync } from 'node:fs';
import { deflateSync } from 'node:zlib';
import { Driver } from './webdriver.mjs';

export const SETTLED = 'const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));';

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc(buf) {
  let c = 0xffffffff;
  for (const byte of buf) c = CRC_TABLE[(c ^ byte) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, body) {
  const len = Buffer.alloc(4);
  len.writeUInt32BE(body.length);
  const tb = Buffer.concat([Buffer.from(type), body]);
  const sum = Buffer.alloc(4);
  sum.writeUInt32BE(crc(tb));
  return Buffer.concat([len, tb, sum]);
}

/** A PNG of two colour bands; with `transparentPixel` it is RGBA with one see-through pixel. */
export function png(width, height, [r, g, b], { transparentPixel = false } = {}) {
  const channels = transparentPixel ? 4 : 3;
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr.set([8, transparentPixel ? 6 : 2, 0, 0, 0], 8);
  const rows = [];
  for (let y = 0; y < height; y++) {
    const row = Buffer.alloc(1 + width * channels);
    const shade = y < height / 2 ? 1 : 0.6;
    for (let x = 0; x < width; x++) {
      const at = 1 + x * channels;
      row[at] = r * shade;
      row[at + 1] = g * shade;
      row[at + 2] = b * shade;
      if (channels === 4) row[at + 3] = x === 0 && y === 0 ? 0 : 255;
    }
    rows.push(row);
  }
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', ihdr),
    chunk('IDAT', deflateSync(Buffer.concat(rows))),
    chunk('IEND', Buffer.alloc(0)),
  ]);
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
