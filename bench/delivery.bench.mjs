// prepareDelivery of a 10-page 1080 × 1350 design in the real application,
// beside exporting the same pages as PNG through the editor's render path in
// the same run (the floor: rendering alone, without framing, JPEG and writes).
// Run: bench/run.sh [build-dir] delivery.bench.mjs
import { Driver } from '../tests/e2e/webdriver.mjs';

const binary = process.env.PIXMORA_BINARY;
const ROUNDS = 5;
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

function page(i) {
  const colours = ['#224466', '#aa3311', '#118844', '#663399', '#cc8800'];
  const objects = [
    { type: 'Rect', version: '7.4.0', originX: 'left', originY: 'top', left: 80, top: 120, width: 920, height: 700, fill: colours[(i + 2) % 5] },
    { type: 'Textbox', version: '7.4.0', originX: 'left', originY: 'top', left: 100, top: 880, width: 880, fontSize: 72, fill: '#ffffff',
      fontFamily: 'Schibsted Grotesk', text: `Sida ${i + 1}: sommarens bästa tips för stranden och staden` },
  ];
  return { id: `p${i + 1}`, name: `Sida ${i + 1}`, doc: { w: 1080, h: 1350 }, canvas: JSON.stringify({ version: '7.4.0', objects, background: colours[i % 5] }) };
}

const design = { v: 2, id: 'bench-delivery', title: 'Bench', kind: 'social', activePageId: 'p1', pages: Array.from({ length: 10 }, (_, i) => page(i)) };

const driver = await Driver.start({ ...process.env, PIXMORA_LANG: 'en' });
try {
  await driver.newSession(binary, ['--automation']);
  await driver.waitFor("return document.documentElement.dataset.ready === '1' && !!window.__pixmoraAutomation");
  const result = await driver.executeAsync(
    `const [text, rounds, done] = arguments;
    (async () => {
      const auto = window.__pixmoraAutomation;
      const pub = await auto.publishing();
      const doc = auto.project.parseDesignDocument(text);
      const prepare = [], png = [];
      for (let r = 0; r < rounds; r++) {
        let s = performance.now();
        // A new caption each round, so nothing is reused between rounds.
        await pub.prepareDelivery({ kind: 'document', document: doc }, { caption: 'Runda ' + r }, {});
        prepare.push(performance.now() - s);
        s = performance.now();
        await pub.renderDocumentOffline(doc);
        png.push(performance.now() - s);
      }
      return { prepare, png };
    })().then(done, (e) => done({ error: String(e) }));`,
    [JSON.stringify(design), ROUNDS],
  );
  if (result.error) throw new Error(result.error);
  const p = median(result.prepare);
  const f = median(result.png);
  console.log(`prepareDelivery, 10 pages 1080 × 1350: median ${p.toFixed(0)} ms (${result.prepare.map((x) => x.toFixed(0)).join(', ')})`);
  console.log(`PNG render of the same pages (editor render path): median ${f.toFixed(0)} ms (${result.png.map((x) => x.toFixed(0)).join(', ')})`);
  console.log(`ratio ${(p / f).toFixed(2)} (goal at most 1.5)`);
} finally {
  await driver.close();
}
