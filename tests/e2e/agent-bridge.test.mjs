// The agent bridge in the real application: the open editor publishes its
// state and preview into the private bridge folder, request files dropped
// there are answered, each applied request is one history step, a failing
// command list leaves the page exactly as it was, and the live editor of the
// tool runtime applies, undoes and redoes the same way.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, renameSync, statSync, unlinkSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { Driver } from './webdriver.mjs';
import { THREE_PAGES, ed, keep, openDesign } from './editor-helpers.mjs';
import { decodePng, pictureDifference, png } from './png.mjs';

const binary = process.env.PIXMORA_BINARY;
const bridge = join(process.env.XDG_DATA_HOME, 'se.quarn.pixmora', 'agent-bridge');

let driver;
let session;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const mode = (p) => statSync(p).mode & 0o777;
const state = () => JSON.parse(readFileSync(join(bridge, 'state.json'), 'utf8'));

/** How far the published preview is from the live page drawn now, at the preview's size. */
async function previewAgainstPage() {
  const drawn = await driver.execute(ed('e.render(1400).dataUrl'));
  const page = decodePng(Buffer.from(drawn.slice(drawn.indexOf(',') + 1), 'base64'));
  return pictureDifference(decodePng(readFileSync(join(bridge, 'active-preview.png'))), page);
}

async function until(check, what, limit = 15000) {
  const end = Date.now() + limit;
  for (;;) {
    const value = check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(40);
  }
}

let counter = 0;
/** Drops a request as agents should (temporary name, then a rename) and waits for its answer. */
async function ask(commands, extra = {}) {
  const id = `e2e-${++counter}`;
  const request = { v: 1, id, sessionId: session, expiresAt: Date.now() + 60000, ...extra, commands };
  mkdirSync(join(bridge, 'requests'), { recursive: true });
  const temp = join(bridge, 'requests', `${id}.part`);
  writeFileSync(temp, JSON.stringify(request));
  renameSync(temp, join(bridge, 'requests', `${id}.json`));
  const answer = join(bridge, 'responses', `${id}.json`);
  await until(() => existsSync(answer), `the answer to ${id}`);
  const response = JSON.parse(readFileSync(answer, 'utf8'));
  unlinkSync(answer);
  return response;
}

const heading = { objectId: 'heading-160' };

before(async () => {
  driver = await Driver.start({ ...process.env, PIXMORA_LANG: 'en' });
  await driver.newSession(binary, ['--automation']);
  await driver.waitFor("return document.documentElement.dataset.ready === '1' && !!window.__pixmoraAutomation");
  await openDesign(driver, THREE_PAGES);
  await driver.execute("document.querySelectorAll('.series-fine-tune')[0]?.click()");
  await driver.waitFor("return !document.querySelector('.series-workspace')");
  session = await driver.execute(ed('e.operations.sessionId'));
});

after(async () => {
  await driver?.close();
});

test('the open editor publishes its state and preview into a private folder', async () => {
  await until(() => existsSync(join(bridge, 'state.json')) && state().sessionId === session && existsSync(join(bridge, 'active-preview.png')), 'the state');
  const s = state();
  assert.equal(s.app, 'Pixmora');
  assert.equal(s.pageCount, 3);
  assert.equal(s.activePage, 1);
  assert.deepEqual(s.pages[0], { page: 1, id: 'p1', name: 'Omslag', width: 1080, height: 1350 });
  assert.deepEqual(s.objects.map((o) => [o.layer, o.objectId, o.role, o.type]), [
    [1, 'heading-160', 'heading', 'textbox'],
    [2, 'body-520', 'body', 'textbox'],
  ]);
  assert.equal(s.previewPath, join(bridge, 'active-preview.png'));
  const preview = readFileSync(s.previewPath);
  assert.equal(preview.subarray(1, 4).toString(), 'PNG');
  assert.equal(preview.readUInt32BE(20), 1400, 'the long side is 1400 px');
  assert.equal(mode(bridge), 0o700);
  assert.equal(mode(join(bridge, 'state.json')), 0o600);
  assert.equal(mode(join(bridge, 'active-preview.png')), 0o600);
});

test('three updates are one history step with the request label', async () => {
  const before = await driver.execute(ed('e.state()'));
  const response = await ask(
    [
      { op: 'update', target: heading, patch: { text: 'Nya nyheter' } },
      { op: 'update', target: heading, patch: { fill: '#aa3300' } },
      { op: 'update', target: { role: 'body' }, patch: { x: 120, newName: 'Brödtext' } },
    ],
    { label: '  AI · Rubrik  ' },
  );
  assert.equal(response.ok, true, JSON.stringify(response));
  assert.equal(response.applied, 3);
  assert.equal(response.page, 1);
  assert.equal(response.message, '3 commands were applied as one undo step.');
  assert.equal(typeof response.stateUpdatedAt, 'number');
  // The preview published with the answer shows the page after the three updates.
  const off = await previewAgainstPage();
  assert.ok(off.mean < 0.5 && off.farShare === 0, JSON.stringify(off));
  const after = await driver.execute(ed('e.state()'));
  assert.equal(after.historyLength, before.historyLength + 1);
  assert.equal(after.historyLabels.at(-1), 'AI · Rubrik');
  const objects = after.objects.filter((o) => !o.kind);
  assert.equal(objects.find((o) => o.id === 'heading-160').text, 'Nya nyheter');
  assert.equal(objects.find((o) => o.id === 'body-520').name, 'Brödtext');
  await until(() => state().objects.find((o) => o.objectId === 'body-520')?.name === 'Brödtext', 'the new state');
  assert.equal(state().objects[1].x, 120);
  // The last command's object is the selection.
  assert.deepEqual(state().selectedObjectIds, ['body-520']);
  // The panels, held while the commands ran, show the request after its answer.
  await driver.waitFor(ed("e.state().selection?.id === 'body-520' && e.state().layers.some((l) => l.id === 'body-520' && l.label === 'Brödtext' && l.selected)"));
});

test('a failing second command leaves the canvas exactly as before and adds no step', async () => {
  const canvas = await driver.execute(ed('e.serialise()'));
  const history = (await driver.execute(ed('e.state()'))).historyLength;
  const response = await ask([
    { op: 'update', target: heading, patch: { text: 'Ska inte synas' } },
    { op: 'delete', targets: [{ objectId: 'no-such-layer' }] },
    { op: 'add-text', text: 'Inte heller' },
  ]);
  assert.deepEqual(response, {
    v: 1, id: response.id, sessionId: session, ok: false, applied: 0, page: 1,
    message: 'The live change was not carried out.', error: 'Inga matchande lager att radera.',
  });
  await driver.executeAsync("const done = arguments[0]; requestAnimationFrame(() => done(true));");
  assert.equal(await driver.execute(ed('e.serialise()')), canvas);
  assert.equal((await driver.execute(ed('e.state()'))).historyLength, history);
});

test('refused requests: another session, too many commands, a missing page, a file name that is not the id', async () => {
  const select = [{ op: 'select', targets: [heading] }];
  const cases = [
    [{ sessionId: 'someone-else' }, select, 'The request belongs to another Pixmora session.'],
    [{ expiresAt: Date.now() - 1000 }, select, 'The request expired and was not carried out.'],
    [{}, Array.from({ length: 61 }, () => select[0]), 'The request must contain between 1 and 60 commands.'],
    [{ page: 4 }, select, 'Sida 4 finns inte.'],
    [{}, [{ op: 'history', action: 'undo' }, select[0]], 'Undo/redo kan inte blandas med andra live-kommandon.'],
    [{}, [{ op: 'spin' }], 'Unknown live command: {"op":"spin"}'],
    [{ id: 'another-id' }, select, 'The request id does not match the file name.'],
  ];
  for (const [extra, commands, error] of cases) {
    const response = await ask(commands, extra);
    assert.equal(response.ok, false, error);
    assert.equal(response.error, error);
  }
  const response = await ask([select[0], { op: 'select', targets: [{ role: 'body' }] }]);
  assert.equal(response.applied, 0);
  assert.equal(response.message, 'The selection was updated.');
});

test('shapes, text, layers and a history request; another page is switched to', async () => {
  const response = await ask(
    [
      { op: 'add-shape', shape: 'ellipse', x: 100, y: 100, width: 200, height: 100, role: 'badge' },
      { op: 'add-text', text: 'Ny rad', y: 900, name: 'Rad' },
      { op: 'move-layer', target: { role: 'badge' }, to: 'back' },
      { op: 'align', targets: [{ name: 'Rad' }], align: 'center' },
    ],
    { page: 2, label: 'Form' },
  );
  assert.equal(response.ok, true, JSON.stringify(response));
  assert.equal(response.page, 2);
  assert.equal(response.applied, 4);
  const s = await until(() => (state().activePage === 2 && state().objects.length === 4 ? state() : null), 'page 2 in the state');
  assert.equal(s.objects[0].role, 'badge', 'moved to the back of the user objects');
  assert.equal(s.objects[0].type, 'ellipse');
  const row = s.objects.find((o) => o.name === 'Rad');
  assert.ok(Math.abs(row.x + (row.width * row.scaleX) / 2 - 540) < 1, JSON.stringify(row));

  const undone = await ask([{ op: 'history', action: 'undo' }]);
  assert.equal(undone.message, 'The AI change was undone.');
  assert.equal(undone.applied, 1);
  await until(() => state().objects.length === 2, 'the undone state');
  const redone = await ask([{ op: 'history', action: 'redo' }]);
  assert.equal(redone.message, 'The AI change was redone.');
  await until(() => state().objects.length === 4, 'the redone state');
  await keep(driver, 'agent-bridge-page-2.png');
});

test('images come from the media library or a place agents may name', async () => {
  const pictures = join(process.env.HOME, 'Pictures');
  mkdirSync(pictures, { recursive: true });
  writeFileSync(join(pictures, 'rutor.png'), png(64, 32, (x) => (x < 32 ? [200, 40, 40] : [40, 40, 200])));
  mkdirSync(join(process.env.HOME, '.hidden'), { recursive: true });
  writeFileSync(join(process.env.HOME, '.hidden', 'rutor.png'), png(8, 8, () => [0, 0, 0]));

  for (const path of [join(process.env.HOME, '.hidden', 'rutor.png'), '/etc/hostname', 'rutor.png']) {
    const refused = await ask([{ op: 'add-image', path }]);
    assert.equal(refused.error, 'The image command needs a path or a valid mediaAssetId.', path);
  }
  const missing = await ask([{ op: 'add-image', mediaAssetId: 'no-such-asset' }]);
  assert.equal(missing.error, 'The image command needs a path or a valid mediaAssetId.');

  const placed = await ask([{ op: 'add-image', path: join(pictures, 'rutor.png'), width: 540 }]);
  assert.equal(placed.ok, true, JSON.stringify(placed));
  const image = await until(() => state().objects.find((o) => o.type === 'image'), 'the image in the state');
  assert.equal(image.name, 'rutor.png');
  assert.equal(image.role, 'image');
  assert.ok(Math.abs(image.width * image.scaleX - 540) < 1);
  assert.ok(Math.abs(image.x - 270) < 1, 'centred');
});

test('the live editor of the tool runtime: apply, undo and redo as the same one step', async () => {
  const result = await driver.executeAsync(`
    const done = arguments[0];
    const live = window.__pixmoraAutomation.activeEditor().live;
    (async () => {
      const before = live.document().pages.length;
      const applied = await live.apply({ page: 0, label: 'AI · Badge', commands: [{ op: 'add-shape', x: 10, y: 10, width: 50, height: 50 }] });
      let failed = null;
      try { await live.apply({ page: 0, label: 'x', commands: [{ op: 'group', targets: [{ objectId: 'heading-160' }] }] }); } catch (e) { failed = e.message; }
      const history = live.history();
      const undone = await live.undo();
      const redone = await live.redo();
      return { before, applied, failed, history, undone, redone, page: live.activePage(), selection: live.selection() };
    })().then(done, (e) => done({ error: String(e) }));`);
  assert.equal(result.error, undefined, result.error);
  assert.equal(result.before, 3);
  assert.deepEqual(result.applied, { applied: 1 });
  assert.equal(result.failed, 'Grouping needs at least two layers.');
  assert.equal(result.history.canUndo, true);
  assert.equal(result.undone, 'AI · Badge');
  assert.equal(result.redone, 'AI · Badge');
  assert.equal(result.page, 0);
});

test('an update of a fitted text: the text alone refits it, a given font size wins', async () => {
  // A fitted text arrives on page 3 through a commit, as the tool runtime would put it there.
  const committed = await driver.executeAsync(`
    const done = arguments[0];
    const live = window.__pixmoraAutomation.activeEditor().live;
    const doc = live.document();
    const page = doc.pages[2];
    const canvas = JSON.parse(page.canvas);
    canvas.objects.push({ type: 'Textbox', version: '7.4.0', originX: 'left', originY: 'top', left: 90, top: 900, width: 900,
      text: 'Kort', fontSize: 80, fontFamily: 'Schibsted Grotesk', pxmId: 'fit', pxmTextFit: { min: 20, max: 80, height: 120 }, pxmMaxHeight: 120 });
    page.canvas = JSON.stringify(canvas);
    live.commit(doc, { label: 'AI · Fit', focusPageId: page.id }).then(() => done(live.activePage()), (e) => done(String(e)));`);
  assert.equal(committed, 2);
  const fontSize = async () => JSON.parse(await driver.execute(ed('e.serialise()'))).objects.find((o) => o.pxmId === 'fit').fontSize;
  const long = 'Ett långt stycke text som inte ryms i rutan med åttio punkter. '.repeat(4);
  assert.equal((await ask([{ op: 'update', target: { objectId: 'fit' }, patch: { text: long } }], { page: 3 })).ok, true);
  const fitted = await fontSize();
  assert.ok(fitted < 80 && fitted >= 20, `refitted to ${fitted}`);
  assert.equal((await ask([{ op: 'update', target: { objectId: 'fit' }, patch: { text: long, fontSize: 50 } }])).ok, true);
  assert.equal(await fontSize(), 50);
});

test('the page thumbnail follows each edit, also when the preview has drawn that state already', async () => {
  const previewFile = join(bridge, 'active-preview.png');
  const edit = (colour) =>
    driver.execute(ed(`(() => { const c = e.operations.canvas(); c.backgroundColor = '${colour}'; c.requestRenderAll(); e.operations.pushHistory('editor.history.moved'); return true; })()`));
  const picture = (url) => decodePng(Buffer.from(url.slice(url.indexOf(',') + 1), 'base64'));
  // The thumbnail a save writes, against the page drawn at that size now.
  const thumbnailAgainstPage = async () => {
    const [thumbnail, drawn] = await driver.execute(ed('[e.operations.captureDocument({ full: true }).pages[e.state().activeIndex].thumbnail, e.render(280).dataUrl]'));
    return pictureDifference(picture(thumbnail), picture(drawn));
  };
  await until(() => existsSync(previewFile), 'the first preview');
  const published = statSync(previewFile).mtimeMs;
  await edit('#2f6b4f');
  await until(() => statSync(previewFile).mtimeMs !== published, 'the preview of the edit');
  // Scaled from the preview's 1400 px drawing, it differs from the page drawn at 280 px
  // along the edges of letters only (about 5 % of the pixels); a thumbnail of the state
  // before shows another background over most of the page.
  const afterPreview = await thumbnailAgainstPage();
  assert.ok(afterPreview.mean < 8 && afterPreview.farShare < 0.15, JSON.stringify(afterPreview));
  // Taken at once after the next edit, before any preview draws it: drawn as the page is.
  await edit('#c0392b');
  const atOnce = await thumbnailAgainstPage();
  assert.deepEqual(atOnce, { mean: 0, farShare: 0 });
});

test("a save's thumbnail, packed off the page's thread, shows the page as the save took it", async () => {
  const picture = (url) => decodePng(Buffer.from(url.slice(url.indexOf(',') + 1), 'base64'));
  const { saved, taken } = await driver.executeAsync(`
    const done = arguments[0];
    const e = window.__pixmoraAutomation.editor;
    const c = e.operations.canvas();
    const paint = (colour) => { c.backgroundColor = colour; c.requestRenderAll(); e.operations.pushHistory('editor.history.moved'); };
    const saving = window.__pixmoraAutomation.saving;
    // No save on its way: the next one takes the page at once.
    let taken;
    saving.flush().then(() => {
      paint('#1f4e79');
      taken = e.render(280).dataUrl;
      const save = saving.flush();
      // Changed again while the save's thumbnail is still being packed.
      paint('#e6b422');
      return save;
    }).then(() => {
      const at = e.state().activeIndex;
      const saved = JSON.parse(window.__pixmoraAutomation.store.getState().projectJson).pages[at].thumbnail;
      done({ saved, taken });
    }, (err) => done({ error: String(err) }));`);
  assert.ok(saved?.startsWith('data:image/png;base64,'), String(saved).slice(0, 40));
  assert.deepEqual(pictureDifference(picture(saved), picture(taken)), { mean: 0, farShare: 0 });
});

test('closing the editor removes its state', async () => {
  await driver.execute("window.__pixmoraAutomation.store.getState().setView('start')");
  await until(() => !existsSync(join(bridge, 'state.json')), 'the state to go');
  assert.equal(existsSync(join(bridge, 'active-preview.png')), false);
});
