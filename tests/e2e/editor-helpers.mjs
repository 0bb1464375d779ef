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
