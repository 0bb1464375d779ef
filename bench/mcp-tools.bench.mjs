// The MCP tools in the real application, through a real MCP client over HTTP:
// get_design of a 20-page design beside building the same design state in the
// page directly, and render_preview of a 12-page contact sheet at 1400 px
// beside the renderer's own pages and sheet, all in one run.
// Run: bench/run.sh [build-dir] mcp-tools.bench.mjs
import { spawnSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { Driver } from '../tests/e2e/webdriver.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const sdk = join(resolve(here, '..'), 'ui/node_modules/@modelcontextprotocol/sdk/dist/esm');
const { Client } = await import(join(sdk, 'client/index.js'));
const { StreamableHTTPClientTransport } = await import(join(sdk, 'client/streamableHttp.js'));

const binary = process.env.PIXMORA_BINARY;
const dataHome = process.env.XDG_DATA_HOME ?? join(process.env.HOME, '.local/share');
const STATE_ROUNDS = 60;
const RENDER_ROUNDS = 5;

const quantile = (xs, q) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.ceil(q * s.length) - 1)];
};
const figures = (xs) => `median ${quantile(xs, 0.5).toFixed(2)} ms, p95 ${quantile(xs, 0.95).toFixed(2)} ms`;

function page(i) {
  const colours = ['#224466', '#aa3311', '#118844', '#663399', '#cc8800'];
  const text = (role, top, size, words) => ({
    type: 'Textbox', version: '7.4.0', originX: 'left', originY: 'top', left: 90, top, width: 900, fontSize: size,
    fontFamily: 'Schibsted Grotesk', fill: '#ffffff', pxmRole: role, pxmId: `p${i}-${role}`, text: words,
  });
  const objects = [
    { type: 'Rect', version: '7.4.0', originX: 'left', originY: 'top', left: 0, top: 0, width: 1080, height: 1350, fill: colours[i % 5], pxmKind: 'bgfill' },
    text('eyebrow', 90, 32, `Del ${i + 1}`),
    text('heading', 160, 88, `Sida ${i + 1}: sommarens bästa tips för stranden och staden`),
    text('body', 520, 40, 'Brödtext på svenska med åäö, tillräckligt lång för att radbrytas över flera rader i rutan. '.repeat(3)),
    ...Array.from({ length: 8 }, (_, k) => ({
      type: 'Rect', version: '7.4.0', originX: 'left', originY: 'top', left: 90 + k * 110, top: 1100, width: 90, height: 90,
      fill: colours[(i + k) % 5], pxmId: `p${i}-dot${k}`,
    })),
  ];
  return { id: `p${i + 1}`, name: `Sida ${i + 1}`, doc: { w: 1080, h: 1350 }, adjust: {}, canvas: JSON.stringify({ version: '7.4.0', objects, background: colours[i % 5] }) };
}
const design = { v: 2, id: 'bench-mcp', title: 'MCP-bänk', kind: 'carousel', activePageId: 'p1', pages: Array.from({ length: 20 }, (_, i) => page(i)) };

spawnSync('gnome-keyring-daemon', ['--unlock', '--components=secrets'], { input: 'bench-password', encoding: 'utf8' });
const driver = await Driver.start({ ...process.env, PIXMORA_LANG: 'en' });
const invoke = (name, args) => driver.invoke(name, args);
let client;
try {
  await driver.newSession(binary, ['--automation']);
  await driver.waitFor("return document.documentElement.dataset.ready === '1' && !!window.__pixmoraAutomation");
  await invoke('save_project_local', { json: JSON.stringify(design), id: design.id });
  await invoke('mcp_host_set_enabled', { enabled: true });
  for (let i = 0; i < 100 && (await invoke('mcp_host_status', {})).toolsRegistered === 0; i++) await new Promise((r) => setTimeout(r, 100));

  const { endpoint, token } = JSON.parse(readFileSync(join(dataHome, 'se.quarn.pixmora/mcp/connection.json'), 'utf8'));
  client = new Client({ name: 'pixmora-bench', version: '1.0.0' });
  await client.connect(new StreamableHTTPClientTransport(new URL(endpoint), { requestInit: { headers: { Authorization: `Bearer ${token}` } } }));
  const opened = await client.callTool({ name: 'open_design', arguments: { projectId: design.id } });
  if (opened.isError) throw new Error(opened.content[0].text);

  // get_design through the whole road, then the same work inside the page.
  const viaClient = [];
  for (let r = 0; r < STATE_ROUNDS; r++) {
    const s = performance.now();
    const answer = await client.callTool({ name: 'get_design', arguments: {} });
    viaClient.push(performance.now() - s);
    if (answer.isError || answer.structuredContent.pageCount !== 20) throw new Error('get_design did not see the design');
  }
  const inPage = await driver.executeAsync(
    `const [rounds, done] = arguments;
    (async () => {
      const tools = await window.__pixmoraAutomation.mcpTools();
      const live = window.__pixmoraAutomation.activeEditor().live;
      const direct = [], runtime = [], capture = [];
      for (let r = 0; r < rounds; r++) {
        let s = performance.now();
        // Read as the tools read it (an older build ignores the option and draws the thumbnail).
        const doc = live.document({ thumbnails: false });
        capture.push(performance.now() - s);
        const state = tools.designState(doc, { activePage: live.activePage(), selection: live.selection(), history: live.history(), projectPath: live.projectPath() });
        JSON.stringify(state);
        direct.push(performance.now() - s);
        s = performance.now();
        const result = await tools.callTool('get_design', {});
        runtime.push(performance.now() - s);
        if (result.isError) throw new Error(result.content[0].text);
      }
      return { direct, runtime, capture };
    })().then(done, (e) => done({ error: String(e) }));`,
    [STATE_ROUNDS],
  );
  if (inPage.error) throw new Error(inPage.error);
  const share = inPage.runtime.map((t, i) => t - inPage.direct[i]);
  console.log(`get_design, 20 pages, through the SDK client over HTTP: ${figures(viaClient)}`);
  console.log(`  the tool in the page (runner, validation, state, JSON):  ${figures(inPage.runtime)}`);
  console.log(`  the design state built directly in the page:            ${figures(inPage.direct)}`);
  console.log(`    of which the live editor's document():                ${figures(inPage.capture)}`);
  console.log(`  the runtime's own share (tool minus direct):            ${figures(share)}`);

  // render_preview of 12 pages as a contact sheet at 1400 px, then the renderer alone.
  const previews = [];
  for (let r = 0; r < RENDER_ROUNDS; r++) {
    const s = performance.now();
    const answer = await client.callTool({ name: 'render_preview', arguments: { pages: Array.from({ length: 12 }, (_, i) => i + 1), maxWidth: 1400 } });
    previews.push(performance.now() - s);
    if (answer.isError) throw new Error(answer.content[0].text);
  }
  const alone = await driver.executeAsync(
    `const [rounds, done] = arguments;
    (async () => {
      const render = await window.__pixmoraAutomation.render();
      const doc = window.__pixmoraAutomation.activeEditor().live.document({ thumbnails: false });
      const tool = render.createFabricRender(() => Promise.reject(new Error('no media')));
      const times = [];
      for (let r = 0; r < rounds; r++) {
        const s = performance.now();
        const twelve = doc.pages.slice(0, 12);
        const labels = twelve.map((p, i) => (i + 1) + ' · ' + p.name);
        // An older renderer has no sheet straight from the pages: its pages and sheet of their images.
        if (tool.pageSheet) await tool.pageSheet(twelve, labels, { maxEdge: 350, maxWidth: 1400 });
        else await tool.contactSheet(await tool.pages(twelve, { maxEdge: 350 }), labels, { maxWidth: 1400 });
        times.push(performance.now() - s);
      }
      return times;
    })().then(done, (e) => done({ error: String(e) }));`,
    [RENDER_ROUNDS],
  );
  if (alone.error) throw new Error(alone.error);
  const ratio = quantile(previews, 0.5) / quantile(alone, 0.5);
  console.log(`render_preview, 12-page sheet at 1400 px, through the client: ${figures(previews)}`);
  console.log(`  the renderer's sheet of those pages alone in the page:      ${figures(alone)}`);
  console.log(`  ratio of medians: ${ratio.toFixed(2)}× (goal: under 1 s, within 1.2×)`);
} finally {
  await client?.close().catch(() => {});
  await driver.close();
}
