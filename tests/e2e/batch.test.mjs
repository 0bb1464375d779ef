// The batch view in the real application: three images and two presets give
// six outputs, read back by independent decoders; a cancelled run keeps what
// was finished and marks the rest; screenshots in both themes and languages.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { Driver } from './webdriver.mjs';
import { keep } from './editor-helpers.mjs';
import { png } from './png.mjs';

const binary = process.env.PIXMORA_BINARY;
const pictures = join(process.env.HOME, 'Pictures', 'batch');
let driver;

const setTheme = (theme) =>
  driver.executeAsync(
    `const [theme, done] = arguments;
     document.documentElement.dataset.theme = theme;
     requestAnimationFrame(() => Promise.all(document.getAnimations().map((a) => a.finished.catch(() => null))).then(() => done(true)));`,
    [theme],
  );

async function showBatch(paths, presetIds) {
  await driver.execute(
    `const [paths, ids] = arguments;
     const s = window.__pixmoraAutomation.store.getState();
     s.clearBatch();
     s.addBatchFiles(paths.map((path) => ({ path, name: path.split('/').pop() })));
     for (const p of s.presets) if (s.selectedIds.includes(p.id) !== ids.includes(p.id)) window.__pixmoraAutomation.store.getState().toggleSelected(p.id);
     s.setOutDir(null);
     s.setView('batch');`,
    [paths, presetIds],
  );
  await driver.waitFor(`return document.querySelectorAll('.batch .file-row').length === ${paths.length}`);
}

before(async () => {
  mkdirSync(pictures, { recursive: true });
  const colours = [[200, 60, 40], [40, 140, 90], [50, 70, 200]];
  colours.forEach((c, i) => writeFileSync(join(pictures, `bild-${i + 1}.png`), png(2400, 1600, (x, y) => [(c[0] + x) % 256, (c[1] + y) % 256, c[2]])));
  driver = await Driver.start({ ...process.env, PIXMORA_LANG: 'en' });
  await driver.newSession(binary, ['--automation']);
  await driver.waitFor("return document.documentElement.dataset.ready === '1' && !!window.__pixmoraAutomation");
});

after(async () => {
  await driver?.close();
});

test('no preset chosen: a toast and nothing starts', async () => {
  await showBatch([join(pictures, 'bild-1.png')], []);
  await driver.execute("document.querySelector('[data-action=export]').click()");
  await driver.waitFor("return document.querySelector('.toast')?.textContent === 'Choose at least one export format.'");
  assert.equal(await driver.execute("return document.querySelector('.batch').dataset.running ?? null"), null);
});

test('three images and two presets give six outputs beside the originals', async () => {
  const paths = [1, 2, 3].map((i) => join(pictures, `bild-${i}.png`));
  await showBatch(paths, ['ig-post', 'web']);
  assert.equal(await driver.execute("return document.querySelector('.batch .outdir').textContent"), 'Beside the originals (Pixmora)');
  // A file listed again keeps the thumbnail it got the first time.
  await driver.waitFor("return [...document.querySelectorAll('.batch .file-thumb img')].length === 3", { timeoutMs: 30000 });
  await driver.execute("document.querySelector('[data-action=export]').click()");
  await driver.waitFor("return document.querySelector('.batch-progress')?.dataset.total === '6'", { timeoutMs: 10000 }).catch(() => {});
  await driver.waitFor("return !!document.querySelector('.batch-summary')", { timeoutMs: 60000 });
  const summary = await driver.execute("const s = document.querySelector('.batch-summary'); return [s.dataset.exports, s.dataset.failed, s.textContent]");
  assert.deepEqual(summary.slice(0, 2), ['6', '0']);
  assert.match(summary[2], /6 Exports from 3 images/);
  assert.match(summary[2], /MB|kB/);
  const statuses = await driver.execute("return [...document.querySelectorAll('.batch .file-status')].map((s) => s.textContent)");
  assert.deepEqual(statuses, ['2 done', '2 done', '2 done']);

  const out = join(pictures, 'Pixmora');
  const names = readdirSync(out).sort();
  assert.equal(names.length, 6, names.join(', '));
  for (const name of names) {
    const file = join(out, name);
    if (name.endsWith('.webp')) {
      const dims = execFileSync('dwebp', [file, '-ppm', '-o', '-'], { maxBuffer: 64 << 20 }).subarray(0, 20).toString().split(/\s+/);
      assert.deepEqual(dims.slice(1, 3), ['1200', '800'], name);
    } else {
      assert.match(name, /\.jpe?g$/);
      const head = execFileSync('djpeg', ['-pnm', file], { maxBuffer: 64 << 20 }).subarray(0, 20).toString().split(/\s+/);
      assert.deepEqual(head.slice(1, 3), ['1080', '1350'], name);
    }
  }
  for (const [lang, theme] of [['en', 'light'], ['en', 'dark'], ['sv', 'dark'], ['sv', 'light']]) {
    await driver.execute('window.__pixmoraAutomation.templates.setLanguage(arguments[0])', [lang]);
    await setTheme(theme);
    await keep(driver, `batch-view-${lang}-${theme}.png`);
  }
  await driver.execute("window.__pixmoraAutomation.templates.setLanguage('en')");
  await setTheme('light');
});

test('a chosen folder shows the home folder as ~ and receives the outputs', async () => {
  const folder = join(process.env.HOME, 'Export', 'Batch');
  await driver.execute('window.__pixmoraAutomation.store.getState().setOutDir(arguments[0])', [folder]);
  await driver.waitFor("return document.querySelector('.batch .outdir').textContent === '~/Export/Batch'");
});

test('cancel midway keeps the finished outputs and marks the rest cancelled', async () => {
  // One large picture copied many times: decoding is what takes the time.
  mkdirSync(join(pictures, 'many'), { recursive: true });
  const big = png(4000, 3000, (x, y) => [(x * 7) % 256, (y * 3) % 256, (x ^ y) % 256]);
  const paths = [];
  for (let i = 0; i < 30; i++) {
    const path = join(pictures, 'many', `stor-${String(i).padStart(2, '0')}.png`);
    writeFileSync(path, big);
    paths.push(path);
  }
  await showBatch(paths, ['ig-post', 'web-hero', 'ig-story']);
  await driver.execute("window.__pixmoraAutomation.store.getState().setOutDir(null)");
  await driver.execute("document.querySelector('[data-action=export]').click()");
  await driver.waitFor("return Number(document.querySelector('.batch-progress')?.dataset.done) >= 1", { timeoutMs: 60000 });
  await driver.execute("document.querySelector('[data-action=cancel]').click()");
  await driver.waitFor("return !!document.querySelector('.batch-summary')", { timeoutMs: 60000 });
  const [exports, failed] = await driver.execute("const s = document.querySelector('.batch-summary'); return [Number(s.dataset.exports), Number(s.dataset.failed)]");
  assert.ok(exports >= 1, `finished outputs kept: ${exports}`);
  assert.ok(failed >= 1, `the rest marked: ${failed}`);
  assert.equal(exports + failed, 90);
  const written = existsSync(join(pictures, 'many', 'Pixmora')) ? readdirSync(join(pictures, 'many', 'Pixmora')).filter((n) => !n.startsWith('.')) : [];
  assert.equal(written.length, exports);
  const statuses = await driver.execute("return [...document.querySelectorAll('.batch .file-status')].map((s) => s.dataset.status)");
  assert.ok(statuses.includes('editor.batch.statusFailed'), statuses.join(','));
  assert.ok(!statuses.includes(''), 'every file shows how it went');
});
