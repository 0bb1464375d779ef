// The canvas editor in the real application, driven through the test editor:
// a three-page design, drawing with the tools, undo and redo, the history
// limit, a commit's undo, zoom limits and what is never serialised.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { Driver } from './webdriver.mjs';
import { SETTLED, THREE_PAGES, ed, keep, openDesign, roundedClips } from './editor-helpers.mjs';

const binary = process.env.PIXMORA_BINARY;

let driver;

before(async () => {
  driver = await Driver.start({ ...process.env, PIXMORA_LANG: 'sv' });
  await driver.newSession(binary, ['--automation']);
  await driver.waitFor("return document.documentElement.dataset.ready === '1' && !!window.__pixmoraAutomation");
});

after(async () => {
  await driver?.close();
});

test('a three-page social design opens in the series workspace; fine-tune shows the canvas', async () => {
  await openDesign(driver, THREE_PAGES);
  const state = await driver.execute(ed('e.state()'));
  assert.equal(state.pageCount, 3);
  assert.equal(state.kind, 'social');
  assert.equal(state.mode, 'design');
  await driver.waitFor("return document.querySelectorAll('.series-page .page-card-canvas[data-state=\"ready\"]').length === 3");
  // A ready card has drawn its page: the top edge shows each page's own background.
  const topEdges = `return [...document.querySelectorAll('.series-page .page-card-canvas canvas.lower-canvas')]
    .map((c) => [...c.getContext('2d').getImageData(c.width >> 1, 3, 1, 1).data]);`;
  await driver.waitFor(`const px = (() => { ${topEdges} })(); return px.length === 3 && px.every((p) => p[3] === 255);`);
  const backgrounds = await driver.execute(topEdges);
  assert.deepEqual(backgrounds, [[246, 239, 230, 255], [231, 238, 246, 255], [243, 230, 238, 255]]);
  // Opening the workspace synchronised the active page from the canvas, not from a canvas still loading.
  const doc = await driver.execute(ed('e.operations.captureDocument()'));
  assert.deepEqual(doc.pages[0].doc, { w: 1080, h: 1350 });
  assert.match(doc.pages[0].canvas, /Höstens nyheter/);
  await keep(driver, 'editor-series-workspace.png');
  assert.deepEqual(await driver.execute(roundedClips('.editor')), [], 'nothing clips the cards to a rounded shape');
  // The page count beside the name stays on one line inside its cell, clear of the commands beside it.
  const count = await driver.execute(`
    const span = document.querySelector('.series-identity .mono');
    const range = document.createRange();
    range.selectNodeContents(span);
    const lines = new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size;
    return { lines, right: span.getBoundingClientRect().right, cell: document.querySelector('.series-identity').getBoundingClientRect().right,
      commands: document.querySelector('.series-actions').getBoundingClientRect().left };`);
  assert.equal(count.lines, 1, 'the page count breaks onto two lines');
  assert.ok(count.right <= count.cell && count.right <= count.commands, `the page count runs out of its cell into the commands: ${JSON.stringify(count)}`);
  await driver.execute("document.querySelectorAll('.series-fine-tune')[1].click()");
  await driver.waitFor("return !document.querySelector('.series-workspace') && window.__pixmoraAutomation.editor.state().activeIndex === 1");
  await keep(driver, 'editor-design-mode.png');
  assert.deepEqual(await driver.execute(roundedClips('.editor')), [], 'nothing clips the live canvas to a rounded shape');
});

test('text, shape and pen from pointer events, each one history entry; undo and redo walk them', async () => {
  // At 100 % a screen pixel is a page pixel: mouse events carry whole screen pixels.
  await driver.execute(ed("(e.run('zoom100'), true)"));
  const start = await driver.execute(ed('e.state()'));
  await driver.execute(ed("(e.run('selectToolText'), e.pointer('down', 200, 900), e.pointer('up', 200, 900), true)"));
  await driver.waitFor(ed("e.state().objects.some(o => o.type.toLowerCase() === 'textbox' && o.text === 'Din text')"));
  // Leaving text editing records the text step.
  await driver.execute(ed("(e.run('selectToolShape'), e.drag([[100, 1000], [180, 1040], [300, 1100]]), true)"));
  await driver.execute(ed("(e.run('selectToolPen'), e.pointer('down', 600, 1000), e.pointer('up', 600, 1000), e.pointer('down', 800, 1100), e.pointer('move', 860, 1160), e.pointer('up', 860, 1160), e.key('Enter'), true)"));
  const after = await driver.execute(ed('e.state()'));
  const names = after.objects.filter((o) => !o.kind).map((o) => o.name);
  assert.ok(names.includes('Rektangel'), JSON.stringify(names));
  assert.ok(names.includes('Kurva'), JSON.stringify(names));
  const rect = after.objects.find((o) => o.name === 'Rektangel');
  for (const [got, want] of [[rect.left, 100], [rect.top, 1000], [rect.width, 200], [rect.height, 100]]) assert.ok(Math.abs(got - want) <= 1, `${got} ≈ ${want}`);
  assert.ok(after.historyLength >= start.historyLength + 3, `${start.historyLength} → ${after.historyLength}: ${after.historyLabels}`);

  const users = (s) => s.objects.filter((o) => !o.kind).length;
  await driver.execute(ed("(e.key('z', { ctrl: true }), true)"));
  await driver.waitFor(ed(`e.state().objects.filter(o => !o.kind).length === ${users(after) - 1}`));
  await driver.execute(ed("(e.key('Z', { ctrl: true, shift: true }), true)"));
  await driver.waitFor(ed(`e.state().objects.filter(o => !o.kind).length === ${users(after)}`));
  assert.equal((await driver.execute(ed('e.state()'))).historyIndex, after.historyIndex);
});

test('the 41st history entry drops the oldest; undo stops at the first kept one', async () => {
  const first = await driver.execute(ed('e.state()'));
  await driver.execute(ed("(e.run('selectToolMove'), true)"));
  for (let i = 0; i < 41; i++) {
    await driver.execute(ed(`(() => { const o = e.operations.canvas().getObjects().find(x => x.pxmRole === 'heading'); o.set({ left: ${100 + i} }); e.operations.pushHistory('editor.history.moved'); return true; })()`));
  }
  const state = await driver.execute(ed('e.state()'));
  assert.equal(state.historyLength, 40);
  assert.equal(state.historyIndex, 39);
  assert.notEqual(state.firstEntry, first.firstEntry);
  for (let i = 0; i < 45; i++) await driver.execute(ed("(e.run('undo'), true)"));
  await driver.waitFor(ed('e.state().historyIndex === 0'));
  const heading = await driver.execute(ed("e.state().objects.find(o => o.text === 'Tre saker').left"));
  assert.equal(Math.round(heading), 101); // the entry with left 100 was the one dropped
});

test('a commit is undone as one step, but not once the page changed after it', async () => {
  const doc = await driver.execute(ed('e.operations.captureDocument({ full: true })'));
  const changed = structuredClone(doc);
  const canvas = JSON.parse(changed.pages[2].canvas);
  canvas.background = '#102030';
  changed.pages[2].canvas = JSON.stringify(canvas);
  changed.pages.push({ ...changed.pages[0], id: 'p4', name: 'Ny' });
  await driver.executeAsync(`const [d, done] = arguments; window.__pixmoraAutomation.editor.operations.commit(d, 'AI · ändring').then(() => done(true), (e) => done(String(e)));`, [changed]);
  let s = await driver.execute(ed('e.state()'));
  assert.equal(s.pageCount, 4);
  assert.equal(s.activeIndex, 2); // the first changed page is shown
  assert.equal(s.canDesignUndo, true);
  await driver.execute(ed("(e.run('undo'), true)"));
  await driver.waitFor(ed('e.state().pageCount === 3'));

  await driver.execute(ed("(e.run('redo'), true)"));
  await driver.waitFor(ed('e.state().pageCount === 4'));
  // An edit after the commit: the design undo is refused and the page undo applies.
  await driver.execute(ed("(() => { const o = e.operations.canvas().getObjects().find(x => x.pxmRole === 'body'); o.set({ top: 700 }); e.operations.pushHistory(); return true; })()"));
  s = await driver.execute(ed('e.state()'));
  assert.equal(s.canDesignUndo, false);
  await driver.execute(ed("(e.run('undo'), true)"));
  await driver.waitFor(ed("Math.round(e.state().objects.find(o => o.text && o.text.startsWith('Brödtext')).top) === 520"));
  assert.equal((await driver.execute(ed('e.state()'))).pageCount, 4);
});

test('an Alt-drag leaves a copy where the object was and records one copy step; a 2 px line adds nothing', async () => {
  await driver.execute(ed("(e.run('zoom100'), e.run('selectToolMove'), true)"));
  const before = await driver.execute(ed('e.state()'));
  const heading = before.objects.find((o) => !o.kind && o.type.toLowerCase() === 'textbox');
  const [x, y] = [heading.left + 20, heading.top + 20];
  await driver.execute(ed(`(e.pointer('down', ${x}, ${y}, { alt: true }), e.pointer('move', ${x + 40}, ${y + 30}, { alt: true }), e.pointer('move', ${x + 80}, ${y + 60}, { alt: true }), e.pointer('up', ${x + 80}, ${y + 60}, { alt: true }), true)`));
  await driver.waitFor(ed(`e.state().objects.filter(o => o.text === ${JSON.stringify(heading.text)}).length === 2`));
  const after = await driver.execute(ed('e.state()'));
  const copies = after.objects.filter((o) => o.text === heading.text);
  assert.ok(copies.some((o) => Math.abs(o.left - heading.left) < 1 && Math.abs(o.top - heading.top) < 1), 'a copy stayed where the object was');
  assert.ok(copies.some((o) => Math.abs(o.left - heading.left - 80) <= 1), 'the original moved');
  assert.notEqual(copies[0].id, copies[1].id);
  assert.equal(after.historyLabels.at(-1), 'editor.history.copy');
  assert.equal(after.historyIndex, before.historyIndex + 1); // one step, the redo branch dropped
  assert.equal(after.historyLength, after.historyIndex + 1);

  await driver.execute(ed("(e.run('selectToolLine'), e.drag([[100, 1200], [101, 1201], [102, 1200]]), true)"));
  assert.equal((await driver.execute(ed('e.state()'))).objects.filter((o) => !o.kind).length, after.objects.filter((o) => !o.kind).length);
  await driver.execute(ed("(e.run('fitView'), e.run('selectToolMove'), true)"));
});

test('a drag or a resize draws the other objects once and its frames match drawing every object; a blend mode over the object draws the ordinary way', async () => {
  const rect = (id, left, top, width, height, fill) => ({ type: 'Rect', left, top, width, height, fill, strokeWidth: 0, pxmId: id });
  const canvas = { version: '7.4.0', background: '#ffffff', objects: [
    rect('under', 100, 100, 300, 300, '#2a6fdb'),
    { ...rect('moved', 250, 250, 200, 160, '#cf6d37'), opacity: 0.8 },
    rect('over', 420, 380, 260, 200, 'rgba(30, 160, 90, 0.6)'),
    { type: 'Textbox', left: 90, top: 700, width: 600, text: 'Över', fontSize: 60, fontFamily: 'Schibsted Grotesk', fill: '#182026', pxmId: 'text' },
  ] };
  const doc = { v: 2, id: 'drag-layer', title: 'Drag', kind: 'social', activePageId: 'd1', pages: [{ id: 'd1', name: 'Drag', doc: { w: 1080, h: 1350 }, canvas: JSON.stringify(canvas) }] };
  await openDesign(driver, doc, { mode: 'design' });
  await driver.execute("document.querySelector('.series-fine-tune')?.click()");
  await driver.waitFor("return !document.querySelector('.series-workspace')");
  await driver.execute(ed("(e.run('zoom100'), e.run('selectToolMove'), true)"));
  const lower = "const c = window.__pixmoraAutomation.editor.operations.canvas(); c.renderAll(); const el = c.lowerCanvasEl; return el.getContext('2d').getImageData(0, 0, el.width, el.height).data;";
  const againstOrdinary = `const c = window.__pixmoraAutomation.editor.operations.canvas();
      const a = (() => { ${lower} })();
      const own = c._renderObjects; delete c._renderObjects;
      let b; try { b = (() => { ${lower} })(); } finally { c._renderObjects = own; }
      let max = 0, n = 0;
      for (let i = 0; i < a.length; i++) { const d = Math.abs(a[i] - b[i]); if (d > max) max = d; if (d > 2) n++; }
      return { max, n, same: a.length === b.length };`;
  // Both ends of each drag lie away from every edge and centre that would snap, so no guide is drawn.
  for (const [name, blend, layered, from, to] of [
    ['plain objects over it', 'source-over', true, [260, 260], [327, 333]],
    ['a multiply blend over it', 'multiply', false, [327, 333], [260, 260]],
    // Still selected from the drags before: grabbed by its body, not a handle, it moves on the layer too.
    ['the selected object again', 'source-over', true, [260, 260], [327, 333]],
  ]) {
    await driver.execute(`const c = window.__pixmoraAutomation.editor.operations.canvas(); c.getObjects().find((o) => o.pxmId === 'over').set({ globalCompositeOperation: '${blend}' }); c.renderAll(); return 1`);
    const [dx, dy] = [to[0] - from[0], to[1] - from[1]];
    await driver.execute(ed(`(e.pointer('down', ${from[0]}, ${from[1]}), e.pointer('move', ${from[0] + dx / 2}, ${from[1] + dy / 2}), e.pointer('move', ${to[0]}, ${to[1]}), true)`));
    const during = await driver.execute(ed('e.state()'));
    assert.equal(during.dragLayer, layered, name);
    assert.ok(!during.objects.some((o) => o.kind === 'penui'), `${name}: no guide`);
    // The same moment drawn the ordinary way: the canvas's own object drawing, the layer set aside.
    const diff = await driver.execute(againstOrdinary);
    await driver.execute(ed(`(e.pointer('up', ${to[0]}, ${to[1]}), true)`));
    const after = await driver.execute(ed('e.state()'));
    assert.equal(after.dragLayer, false, name);
    const moved = after.objects.find((o) => o.id === 'moved');
    assert.deepEqual([moved.left, moved.top], [250 + to[0] - 260, 250 + to[1] - 260], name);
    // Equal here (0 measured); a web view that rounds a composited layer differently may move an edge by a step or two.
    assert.ok(diff.same && diff.n === 0, `${name}: ${JSON.stringify(diff)}`);
  }
  // Resized by its bottom-right handle (the object is at 317, 323 and 200 × 160 now): the others stay on the layer too.
  await driver.execute(ed('(e.pointer(\'down\', 517, 483), e.pointer(\'move\', 537, 498), e.pointer(\'move\', 557, 513), true)'));
  assert.equal((await driver.execute(ed('e.state()'))).dragLayer, true, 'resize');
  const diff = await driver.execute(againstOrdinary);
  await driver.execute(ed('(e.pointer(\'up\', 557, 513), true)'));
  const after = await driver.execute(ed('e.state()'));
  assert.equal(after.dragLayer, false, 'resize');
  const resized = after.objects.find((o) => o.id === 'moved');
  // The corner keeps the proportions: about 1.2 × as large, the top-left corner in place.
  assert.ok(resized.left === 317 && resized.top === 323 && resized.width > 230 && resized.height > 180, JSON.stringify(resized));
  assert.ok(diff.same && diff.n === 0, `resize: ${JSON.stringify(diff)}`);
});

test('the page clip cuts what reaches past the page at its edge, as the canvas library clips, but for the pixels the edge crosses', async () => {
  const canvas = { version: '7.4.0', background: '#ffffff', objects: [
    { type: 'Rect', left: 700, top: 1000, width: 600, height: 500, fill: '#d0302a', strokeWidth: 0, pxmId: 'past' },
    { type: 'Rect', left: -80, top: -60, width: 300, height: 200, fill: '#2a6fdb', strokeWidth: 0, pxmId: 'before' },
  ] };
  const doc = { v: 2, id: 'page-clip', title: 'Clip', kind: 'social', activePageId: 'c1', pages: [{ id: 'c1', name: 'Clip', doc: { w: 1080, h: 1350 }, canvas: JSON.stringify(canvas) }] };
  await openDesign(driver, doc, { mode: 'design' });
  await driver.execute("document.querySelector('.series-fine-tune')?.click()");
  await driver.waitFor("return !document.querySelector('.series-workspace')");
  const out = await driver.execute(`const c = window.__pixmoraAutomation.editor.operations.canvas();
    // A zoom whose page edges fall between pixels.
    c.setViewportTransform([0.3137, 0, 0, 0.3137, 41.3, 17.7]);
    const read = () => { c.renderAll(); const el = c.lowerCanvasEl; return { w: el.width, h: el.height, d: el.getContext('2d').getImageData(0, 0, el.width, el.height).data }; };
    const ours = read();
    const own = c.drawClipPathOnCanvas; delete c.drawClipPathOnCanvas;
    let lib; try { lib = read(); } finally { c.drawClipPathOnCanvas = own; }
    const r = c.getRetinaScaling(), v = c.viewportTransform;
    const edges = { x: [v[4] * r, (v[4] + 1080 * v[0]) * r], y: [v[5] * r, (v[5] + 1350 * v[3]) * r] };
    const onEdge = (x, y) => edges.x.some((e) => Math.abs(x + 0.5 - e) < 1.5) || edges.y.some((e) => Math.abs(y + 0.5 - e) < 1.5);
    let off = 0, offOnEdge = 0;
    for (let y = 0; y < ours.h; y++) for (let x = 0; x < ours.w; x++) {
      const i = (y * ours.w + x) * 4;
      if ([0, 1, 2, 3].some((k) => Math.abs(ours.d[i + k] - lib.d[i + k]) > 2)) onEdge(x, y) ? offOnEdge++ : off++;
    }
    const px = (x, y) => [...ours.d.slice((Math.round(y) * ours.w + Math.round(x)) * 4, (Math.round(y) * ours.w + Math.round(x)) * 4 + 4)];
    const inside = px(edges.x[1] - 4, edges.y[1] - 4), beyond = px(edges.x[1] + 4, edges.y[1] - 4), before = px(edges.x[0] - 4, edges.y[0] + 4), within = px(edges.x[0] + 4, edges.y[0] + 4);
    return { off, offOnEdge, inside, beyond, before, within, fits: edges.x[1] + 4 < ours.w && edges.x[0] > 4 };`);
  assert.ok(out.fits, JSON.stringify(out));
  assert.deepEqual(out.inside, [208, 48, 42, 255], 'the shape is drawn up to the edge');
  assert.equal(out.beyond[3], 0, 'nothing past the right edge');
  assert.equal(out.before[3], 0, 'nothing before the left edge');
  assert.deepEqual(out.within, [42, 111, 219, 255]);
  assert.equal(out.off, 0, `the same pixels as the library's clip away from the page's edges: ${JSON.stringify(out)}`);
});

test('zooming stops at 800 % and at 5 %; fit brings the page back', async () => {
  for (let i = 0; i < 30; i++) await driver.execute(ed("(e.run('zoomIn'), true)"));
  assert.equal(await driver.execute(ed('e.state().zoom')), 8);
  assert.equal(await driver.execute("return document.querySelector('.hud-zoom').textContent"), '800 %');
  for (let i = 0; i < 60; i++) await driver.execute(ed("(e.key('-', { ctrl: true }), true)"));
  assert.equal(await driver.execute(ed('e.state().zoom')), 0.05);
  await driver.execute(ed("(e.key('0', { ctrl: true }), true)"));
  const z = await driver.execute(ed('e.state().zoom'));
  assert.ok(z > 0.1 && z <= 1, String(z));
});

test('nothing of the kinds selui, penui, cropui or safeui is ever serialised', async () => {
  // A story page (safe zones drawn), an open pen path and snapping guides at once.
  await driver.execute(ed("(e.run('selectToolMove'), true)"));
  const story = { v: 2, id: 'story', title: 'Story', kind: 'social', activePageId: 's1',
    pages: [{ id: 's1', name: 'Story', doc: { w: 1080, h: 1920 }, canvas: JSON.stringify({ version: '7.4.0', background: '#ffffff', objects: [{ type: 'Rect', left: 10, top: 10, width: 200, height: 200, fill: '#cf6d37' }] }) }] };
  await openDesign(driver, story, { mode: 'design' });
  await driver.execute("document.querySelector('.series-fine-tune')?.click()");
  await driver.waitFor("return !document.querySelector('.series-workspace')");
  await driver.execute(ed("(e.pointer('down', 100, 100), e.pointer('move', 103, 400), true)"));
  await driver.execute(ed("(e.run('selectToolPen'), e.pointer('down', 300, 300), e.pointer('up', 300, 300), e.pointer('move', 500, 500), true)"));
  const kinds = await driver.execute(ed('e.state().objects.map(o => o.kind).filter(Boolean)'));
  assert.ok(kinds.includes('safeui') && kinds.includes('penui'), JSON.stringify(kinds));
  const json = await driver.execute(ed('e.serialise()'));
  assert.doesNotMatch(json, /"pxmKind":"(selui|penui|cropui|safeui)"/);
  assert.equal(JSON.parse(json).objects.length, 1);
  assert.equal(JSON.parse(json).clipPath, undefined);
  await driver.execute(ed("(e.key('Escape'), e.pointer('up', 500, 500), true)"));
});

test('keys pressed in a dialog over the editor leave the design alone: Delete, an arrow, a tool key, Tab', async () => {
  const doc = { v: 2, id: 'dialog-keys', title: 'Keys', kind: 'social', activePageId: 'k1', pages: [{ id: 'k1', name: 'Keys', doc: { w: 1080, h: 1350 },
    canvas: JSON.stringify({ version: '7.4.0', background: '#ffffff', objects: [{ type: 'Rect', left: 200, top: 200, width: 300, height: 300, fill: '#2a6fdb', strokeWidth: 0, pxmId: 'box' }] }) }] };
  await openDesign(driver, doc, { mode: 'design' });
  await driver.execute("document.querySelector('.series-fine-tune')?.click()");
  await driver.waitFor("return !document.querySelector('.series-workspace')");
  await driver.execute(ed("(e.run('zoom100'), e.run('selectToolMove'), e.pointer('down', 350, 350), e.pointer('up', 350, 350), true)"));
  const looks = ed("({ objects: e.state().objects.length, left: e.operations.canvas().getObjects().find((o) => o.pxmId === 'box')?.left, active: !!e.operations.canvas().getActiveObject(), tool: e.state().tool, zen: document.querySelector('.editor').classList.contains('zen') })");
  const before = await driver.execute(looks);
  assert.equal(before.active, true, 'the box is selected');
  await driver.execute("document.querySelector('.page-strip .btn.accent-soft').click()");
  await driver.waitFor("return !!document.querySelector('[aria-modal=\"true\"] button')");
  for (const [name, value] of [['Delete', '\uE017'], ['Backspace', '\uE003'], ['ArrowRight', '\uE014'], ['t', 't'], ['Tab', '\uE004']]) {
    await driver.execute("document.querySelector('[aria-modal=\"true\"] button').focus()");
    await driver.cmd('POST', '/actions', { actions: [{ type: 'key', id: 'kb', actions: [{ type: 'keyDown', value }, { type: 'keyUp', value }] }] });
    await driver.cmd('DELETE', '/actions');
    await driver.executeAsync(SETTLED);
    assert.deepEqual(await driver.execute(looks), before, `${name} in the dialog reached the canvas behind it`);
  }
  await driver.execute("[...document.querySelectorAll('[aria-modal=\"true\"] button')].at(0).click()");
  await driver.waitFor("return !document.querySelector('[aria-modal=\"true\"]')");
});
