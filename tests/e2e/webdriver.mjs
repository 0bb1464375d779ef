// A small WebDriver client for WebKitWebDriver driving the real application.
import { spawn, spawnSync } from 'node:child_process';
import { createServer } from 'node:net';

async function freePort() {
  return new Promise((resolve, reject) => {
    const srv = createServer();
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
    srv.on('error', reject);
  });
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const childrenOf = (pid) => {
  const out = spawnSync('ps', ['-o', 'pid=,comm=', '--ppid', String(pid)], { encoding: 'utf8' }).stdout.trim();
  return out ? out.split('\n').map((l) => { const [p, ...comm] = l.trim().split(/\s+/); return { pid: Number(p), comm: comm.join(' ') }; }) : [];
};
const treeOf = (pid) => [pid, ...childrenOf(pid).flatMap((c) => treeOf(c.pid))];

export class Driver {
  // `env` is what the driver and the application it starts see.
  static async start(env = process.env) {
    const port = await freePort();
    const proc = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], { stdio: ['ignore', 'pipe', 'pipe'], env });
    let log = '';
    proc.stdout.on('data', (d) => (log += d));
    proc.stderr.on('data', (d) => (log += d));
    const driver = new Driver(port, proc, () => log);
    for (let i = 0; i < 100; i++) {
      try {
        await driver.request('GET', '/status');
        return driver;
      } catch {
        await sleep(100);
      }
    }
    proc.kill();
    throw new Error(`WebKitWebDriver did not start: ${log}`);
  }

  constructor(port, proc, log) {
    this.base = `http://127.0.0.1:${port}`;
    this.proc = proc;
    this.log = log;
    this.session = null;
  }

  async request(method, path, body) {
    const res = await fetch(this.base + path, {
      method,
      headers: body ? { 'Content-Type': 'application/json' } : {},
      body: body ? JSON.stringify(body) : undefined,
      signal: AbortSignal.timeout(60_000),
    });
    const json = await res.json();
    if (!res.ok) throw new Error(`${method} ${path}: ${JSON.stringify(json.value)}`);
    return json.value;
  }

  async newSession(binary, args) {
    const value = await this.request('POST', '/session', {
      capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary, args } } },
    });
    this.session = value.sessionId;
    return value;
  }

  cmd(method, path, body) {
    return this.request(method, `/session/${this.session}${path}`, body);
  }

  url() { return this.cmd('GET', '/url'); }
  execute(script, args = []) { return this.cmd('POST', '/execute/sync', { script, args }); }
  executeAsync(script, args = []) { return this.cmd('POST', '/execute/async', { script, args }); }
  // A command through the page's own IPC road; a refusal throws with its body.
  async invoke(name, args) {
    const r = await this.executeAsync(INVOKE, [name, args]);
    if (!r.ok) throw new Error(`${name}: ${JSON.stringify(r.body)}`);
    return r.body;
  }
  async screenshot() { return Buffer.from(await this.cmd('GET', '/screenshot'), 'base64'); }

  async waitFor(script, { timeoutMs = 20_000 } = {}) {
    const until = Date.now() + timeoutMs;
    while (Date.now() < until) {
      if (await this.execute(script)) return true;
      await sleep(100);
    }
    throw new Error(`timed out waiting for: ${script}`);
  }

  // The application's process with everything under it (WebKit's web and network processes, short-lived
  // children), all killed at once as in a crash or a power cut. A child that ended meanwhile is no fault.
  async killApplication() {
    const app = childrenOf(this.proc.pid).find((c) => /pixmora/.test(c.comm));
    if (!app) throw new Error(`no application under the driver: ${childrenOf(this.proc.pid).map((c) => c.comm).join(' | ')}`);
    for (const pid of treeOf(app.pid)) {
      try { process.kill(pid, 'SIGKILL'); } catch (e) { if (e.code !== 'ESRCH') throw e; }
    }
    await this.close().catch(() => {});
  }

  // The application this driver started and its web engine's page processes.
  processes() {
    const app = childrenOf(this.proc.pid).find((p) => p.comm === 'pixmora');
    return { app, web: app ? childrenOf(app.pid).filter((p) => p.comm.startsWith('WebKitWebProces')) : [] };
  }

  async close() {
    if (this.session) {
      try { await this.cmd('DELETE', ''); } catch { /* the application may already be gone */ }
      this.session = null;
    }
    this.proc.kill();
  }
}

// Invokes a command through the page's own IPC road and answers {ok, status, body}.
export const INVOKE = `
const [name, args, done] = arguments;
fetch('ipc://localhost/' + encodeURIComponent(name), {
  method: 'POST', headers: {'Content-Type': 'text/plain;charset=UTF-8'}, body: JSON.stringify(args || {}),
}).then(async (r) => done({ ok: r.ok, status: r.status, body: JSON.parse((await r.text()) || 'null') }),
        (e) => done({ ok: false, status: 0, body: String(e) }));
`;
