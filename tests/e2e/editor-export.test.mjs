// Exports of the canvas editor read back by independent tools: the PNG against
// the live canvas, the PDF through poppler, the PowerPoint through unzip and
// LibreOffice, presets through djpeg; a late font; the export loop after a failure.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { Driver, INVOKE } from './webdriver.mjs';
import { THREE_PAGES, ed, keep, openDesign } from './editor-helpers.mjs';

const run = promisify(execFile);
const binary = process.env.PIXMORA_BINARY;
const home = process.env.HOME;
const out = join(home, 'Exporter');

let driver;

async function tool(cmd, args, options = {}) {
  const { stdout } = await run(cmd, args, { timeout: 120_000, maxBuffer: 64 << 20, ...options });
  return stdout;
}

/**
 * ImageMagick's normalised root-mean-square difference of two images of one size
 * (0 = equal); with `blur` both are first softened by a Gaussian of that radius.
 */
async function rmse(a, b, blur = 0) {
  if (blur > 0) {
    const soft = async (f) => {
      const to = `${f}.soft.png`;
      await run('convert', [f, '-blur', `0x${blur}`, to]);
      return to;
    };
    [a, b] = [await soft(a), await soft(b)];
  }
  // PIXMORA_E2E_KEEP=1 keeps the compared images among the artifacts, to look at a failure.
  if (process.env.PIXMORA_E2E_KEEP) for (const f of [a, b]) copyFileSync(f, join(process.env.PIXMORA_E2E_ARTIFACTS, `cmp-${f.split('/').slice(-2).join('-')}`));
  try {
    await run('compare', ['-metric', 'RMSE', a, b, 'null:']);
    return 0;
  } catch (err) {
    // compare exits 1 for "different" and prints "abs (normalised)" on stderr.
    const m = /\(([\d.e+-]+)\)/.exec(String(err.stderr));
    if (!m) throw err;
    return Number(m[1]);
  }
}

async function pngFromDataUrl(dataUrl, path) {
  writeFileSync(path, Buffer.from(dataUrl.slice(dataUrl.indexOf(',') + 1), 'base64'));
  return path;
}

before(async () => {
  mkdirSync(out, { recursive: true });
  driver = await Driver.start({ ...process.env, PIXMORA_LANG: 'sv' });
  await driver.newSession(binary, ['--automation']);
  await driver.waitFor("return document.documentElement.dataset.ready === '1' && !!window.__pixmoraAutomation");
});

after(async () => {
  await driver?.close();
});

test('a PNG export equals the live canvas drawn at identity without helpers, photo filters and vignette included', async (t) => {
  const photo = join(home, 'foto.png');
  await tool('convert', ['-size', '600x400', '-seed', '7', 'plasma:fractal', '-blur', '0x2', photo]);
  const imported = await driver.executeAsync(INVOKE, ['import_image', { path: photo }]);
  assert.equal(imported.ok, true, JSON.stringify(imported.body));
  await driver.execute(`
    const s = window.__pixmoraAutomation.store.getState();
    s.setEditorMode(null); s.setProject(null, null); s.setEditor(arguments[0]); s.setView('editor');`, [imported.body]);
  await driver.waitFor(ed("!!e && e.state().ready && e.state().mode === 'image' && e.state().objects.some(o => o.kind === 'base')"));
  await driver.execute(ed("(e.run('autoCorrect'), e.run('vignette'), true)"));
  await driver.waitFor(ed("e.state().objects.some(o => o.kind === 'vignette')"));
  await driver.waitFor("return !!document.querySelector('[data-section=\"adjust\"] .auto-btn.on')");
  await keep(driver, 'editor-image-mode.png');
  // Text and shapes switch to design mode, as their tools do.
  await driver.execute(ed("(e.run('selectToolShape'), e.drag([[40, 40], [200, 120]]), e.run('selectToolText'), e.pointer('down', 60, 260), e.pointer('up', 60, 260), e.run('selectToolMove'), true)"));
  assert.equal(await driver.execute(ed('e.state().mode')), 'design');

  const file = join(out, 'foto.png');
  await driver.executeAsync(`const [p, done] = arguments; window.__pixmoraAutomation.editor.savePng(p).then(() => done(true), (e) => done(String(e)));`, [file]);
  assert.ok(existsSync(file), 'the PNG was written');
  await tool('pngcheck', ['-q', file]);
  const live = await pngFromDataUrl(await driver.execute(ed('e.screen()')), join(out, 'live.png'));
  // Both are the same renderer at the same scale, one through the export path and the
  // native PNG writer, one as the canvas draws itself: they differ in text antialiasing only,
  // the export drawing text straight and the canvas through its cache surfaces (measured 0.0002).
  const d = await rmse(file, live);
  t.diagnostic(`RMSE ${d}`);
  assert.ok(d < 0.002, `RMSE ${d}`);
});

test('a thumbnail drawn between an edit and the next frame leaves the edit for the live canvas to draw', async (t) => {
  // The live view stays at 100 %, so the text's cache surface is redrawn only because the edit made it dirty.
  const text = "e.operations.canvas().getObjects().find((o) => o.type.toLowerCase() === 'textbox')";
  assert.equal(await driver.execute(ed(`(() => { const o = ${text}; o.set('fill', '#c0392b'); e.operations.capturePageThumbnail(); return true; })()`)), true);
  const file = join(out, 'efter.png');
  await driver.executeAsync(`const [p, done] = arguments; window.__pixmoraAutomation.editor.savePng(p).then(() => done(true), (e) => done(String(e)));`, [file]);
  const live = await pngFromDataUrl(await driver.execute(ed('e.screen()')), join(out, 'live-efter.png'));
  const d = await rmse(file, live);
  t.diagnostic(`RMSE ${d}`);
  assert.ok(d < 0.002, `RMSE ${d}`);
});

test('the whole design as PDF: 576 × 720 pt pages that poppler draws like the PNG pages', async (t) => {
  await openDesign(driver, THREE_PAGES, { path: join(home, 'Höstkampanj.pixmora'), mode: 'design' });
  const pdf = join(out, 'Höstkampanj.pdf');
  const result = await driver.executeAsync(`const [p, done] = arguments; window.__pixmoraAutomation.editor.exportDocument('pdf', p).then((r) => done(r ?? null), (e) => done(String(e)));`, [pdf]);
  assert.equal(result, pdf);
  const info = await tool('pdfinfo', [pdf]);
  assert.match(info, /Pages:\s+3/);
  assert.match(info, /Page size:\s+576 x 720 pts/);
  assert.match(info, /Creator:\s+Pixmora/);
  assert.match(info, /Title:\s+Höstkampanj/);

  // The same pages at their own size through the presets road, then poppler at 1080 px wide (135 dpi).
  const folder = join(out, 'sidor');
  mkdirSync(folder, { recursive: true });
  await driver.executeAsync(`const [f, done] = arguments; window.__pixmoraAutomation.editor.exportPresets(true, false, f).then(() => done(true), (e) => done(String(e)));`, [folder]);
  const pngs = readdirSync(folder).filter((n) => n.endsWith('.png')).sort();
  assert.equal(pngs.length, 3, pngs.join());
  await tool('pdftoppm', ['-r', '135', '-png', '-f', '1', '-l', '1', pdf, join(out, 'pdf')]);
  const page1 = readdirSync(out).find((n) => /^pdf-0*1\.png$/.test(n));
  // poppler resamples the embedded image once more when it rasterises the page and leaves
  // a faint fringe at text edges: softened by 1 px this page measured 0.0125. The same page
  // moved by one pixel measures 0.023, scaled by 1 % 0.09: 0.02 tells them apart.
  const d = await rmse(join(out, page1), join(folder, pngs[0]), 1);
  t.diagnostic(`RMSE ${d}`);
  assert.ok(d < 0.02, `RMSE ${d}`);
});

test('a see-through page keeps its transparency in the PDF as a soft mask', async () => {
  const clear = { v: 2, id: 'clear', title: 'Genomskinlig', kind: 'image', activePageId: 'c1',
    pages: [{ id: 'c1', name: 'Sida', doc: { w: 400, h: 300 }, canvas: JSON.stringify({ version: '7.4.0', objects: [{ type: 'Rect', left: 50, top: 50, width: 100, height: 100, fill: '#cf6d37' }] }) }] };
  await openDesign(driver, clear, { mode: 'design' });
  const pdf = join(out, 'Genomskinlig.pdf');
  await driver.executeAsync(`const [p, done] = arguments; window.__pixmoraAutomation.editor.exportDocument('pdf', p).then(() => done(true), (e) => done(String(e)));`, [pdf]);
  const images = await tool('pdfimages', ['-list', pdf]);
  assert.match(images, /\bimage\s+400\s+300\s+rgb\b/);
  assert.match(images, /\bsmask\s+400\s+300\s+gray\b/);
  assert.match(await tool('pdfinfo', [pdf]), /Page size:\s+720 x 540 pts/);
  await openDesign(driver, THREE_PAGES, { path: join(home, 'Höstkampanj.pixmora'), mode: 'design' });
});

test('the whole design as PowerPoint: a valid archive, 10.6664 × 13.333 in slides, and LibreOffice draws it', async (t) => {
  const pptx = join(out, 'Höstkampanj.pptx');
  const result = await driver.executeAsync(`const [p, done] = arguments; window.__pixmoraAutomation.editor.exportDocument('pptx', p).then((r) => done(r ?? null), (e) => done(String(e)));`, [pptx]);
  assert.equal(result, pptx);
  assert.match(await tool('unzip', ['-t', pptx]), /No errors detected/);
  // Written compressed: the parts deflated, the slide images (PNG already) stored.
  const listing = await tool('unzip', ['-v', pptx]);
  assert.match(listing, /Defl:N.*ppt\/presentation\.xml/);
  assert.match(listing, /Stored.*ppt\/media\/image-1-1\.png/);
  const presentation = await tool('unzip', ['-p', pptx, 'ppt/presentation.xml']);
  const size = /<p:sldSz cx="(\d+)" cy="(\d+)"/.exec(presentation);
  assert.ok(size, presentation.slice(0, 400));
  const EMU = 914400;
  assert.ok(Math.abs(Number(size[1]) / EMU - 10.6664) < 0.001, size[1]);
  assert.ok(Math.abs(Number(size[2]) / EMU - 13.333) < 0.001, size[2]);
  const notes = await tool('unzip', ['-p', pptx, 'ppt/notesSlides/notesSlide1.xml']);
  assert.match(notes, /Sida: Omslag/);

  const lo = join(out, 'lo');
  mkdirSync(lo, { recursive: true });
  await tool('soffice', ['--headless', '--norestore', `-env:UserInstallation=file://${join(home, 'lo-profile')}`, '--convert-to', 'pdf', '--outdir', lo, pptx], { timeout: 240_000 });
  const converted = join(lo, 'Höstkampanj.pdf');
  const info = await tool('pdfinfo', [converted]);
  assert.match(info, /Pages:\s+3/);
  const pts = /Page size:\s+([\d.]+) x ([\d.]+) pts/.exec(info);
  assert.ok(Math.abs(Number(pts[1]) - 10.6664 * 72) < 1.5 && Math.abs(Number(pts[2]) - 13.333 * 72) < 1.5, info);
  await tool('pdftoppm', ['-scale-to-x', '1080', '-scale-to-y', '1350', '-png', '-f', '1', '-l', '1', converted, join(lo, 'page')]);
  const page1 = readdirSync(lo).find((n) => /^page-0*1\.png$/.test(n));
  const pngs = readdirSync(join(out, 'sidor')).filter((n) => n.endsWith('.png')).sort();
  // LibreOffice re-encodes and scales the slide image on its own and poppler scales it
  // again to 1080 px: this page measured 0.015 softened. 0.03 leaves room for that and
  // still refuses a page moved by two pixels (0.043) or scaled by 1 % (0.09).
  const d = await rmse(join(lo, page1), join(out, 'sidor', pngs[0]), 1);
  t.diagnostic(`RMSE ${d}`);
  assert.ok(d < 0.03, `RMSE ${d}`);
});

test('presets: files named by the source and page number, at the preset size', async () => {
  await driver.execute(`const s = window.__pixmoraAutomation.store.getState(); if (!s.selectedIds.includes('ig-post')) s.toggleSelected('ig-post');`);
  const folder = join(out, 'presets');
  mkdirSync(folder, { recursive: true });
  const results = await driver.executeAsync(`const [f, done] = arguments; window.__pixmoraAutomation.editor.exportPresets(false, false, f).then((r) => done(r ?? null), (e) => done(String(e)));`, [folder]);
  assert.ok(Array.isArray(results), String(results));
  const post = results.filter((r) => r.presetId === 'ig-post');
  assert.deepEqual(post.map((r) => r.outPath.slice(folder.length + 1)), ['Höstkampanj-01-ig.jpg', 'Höstkampanj-02-ig.jpg', 'Höstkampanj-03-ig.jpg']);
  for (const r of post) {
    assert.equal(r.ok, true);
    const pnm = await run('djpeg', ['-pnm', r.outPath], { encoding: 'buffer', maxBuffer: 64 << 20 });
    assert.match(pnm.stdout.subarray(0, 20).toString('latin1'), /^P6\s+1080\s+1350/);
  }
});

test('a failing export restores the active page and its history', async () => {
  await driver.execute(ed("(e.operations.setActivePageIndex(1), true)"));
  await driver.waitFor(ed('e.state().activeIndex === 1'));
  await driver.execute(ed("(() => { const o = e.operations.canvas().getObjects().find(x => x.pxmRole === 'heading'); o.set({ left: 300 }); e.operations.pushHistory(); return true; })()"));
  const before = await driver.execute(ed('e.state()'));
  // A folder that is no text: the export command refuses it on the second page's way out.
  const result = await driver.executeAsync(`const done = arguments[0]; window.__pixmoraAutomation.editor.exportPresets(true, false, 12).then((r) => done(r ?? null), (e) => done(String(e)));`);
  assert.equal(result, null); // the failure is shown, not thrown
  const after = await driver.execute(ed('e.state()'));
  assert.equal(after.activeIndex, 1);
  assert.equal(after.historyLength, before.historyLength);
  assert.equal(after.historyIndex, before.historyIndex);
  assert.equal(Math.round(after.objects.find((o) => o.text === 'Tre saker').left), 300);
  assert.equal(after.exporting, false);
});

test('a font the page asks for late is drawn in its face in the PDF', async (t) => {
  const font = join(home, 'LateSerif.ttf');
  copyFileSync('/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf', font);
  // Declared but never used before the export: the face loads only when someone asks for it.
  await driver.execute(`const [url] = arguments; const s = document.createElement('style'); s.textContent = "@font-face { font-family: 'Late Serif'; src: url('" + url + "'); }"; document.head.appendChild(s);`, [`asset://localhost/${encodeURIComponent(font)}`]);
  const withFont = structuredClone(THREE_PAGES);
  withFont.id = 'late-font';
  const canvas = JSON.parse(withFont.pages[1].canvas);
  for (const o of canvas.objects) o.fontFamily = 'Late Serif';
  withFont.pages[1].canvas = JSON.stringify(canvas);
  const fallback = structuredClone(withFont);
  const canvasF = JSON.parse(fallback.pages[1].canvas);
  for (const o of canvasF.objects) o.fontFamily = 'No Such Face';
  fallback.pages[1].canvas = JSON.stringify(canvasF);

  const exportPage2 = async (doc, name) => {
    await openDesign(driver, doc, { path: join(home, `${name}.pixmora`), mode: 'design' });
    const pdf = join(out, `${name}.pdf`);
    await driver.executeAsync(`const [p, done] = arguments; window.__pixmoraAutomation.editor.exportDocument('pdf', p).then(() => done(true), (e) => done(String(e)));`, [pdf]);
    await tool('pdftoppm', ['-r', '135', '-png', '-f', '2', '-l', '2', pdf, join(out, name)]);
    return join(out, readdirSync(out).find((n) => n.startsWith(`${name}-`) && n.endsWith('.png')));
  };
  const late = await exportPage2(withFont, 'late');
  const none = await exportPage2(fallback, 'fallback');
  const again = await exportPage2({ ...withFont, id: 'late-again' }, 'loaded');
  // The late face and an already loaded one give the same page; the fallback face does not.
  const same = await rmse(late, again, 1);
  const other = await rmse(late, none, 1);
  t.diagnostic(`late vs loaded ${same}, late vs fallback ${other}`);
  assert.ok(same < 0.005 && other > 0.01, `late vs loaded ${same}, late vs fallback ${other}`);
});
