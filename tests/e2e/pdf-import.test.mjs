// PDF import in the real application: PDFs made here by pdf-lib, LibreOffice,
// cairo and qpdf are opened as files, and what they became is checked against
// poppler (pdftotext, pdffonts, pdftoppm) and fontTools; hostile files end in
// their texts; a cancel while building opens nothing; a font taken from a PDF
// still draws after a restart. Screenshots of the dialog, an error and the
// report in both themes and languages.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { copyFileSync, mkdirSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { Driver } from './webdriver.mjs';
import { ARTICLE_PAGE, cairoFixture, encrypted, libreOfficeFixtures, pdfLibFixtures } from './pdf-fixtures.mjs';
import { BARE_BUTTONS } from './look-helpers.mjs';

const run = promisify(execFile);
const binary = process.env.PIXMORA_BINARY;
const artifacts = process.env.PIXMORA_E2E_ARTIFACTS;
const home = process.env.HOME;
const dir = join(home, 'PDF');
const fontStore = join(process.env.XDG_DATA_HOME ?? join(home, '.local/share'), 'se.quarn.pixmora', 'document-fonts');

const SETTLED = 'const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));';
const PDF = 'const p = window.__pixmoraAutomation.pdfImport; const s = p.pdfImportStore.getState();';

let driver;
let files;
let lo;

async function tool(cmd, args, options = {}) {
  const { stdout } = await run(cmd, args, { timeout: 120_000, maxBuffer: 64 << 20, ...options });
  return stdout;
}

async function start(lang, args = []) {
  const d = await Driver.start({ ...process.env, PIXMORA_LANG: lang });
  await d.newSession(binary, ['--automation', ...args]);
  await d.waitFor("return document.documentElement.dataset.ready === '1' && !!window.__pixmoraAutomation");
  return d;
}

async function screenshot(d, name, { previews = false } = {}) {
  // The page cards behind the report draw their previews a moment after the editor opens.
  if (previews) await new Promise((r) => setTimeout(r, 2000));
  await d.executeAsync(SETTLED);
  writeFileSync(join(artifacts, name), await d.screenshot());
}

/**
 * Imports `path` the way an opened file does and waits for the import to end. The
 * editor is closed first: leaving an imported design that was never saved asks the
 * person, in a window of the toolkit's own.
 */
async function importAt(d, path, timeoutMs = 60_000) {
  await d.execute("const s = window.__pixmoraAutomation.store.getState(); s.setView('start'); s.setEditor(null);");
  await d.waitFor('return !window.__pixmoraAutomation.editor');
  await d.execute(`${PDF} p.dismissPdfImport(); void p.importPdfAtPath(arguments[0]);`, [path]);
  await d.waitFor(`${PDF} return s.phase !== 'working';`, { timeoutMs });
  return d.execute(`${PDF} return { phase: s.phase, error: s.error, report: s.report, document: s.document };`);
}

const objectsOf = (page) => JSON.parse(page.canvas).objects;
const texts = (objects) => objects.filter((o) => o.type === 'Textbox');

/** pdftotext -bbox: the words of page `n` with their boxes in points. */
async function popplerWords(pdf, n) {
  const html = await tool('pdftotext', ['-bbox', '-f', String(n), '-l', String(n), pdf, '-']);
  return [...html.matchAll(/<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)<\/word>/g)].map((m) => ({
    x0: Number(m[1]), y0: Number(m[2]), x1: Number(m[3]), y1: Number(m[4]), text: m[5].replace(/&amp;/g, '&'),
  }));
}

/** ImageMagick's normalised root-mean-square difference of two images of one size, both softened by 1 px. */
async function rmse(a, b) {
  const soft = async (f) => {
    await run('convert', [f, '-blur', '0x1', `${f}.soft.png`]);
    return `${f}.soft.png`;
  };
  const [sa, sb] = [await soft(a), await soft(b)];
  if (process.env.PIXMORA_E2E_KEEP) for (const f of [a, b]) copyFileSync(f, join(artifacts, `pdf-cmp-${f.split('/').pop()}`));
  try {
    await run('compare', ['-metric', 'RMSE', sa, sb, 'null:']);
    return 0;
  } catch (err) {
    const m = /\(([\d.e+-]+)\)/.exec(String(err.stderr));
    if (!m) throw err;
    return Number(m[1]);
  }
}

before(async () => {
  mkdirSync(dir, { recursive: true });
  // LibreOffice is the slow producer; the application starts meanwhile.
  const article = libreOfficeFixtures(join(dir, 'lo'), { Artikel: [ARTICLE_PAGE, { ...ARTICLE_PAGE, heading: 'Sida två', photo: false }] });
  files = await pdfLibFixtures(dir);
  files.encrypted = await encrypted(files.post, join(dir, 'Lösenord.pdf'));
  files.cairo = await cairoFixture(dir, 'Cairo.pdf');
  files.notPdf = join(dir, 'anteckning.pdf');
  writeFileSync(files.notPdf, 'Det här är ingen PDF, bara text.\n'.repeat(4));
  files.missing = join(dir, 'borta.pdf');
  driver = await start('en', [files.post]);
  lo = await article;
});

after(async () => {
  await driver?.close();
});

test('a post opened as a file: background, photo slot, graphic and text boxes, open in the editor', async () => {
  await driver.waitFor(`${PDF} return s.phase === 'done' && window.__pixmoraAutomation.store.getState().view === 'editor';`, { timeoutMs: 60_000 });
  const { document: doc, report } = await driver.execute(`${PDF} return { document: s.document, report: s.report };`);
  assert.equal(doc.title, 'Höst kampanj');
  assert.equal(doc.kind, 'social');
  assert.equal(doc.pages.length, 2);
  assert.deepEqual(doc.pages[0].doc, { w: 1080, h: 1350 });
  assert.equal(report.knownSize, true);

  const objects = objectsOf(doc.pages[0]);
  const layers = objects.filter((o) => o.type === 'Image').map((o) => [o.pxmId, o.pxmName, o.pxmRole ?? null, o.pxmImageSlot ?? null, !!o.pxmLocked]);
  assert.deepEqual(layers, [
    ['pdf-1-artwork-1', 'Background', null, null, true],
    ['pdf-1-photo-1', 'Photo 1', 'image', 1, false],
    ['pdf-1-graphic-1', 'Graphic 1', null, null, false],
    // The 12 pt picture is too small for a slot of its own and stays artwork.
    ['pdf-1-artwork-2', 'Graphic', null, null, true],
  ]);
  // Layers below, text boxes on top.
  assert.deepEqual(objects.map((o) => o.type), ['Image', 'Image', 'Image', 'Image', 'Textbox', 'Textbox']);
  const photo = objects[1];
  assert.equal(photo.pxmImageMode, 'private-original');
  assert.match(photo.src, /^data:image\/jpeg;base64,/);
  assert.match(objects[2].src, /^data:image\/png;base64,/);
  // The photo covers the upper half of the page.
  assert.ok(Math.abs(photo.left) < 1 && Math.abs(photo.top) < 1, `${photo.left},${photo.top}`);
  assert.ok(Math.abs(photo.width * photo.scaleX - 1080) < 2 && Math.abs(photo.height * photo.scaleY - 675) < 2);

  const [heading, body] = texts(objects);
  assert.equal(heading.pxmRole, 'heading');
  assert.equal(heading.text, 'Höstens nyheter');
  assert.equal(body.pxmRole, 'body');
  assert.equal(body.text, 'Tre nya färger i butiken från och med måndag.\nKom förbi och känn på tygerna, vi bjuder\npå kaffe hela veckan.');
  // Helvetica is neither bundled nor installed here: a substitute, marked in the layer name.
  assert.match(heading.pxmName, /^Heading · Höstens nyheter · /);
  assert.deepEqual(report.pages[0], {
    page: 1, width: 1080, height: 1350, texts: 2, photos: 1, graphics: 1,
    roles: { heading: 'Höstens nyheter', body: body.text },
  });

  // The report panel lies over the editor.
  assert.equal(await driver.execute("return document.querySelector('.pdf-import-done h3').textContent"), 'Imported: Höst kampanj');
  // Its close and fonts buttons are the panel's own, not the engine's bare grey buttons.
  assert.deepEqual(await driver.execute(BARE_BUTTONS, ['.pdf-import-done']), []);
  await driver.execute(`window.__pixmoraAutomation.store.getState().setTheme('light')`);
  await screenshot(driver, 'pdf-import-report-en-light.png', { previews: true });
  await driver.execute("document.querySelector('.pdf-import-toggle').click()");
  await driver.execute(`window.__pixmoraAutomation.store.getState().setTheme('dark')`);
  await screenshot(driver, 'pdf-import-report-en-dark.png');
  assert.ok((await driver.execute("return document.querySelectorAll('.pdf-import-fonts li').length")) >= 2);
});

test('outlined text stays editable with its stroke; text that clips a photo stays in the artwork', async () => {
  const { document: doc, report } = await driver.execute(`${PDF} return { document: s.document, report: s.report };`);
  const two = texts(objectsOf(doc.pages[1]));
  const outlined = two.find((t) => t.text === 'Kontur');
  assert.ok(outlined, JSON.stringify(two.map((t) => t.text)));
  assert.equal(outlined.fill, 'transparent');
  // 0.1 0.3 0.6 RG, as pdf.js rounds it.
  assert.match(outlined.stroke, /^#1a4[cd]99$/);
  assert.ok(outlined.strokeWidth >= 0.5, String(outlined.strokeWidth));
  // The clipping text is no text box: it is drawn into the artwork with the photo it masks.
  assert.ok(!two.some((t) => t.text.includes('MASK')));
  assert.deepEqual(report.notes.find((n) => n.code === 'kept:clip'), { code: 'kept:clip', pages: [2] });
  await driver.execute(`window.__pixmoraAutomation.pdfImport.dismissPdfImport()`);
});

test('a LibreOffice article: roles, justified text, places as poppler finds them, the subset font rebuilt and kept', async () => {
  const pdf = lo.Artikel;
  const fonts = await tool('pdffonts', [pdf]);
  assert.match(fonts, /[A-Z]{6}\+NunitoSans/, fonts);

  const { phase, error, document: doc, report } = await importAt(driver, pdf);
  assert.equal(phase, 'done', error);
  assert.equal(doc.pages.length, 2);
  const boxes = texts(objectsOf(doc.pages[0]));
  const role = (r) => boxes.find((b) => b.pxmRole === r);
  assert.equal(role('heading')?.text, ARTICLE_PAGE.heading);
  assert.ok(role('body'), JSON.stringify(boxes.map((b) => [b.pxmRole, b.text.slice(0, 30)])));
  const justified = boxes.find((b) => b.text.startsWith('När du väljer'));
  assert.equal(justified?.textAlign, 'justify-left');
  const footer = boxes.find((b) => b.text === ARTICLE_PAGE.footer);
  assert.ok(footer, JSON.stringify(boxes.map((b) => b.text.slice(0, 30))));
  assert.equal(report.pages[0].photos, 1);

  // Each box starts where poppler finds its first word (points → pixels at 96 / 72).
  const words = await popplerWords(pdf, 1);
  const scale = doc.pages[0].doc.w / 810;
  for (const box of [role('heading'), justified, footer]) {
    const first = box.text.split(/\s/)[0];
    const word = words.find((w) => w.text === first);
    assert.ok(word, `${first} in ${words.map((w) => w.text).join(' ')}`);
    const size = box.fontSize;
    assert.ok(Math.abs(box.left - word.x0 * scale) < 0.15 * size + 2, `${first}: left ${box.left} vs ${word.x0 * scale}`);
    // Our top is the line box's, poppler's the glyphs' ascent: within a third of the size.
    assert.ok(Math.abs(box.top - word.y0 * scale) < 0.35 * size, `${first}: top ${box.top} vs ${word.y0 * scale}`);
  }

  // Nunito Sans is neither bundled nor installed: the subset from the PDF draws it.
  const nunito = report.fonts.filter((f) => f.requested === 'Nunito Sans');
  assert.ok(nunito.length >= 1 && nunito.every((f) => f.source === 'embedded'), JSON.stringify(report.fonts));
  assert.match(role('heading').fontFamily, /^'Nunito Sans PDF [0-9a-f]{6}'/);
  assert.ok(report.notes.some((n) => n.code === 'embeddedFonts'));

  // Every kept font is a font fontTools reads with sound checksums and a map for the letters used.
  const kept = readdirSync(fontStore).filter((n) => n.endsWith('.otf'));
  assert.ok(kept.length >= 1, readdirSync(fontStore).join());
  const check = `
import sys
from fontTools.ttLib import TTFont
for path in sys.argv[1:]:
    font = TTFont(path, checkChecksums=2)
    font.saveXML('/dev/null')
    print(' '.join(str(c) for c in font.getBestCmap()))
`;
  const maps = (await tool('/usr/bin/python3', ['-c', check, ...kept.map((n) => join(fontStore, n))])).split('\n').slice(0, kept.length);
  assert.ok(maps.every((m) => m.length > 0), JSON.stringify(maps));
  const covered = new Set(maps.flatMap((m) => m.split(' ').map((c) => String.fromCodePoint(Number(c)))));
  const letters = [...`${ARTICLE_PAGE.heading}${ARTICLE_PAGE.body}`].filter((c) => !/\s/.test(c));
  assert.deepEqual(letters.filter((c) => !covered.has(c)), []);
  await screenshot(driver, 'pdf-import-article-en-dark.png');
});

test('the imported cairo page draws like poppler draws the PDF', async (t) => {
  const { phase, error, document: doc, report } = await importAt(driver, files.cairo);
  assert.equal(phase, 'done', error);
  const boxes = texts(objectsOf(doc.pages[0]));
  // The rotated heading is a rotated text box; the straight line under it stays straight.
  const rotated = boxes.find((b) => b.text === 'Roterad rubrik');
  assert.ok(rotated && Math.abs(rotated.angle + 12) < 0.5, JSON.stringify(boxes.map((b) => [b.text, b.angle])));
  assert.ok(boxes.some((b) => b.text === 'Rak text under bilden' && b.angle === 0));
  assert.equal(report.pages[0].photos, 0);

  await driver.waitFor('const e = window.__pixmoraAutomation.editor; return !!e && e.state().ready === true', { timeoutMs: 30_000 });
  await driver.executeAsync(SETTLED);
  const url = await driver.execute('return window.__pixmoraAutomation.editor.render().dataUrl');
  assert.match(String(url), /^data:image\/png;base64,/);
  const ours = join(dir, 'cairo-editor.png');
  writeFileSync(ours, Buffer.from(url.slice(url.indexOf(',') + 1), 'base64'));
  await tool('pdftoppm', ['-scale-to-x', '1080', '-scale-to-y', '1350', '-png', '-singlefile', files.cairo, join(dir, 'cairo-poppler')]);
  const d = await rmse(ours, join(dir, 'cairo-poppler.png'));
  t.diagnostic(`RMSE ${d}`);
  // The gradient, the masked circle and the text drawn by DejaVu Sans on both sides measured
  // 0.015; poppler's own page against itself moved 3 px sideways measures 0.037, and without
  // the rotated heading 0.067: 0.03 tells a faithful page from a misplaced or missing part.
  assert.ok(d < 0.03, `RMSE ${d}`);
});

test('hostile files end in their own texts and open nothing', async () => {
  const cases = [
    ['encrypted', files.encrypted, 'The PDF is password protected. Download it again from Canva without a password and try again.'],
    ['61 pages', files.tooMany, 'The PDF has 61 pages. Import at most 60 pages at a time.'],
    ['no PDF at all', files.notPdf, 'The file could not be read as a PDF. Download it again from Canva as a PDF (Standard or Print).'],
    ['missing', files.missing, 'The file was not found. It may have been moved.'],
  ];
  await driver.execute(`${PDF} window.__pdfStages = []; p.pdfImportStore.subscribe((n) => n.progress && window.__pdfStages.push(n.progress.stage));`);
  for (const [name, path, text] of cases) {
    await driver.execute('window.__pdfStages.length = 0');
    const before = await driver.execute('return window.__pixmoraAutomation.store.getState().project');
    const { phase, error } = await importAt(driver, path);
    assert.equal(phase, 'error', name);
    assert.equal(error, text, name);
    assert.equal(await driver.execute("return document.querySelector('.pdf-import-error')?.textContent"), text, name);
    // No page was read: the page count was refused as the document opened.
    assert.ok(!(await driver.execute('return window.__pdfStages')).includes('read'), name);
    assert.equal(await driver.execute('return window.__pixmoraAutomation.store.getState().project'), before, name);
    if (name === 'encrypted') {
      await driver.execute(`window.__pixmoraAutomation.store.getState().setTheme('light')`);
      await screenshot(driver, 'pdf-import-error-en-light.png');
      await driver.execute(`window.__pixmoraAutomation.store.getState().setTheme('dark')`);
      await screenshot(driver, 'pdf-import-error-en-dark.png');
    }
  }
  // A page tree that claims a million pages: pdf.js counts the pages the tree really holds
  // before the first page is read, so the claim never makes anyone walk a million pages.
  {
    await driver.execute('window.__pdfStages.length = 0');
    const { phase, error, document: doc } = await importAt(driver, files.claims);
    if (phase === 'error') {
      assert.equal(error, 'The PDF has 1000000 pages. Import at most 60 pages at a time.');
      assert.ok(!(await driver.execute('return window.__pdfStages')).includes('read'));
    } else {
      assert.equal(phase, 'done', error);
      assert.equal(doc.pages.length, 1);
    }
  }
  // A broken cross-reference table is repaired; a cut-off file is either read as far as it goes or refused.
  for (const [name, path] of [['broken xref', files.brokenXref], ['truncated', files.truncated]]) {
    const { phase, error, document: doc } = await importAt(driver, path);
    if (name === 'broken xref') assert.equal(phase, 'done', `${name}: ${error}`);
    if (phase === 'done') assert.ok(doc.pages.length >= 1, name);
    else assert.ok(['The file could not be read as a PDF. Download it again from Canva as a PDF (Standard or Print).', 'The PDF could not be imported. Try again, or download it again from Canva.', 'The PDF has no pages.'].includes(error), `${name}: ${error}`);
  }
  // The window is alive and answers.
  assert.equal(await driver.execute('return document.documentElement.dataset.ready'), '1');
  await driver.execute(`window.__pixmoraAutomation.pdfImport.dismissPdfImport()`);
});

test('sizes: A4 keeps its own size, a 100 × 20 inch banner is scaled to 4096 on its long side', async () => {
  const { phase, error, document: doc, report } = await importAt(driver, files.sizes);
  assert.equal(phase, 'done', error);
  assert.deepEqual(doc.pages.map((p) => p.doc), [{ w: 794, h: 1123 }, { w: 4096, h: 819 }]);
  assert.equal(report.knownSize, false);
  await driver.execute(`window.__pixmoraAutomation.pdfImport.dismissPdfImport()`);
});

test('a cancel while building returns to idle without an error and opens nothing', async () => {
  // Fifteen cairo pages: long enough to be caught while building.
  const svgPages = join(dir, 'many');
  mkdirSync(svgPages, { recursive: true });
  const pages = [];
  for (let i = 0; i < 15; i++) pages.push(await cairoFixture(svgPages, `p${i}.pdf`));
  const many = join(dir, 'Många.pdf');
  await tool('qpdf', ['--empty', '--pages', ...pages, '--', many]);

  await driver.execute(`window.__pixmoraAutomation.store.getState().setView('start')`);
  await driver.waitFor("return window.__pixmoraAutomation.store.getState().view === 'start'");
  await driver.execute(`${PDF} p.dismissPdfImport(); void p.importPdfAtPath(arguments[0]);`, [many]);
  await driver.waitFor(`${PDF} return s.progress?.stage === 'build' || s.phase !== 'working';`, { timeoutMs: 60_000 });
  assert.equal(await driver.execute(`${PDF} return s.progress?.stage ?? s.phase;`), 'build');
  await screenshot(driver, 'pdf-import-dialog-en-light.png');
  await driver.execute("document.querySelector('.pdf-import .modal-actions button').click()");
  const cancelled = Date.now();
  await driver.waitFor(`${PDF} return s.phase === 'idle';`, { timeoutMs: 5_000 });
  assert.ok(Date.now() - cancelled < 2_000);
  // Results of the cancelled import never arrive later.
  await new Promise((r) => setTimeout(r, 1_500));
  const after = await driver.execute(`${PDF} return { phase: s.phase, error: s.error, document: s.document, view: window.__pixmoraAutomation.store.getState().view };`);
  assert.deepEqual(after, { phase: 'idle', error: '', document: null, view: 'start' });
  assert.equal(await driver.execute("return document.querySelector('.pdf-import, .pdf-import-done')"), null);
  await driver.execute(`window.__pixmoraAutomation.store.getState().setTheme('dark')`);
  await driver.execute(`${PDF} p.pdfImportStore.setState({ phase: 'working', title: 'Många', progress: { stage: 'build', page: 1, total: 15 } });`);
  await screenshot(driver, 'pdf-import-dialog-en-dark.png');
  await driver.execute('window.__pixmoraAutomation.pdfImport.cancelPdfImport()');
});

test('after a restart the font taken from the PDF still draws, and the Swedish screens', async () => {
  await driver.close();
  driver = await start('sv');
  // The stored document fonts are registered as the page starts.
  await driver.waitFor(`return [...document.fonts].some((f) => f.family.includes('Nunito Sans PDF ') && f.status === 'loaded')`);
  const nunito = await driver.execute(`return [...document.fonts].find((f) => f.family.includes('Nunito Sans PDF ')).family.replace(/^["']|["']$/g, '')`);
  // The family draws with its own letters: wider than the fallback it would otherwise get.
  const widths = await driver.execute(`
    const c = document.createElement('canvas').getContext('2d');
    const w = (f) => { c.font = '40px ' + f; return c.measureText('Så väljer du rätt tyg').width; };
    return [w("'" + arguments[0] + "', monospace"), w('monospace')];`, [nunito]);
  assert.notEqual(Math.round(widths[0]), Math.round(widths[1]), JSON.stringify(widths));

  const { phase } = await importAt(driver, files.post);
  assert.equal(phase, 'done');
  await driver.execute(`window.__pixmoraAutomation.store.getState().setTheme('light')`);
  await screenshot(driver, 'pdf-import-report-sv-light.png', { previews: true });
  await driver.execute(`window.__pixmoraAutomation.store.getState().setTheme('dark')`);
  await screenshot(driver, 'pdf-import-report-sv-dark.png');
  const { error } = await importAt(driver, files.encrypted);
  assert.equal(error, 'PDF:en är lösenordsskyddad. Ladda ner den igen från Canva utan lösenord och försök igen.');
  await screenshot(driver, 'pdf-import-error-sv-dark.png');
  await driver.execute(`window.__pixmoraAutomation.store.getState().setTheme('light')`);
  await screenshot(driver, 'pdf-import-error-sv-light.png');
  // The dialog as it stands while a page is built (the state set as an import would set it).
  await driver.execute(`${PDF} p.dismissPdfImport(); p.pdfImportStore.setState({ phase: 'working', title: 'Höst kampanj', progress: { stage: 'build', page: 3, total: 8 } });`);
  assert.equal(await driver.execute("return document.querySelector('.pdf-import-step').textContent"), 'Bygger sida 3 av 8 …');
  await screenshot(driver, 'pdf-import-dialog-sv-light.png');
  await driver.execute(`window.__pixmoraAutomation.store.getState().setTheme('dark')`);
  await screenshot(driver, 'pdf-import-dialog-sv-dark.png');
  await driver.execute(`window.__pixmoraAutomation.pdfImport.cancelPdfImport()`);
});
