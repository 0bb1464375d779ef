// The fake Kestro program and a signed-in person for end-to-end tests: the
// fake on 127.0.0.1 (its API and its TLS media host), a stand-in default
// browser registered through the desktop's own handler lists, and the real
// Secret Service (gnome-keyring, unlocked).
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));

// Starts the program; resolves {origin, media, ca, process} once it listens.
export function startFakeKestro(binary) {
  const program = join(dirname(binary), 'fake_kestro');
  assert.ok(existsSync(program), `build the fake service first: ninja fake_kestro (${program})`);
  const child = spawn(program, [], { stdio: ['pipe', 'pipe', 'inherit'] });
  return new Promise((resolve, reject) => {
    let out = '';
    const timer = setTimeout(() => reject(new Error('fake_kestro did not start')), 10_000);
    child.stdout.on('data', (d) => {
      out += d;
      const m = out.match(/^origin (http:\/\/127\.0\.0\.1:\d+)\nmedia (https:\/\/127\.0\.0\.1:\d+)\nca (\S+)\n/);
      if (m) {
        clearTimeout(timer);
        resolve({ origin: m[1], media: m[2], ca: m[3], process: child });
      }
    });
    child.on('exit', () => reject(new Error('fake_kestro ended')));
  });
}

export function stopFakeKestro(fake) {
  fake?.process.stdin.end();
  fake?.process.kill();
}

// The settings that point the application at the fake.
export function fakeKestroEnv(fake) {
  return {
    PIXMORA_KESTRO_ORIGIN: fake.origin,
    PIXMORA_KESTRO_MEDIA_ORIGIN: fake.media,
    PIXMORA_KESTRO_CA_FILE: fake.ca,
  };
}

// The default handler for web addresses: fake_browser.mjs, through GIO's usual lookup.
export function registerBrowser() {
  const dataHome = process.env.XDG_DATA_HOME;
  const configHome = process.env.XDG_CONFIG_HOME;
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
export function unlockKeyring() {
  const r = spawnSync('gnome-keyring-daemon', ['--unlock', '--components=secrets'], {
    input: 'e2e-password',
    encoding: 'utf8',
  });
  assert.equal(r.status, 0, `gnome-keyring-daemon: ${r.stderr}`);
}

// The fake's record of requests, as "METHOD path".
export async function fakeRequests(fake) {
  const res = await fetch(`${fake.origin}/__fake/requests`);
  return (await res.json()).map((r) => `${r.method} ${r.path}`);
}

export async function fakeControl(fake, path, body) {
  const res = await fetch(`${fake.origin}/__fake/${path}`, {
    method: body === undefined ? 'GET' : 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  assert.ok(res.ok, `${path}: ${res.status}`);
  return res.status === 204 ? null : res.json();
}
