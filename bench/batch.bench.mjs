// Figures for the batch images view in the real application (bench/run.sh build batch.bench.mjs):
// generated 12 MP JPEGs × 3 presets exported through the view (button to summary, with its
// progress events and rows) beside `export_files` called directly from the page in the same run,
// and the page's frame times during both. Goals: the view adds under 5 % to the direct call and
// keeps p95 frames under 50 ms meanwhile. The second direct run redraws a small bar every frame:
// its frame times are what any repainting page gets while the export holds every core.
// PIXMORA_BENCH_BATCH_FILES sets the number of images (default 200).
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { Driver } from '../tests/e2e/webdriver.mjs';

const binary = process.env.PIXMORA_BINARY;
const FILES = Number(process.env.PIXMORA_BENCH_BATCH_FILES || 200);
const WIDTH = 4000;
const HEIGHT = 3000;
const PRESETS = ['ig-post', 'web', 'thumb'];
const VARIANTS = 8;
const pictures = join(process.env.HOME, 'Pictures', 'batch-bench');
const ms = (v) => `${v.toFixed(0)} ms`;
const pct = (xs, p) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length ? s[Math.min(s.length - 1, Math.floor((p / 100) * s.length))] : 0;
};

// A few distinct 12 MP photos-like gradients through cjpeg, copied to the wanted count.
function makeImages() {
  mkdirSync(pictures, { recursive: true });
  const header = Buffer.from(`P6\n${WIDTH} ${HEIGHT}\n255\n`);
  const variants = [];
  for (let v = 0; v < VARIANTS; v++) {
    const body = Buffer.alloc(WIDTH * HEIGHT * 3);
    for (let y = 0; y < HEIGHT; y++) {
      for (let x = 0; x < WIDTH; x++) {
        const i = (y * WIDTH + x) * 3;
        body[i] = (x * 255) / WIDTH + v * 29;
        body[i + 1] = (y * 255) / HEIGHT + ((x * y) >> 12);
        body[i + 2] = ((x ^ y) & 0xff) / 2 + v * 13;
      }
    }
    const ppm = join(pictures, `v${v}.ppm`);
    writeFileSync(ppm, Buffer.concat([header, body]));
    const jpg = join(pictures, `variant-${v}.jpg`);
    execFileSync('cjpeg', ['-quality', '90', '-outfile', jpg, ppm]);
    rmSync(ppm);
    variants.push(jpg);
  }
  const paths = [];
  for (let i = 0; i < FILES; i++) {
    const path = join(pictures, `photo-${String(i + 1).padStart(3, '0')}.jpg`);
    copyFileSync(variants[i % VARIANTS], path);
    paths.push(path);
  }
  for (const v of variants) rmSync(v);
  return paths;
}

// Frame intervals of the page while `start` runs until `finished` holds.
const FRAMES = `
window.__frames = [];
let last = performance.now();
window.__framesOn = true;
const tick = (t) => { window.__frames.push(t - last); last = t; if (window.__framesOn) requestAnimationFrame(tick); };
requestAnimationFrame(tick);`;

const paths = makeImages();
const driver = await Driver.start({ ...process.env, PIXMORA_LANG: 'en' });
try {
  await driver.newSession(binary, ['--automation']);
  await driver.waitFor("return document.documentElement.dataset.ready === '1' && !!window.__pixmoraAutomation");
  const presets = await driver.execute(
    'const ids = arguments[0]; return window.__pixmoraAutomation.store.getState().presets.filter((p) => ids.includes(p.id));',
    [PRESETS],
  );
  if (presets.length !== PRESETS.length) throw new Error(`presets missing: ${JSON.stringify(presets.map((p) => p.id))}`);

  async function direct(outDir) {
    mkdirSync(outDir, { recursive: true });
    await driver.execute(FRAMES);
    // The call outlives a script's time limit: it runs in the page, the test polls for its end.
    await driver.execute(
      `const [args] = arguments;
       window.__direct = undefined;
       const t0 = performance.now();
       window.__pixmoraAutomation.invoke('export_files', args).then(
         (r) => (window.__direct = { elapsed: performance.now() - t0, outputs: r.filter((x) => x.ok).length }),
         (e) => (window.__direct = { error: String(e) }),
       );`,
      [{ paths, presets, outDir, removeBg: false }],
    );
    await driver.waitFor('return window.__direct !== undefined', { timeoutMs: 3_600_000 });
    const answer = await driver.execute('return window.__direct');
    const frames = await driver.execute('window.__framesOn = false; return window.__frames;');
    if (answer.error) throw new Error(`export_files: ${answer.error}`);
    return { elapsed: answer.elapsed, frames, outputs: answer.outputs };
  }

  async function throughView(outDir) {
    mkdirSync(outDir, { recursive: true });
    await driver.execute(
      `const [paths, ids, outDir] = arguments;
       const s = window.__pixmoraAutomation.store.getState();
       s.clearBatch();
       s.addBatchFiles(paths.map((path) => ({ path, name: path.split('/').pop() })));
       for (const p of s.presets) if (s.selectedIds.includes(p.id) !== ids.includes(p.id)) window.__pixmoraAutomation.store.getState().toggleSelected(p.id);
       s.setOutDir(outDir);
       s.setView('batch');`,
      [paths, PRESETS, outDir],
    );
    await driver.waitFor(`return document.querySelectorAll('.batch .file-row').length === ${paths.length}`, { timeoutMs: 120_000 });
    // The thumbnails are the view's own work before a run; let them finish first.
    await driver.waitFor(`return document.querySelectorAll('.batch .file-thumb img').length === ${paths.length}`, { timeoutMs: 600_000 }).catch(() => {});
    await driver.execute(FRAMES);
    // Button to the first frame that shows the summary, timed in the page like the direct call.
    await driver.execute(
      `window.__viewDone = undefined;
       const t0 = performance.now();
       document.querySelector('[data-action=export]').click();
       const look = () => (document.querySelector('.batch-summary') ? (window.__viewDone = performance.now() - t0) : requestAnimationFrame(look));
       requestAnimationFrame(look);`,
    );
    await driver.waitFor('return window.__viewDone !== undefined', { timeoutMs: 3_600_000 });
    const elapsed = await driver.execute('return window.__viewDone');
    const frames = await driver.execute('window.__framesOn = false; return window.__frames;');
    const outputs = await driver.execute("return Number(document.querySelector('.batch-summary').dataset.exports)");
    return { elapsed, frames, outputs };
  }

  const out = join(process.env.HOME, 'Export', 'batch-bench');
  // Direct first and last, so a drifting machine load shows in the two direct figures.
  const a = await direct(join(out, 'direct-1'));
  const v = await throughView(join(out, 'view'));
  // The second direct run with a 4 px bar redrawn every frame: the frame times of any page
  // that repaints while the export holds every core, the floor for the view's frames.
  await driver.execute(
    `const bar = document.createElement('div');
     bar.style.cssText = 'position:fixed;left:0;top:0;height:4px;width:1px;background:#cf6d37;z-index:9';
     document.body.append(bar);
     let w = 0;
     const step = () => { w = (w + 7) % 400; bar.style.width = w + 'px'; if (window.__framesOn) requestAnimationFrame(step); };
     window.__framesOn = true;
     requestAnimationFrame(step);`,
  );
  const b = await direct(join(out, 'direct-2'));
  const floor = (a.elapsed + b.elapsed) / 2;
  console.log(`batch, ${FILES} × ${WIDTH} × ${HEIGHT} JPEG × ${PRESETS.length} presets (${PRESETS.join(', ')}):`);
  console.log(`  export_files directly: ${ms(a.elapsed)} and ${ms(b.elapsed)} (${a.outputs} / ${b.outputs} outputs)`);
  console.log(`  frames p95 meanwhile: ${ms(pct(a.frames, 95))} idle page, ${ms(pct(b.frames, 95))} with a bar redrawn every frame (the floor)`);
  console.log(`  through the batch view: ${ms(v.elapsed)} (${v.outputs} outputs); frames median ${ms(pct(v.frames, 50))}, p95 ${ms(pct(v.frames, 95))}, max ${ms(pct(v.frames, 100))}`);
  console.log(`  the view adds ${(((v.elapsed - floor) / floor) * 100).toFixed(1)} % (goal < 5 %), p95 frame goal < 50 ms`);
  rmSync(out, { recursive: true, force: true });
} finally {
  await driver.close();
  rmSync(pictures, { recursive: true, force: true });
}
