// Template sync between two devices of one person (two data folders, one fake
// Kestro program): device A syncs a template that uses a pack font it agreed to
// upload; device B lists it on the start screen and opens it in the downloaded
// font. A brand kit meets another device's revision and is kept. Screenshots of
// the consent sheet and the grid in both themes and languages.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { copyFileSync, mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { Driver, INVOKE } from './webdriver.mjs';
import { fakeControl, fakeKestroEnv, fakeRequests, registerBrowser, startFakeKestro, stopFakeKestro, unlockKeyring } from './kestro-helpers.mjs';

const binary = process.env.PIXMORA_BINARY;
const artifacts = process.env.PIXMORA_E2E_ARTIFACTS;
const home = process.env.HOME;
const SETTLED = 'const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));';
const TINY_PNG = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=';
const FONT_FILE = '/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf';

let fake;
let driver;

// One device: a data folder of its own; the desktop's handler lists (the test
// browser) stay findable through XDG_DATA_DIRS.
async function device(name, lang = 'en') {
  await leave();
  const data = join(home, name, 'data');
  mkdirSync(data, { recursive: true });
  const dirs = `${process.env.XDG_DATA_HOME}:${process.env.XDG_DATA_DIRS || '/usr/local/share:/usr/share'}`;
  driver = await Driver.start({ ...process.env, ...fakeKestroEnv(fake), PIXMORA_LANG: lang, XDG_DATA_HOME: data, XDG_DATA_DIRS: dirs });
  await driver.newSession(binary, ['--automation']);
  await driver.waitFor("return document.documentElement.dataset.ready === '1' && !!window.__pixmoraAutomation");
}

async function leave() {
  await driver?.close();
  driver = null;
}

const invoke = (name, args = {}) => driver.executeAsync(INVOKE, [name, args]);
async function invokeOk(name, args) {
  const r = await invoke(name, args);
  assert.equal(r.ok, true, `${name}: ${JSON.stringify(r.body)}`);
  return r.body;
}

async function inPage(body, ...args) {
  const script = `
const done = arguments[arguments.length - 1];
const args = Array.prototype.slice.call(arguments, 0, -1);
(${body})(window.__pixmoraAutomation, ...args).then((value) => done({ value }), (e) => done({ error: String(e && e.message || e) }));`;
  const answer = await driver.executeAsync(script, args);
  if (answer.error !== undefined) throw new Error(answer.error);
  return answer.value;
}

async function screenshot(name, theme) {
  await driver.execute(`window.__pixmoraAutomation.store.getState().setTheme('${theme}')`);
  await driver.executeAsync(SETTLED);
  writeFileSync(join(artifacts, name), await driver.screenshot());
}

// A pack whose one font is "Brand Sans" (a real face, so the web view loads it).
function writePack(dir) {
  mkdirSync(dir, { recursive: true });
  copyFileSync(FONT_FILE, join(dir, 'brand.ttf'));
  // Pack templates carry their images and an original preview of every page.
  const objects = [
    { type: 'image', left: 0, top: 0, src: TINY_PNG },
    { type: 'textbox', text: 'Vår', fontFamily: 'Brand Sans', left: 10, top: 10, width: 400 },
  ];
  const canvas = JSON.stringify({ version: '7.4.0', objects, background: '#ffffff' });
  const doc = { v: 2, id: 'pack-0', title: 'Omslag', kind: 'social', pages: [{ id: 'p0', name: 'Sida 1', doc: { w: 1080, h: 1350 }, canvas, thumbnail: TINY_PNG }], activePageId: 'p0' };
  writeFileSync(join(dir, 'cover.json'), JSON.stringify(doc));
  writeFileSync(
    join(dir, 'manifest.json'),
    JSON.stringify({ format: 'pixmora-template-pack', version: 1, id: 'brand', name: 'Varumärke', templates: [{ id: 'cover', file: 'cover.json' }], fonts: [{ file: 'brand.ttf', family: 'Brand Sans', weight: '400', style: 'normal' }] }),
  );
  return doc;
}

// A saved template on this device that uses the pack's font.
function savedTemplate(title) {
  const canvas = JSON.stringify({ version: '7.4.0', objects: [{ type: 'textbox', text: 'Hej', fontFamily: 'Brand Sans', left: 20, top: 20, width: 500 }], background: '#f4efe6' });
  return JSON.stringify({ v: 2, id: 'saved-1', title, kind: 'social', pages: [{ id: 'p1', name: 'Sida 1', doc: { w: 1080, h: 1350 }, canvas }], activePageId: 'p1' });
}

before(async () => {
  fake = await startFakeKestro(binary);
  registerBrowser();
  unlockKeyring();
});

after(async () => {
  await leave();
  stopFakeKestro(fake);
});

test('a template synced with its consented pack font opens on the other device in that font', async () => {
  await device('device-a');
  assert.equal((await invokeOk('ks_login', { locale: 'en' })).signedIn, true);
  // The sign-in went round the page's account flow: tell its store.
  const status = await invokeOk('ks_account', { refresh: false });
  await driver.execute('window.__pixmoraAutomation.store.getState().setAccount(arguments[0]); return true;', [status]);
  await driver.waitFor("const s = window.__pixmoraAutomation.store.getState(); return s.ksConnected === true && !!s.ksWorkspaceId");
  const pack = join(home, 'Varumarke');
  writePack(pack);
  await driver.executeAsync(`const [path, done] = arguments; window.__pixmoraAutomation.templates.packs.getState().importFolder(path).then(() => done(true));`, [pack]);
  const packs = await driver.execute('const p = window.__pixmoraAutomation.templates.packs.getState(); return { error: p.error, listed: p.list.length }');
  assert.deepEqual(packs, { error: null, listed: 1 });
  assert.deepEqual((await invokeOk('private_template_fonts', {})).map((f) => [f.family, f.weight, f.style]), [['Brand Sans', '400', 'normal']]);
  await invokeOk('template_save', { name: 'Höstmall', json: savedTemplate('Höstmall') });

  // The saved template's toggle on the start screen asks which fonts may go up.
  // The start screen lists its saved templates when it opens: leave it and come back.
  await driver.execute("window.__pixmoraAutomation.store.getState().setView('mallar')");
  await driver.waitFor("return !!document.querySelector('.templates-view')");
  await driver.execute("window.__pixmoraAutomation.store.getState().setView('start')");
  await driver.waitFor("return !!document.querySelector('[data-saved-template] .template-sync-toggle')");
  await driver.execute("document.querySelector('[data-saved-template] .template-sync-toggle').click()");
  await driver.waitFor("return !!document.querySelector('[data-dialog=\"template-sync\"] input[type=checkbox]')").catch(async (e) => {
    const seen = await driver.execute(`const s = window.__pixmoraAutomation.store.getState();
      return { toast: s.toast, dialog: document.querySelector('[data-dialog="template-sync"]')?.textContent ?? null,
               toggle: document.querySelector('[data-saved-template] .template-sync-toggle')?.outerHTML }`);
    throw new Error(`${e.message}: ${JSON.stringify(seen)}`);
  });
  const sheet = await driver.execute("return document.querySelector('[data-dialog=\"template-sync\"]').textContent");
  assert.match(sheet, /Upload Brand Sans/);
  assert.match(sheet, /Only do this if the license allows it/);
  await screenshot('template-sync-consent-en-light.png', 'light');
  await screenshot('template-sync-consent-en-dark.png', 'dark');
  // The sheet's buttons look like the window's own (they were the engine's bare light buttons, white in the dark theme).
  const looks = await driver.execute(`
    const look = (b) => { const s = getComputedStyle(b); return [s.backgroundColor, s.color, s.fontFamily, s.borderRadius].join(' '); };
    const actions = document.querySelector('[data-dialog="template-sync"] .modal-actions');
    const own = ['btn', 'btn primary'].map((className) => {
      const b = document.createElement('button');
      b.className = className;
      actions.appendChild(b);
      const seen = look(b);
      b.remove();
      return seen;
    });
    return { own, sheet: [...actions.querySelectorAll('button')].map(look) };`);
  assert.deepEqual(looks.sheet, looks.own);
  await driver.execute("document.querySelector('[data-dialog=\"template-sync\"] input[type=checkbox]').click()");
  await driver.execute("document.querySelector('[data-dialog=\"template-sync\"] .primary').click()");
  await driver.waitFor("return document.querySelector('[data-saved-template] .template-sync-toggle')?.classList.contains('on')");

  // The sync run: one font upload, one template push; a second run sends nothing.
  const until = Date.now() + 20_000;
  let requests = [];
  while (Date.now() < until) {
    requests = await fakeRequests(fake);
    if (requests.includes('POST /api/integrations/pixmora/v1/projects')) break;
    await new Promise((r) => setTimeout(r, 100));
  }
  assert.equal(requests.filter((r) => r === 'POST /api/integrations/pixmora/v1/fonts').length, 1);
  assert.equal(requests.filter((r) => r === 'POST /api/integrations/pixmora/v1/projects').length, 1);
  const before = (await fakeRequests(fake)).length;
  const again = await inPage(`async (A) => A.templateSync.syncTemplates(A.templateSync.currentWorkspace())`);
  assert.deepEqual(again, { pushed: [], held: [] });
  // The start screen may read its lists again meanwhile; the second run itself uploads nothing.
  assert.deepEqual((await fakeRequests(fake)).slice(before).filter((r) => !r.startsWith('GET ')), []);
  await leave();

  for (const [lang, theme] of [['en', 'light'], ['en', 'dark'], ['sv', 'light'], ['sv', 'dark']]) {
    await device('device-b', lang);
    // Signed in from the start: the keyring holds the same person's sign-in.
    await driver.waitFor("const s = window.__pixmoraAutomation.store.getState(); return s.ksConnected === true && !!s.ksWorkspaceId", { timeoutMs: 30_000 });
    await driver.waitFor("return !!document.querySelector('[data-workspace-template]')", { timeoutMs: 30_000 });
    await driver.waitFor("return !!document.querySelector('[data-workspace-template] img')", { timeoutMs: 20_000 }).catch(() => {});
    await driver.execute("document.querySelector('[data-section=\"workspace-templates\"]').scrollIntoView({ block: 'center' })");
    await screenshot(`template-sync-grid-${lang}-${theme}.png`, theme);
    if (lang === 'en' && theme === 'light') {
      const card = await driver.execute("return document.querySelector('[data-workspace-template]').textContent");
      assert.match(card, /Höstmall/);
      assert.match(card, /From the workspace/);
      await driver.execute("document.querySelector('[data-workspace-template] .template-open').click()");
      await driver.waitFor("return window.__pixmoraAutomation.store.getState().view === 'editor'", { timeoutMs: 30_000 });
      const opened = await driver.execute(`const s = window.__pixmoraAutomation.store.getState();
        return { toast: s.toast ?? null, json: s.projectJson, loaded: document.fonts.check('16px "Brand Sans"'),
                 faces: [...document.fonts].filter((f) => f.family.replace(/"/g, '') === 'Brand Sans' && f.status === 'loaded').length }`);
      assert.ok(opened.faces >= 1, JSON.stringify(opened));
      assert.doesNotMatch(String(opened.toast ?? ''), /substitute/);
      assert.equal(JSON.parse(opened.json).title, 'Höstmall');
      const downloads = (await fakeRequests(fake)).filter((r) => r.startsWith('GET /api/integrations/pixmora/v1/fonts/'));
      assert.equal(downloads.length, 1);
    }
    await leave();
  }
});

test('a brand kit that another device changed is shown as a conflict and kept', async () => {
  await device('device-a');
  if (!(await invokeOk('ks_account', { refresh: false })).signedIn) await invokeOk('ks_login', { locale: 'en' });
  const created = await invokeOk('ks_brand_kit_create', { workspace: 'ws-1', kit: { name: 'Studio', palette: [{ hex: '#AA3300', name: 'Rost' }] } });
  assert.equal(created.status, 'synced');
  const id = created.kit.id;
  await fakeControl(fake, 'brand-kit', { workspace: 'ws-1', kit: { id, name: 'Studio (telefon)' } });
  const conflict = await invokeOk('ks_brand_kit_update', { workspace: 'ws-1', id, kit: { name: 'Studio' }, expectedRevision: 1 });
  assert.equal(conflict.status, 'conflict');
  assert.equal(conflict.kit.name, 'Studio (telefon)');
  const kept = await invokeOk('ks_brand_kit_update', { workspace: 'ws-1', id, kit: { name: 'Studio' }, expectedRevision: conflict.kit.revision });
  assert.equal(kept.status, 'synced');
  const stored = await fakeControl(fake, 'brand-kits?workspace=ws-1');
  assert.deepEqual(stored.map((k) => [k.name, k.revision]), [['Studio', 3]]);
});
