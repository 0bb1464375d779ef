// The real application with AI access on, and real MCP clients (the
// TypeScript SDK) talking to it: over HTTP with the bearer token and over
// standard I/O through `pixmora-helper mcp`.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { Driver, INVOKE } from './webdriver.mjs';
import { unlockKeyring } from './kestro-helpers.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const root = resolve(here, '../..');
const sdk = join(root, 'ui/node_modules/@modelcontextprotocol/sdk/dist/esm');
const { Client } = await import(join(sdk, 'client/index.js'));
const { StreamableHTTPClientTransport } = await import(join(sdk, 'client/streamableHttp.js'));
const { StdioClientTransport } = await import(join(sdk, 'client/stdio.js'));

export const binary = process.env.PIXMORA_BINARY;
export const artifacts = process.env.PIXMORA_E2E_ARTIFACTS;
const helper = join(dirname(binary), 'pixmora-helper');
const dataHome = process.env.XDG_DATA_HOME ?? join(process.env.HOME, '.local/share');

/** A port nobody listens on right now (the OS picks it). */
export function freePort() {
  return new Promise((done, fail) => {
    const server = createServer();
    server.once('error', fail);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => done(port));
    });
  });
}

/**
 * Starts the application. `port` gives its MCP host a port of its own, so that
 * files running side by side do not meet on the fixed one; `env` adds settings.
 */
export async function startApp({ port, env: extra = {} } = {}) {
  // The MCP token lives in the keyring; an unlocked one asks nothing.
  unlockKeyring();
  const env = { ...process.env, ...extra, ...(port ? { PIXMORA_MCP_PORT: String(port) } : {}) };
  const driver = await Driver.start(env);
  await driver.newSession(binary, ['--automation']);
  await driver.waitFor("return document.documentElement.dataset.ready === '1' && !!window.__pixmoraAutomation");
  const clients = [];

  const invoke = async (name, args) => {
    const r = await driver.executeAsync(INVOKE, [name, args]);
    assert.equal(r.ok, true, `${name}: ${JSON.stringify(r.body)}`);
    return r.body;
  };

  async function runtimeReady() {
    for (let i = 0; i < 200; i++) {
      const status = await invoke('mcp_host_status', {});
      if (status.state === 'listening' && status.toolsRegistered > 0) return status;
      await new Promise((r) => setTimeout(r, 100));
    }
    throw new Error('the tool runtime did not register');
  }

  const connection = () => JSON.parse(readFileSync(join(dataHome, 'se.quarn.pixmora/mcp/connection.json'), 'utf8'));

  async function httpClient() {
    const { endpoint, token } = connection();
    const client = new Client({ name: 'pixmora-e2e', version: '1.0.0' });
    await client.connect(new StreamableHTTPClientTransport(new URL(endpoint), { requestInit: { headers: { Authorization: `Bearer ${token}` } } }));
    clients.push(client);
    return client;
  }

  async function stdioClient() {
    const transport = new StdioClientTransport({ command: helper, args: ['mcp'], env: process.env, stderr: 'inherit' });
    const client = new Client({ name: 'pixmora-e2e-stdio', version: '1.0.0' });
    await client.connect(transport);
    clients.push(client);
    return client;
  }

  async function aiOn() {
    await invoke('mcp_host_set_enabled', { enabled: true });
    return runtimeReady();
  }

  async function close() {
    for (const client of clients) await client.close().catch(() => {});
    await invoke('mcp_host_set_enabled', { enabled: false }).catch(() => {});
    await driver?.close();
  }

  return { driver, invoke, runtimeReady, httpClient, stdioClient, aiOn, close };
}
