// Signing in to Kestro in the real application: the fake Kestro program on
// 127.0.0.1, a stand-in default browser registered through the desktop's
// own handler lists, and the real Secret Service (gnome-keyring, unlocked).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { Driver, INVOKE } from './webdriver.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const binary = process.env.PIXMORA_BINARY;
const fakeKestro = join(dirname(binary), 'fake_kestro');
const home = process.env.HOME;
const dataHome = process.env.XDG_DATA_HOME;
const configHome = process.env.XDG_CONFIG_HOME;
const browserLog = join(home, 'browser-pages.jsonl');

let driver;
let fake;
let origin;

async function startFake() {
  assert.ok(existsSync(fakeKestro), `build the fake service first: ninja fake_kestro (${fakeKestro})`);
  fake = spawn(fakeKestro, [], { stdio: ['pipe', 'pipe', 'inherit'] });
  return new Promise((resolve, reject) => {
    let out = '';
    const timer = setTimeout(() => reject(new Error('fake_kestro did not start')), 10_000);
    fake.stdout.on('data', (d) => {
      out += d;
      const m = out.match(/^origin (http:\/\/127\.0\.0\.1:\d+)\n/);
      if (m) {
        clearTimeout(timer);
        resolve(m[1]);
      }
    });
    fake.on('exit', () => reject(new Error('fake_kestro ended')));
  });
}

// The default handler for web addresses: fake_browser.mjs, through GIO's usual lookup.
function registerBrowser() {
  mkdirSync(join(dataHome, 'applications'), { recursive: true });
  writeFileSync(
    join(dataHome, 'applications', 'pixmora-e2e-browser.desktop'),
    [
      '[Desktop Entry]',
      'Type=Application',
      'Name=Test browser',
      `Exec=${process.execPath} ${join(here, 'fake_browser.mjs')} %u`,
      'MimeType=x-scheme-handler/http;x-scheme-handler/https;',
      'NoDisplay=true',
      '',
    ].join('\n'),
  );
  mkdirSync(configHome, { recursive: true });
  writeFileSync(
    join(configHome, 'mimeapps.list'),
    '[Default Applications]\nx-scheme-handler/http=pixmora-e2e-browser.desktop\nx-scheme-handler/https=pixmora-e2e-browser.desktop\n',
  );
}

// A login keyring created and unlocked for this run's private HOME, so no prompt appears.
function unlockKeyring() {
  const r = spawnSync('gnome-keyring-daemon', ['--unlock', '--components=secrets'], {
    input: 'e2e-password',
    encoding: 'utf8',
  });
  assert.equal(r.status, 0, `gnome-keyring-daemon: ${r.stderr}`);
}

async function fakeRequests() {
  const res = await fetch(`${origin}/__fake/requests`);
  return (await res.json()).map((r) => `${r.method} ${r.path}`);
}

const invoke = (name, args = {}) => driver.executeAsync(INVOKE, [name, args]);

before(async () => {
  origin = await startFake();
  registerBrowser();
  unlockKeyring();
  process.env.PIXMORA_KESTRO_ORIGIN = origin;
  process.env.PIXMORA_E2E_BROWSER_LOG = browserLog;
  driver = await Driver.start();
  await driver.newSession(binary, ['--automation']);
  await driver.waitFor("return document.documentElement.dataset.ready === '1'");
});

after(async () => {
  await driver?.close();
  fake?.stdin.end();
  fake?.kill();
  delete process.env.PIXMORA_KESTRO_ORIGIN;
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
