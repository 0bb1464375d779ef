// A contact sheet of 12 pages at 1600 px in the real application (goal:
// under 300 ms): drawn straight from the pages as the tools draw it, beside
// the sheet of 12 page images and the 12 page renders those are made from.
// Run: bench/run.sh [build-dir] tool-render.bench.mjs
import { Driver } from '../tests/e2e/webdriver.mjs';

const binary = process.env.PIXMORA_BINARY;
const ROUNDS = 7;
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

function page(i) {
  const colours = ['#224466', '#aa3311', '#118844', '#663399', '#cc8800'];
  const objects = [
    { type: 'Rect', version: '7.4.0', originX: 'left', originY: 'top', left: 80, top: 120, width: 920, height: 700, fill: colours[(i + 2) % 5] },
    { type: 'Textbox', version: '7.4.0', originX: 'left', originY: 'top', left: 100, top: 880, width: 880, fontSize: 72, fill: '#ffffff',
      fontFamily: 'Schibsted Grotesk', text: `Sida ${i + 1}: sommarens bästa tips` },
  ];
  return { doc: { w: 1080, h: 1350 }, canvas: JSON.stringify({ version: '7.4.0', objects, background: colours[i % 5] }) };
}

const driver = await Driver.start({ ...process.env, PIXMORA_LANG: 'en' });
try {
  await driver.newSession(binary, ['--automation']);
  await driver.waitFor("return document.documentElement.dataset.ready === '1' && !!window.__pixmoraAutomation");
  const result = await driver.executeAsync(
    `const [pages, rounds, done] = arguments;
    (async () => {
      const r = await window.__pixmoraAutomation.render();
      const render = r.createFabricRender(async () => new Blob());
      const labels = pages.map((_, i) => 'Sida ' + (i + 1));
      const sheet = [], pagesMs = [], straight = [], straight800 = [], writer = [], webView = [];
      let pngBytes = null;
      let size = null;
      for (let k = 0; k < rounds; k++) {
        let s = performance.now();
        const images = await render.pages(pages, { maxEdge: 800 });
        pagesMs.push(performance.now() - s);
        s = performance.now();
        const out = await render.contactSheet(images, labels, { maxWidth: 1600 });
        sheet.push(performance.now() - s);
        size = [out.width, out.height];
        if (render.pageSheet) {
          // 400 px is what the tools draw the pages of a 1600 px sheet of 12 at.
          s = performance.now();
          await render.pageSheet(pages, labels, { maxEdge: 400, maxWidth: 1600 });
          straight.push(performance.now() - s);
          s = performance.now();
          await render.pageSheet(pages, labels, { maxEdge: 800, maxWidth: 1600 });
          straight800.push(performance.now() - s);
        }
        if (r.surfacePngImage) {
          // The sheet's PNG alone: the page's writer beside the web view's own, on the same pixels.
          const bitmap = await createImageBitmap(new Blob([Uint8Array.from(atob(out.data), (c) => c.charCodeAt(0))], { type: out.mimeType }));
          const surface = document.createElement('canvas');
          surface.width = bitmap.width;
          surface.height = bitmap.height;
          surface.getContext('2d', { willReadFrequently: true }).drawImage(bitmap, 0, 0);
          bitmap.close();
          s = performance.now();
          const mine = await r.surfacePngImage(surface, { opaque: true });
          writer.push(performance.now() - s);
          s = performance.now();
          const theirs = surface.toDataURL('image/png');
          webView.push(performance.now() - s);
          pngBytes = [Math.round(mine.data.length * 0.75), Math.round((theirs.length - 22) * 0.75)];
          surface.width = 0;
        }
      }
      return { sheet, pagesMs, size, straight, straight800, writer, webView, pngBytes, cores: navigator.hardwareConcurrency };
    })().then(done, (e) => done({ error: String(e) }));`,
    [Array.from({ length: 12 }, (_, i) => page(i)), ROUNDS],
  );
  if (result.error) throw new Error(result.error);
  const list = (xs) => `median ${median(xs).toFixed(0)} ms (${xs.map((x) => x.toFixed(0)).join(', ')})`;
  if (result.straight.length > 0) {
    console.log(`contact sheet of 12 pages at 1600 px drawn straight from the pages, pages drawn at 400 px as the tools ask: ${list(result.straight)}; goal under 300 ms`);
    console.log(`  the same with the pages drawn at 800 px: ${list(result.straight800)}`);
  }
  if (result.writer.length > 0) {
    console.log(`the sheet's PNG alone: the page's writer ${list(result.writer)}, ${result.pngBytes[0]} bytes; the web view's own ${list(result.webView)}, ${result.pngBytes[1]} bytes (${result.cores} cores seen)`);
  }
  console.log(`contact sheet of 12 page images at 1600 px (${result.size.join(' × ')}), decoded and drawn: ${list(result.sheet)}`);
  console.log(`  the 12 page renders at maxEdge 800 those images are: ${list(result.pagesMs)}`);
} finally {
  await driver.close();
}
