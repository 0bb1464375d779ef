// A layers hand-off of a 10-page reel to a fake Clipvane helper in the real
// application, beside renderPageCanvas of the same layers alone in the same
// run (the floor: drawing without PNG encoding, writes or the helper), and
// beside rendering with the PNG encoding every layer needs; and the hand-off's
// own steps timed apart (the package, the layers' writes, the record, the
// open), on the PNG bytes made beforehand.
// Run: bench/run.sh [build-dir] clipvane.bench.mjs
import { chmodSync, mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { Driver } from '../tests/e2e/webdriver.mjs';

const binary = process.env.PIXMORA_BINARY;
const home = process.env.HOME;
const dataHome = process.env.XDG_DATA_HOME;
const ROUNDS = 5;
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

// A bundle whose helper answers at once, so the figure is the application's own.
const bundle = join(home, 'apps', 'Clipvane');
mkdirSync(join(bundle, 'Contents', 'Helpers'), { recursive: true });
writeFileSync(join(bundle, 'Contents', 'Info.plist'), '<string>com.clipvane.Clipvane</string>');
writeFileSync(join(bundle, 'Contents', 'Helpers', 'clipvane'), '#!/bin/sh\nexit 0\n');
chmodSync(join(bundle, 'Contents', 'Helpers', 'clipvane'), 0o755);
mkdirSync(join(dataHome, 'Clipvane AI'), { recursive: true });
writeFileSync(join(dataHome, 'Clipvane AI', 'com.clipvane.Clipvane.json'), '{}');

function page(i) {
  const objects = [
    { type: 'Rect', version: '7.4.0', originX: 'left', originY: 'top', left: 0, top: 0, width: 1080, height: 1920, fill: '#224466' },
    { type: 'Rect', version: '7.4.0', originX: 'left', originY: 'top', left: 90, top: 1300, width: 900, height: 360, fill: 'rgba(0,0,0,0.4)', rx: 24, ry: 24 },
    { type: 'Textbox', version: '7.4.0', originX: 'left', originY: 'top', left: 120, top: 1340, width: 840, fontSize: 72, fill: '#ffffff',
      fontFamily: 'Schibsted Grotesk', text: `Scen ${i + 1}: sommarens bästa tips för stranden och staden` },
  ];
  return { id: `p${i + 1}`, name: `Scen ${i + 1}`, doc: { w: 1080, h: 1920 }, canvas: JSON.stringify({ version: '7.4.0', objects, background: '#000000' }),
    motion: { duration: 3, transition: { type: 'cut', duration: 0 } } };
}
const design = { v: 2, id: 'bench-clipvane', title: 'Bench', kind: 'social', activePageId: 'p1', pages: Array.from({ length: 10 }, (_, i) => page(i)),
  reel: { fps: 30, width: 1080, height: 1920, layout: 'full' } };

const driver = await Driver.start({ ...process.env, PIXMORA_LANG: 'en', PIXMORA_CLIPVANE_APP: bundle });
try {
  await driver.newSession(binary, ['--automation']);
  await driver.waitFor("return document.documentElement.dataset.ready === '1' && !!window.__pixmoraAutomation");
  const result = await driver.executeAsync(
    `const [text, rounds, done] = arguments;
    (async () => {
      const auto = window.__pixmoraAutomation;
      const r = await auto.render();
      const plan = await auto.clipvanePlan(text);
      const handoff = [], render = [], encoded = [];
      const steps = { prepare: [], writes: [], record: [], open: [] };
      const timed = async (list, f) => { const s = performance.now(); const v = await f(); list.push(performance.now() - s); return v; };
      let outcome = null;
      for (let k = 0; k < rounds; k++) {
        let s = performance.now();
        outcome = (await auto.clipvane(text, 'layers')).outcome;
        handoff.push(performance.now() - s);
        s = performance.now();
        for (const layer of plan.layers) {
          const surface = await r.renderPageCanvas({ canvas: layer.canvas, doc: layer.doc }, 1);
          surface.width = 0;
        }
        render.push(performance.now() - s);
        s = performance.now();
        const pngs = [];
        for (const layer of plan.layers) {
          const surface = await r.renderPageCanvas({ canvas: layer.canvas, doc: layer.doc }, 1);
          pngs.push(await r.canvasPngBytes(surface));
          surface.width = 0;
        }
        encoded.push(performance.now() - s);
        const write = (token, name, bytes) =>
          auto.invoke('clipvane_write', bytes, { headers: { 'x-handoff-token': token, 'x-handoff-name': encodeURIComponent(name) } });
        const { token } = await timed(steps.prepare, () => auto.invoke('clipvane_prepare', { title: 'Bench steps' }));
        await timed(steps.writes, async () => {
          for (const [i, layer] of plan.layers.entries()) await write(token, layer.file, pngs[i]);
        });
        await timed(steps.record, () => write(token, 'clipvane-handoff.json', new TextEncoder().encode(JSON.stringify({ v: 1, layers: plan.layers.map((l) => l.file) }))));
        await timed(steps.open, () =>
          auto.invoke('clipvane_open', { token, plan: { title: 'Bench steps', film: null, filmKeep: null, overlays: plan.layers.map((l) => ({ name: l.file, start: l.start, duration: l.duration })) } }),
        );
      }
      return { handoff, render, encoded, steps, layers: plan.layers.length, outcome };
    })().then(done, (e) => done({ error: String(e) }));`,
    [JSON.stringify(design), ROUNDS],
  );
  if (result.error) throw new Error(result.error);
  const h = median(result.handoff);
  const f = median(result.render);
  console.log(`layers hand-off of a 10-page reel (${result.layers} layers, outcome ${result.outcome.method}): median ${h.toFixed(0)} ms (${result.handoff.map((x) => x.toFixed(0)).join(', ')})`);
  console.log(`renderPageCanvas of the same layers alone: median ${f.toFixed(0)} ms (${result.render.map((x) => x.toFixed(0)).join(', ')})`);
  const e = median(result.encoded);
  console.log(`renderPageCanvas and PNG bytes of the same layers: median ${e.toFixed(0)} ms (${result.encoded.map((x) => x.toFixed(0)).join(', ')})`);
  const st = result.steps;
  const m = (xs) => `${median(xs).toFixed(0)} ms`;
  console.log(`the hand-off's steps apart, medians: package ${m(st.prepare)}, ${result.layers} layer writes ${m(st.writes)}, record ${m(st.record)}, open with the helper ${m(st.open)}`);
  console.log(`ratio to rendering alone ${(h / f).toFixed(2)} (goal at most 1.3); to rendering and encoding ${(h / e).toFixed(2)}`);
} finally {
  await driver.close();
}
