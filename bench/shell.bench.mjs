// Figures for the shell: median IPC round trip of a small JSON command,
// page → native raw-body throughput, process start → first paint, and the
// memory of the application's processes while it idles after start.
import { spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { cpus, tmpdir } from 'node:os';
import { basename, dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { Driver } from '../tests/e2e/webdriver.mjs';

const binary = process.env.PIXMORA_BINARY;
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

async function session() {
  const driver = await Driver.start();
  const launched = Date.now();
  await driver.newSession(binary, ['--automation']);
  await driver.waitFor("return document.documentElement.dataset.ready === '1'");
  return { driver, launched };
}

// The page's clock is coarse (1 ms), so time batches of 100 calls and take the median batch.
async function roundTrip(driver, road) {
  const perCall = await driver.executeAsync(`
    const [road, done] = arguments;
    const call = road === 'message'
      ? () => window.webkit.messageHandlers.pixmora.postMessage({ cmd: 'app_platform', args: {} })
      : async () => {
          const r = await fetch('ipc://localhost/app_platform', { method: 'POST', headers: { 'Content-Type': 'text/plain;charset=UTF-8' }, body: '{}' });
          await r.text();
        };
    (async () => {
      const batches = [];
      for (let b = 0; b < 10; b++) {
        const s = performance.now();
        for (let i = 0; i < 100; i++) await call();
        batches.push((performance.now() - s) / 100);
      }
      return batches;
    })().then(done, (e) => done(String(e)));`, [road]);
  return median(perCall) * 1000;
}

async function rawThroughput(driver, bytes) {
  // RGBA bytes into the shell's image store: the body crosses the same road as every raw command.
  const side = Math.floor(Math.sqrt(bytes / 4));
  const result = await driver.executeAsync(`
    const [side, done] = arguments;
    (async () => {
      const body = new Uint8Array(side * side * 4).fill(7).buffer;
      const rates = [];
      for (let i = 0; i < 5; i++) {
        const s = performance.now();
        const r = await fetch('ipc://localhost/' + encodeURIComponent('plugin:image|new'), {
          method: 'POST', body,
          headers: { 'Content-Type': 'application/octet-stream', 'x-image-width': String(side), 'x-image-height': String(side), 'x-pixmora-length': String(body.byteLength) },
        });
        if (!r.ok) throw new Error(await r.text());
        await r.text();
        rates.push(body.byteLength / 1e6 / ((performance.now() - s) / 1000));
      }
      return rates;
    })().then(done, (e) => done(String(e)));`, [side]);
  if (!Array.isArray(result)) throw new Error(result);
  return median(result);
}

// CPU time (ms) the application's processes have used so far, read from /proc.
function cpuTree(root) {
  let ticks = 0;
  const visit = (pid) => {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      ticks += Number(fields[11]) + Number(fields[12]);
    } catch {
      // gone meanwhile
    }
    for (const c of childrenOf(pid)) visit(c);
  };
  visit(root);
  return ticks * 10;
}

function childrenOf(pid) {
  return readdirSync('/proc').filter((d) => /^\d+$/.test(d)).map(Number).filter((c) => {
    try {
      const stat = readFileSync(`/proc/${c}/stat`, 'utf8');
      return Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]) === pid;
    } catch {
      return false;
    }
  });
}

// One start of a program under the driver: first paint from the launch and the page's marks. The application's
// start also waits for the frame that shows its first render.
async function paintOf(program, env, { marks }) {
  const driver = await Driver.start(env);
  const launched = Date.now();
  await driver.newSession(program, ['--automation']);
  await driver.waitFor("return document.documentElement.dataset.ready === '1'");
  if (marks) await driver.waitFor("return performance.getEntriesByName('pixmora:painted').length > 0");
  const app = marks ? appOf(driver) : null;
  const cpu = app ? cpuTree(app) : NaN;
  const t = await driver.execute(`
    const p = performance.getEntriesByType('paint');
    const e = p.find(x => x.name === 'first-contentful-paint') || p.find(x => x.name === 'first-paint');
    const mark = (name) => performance.getEntriesByName(name)[0]?.startTime ?? null;
    return { origin: performance.timeOrigin, paint: e ? e.startTime : null, script: mark('pixmora:script'), language: mark('pixmora:language'), rendered: mark('pixmora:rendered'), painted: mark('pixmora:painted') };`);
  await driver.close();
  if (t.paint === null) return null;
  return { total: t.origin + t.paint - launched, shown: t.painted === null ? null : t.origin + t.painted - launched, navigation: t.origin - launched, script: t.script, language: t.language, rendered: t.rendered, painted: t.painted, paint: t.paint, cpu };
}

// The start screen's first frame as a document of its own: the markup the first frame with the root's content draws, in the application's own HTML with its module script taken out, beside the sheet and the faces
// that frame used, all read from the application under measurement. Written to `dir` for the bare window to serve.
async function captureStartScreen(dir) {
  const driver = await Driver.start();
  await driver.newSession(binary, ['--automation']);
  // Read in the frame that first shows the root's content: a frame callback sees the document that frame draws
  // (the start screen adds more in the frames after).
  const shot = await driver.executeAsync(`
    const done = arguments[arguments.length - 1];
    const root = () => document.getElementById('root');
    const late = (root()?.childElementCount ?? 0) > 0;
    const frame = () => {
      if (!((root()?.childElementCount ?? 0) > 0)) return requestAnimationFrame(frame);
      done({
        late,
        attributes: [...document.documentElement.attributes].map((a) => [a.name, a.value]),
        root: root().innerHTML,
        families: [...document.fonts].filter((f) => f.status === 'loaded').map((f) => f.family.replace(/^"|"$/g, '')),
      });
    };
    requestAnimationFrame(frame);`);
  const read = (path) => driver.executeAsync(`
    const [path, done] = arguments;
    fetch(path).then((r) => r.ok ? r.arrayBuffer() : Promise.reject(new Error(path + ': ' + r.status))).then((b) => {
      const bytes = new Uint8Array(b);
      let s = '';
      for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
      done({ ok: btoa(s) });
    }, (e) => done({ error: String(e) }));`, [path]).then((r) => {
      if (r.error) throw new Error(r.error);
      return Buffer.from(r.ok, 'base64');
    });
  const html = (await read('/index.html')).toString('utf8');
  const sheets = [...html.matchAll(/<link rel="stylesheet"[^>]*href="([^"]+)"/g)].map((m) => m[1]);
  const files = new Set(sheets);
  for (const sheet of sheets) {
    const css = (await read(sheet)).toString('utf8');
    // Faces of the families the frame had loaded; any other picture the sheet names.
    for (const [rule] of css.matchAll(/@font-face\s*{[^}]*}/g)) {
      const family = /font-family:\s*"?([^;"}]+)"?/.exec(rule)?.[1].trim();
      if (!shot.families.includes(family)) continue;
      for (const m of rule.matchAll(/url\("?([^)"]+)"?\)/g)) files.add(m[1]);
    }
    for (const m of css.replace(/@font-face\s*{[^}]*}/g, '').matchAll(/url\("?(\/[^)"]+)"?\)/g)) files.add(m[1]);
  }
  for (const m of shot.root.matchAll(/(?:src|href)="(\/[^"]+)"/g)) files.add(m[1]);
  for (const file of files) {
    mkdirSync(dirname(join(dir, file)), { recursive: true });
    writeFileSync(join(dir, file), await read(file));
  }
  await driver.close();
  const attributes = shot.attributes.filter(([name]) => name !== 'data-ready').concat([['data-ready', '1']]);
  const escape = (v) => v.replace(/&/g, '&amp;').replace(/"/g, '&quot;');
  const document = html
    .replace(/<script\b[^>]*>[\s\S]*?<\/script>\s*/g, '')
    .replace(/<html[^>]*>/, `<html ${attributes.map(([n, v]) => `${n}="${escape(v)}"`).join(' ')}>`)
    .replace('<div id="root"></div>', () => `<div id="root">${shot.root}</div>`);
  if (!document.includes(shot.root)) throw new Error('the application\'s HTML has no empty #root to fill');
  writeFileSync(join(dir, 'index.html'), document);
  return { late: shot.late, elements: (shot.root.match(/<[a-z]/g) ?? []).length, files: files.size };
}

// The bare window, built from its source for this run with the same libraries the application uses.
function buildBareWindow(dir) {
  const out = join(dir, 'pixmora-bare');
  const flags = spawnSync('pkg-config', ['--cflags', '--libs', 'gtk+-3.0', 'webkit2gtk-4.1'], { encoding: 'utf8' });
  if (flags.status !== 0) throw new Error(`pkg-config: ${flags.stderr}`);
  const cc = spawnSync('cc', ['-O2', '-o', out, fileURLToPath(new URL('bare_window.c', import.meta.url)), ...flags.stdout.trim().split(/\s+/)], { encoding: 'utf8' });
  if (cc.status !== 0) throw new Error(`cc: ${cc.stderr}`);
  return out;
}

// The programs every comparison of this run alternates: the application, and the floors this engine sets — the
// start screen's own first frame as a document with no script, and a blank page, both in the bare window.
async function floorPrograms(scratch) {
  const documents = join(scratch, 'start-screen');
  const captured = await captureStartScreen(documents);
  const bare = buildBareWindow(scratch);
  return {
    captured,
    programs: [
      ['app', binary, process.env, { marks: true }],
      ['screen', bare, { ...process.env, PIXMORA_BARE_DOCUMENTS: documents }, { marks: false }],
      ['blank', bare, process.env, { marks: false }],
    ],
  };
}

// First paint of each program, alternating start by start.
async function firstPaint({ programs, captured }) {
  const rows = Object.fromEntries(programs.map(([name]) => [name, []]));
  for (let i = 0; i < 10; i++) {
    for (const [name, program, env, how] of programs) {
      const row = await paintOf(program, env, how);
      if (row) rows[name].push(row);
    }
  }
  const summary = (list) => {
    const of = (key) => median(list.map((r) => r[key]).filter((v) => typeof v === 'number'));
    return { starts: list.length, total: list.length ? of('total') : NaN, shown: of('shown'), navigation: of('navigation'), script: of('script'), language: of('language'), rendered: of('rendered'), painted: of('painted'), paint: of('paint'), cpu: of('cpu') };
  };
  return { ...summary(rows.app), screen: summary(rows.screen), blank: summary(rows.blank), captured };
}

// PSS, private and anonymous memory (kB) of a process and all its descendants,
// by process name. PSS shares a library's pages among every process on the
// machine that maps them, so it falls while other WebKit programs run, and so
// does the private part (a library page another process maps is no longer
// private); the anonymous part (heaps, stacks, buffers) is this program's
// whatever else runs.
function pssTree(root) {
  const children = new Map();
  for (const pid of readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(pid));
    } catch {
      // gone meanwhile
    }
  }
  const out = {};
  const visit = (pid) => {
    try {
      const name = readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
      const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
      const field = (key) => Number(new RegExp(`^${key}:\\s+(\\d+)`, 'm').exec(rollup)[1]);
      const was = out[name] ?? { pss: 0, own: 0, anon: 0 };
      out[name] = {
        pss: was.pss + field('Pss'),
        own: was.own + field('Private_Clean') + field('Private_Dirty'),
        anon: was.anon + field('Pss_Anon') + field('Pss_Shmem'),
      };
    } catch {
      // gone meanwhile
    }
    for (const c of children.get(pid) ?? []) visit(c);
  };
  visit(root);
  return out;
}

// The program's process (the application's, or the bare window's), started by the driver.
function programOf(driver, name = 'pixmora') {
  return childrenOf(driver.proc.pid).find((pid) => {
    try {
      return readFileSync(`/proc/${pid}/comm`, 'utf8').trim() === name;
    } catch {
      return false;
    }
  });
}
function appOf(driver) {
  return programOf(driver);
}

// Each program's processes a few seconds after start, the page shown and nothing done, alternating start by
// start; per program the start with the median PSS.
async function idleMemory(programs, starts = 3) {
  const rows = Object.fromEntries(programs.map(([name]) => [name, []]));
  for (let i = 0; i < starts; i++) {
    for (const [name, program, env] of programs) {
      const driver = await Driver.start(env);
      await driver.newSession(program, ['--automation']);
      await driver.waitFor("return document.documentElement.dataset.ready === '1'");
      await new Promise((r) => setTimeout(r, 5000));
      const root = programOf(driver, program === binary ? 'pixmora' : basename(program).slice(0, 15));
      if (root) rows[name].push(pssTree(root));
      await driver.close();
    }
  }
  const pss = (tree) => Object.values(tree).reduce((a, b) => a + b.pss, 0);
  return Object.fromEntries(Object.entries(rows).map(([name, trees]) => [name, trees.sort((a, b) => pss(a) - pss(b))[Math.floor((trees.length - 1) / 2)] ?? {}]));
}

const { driver } = await session();
const rtMessage = await roundTrip(driver, 'message');
const rtScheme = await roundTrip(driver, 'scheme');
const raw5 = await rawThroughput(driver, 5e6);
const raw50 = await rawThroughput(driver, 50e6);
await driver.close();
const scratch = mkdtempSync(join(tmpdir(), 'shell-bench-'));
const floors = await floorPrograms(scratch);
const paint = await firstPaint(floors);
const idle = await idleMemory(floors.programs);
rmSync(scratch, { recursive: true, force: true });
const memory = idle.app;
const mb = (kb) => (kb / 1024).toFixed(0);

console.log(`json command round trip, script-message road (app_platform, 1000 calls, median of 10 batches): ${rtMessage.toFixed(1)} µs  (goal < 200 µs)`);
console.log(`json command round trip, ipc scheme (app_platform, 1000 calls, median of 10 batches): ${rtScheme.toFixed(1)} µs`);
console.log(`raw body page → native, 5 MB: ${raw5.toFixed(0)} MB/s  (goal > 300 MB/s)`);
console.log(`raw body page → native, 50 MB: ${raw50.toFixed(0)} MB/s  (goal > 300 MB/s)`);
console.log(`process start → first paint (median of 10): ${paint.total.toFixed(0)} ms  (goal < 700 ms)`);
console.log(`process start → the start screen's first render on screen (median of 10): ${paint.shown.toFixed(0)} ms`);
console.log(
  `  medians: navigation starts ${paint.navigation.toFixed(0)} ms after the launch; then the page's script at ${paint.script.toFixed(0)} ms, ` +
    `its language at ${paint.language.toFixed(0)} ms, its first render at ${paint.rendered.toFixed(0)} ms, first paint at ${paint.paint.toFixed(0)} ms, ` +
    `the frame with its first render out at ${paint.painted.toFixed(0)} ms`,
);
const floor = (label, f) => `${label} ${f.total.toFixed(0)} / ${f.paint.toFixed(0)} ms`;
console.log(
  `first paint from launch / after navigation, the same number of alternating starts (median of ${paint.starts} / ${paint.screen.starts} / ${paint.blank.starts}): ` +
    `${floor('the application', paint)}; ` +
    `${floor(`its start screen's first frame as a document with no script (${paint.captured.elements} elements, its sheet and faces) in a bare GTK window with a WebKitWebView`, paint.screen)}` +
    `${paint.captured.late ? ' (markup read after that frame)' : ''}; ${floor('that window with a blank page', paint.blank)}`,
);
console.log(`  CPU time of the application's processes until the page is ready: ${paint.cpu.toFixed(0)} ms (median)`);
console.log(`machine load average: ${readFileSync('/proc/loadavg', 'utf8').split(' ')[0]} on ${cpus().length} cores`);
const sum = (tree, key) => Object.values(tree).reduce((a, b) => a + b[key], 0);
const total = (key) => sum(memory, key);
console.log(
  `idle memory 5 s after start, PSS: ${mb(total('pss'))} MB  (goal ≤ 300 MB; ` +
    Object.entries(memory).map(([name, m]) => `${name} ${mb(m.pss)}`).join(', ') + ')' +
    `; private: ${mb(total('own'))} MB (` + Object.entries(memory).map(([name, m]) => `${name} ${mb(m.own)}`).join(', ') + ')' +
    `; anonymous: ${mb(total('anon'))} MB (` + Object.entries(memory).map(([name, m]) => `${name} ${mb(m.anon)}`).join(', ') + ')',
);
const idleOf = (label, tree) =>
  `${label}: PSS ${mb(sum(tree, 'pss'))} MB, anonymous ${mb(sum(tree, 'anon'))} MB (` +
  Object.entries(tree).map(([name, m]) => `${name} ${mb(m.pss)} / ${mb(m.anon)}`).join(', ') + ')';
console.log(
  `  idle memory 5 s after start, the start with the median PSS of 3 alternating starts each, PSS / anonymous per process: ` +
    `${idleOf('the application', idle.app)}; ${idleOf("its start screen's first frame as a document with no script in the bare window", idle.screen)}; ` +
    `${idleOf('that window with a blank page', idle.blank)}`,
);
