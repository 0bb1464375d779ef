// Photo mode in the real application, its pixels read back from the canvas:
// brush dabs in image pixels, selections too small to keep, crops clamped to
// the page, background removal with trim through the real segmenter, the
// page transforms; screenshots of a selection and a straightened crop in both
// themes and languages.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { Driver } from './webdriver.mjs';
import { ed, keep, openDesign } from './editor-helpers.mjs';

const binary = process.env.PIXMORA_BINARY;
let driver;

async function start(lang) {
  driver = await Driver.start({ ...process.env, PIXMORA_LANG: lang });
  await driver.newSession(binary, ['--automation']);
  await driver.waitFor("return document.documentElement.dataset.ready === '1' && !!window.__pixmoraAutomation");
}

after(async () => {
  await driver?.close();
});

// A photo-like scene made in the page: a soft backdrop with a vignette and
// noise, and a green bottle standing left of the centre.
const SCENE = `
const [w, h, bottleX] = arguments;
const c = document.createElement('canvas');
c.width = w; c.height = h;
const g = c.getContext('2d');
const img = g.createImageData(w, h);
let seed = 7;
const rnd = () => ((seed = (seed * 1103515245 + 12345) >>> 0) / 4294967296 - 0.5) * 6;
const inside = (x, y) => {
  const bx = Math.abs(x - bottleX * w);
  if (y > 0.38 * h && y < 0.86 * h && bx < 0.13 * w) return true;
  const cy = (y - 0.38 * h) / (0.07 * h), cx = bx / (0.13 * w);
  if (y <= 0.38 * h && cx * cx + cy * cy <= 1) return true;
  return y > 0.17 * h && y <= 0.33 * h && bx < 0.04 * w;
};
for (let y = 0; y < h; y++) for (let x = 0; x < w; x++) {
  const fx = x / w, fy = y / h;
  const v = 1 - 0.18 * ((fx - 0.5) ** 2 + (fy - 0.5) ** 2);
  let col = [(214 - 30 * fy) * v, (220 - 26 * fy) * v, (228 - 18 * fy) * v];
  if (inside(x + 0.5, y + 0.5)) col = [60, 120, 70];
  const i = (y * w + x) * 4;
  for (let k = 0; k < 3; k++) img.data[i + k] = Math.max(0, Math.min(255, col[k] + rnd()));
  img.data[i + 3] = 255;
}
g.putImageData(img, 0, 0);
return c.toDataURL('image/png');`;

// An image design whose page shows a base photo of natural size nw × nh at the given scale.
async function openPhoto(name, { nw, nh, scale, bottleX = 0.36 }) {
  const src = await driver.execute(SCENE, [nw, nh, bottleX]);
  const page = { w: Math.round(nw * scale), h: Math.round(nh * scale) };
  const doc = {
    v: 2, id: `photo-${name}`, title: name, kind: 'image', activePageId: 'p1',
    pages: [{
      id: 'p1', name: 'Sida 1', doc: page,
      adjust: { exposure: 0, contrast: 0, shadows: 0, saturation: 0, vibrance: 0, warmth: 0, sharpness: 0, blur: 0, vignette: 0, lvBlack: 0, lvGamma: 50, lvWhite: 0, bw: false },
      canvas: JSON.stringify({ version: '7.4.0', background: '', objects: [{ type: 'Image', left: 0, top: 0, width: nw, height: nh, scaleX: scale, scaleY: scale, src, pxmKind: 'base', selectable: false, evented: false, crossOrigin: 'anonymous' }] }),
    }],
  };
  await openDesign(driver, doc, { mode: 'image' });
  await driver.execute(ed("(e.run('zoom100'), true)"));
}

// The base image's pixels: bounding box and count of pixels with alpha below 128, inside an optional box.
const TRANSPARENT = `
const [box] = arguments;
const base = window.__pixmoraAutomation.editor.operations.canvas().getObjects().find((o) => o.pxmKind === 'base');
const el = base._originalElement || base.getElement();
const w = el.naturalWidth || el.width, h = el.naturalHeight || el.height;
const c = document.createElement('canvas'); c.width = w; c.height = h;
const g = c.getContext('2d'); g.drawImage(el, 0, 0);
const d = g.getImageData(0, 0, w, h).data;
let n = 0, x0 = Infinity, y0 = Infinity, x1 = -1, y1 = -1;
for (let y = 0; y < h; y++) for (let x = 0; x < w; x++) {
  if (box && (x < box[0] || y < box[1] || x >= box[2] || y >= box[3])) continue;
  if (d[(y * w + x) * 4 + 3] < 128) { n++; x0 = Math.min(x0, x); y0 = Math.min(y0, y); x1 = Math.max(x1, x); y1 = Math.max(y1, y); }
}
return { n, w, h, box: n ? [x0, y0, x1 - x0 + 1, y1 - y0 + 1] : null };`;

const history = () => driver.execute(ed('e.state().historyLength'));
const waitHistory = (n) => driver.waitFor(ed(`e.state().historyLength === ${n}`));

test('photo mode in Swedish', async (t) => {
  await start('sv');

  await t.test('a 1 px brush on an image shown at a quarter of its size erases a dab of radius 2 image pixels', async () => {
    await openPhoto('dab', { nw: 400, nh: 400, scale: 0.25 });
    const before = await history();
    await driver.execute(ed("(e.run('selectToolErase'), true)"));
    // Brush size 1, full hardness and opacity.
    await driver.execute(`window.__pixmoraAutomation.photo.setBrush({ brushSize: 1, brushHardness: 100, brushOpacity: 100 }); return true;`);
    await driver.execute(ed("(e.pointer('down', 50, 50), e.pointer('up', 50, 50), true)"));
    await waitHistory(before + 1);
    const erased = await driver.execute(TRANSPARENT, [null]);
    // Page (50, 50) is image pixel (200, 200), give or take the half pixel of a centred view.
    assert.deepEqual(erased.box.slice(2), [4, 4], JSON.stringify(erased));
    assert.ok(erased.box[0] >= 196 && erased.box[0] <= 200 && erased.box[1] >= 196 && erased.box[1] <= 200, JSON.stringify(erased));
    assert.equal((await driver.execute(ed('e.state().historyLabels'))).at(-1), 'editor.history.eraser');
  });

  await t.test('a marquee of 3 × 50 px is discarded and Delete erases nothing; a larger one is erased', async () => {
    await openPhoto('marquee', { nw: 300, nh: 200, scale: 1 });
    const before = await history();
    await driver.execute(ed("(e.run('selectToolMarquee'), e.drag([[20, 20], [22, 45], [23, 70]]), true)"));
    assert.equal(await driver.execute('return window.__pixmoraAutomation.photo.selection()'), null);
    await driver.execute(ed("(e.key('Delete'), true)"));
    await new Promise((r) => setTimeout(r, 300));
    assert.equal(await history(), before);
    assert.equal((await driver.execute(TRANSPARENT, [null])).n, 0);

    await driver.execute(ed("(e.drag([[100, 50], [130, 80], [140, 90]]), true)"));
    assert.equal((await driver.execute('return window.__pixmoraAutomation.photo.selection()')).kind, 'marquee');
    await driver.execute(ed("(e.key('Delete'), true)"));
    await waitHistory(before + 1);
    const erased = await driver.execute(TRANSPARENT, [null]);
    for (const [got, want] of erased.box.map((v, i) => [v, [100, 50, 40, 40][i]])) assert.ok(Math.abs(got - want) <= 1, JSON.stringify(erased));
    assert.equal(await driver.execute('return window.__pixmoraAutomation.photo.selection()'), null);
  });

  await t.test('crops are clamped to the page and never leave it smaller than 8 × 8', async () => {
    await openPhoto('crop', { nw: 300, nh: 200, scale: 1 });
    // A marquee that starts outside the page: its corner moves onto the page, its size stays.
    await driver.execute(ed("(e.run('selectToolMarquee'), e.drag([[-30, -20], [40, 30], [80, 60]]), true)"));
    await driver.execute("document.querySelector('[data-section=selection] [data-act=crop]').click(); return true;");
    await driver.waitFor(ed('Math.abs(e.state().page.w - 110) <= 1 && Math.abs(e.state().page.h - 80) <= 1'));
    const base = await driver.execute(ed("e.state().objects.find((o) => o.kind === 'base')"));
    assert.deepEqual([base.left, base.top], [0, 0]);
    // A 5 × 5 selection crops to the smallest page.
    await driver.execute(ed("(e.drag([[10, 10], [12, 12], [15, 15]]), true)"));
    await driver.execute("document.querySelector('[data-section=selection] [data-act=crop]').click(); return true;");
    await driver.waitFor(ed('e.state().page.w === 8 && e.state().page.h === 8'));
    assert.equal((await driver.execute(ed('e.state().historyLabels'))).at(-1), 'editor.history.crop');
  });

  await t.test('background removal with trim leaves the cut-out at the page origin and the page the size of the subject', async () => {
    await openPhoto('bg', { nw: 640, nh: 480, scale: 1 });
    await driver.execute("document.querySelector('[data-act=remove-bg]').click(); return true;");
    await driver.waitFor(ed("e.state().historyLabels.at(-1) === 'editor.history.background'"), { timeoutMs: 60_000 });
    const state = await driver.execute(ed('e.state()'));
    const base = state.objects.find((o) => o.kind === 'base');
    assert.ok(Math.abs(base.left) < 0.01 && Math.abs(base.top) < 0.01, JSON.stringify(base));
    assert.ok(Math.abs(base.width - state.page.w) <= 1 && Math.abs(base.height - state.page.h) <= 1, `${JSON.stringify(base)} on ${JSON.stringify(state.page)}`);
    // The bottle: 0.26 of the width wide, from 0.17 to 0.86 of the height, around x = 0.36.
    assert.ok(state.page.w > 130 && state.page.w < 210, JSON.stringify(state.page));
    assert.ok(state.page.h > 290 && state.page.h < 370, JSON.stringify(state.page));
    const left = await driver.execute(`
      const base = window.__pixmoraAutomation.editor.operations.canvas().getObjects().find((o) => o.pxmKind === 'base');
      return Math.round(base.getBoundingRect().left);`);
    assert.equal(left, 0);
  });

  await t.test('the subject tool picks the bottle through the real subject map; erasing it leaves the backdrop', async () => {
    await openPhoto('subject', { nw: 640, nh: 480, scale: 1 });
    await driver.execute(ed("(e.run('selectToolSelect'), e.pointer('down', 230, 300), e.pointer('up', 230, 300), true)"));
    await driver.waitFor("return window.__pixmoraAutomation.photo.selection()?.kind === 'subject'", { timeoutMs: 60_000 });
    const sel = await driver.execute('return window.__pixmoraAutomation.photo.selection()');
    assert.ok(sel.w > 130 && sel.w < 210 && sel.h > 290 && sel.h < 370, JSON.stringify(sel));
    assert.ok(await driver.execute(ed("e.state().objects.some((o) => o.kind === 'selui' && o.type.toLowerCase() === 'image')")));
    const before = await history();
    await driver.execute("document.querySelector('[data-section=selection] [data-act=erase]').click(); return true;");
    await waitHistory(before + 1);
    // The bottle's body is gone, the backdrop beside it stays.
    assert.ok((await driver.execute(TRANSPARENT, [[200, 250, 260, 350]])).n > 0.9 * 60 * 100);
    assert.equal((await driver.execute(TRANSPARENT, [[450, 50, 600, 150]])).n, 0);
    assert.equal(await driver.execute(ed("e.state().objects.some((o) => o.kind === 'selui' && o.type.toLowerCase() === 'image')")), false);
  });

  await t.test('a native failure is shown translated and the canvas stays as it was', async () => {
    // A plain backdrop has no subject.
    await openPhoto('empty', { nw: 200, nh: 150, scale: 1, bottleX: 5 });
    const before = await driver.execute(ed('e.serialise()'));
    await driver.execute("document.querySelector('[data-act=remove-bg]').click(); return true;");
    await driver.waitFor("return !!window.__pixmoraAutomation.store.getState().toast && window.__pixmoraAutomation.store.getState().busy === null", { timeoutMs: 60_000 });
    const toast = await driver.execute('return window.__pixmoraAutomation.store.getState().toast');
    assert.doesNotMatch(toast, /bgErr/);
    assert.equal(await driver.execute(ed('e.serialise()')), before);
  });

  await t.test('rotating right turns the page and the objects on it; image size scales everything', async () => {
    await openPhoto('turn', { nw: 300, nh: 200, scale: 1 });
    await driver.execute(ed("(e.run('rotateRight'), true)"));
    await driver.waitFor(ed('e.state().page.w === 200 && e.state().page.h === 300'));
    const turned = await driver.execute(`
      const base = window.__pixmoraAutomation.editor.operations.canvas().getObjects().find((o) => o.pxmKind === 'base');
      const r = base.getBoundingRect(); return [Math.round(r.left), Math.round(r.top), Math.round(r.width), Math.round(r.height), base.angle];`);
    assert.deepEqual(turned, [0, 0, 200, 300, 90]);
    await driver.execute(ed("(e.run('imageSize'), true)"));
    await driver.waitFor("return !!document.querySelector('[data-dialog=imageSize]')");
    await driver.execute(`
      const input = document.querySelector('[data-dialog=imageSize] [data-field=w]');
      const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
      set.call(input, '100'); input.dispatchEvent(new Event('input', { bubbles: true }));
      return true;`);
    assert.equal(await driver.execute("return document.querySelector('[data-dialog=imageSize] [data-field=h]').value"), '150');
    await driver.execute("document.querySelector('[data-act=apply-size]').click(); return true;");
    await driver.waitFor(ed('e.state().page.w === 100 && e.state().page.h === 150'));
  });

  await t.test('screenshots: a selection and a straightened crop, light and dark', async () => {
    await shoot('sv');
  });
  await driver.close();
  driver = null;
});

async function shoot(lang) {
  await openPhoto(`shots-${lang}`, { nw: 900, nh: 600, scale: 1, bottleX: 0.5 });
  for (const theme of ['light', 'dark']) {
    await driver.execute(`window.__pixmoraAutomation.store.getState().setTheme('${theme}'); return true;`);
    await driver.execute(ed("(e.run('fitView'), e.run('selectToolLasso'), e.operations.canvas().requestRenderAll(), true)"));
    await new Promise((r) => setTimeout(r, 400));
    await driver.execute(ed(`(e.drag([[300, 150], [420, 120], [560, 180], [600, 330], [520, 460], [360, 470], [290, 330], [300, 160]]), true)`));
    await driver.waitFor("return !!document.querySelector('[data-section=selection]')");
    await keep(driver, `photo-selection-${lang}-${theme}.png`);
    await driver.execute(ed("(e.key('Escape'), true)"));
    await driver.execute(ed("(e.run('selectToolCrop'), true)"));
    await driver.waitFor("return !!document.querySelector('[data-section=crop]')");
    await driver.execute("document.querySelector('[data-ratio=\"4:5\"]').click(); return true;");
    await driver.execute(`
      const input = document.querySelector('[data-straighten]');
      const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
      set.call(input, '6'); input.dispatchEvent(new Event('input', { bubbles: true }));
      return true;`);
    await driver.waitFor(ed("e.operations.canvas().getObjects().find((o) => o.pxmKind === 'base').angle === 6"));
    // The angle with the language's decimal sign.
    assert.equal(await driver.execute("return document.querySelector('[data-straighten]').nextElementSibling.textContent"), lang === 'sv' ? '6,0°' : '6.0°');
    await keep(driver, `photo-crop-straightened-${lang}-${theme}.png`);
    await driver.execute(ed("(e.key('Escape'), true)"));
    await driver.waitFor(ed("e.operations.canvas().getObjects().find((o) => o.pxmKind === 'base').angle === 0"));
  }
}

test('photo mode screenshots in English', async () => {
  await start('en');
  await shoot('en');
});
