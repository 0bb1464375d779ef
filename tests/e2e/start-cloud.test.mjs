// The start screen's designs from other devices, signed in against the fake
// Kestro program: the active workspace's designs listed without its templates,
// at most six, with their page counts, and one opened from its card.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { Driver, INVOKE } from './webdriver.mjs';
import { fakeControl, fakeKestroEnv, registerBrowser, startFakeKestro, stopFakeKestro, unlockKeyring } from './kestro-helpers.mjs';

const binary = process.env.PIXMORA_BINARY;

let driver;
let fake;

async function invokeOk(name, args = {}) {
  const r = await driver.executeAsync(INVOKE, [name, args]);
  assert.equal(r.ok, true, `${name}: ${JSON.stringify(r.body)}`);
  return r.body;
}

const design = (id, title, pages, kind = 'social') =>
  JSON.stringify({
    v: 2,
    id,
    title,
    kind,
    pages: Array.from({ length: pages }, (_, n) => ({
      id: `${id}-p${n}`,
      name: `Sida ${n + 1}`,
      doc: { w: 1080, h: 1350 },
      adjust: {},
      canvas: JSON.stringify({ version: '7.4.0', objects: [], background: '#2e4bf0' }),
    })),
    activePageId: `${id}-p0`,
  });

before(async () => {
  fake = await startFakeKestro(binary);
  registerBrowser();
  unlockKeyring();
  driver = await Driver.start({ ...process.env, ...fakeKestroEnv(fake), PIXMORA_LANG: 'en' });
  await driver.newSession(binary, ['--automation']);
  await driver.waitFor("return document.documentElement.dataset.ready === '1' && !!window.__pixmoraAutomation");
  const account = await invokeOk('ks_login', { locale: 'en' });
  assert.equal(account.signedIn, true);
});

after(async () => {
  await driver?.close();
  stopFakeKestro(fake);
});

test('designs from other devices: the workspace’s designs without its templates, six at most, and one opens', async () => {
  await fakeControl(fake, 'project', { workspace: 'ws-1', id: 'cloud-one', document: design('cloud-one', 'Från telefonen', 1) });
  await fakeControl(fake, 'project', { workspace: 'ws-1', id: 'cloud-three', document: design('cloud-three', 'Höstkampanj', 3) });
  await fakeControl(fake, 'project', { workspace: 'ws-1', id: 'cloud-template', document: design('cloud-template', 'En mall', 2, 'template') });
  for (let n = 0; n < 5; n++) {
    await fakeControl(fake, 'project', { workspace: 'ws-1', id: `cloud-extra-${n}`, document: design(`cloud-extra-${n}`, `Extra ${n}`, 1) });
  }

  // Signed in round the page's own flow: the store learns of it, which loads the section.
  const status = await invokeOk('ks_account', { refresh: false });
  await driver.execute('window.__pixmoraAutomation.store.getState().setAccount(arguments[0]); return true;', [status]);
  await driver.waitFor("const s = window.__pixmoraAutomation.store.getState(); return s.ksConnected === true && s.ksWorkspaceId === 'ws-1'");
  await driver.waitFor("return document.querySelectorAll('[data-section=\"cloud\"] [data-cloud-project]').length > 0", { timeoutMs: 20_000 });

  const shown = await driver.execute(`
    const section = document.querySelector('[data-section="cloud"]');
    return {
      heading: section.querySelector('h2').textContent,
      cards: [...section.querySelectorAll('[data-cloud-project]')].map((c) => [c.dataset.cloudProject, c.querySelector('b').textContent, c.querySelector('small').textContent]),
    };`);
  assert.equal(shown.heading, 'KESTRO From your other devices');
  assert.equal(shown.cards.length, 6);
  const ids = shown.cards.map(([id]) => id);
  assert.ok(!ids.includes('cloud-template'), 'a workspace template is not a design');
    for (const [id, title, pages] of shown.cards) {
    const known = { 'cloud-one': ['Från telefonen', '1 page'], 'cloud-three': ['Höstkampanj', '3 pages'] }[id] ?? [`Extra ${id.slice(-1)}`, '1 page'];
    assert.deepEqual([title, pages], known, id);
  }

  const opened = ids[0];
  await driver.execute(`document.querySelector('[data-cloud-project="${opened}"]').click(); return true;`);
  await driver.waitFor("const s = window.__pixmoraAutomation.store.getState(); return s.view === 'editor' && !!s.editor", { timeoutMs: 30_000 });
  const state = await driver.execute(`
    const s = window.__pixmoraAutomation.store.getState();
    return { id: JSON.parse(s.projectJson).id, cloud: s.cloudProject };`);
  assert.equal(state.id, opened);
  assert.equal(state.cloud?.id, opened);
  assert.equal(state.cloud?.workspaceId, 'ws-1');
});
