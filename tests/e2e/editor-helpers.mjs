// The test editor's helpers shared by the editor's end-to-end files: a
// three-page design, opening a design as an opened file would, screenshots.
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';

const artifacts = process.env.PIXMORA_E2E_ARTIFACTS;

const textbox = (role, text, top, size) => ({
  type: 'Textbox', version: '7.4.0', originX: 'left', originY: 'top', left: 90, top, width: 900, text, fontSize: size,
  fontFamily: 'Schibsted Grotesk', fontWeight: 700, fill: '#182026', pxmRole: role, pxmId: `${role}-${top}`,
});

function page(id, name, bg, heading) {
  return {
    id, name, doc: { w: 1080, h: 1350 },
    adjust: { exposure: 0, contrast: 0, shadows: 0, saturation: 0, vibrance: 0, warmth: 0, sharpness: 0, blur: 0, vignette: 0, lvBlack: 0, lvGamma: 50, lvWhite: 0, bw: false },
    canvas: JSON.stringify({ version: '7.4.0', background: bg, objects: [textbox('heading', heading, 160, 96), textbox('body', 'Brödtext för sidan, på svenska med åäö.', 520, 44)] }),
  };
}

export const THREE_PAGES = {
  v: 2, id: 'e2e-editor', title: 'Höstkampanj', kind: 'social',
  pages: [page('p1', 'Omslag', '#f6efe6', 'Höstens nyheter'), page('p2', 'Mitten', '#e7eef6', 'Tre saker'), page('p3', 'Slut', '#f3e6ee', 'Tack!')],
  activePageId: 'p1',
};

// Opens a design in the editor as the routing of an opened file would.
export async function openDesign(d, doc, { path = null, mode = null } = {}) {
  const before = await d.execute('return window.__pixmoraAutomation.editor?.operations.sessionId ?? null');
  await d.execute(`
    const [doc, path, mode] = arguments;
    const s = window.__pixmoraAutomation.store.getState();
    s.setEditorMode(mode);
    s.setProject(path, JSON.stringify(doc));
    s.setEditor({ originalPath: path ?? doc.title, previewPath: 'design-' + Date.now() + Math.random(), width: doc.pages[0].doc.w, height: doc.pages[0].doc.h,
      previewWidth: doc.pages[0].doc.w, previewHeight: doc.pages[0].doc.h, sizeBytes: 0, hasAlpha: false, cacheDoc: !path });
    s.setView('editor');`, [doc, path, mode]);
  await d.waitFor(`const e = window.__pixmoraAutomation.editor; return !!e && e.operations.sessionId !== ${JSON.stringify(before)} && e.state().ready === true`);
}

export const ed = (expr) => `const e = window.__pixmoraAutomation.editor; return ${expr};`;
export const SETTLED = 'const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));';

export async function keep(d, name) {
  await d.executeAsync(SETTLED);
  writeFileSync(join(artifacts, name), await d.screenshot());
}


// Every element that clips a canvas under `selector` to a rounded shape (the canvas's own rounded
// corners too), named with its canvas: the web view pays for such a clip in each changed frame.
export const roundedClips = (selector) => `
  const found = [];
  for (const canvas of document.querySelectorAll(${JSON.stringify(selector)} + ' canvas')) {
    for (let a = canvas; a; a = a.parentElement) {
      const s = getComputedStyle(a);
      const clips = a === canvas || s.overflowX !== 'visible' || s.overflowY !== 'visible' || s.clipPath !== 'none';
      if (clips && (s.borderRadius.split(' ').some((r) => parseFloat(r) > 0) || s.clipPath.includes('round'))) found.push(a.className + ' around ' + (canvas.className || 'canvas'));
    }
  }
  return found;`;

// Every box under `selector` (itself included) holding a scrolling box or a canvas whose animation fades or moves it,
// as "class animation". The compositor fades or moves such a box however it is animated (a painted fade too), and on
// a first start it builds that program in software while no frame comes out.
export const compositedFades = (selector) => `
const moving = new Set();
const visit = (rules) => {
  for (const rule of rules) {
    if (rule instanceof CSSKeyframesRule) {
      for (const frame of rule.cssRules) if (['opacity', 'transform', 'translate', 'scale', 'rotate', '--painted-fade'].some((p) => frame.style.getPropertyValue(p))) moving.add(rule.name);
    } else if (rule.cssRules) visit(rule.cssRules);
  }
};
for (const sheet of document.styleSheets) visit(sheet.cssRules);
if (!moving.has('view-in')) throw new Error('the keyframes were not read');
const top = document.querySelector(${JSON.stringify(selector)});
const found = new Set();
for (const box of [top, ...top.querySelectorAll('*')]) {
  const s = getComputedStyle(box);
  if (box.tagName !== 'CANVAS' && !/auto|scroll/.test(s.overflowX + s.overflowY)) continue;
  for (let a = box; a; a = a.parentElement) {
    for (const name of getComputedStyle(a).animationName.split(',')) if (moving.has(name.trim())) found.add(a.className + ' ' + name.trim());
  }
}
return [...found];`;

// The focused control's keyboard ring (its outline, or a box-shadow ring with a spread) where something cuts it: an ancestor
// whose overflow or clip-path clips the ring's box, the window's edge, a box painted over the ring (one that is
// positioned or makes a layer and paints there; an in-flow neighbour paints below a ring), or an invisible ancestor
// (opacity 0). Answers [] when the whole ring shows, or
// a line per cut naming the control and what cuts it.
export const CUT_RING = `
const focused = document.activeElement;
if (!focused || focused === document.body) return ['nothing has focus'];
const hidden = (e) => { for (let a = e; a; a = a.parentElement) if (parseFloat(getComputedStyle(a).opacity) === 0) return a; return null; };
// A control drawn invisible (a colour input under its swatch) shows its ring on the box that draws it.
let el = focused;
if (hidden(focused)) for (let a = focused.parentElement; a; a = a.parentElement) if (getComputedStyle(a).outlineStyle !== 'none') { el = a; break; }
const name = (e) => e === null ? 'the window' : (e.tagName.toLowerCase() + (e.className && typeof e.className === 'string' ? '.' + e.className.trim().split(/\\s+/).join('.') : '') +
  (e === el ? ' "' + (e.getAttribute('aria-label') || e.textContent || e.value || '').trim().slice(0, 24) + '"' : ''));
const s = getComputedStyle(el);
const box = el.getBoundingClientRect();
// The ring's outer reach and its inner edge on each side, from the border box.
let reach = -Infinity, inner = Infinity, dx = 0, dy = 0;
if (s.outlineStyle !== 'none' && parseFloat(s.outlineWidth) > 0) {
  const off = parseFloat(s.outlineOffset) || 0, w = parseFloat(s.outlineWidth);
  reach = Math.max(reach, off + w);
  inner = Math.min(inner, off);
}
for (const shadow of s.boxShadow === 'none' ? [] : s.boxShadow.split(/,(?![^(]*\\))/)) {
  if (/inset/.test(shadow)) continue;
  const [x, y, blur = 0, spread = 0] = shadow.replace(/rgba?\\([^)]*\\)|#[0-9a-f]+/gi, '').trim().split(/\\s+/).map(parseFloat);
  // A drop shadow (no spread) is the control's look at rest, not its ring.
  if (!(spread > 0)) continue;
  reach = Math.max(reach, spread + blur / 2 + Math.max(Math.abs(x), Math.abs(y)));
  inner = Math.min(inner, 0);
  dx = x; dy = y;
}
if (reach === -Infinity) return [];
const ring = { left: box.left - reach, top: box.top - reach, right: box.right + reach, bottom: box.bottom + reach };
const cuts = [];
const clipBy = (who, r) => {
  const sides = [['left', r.left - ring.left], ['top', r.top - ring.top], ['right', ring.right - r.right], ['bottom', ring.bottom - r.bottom]]
    .filter(([, by]) => by > 0.5).map(([side, by]) => side + ' ' + Math.round(by * 10) / 10 + 'px');
  if (sides.length) cuts.push(name(el) + ' clipped by ' + name(who) + ' (' + sides.join(', ') + ')');
};
// Overflow clips reach a box through its chain of containing blocks.
const layer = (e, cs) => cs.transform !== 'none' || cs.filter !== 'none' || cs.perspective !== 'none' || /paint|layout|strict|content/.test(cs.contain) || /transform|filter/.test(cs.willChange);
const container = (e) => {
  const pos = getComputedStyle(e).position;
  let a = e.parentElement;
  if (pos === 'fixed') { while (a && !layer(a, getComputedStyle(a))) a = a.parentElement; return a; }
  if (pos === 'absolute') { while (a && getComputedStyle(a).position === 'static' && !layer(a, getComputedStyle(a))) a = a.parentElement; }
  return a;
};
for (let a = container(el); a && a !== document.documentElement; a = container(a)) {
  const cs = getComputedStyle(a);
  const clipsX = cs.overflowX !== 'visible', clipsY = cs.overflowY !== 'visible';
  if (!clipsX && !clipsY && cs.clipPath === 'none' && !/paint|strict|content/.test(cs.contain)) continue;
  const r = a.getBoundingClientRect();
  const pad = { left: r.left + a.clientLeft, top: r.top + a.clientTop, right: r.left + a.clientLeft + a.clientWidth, bottom: r.top + a.clientTop + a.clientHeight };
  const all = cs.clipPath !== 'none' || /paint|strict|content/.test(cs.contain);
  clipBy(a, { left: clipsX || all ? pad.left : -Infinity, right: clipsX || all ? pad.right : Infinity, top: clipsY || all ? pad.top : -Infinity, bottom: clipsY || all ? pad.bottom : Infinity });
}
clipBy(null, { left: 0, top: 0, right: innerWidth, bottom: innerHeight });
// Points along the middle of the ring's band, away from its rounded corners.
const mid = inner === Infinity ? reach / 2 : (inner + reach) / 2;
const m = { left: box.left - mid + dx, top: box.top - mid + dy, right: box.right + mid + dx, bottom: box.bottom + mid + dy };
const corner = Math.max(...s.borderRadius.split(/[ /]/).map(parseFloat).filter((v) => !isNaN(v)), 0) + mid + 2;
const points = [];
const along = (from, to, at) => { for (let t = from + corner; t <= to - corner; t += 3) points.push(at(t)); };
along(m.left, m.right, (x) => [x, m.top]); along(m.left, m.right, (x) => [x, m.bottom]);
along(m.top, m.bottom, (y) => [m.left, y]); along(m.top, m.bottom, (y) => [m.right, y]);
const stacked = (e) => { const cs = getComputedStyle(e); return cs.position !== 'static' || layer(e, cs) || parseFloat(cs.opacity) < 1 || cs.zIndex !== 'auto' || cs.isolation === 'isolate'; };
// The outermost stacked box of a branch below the common ancestor, with its z-index; null when it is all in flow.
const level = (from, common) => { let top = null; for (let a = from; a && a !== common; a = a.parentElement) if (stacked(a)) top = a; return top && { top, z: parseInt(getComputedStyle(top).zIndex) || 0 }; };
const opaque = (e) => { const cs = getComputedStyle(e); return /^(CANVAS|IMG|VIDEO|svg|INPUT|SELECT|TEXTAREA)$/.test(e.tagName) || cs.backgroundImage !== 'none' || !/rgba\(.*, 0\)|transparent/.test(cs.backgroundColor); };
const over = new Map();
for (const [x, y] of points) {
  if (x < 0 || y < 0 || x >= innerWidth || y >= innerHeight) continue;
  const hit = document.elementFromPoint(x, y);
  if (!hit || hit === el || el.contains(hit) || hit.contains(el)) continue;
  // A box over the ring hides it when it is painted after the ring (stacked above the control's own level) and
  // paints something there.
  let common = hit, paints = false;
  for (; common && !common.contains(el); common = common.parentElement) paints ||= opaque(common);
  const them = level(hit, common), us = level(el, common);
  const later = !!them && (!us ? them.z >= 0 : them.z > us.z || (them.z === us.z && !!(us.top.compareDocumentPosition(them.top) & Node.DOCUMENT_POSITION_FOLLOWING)));
  if (later && paints) over.set(hit, (over.get(hit) || 0) + 1);
}
const gone = hidden(el);
if (gone) cuts.push(name(el) + ' drawn invisible by ' + name(gone) + ' (opacity 0)');
for (const [hit, n] of over) cuts.push(name(el) + ' covered by ' + name(hit) + ' (' + n + ' of ' + points.length + ' points)');
return cuts;`;
