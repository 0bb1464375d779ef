// Figures for the canvas editor in the real application (bench/run.sh build editor.bench.mjs):
//  1. a 30-page 1080 × 1350 design (a 2700 px photo and six text boxes a page, about
//     60 MB of images) from open_project's answer to its first page shown (the series
//     workspace's first drawn card; the live page ready apart), the large images
//     left in the file (the editor's road), every image as bytes beside the text, and inline
//     as base64;
//  2. dragging one object over 200 and 500 user objects with snapping: frame times,
//     beside dragging it alone on the page;
//  3. 10 pages to one PDF, one PowerPoint and ig-post JPEGs against rendering them to PNG alone,
//     and alone under the busy overlay the exports show (its blur is drawn again every frame).
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { Driver, INVOKE } from '../tests/e2e/webdriver.mjs';

const binary = process.env.PIXMORA_BINARY;
const home = process.env.HOME;
// PIXMORA_BENCH_PARTS=open,drag,exports runs only the named parts (all by default).
const only = (process.env.PIXMORA_BENCH_PARTS ?? 'open,drag,exports').split(',');
const ed = (expr) => `const e = window.__pixmoraAutomation.editor; return ${expr};`;
const pct = (xs, p) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor((p / 100) * s.length))];
};
const median = (xs) => pct(xs, 50);
const ms = (v) => `${v.toFixed(1)} ms`;

// Builds a design in the page: `pages` pages, each with a photo of `photo` px on the long
// side (distinct pixels, JPEG 0.9) and six text boxes, or `objects` rectangles instead.
const MAKE_DESIGN = `
const [pages, photo, objects, done] = arguments;
(async () => {
  const doc = { v: 2, id: 'bench-' + pages + '-' + objects, title: 'Bench', kind: pages > 1 ? 'social' : 'image', pages: [], activePageId: '' };
  let bytes = 0;
  for (let p = 0; p < pages; p++) {
    const list = [];
    if (photo) {
      const c = document.createElement('canvas');
      c.width = photo; c.height = Math.round(photo * 2 / 3);
      const x = c.getContext('2d');
      const g = x.createLinearGradient(0, 0, c.width, c.height);
      g.addColorStop(0, 'hsl(' + (p * 37 % 360) + ',60%,55%)'); g.addColorStop(1, 'hsl(' + (p * 71 % 360) + ',50%,30%)');
      x.fillStyle = g; x.fillRect(0, 0, c.width, c.height);
      const img = x.getImageData(0, 0, c.width, c.height);
      let seed = p * 7919 + 1;
      for (let i = 0; i < img.data.length; i += 4) { seed = (seed * 1103515245 + 12345) >>> 0; const n = (seed >>> 24) - 128; img.data[i] += n >> 1; img.data[i + 1] += n >> 2; img.data[i + 2] += n >> 1; }
      x.putImageData(img, 0, 0);
      const src = c.toDataURL('image/jpeg', 0.9);
      bytes += src.length * 0.75;
      list.push({ type: 'Image', left: 0, top: 0, width: c.width, height: c.height, scaleX: 1350 / c.height, scaleY: 1350 / c.height, src, crossOrigin: 'anonymous', pxmId: 'photo' + p });
      for (let t = 0; t < 6; t++) list.push({ type: 'Textbox', left: 80, top: 120 + t * 190, width: 920, text: 'Rubrik ' + (p + 1) + ' · rad ' + (t + 1) + ' med åäö', fontSize: t ? 40 : 84, fontFamily: 'Schibsted Grotesk', fontWeight: t ? 400 : 700, fill: '#ffffff', pxmRole: t ? 'body' : 'heading', pxmId: 't' + p + '-' + t });
    }
    for (let o = 0; o < objects; o++) {
      list.push({ type: 'Rect', left: (o * 53) % 1000, top: (o * 97) % 1280, width: 40 + (o % 5) * 12, height: 30 + (o % 7) * 9, fill: 'hsl(' + (o * 13 % 360) + ',55%,55%)', pxmId: 'r' + o });
    }
    const id = 'page-' + p;
    doc.pages.push({ id, name: 'Sida ' + (p + 1), doc: { w: 1080, h: 1350 }, canvas: JSON.stringify({ version: '7.4.0', background: '#ffffff', objects: list }) });
  }
  doc.activePageId = doc.pages[0].id;
  done({ json: JSON.stringify(doc), bytes });
})().catch((e) => done(String(e)));`;

// Runs an async script in the page without holding a WebDriver request open: the
// result lands in a global that is polled (a loaded machine can take minutes).
async function inPage(driver, script, args) {
  await driver.execute(
    `const args = arguments; window.__bench = undefined; new Promise((done) => { (function () { ${script} }).apply(null, [...args, done]); }).then((r) => (window.__bench = { r }), (e) => (window.__bench = { r: String(e) }));`,
    args,
  );
  await driver.waitFor('return window.__bench !== undefined', { timeoutMs: 900_000 });
  return driver.execute('return window.__bench.r');
}

// The road of an opened file: open_project's answer, then the store as the routing sets it.
// "held" is the editor's road (the text and small images, the large ones left in the file and
// loaded by URL when a page draws); "parts" the text, then every image as bytes, made into object
// URLs; "inline" the text with every image inline as base64, as open_project answers other callers.
const OPEN_AND_TIME = `
const [path, road, done] = arguments;
(async () => {
  const t0 = performance.now();
  let opened;
  let tRead = t0;
  if (road !== 'inline') {
    const parts = await window.__pixmoraAutomation.invoke('open_project', { path }, { headers: { 'x-pixmora-answer': road }, blob: true });
    tRead = performance.now();
    opened = await window.__pixmoraAutomation.project.designFromParts(parts);
  } else {
    const r = await fetch('ipc://localhost/open_project', { method: 'POST', headers: { 'Content-Type': 'text/plain;charset=UTF-8' }, body: JSON.stringify({ path }) });
    const json = JSON.parse(await r.text());
    tRead = performance.now();
    opened = { json, size: json.length };
  }
  const t1 = performance.now();
  const before = window.__pixmoraAutomation.editor?.operations.sessionId ?? null;
  const s = window.__pixmoraAutomation.store.getState();
  s.setEditorMode(null);
  s.setProject(path, opened.json);
  s.setEditor({ originalPath: path, previewPath: path + '#' + t1, width: 1080, height: 1350, previewWidth: 1080, previewHeight: 1350, sizeBytes: opened.size, hasAlpha: false, cacheDoc: false });
  s.setView('editor');
  // The first page shown: a drawn card of the series workspace where it opens over the
  // canvas (series and presentations), else the live page; the live page ready is timed
  // apart. Both are read at the frame that follows them.
  let shown = null;
  let ready = null;
  await new Promise((resolve) => {
    const tick = () => {
      const e = window.__pixmoraAutomation.editor;
      const now = performance.now();
      if (e && e.operations.sessionId !== before) {
        const root = document.querySelector('.editor[data-session="' + e.operations.sessionId + '"]');
        if (shown === null && root?.querySelector('.page-card-canvas[data-drawn]')) shown = now;
        if (ready === null && e.state().ready) {
          ready = now;
          if (shown === null && !['social', 'presentation'].includes(e.state().kind)) shown = now;
        }
      }
      if (shown !== null && ready !== null) resolve();
      else requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
  });
  done({ openProject: tRead - t0, read: t1 - tRead, editor: shown - t1, ready: ready - t1 });
})().catch((e) => done(String(e)));`;

async function openPlain(driver, json, previewPath) {
  await driver.execute(`
    const [json, previewPath] = arguments;
    const s = window.__pixmoraAutomation.store.getState();
    s.setEditorMode('design'); s.setProject(null, json);
    s.setEditor({ originalPath: 'Bench', previewPath, width: 1080, height: 1350, previewWidth: 1080, previewHeight: 1350, sizeBytes: 0, hasAlpha: false, cacheDoc: true });
    s.setView('editor');`, [json, previewPath]);
  await driver.waitFor(`const e = window.__pixmoraAutomation.editor; return !!e && e.state().ready && window.__pixmoraAutomation.store.getState().editor.previewPath === ${JSON.stringify(previewPath)}`);
  await driver.execute("document.querySelector('.series-fine-tune')?.click(); return true");
  await driver.waitFor("return !document.querySelector('.series-workspace')");
}

// One object dragged across the page a frame at a time. Answers the frame times and
// the script's own work per frame: the move (hit test, snapping, guides) and the
// canvas library's drawing of the frame, without the web view's compositing.
// `grab` 'body' takes the object by its centre: once it is selected, the point near its corner
// is its resize handle.
const DRAG = `
const [frames, grab, done] = arguments;
const e = window.__pixmoraAutomation.editor;
const canvas = e.operations.canvas();
e.run('selectToolMove');
const target = canvas.getObjects().find((o) => !o.pxmKind);
const start = grab === 'body' ? target.getCenterPoint() : { x: target.left + 5, y: target.top + 5 };
let drawing = 0;
const renderAll = canvas.renderAll.bind(canvas);
canvas.renderAll = () => { const t = performance.now(); renderAll(); drawing += performance.now() - t; };
e.pointer('down', start.x, start.y);
const times = [];
const work = [];
let last = performance.now();
let moved = 0;
let i = 0;
const step = () => {
  const now = performance.now();
  if (i > 0) { times.push(now - last); work.push(moved + drawing); }
  last = now;
  drawing = 0;
  if (i++ >= frames) { e.pointer('up', start.x + frames * 3, start.y + frames * 2); canvas.renderAll = renderAll; done({ times, work }); return; }
  const t = performance.now();
  e.pointer('move', start.x + i * 3, start.y + i * 2);
  moved = performance.now() - t;
  requestAnimationFrame(step);
};
requestAnimationFrame(step);`;

const TIMED = `
const [what, arg, done] = arguments;
const e = window.__pixmoraAutomation.editor;
const store = window.__pixmoraAutomation.store.getState();
// The exports show the busy overlay page by page; the second floor draws under it too.
const busy = what === 'pngBusy';
if (busy) store.setBusy('…');
const t = performance.now();
const run = what === 'png' || busy ? e.renderAllPages() : what === 'pdf' ? e.exportDocument('pdf', arg) : what === 'pptx' ? e.exportDocument('pptx', arg) : e.exportPresets(false, false, arg);
Promise.resolve(run).finally(() => busy && store.setBusy(null)).then(() => done(performance.now() - t), (err) => done(String(err)));`;

async function main() {
  const driver = await Driver.start({ ...process.env, PIXMORA_LANG: 'sv' });
  try {
    await driver.newSession(binary, ['--automation']);
    await driver.cmd('POST', '/timeouts', { script: 600_000 });
    await driver.waitFor("return document.documentElement.dataset.ready === '1' && !!window.__pixmoraAutomation");
    const out = join(home, 'bench');
    mkdirSync(out, { recursive: true });

    // 1. Opening a large design.
    if (only.includes('open')) {
      const big = await inPage(driver, MAKE_DESIGN, [30, 2700, 0]);
      const path = join(out, 'stor.pixmora');
      const saved = await driver.executeAsync(INVOKE, ['save_project', { json: big.json, path }]);
      if (!saved.ok) throw new Error(JSON.stringify(saved.body));
      // Taken in turns, so both roads see the same moments of a shared machine.
      const roads = { held: 'large images left in the file', parts: 'images as bytes beside the text', inline: 'images inline as base64' };
      const opens = { held: [], parts: [], inline: [] };
      for (let i = 0; i < 5; i++) {
        for (const road of Object.keys(roads)) {
          const o = await inPage(driver, OPEN_AND_TIME, [path, road]);
          if (typeof o === 'string') throw new Error(`${road}: ${o}`);
          opens[road].push(o);
        }
      }
      for (const road of Object.keys(roads)) {
        const o = opens[road];
        console.log(`open 30 pages (${(big.bytes / 1e6).toFixed(0)} MB of images), ${roads[road]}: ` +
          `open_project ${ms(median(o.map((x) => x.openProject)))}, reading its answer ${ms(median(o.map((x) => x.read)))}, ` +
          `editor to the first page shown ${ms(median(o.map((x) => x.editor)))}, in all ${ms(median(o.map((x) => x.openProject + x.read + x.editor)))}; ` +
          `the live page ready after ${ms(median(o.map((x) => x.ready)))} (median of ${o.length})`);
      }
    }

    // 2. Dragging with snapping.
    // One object alone is the floor: what the web view's drawing costs on this machine.
    for (const n of only.includes('drag') ? [1, 200, 500] : []) {
      const d = await inPage(driver, MAKE_DESIGN, [1, 0, n]);
      await openPlain(driver, d.json, `drag-${n}`);
      // Over 200, the same object again while it is selected: moved by its body, then resized by its corner.
      for (const [grab, label] of [['corner', ''], ...(n === 200 ? [['body', ', selected, again'], ['corner', ', selected, resized by its corner']] : [])]) {
        const { times, work } = await inPage(driver, DRAG, [120, grab]);
        console.log(`drag over ${n} objects${label}: script work per frame p50 ${ms(median(work))}, p95 ${ms(pct(work, 95))}; ` +
          `frame to frame p50 ${ms(median(times))}, p95 ${ms(pct(times, 95))} (${times.length} frames)`);
      }
    }

    // 3. Exports of 10 pages against their PNG render.
    if (!only.includes('exports')) return;
    const ten = await inPage(driver, MAKE_DESIGN, [10, 2700, 0]);
    await openPlain(driver, ten.json, 'exports-10');
    await driver.execute(`const s = window.__pixmoraAutomation.store.getState(); for (const id of [...s.selectedIds]) s.toggleSelected(id); s.toggleSelected('ig-post');`);
    const figures = {};
    const runs = [['png', null], ['pngBusy', null], ['pdf', join(out, 'tio.pdf')], ['pptx', join(out, 'tio.pptx')], ['presets', out], ['png', null], ['pngBusy', null]];
    for (const [what, arg] of runs) {
      const t = await inPage(driver, TIMED, [what, arg]);
      if (typeof t !== 'number') throw new Error(`${what}: ${t}`);
      figures[what] = Math.min(figures[what] ?? Infinity, t);
    }
    const floor = figures.png;
    const shown = figures.pngBusy;
    const ratio = (t) => `${(t / floor).toFixed(2)}×, ${(t / shown).toFixed(2)}× under the overlay`;
    console.log(`10 pages: PNG render ${ms(floor)}, under the busy overlay ${ms(shown)}; PDF ${ms(figures.pdf)} (${ratio(figures.pdf)}), ` +
      `PowerPoint ${ms(figures.pptx)} (${ratio(figures.pptx)}), ig-post JPEG ${ms(figures.presets)} (${ratio(figures.presets)})`);
  } finally {
    await driver.close();
  }
}

main().catch((err) => {
  console.error(err);
  process.exit(1);
});
