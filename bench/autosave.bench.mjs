// The editor's saving and photo tools in the real application
// (bench/run.sh build autosave.bench.mjs):
//  1. an autosave after one edit of a 30-page design with about 60 MB of photos
//     while an object is dragged: the page's longest main-thread stall, the drag
//     frames, the longest stall of saves with nothing dragged, the same drag with
//     nothing saved (the web view's own floor), the page's stalls with nothing
//     saved or dragged (the floor of the stalls without a drag), and the save beside
//     save_project_local_checked of the same JSON called directly;
//  2. a clone stroke of 200 dabs at size 120 on a 2700 × 1800 base image: frame times;
//  3. preparing a 6000 × 4000 JPEG in the web view beside image_to_web of its bytes, and
//     the web view drawing it itself as it does where the native converter cannot.
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync } from 'node:fs';
import { cpus } from 'node:os';
import { join } from 'node:path';
import { Driver, INVOKE } from '../tests/e2e/webdriver.mjs';

const binary = process.env.PIXMORA_BINARY;
const home = process.env.HOME;
const pct = (xs, p) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor((p / 100) * s.length))];
};
// A run too short for a figure (a frame longer than the whole save) shows a dash.
const ms = (v) => (Number.isFinite(v) ? `${v.toFixed(1)} ms` : '–');
const sleep = (t) => new Promise((r) => setTimeout(r, t));

// A photo of w × h px with distinct noisy pixels, as a JPEG data URL.
const PHOTO = `
function photo(w, h, seed) {
  const c = document.createElement('canvas');
  c.width = w; c.height = h;
  const x = c.getContext('2d');
  const g = x.createLinearGradient(0, 0, w, h);
  g.addColorStop(0, 'hsl(' + (seed * 37 % 360) + ',60%,55%)'); g.addColorStop(1, 'hsl(' + (seed * 71 % 360) + ',50%,30%)');
  x.fillStyle = g; x.fillRect(0, 0, w, h);
  const img = x.getImageData(0, 0, w, h);
  let s = seed * 7919 + 1;
  for (let i = 0; i < img.data.length; i += 4) { s = (s * 1103515245 + 12345) >>> 0; const n = (s >>> 24) - 128; img.data[i] += n >> 1; img.data[i + 1] += n >> 2; img.data[i + 2] += n >> 1; }
  x.putImageData(img, 0, 0);
  return c.toDataURL('image/jpeg', 0.9);
}`;

const MAKE_DESIGN = `${PHOTO}
const [pages, side, done] = arguments;
const doc = { v: 2, id: 'bench-autosave', title: 'Bench', kind: 'social', pages: [], activePageId: 'page-0' };
let bytes = 0;
for (let p = 0; p < pages; p++) {
  const src = photo(side, Math.round(side * 2 / 3), p + 1);
  bytes += src.length * 0.75;
  const objects = [{ type: 'Image', left: 0, top: 0, width: side, height: Math.round(side * 2 / 3), scaleX: 1350 / Math.round(side * 2 / 3), scaleY: 1350 / Math.round(side * 2 / 3), src, crossOrigin: 'anonymous', pxmId: 'photo' + p }];
  for (let t = 0; t < 4; t++) objects.push({ type: 'Textbox', left: 80, top: 140 + t * 220, width: 920, text: 'Sida ' + (p + 1) + ' rad ' + (t + 1), fontSize: t ? 44 : 88, fontFamily: 'Schibsted Grotesk', fill: '#ffffff', pxmId: 't' + p + t });
  doc.pages.push({ id: 'page-' + p, name: 'Sida ' + (p + 1), doc: { w: 1080, h: 1350 }, canvas: JSON.stringify({ version: '7.4.0', background: '#ffffff', objects }) });
}
window.__design = JSON.stringify(doc);
done({ bytes });`;

// Runs an async script (its last argument is \`done\`) without holding the WebDriver
// request open: a loaded machine makes these longer than WebDriver waits.
async function run(driver, script, args = []) {
  await driver.execute(`
    const args = arguments[0];
    window.__probe = { done: false };
    const done = (value) => { window.__probe = { done: true, value }; };
    (function () { ${script} }).apply(null, [...args, done]);
    return true;`, [args]);
  for (;;) {
    const state = await driver.execute('return window.__probe');
    if (state?.done) return state.value;
    await sleep(200);
  }
}

async function openStored(driver, path) {
    await open(driver, null, path, 'design');
}

async function open(driver, json, path, mode = 'design') {
  await driver.executeAsync('const [p, done] = arguments; p ? window.__pixmoraAutomation.project.bindProjectFile(p).then(() => done(true)) : done(true);', [path]);
  await driver.execute(`
    const [given, path, mode] = arguments;
    const json = given ?? window.__opened;
    const s = window.__pixmoraAutomation.store.getState();
    s.setEditorMode(mode); s.setProject(path, json);
    s.setEditor({ originalPath: path || 'Bench', previewPath: 'bench-' + Date.now(), width: 1080, height: 1350, previewWidth: 1080, previewHeight: 1350, sizeBytes: 0, hasAlpha: false, cacheDoc: !path });
    s.setView('editor');`, [json, path, mode]);
  await driver.waitFor("const e = window.__pixmoraAutomation.editor; return !!e && e.state().ready && !!window.__pixmoraAutomation.saving");
  await driver.execute("document.querySelector('.series-fine-tune')?.click(); return true;");
  await driver.waitFor("return !document.querySelector('.series-workspace')");
}

// Frame times of a drag and the longest gap of the page's main thread while the
// work runs (its source is put into the script: the page's policy forbids eval);
// without the drag, the gaps of the work alone.
const dragWhile = (work, drag = true) => `
const [done] = arguments;
const drag = ${drag};
const workFn = ${work};
const e = window.__pixmoraAutomation.editor;
e.run('selectToolMove');
const target = e.operations.canvas().getObjects().find((o) => o.pxmRole === undefined && o.type.toLowerCase() === 'textbox');
const start = { x: target.left + 20, y: target.top + 10 };
if (drag) e.pointer('down', start.x, start.y);
const frames = []; let last = performance.now(); let i = 0; let running = true; let longest = 0;
// A heartbeat of messages: any task longer than a frame shows as a gap.
const channel = new MessageChannel(); let beat = performance.now();
channel.port1.onmessage = () => { const now = performance.now(); longest = Math.max(longest, now - beat); beat = now; if (running) setTimeout(() => channel.port2.postMessage(0), 0); };
channel.port2.postMessage(0);
const step = () => {
  const now = performance.now(); frames.push(now - last); last = now;
  if (drag) e.pointer('move', start.x + (i % 120) * 2, start.y + (i % 60));
  i++;
  if (running || i < 20) requestAnimationFrame(step);
};
requestAnimationFrame(step);
setTimeout(async () => {
  const t0 = performance.now();
  const result = await workFn();
  const took = performance.now() - t0;
  await new Promise((r) => setTimeout(r, 300));
  running = false;
  if (drag) e.pointer('up', start.x, start.y);
  done({ took, result, frames: frames.slice(2), longest });
}, 300);`;

async function autosave(driver) {
  const t0 = Date.now();
  const phase = (what) => console.error(`  … ${what} (${((Date.now() - t0) / 1000).toFixed(0)} s)`);
  const big = await run(driver, MAKE_DESIGN, [30, 2700]);
  phase('design made');
  const out = join(home, 'bench');
  mkdirSync(out, { recursive: true });
  const path = join(out, 'trettio.pixmora');
  // The design stays in the page (window.__probe): sending 80 MB through WebDriver is slow.
  await run(driver, `window.__pixmoraAutomation.invoke('save_project', { json: window.__design, path: arguments[0] }).then(() => arguments[1](true), (e) => arguments[1](String(e)));`, [path]);
  phase('saved');
  // Two ways a design reaches the editor: opened from its file as the start screen and
  // the file manager open it (its images as bytes), and handed over with its images
  // inline (a cloud copy, a recovery draft), where pages not yet shown keep data URLs.
  const roads = {
    file: `window.__pixmoraAutomation.project.openDesignFile(arguments[0]).then((o) => { window.__opened = o.json; arguments[1](o.size); }, (e) => arguments[1](String(e)));`,
    inline: `window.__pixmoraAutomation.invoke('open_project', { path: arguments[0] }).then((json) => { window.__opened = json; arguments[1](json.length); }, (e) => arguments[1](String(e)));`,
  };
  // One edit, as a person makes it: the heading moved.
  const edit = `async () => {
    const e = window.__pixmoraAutomation.editor;
    const o = e.operations.canvas().getObjects().find((x) => x.pxmId === 't00');
    o.set({ left: o.left + 1 }); e.operations.pushHistory('editor.history.moved');
    return window.__pixmoraAutomation.saving.flush();
  }`;
  const lines = [];
  let chars = 0;
  for (const [road, script] of Object.entries(roads)) {
    const opened = await run(driver, script, [path]);
    if (typeof opened !== 'number') throw new Error(opened);
    await openStored(driver, path);
    phase(`opened in the editor (${road})`);
    // The first save after opening resolves every image once (the cache holds them later); both are shown.
    const first = await run(driver, dragWhile(edit));
    const runs = [];
    for (let i = 0; i < 3; i++) runs.push(await run(driver, dragWhile(edit)));
    const still = [];
    for (let i = 0; i < 3; i++) still.push(await run(driver, dragWhile(edit, false)));
    // The floor: the same drag for as long as a save takes, with nothing saved.
    const idle = `async () => new Promise((resolve) => setTimeout(resolve, ${Math.round(Math.max(300, pct(runs.map((r) => r.took), 50)))}))`;
    const floor = [];
    for (let i = 0; i < 3; i++) {
      // The last drag's move is saved first: its autosave would otherwise fall inside this one.
      await run(driver, 'window.__pixmoraAutomation.saving.flush().then(() => arguments[0](true), (e) => arguments[0](String(e)));');
      floor.push(await run(driver, dragWhile(idle)));
    }
    // And the page's own stalls with nothing saved and nothing dragged: the floor of the gaps without a drag.
    const quiet = [];
    for (let i = 0; i < 3; i++) {
      await run(driver, 'window.__pixmoraAutomation.saving.flush().then(() => arguments[0](true), (e) => arguments[0](String(e)));');
      quiet.push(await run(driver, dragWhile(idle, false)));
    }
    phase(`saves (${road})`);
    // The floor: the same JSON the save wrote, through the native command directly.
    const direct = await run(driver, `
      (async () => {
        const P = window.__pixmoraAutomation.project;
        const doc = window.__pixmoraAutomation.editor.operations.captureDocument({ full: true });
        const json = await (await P.embedForSave(doc)).json();
        const times = [];
        for (let i = 0; i < 3; i++) {
          const t = performance.now();
          await window.__pixmoraAutomation.invoke('save_project_local_checked', { json, id: 'bench-direct', expectedStamp: null });
          times.push(performance.now() - t);
        }
        return { best: Math.min(...times), chars: json.length };
      })().then(done, (e) => done(String(e)));`);
    if (typeof direct === 'string') throw new Error(`save_project_local_checked: ${direct}`);
    chars = direct.chars;
    const took = runs.map((r) => r.took);
    const frames = runs.flatMap((r) => r.frames);
    lines.push(
      `  opened ${road === 'file' ? 'from its file' : 'with its images inline'}:\n` +
        `    first save after opening: ${ms(first.took)}, longest main-thread gap ${ms(first.longest)}, drag frames p95 ${ms(pct(first.frames, 95))}\n` +
        `    later saves: median ${ms(pct(took, 50))} (best ${ms(Math.min(...took))} of ${runs.length}), longest main-thread gap median ${ms(pct(runs.map((r) => r.longest), 50))} max ${ms(Math.max(...runs.map((r) => r.longest)))}, ` +
        `drag frames p50 ${ms(pct(frames, 50))} p95 ${ms(pct(frames, 95))} max ${ms(Math.max(...frames))}\n` +
        `    later saves without a drag: longest main-thread gap median ${ms(pct(still.map((r) => r.longest), 50))} max ${ms(Math.max(...still.map((r) => r.longest)))}\n` +
        `    the same drag with nothing saved: drag frames p50 ${ms(pct(floor.flatMap((r) => r.frames), 50))} p95 ${ms(pct(floor.flatMap((r) => r.frames), 95))}, longest main-thread gap median ${ms(pct(floor.map((r) => r.longest), 50))}\n` +
        `    nothing saved and nothing dragged: longest main-thread gap median ${ms(pct(quiet.map((r) => r.longest), 50))} max ${ms(Math.max(...quiet.map((r) => r.longest)))}\n` +
        `    save_project_local_checked of the same JSON directly: ${ms(direct.best)}; the median autosave took ${(pct(took, 50) / direct.best).toFixed(2)}× that`,
    );
  }
  console.log(`autosave after one edit, 30 pages, ${(big.bytes / 1e6).toFixed(0)} MB of photos (${(chars / 1e6).toFixed(0)} M characters saved):\n${lines.join('\n')}`);
}

const CLONE = `
const [dabs, size, paint, done] = arguments;
const e = window.__pixmoraAutomation.editor;
window.__pixmoraAutomation.photo.setBrush({ brushSize: size, brushHardness: 60, brushOpacity: 100 });
const frames = []; let last = performance.now(); let i = 0;
const r = 0.35 * size / 2; // one dab per move: moves of a dab's spacing
if (paint) {
  e.run('selectToolClone');
  e.pointer('down', 300, 300, { alt: true }); e.pointer('up', 300, 300, { alt: true });
  e.pointer('down', 900, 700);
} else e.run('selectToolHand');
const step = () => {
  const now = performance.now(); frames.push(now - last); last = now;
  if (i >= dabs && !paint) return done({ frames: frames.slice(2), commit: 0 });
  if (i >= dabs) {
    const t = performance.now();
    e.pointer('up', 900 + i * r, 700);
    const wait = () => (e.state().historyLabels.at(-1) === 'editor.history.cloneStamp' ? done({ frames: frames.slice(2), commit: performance.now() - t }) : requestAnimationFrame(wait));
    return wait();
  }
  i++;
  e.pointer('move', 900 + i * r, 700 + Math.sin(i / 10) * 40);
  requestAnimationFrame(step);
};
requestAnimationFrame(step);`;

async function clone(driver) {
  const src = await driver.execute(`${PHOTO}; return photo(2700, 1800, 5);`);
  const doc = {
    v: 2, id: 'bench-clone', title: 'Klon', kind: 'image', activePageId: 'p',
    pages: [{ id: 'p', name: 'Sida 1', doc: { w: 2700, h: 1800 }, canvas: JSON.stringify({ version: '7.4.0', objects: [{ type: 'Image', left: 0, top: 0, width: 2700, height: 1800, src, pxmKind: 'base', selectable: false, evented: false }] }) }],
  };
  await open(driver, JSON.stringify(doc), null, 'image');
  await driver.execute("window.__pixmoraAutomation.editor.run('fitView'); return true;");
  const runs = [];
  const floor = [];
  for (let k = 0; k < 3; k++) {
    // The floor: the same frames and pointer moves with a tool that paints nothing.
    floor.push(...(await run(driver, CLONE, [200, 120, false])).frames);
    runs.push(await run(driver, CLONE, [200, 120, true]));
  }
  const frames = runs.flatMap((r) => r.frames);
  console.log(
    `clone stroke, 200 dabs at size 120 on a 2700 × 1800 photo: frames p50 ${ms(pct(frames, 50))} p95 ${ms(pct(frames, 95))} max ${ms(Math.max(...frames))}; ` +
      `encoding on release ${ms(Math.min(...runs.map((r) => r.commit)))}\n` +
      `  the same moves without painting: frames p50 ${ms(pct(floor, 50))} p95 ${ms(pct(floor, 95))}`,
  );
}

async function prepare(driver) {
  const result = await run(driver, `${PHOTO}
    (async () => {
      const jpeg = photo(6000, 4000, 9);
      const bytes = Uint8Array.from(atob(jpeg.split(',')[1]), (c) => c.charCodeAt(0));
      const P = window.__pixmoraAutomation.project;
      const web = [], native = [], drawn = [];
      for (let i = 0; i < 3; i++) {
        let t = performance.now();
        const out = await P.prepareImage(jpeg);
        web.push(performance.now() - t);
        if (out.width !== 2700 || out.height !== 1800 || !out.dataUrl.startsWith('data:image/jpeg')) throw new Error('prepared at ' + out.width + ' × ' + out.height);
        t = performance.now();
        await window.__pixmoraAutomation.invoke('image_to_web', bytes);
        native.push(performance.now() - t);
        // The road the page takes where the converter cannot: drawn by the web view itself
        // (a cap of one pixel less takes it; the converter scales to 2,700 px only).
        t = performance.now();
        await P.prepareImage(jpeg, { maxSide: 2699 });
        drawn.push(performance.now() - t);
      }
      return { web: Math.min(...web), native: Math.min(...native), drawn: Math.min(...drawn), mb: bytes.length / 1e6 };
    })().then(done, (e) => done({ error: String(e) }));`);
  if (result.error) throw new Error(result.error);
  console.log(`preparing a 6000 × 4000 JPEG (${result.mb.toFixed(1)} MB): web view ${ms(result.web)}, image_to_web ${ms(result.native)} (${(result.web / result.native).toFixed(2)}×); ` +
    `drawn by the web view itself ${ms(result.drawn)} (${(result.drawn / result.native).toFixed(2)}×)`);
}

async function main() {
  const driver = await Driver.start({ ...process.env, PIXMORA_LANG: 'sv' });
  try {
    await driver.newSession(binary, ['--automation']);
    await driver.waitFor("return document.documentElement.dataset.ready === '1' && !!window.__pixmoraAutomation");
    const commit = (() => {
      try {
        return execFileSync('git', ['rev-parse', '--short', 'HEAD']).toString().trim();
      } catch {
        return 'unknown';
      }
    })();
    console.log(`commit ${commit}; load average ${readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')} on ${cpus().length} cores`);
    const only = process.env.ONLY ?? 'autosave clone prepare';
    if (only.includes('prepare')) await prepare(driver);
    if (only.includes('clone')) await clone(driver);
    if (only.includes('autosave')) await autosave(driver);
    console.log(`load average at the end ${readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')}`);
  } finally {
    await driver.close();
  }
}

main().catch((err) => {
  console.error(err);
  process.exit(1);
});
