// Figures for the carousel work view in the real application (bench/run.sh build work.bench.mjs):
//  1. typing into a row of a 10-page carousel in each core look: keystroke to the tile drawn again;
//  2. Done on 10 pages against the editor's off-screen render of the same pages alone;
//  3. importing 20 photos of 12 MP against image_to_web of the same files back to back,
//     with the longest frames of the window meanwhile.
import { spawnSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { Driver } from '../tests/e2e/webdriver.mjs';

const binary = process.env.PIXMORA_BINARY;
const home = process.env.HOME;
// PIXMORA_BENCH_PARTS=typing,done,import runs only the named parts (all by default).
const only = (process.env.PIXMORA_BENCH_PARTS ?? 'typing,done,import').split(',');
const CORE_LOOKS = ['magazine', 'calm', 'statement', 'soft-photo', 'mono', 'warm'];
const pct = (xs, p) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor((p / 100) * s.length))];
};
const median = (xs) => pct(xs, 50);
const ms = (v) => `${v.toFixed(1)} ms`;

// Long work runs in the page on its own and is polled for, so no WebDriver script limit cuts it off.
let runs = 0;
async function inPage(driver, body, ...args) {
  const id = `r${++runs}`;
  await driver.execute(
    `const [id, ...args] = arguments;
const A = window.__pixmoraAutomation;
const out = (window.__benchRuns ??= {});
A.work().then((W) => (${body})(A, W, ...args)).then((value) => { out[id] = { value }; }, (e) => { out[id] = { error: String((e && e.message) || e) }; });`,
    [id, ...args],
  );
  await driver.waitFor(`return !!(window.__benchRuns || {})['${id}']`, { timeoutMs: 600_000 });
  const answer = await driver.execute(`const a = window.__benchRuns['${id}']; delete window.__benchRuns['${id}']; return a;`);
  if (answer.error !== undefined) throw new Error(answer.error);
  return answer.value;
}

const pages = (n) =>
  Array.from({ length: n }, (_, i) => `Rubrik nummer ${i + 1} om sömn\nEn brödtext med några meningar om vanor, ljus och rutiner som hjälper kroppen att vila, sida ${i + 1}.`);

async function showWork(driver, look, n) {
  await inPage(driver, async (A, W, look, texts) => {
    const s = A.store.getState();
    s.setView('work');
    s.commitWork({ pages: texts, pageImages: texts.map(() => null), image: null, spareImages: [], cur: 0, rawMode: false });
    s.patchWork({ templateId: look, styleId: look, zoom: 'liten' });
  }, look, pages(n));
  await driver.waitFor(
    `const t = document.querySelectorAll('.work-tile-slot'); return t.length === ${n} && [...t].every((x) => x.querySelector('.page-card-canvas')?.dataset.state === 'ready');`,
    { timeoutMs: 60_000 },
  );
}

// Keystrokes into row 3, each timed until that page's tile has drawn the new text and painted it
// (a card that counts its drawings says so; one that does not draws into a new canvas each time).
const TYPE = async (A, W, count) => {
  const area = document.querySelector('.work-row[data-index="2"] textarea');
  const setter = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set;
  const card = () => document.querySelector('.work-tile-slot[data-index="2"] .page-card-canvas');
  const drawn = () => card()?.dataset.drawn ?? card()?.querySelector('canvas.lower-canvas');
  const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
  const times = [];
  const work = [];
  const idle = [];
  const changed = [];
  // The floors: two frames of the view with nothing typed, and two after a change of a few
  // pixels elsewhere (what the web view takes to paint any change, whatever changed).
  const spot = document.body.appendChild(document.createElement('div'));
  spot.style.cssText = 'position:fixed;left:0;bottom:0;font:10px sans-serif;z-index:9';
  for (let i = 0; i < 24; i++) {
    const t = performance.now();
    if (i % 2) spot.textContent = String(i);
    await frame();
    await frame();
    (i % 2 ? changed : idle).push(performance.now() - t);
  }
  spot.remove();
  area.focus();
  for (let i = 0; i < count; i++) {
    const before = drawn();
    let drawnAt = 0;
    // A card that counts its drawings marks the moment its canvas holds the new text.
    const watch = new MutationObserver(() => (drawnAt ||= performance.now()));
    if (card()?.dataset.drawn !== undefined) watch.observe(card(), { attributes: true, attributeFilter: ['data-drawn'] });
    const t0 = performance.now();
    // Every key changes the page: a bare trailing space would build the same page.
    setter.call(area, area.value + (i % 5 === 4 ? ' a' : 'a'));
    area.dispatchEvent(new Event('input', { bubbles: true }));
    for (;;) {
      await frame();
      const c = card();
      if (c && c.dataset.state === 'ready' && drawn() && drawn() !== before) break;
      if (performance.now() - t0 > 10_000) throw new Error(`the tile was not drawn again within 10 s: ${JSON.stringify({ state: card()?.dataset.state, same: drawn() === before, has: !!drawn(), canvases: card()?.querySelectorAll('canvas').length, page: A.store.getState().work.pages[2].slice(-12), i })}`);
    }
    await frame();
    times.push(performance.now() - t0);
    watch.disconnect();
    if (drawnAt) work.push(drawnAt - t0);
    await new Promise((resolve) => setTimeout(resolve, 30));
  }
  return { times, work, idle, changed };
};

function jpeg12mp(path, seed) {
  // A noisy 4000 × 3000 photo, so the decoder does real work; cjpeg writes the JPEG.
  const w = 4000;
  const h = 3000;
  const head = Buffer.from(`P6\n${w} ${h}\n255\n`);
  const body = Buffer.alloc(w * h * 3);
  let s = seed * 7919 + 1;
  for (let y = 0; y < h; y++) {
    for (let x = 0; x < w; x++) {
      s = (s * 1103515245 + 12345) >>> 0;
      const n = (s >>> 25) - 64;
      const at = (y * w + x) * 3;
      body[at] = Math.max(0, Math.min(255, (x / w) * 200 + n));
      body[at + 1] = Math.max(0, Math.min(255, (y / h) * 180 + n));
      body[at + 2] = Math.max(0, Math.min(255, ((seed * 37) % 255) + n / 2));
    }
  }
  const r = spawnSync('cjpeg', ['-quality', '90', '-outfile', path], { input: Buffer.concat([head, body]), maxBuffer: 1 << 26 });
  if (r.status !== 0) throw new Error(`cjpeg: ${r.stderr}`);
  return path;
}

async function main() {
  const driver = await Driver.start({ ...process.env, PIXMORA_LANG: 'sv' });
  try {
    await driver.newSession(binary, ['--automation']);
    await driver.waitFor("return document.documentElement.dataset.ready === '1' && !!window.__pixmoraAutomation");

    // 1. Typing.
    for (const look of only.includes('typing') ? CORE_LOOKS : []) {
      await showWork(driver, look, 10);
      const { times, work, idle, changed } = await inPage(driver, TYPE, 40);
      const warm = times.slice(5);
      const drawing = work.slice(5);
      console.log(`typing, ${look}, 10 pages: keystroke to redrawn tile p50 ${ms(median(warm))}, p95 ${ms(pct(warm, 95))} (${warm.length} keys; goal p95 < 50 ms)` +
        (drawing.length ? `; to the new text in the tile's canvas p50 ${ms(median(drawing))}, p95 ${ms(pct(drawing, 95))}` : '') +
        `; floors: two idle frames p50 ${ms(median(idle))}, p95 ${ms(pct(idle, 95))}, two frames after a change elsewhere p50 ${ms(median(changed))}, p95 ${ms(pct(changed, 95))}`);
    }

    // 2. Done against the render alone.
    if (only.includes('done')) {
      await showWork(driver, 'magazine', 10);
      const done = [];
      const render = [];
      for (let i = 0; i < 3; i++) {
        done.push(
          await inPage(driver, async (A) => {
            A.store.getState().closeFinish();
            const t = performance.now();
            document.querySelector('.work-export').click();
            await new Promise((resolve) => {
              const tick = () => (A.store.getState().finish.request ? resolve() : requestAnimationFrame(tick));
              tick();
            });
            return performance.now() - t;
          }),
        );
        render.push(
          await inPage(driver, async (A, W) => {
            const doc = JSON.parse(A.store.getState().projectJson);
            const t = performance.now();
            for (const p of doc.pages) await W.renderStoredPage(p.canvas, p.doc, { maxSide: 2160 });
            return performance.now() - t;
          }),
        );
      }
      console.log(`Done, 10 pages: ${ms(median(done))} against the off-screen render alone ${ms(median(render))}: ${(median(done) / median(render)).toFixed(2)}× (median of 3; goal within 1.3×)`);
    }

    // 3. Importing 20 photos of 12 MP.
    if (only.includes('import')) {
      const dir = join(home, 'bench-photos');
      mkdirSync(dir, { recursive: true });
      const files = Array.from({ length: 20 }, (_, i) => jpeg12mp(join(dir, `foto-${String(i + 1).padStart(2, '0')}.jpg`), i + 1));
      writeFileSync(join(dir, '.made'), '');
      await showWork(driver, 'magazine', 3);
      const imported = await inPage(driver, async (A, W, paths) => {
        const frames = [];
        let last = performance.now();
        let running = true;
        const tick = () => {
          const now = performance.now();
          frames.push(now - last);
          last = now;
          if (running) requestAnimationFrame(tick);
        };
        requestAnimationFrame(tick);
        const t = performance.now();
        const n = await W.importPhotosIntoWork(paths);
        const took = performance.now() - t;
        running = false;
        return { n, took, p95: frames.slice(1).sort((a, b) => a - b)[Math.floor(frames.length * 0.95)], worst: Math.max(...frames.slice(1)) };
      }, files);
      const native = await inPage(driver, async (A, W, paths) => {
        const t = performance.now();
        for (const p of paths) {
          const bytes = await (await fetch('asset://localhost/' + encodeURIComponent(p))).arrayBuffer();
          await A.invoke('image_to_web', bytes);
        }
        return performance.now() - t;
      }, files);
      console.log(
        `import 20 photos of 12 MP: ${ms(imported.took)} (${imported.n} imported) against image_to_web back to back ${ms(native)}: ` +
          `${(imported.took / native).toFixed(2)}× (goal within 1.5×); frames meanwhile p95 ${ms(imported.p95)}, longest ${ms(imported.worst)} (goal p95 < 50 ms)`,
      );
    }
  } finally {
    await driver.close();
  }
}

main().catch((err) => {
  console.error(err);
  process.exit(1);
});
