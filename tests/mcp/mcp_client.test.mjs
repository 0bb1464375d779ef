// A real MCP client (the TypeScript SDK) against the real MCP host: over HTTP
// with the bearer token, and over standard I/O through `pixmora-helper mcp`.
// The host runs as tests/mcp/test_host.cpp with a scripted page.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const root = resolve(here, '../..');
const sdk = join(root, 'ui/node_modules/@modelcontextprotocol/sdk/dist/esm');
const { Client } = await import(join(sdk, 'client/index.js'));
const { StreamableHTTPClientTransport } = await import(join(sdk, 'client/streamableHttp.js'));
const { StdioClientTransport } = await import(join(sdk, 'client/stdio.js'));

const buildDir = resolve(root, process.env.PIXMORA_BUILD_DIR ?? 'build');
const scratch = mkdtempSync(join(tmpdir(), 'pixmora-mcp-'));
const env = {
  ...process.env,
  HOME: join(scratch, 'home'),
  XDG_DATA_HOME: join(scratch, 'data'),
  XDG_CONFIG_HOME: join(scratch, 'config'),
  XDG_CACHE_HOME: join(scratch, 'cache'),
};
for (const dir of [env.HOME, env.XDG_DATA_HOME, env.XDG_CONFIG_HOME, env.XDG_CACHE_HOME]) mkdirSync(dir, { recursive: true });

let host;
let port;
const cancels = [];
let cancelWaiters = [];

function withTimeout(promise, ms, what) {
  let timer;
  return Promise.race([
    promise,
    new Promise((_, reject) => {
      timer = setTimeout(() => reject(new Error(`${what} took longer than ${ms} ms`)), ms);
    }),
  ]).finally(() => clearTimeout(timer));
}

function nextCancel() {
  if (cancels.length) return Promise.resolve(cancels.shift());
  return new Promise((resolve) => cancelWaiters.push(resolve));
}

before(async () => {
  host = spawn(join(buildDir, 'mcp_test_host'), [], { env, stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = createInterface({ input: host.stdout });
  port = await withTimeout(
    new Promise((resolve, reject) => {
      host.on('exit', (code) => reject(new Error(`mcp_test_host exited with ${code}`)));
      lines.on('line', (line) => {
        const msg = JSON.parse(line);
        if (msg.ready) resolve(msg.ready);
        if (msg.cancel) {
          const waiter = cancelWaiters.shift();
          if (waiter) waiter(msg.cancel);
          else cancels.push(msg.cancel);
        }
      });
    }),
    20000,
    'starting the host',
  );
});

after(() => {
  host?.stdin.end();
  host?.kill('SIGTERM');
  rmSync(scratch, { recursive: true, force: true });
});

function connectionFile() {
  return JSON.parse(readFileSync(join(env.XDG_DATA_HOME, 'se.quarn.pixmora/mcp/connection.json'), 'utf8'));
}

async function exercise(client, name) {
  assert.equal(client.getServerVersion().name, 'pixmora', name);
  assert.match(client.getInstructions(), /Test tools/, name);

  const { tools } = await client.listTools();
  assert.deepEqual(tools.map((t) => t.name).sort(), ['echo', 'sessions', 'wait'], name);

  const echoed = await client.callTool({ name: 'echo', arguments: { word: 'hej' } });
  assert.equal(echoed.isError, undefined, name);
  assert.deepEqual(JSON.parse(echoed.content[0].text), { word: 'hej' }, name);

  const unknown = await client.callTool({ name: 'nope', arguments: {} }).then(
    () => null,
    (e) => e,
  );
  assert.ok(unknown, `${name}: an unknown tool is a JSON-RPC error`);
  assert.match(String(unknown.message), /Unknown tool: nope/);

  // Cancelling a call that the page never answers: the page hears "mcp://cancel".
  const abort = new AbortController();
  const waiting = client.callTool({ name: 'wait', arguments: {} }, undefined, { signal: abort.signal });
  const cancelled = nextCancel();
  setTimeout(() => abort.abort('changed my mind'), 200);
  await assert.rejects(waiting, name);
  const callId = await withTimeout(cancelled, 10000, `${name}: the cancel reaching the page`);
  assert.match(callId, /^call-\d+-[0-9a-f]{12}$/);
}

test('over HTTP with the bearer token', async () => {
  const { endpoint, token, port: filePort } = connectionFile();
  assert.equal(filePort, port);
  assert.equal(endpoint, `http://127.0.0.1:${port}/mcp`);

  const refused = new Client({ name: 'no-token', version: '1.0.0' });
  await assert.rejects(refused.connect(new StreamableHTTPClientTransport(new URL(endpoint))));

  const transport = new StreamableHTTPClientTransport(new URL(endpoint), {
    requestInit: { headers: { Authorization: `Bearer ${token}` } },
  });
  const client = new Client({ name: 'pixmora-test', version: '1.0.0' });
  await withTimeout(client.connect(transport), 10000, 'connecting over HTTP');
  assert.match(transport.sessionId, /^[0-9a-f]{32}$/);
  await exercise(client, 'http');

  const before = await client.callTool({ name: 'sessions', arguments: {} });
  const open = before.structuredContent.sessions;
  await transport.terminateSession();
  assert.equal(transport.sessionId, undefined);
  await client.close();

  // The session is gone on the server: count from a fresh client.
  const counter = new Client({ name: 'counter', version: '1.0.0' });
  await counter.connect(
    new StreamableHTTPClientTransport(new URL(endpoint), {
      requestInit: { headers: { Authorization: `Bearer ${token}` } },
    }),
  );
  const afterTerminate = await counter.callTool({ name: 'sessions', arguments: {} });
  assert.equal(afterTerminate.structuredContent.sessions, open, 'one ended, one new');
  await counter.close();
});

test('over standard I/O through pixmora-helper mcp', async () => {
  const transport = new StdioClientTransport({
    command: join(buildDir, 'pixmora-helper'),
    args: ['mcp'],
    env,
    stderr: 'inherit',
  });
  const client = new Client({ name: 'pixmora-stdio-test', version: '1.0.0' });
  await withTimeout(client.connect(transport), 10000, 'connecting through the helper');
  await exercise(client, 'stdio');
  await client.close();
});

// Regression: refusals were sent before the body was read and the connection
// closed under it, so a fetch-based client saw a reset socket (EPIPE) instead
// of the status.
test('a fetch client reads every refusal as its status, body sent or not', async () => {
  const { endpoint, token } = connectionFile();
  const auth = { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' };
  const big = (mib) => JSON.stringify('a'.repeat(mib << 20));
  const cases = [
    { what: 'no token, 1 MiB body', url: endpoint, headers: { 'Content-Type': 'application/json' }, body: big(1), status: 401 },
    { what: 'wrong token, 4 MiB body', url: endpoint, headers: { ...auth, Authorization: 'Bearer nope' }, body: big(4), status: 401 },
    { what: 'other path, 1 MiB body', url: endpoint.replace(/\/mcp$/, '/elsewhere'), headers: auth, body: big(1), status: 404 },
    { what: '9 MiB body', url: endpoint, headers: auth, body: big(9), status: 413 },
    { what: 'plain text, 1 MiB body', url: endpoint, headers: { ...auth, 'Content-Type': 'text/plain' }, body: big(1), status: 415 },
  ];
  for (const c of cases) {
    const answer = await withTimeout(fetch(c.url, { method: 'POST', headers: c.headers, body: c.body }), 15000, c.what);
    assert.equal(answer.status, c.status, c.what);
    assert.equal(typeof (await answer.json()).error, 'string', c.what);
  }
});
