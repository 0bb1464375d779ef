// Publication notices from the page through the shell's notification plugin
// to a notification server on the application's session bus: cut texts, a
// missing server, and a server that never answers while the window stays live.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { Driver, INVOKE } from './webdriver.mjs';

const binary = process.env.PIXMORA_BINARY;
const home = process.env.HOME;
const here = (name) => new URL(name, import.meta.url).pathname;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

let driver;

before(async () => {
  driver = await Driver.start({ ...process.env, PIXMORA_LANG: 'en' });
  await driver.newSession(binary, ['--automation']);
  await driver.waitFor("return document.documentElement.dataset.ready === '1' && !!window.__pixmoraAutomation");
});

after(async () => {
  await driver?.close();
});

// Starts the recording server; answers its record file and a stop function.
async function notificationServer(mode) {
  const record = join(home, `notices-${mode}-${Date.now()}.jsonl`);
  const proc = spawn('/usr/bin/python3', [here('notification_server.py'), record, mode], { stdio: ['ignore', 'pipe', 'pipe'] });
  let out = '';
  proc.stdout.on('data', (d) => (out += d));
  proc.stderr.on('data', (d) => (out += d));
  for (let i = 0; i < 200 && !out.includes('ready'); i++) {
    if (proc.exitCode !== null) break;
    await sleep(50);
  }
  assert.match(out, /ready/, `the notification server did not start: ${out}`);
  const stop = async () => {
    if (proc.exitCode !== null) return;
    proc.kill('SIGTERM');
    await new Promise((r) => proc.once('exit', r));
  };
  return { record, stop, shown: () => (existsSync(record) ? readFileSync(record, 'utf8').trim().split('\n').filter(Boolean).map((l) => JSON.parse(l)) : []) };
}

const notify = (title, body) => driver.executeAsync(INVOKE, ['notify_publication', { title, body }]);

test('the notice reaches the server with its title and body cut by code points', async () => {
  const server = await notificationServer('answer');
  try {
    const title = 'Publicerat: ' + 'å'.repeat(100) + '😀'.repeat(20); // 132 code points
    const body = 'Inlägget är ute på Instagram. ' + 'ö'.repeat(400);
    const answer = await notify(title, body);
    assert.deepEqual(answer, { ok: true, status: 200, body: null });
    const empty = await notify('', '');
    assert.equal(empty.ok, true);
    const shown = server.shown();
    assert.equal(shown.length, 2);
    assert.equal([...shown[0].summary].length, 120);
    assert.equal(shown[0].summary, [...title].slice(0, 120).join(''));
    assert.equal(shown[0].body, [...body].slice(0, 400).join(''));
    assert.deepEqual(shown[1], { summary: '', body: '' });
  } finally {
    await server.stop();
  }
});

test('without a notification server the notice is unavailable', async () => {
  const answer = await notify('Publicerat', 'Inlägget är ute');
  assert.equal(answer.ok, false);
  assert.equal(answer.body, 'notifyErr.unavailable');
});

test('a server that never answers costs a bounded wait and the window stays live', async () => {
  const server = await notificationServer('silent');
  try {
    await driver.execute(`
      window.__notice = null;
      fetch('ipc://localhost/notify_publication', {
        method: 'POST', headers: {'Content-Type': 'text/plain;charset=UTF-8'},
        body: JSON.stringify({ title: 'Publicerat', body: 'Inlägget är ute' }),
      }).then(async (r) => { window.__notice = { ok: r.ok, body: JSON.parse(await r.text()) }; });
      return true;`);
    // The server has the call and holds it; the page still runs scripts meanwhile.
    for (let i = 0; i < 200 && server.shown().length === 0; i++) await sleep(50);
    assert.equal(server.shown().length, 1);
    assert.equal(await driver.execute('return window.__notice === null && 40 + 2'), 42);
    assert.ok(await driver.waitFor('return window.__notice !== null', { timeoutMs: 20_000 }));
    assert.deepEqual(await driver.execute('return window.__notice'), { ok: false, body: 'notifyErr.unavailable' });
  } finally {
    await server.stop();
  }
});
