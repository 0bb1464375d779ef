// Figures for the start screen and the templates view in the real application
// (bench/run.sh build start.bench.mjs):
//  1. the start screen with 200 saved templates (100 own, 100 from a pack, each with a
//     thumbnail) beside the 57 built-ins: from showing it to every visible card drawn,
//     to the canvas previews of every filter cached, and a second showing;
//  2. the templates view with 200 own carousel templates: to the first drawn card, to
//     every card in view drawn, and frame times while scrolling the gallery.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { Driver, INVOKE } from '../tests/e2e/webdriver.mjs';

const binary = process.env.PIXMORA_BINARY;
const home = process.env.HOME;
const pct = (xs, p) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor((p / 100) * s.length))];
};
const ms = (v) => `${v.toFixed(1)} ms`;

// A 240 × 300 JPEG thumbnail and a one-page design, made in the page.
const MAKE_TEMPLATE = `
const [n, done] = arguments;
const c = document.createElement('canvas');
c.width = 240; c.height = 300;
const x = c.getContext('2d');
x.fillStyle = 'hsl(' + (n * 37 % 360) + ',55%,55%)'; x.fillRect(0, 0, 240, 300);
x.fillStyle = '#ffffff'; x.font = 'bold 40px sans-serif'; x.fillText(String(n), 20, 80);
const thumb = c.toDataURL('image/jpeg', 0.8);
const canvas = JSON.stringify({ version: '7.4.0', objects: [{ type: 'rect', left: 0, top: 0, width: 1080, height: 1350, fill: '#eeeeee' }], background: '#ffffff' });
done(JSON.stringify({ v: 2, id: 'bench-' + n, title: 'Mall ' + n, kind: 'social', pages: [{ id: 'p' + n, name: 'Sida 1', doc: { w: 1080, h: 1350 }, adjust: {}, canvas, thumbnail: thumb }], activePageId: 'p' + n }));`;

// Resolves with the time from the click to when the named condition first holds, checked every frame.
// (The page's security policy refuses scripts made from strings, so the conditions live here.)
const TIME_UNTIL = `
const [clickSelector, condition] = arguments;
window.__benchDone = undefined;
const done = (value) => { window.__benchDone = value; };
const inView = (selector, test) => {
  const view = { top: 0, bottom: innerHeight };
  const cards = [...document.querySelectorAll(selector)].filter((el) => { const r = el.getBoundingClientRect(); return r.bottom > view.top && r.top < view.bottom; });
  return cards.length > 0 && cards.every(test);
};
const conditions = {
  startVisible: () => !!document.querySelector('[data-lists-loaded]') && conditions.startDrawn(),
  startDrawn: () => inView('[data-built-in], [data-saved-template]', (el) =>
    [...el.querySelectorAll('img')].every((i) => i.complete && i.naturalWidth > 0) && !el.querySelector('[data-preview-state="loading"]')),
  previewsCached: () => [...document.querySelectorAll('[data-preview-state]')].every((p) => p.dataset.previewState === 'ready'),
  firstTemplateCard: () => !!document.querySelector('.templates-grid [data-sample-state="ready"]'),
  templateCardsInView: () => inView('.templates-grid .templates-card', (el) => !!el.querySelector('[data-sample-state="ready"]')),
};
const ready = conditions[condition];
const start = performance.now();
document.querySelector(clickSelector).click();
const check = () => {
  if (ready()) return done(performance.now() - start);
  if (performance.now() - start > 25000) {
    const states = {};
    for (const c of document.querySelectorAll('[data-sample-state]')) states[c.dataset.sampleState] = (states[c.dataset.state] || 0) + 1;
    return done({ unfinished: condition, states });
  }
  requestAnimationFrame(check);
};
requestAnimationFrame(check);
return true;`;

// Frame times while the templates gallery scrolls 60 px a frame (at most 240 frames or 20 s).
const SCROLL_FRAMES = `
const done = arguments[0];
const gallery = document.querySelector('.templates-gallery');
const times = [];
let last = performance.now();
const begin = performance.now();
let step = 0;
const tick = (now) => {
  times.push(now - last);
  last = now;
  gallery.scrollTop += 60;
  if (++step < 240 && now - begin < 20000 && gallery.scrollTop + gallery.clientHeight < gallery.scrollHeight) requestAnimationFrame(tick);
  else done(times.slice(1));
};
requestAnimationFrame(tick);`;
const SETTLED = 'const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));';

// The click and the frame-by-frame check run in the page on their own; the driver only polls the result,
// so no pending driver script holds back the page's observers.
async function timeUntil(driver, selector, condition) {
  await driver.execute(TIME_UNTIL, [selector, condition]);
  for (;;) {
    const value = await driver.execute('return window.__benchDone;');
    if (value !== undefined && value !== null) return value;
    await new Promise((r) => setTimeout(r, 25));
  }
}

async function main() {
  mkdirSync(home, { recursive: true });
  const driver = await Driver.start({ ...process.env, PIXMORA_LANG: 'sv' });
  await driver.newSession(binary, ['--automation']);
  await driver.waitFor("return document.documentElement.dataset.ready === '1' && !!window.__pixmoraAutomation");

  const away = async () => {
    await driver.execute("document.querySelector('.rail-item[data-view=\"bilder\"]').click()");
    await driver.waitFor("return document.querySelector('main').dataset.view === 'bilder'");
  };
  // The templates view first: the packs imported below would list their templates above its gallery.
  // 200 own carousel templates in local storage, then the templates view.
  await driver.execute(`
    const looks = ['magazine', 'calm', 'statement', 'soft-photo', 'mono', 'warm'];
    const list = Array.from({ length: 200 }, (_, n) => ({ id: 'egen-' + n, name: 'Egen ' + n, styleId: looks[n % 6], colors: ['#f2eee6', '#1c1b19', '#' + (0x400000 + n * 0x10305).toString(16).slice(-6)], headingFont: 'Instrument Serif', bodyFont: 'Schibsted Grotesk', custom: true, note: '' }));
    localStorage.setItem('pixmora.carouselTemplates.v1', JSON.stringify(list));`);
  await away();
  const firstCard = await timeUntil(driver, '.rail-item[data-view="mallar"]', 'firstTemplateCard');
  await away();
  const allInView = await timeUntil(driver, '.rail-item[data-view="mallar"]', 'templateCardsInView');
  const frames = await driver.executeAsync(SCROLL_FRAMES);
  // Floors for the frame times: frames with nothing moving, and the same scroll again over the cards drawn meanwhile.
  const idleFrames = await driver.executeAsync(`
    const done = arguments[0];
    const times = [];
    let last = performance.now();
    const tick = (now) => {
      times.push(now - last);
      last = now;
      if (times.length < 61) requestAnimationFrame(tick);
      else done(times.slice(1));
    };
    requestAnimationFrame(tick);`);
  await driver.waitFor(
    "const g = document.querySelector('.templates-gallery'); return [...g.querySelectorAll('.templates-card')].filter((c) => c.offsetTop < g.scrollTop + g.clientHeight).every((c) => !!c.querySelector('[data-sample-state=\"ready\"]'));",
    { timeoutMs: 180_000 },
  );
  await driver.execute("document.querySelector('.templates-gallery').scrollTop = 0; return true;");
  await driver.executeAsync(SETTLED);
  const framesAgain = await driver.executeAsync(SCROLL_FRAMES);
  // 100 own templates through template_save, 100 in one pack.
  const pack = join(home, 'bench-pack');
  mkdirSync(pack, { recursive: true });
  const entries = [];
  for (let n = 0; n < 100; n++) {
    const own = await driver.executeAsync(MAKE_TEMPLATE, [n]);
    const saved = await driver.executeAsync(INVOKE, ['template_save', { name: `Egen ${n}`, json: own }]);
    if (!saved.ok) throw new Error(JSON.stringify(saved.body));
    const packed = JSON.parse(await driver.executeAsync(MAKE_TEMPLATE, [100 + n]));
    packed.pages[0].canvas = JSON.stringify({ version: '7.4.0', objects: [], background: '#ffffff' });
    writeFileSync(join(pack, `t${n}.json`), JSON.stringify(packed));
    entries.push({ id: `t${n}`, file: `t${n}.json` });
  }
  writeFileSync(join(pack, 'manifest.json'), JSON.stringify({ format: 'pixmora-template-pack', version: 1, id: 'bench', name: 'Bench', templates: entries }));
  const imported = await driver.executeAsync(INVOKE, ['template_import_pack', { path: pack }]);
  if (!imported.ok) throw new Error(JSON.stringify(imported.body));

  await away();
  const first = await timeUntil(driver, '.rail-item[data-view="start"]', 'startVisible');
  const saved = await driver.execute("return document.querySelectorAll('[data-saved-template]').length");
  const load = (await import('node:fs')).readFileSync('/proc/loadavg', 'utf8').split(' ')[0];
  // The canvas previews of every filter: each filter's shown until all its previews are drawn.
  let cached = first;
  for (const filter of ['carousel', 'instagram', 'reels', 'slides']) {
    cached += await timeUntil(driver, `[data-filter="${filter}"]`, 'previewsCached');
  }
  await driver.execute("document.querySelector('[data-filter=\"carousel\"]').click()");
  await away();
  const again = await timeUntil(driver, '.rail-item[data-view="start"]', 'startDrawn');
  await away();
  const againFresh = await timeUntil(driver, '.rail-item[data-view="start"]', 'startVisible');

  await driver.close();
  for (const [name, value] of Object.entries({ first, again, againFresh, firstCard, allInView })) if (typeof value !== 'number') throw new Error(`${name}: ${JSON.stringify(value)}`);

  console.log(`machine load average during the run: ${load} on ${(await import('node:os')).cpus().length} cores`);
  console.log(`start screen, ${saved} saved templates shown (+100 in a pack) beside 57 built-ins:`);
  console.log(`  first showing to every visible card drawn: ${ms(first)} (goal < 1000 ms)`);
  console.log(`  to the canvas previews of all filters cached: ${ms(cached)}`);
  console.log(`  second showing to every visible card drawn (from the lists kept since the last showing): ${ms(again)} (goal < 150 ms)`);
  console.log(`  second showing to every visible card drawn from the lists read again: ${ms(againFresh)}`);
  console.log('templates view, 200 own carousel templates:');
  console.log(`  to the first drawn card: ${ms(firstCard)} (goal < 500 ms)`);
  console.log(`  to every card in view drawn: ${ms(allInView)}`);
  console.log(`  scrolling, ${frames.length} frames: median ${ms(pct(frames, 50))}, p95 ${ms(pct(frames, 95))}, max ${ms(Math.max(...frames))} (goal p95 < 20 ms)`);
  console.log(`  floor: ${idleFrames.length} frames with nothing moving: median ${ms(pct(idleFrames, 50))}, p95 ${ms(pct(idleFrames, 95))}`);
  console.log(`  floor: the same scroll again, its cards drawn: ${framesAgain.length} frames, median ${ms(pct(framesAgain, 50))}, p95 ${ms(pct(framesAgain, 95))}`);
}

main().catch((err) => {
  console.error(err);
  process.exit(1);
});
