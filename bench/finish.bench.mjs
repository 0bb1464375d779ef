// The finish sheet in the real application:
// 1. opening it on a 10-page design until the first preview page is drawn (and
//    until all of them are), beside the open editor's own renderPages of the
//    same pages in the same run;
// 2. typing into the caption of a post with 30 hashtags: how long each
//    keystroke takes to handle (the input event and the re-render it causes).
// Run: bench/run.sh [build-dir] finish.bench.mjs
import { Driver } from '../tests/e2e/webdriver.mjs';
import { openDesign } from '../tests/e2e/editor-helpers.mjs';

const binary = process.env.PIXMORA_BINARY;
const ROUNDS = 5;
const KEYS = 200;
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const pct = (xs, p) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor((xs.length * p) / 100))];

function page(i) {
  const colours = ['#224466', '#aa3311', '#118844', '#663399', '#cc8800'];
  const objects = [
    { type: 'Rect', version: '7.4.0', originX: 'left', originY: 'top', left: 80, top: 120, width: 920, height: 700, fill: colours[(i + 2) % 5] },
    { type: 'Textbox', version: '7.4.0', originX: 'left', originY: 'top', left: 100, top: 880, width: 880, fontSize: 72, fill: '#ffffff',
      fontFamily: 'Schibsted Grotesk', text: `Sida ${i + 1}: sommarens bästa tips för stranden och staden` },
  ];
  return { id: `p${i + 1}`, name: `Sida ${i + 1}`, doc: { w: 1080, h: 1350 }, canvas: JSON.stringify({ version: '7.4.0', objects, background: colours[i % 5] }) };
}

const hashtags = Array.from({ length: 30 }, (_, i) => `sommar${i}`);
const design = {
  v: 2, id: 'bench-finish', title: 'Bench', kind: 'social', activePageId: 'p1',
  pages: Array.from({ length: 10 }, (_, i) => page(i)),
  social: { caption: 'Sommarens bästa tips', hashtags },
};

const driver = await Driver.start({ ...process.env, PIXMORA_LANG: 'en' });
try {
  await driver.newSession(binary, ['--automation']);
  await driver.waitFor("return document.documentElement.dataset.ready === '1' && !!window.__pixmoraAutomation");
  await driver.cmd('POST', '/timeouts', { script: 600_000 });
  await openDesign(driver, design);

  // One call per measurement: the driver gives each call at most a minute.
  const inPage = async (body, args = []) => {
    const out = await driver.executeAsync(
      `const done = arguments[arguments.length - 1]; const args = Array.from(arguments).slice(0, -1);
      (async () => { const auto = window.__pixmoraAutomation; const s = auto.store.getState;
        const frame = () => new Promise((r) => requestAnimationFrame(() => r())); ${body} })().then((v) => done({ v }), (e) => done({ error: String(e) }));`,
      args,
    );
    if (out.error) throw new Error(out.error);
    return out.v;
  };
  // The frame in which the first slide is there and decoded: that frame paints it.
  const untilDrawn = `for (;;) { const img = document.querySelector('.finish-sheet .pp-slide img');
    if (img && img.complete && img.naturalWidth > 0) break; await frame(); }`;
  // Every slide in the sheet and drawn: the sheet is closed only then, so no drawing of it overlaps the next measurement.
  const untilAll = `for (;;) { const imgs = [...document.querySelectorAll('.finish-sheet .pp-slide img')];
    if (imgs.length === ${design.pages.length} && imgs.every((img) => img.complete && img.naturalWidth > 0)) break; await frame(); } await frame();`;
  // The sheet's chunk is loaded once before measuring, as after any first use.
  await inPage(`s().openFinish({ source: 'editor' }); ${untilAll} s().closeFinish(); await frame();`);
  const open = { sheet: [], all: [], render: [] };
  for (let r = 0; r < ROUNDS; r++) {
    const [first, all] = await inPage(`const t = performance.now(); s().openFinish({ source: 'editor' }); ${untilDrawn}
      const first = performance.now() - t; ${untilAll} const all = performance.now() - t; s().closeFinish(); await frame(); return [first, all];`);
    open.sheet.push(first);
    open.all.push(all);
    open.render.push(await inPage(`const t = performance.now(); await auto.activeEditor().renderPages(); return performance.now() - t;`));
  }
  const sheet = median(open.sheet);
  const render = median(open.render);
  console.log(`finish sheet on 10 pages to the first drawn preview: median ${sheet.toFixed(0)} ms (${open.sheet.map((x) => x.toFixed(0)).join(', ')})`);
  console.log(`finish sheet to all ${design.pages.length} slides drawn: median ${median(open.all).toFixed(0)} ms (${open.all.map((x) => x.toFixed(0)).join(', ')})`);
  console.log(`editor renderPages of the same pages: median ${render.toFixed(0)} ms (${open.render.map((x) => x.toFixed(0)).join(', ')})`);
  console.log(`sheet = ${(sheet / render).toFixed(2)} × render + ${(sheet - render).toFixed(0)} ms (goal at most 1.2 × render + 100 ms = ${(1.2 * render + 100).toFixed(0)} ms)`);

  await inPage(`s().openFinish({ source: 'editor' });
    while (!document.querySelector('.finish-sheet .pte-caption')) await frame(); ${untilAll}`);
  const typing = { times: [] };
  const CHUNK = 25;
  for (let done = 0; done < KEYS; done += CHUNK) {
    const times = await inPage(`const area = document.querySelector('.finish-sheet .pte-caption');
      const setter = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set;
      const text = ' och mer sol i sommar';
      const times = [];
      for (let i = 0; i < args[0]; i++) {
        const key = text[(args[1] + i) % text.length];
        const t = performance.now();
        area.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true }));
        setter.call(area, area.value + key);
        area.dispatchEvent(new InputEvent('input', { bubbles: true, data: key, inputType: 'insertText' }));
        area.dispatchEvent(new KeyboardEvent('keyup', { key, bubbles: true }));
        times.push(performance.now() - t);
        // The next key comes after the page painted, as a person types.
        await frame();
      }
      return times;`, [CHUNK, done]);
    typing.times.push(...times);
  }
  await inPage(`s().closeFinish(); await frame();`);
  const t = typing.times;
  console.log(`typing into a caption with 30 hashtags, ${t.length} keystrokes: median ${median(t).toFixed(2)} ms, p95 ${pct(t, 95).toFixed(2)} ms, max ${Math.max(...t).toFixed(2)} ms (goal: none over 16 ms; ${t.filter((x) => x > 16).length} over)`);
} finally {
  await driver.close();
}
