import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, realpathSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { Driver, INVOKE } from './webdriver.mjs';

const binary = process.env.PIXMORA_BINARY;
const artifacts = process.env.PIXMORA_E2E_ARTIFACTS;
const home = process.env.HOME;

let driver;
const opened = join(home, 'Pictures', 'Första bild.png');

before(async () => {
  mkdirSync(join(home, 'Pictures'), { recursive: true });
  writeFileSync(opened, 'not really a png');
  driver = await Driver.start();
  await driver.newSession(binary, ['--automation', opened]);
  await driver.waitFor("return document.documentElement.dataset.ready === '1' && !!window.__pixmoraAutomation");
});

after(async () => {
  await driver?.close();
});

test('the window shows the page served from the embedded assets', async () => {
  assert.equal(await driver.url(), 'app://localhost/index.html');
  const text = await driver.execute("return document.getElementById('root').textContent");
  assert.match(text, /Pixmora/);
  // Every script of the page came from the application's own scheme.
  const scripts = await driver.execute("return [...document.scripts].map(s => s.src)");
  assert.ok(scripts.length > 0);
  for (const src of scripts) assert.match(src, /^app:\/\/localhost\/assets\//);
  await driver.waitFor("return document.querySelector('.app')?.classList.contains('platform-linux')");
});

test('the file given at start is taken by the page once', async () => {
  // The page takes the pending files as it starts; nothing is left for a second look.
  const again = await driver.executeAsync(INVOKE, ['take_pending_open', {}]);
  assert.deepEqual(again, { ok: true, status: 200, body: [] });
});

test('the gate refuses plugin commands the page is not granted', async () => {
  for (const name of ['plugin:clipboard-manager|read_text', 'plugin:window|set_focus', 'plugin:pixmora-share|share', 'plugin:notification|notify']) {
    const res = await driver.executeAsync(INVOKE, [name, {}]);
    assert.equal(res.ok, false, name);
    assert.match(res.body, /not allowed/, name);
  }
  const granted = await driver.executeAsync(INVOKE, ['plugin:app|version', {}]);
  assert.deepEqual(granted.body, '1.1.0');
});

test('an unknown command and a bad argument answer the shell texts', async () => {
  const unknown = await driver.executeAsync(INVOKE, ['Take_Pending_Open', {}]);
  assert.equal(unknown.body, 'command Take_Pending_Open not found');
  const bad = await driver.executeAsync(INVOKE, ['sandbox_keep_access', { paths: 'x' }]);
  assert.match(bad.body, /invalid args `paths` for command `sandbox_keep_access`/);
});

test('local files load through the asset scheme only inside the scope', async () => {
  const load = `
    const [url, done] = arguments;
    fetch(url).then(async r => done({ ok: r.ok, text: await r.text() }), e => done({ ok: false, text: String(e) }));`;
  const inside = await driver.executeAsync(load, ['asset://localhost/' + encodeURIComponent(opened)]);
  assert.deepEqual(inside, { ok: true, text: 'not really a png' });
  const outside = await driver.executeAsync(load, ['asset://localhost/' + encodeURIComponent('/etc/hostname')]);
  assert.equal(outside.ok, false);
});

test('a bounded range delivers exactly its bytes', async () => {
  // 20 MiB whose every byte says where it is.
  const film = join(home, 'Videos', 'lång film.mp4');
  mkdirSync(join(home, 'Videos'), { recursive: true });
  const bytes = Buffer.alloc(20 << 20);
  for (let i = 0; i < bytes.length; i++) bytes[i] = (i * 131) % 251;
  writeFileSync(film, bytes);
  const res = await driver.executeAsync(`
    const [url, ranges, done] = arguments;
    Promise.all(ranges.map(async (range) => {
      const r = await fetch(url, { headers: { Range: range } });
      const body = new Uint8Array(await r.arrayBuffer());
      return { status: r.status, length: r.headers.get('content-length'), contentRange: r.headers.get('content-range'),
               got: body.length, first: body[0], last: body[body.length - 1] };
    })).then(done, (e) => done(String(e)));`, ['asset://localhost/' + encodeURIComponent(film), ['bytes=0-99', 'bytes=1000-1009', 'bytes=0-']]);
  const size = bytes.length;
  assert.deepEqual(res, [
    { status: 206, length: '100', contentRange: `bytes 0-99/${size}`, got: 100, first: bytes[0], last: bytes[99] },
    { status: 206, length: '10', contentRange: `bytes 1000-1009/${size}`, got: 10, first: bytes[1000], last: bytes[1009] },
    { status: 206, length: String(8 << 20), contentRange: `bytes 0-${(8 << 20) - 1}/${size}`, got: 8 << 20, first: bytes[0], last: bytes[(8 << 20) - 1] },
  ]);
});

test('a JSON argument larger than one part reaches its command whole', async () => {
  // 12 MiB behind a PNG signature: 16 MiB of base64, sent by the page's client in two parts.
  const out = join(home, 'Pictures', 'Stora');
  const written = await driver.executeAsync(`
    const [outDir, done] = arguments;
    const bytes = new Uint8Array(12 << 20);
    for (let i = 0; i < bytes.length; i++) bytes[i] = (i * 7) & 255;
    bytes.set([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    window.__pixmoraAutomation.invoke('save_png', { pngBase64: btoa(text), baseName: 'stor', outDir }).then(done, (e) => done({ error: String(e) }));`, [out]);
  assert.equal(written, join(out, 'stor.png'));
  const back = readFileSync(written);
  assert.equal(back.length, 12 << 20);
  for (const i of [8, 1000, (12 << 20) - 1]) assert.equal(back[i], (i * 7) & 255, `byte ${i}`);
});

test('a body that is not JSON still gets the not-found answer when the name is unknown', async () => {
  const res = await driver.executeAsync(`
    const done = arguments[0];
    fetch('ipc://localhost/no_such_command', { method: 'POST', headers: { 'Content-Type': 'text/plain;charset=UTF-8' }, body: '{not json' })
      .then(async (r) => done({ status: r.status, body: JSON.parse(await r.text()) }), (e) => done(String(e)));`);
  assert.deepEqual(res, { status: 400, body: 'command no_such_command not found' });
});

test('raw bodies cross both ways and answers say their type', async () => {
  const res = await driver.executeAsync(`
    const done = arguments[0];
    (async () => {
      const made = await fetch('ipc://localhost/' + encodeURIComponent('plugin:image|new'), {
        method: 'POST', body: new Uint8Array([1, 2, 3, 4, 5, 6, 7, 8]).buffer,
        headers: { 'Content-Type': 'application/octet-stream', 'x-image-width': '2', 'x-image-height': '1' },
      });
      const { rid } = await made.json();
      const back = await fetch('ipc://localhost/' + encodeURIComponent('plugin:image|rgba'), {
        method: 'POST', headers: { 'Content-Type': 'text/plain;charset=UTF-8' }, body: JSON.stringify({ rid }),
      });
      return { json: made.headers.get('content-type'), raw: back.headers.get('content-type'),
               bytes: [...new Uint8Array(await back.arrayBuffer())] };
    })().then(done, (e) => done(String(e)));`);
  assert.deepEqual(res, { json: 'application/json', raw: 'application/octet-stream', bytes: [1, 2, 3, 4, 5, 6, 7, 8] });
});

test('the script-message road answers JSON commands behind the same gate', async () => {
  const res = await driver.executeAsync(`
    const done = arguments[0];
    const post = (cmd, args) => window.webkit.messageHandlers.pixmora.postMessage({ cmd, args });
    Promise.all([post('app_platform', {}), post('plugin:clipboard-manager|read_text', {}), post('sandbox_keep_access', {})])
      .then(done, (e) => done(String(e)));`);
  assert.deepEqual(res[0], { ok: 'linux' });
  assert.match(res[1].error, /not allowed/);
  assert.match(res[2].error, /invalid args `paths` for command `sandbox_keep_access`/);
});

test('arguments sent as JSON text are answered with JSON text, behind the same gate', async () => {
  const res = await driver.executeAsync(`
    const done = arguments[0];
    const post = (cmd, args) => window.webkit.messageHandlers.pixmora.postMessage({ cmd, args });
    Promise.all([
      post('app_platform', '{}'),
      post('sandbox_keep_access', JSON.stringify({ paths: 'not a list' })),
      post('plugin:clipboard-manager|read_text', '{}'),
      window.__pixmoraAutomation.invoke('app_platform'),
    ]).then(done, (e) => done(String(e)));`);
  assert.equal(res[0], '{"ok":"linux"}');
  assert.equal(typeof res[1], 'string');
  assert.match(JSON.parse(res[1]).error, /invalid args `paths` for command `sandbox_keep_access`/);
  assert.match(typeof res[2] === 'string' ? JSON.parse(res[2]).error : res[2].error, /not allowed/);
  assert.equal(res[3], 'linux');
});

test('a large script-message answer is held for the page and fetched once through the ipc scheme', async () => {
  const res = await driver.executeAsync(`
    const done = arguments[0];
    const post = (cmd, args) => window.webkit.messageHandlers.pixmora.postMessage({ cmd, args });
    const held = (id) => fetch('ipc://localhost/' + encodeURIComponent('answer/' + id), { method: 'POST', body: '' })
      .then(async (r) => ({ status: r.status, body: await r.json() }));
    (async () => {
      const json = JSON.stringify({ v: 2, profiles: [{ name: 'å'.repeat(200000) }] });
      await post('brand_profiles_write', { json });
      const small = await post('app_platform', {});
      const envelope = await post('brand_profiles_read', {});
      const first = await held(envelope.held);
      const again = await held(envelope.held);
      const client = await window.__pixmoraAutomation.invoke('brand_profiles_read', {});
      return { small, id: envelope.held, same: first.body.ok === json, first: first.status, again, client: client === json };
    })().then(done, (e) => done(String(e)));`);
  assert.deepEqual(res.small, { ok: 'linux' });
  assert.match(res.id, /^[0-9a-f]{64}$/);
  assert.deepEqual(
    { same: res.same, first: res.first, again: res.again, client: res.client },
    { same: true, first: 200, again: { status: 400, body: 'no such answer is held' }, client: true },
  );
});

// The page process gives back the start's freed memory through the shell's own web extension; a build
// or a folder without it would only cost memory, with no sign of it.
test('the web process loads the web extension kept beside the executable', () => {
  const { app, web } = driver.processes();
  assert.ok(app, 'no application under the driver');
  assert.ok(web.length > 0, 'no web process under the application');
  const extension = join(dirname(realpathSync(binary)), 'page-process', 'libpixmora-page.so');
  for (const { pid } of web) assert.ok(readFileSync(`/proc/${pid}/maps`, 'utf8').includes(extension), `web process ${pid} runs without ${extension}`);
});

test('a screenshot of the window is kept', async () => {
  const png = await driver.screenshot();
  assert.equal(png.subarray(1, 4).toString(), 'PNG');
  writeFileSync(join(artifacts, 'window.png'), png);
});
