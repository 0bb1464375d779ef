// Figures for PDF import in the real application (bench/run.sh build pdf-import.bench.mjs):
// two 50-page PDFs, one from LibreOffice (a heading, text and a photo a page) and one
// from cairo (gradients, a soft mask, rotated text), each imported in a fresh window:
// the total, the median time a page takes to read and to build, the web process's
// peak memory, and beside them the floor, pdf.js drawing every page once at the same
// scale in the same window; then how soon a cancel while building is honoured.
import { execFile } from 'node:child_process';
import { mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { Driver } from '../tests/e2e/webdriver.mjs';
import { ARTICLE_PAGE, cairoSvg, libreOfficeFixtures } from '../tests/e2e/pdf-fixtures.mjs';

const run = promisify(execFile);
const binary = process.env.PIXMORA_BINARY;
const home = process.env.HOME;
const dir = join(home, 'pdf-bench');
const PAGES = 50;
const PDF = 'const p = window.__pixmoraAutomation.pdfImport; const s = p.pdfImportStore.getState();';

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length ? s[Math.floor(s.length / 2)] : NaN;
};
const ms = (v) => `${v.toFixed(0)} ms`;

async function session() {
  const driver = await Driver.start({ ...process.env, PIXMORA_LANG: 'en' });
  await driver.newSession(binary, ['--automation']);
  await driver.waitFor("return document.documentElement.dataset.ready === '1' && !!window.__pixmoraAutomation");
  return driver;
}

// The application's web process: the WebKitWebProcess below the pixmora the driver started.
function webProcess(driver) {
  const parent = new Map();
  const names = new Map();
  for (const pid of readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      parent.set(Number(pid), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
      names.set(Number(pid), readFileSync(`/proc/${pid}/comm`, 'utf8').trim());
    } catch {
      // gone meanwhile
    }
  }
  const below = (pid, root) => {
    for (let p = pid; p > 1; p = parent.get(p) ?? 0) if (p === root) return true;
    return false;
  };
  return [...names].find(([pid, name]) => name === 'WebKitWebProces' && below(pid, driver.proc.pid))?.[0];
}

const peakMiB = (pid) => Number(/^VmHWM:\s+(\d+)/m.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]) / 1024;

// pdf.js alone: the file read through the same command, every page drawn once at the import's scale.
const FLOOR = `
const [path] = args;
const p = window.__pixmoraAutomation.pdfImport;
const t0 = performance.now();
const bytes = await p.readPdfFile(path);
const pdfjs = await p.loadPdfJs();
const task = pdfjs.getDocument({ data: bytes });
const doc = await task.promise;
const canvas = document.createElement('canvas');
for (let n = 1; n <= doc.numPages; n++) {
  const page = await doc.getPage(n);
  const base = page.getViewport({ scale: 1 });
  const viewport = page.getViewport({ scale: p.pdfPageSize(base.width, base.height).scale });
  canvas.width = Math.ceil(viewport.width);
  canvas.height = Math.ceil(viewport.height);
  await page.render({ canvas, viewport }).promise;
  page.cleanup();
}
await task.destroy();
return performance.now() - t0;`;

// The import, with the time of every progress step.
const IMPORT = `
const [path] = args;
const p = window.__pixmoraAutomation.pdfImport;
const steps = [];
const stop = p.pdfImportStore.subscribe((s) => s.progress && steps.push([s.progress.stage, s.progress.page, performance.now()]));
const t0 = performance.now();
await p.importPdfAtPath(path);
stop();
const s = p.pdfImportStore.getState();
return { ms: performance.now() - t0, phase: s.phase, error: s.error, steps, t0 };`;

// Runs an async script body in the page without holding a WebDriver request open for its length.
async function long(driver, body, args) {
  await driver.execute(`window.__bench = undefined; const args = arguments;
    (async () => { ${body} })().then((r) => { window.__bench = { r }; }, (e) => { window.__bench = { r: String(e) }; });`, args);
  await driver.waitFor('return window.__bench !== undefined', { timeoutMs: 1_800_000 });
  return driver.execute('return window.__bench.r');
}

function perPage(steps, stage, end) {
  const marks = steps.filter((s) => s[0] === stage);
  const out = [];
  for (let i = 0; i < marks.length; i++) out.push((i + 1 < marks.length ? marks[i + 1][2] : end) - marks[i][2]);
  return out;
}

async function measure(name, path) {
  const driver = await session();
  try {
    const pid = webProcess(driver);
    const floor = await long(driver, FLOOR, [path]);
    if (typeof floor !== 'number') throw new Error(`${name} floor: ${floor}`);
    const before = pid ? peakMiB(pid) : NaN;
    const r = await long(driver, IMPORT, [path]);
    if (typeof r === 'string' || r.phase !== 'done') throw new Error(`${name}: ${typeof r === 'string' ? r : r.error}`);
    const fonts = r.steps.find((s) => s[0] === 'fonts')?.[2] ?? r.t0 + r.ms;
    const read = perPage(r.steps, 'read', fonts);
    const build = perPage(r.steps, 'build', r.t0 + r.ms);
    const peak = pid ? peakMiB(pid) : NaN;
    console.log(`${name}: ${PAGES} pages in ${ms(r.ms)} (${(r.ms / floor).toFixed(2)}× the floor), pdf.js drawing every page once ${ms(floor)}`);
    console.log(`  per page: read ${ms(median(read))}, build ${ms(median(build))} (median), ${ms(r.ms / PAGES)} on average`);
    console.log(`  web process peak: ${peak.toFixed(0)} MiB (${before.toFixed(0)} MiB after the floor run)`);
  } finally {
    await driver.close();
  }
}

async function cancelLatency(path) {
  const driver = await session();
  try {
    const samples = [];
    for (const at of [3, 20, 40]) {
      await driver.execute(`${PDF} p.dismissPdfImport(); void p.importPdfAtPath(arguments[0]);`, [path]);
      await driver.waitFor(`${PDF} return (s.progress?.stage === 'build' && s.progress.page >= ${at}) || s.phase !== 'working';`, { timeoutMs: 300_000 });
      const r = await driver.executeAsync(`
        const done = arguments[0];
        const p = window.__pixmoraAutomation.pdfImport;
        let late = 0;
        const t0 = performance.now();
        p.cancelPdfImport();
        const stop = p.pdfImportStore.subscribe((s) => { if (s.progress) late++; });
        // The page is free again once a frame is drawn; a late result would show within the second.
        requestAnimationFrame(() => {
          const free = performance.now() - t0;
          setTimeout(() => { stop(); done({ free, late, phase: p.pdfImportStore.getState().phase }); }, 1000);
        });`);
      samples.push(r.free);
      if (r.late || r.phase !== 'idle') console.log(`  cancel at page ${at}: ${r.late} late steps, phase ${r.phase}`);
    }
    console.log(`cancel while building: idle and drawn again after ${samples.map(ms).join(', ')} (pages 3, 20, 40)`);
  } finally {
    await driver.close();
  }
}

mkdirSync(dir, { recursive: true });
const pages = Array.from({ length: PAGES }, (_, i) => ({ ...ARTICLE_PAGE, heading: `${ARTICLE_PAGE.heading} ${i + 1}` }));
const { Bench: lo } = await libreOfficeFixtures(join(dir, 'lo'), { Bench: pages });
const svgs = [];
for (let i = 0; i < PAGES; i++) {
  const path = join(dir, `c${i}.svg`);
  writeFileSync(path, cairoSvg({ title: `Roterad rubrik ${i + 1}`, hue: (i * 37) % 360 }));
  svgs.push(path);
}
const cairo = join(dir, 'cairo-50.pdf');
await run('rsvg-convert', ['-f', 'pdf', '-o', cairo, ...svgs]);

await measure('LibreOffice, text and a photo a page', lo);
await measure('cairo, gradients and soft masks', cairo);
await cancelLatency(lo);
