// The export tools in the real application, each beside the road a person's
// own export takes, in one run:
// - export_reel of a 30 s 1080 × 1920 reel beside the reel export of the same
//   reel (goal: within 1.1×);
// - the longest stall of the shell's main loop (WebDriver pings answered on it)
//   and of the page (a 5 ms timer) while the tools' writer sends a 100 MB film,
//   beside the base64 JSON road it replaced (goal: under 100 ms);
// - export_images of 10 pages beside the editor's own PNG export of them
//   (goal: within 1.2×).
// Run: bench/run.sh [build-dir] mcp-reel-export.bench.mjs
import { Driver } from '../tests/e2e/webdriver.mjs';

const binary = process.env.PIXMORA_BINARY;
const ROUNDS = 3;
const FILM_BYTES = 100_000_000;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const s = (ms) => `${(ms / 1000).toFixed(2)} s`;

const text = (t, top, size) => ({ type: 'Textbox', version: '7.4.0', originX: 'left', originY: 'top', left: 100, top, width: 880, fontSize: size,
  fontFamily: 'Schibsted Grotesk', fill: '#ffffff', text: t });
const page = (i, doc, motion) => ({
  id: `p${i + 1}`, name: `Sida ${i + 1}`, doc, adjust: {}, ...(motion ? { motion } : {}),
  canvas: JSON.stringify({ version: '7.4.0', background: ['#224466', '#aa3311', '#118844', '#663399', '#cc8800'][i % 5], objects: [
    { type: 'Rect', version: '7.4.0', originX: 'left', originY: 'top', left: 80, top: 200, width: doc.w - 160, height: doc.h / 2, fill: 'rgba(255,255,255,0.18)' },
    text(`${i + 1}. Höstens bästa tips för staden`, doc.h * 0.6, 84),
    text('Tre saker att göra innan vintern kommer, med kartor och tider.', doc.h * 0.75, 44),
  ] }),
});
const reel = JSON.stringify({
  v: 2, id: 'bench-reel', title: 'Bench reel', kind: 'social', activePageId: 'p1',
  reel: { fps: 30, width: 1080, height: 1920, layout: 'full', background: 'blur', maxDuration: 60 },
  pages: Array.from({ length: 5 }, (_, i) => page(i, { w: 1080, h: 1920 }, { duration: 6.4, ...(i > 0 ? { transition: { type: 'cut', duration: 0 } } : {}) })),
});
const carousel = JSON.stringify({
  v: 2, id: 'bench-pages', title: 'Bench pages', kind: 'social', activePageId: 'p1',
  pages: Array.from({ length: 10 }, (_, i) => page(i, { w: 1080, h: 1350 })),
});

const driver = await Driver.start({ ...process.env, PIXMORA_LANG: 'en' });
try {
  await driver.newSession(binary, ['--automation']);
  await driver.waitFor("return document.documentElement.dataset.ready === '1' && !!window.__pixmoraAutomation");

  // Long work runs in the page on its own; the answer is polled for (WebDriver calls time out after a minute).
  let job = 0;
  const inPage = async (body, args = []) => {
    const id = `__bench${++job}`;
    await driver.execute(
      `const id = arguments[arguments.length - 1]; const args = Array.from(arguments).slice(0, -1);
       (async () => { const A = window.__pixmoraAutomation; const T = await A.mcpTools(); ${body} })()
         .then((value) => (window[id] = { value }), (e) => (window[id] = { error: String(e && e.message || e) }));
       return true;`,
      [...args, id],
    );
    for (;;) {
      const out = await driver.execute('const v = window[arguments[0]]; if (v) delete window[arguments[0]]; return v ?? null;', [id]);
      if (out) {
        if (out.error) throw new Error(out.error);
        return out.value;
      }
      await new Promise((r) => setTimeout(r, 100));
    }
  };
  // The longest WebDriver ping (answered on the shell's main loop) while `work` runs.
  const pingWhile = async (work) => {
    let running = true;
    const times = [];
    const settled = work.finally(() => (running = false));
    while (running) {
      const t = performance.now();
      await driver.cmd('GET', '/window/rect');
      times.push(performance.now() - t);
    }
    return { result: await settled, longest: Math.max(...times) };
  };
  const open = (json) => inPage('await T.createAppContext({ flushBeforeLeave: async () => true }).editor.open(A.project.parseDesignDocument(args[0])); return true;', [json]);

  // --- export_reel beside the reel export
  await open(reel);
  const tool = [];
  const own = [];
  for (let r = 0; r < ROUNDS; r++) {
    const a = await inPage("const t = performance.now(); const out = await T.callTool('export_reel'); if (out.isError) throw new Error(out.content[0].text); return { took: performance.now() - t, result: out.structuredContent };");
    tool.push(a.took);
    const b = await inPage('const reel = await A.reelExport(); const t = performance.now(); const out = await reel.runExport(args[0], { dir: null }); return { took: performance.now() - t, bytes: out.bytes };', [reel]);
    own.push(b.took);
    if (r === 0) console.log(`reel: ${a.result.duration} s, ${a.result.width} × ${a.result.height}, ${(a.result.bytes / 1e6).toFixed(1)} MB (reel export ${(b.bytes / 1e6).toFixed(1)} MB)`);
  }
  console.log(`export_reel (tool: render, encode, write into the export folder), median of ${ROUNDS}: ${s(median(tool))} [${tool.map(s).join(', ')}]`);
  console.log(`the reel export of the same reel (reel files), median of ${ROUNDS}: ${s(median(own))} [${own.map(s).join(', ')}]`);
  console.log(`ratio of medians: ${(median(tool) / median(own)).toFixed(2)}× (goal ≤ 1.1×)`);

  // --- a 100 MB film through the tools' writer, beside the base64 road
  await driver.execute(
    `const bytes = new Uint8Array(arguments[0]); bytes.set([0, 0, 0, 24, 0x66, 0x74, 0x79, 0x70]);
     for (let i = 8; i < bytes.length; i += 4096) bytes[i] = i & 0xff; window.__film = bytes; return true;`,
    [FILM_BYTES],
  );
  // The page's own longest gap between 5 ms timer ticks while the write runs.
  const write = (road) =>
    inPage(
      `const files = T.createAppContext().files; const folder = await files.exportFolder('Bench film');
       let last = performance.now(), gap = 0; const tick = setInterval(() => { const n = performance.now(); gap = Math.max(gap, n - last); last = n; }, 5);
       const t = performance.now();
       try {
         if (args[0] === 'parts') await files.writeFile(folder, 'Bench.mp4', window.__film);
         else {
           let binary = ''; for (let i = 0; i < window.__film.length; i += 0x8000) binary += String.fromCharCode(...window.__film.subarray(i, i + 0x8000));
           await A.invoke('mcp_write_export', { folder: folder.split('/').pop(), name: 'Bench.mp4', dataBase64: btoa(binary) });
         }
       } finally { clearInterval(tick); }
       return { took: performance.now() - t, page: Math.max(gap, performance.now() - last) };`,
      [road],
    );
  for (const road of ['parts', 'base64']) {
    const runs = [];
    for (let r = 0; r < ROUNDS; r++) runs.push(await pingWhile(write(road)));
    console.log(
      `100 MB film, ${road === 'parts' ? 'raw parts (the tools\' writer)' : 'base64 JSON (the road before)'}, worst of ${ROUNDS}: ` +
        `main loop ${Math.max(...runs.map((x) => x.longest)).toFixed(0)} ms (goal < 100 ms), page ${Math.max(...runs.map((x) => x.result.page)).toFixed(0)} ms, ` +
        `write ${s(median(runs.map((x) => x.result.took)))} median`,
    );
  }
  await driver.execute('delete window.__film; return true;');

  // --- export_images beside the editor's own PNG export
  await open(carousel);
  await driver.waitFor('return !!window.__pixmoraAutomation.editor?.state?.().ready');
  const images = [];
  const editor = [];
  for (let r = 0; r < ROUNDS; r++) {
    const a = await inPage("const t = performance.now(); const out = await T.callTool('export_images', { captionFile: false }); if (out.isError) throw new Error(out.content[0].text); return performance.now() - t;");
    images.push(a);
    const b = await inPage("const folder = await T.createAppContext().files.exportFolder('Bench editor ' + args[0]); const t = performance.now(); await A.editor.exportPresets(true, false, folder); return performance.now() - t;", [r]);
    editor.push(b);
  }
  console.log(`export_images of 10 pages (1080 × 1350 PNG), median of ${ROUNDS}: ${s(median(images))} [${images.map(s).join(', ')}]`);
  console.log(`the editor's own PNG export of them, median of ${ROUNDS}: ${s(median(editor))} [${editor.map(s).join(', ')}]`);
  console.log(`ratio of medians: ${(median(images) / median(editor)).toFixed(2)}× (goal ≤ 1.2×)`);
} finally {
  await driver.close();
}
