// A brand profile shared with the workspace of the fake Kestro program: shared
// from the settings, edited twice (one update), changed on another device
// meanwhile (a conflict with both versions shown, also after a restart in
// Swedish), then settled by taking the workspace's version. Screenshots of the
// conflict in both themes and languages.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { Driver, INVOKE } from './webdriver.mjs';
import { fakeControl, fakeKestroEnv, fakeRequests, registerBrowser, startFakeKestro, stopFakeKestro, unlockKeyring } from './kestro-helpers.mjs';

const binary = process.env.PIXMORA_BINARY;
const artifacts = process.env.PIXMORA_E2E_ARTIFACTS;
const SETTLED = 'const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));';
const KITS = '/api/integrations/pixmora/v1/brand-kits';

let fake;
let driver;

async function start(lang) {
  await driver?.close();
  driver = await Driver.start({ ...process.env, ...fakeKestroEnv(fake), PIXMORA_LANG: lang });
  await driver.newSession(binary, ['--automation']);
  await driver.waitFor("return document.documentElement.dataset.ready === '1' && !!window.__pixmoraAutomation");
}

const invoke = (name, args = {}) => driver.executeAsync(INVOKE, [name, args]);
async function invokeOk(name, args) {
  const r = await invoke(name, args);
  assert.equal(r.ok, true, `${name}: ${JSON.stringify(r.body)}`);
  return r.body;
}

async function openBrandSettings() {
  await driver.execute("window.__pixmoraAutomation.store.getState().setView('profil')");
  await driver.waitFor("return !!document.querySelector('.brand-source')");
  await driver.execute("document.querySelector('.brand-source').scrollIntoView({ block: 'center' })");
}

const panelState = () => driver.execute("return document.querySelector('.brand-source')?.dataset.brandSource ?? null");
const storedKit = () => driver.execute('return window.__pixmoraAutomation.library.brand.loadBrandKit()');
const kitsOnService = async () => {
  const answer = await fakeControl(fake, 'brand-kits?workspace=ws-1');
  return Array.isArray(answer) ? answer : answer.kits;
};
const count = async (method) => (await fakeRequests(fake)).filter((r) => r.startsWith(`${method} ${KITS}`)).length;

async function until(what, check, ms = 20_000) {
  const end = Date.now() + ms;
  let last;
  while (Date.now() < end) {
    last = await check();
    if (last) return last;
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`${what}: ${JSON.stringify(last)}`);
}

// Types a new profile name the way React sees typing.
async function rename(name) {
  await driver.execute(
    `const input = document.querySelector('.brand-profile-picker input[type=text]');
     Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, arguments[0]);
     input.dispatchEvent(new Event('input', { bubbles: true }));`,
    [name],
  );
}

async function screenshot(name, theme) {
  await driver.execute(`window.__pixmoraAutomation.store.getState().setTheme('${theme}')`);
  await driver.executeAsync(SETTLED);
  writeFileSync(join(artifacts, name), await driver.screenshot());
}

before(async () => {
  fake = await startFakeKestro(binary);
  registerBrowser();
  unlockKeyring();
});

after(async () => {
  await driver?.close();
  stopFakeKestro(fake);
});

test('share, two quick edits, a conflict with another device and taking the workspace version', async () => {
  await start('en');
  assert.equal((await invokeOk('ks_login', { locale: 'en' })).signedIn, true);
  const status = await invokeOk('ks_account', { refresh: false });
  await driver.execute('window.__pixmoraAutomation.store.getState().setAccount(arguments[0]); return true;', [status]);
  await driver.waitFor("const s = window.__pixmoraAutomation.store.getState(); return s.ksConnected === true && s.ksWorkspaceId === 'ws-1'");

  await openBrandSettings();
  assert.equal(await panelState(), 'local');
  await driver.waitFor("return !!document.querySelector('[data-brand-action=share]')");
  await driver.execute("document.querySelector('[data-brand-action=share]').click()");
  await driver.waitFor("return document.querySelector('.brand-source')?.dataset.brandSource === 'linked' && !document.querySelector('[data-brand-action=share]')");
  const shared = await until('the kit on the service', async () => (await kitsOnService()).length === 1 && (await kitsOnService()));
  const kitId = String(shared[0].id);
  const profileId = (await storedKit()).activeProfileId;
  await until('the link stored', async () => (await storedKit()).profiles.find((p) => p.id === profileId)?.source?.kitId === kitId);
  assert.equal(await count('POST'), 1);

  // Two edits within the push delay: one update with the second name.
  await rename('Studio A');
  await new Promise((r) => setTimeout(r, 300));
  await rename('Studio AB');
  const pushed = await until('one update', async () => {
    const kits = await kitsOnService();
    return kits[0]?.name === 'Studio AB' && kits[0];
  });
  await new Promise((r) => setTimeout(r, 1500));
  assert.equal(await count('PUT'), 1);
  assert.equal(pushed.revision, 2);
  await until('synced again', async () => {
    const p = (await storedKit()).profiles.find((q) => q.id === profileId);
    return p.source.revision === 2 && !p.source.dirty;
  });

  // Another device changes the kit; the next local edit meets its revision.
  await fakeControl(fake, 'brand-kit', {
    workspace: 'ws-1',
    kit: { id: kitId, name: 'Studio (phone)', palette: [{ name: 'Phone', hex: '#1d6fa3' }, { name: 'Phone', hex: '#f2c14e' }], fonts: { heading: 'DejaVu Serif', body: 'DejaVu Sans' } },
  });
  await rename('Studio ABC');
  await driver.waitFor("return document.querySelector('.brand-source')?.dataset.brandSource === 'conflict'");
  const conflictText = await driver.execute("return document.querySelector('.brand-conflict').textContent");
  assert.match(conflictText, /Studio \(phone\) was changed in the workspace/);
  assert.match(conflictText, /DejaVu Serif · DejaVu Sans/);
  assert.equal(await driver.execute("return document.querySelectorAll('.brand-conflict-version')[1].querySelectorAll('.brand-source-swatches > span').length"), 2);
  await driver.execute("document.querySelector('.brand-conflict').scrollIntoView({ block: 'center' })");
  await screenshot('brand-source-conflict-en-light.png', 'light');
  await screenshot('brand-source-conflict-en-dark.png', 'dark');

  // The conflict is kept across a restart; the start-up sync leaves it as it is.
  await start('sv');
  await driver.waitFor("const s = window.__pixmoraAutomation.store.getState(); return s.ksConnected === true && s.ksWorkspaceId === 'ws-1'", { timeoutMs: 30_000 });
  await openBrandSettings();
  await driver.waitFor("return document.querySelector('.brand-source')?.dataset.brandSource === 'conflict'");
  assert.match(await driver.execute("return document.querySelector('.brand-conflict').textContent"), /Studio \(phone\).*Behåll min/);
  await driver.execute("document.querySelector('.brand-conflict').scrollIntoView({ block: 'center' })");
  await screenshot('brand-source-conflict-sv-light.png', 'light');
  await screenshot('brand-source-conflict-sv-dark.png', 'dark');

  const putsBefore = await count('PUT');
  await driver.execute("document.querySelector('[data-brand-action=theirs]').click()");
  await driver.waitFor("return document.querySelector('.brand-source')?.dataset.brandSource === 'linked'");
  const taken = (await storedKit()).profiles.find((p) => p.id === profileId);
  assert.equal(taken.name, 'Studio (phone)');
  assert.deepEqual(taken.palettes.flatMap((p) => p.colors), ['#1d6fa3', '#f2c14e']);
  assert.deepEqual([taken.headingFont, taken.bodyFont], ['DejaVu Serif', 'DejaVu Sans']);
  assert.equal(taken.source.revision, 3);
  assert.equal(taken.source.dirty, undefined);
  assert.equal(await count('PUT'), putsBefore);
  assert.equal((await kitsOnService())[0].name, 'Studio (phone)');
  await screenshot('brand-source-linked-sv-light.png', 'light');
});
