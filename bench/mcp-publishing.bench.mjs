// publish_to_quarn as a private draft of a 10-page design through a real MCP
// client, beside the delivery preparation and the publish flow called in the
// page for the same design in the same run, against the fake Kestro program.
// Goal: the tool within 1.3× of the page's own road. One run.
// Run: bench/run.sh [build-dir] mcp-publishing.bench.mjs
import { readFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { Driver } from '../tests/e2e/webdriver.mjs';
import { fakeKestroEnv, registerBrowser, startFakeKestro, stopFakeKestro, unlockKeyring } from '../tests/e2e/kestro-helpers.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const sdk = join(resolve(here, '..'), 'ui/node_modules/@modelcontextprotocol/sdk/dist/esm');
const { Client } = await import(join(sdk, 'client/index.js'));
const { StreamableHTTPClientTransport } = await import(join(sdk, 'client/streamableHttp.js'));

const binary = process.env.PIXMORA_BINARY;
const dataHome = process.env.XDG_DATA_HOME ?? join(process.env.HOME, '.local/share');
const ROUNDS = Number(process.env.BENCH_ROUNDS ?? 6);
const SETTLE_MS = 2000;

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor((xs.length - 1) / 2)];

function page(i) {
  const objects = [
    { type: 'Rect', version: '7.4.0', originX: 'left', originY: 'top', left: 90, top: 90, width: 900, height: 1170, fill: `hsl(${i * 36}, 55%, 55%)` },
    { type: 'Textbox', version: '7.4.0', originX: 'left', originY: 'top', left: 140, top: 400, width: 800, fontSize: 88, fontFamily: 'Schibsted Grotesk',
      fill: '#ffffff', pxmRole: 'heading', pxmId: `p${i}-heading`, text: `Sida ${i + 1}` },
  ];
  return { id: `p${i + 1}`, name: `Sida ${i + 1}`, doc: { w: 1080, h: 1350 }, adjust: {}, canvas: JSON.stringify({ version: '7.4.0', objects, background: '#f6efe6' }) };
}
const design = { v: 2, id: 'bench-publish-tool', title: 'Publiceringsbänk', kind: 'social', activePageId: 'p1', pages: Array.from({ length: 10 }, (_, i) => page(i)) };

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
  await driver.execute('window.__pixmoraAutomation.store.getState().setAccount(arguments[0]);', [login]);
  await invoke('save_project_local', { json: JSON.stringify(design), id: design.id });
  await invoke('mcp_host_set_enabled', { enabled: true });
  for (let i = 0; i < 100 && (await invoke('mcp_host_status', {})).toolsRegistered === 0; i++) await new Promise((r) => setTimeout(r, 100));
  const { endpoint, token } = JSON.parse(readFileSync(join(dataHome, 'se.quarn.pixmora/mcp/connection.json'), 'utf8'));
  client = new Client({ name: 'pixmora-bench', version: '1.0.0' });
  await client.connect(new StreamableHTTPClientTransport(new URL(endpoint), { requestInit: { headers: { Authorization: `Bearer ${token}` } } }));
  const call = async (name, args) => {
    const s = performance.now();
    const answer = await client.callTool({ name, arguments: args });
    if (answer.isError) throw new Error(`${name}: ${answer.content[0].text}`);
    return { ms: performance.now() - s, answer };
  };
  await call('open_design', { projectId: design.id });

  const tool = [];
  const flow = [];
  // The editor redraws and saves after each edit; both roads start once that is over, and they take turns going first.
  const settle = () => new Promise((r) => setTimeout(r, SETTLE_MS));
  const pageRoad = async (r) => {
    const inPage = await driver.executeAsync(
      `const [r, done] = arguments;
      (async () => {
        const A = window.__pixmoraAutomation;
        const pub = await A.publishing();
        const jobs = await A.publications();
        const doc = A.activeEditor().live.document();
        const s = performance.now();
        const prepared = await pub.prepareDelivery({ kind: 'document', document: doc }, { caption: 'Sidan, runda ' + r, hashtags: [] }, { title: doc.title });
        if (prepared.blockers.length) throw new Error(JSON.stringify(prepared.blockers));
        await jobs.sendDelivery({ prepared, action: 'draft', confirmed: false, contentHash: prepared.contentHash, workspace: 'ws-1' });
        return performance.now() - s;
      })().then(done, (e) => done({ error: String(e && e.stack || e) }));`,
      [r],
    );
    if (inPage && inPage.error) throw new Error(inPage.error);
    return inPage;
  };
  for (let r = 0; r < ROUNDS; r++) {
    // New pages every round: each draft is a new one in both roads, never an update.
    await call('set_page_content', { page: 1, heading: `Runda ${r}` });
    await call('set_social_post', { caption: `Verktyget, runda ${r}` });
    await settle();
    if (r % 2 === 1) {
      flow.push(await pageRoad(r));
      await settle();
    }
    tool.push((await call('publish_to_quarn', { action: 'draft' })).ms);
    if (r % 2 === 0) {
      await settle();
      flow.push(await pageRoad(r));
    }
  }
  const ratio = median(tool) / median(flow);
  // Each round's two roads run next to each other, so their ratio holds up better on a busy machine.
  const paired = median(tool.map((t, i) => t / flow[i]));
  console.log(`publish_to_quarn draft of 10 pages, ${ROUNDS} rounds:`);
  console.log(`  through the SDK client over HTTP:            median ${median(tool).toFixed(0)} ms (${tool.map((x) => x.toFixed(0)).join(', ')})`);
  console.log(`  prepareDelivery + sendDelivery in the page:  median ${median(flow).toFixed(0)} ms (${flow.map((x) => x.toFixed(0)).join(', ')})`);
  console.log(`  ratio ${ratio.toFixed(2)}× of the medians, ${paired.toFixed(2)}× the median of each round's ratio (goal ≤ 1.3×)`);
} finally {
  await client?.close().catch(() => {});
  await driver.close();
  stopFakeKestro(fake);
}
