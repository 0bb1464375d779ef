// Figures for the presentation player in the real application (bench/run.sh build presentation.bench.mjs):
// a 30-slide deck made by the workshop, from "present" to the first slide shown, beside the
// editor's own render of the same 30 pages to PNG (the floor: the player shows nothing before
// every page is drawn). Goal: within 1.1 × the render.
import { Driver } from '../tests/e2e/webdriver.mjs';

const binary = process.env.PIXMORA_BINARY;
const RUNS = 3;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const ms = (v) => `${v.toFixed(0)} ms`;

const outline = Array.from({ length: 30 }, (_, i) =>
  i === 0 ? '# Trettio sidor\nEn presentation för mätning' : i % 7 === 3 ? `QUOTE: Citat nummer ${i}` : `# Del ${i}\nBrödtext för del ${i}, med några ord till för att fylla raden.`,
).join('\n\n---\n\n');

async function inPage(driver, script, args = []) {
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
  await driver.waitFor("return !!document.querySelector('[data-filter=slides]')");
  await driver.execute("document.querySelector('[data-filter=slides]').click()");
  await driver.waitFor("return [...document.querySelectorAll('.template-start-card')].some((b) => b.textContent.includes('New presentation'))");
  await driver.execute("[...document.querySelectorAll('.template-start-card')].find((b) => b.textContent.includes('New presentation')).click()");
  await driver.waitFor("return !!document.querySelector('[data-field=outline]')");
  await driver.execute(
    `const el = document.querySelector('[data-field=outline]');
     Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set.call(el, arguments[0]);
     el.dispatchEvent(new Event('input', { bubbles: true }));`,
    [outline],
  );
  await driver.waitFor("return document.querySelectorAll('.presentation-preview-card').length === 30");
  await driver.execute("document.querySelector('[data-action=create]').click()");
  await driver.waitFor("const e = window.__pixmoraAutomation.editor; return !!e && e.state().ready && e.state().pageCount === 30", { timeoutMs: 120_000 });

  const player = [];
  const render = [];
  for (let run = 0; run < RUNS; run++) {
    player.push(
      await inPage(
        driver,
        `const [done] = arguments;
         const t0 = performance.now();
         window.__pixmoraAutomation.editor.run('present');
         const tick = () => {
           const img = document.querySelector('.presentation-player img');
           if (img && img.complete && img.naturalWidth > 0) {
             const t = performance.now() - t0;
             img.closest('.presentation-player').querySelector('.presentation-player-close').click();
             done(t);
           } else requestAnimationFrame(tick);
         };
         tick();`,
      ),
    );
    await driver.waitFor("return !document.querySelector('.presentation-player')");
    render.push(
      await inPage(
        driver,
        `const [done] = arguments;
         const t0 = performance.now();
         window.__pixmoraAutomation.editor.renderAllPages().then(() => done(performance.now() - t0));`,
      ),
    );
  }
  const p = median(player);
  const r = median(render);
  console.log(`presentation player, 30 slides 1920 × 1200, median of ${RUNS}:`);
  console.log(`  present -> first slide shown: ${ms(p)}`);
  console.log(`  the editor's 30-page PNG render: ${ms(r)}`);
  console.log(`  ratio ${(p / r).toFixed(2)} × (goal ≤ 1.1 ×)`);
} finally {
  await driver.close();
}
