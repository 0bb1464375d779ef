// Quitting while background work waits: a sign-in whose browser never comes
// back and an update check whose server never answers. The process must end
// with status 0 soon after the page says it is done, and leave no crash record.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { createServer } from 'node:http';
import { chmodSync, copyFileSync, existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { promisify } from 'node:util';
import { Driver } from './webdriver.mjs';

const run = promisify(execFile);
const binary = process.env.PIXMORA_BINARY;
const home = process.env.HOME;
const dataHome = process.env.XDG_DATA_HOME;
const configHome = process.env.XDG_CONFIG_HOME;
const here = (name) => new URL(name, import.meta.url).pathname;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const crashDir = join(dataHome, 'se.quarn.pixmora', 'diagnostics', 'crash');

const cleanups = [];
after(async () => {
  for (const c of cleanups.reverse()) await c();
});

// The menu is read through the accessibility bus, which the other tests keep off.
function appEnv(extra) {
  const env = { ...process.env, PIXMORA_LANG: 'en', ...extra };
  delete env.NO_AT_BRIDGE;
  delete env.GTK_A11Y;
  return env;
}

async function menu(env, ...args) {
  const { stdout } = await run('/usr/bin/python3', [here('atspi_menu.py'), ...args], { env, timeout: 60_000 });
  return stdout.trim();
}

async function waitFor(check, what, timeoutMs = 20_000) {
  const until = Date.now() + timeoutMs;
  while (Date.now() < until) {
    const value = await check();
    if (value) return value;
    await sleep(50);
  }
  throw new Error(`timed out waiting for ${what}`);
}

// Starts the application through the exit recorder; answers the driver and where its end is written.
async function start(env, name, program = binary) {
  const exitFile = join(home, `${name}.exit`);
  const driver = await Driver.start({ ...env, PIXMORA_E2E_REAL_BINARY: program, PIXMORA_E2E_EXIT_FILE: exitFile });
  cleanups.push(() => driver.close());
  await driver.newSession(here('exit_recorder.sh'), ['--automation']);
  await driver.waitFor("return document.documentElement.dataset.ready === '1' && !!window.__pixmoraAutomation");
  return { driver, exitFile };
}

// Quit Pixmora from the menu as a person would; answers how the process ended and how long after.
async function quitFromMenu(env, exitFile) {
  const asked = Date.now();
  assert.equal(await menu(env, 'activate', 'Quit Pixmora'), 'activated');
  const line = await waitFor(() => existsSync(exitFile) && readFileSync(exitFile, 'utf8').trim(), 'the process to end', 15_000);
  const [status, endedAt] = line.split(' ').map(Number);
  return { status, afterMs: endedAt - asked };
}

function crashRecords() {
  return existsSync(crashDir) ? readdirSync(crashDir) : [];
}

// The start of a page's own call that is left running: it must not hold the quit up.
const CALL = `
const [name, args] = arguments;
window.__pending = fetch('ipc://localhost/' + encodeURIComponent(name), {
  method: 'POST', headers: { 'Content-Type': 'text/plain;charset=UTF-8' }, body: JSON.stringify(args),
}).then((r) => r.text(), (e) => String(e));
return true;`;

test('quitting while a sign-in waits for the browser ends at once with status 0', async () => {
  // The fake Kestro service, and a default browser that notes the address and opens nothing.
  const fakeKestro = join(dirname(binary), 'fake_kestro');
  const fake = spawn(fakeKestro, [], { stdio: ['pipe', 'pipe', 'inherit'] });
  cleanups.push(() => { fake.stdin.end(); fake.kill(); });
  const origin = await new Promise((resolve, reject) => {
    let out = '';
    fake.stdout.on('data', (d) => {
      out += d;
      const m = out.match(/^origin (http:\/\/127\.0\.0\.1:\d+)\n/);
      if (m) resolve(m[1]);
    });
    fake.on('exit', () => reject(new Error('fake_kestro ended')));
  });
  const opened = join(home, 'opened-pages');
  mkdirSync(join(dataHome, 'applications'), { recursive: true });
  writeFileSync(
    join(dataHome, 'applications', 'pixmora-e2e-idle-browser.desktop'),
    `[Desktop Entry]\nType=Application\nName=Idle browser\nExec=/bin/sh -c 'echo "$1" >> ${opened}' sh %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\nNoDisplay=true\n`,
  );
  mkdirSync(configHome, { recursive: true });
  writeFileSync(
    join(configHome, 'mimeapps.list'),
    '[Default Applications]\nx-scheme-handler/http=pixmora-e2e-idle-browser.desktop\nx-scheme-handler/https=pixmora-e2e-idle-browser.desktop\n',
  );

  const env = appEnv({ PIXMORA_KESTRO_ORIGIN: origin });
  const { driver, exitFile } = await start(env, 'sign-in');
  await driver.execute(CALL, ['ks_login', { locale: 'en' }]);
  // The browser was asked to open the sign-in page: the sign-in now waits (up to ten minutes).
  await waitFor(() => existsSync(opened) && readFileSync(opened, 'utf8').includes('/oauth/authorize'), 'the browser');

  const { status, afterMs } = await quitFromMenu(env, exitFile);
  assert.equal(status, 0, 'the process ended by a signal or with an error');
  assert.ok(afterMs < 5_000, `the process took ${afterMs} ms to end`);
  assert.deepEqual(crashRecords(), []);
});

test('quitting while an update check waits for a silent server ends at once with status 0', async () => {
  // A server that takes every request and never answers.
  let asked = 0;
  const silent = createServer(() => { asked++; });
  await new Promise((r) => silent.listen(0, '127.0.0.1', r));
  cleanups.push(() => { silent.closeAllConnections(); silent.close(); });
  const env = appEnv({ PIXMORA_KESTRO_ORIGIN: `http://127.0.0.1:${silent.address().port}` });

  // Updates run only from a folder that is Pixmora's own, laid out as its package lays it.
  const appDir = join(home, 'pixmora-app');
  mkdirSync(appDir, { recursive: true });
  copyFileSync(binary, join(appDir, 'pixmora'));
  chmodSync(join(appDir, 'pixmora'), 0o755);
  writeFileSync(join(appDir, '.pixmora-folder'), 'se.quarn.pixmora\n');
  const { driver, exitFile } = await start(env, 'update', join(appDir, 'pixmora'));
  await driver.execute(CALL, ['app_update_check', {}]);
  await waitFor(() => asked > 0, 'the update check to reach the server');

  const { status, afterMs } = await quitFromMenu(env, exitFile);
  assert.equal(status, 0, 'the process ended by a signal or with an error');
  assert.ok(afterMs < 5_000, `the process took ${afterMs} ms to end`);
  assert.deepEqual(crashRecords(), []);
});
