// get_plan through a real MCP client over HTTP with 500 posts and designs:
// 300 publication jobs on this device, 100 Kestro drafts (as many as the plan
// reads) in the fake Kestro program, the account's 30 recent Instagram posts
// and 70 local designs (the 40 newest are read). Beside it in the same run:
// the tool called in the page, and the floor, the plan model alone over the
// same inputs already in hand, with the Kestro and project reads it waits for.
// Goal: get_plan under 300 ms.
// Run: bench/run.sh [build-dir] mcp-plan.bench.mjs
import { readFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { Driver } from '../tests/e2e/webdriver.mjs';
import { fakeControl, fakeKestroEnv, registerBrowser, startFakeKestro, stopFakeKestro, unlockKeyring } from '../tests/e2e/kestro-helpers.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const sdk = join(resolve(here, '..'), 'ui/node_modules/@modelcontextprotocol/sdk/dist/esm');
const { Client } = await import(join(sdk, 'client/index.js'));
const { StreamableHTTPClientTransport } = await import(join(sdk, 'client/streamableHttp.js'));

const binary = process.env.PIXMORA_BINARY;
const dataHome = process.env.XDG_DATA_HOME ?? join(process.env.HOME, '.local/share');
const ROUNDS = Number(process.env.BENCH_ROUNDS ?? 15);
const ACCOUNT = 'a1b2c3d4-0000-4000-8000-000000000001';
const JOBS = 300;
const DRAFTS = 100;
const DESIGNS = 70;

const quantile = (xs, q) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.ceil(q * s.length) - 1)];
};
const figures = (xs) => `median ${quantile(xs, 0.5).toFixed(1)} ms, p95 ${quantile(xs, 0.95).toFixed(1)} ms`;

const NOW = Date.now();
const HOUR = 3_600_000;
const iso = (t) => new Date(t).toISOString();
const DRAFT_KINDS = [
  (i) => ({ status: 'published', delivery_state: 'ready', published_at: iso(NOW - i * HOUR), post_url: `https://www.instagram.com/p/recent${i}/` }),
  (i) => ({ status: 'scheduled', delivery_state: 'ready', scheduled_at: iso(NOW + (i + 2) * HOUR) }),
  () => ({ status: 'draft', delivery_state: 'draft' }),
  () => ({ status: 'review', delivery_state: 'draft' }),
];
const designJson = (i) =>
  JSON.stringify({
    v: 2, id: `bench-plan-${i}`, title: `Planbänk ${i}`, kind: 'social', activePageId: 'p1',
    pages: Array.from({ length: 1 + (i % 4) }, (_, k) => ({ id: `p${k + 1}`, name: `Sida ${k + 1}`, doc: { w: 1080, h: 1350 }, adjust: {},
      canvas: JSON.stringify({ version: '7.4.0', objects: [], background: '#f6efe6' }) })),
  });

const fake = await startFakeKestro(binary);
registerBrowser();
unlockKeyring();
const driver = await Driver.start({ ...process.env, ...fakeKestroEnv(fake), PIXMORA_LANG: 'en' });
const invoke = (name, args) => driver.invoke(name, args);
let client;
try {
  await driver.newSession(binary, ['--automation']);
  await driver.waitFor("return document.documentElement.dataset.ready === '1' && !!window.__pixmoraAutomation");
  const login = await invoke('ks_login', { locale: 'en' });
  await driver.execute('window.__pixmoraAutomation.store.getState().setAccount(arguments[0]); return true;', [login]);
  await driver.waitFor("const s = window.__pixmoraAutomation.store.getState(); return s.ksConnected === true && s.ksWorkspaceId === 'ws-1'");

  for (let i = 0; i < DRAFTS; i++) {
    await fakeControl(fake, 'social/draft', {
      workspace: 'ws-1',
      fields: { title: `Utkast ${i}`, caption: 'Text', format: 'carousel', account_id: ACCOUNT, updated_at: iso(NOW - i * 60_000), ...DRAFT_KINDS[i % 4](i) },
    });
  }
  for (let i = 0; i < DESIGNS; i++) await invoke('save_project_local', { json: designJson(i), id: `bench-plan-${i}` });
  const seeded = await driver.executeAsync(
    `const [count, account, done] = arguments;
    (async () => {
      const jobs = await window.__pixmoraAutomation.publications();
      const NOW = Date.now(), H = 3600000;
      const statuses = ['scheduled', 'published', 'draft', 'failed', 'queued'];
      const list = Array.from({ length: count }, (_, i) => ({ ...jobs.newPublicationJob({
          prepared: { version: 1, format: 'carousel', title: 'Inlägg ' + i, social: { caption: 'Text', hashtags: [] }, caption: 'Text', items: [{}, {}, {}],
            cover: null, altTexts: [], contentHash: 'h' + i, accountId: account, scheduledAt: null, warnings: [], blockers: [], documentId: 'doc-' + i },
          action: i % 5 === 2 ? 'draft' : 'schedule', workspace: 'ws-1', accountId: account, accountName: 'studio',
          scheduledAt: new Date(NOW + (i + 1) * H).toISOString(), contentHash: 'h' + i, now: NOW - i * H }),
        status: statuses[i % 5], postId: 'local-' + i, nextAt: jobs.NEVER,
        ...(i % 5 === 1 ? { permalink: 'https://www.instagram.com/p/local' + i + '/' } : {}) }));
      jobs.usePublications.setState({ jobs: list, dismissed: [] });
      return jobs.usePublications.getState().jobs.length;
    })().then(done, (e) => done({ error: String(e && e.stack || e) }));`,
    [JOBS, ACCOUNT],
  );
  if (seeded !== JOBS) throw new Error(`jobs not seeded: ${JSON.stringify(seeded)}`);

  await invoke('mcp_host_set_enabled', { enabled: true });
  for (let i = 0; i < 100 && (await invoke('mcp_host_status', {})).toolsRegistered === 0; i++) await new Promise((r) => setTimeout(r, 100));
  const { endpoint, token } = JSON.parse(readFileSync(join(dataHome, 'se.quarn.pixmora/mcp/connection.json'), 'utf8'));
  client = new Client({ name: 'pixmora-bench', version: '1.0.0' });
  await client.connect(new StreamableHTTPClientTransport(new URL(endpoint), { requestInit: { headers: { Authorization: `Bearer ${token}` } } }));

  const viaClient = [];
  let shape;
  for (let r = 0; r < ROUNDS + 1; r++) {
    const s = performance.now();
    const answer = await client.callTool({ name: 'get_plan', arguments: { limit: 90 } });
    const ms = performance.now() - s;
    if (answer.isError) throw new Error(answer.content[0].text);
    // The first call fills the account cache; it is reported apart.
    if (r === 0) shape = { first: ms, ...answer.structuredContent };
    else viaClient.push(ms);
  }

  const inPage = await driver.executeAsync(
    `const [rounds, account, done] = arguments;
    (async () => {
      const A = window.__pixmoraAutomation;
      const tools = await A.mcpTools();
      const plan = await A.plan();
      const jobs = await A.publications();
      const call = async (name, args) => {
        const r = await fetch('ipc://localhost/' + encodeURIComponent(name), { method: 'POST', headers: { 'Content-Type': 'text/plain;charset=UTF-8' }, body: JSON.stringify(args) });
        if (!r.ok) throw new Error(name + ': ' + (await r.text()));
        return JSON.parse((await r.text()) || 'null');
      };
      const tool = [], reads = [], model = [];
      for (let r = 0; r < rounds; r++) {
        let s = performance.now();
        const answer = await tools.callTool('get_plan', { limit: 90 });
        tool.push(performance.now() - s);
        if (answer.isError) throw new Error(answer.content[0].text);
        // What the tool waits for: four pages of drafts one after another, beside the account's posts, best times and the projects.
        s = performance.now();
        const drafts = [];
        const pages = (async () => {
          let cursor;
          for (let p = 0; p < 4; p++) {
            const page = await call('ks_social_drafts', { workspace: 'ws-1', limit: 25, ...(cursor ? { cursor } : {}) });
            drafts.push(...(page.drafts || []));
            cursor = page.next_cursor;
            if (!cursor) break;
          }
        })();
        const [, recentAnswer, , projects] = await Promise.all([
          pages,
          call('ks_recent_media', { workspace: 'ws-1', accountId: account, limit: 30 }),
          call('ks_best_times', { workspace: 'ws-1', accountId: account }),
          call('list_local_projects', {}),
        ]);
        reads.push(performance.now() - s);
        // The floor: the plan model over those inputs.
        s = performance.now();
        const state = jobs.usePublications.getState();
        const entries = plan.planEntries(state.jobs, drafts.map(jobs.readDraft).filter(Boolean), 'ws-1', state.dismissed);
        const recent = plan.readRecentMedia(recentAnswer).posts;
        const designs = [...projects].sort((a, b) => b.updatedAt - a.updatedAt).slice(0, 40);
        const agent = plan.planForAgent(plan.planGrid({ entries, designs, recent, accountId: account, now: Date.now() }));
        JSON.stringify(agent);
        model.push(performance.now() - s);
      }
      return { tool, reads, model };
    })().then(done, (e) => done({ error: String(e && e.stack || e) }));`,
    [ROUNDS, ACCOUNT],
  );
  if (inPage.error) throw new Error(inPage.error);
  console.log(`get_plan over ${JOBS} jobs, ${DRAFTS} Kestro drafts, 30 recent Instagram posts and ${DESIGNS} designs, ${ROUNDS} rounds:`);
  console.log(`  answer: ${shape.grid.length} grid positions shown, ${shape.posts.length} posts, ${shape.unscheduledDesigns.length} unscheduled designs, summary ${JSON.stringify(shape.summary)}`);
  console.log(`  through the SDK client over HTTP:           ${figures(viaClient)} (first call ${shape.first.toFixed(0)} ms) — goal under 300 ms`);
  console.log(`  the tool called in the page:                ${figures(inPage.tool)}`);
  console.log(`  floor: the reads it waits for (native IPC): ${figures(inPage.reads)}`);
  console.log(`  floor: the plan model over those inputs:    ${figures(inPage.model)}`);
} finally {
  await client?.close().catch(() => {});
  await driver.close().catch(() => {});
  stopFakeKestro(fake);
}
