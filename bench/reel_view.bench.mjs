// The reel editor's preview and export sheet in the real application:
// - a 10-scene reel played in the view at window size: frames painted per second
//   (goal at least 30), beside the renderer drawing the same frames alone;
// - scrubbing: from a seek to its painted frame, p95 (goal under 50 ms);
// - the renderer alone drawing the same frames at full size and at the preview's;
// - a 30 s reel saved through the export sheet, beside exportReel called
//   directly on the same document in the same run, both timed in the page,
//   three of each alternating after a warm-up (goal within 1.05×).
// Run: bench/run.sh [build-dir] reel_view.bench.mjs
import { Driver } from '../tests/e2e/webdriver.mjs';

const binary = process.env.PIXMORA_BINARY;

const text = (t, top, size) => ({ type: 'Textbox', version: '7.4.0', originX: 'left', originY: 'top', left: 90, top, width: 900, fontSize: size,
  fontFamily: 'Schibsted Grotesk', fontWeight: 700, fill: '#182026', text: t });
function page(i, seconds) {
  const objects = [
    { type: 'Rect', version: '7.4.0', originX: 'left', originY: 'top', left: 90, top: 520, width: 900, height: 600, fill: ['#c9d6df', '#f2d7c9', '#d8e8d0', '#e3d5ef', '#f5e6b8'][i % 5] },
    text(`${i + 1}. Höstens bästa tips`, 180, 92),
    text('Brödtext om staden, stranden och fikat.', 1200, 48),
  ];
  return { id: `p${i + 1}`, name: `Sida ${i + 1}`, doc: { w: 1080, h: 1350 }, motion: { duration: seconds },
    canvas: JSON.stringify({ version: '7.4.0', background: '#f6efe6', objects }) };
}
const reel = (scenes, seconds, id) => ({ v: 2, id, title: id, kind: 'social', activePageId: 'p1', reel: { fps: 30, width: 1080, height: 1920, layout: 'card', background: 'blur' },
  pages: Array.from({ length: scenes }, (_, i) => page(i, seconds)) });

const driver = await Driver.start({ ...process.env, PIXMORA_LANG: 'en' });
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
try {
  await driver.newSession(binary, ['--automation']);
  await driver.waitFor("return document.documentElement.dataset.ready === '1' && !!window.__pixmoraAutomation");
  let job = 0;
  const inPage = async (body, args = []) => {
    const id = `__bench${++job}`;
    await driver.execute(
      `const id = arguments[arguments.length - 1]; const args = Array.from(arguments).slice(0, -1); const A = window.__pixmoraAutomation;
       (async () => { ${body} })().then((value) => (window[id] = { value }), (e) => (window[id] = { error: String(e && e.message || e) }));
       return true;`,
      [...args, id],
    );
    for (;;) {
      const out = await driver.execute('const v = window[arguments[0]]; if (v) delete window[arguments[0]]; return v ?? null;', [id]);
      if (out) {
        if (out.error) throw new Error(out.error);
        return out.value;
      }
      await sleep(100);
    }
  };
  const openReel = (doc) => inPage(`
    const s = A.store.getState();
    s.setProject(null, JSON.stringify(args[0]));
    s.setEditor({ originalPath: args[0].title, previewPath: 'reel-' + args[0].id, width: 1080, height: 1350, previewWidth: 1080, previewHeight: 1350, sizeBytes: 0, hasAlpha: false, cacheDoc: true });
    s.setView('reel');`, [doc]);

  // Preview: ten scenes of 3 s.
  await openReel(reel(10, 3, 'preview-bench'));
  await driver.waitFor("return document.querySelector('.reel-frame')?.dataset.state === 'ready'", { timeoutMs: 60_000 });
  const preview = await inPage(`
    const { player } = A.reelView();
    const canvas = document.querySelector('.reel-canvas');
    // Warm: every scene loaded once.
    for (let t = 0; t < player.duration; t += 3) { player.seek(t); await player.idle(); }
    player.seek(0);
    await player.idle();
    // The floor: the web view's own repaint rate when the preview canvas changes every frame, nothing drawn.
    const ctx = canvas.getContext('2d', { alpha: false });
    const repaint = await new Promise((done) => {
      let n = 0;
      const start = performance.now();
      const tick = () => {
        ctx.fillStyle = n % 2 ? '#202020' : '#303030';
        ctx.fillRect(0, 0, canvas.width, canvas.height);
        if (++n < 120) requestAnimationFrame(tick);
        else done(n / ((performance.now() - start) / 1000));
      };
      requestAnimationFrame(tick);
    });
    const painted0 = player.paintedFrames;
    const t0 = performance.now();
    player.play();
    await new Promise((r) => setTimeout(r, 8000));
    player.pause();
    const seconds = (performance.now() - t0) / 1000;
    const fps = (player.paintedFrames - painted0) / seconds;
    // Scrubbing: the playhead dragged across the whole reel in 0.25 s steps, each seek waited for until painted.
    const times = [];
    for (let t = 0; t < player.duration; t += 0.25) {
      const s = performance.now();
      player.seek(t);
      await player.idle();
      times.push(performance.now() - s);
    }
    times.sort((a, b) => a - b);
    return { fps, repaint, seconds, canvas: [canvas.width, canvas.height], p50: times[Math.floor(times.length / 2)], p95: times[Math.floor(0.95 * times.length) - 1], skipped: player.skippedFrames };`);
  console.log(`preview of 10 scenes in a ${preview.canvas.join(' × ')} px canvas: ${preview.fps.toFixed(1)} frames painted per second over ${preview.seconds.toFixed(1)} s (goal at least 30; ${preview.skipped} requests replaced)`);
  console.log(`the floor, same canvas only filled every animation frame: ${preview.repaint.toFixed(1)} frames per second`);
  console.log(`scrubbing, seek to painted frame: p50 ${preview.p50.toFixed(1)} ms, p95 ${preview.p95.toFixed(1)} ms (goal p95 under 50 ms)`);
  // The floor: the renderer alone drawing every frame of the same reel in order, at full size.
  const alone = await inPage('const r = await A.reel(); return r.benchFrames(args[0], {});', [JSON.stringify(reel(10, 3, 'preview-bench'))]);
  console.log(`the renderer alone, same reel at 1080 × 1920: mean ${alone.ours.mean.toFixed(1)} ms a frame (${(1000 / alone.ours.mean).toFixed(1)} frames per second at most)`);
  const scale = Math.max(preview.canvas[0] / 1080, preview.canvas[1] / 1920);
  const small = await inPage('const r = await A.reel(); return r.benchFrames(args[0], {}, args[1]);', [JSON.stringify(reel(10, 3, 'preview-bench')), scale]);
  console.log(`the renderer alone at the preview's size (scale ${scale.toFixed(3)}): mean ${small.ours.mean.toFixed(1)} ms a frame`);

  // Export: a 30 s reel through the sheet and exportReel directly on the same document, measured alike
  // in the page. One untimed export first (the encoder's first start, the export's modules), then the
  // two sides alternate (direct, sheet; sheet, direct; …) so neither always runs first or on a warmer machine.
  const long = reel(10, 3.45, 'export-bench');
  await openReel(long);
  await driver.waitFor("return document.querySelector('.reel-frame')?.dataset.state === 'ready'", { timeoutMs: 60_000 });
  const duration = await driver.execute('return window.__pixmoraAutomation.reelView().player.duration');
  await driver.cmd('POST', '/timeouts', { script: 900_000 });
  const direct = () => inPage(`
    const hook = await A.reelExport();
    const t = performance.now();
    await hook.runExport(args[0], { dir: null, picture: false });
    return performance.now() - t;`, [JSON.stringify(long)]);
  const sheet = async () => {
    const took = await inPage(`
      const done = new Promise((resolve) => {
        const seen = new MutationObserver(() => {
          if (document.querySelector('.reel-export-overlay')?.dataset.exportState !== 'done') return;
          seen.disconnect();
          resolve(performance.now());
        });
        seen.observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ['data-export-state'] });
      });
      const t = performance.now();
      document.querySelector('.reel-save-film').click();
      const took = (await done) - t;
      // Closed, the preview draws again: waited for, so it does not run into the next export.
      document.querySelector('.reel-export-overlay .modal-actions .btn').click();
      await new Promise((r) => setTimeout(r, 100));
      await A.reelView().player.idle();
      return took;`);
    return took;
  };
  await direct();
  const runs = { direct: [], sheet: [] };
  for (let round = 0; round < 3; round++) {
    for (const side of round % 2 === 0 ? ['direct', 'sheet'] : ['sheet', 'direct']) runs[side].push(await (side === 'direct' ? direct() : sheet()));
  }
  const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  const seconds = (xs) => xs.map((x) => (x / 1000).toFixed(1)).join(', ');
  console.log(`saving a ${duration.toFixed(1)} s reel, after one export to warm up, three of each alternating: export sheet median ${(median(runs.sheet) / 1000).toFixed(1)} s (${seconds(runs.sheet)}); exportReel directly median ${(median(runs.direct) / 1000).toFixed(1)} s (${seconds(runs.direct)}): ${(median(runs.sheet) / median(runs.direct)).toFixed(3)}× (goal within 1.05×)`);
} finally {
  await driver.close();
}
