// Figures for the agent bridge in the real application (bench/run.sh build agent-bridge.bench.mjs):
// a request of three updates on a 40-object page, from the request file's rename to its
// answer file, beside the same three updates through the live editor in the page (the
// editor's own share, without the folder, the poll and the answer).
import { existsSync, mkdirSync, readFileSync, renameSync, unlinkSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { Driver } from '../tests/e2e/webdriver.mjs';

const binary = process.env.PIXMORA_BINARY;
const bridge = join(process.env.XDG_DATA_HOME, 'se.quarn.pixmora', 'agent-bridge');
const RUNS = 40;
const pct = (xs, p) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor((p / 100) * s.length))];
};
const ms = (v) => `${v.toFixed(1)} ms`;
const sleep = (t) => new Promise((r) => setTimeout(r, t));

function design() {
  const objects = [];
  for (let o = 0; o < 34; o++) objects.push({ type: 'Rect', left: (o * 53) % 1000, top: (o * 97) % 1280, width: 60, height: 40, fill: `hsl(${(o * 13) % 360},55%,55%)`, pxmId: `r${o}` });
  for (let t = 0; t < 6; t++)
    objects.push({ type: 'Textbox', left: 80, top: 120 + t * 190, width: 920, text: `Rubrik ${t + 1} med åäö`, fontSize: t ? 40 : 84, fontFamily: 'Schibsted Grotesk', fill: '#182026', pxmId: `t${t}`, pxmRole: t ? 'body' : 'heading' });
  const page = { id: 'p1', name: 'Sida 1', doc: { w: 1080, h: 1350 }, canvas: JSON.stringify({ version: '7.4.0', background: '#ffffff', objects }) };
  return { v: 2, id: 'bench-bridge', title: 'Bench', kind: 'image', pages: [page], activePageId: 'p1' };
}

const commands = (n) => [
  { op: 'update', target: { objectId: 't0' }, patch: { text: `Rubrik nummer ${n}` } },
  { op: 'update', target: { objectId: 'r3' }, patch: { x: 100 + (n % 50), fill: '#336699' } },
  { op: 'update', target: { objectId: 't2' }, patch: { opacity: 0.5 + (n % 5) / 10 } },
];

// Runs an async script in the page without holding a WebDriver request open.
async function inPageRun(driver, script, args) {
  await driver.execute(
    `const args = arguments; window.__bench = undefined; new Promise((done) => { (function () { ${script} }).apply(null, [...args, done]); }).then((r) => (window.__bench = { r }), (e) => (window.__bench = { r: String(e) }));`,
    args,
  );
  await driver.waitFor('return window.__bench !== undefined', { timeoutMs: 600_000 });
  return driver.execute('return window.__bench.r');
}

const driver = await Driver.start({ ...process.env, PIXMORA_LANG: 'en' });
try {
  await driver.newSession(binary, ['--automation']);
  await driver.waitFor("return document.documentElement.dataset.ready === '1' && !!window.__pixmoraAutomation");
  const doc = design();
  await driver.execute(
    `const [doc] = arguments; const s = window.__pixmoraAutomation.store.getState(); s.setEditorMode('design'); s.setProject(null, JSON.stringify(doc));
     s.setEditor({ originalPath: doc.title, previewPath: 'bench-' + Date.now(), width: 1080, height: 1350, previewWidth: 1080, previewHeight: 1350, sizeBytes: 0, hasAlpha: false, cacheDoc: true }); s.setView('editor');`,
    [doc],
  );
  await driver.waitFor('const e = window.__pixmoraAutomation.editor; return !!e && e.state().ready && !!window.__pixmoraAutomation.activeEditor()?.live');
  const session = await driver.execute('return window.__pixmoraAutomation.activeEditor().live.sessionId');
  mkdirSync(join(bridge, 'requests'), { recursive: true });

  const viaFiles = [];
  for (let n = 0; n < RUNS; n++) {
    const id = `bench-${n}`;
    const temp = join(bridge, 'requests', `${id}.part`);
    writeFileSync(temp, JSON.stringify({ v: 1, id, sessionId: session, label: 'Bench', commands: commands(n) }));
    const answer = join(bridge, 'responses', `${id}.json`);
    const t0 = performance.now();
    renameSync(temp, join(bridge, 'requests', `${id}.json`));
    while (!existsSync(answer)) await sleep(2);
    viaFiles.push(performance.now() - t0);
    const response = JSON.parse(readFileSync(answer, 'utf8'));
    if (!response.ok) throw new Error(JSON.stringify(response));
    unlinkSync(answer);
    await sleep(60 + (n % 7) * 17); // requests arrive at different points of the poll period
  }

  console.log(`agent bridge, 3 updates on a 40-object page, ${RUNS} requests:`);
  console.log(`  request file -> answer file: median ${ms(pct(viaFiles, 50))}, p95 ${ms(pct(viaFiles, 95))}, max ${ms(Math.max(...viaFiles))} (goal p95 < 500 ms)`);
  const inPage = await inPageRun(
    driver,
    `const [runs, done] = arguments;
     const live = window.__pixmoraAutomation.activeEditor().live;
     const make = ${commands.toString()};
     (async () => {
       const times = [];
       for (let n = 0; n < runs; n++) {
         const t0 = performance.now();
         await live.apply({ page: 0, label: 'Bench', commands: make(n + 1000) });
         times.push(performance.now() - t0);
       }
       return times;
     })().then(done, (e) => done(String(e)));`,
    [RUNS],
  );
  if (!Array.isArray(inPage)) throw new Error(inPage);

  console.log(`  live editor apply in the page: median ${ms(pct(inPage, 50))}, p95 ${ms(pct(inPage, 95))}`);

  // Where a request's time goes: a 1400 px page image encoded as PNG the way the preview is,
  // the same pixels read out raw (what a native encoder would be handed), a 280 px thumbnail,
  // and the publish call that carries the preview to the folder.
  const state = readFileSync(join(bridge, 'state.json'), 'utf8');
  const parts = await inPageRun(
    driver,
    `const [stateJson, runs, done] = arguments;
     const lower = document.querySelector('canvas.lower-canvas');
     const drawn = (w, h) => { const c = document.createElement('canvas'); c.width = w; c.height = h; c.getContext('2d').drawImage(lower, 0, 0, w, h); return c; };
     const timed = async (f) => { const t0 = performance.now(); await f(); return performance.now() - t0; };
     (async () => {
       const out = { draw: [], png: [], writer: [], raw: [], thumb: [], publish: [], publishBytes: [] };
       // The road the editor takes: the state in a parts body's header, then the PNG's bytes.
       const header = new TextEncoder().encode(JSON.stringify({ args: { stateJson } }));
       const asBytes = (url) => {
         const png = Uint8Array.from(atob(url.slice(url.indexOf(',') + 1)), (ch) => ch.charCodeAt(0));
         const lead = new TextEncoder().encode(header.length + '\\n');
         const body = new Uint8Array(lead.length + header.length + png.length);
         body.set(lead); body.set(header, lead.length); body.set(png, lead.length + header.length);
         return body.buffer;
       };
       const render = await window.__pixmoraAutomation.render();
       let dataUrl = '';
       for (let n = 0; n < runs; n++) {
         let c;
         out.draw.push(await timed(() => { c = drawn(1120, 1400); }));
         out.png.push(await timed(() => { dataUrl = c.toDataURL('image/png'); }));
         if (render.surfacePngImage) out.writer.push(await timed(() => render.surfacePngImage(c).then((i) => { out.writerBytes = Math.round(i.data.length * 0.75); })));
         out.raw.push(await timed(() => c.getContext('2d').getImageData(0, 0, c.width, c.height)));
         out.thumb.push(await timed(() => drawn(224, 280).toDataURL('image/png')));
         out.publish.push(await timed(() => window.__pixmoraAutomation.invoke('agent_bridge_publish_state', { stateJson, previewBase64: dataUrl })));
         const body = asBytes(dataUrl);
         out.publishBytes.push(await timed(() => window.__pixmoraAutomation.invoke('agent_bridge_publish_state', body, { headers: { 'x-pixmora-body': 'parts' } })));
       }
       out.previewBytes = Math.round((dataUrl.length - 22) * 0.75);
       return out;
     })().then(done, (e) => done(String(e)));`,
    [state, 10],
  );
  if (typeof parts === 'string') throw new Error(parts);
  const med = (xs) => ms(pct(xs, 50));
  console.log(`  parts, median of 10: draw 1120 × 1400 ${med(parts.draw)}, PNG encode ${med(parts.png)} (${(parts.previewBytes / 1024).toFixed(0)} KiB),`);
  if (parts.writer.length > 0) console.log(`    the page's PNG writer on the same pixels ${med(parts.writer)} (${(parts.writerBytes / 1024).toFixed(0)} KiB),`);
  console.log(`    raw read-out ${med(parts.raw)}, 280 px thumbnail ${med(parts.thumb)}, publish with the preview as base64 ${med(parts.publish)}, as its bytes ${med(parts.publishBytes)}`);
} finally {
  await driver.close();
}
