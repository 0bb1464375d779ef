// Signing in to Kestro in the real application: the fake Kestro program on
// 127.0.0.1, a stand-in default browser registered through the desktop's
// own handler lists, and the real Secret Service (gnome-keyring, unlocked).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { Driver, INVOKE } from './webdriver.mjs';
import {
  fakeKestroEnv,
  fakeRequests as requestsOf,
  registerBrowser,
  startFakeKestro,
  stopFakeKestro,
  unlockKeyring,
} from './kestro-helpers.mjs';

const binary = process.env.PIXMORA_BINARY;
const home = process.env.HOME;
const dataHome = process.env.XDG_DATA_HOME;
const browserLog = join(home, 'browser-pages.jsonl');

let driver;
let fake;

const fakeRequests = () => requestsOf(fake);

const invoke = (name, args = {}) => driver.executeAsync(INVOKE, [name, args]);

before(async () => {
  fake = await startFakeKestro(binary);
  registerBrowser();
  unlockKeyring();
  Object.assign(process.env, fakeKestroEnv(fake));
  process.env.PIXMORA_E2E_BROWSER_LOG = browserLog;
  driver = await Driver.start();
  await driver.newSession(binary, ['--automation']);
  await driver.waitFor("return document.documentElement.dataset.ready === '1'");
});

after(async () => {
  await driver?.close();
  stopFakeKestro(fake);
  for (const name of Object.keys(fakeKestroEnv(fake))) delete process.env[name];
  delete process.env.PIXMORA_E2E_BROWSER_LOG;
});

test('signs in through the browser and the loopback listener, then shows the account', async () => {
  const before = await invoke('ks_account', { refresh: false });
  assert.equal(before.ok, true, JSON.stringify(before));
  assert.equal(before.body.signedIn, false);

  const signedIn = await invoke('ks_login', { locale: 'en' });
  assert.equal(signedIn.ok, true, JSON.stringify(signedIn));
  assert.equal(signedIn.body.signedIn, true);
  assert.equal(signedIn.body.name, 'Alva Lind');
  assert.equal(signedIn.body.workspace, 'Studio Lind');
  assert.equal(signedIn.body.build, 'dmg');

  // The browser went to the authorize page and was sent back to the app.
  const pages = readFileSync(browserLog, 'utf8').trim().split('\n').map((l) => JSON.parse(l));
  assert.equal(pages[0].url, '/oauth/authorize');
  assert.equal(pages[0].status, 302);
  assert.match(pages[1].url, /^\/pixmora\/oauth\/[A-Za-z0-9_-]{11}$/);
  assert.match(pages[1].body, /You are signed in to Pixmora|Du är inloggad i Pixmora/);

  const requests = await fakeRequests();
  assert.deepEqual(
    requests.filter((r) => !r.startsWith('GET /oauth/authorize')),
    ['POST /oauth/token', 'GET /api/integrations/pixmora/v1/me'],
  );

  // The credential went to the Secret Service, not to the fallback file.
  assert.equal(existsSync(join(dataHome, 'se.quarn.pixmora', 'secrets')), false);

  const cached = await invoke('ks_account', { refresh: false });
  assert.equal(cached.body.name, 'Alva Lind');
  assert.deepEqual(
    cached.body.workspaces.map((w) => w.id),
    ['ws-1', 'ws-2'],
  );
});

test('signing out revokes the session once and forgets it', async () => {
  const out = await invoke('ks_logout');
  assert.equal(out.ok, true, JSON.stringify(out));
  assert.equal(out.body.signedIn, false);
  const revokes = (await fakeRequests()).filter((r) => r === 'POST /oauth/revoke');
  assert.equal(revokes.length, 1);
  const after = await invoke('ks_account', { refresh: true });
  assert.equal(after.body.signedIn, false);
});
