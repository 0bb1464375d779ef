import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { promisify } from 'node:util';
import { Driver, INVOKE } from './webdriver.mjs';

const run = promisify(execFile);
const binary = process.env.PIXMORA_BINARY;
const atspi = new URL('./atspi_menu.py', import.meta.url).pathname;

// The menu is read through the accessibility bus, which the other tests keep off.
function accessibleEnv(extra) {
  const env = { ...process.env, ...extra };
  delete env.NO_AT_BRIDGE;
  delete env.GTK_A11Y;
  return env;
}

async function menuTool(env, ...args) {
  const { stdout } = await run('/usr/bin/python3', [atspi, ...args], { env, timeout: 60_000 });
  return stdout.trim();
}

test('PIXMORA_LANG=sv shows the Swedish menu and Save As reaches the page', async () => {
  const env = accessibleEnv({ PIXMORA_LANG: 'sv' });
  const driver = await Driver.start(env);
  try {
    await driver.newSession(binary, ['--automation']);
    await driver.waitFor("return document.documentElement.dataset.ready === '1'");
    const lang = await driver.executeAsync(INVOKE, ['app_language', {}]);
    assert.equal(lang.body, 'sv');

    const labels = JSON.parse(await menuTool(env, 'labels'));
    assert.deepEqual(Object.keys(labels), ['Arkiv', 'Redigera', 'Visa', 'Fönster', 'Hjälp']);
    assert.ok(labels.Arkiv.includes('Spara som…'));

    await driver.executeAsync(`
      const done = arguments[0];
      window.__menuEvents = [];
      const previous = window.__PIXMORA__.dispatch;
      window.__PIXMORA__.dispatch = (event, payload) => {
        if (event === 'pixmora://app-command') window.__menuEvents.push(payload);
        return previous(event, payload);
      };
      fetch('ipc://localhost/' + encodeURIComponent('plugin:event|listen'), {
        method: 'POST', headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ event: 'pixmora://app-command' }),
      }).then(() => done(true), (e) => done(String(e)));`);
    assert.equal(await menuTool(env, 'activate', 'Spara som…'), 'activated');
    await driver.waitFor('return window.__menuEvents.length > 0');
    assert.deepEqual(await driver.execute('return window.__menuEvents'), [{ command: 'save-as', source: 'menu' }]);
  } finally {
    await driver.close();
  }
});

test('closing the window before the page is ready exits at once with status 0', async () => {
  const env = accessibleEnv({ PIXMORA_LANG: 'en' });
  const app = spawn(binary, ['--automation'], { env, stdio: 'ignore' });
  const exited = new Promise((resolve) => app.on('exit', (code, signal) => resolve({ code, signal })));
  try {
    // The page never says it is ready to flush, so Quit must not wait for it.
    const labels = JSON.parse(await menuTool(env, 'labels'));
    assert.ok(labels.File.includes('Quit Pixmora'));
    await menuTool(env, 'activate', 'Close');
    const result = await Promise.race([exited, new Promise((r) => setTimeout(() => r('still running'), 10_000))]);
    assert.deepEqual(result, { code: 0, signal: null });
  } finally {
    app.kill('SIGKILL');
  }
});
