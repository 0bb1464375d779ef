// The editing tools in the real application: update_object and
// set_page_content through a real MCP client over HTTP, beside the tool run in
// the page and the same live command or commit run on the live editor
// directly; write_copy over 30 pages beside its one commit alone; and
// create_instagram_carousel of 10 pages up to its contact sheet. One run.
// Run: bench/run.sh [build-dir] mcp-editing.bench.mjs
import { spawnSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { Driver, INVOKE } from '../tests/e2e/webdriver.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const sdk = join(resolve(here, '..'), 'ui/node_modules/@modelcontextprotocol/sdk/dist/esm');
const { Client } = await import(join(sdk, 'client/index.js'));
const { StreamableHTTPClientTransport } = await import(join(sdk, 'client/streamableHttp.js'));

const binary = process.env.PIXMORA_BINARY;
const dataHome = process.env.XDG_DATA_HOME ?? join(process.env.HOME, '.local/share');
const ROUNDS = Number(process.env.BENCH_ROUNDS ?? 30);
const COPY_ROUNDS = 8;
const SETTLE_MS = 400;
const CAROUSEL_ROUNDS = 3;

const quantile = (xs, q) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.ceil(q * s.length) - 1)];
};
const median = (xs) => quantile(xs, 0.5);
const figures = (xs) => `median ${median(xs).toFixed(1)} ms, p95 ${quantile(xs, 0.95).toFixed(1)} ms`;

function page(i) {
  const text = (role, top, size, words) => ({
    type: 'Textbox', version: '7.4.0', originX: 'left', originY: 'top', left: 90, top, width: 900, fontSize: size,
    fontFamily: 'Schibsted Grotesk', fill: '#182026', pxmRole: role, pxmId: `p${i}-${role}`, text: words,
    pxmTextFit: { min: Math.round(size / 2), max: size, height: role === 'heading' ? 320 : 480 },
  });
  const objects = [
    text('heading', 160, 88, `Sida ${i + 1}: sommarens bästa tips`),
    text('body', 560, 40, 'Brödtext på svenska med åäö, lång nog att radbrytas i rutan. '.repeat(3)),
    ...Array.from({ length: 8 }, (_, k) => ({
      type: 'Rect', version: '7.4.0', originX: 'left', originY: 'top', left: 90 + k * 110, top: 1150, width: 90, height: 90, fill: '#d9c2a7', pxmId: `p${i}-dot${k}`,
    })),
  ];
  return { id: `p${i + 1}`, name: `Sida ${i + 1}`, doc: { w: 1080, h: 1350 }, adjust: {}, canvas: JSON.stringify({ version: '7.4.0', objects, background: '#f6efe6' }) };
}
const design = { v: 2, id: 'bench-edit', title: 'Redigeringsbänk', kind: 'social', activePageId: 'p1', pages: Array.from({ length: 30 }, (_, i) => page(i)) };

spawnSync('gnome-keyring-daemon', ['--unlock', '--components=secrets'], { input: 'bench-password', encoding: 'utf8' });
const driver = await Driver.start({ ...process.env, PIXMORA_LANG: 'en' });
const invoke = async (name, args) => {
  const r = await driver.executeAsync(INVOKE, [name, args]);
  if (!r.ok) throw new Error(`${name}: ${JSON.stringify(r.body)}`);
  return r.body;
};
// Work in the page runs on its own and its answer is fetched by short
// scripts: under load the driver now and then answers a long asynchronous
// script with "Could not parse script result", and the answer is lost.
let job = 0;
const inPage = async (body, args = []) => {
  const id = `__bench${++job}`;
  await driver.execute(
    `const id = arguments[arguments.length - 1]; const args = Array.from(arguments).slice(0, -1);
    (async () => { ${body} })().then((value) => (window[id] = { value: value ?? null }), (e) => (window[id] = { error: String((e && e.stack) || e) }));
    return true;`,
    [...args, id],
  );
  for (;;) {
    const out = await driver.execute('const v = window[arguments[0]]; if (v) delete window[arguments[0]]; return v ?? null;', [id]);
    if (out) {
      if (out.error) throw new Error(out.error);
      return out.value;
    }
    await new Promise((r) => setTimeout(r, 20));
  }
};
// Between timed steps the editor finishes what a change leaves running: the
// thumbnails it redraws after a commit, the autosave a moment later, then the
// state it publishes. Otherwise a step would pay for the one before it, and
// the longer steps more often than the short ones.
const IDLE_WAIT_MS = 20_000;
const IDLE = `const a = window.__pixmoraAutomation;
  return a.activeEditor().operations.pagesRef.current.every((p) => p.thumbnail) && !!a.editor && !a.editor.state().dirty;`;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
let unsettled = 0;
const pause = async () => {
  const until = Date.now() + IDLE_WAIT_MS;
  let idle = false;
  while (!(idle = await driver.execute(IDLE)) && Date.now() < until) await sleep(100);
  if (!idle) unsettled++;
  await sleep(SETTLE_MS);
};

// One timed step at a time.
const PAGE_SETUP = `const tools = await window.__pixmoraAutomation.mcpTools();
  const live = window.__pixmoraAutomation.activeEditor().live;`;
// A step is the code timed, or { setup, timed } when it needs preparing first.
const timedInPage = async (step, r) => inPage(`const [r] = args; ${PAGE_SETUP}
  ${step.setup ?? ''}
  const s = performance.now();
  ${step.timed ?? step}
  return performance.now() - s;`, [r]);

// The client, the tool in the page and the direct work take turns, each after
// the same pause, so that all three meet the same machine.
async function interleaved(n, { client, tool, direct }) {
  const out = { client: [], tool: [], direct: [] };
  for (let r = 0; r < n; r++) {
    if (client) {
      await pause();
      out.client.push(await client(r));
    }
    await pause();
    out.tool.push(await timedInPage(tool, r));
    await pause();
    out.direct.push(await timedInPage(direct, r));
  }
  return out;
}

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
  const call = async (name, args) => {
    const s = performance.now();
    const answer = await client.callTool({ name, arguments: args });
    const ms = performance.now() - s;
    if (answer.isError) throw new Error(`${name}: ${answer.content[0].text}`);
    return { ms, answer };
  };
  await call('open_design', { projectId: design.id });

  // update_object: the client, the tool in the page, the live command alone.
  const update = await interleaved(ROUNDS, {
    client: async (r) => (await call('update_object', { page: 1, objectId: 'p0-dot0', x: 90 + (r % 7) * 3 })).ms,
    tool: `const result = await tools.callTool('update_object', { page: 1, objectId: 'p0-dot1', x: 200 + (r % 7) * 3 });
      if (result.isError) throw new Error(result.content[0].text);`,
    direct: `await live.apply({ page: 0, label: 'AI · ändring', commands: [{ op: 'update', target: { objectId: 'p0-dot2' }, patch: { x: 310 + (r % 7) * 3 } }] });`,
  });
  const viaClient = update.client;
  console.log('update_object on a 30-page design:');
  console.log(`  through the SDK client over HTTP:        ${figures(viaClient)}`);
  console.log(`  the tool in the page:                    ${figures(update.tool)}`);
  console.log(`  the live command alone (LiveEditor.apply): ${figures(update.direct)}`);
  console.log(`  tool / command: ${(median(update.tool) / median(update.direct)).toFixed(2)}× (goal ≤ 1.2×); the transport's round trip: ${(median(viaClient) - median(update.tool)).toFixed(1)} ms`);

  // set_page_content: the client, the tool in the page, the same commit alone.
  const content = await interleaved(ROUNDS, {
    client: async (r) => (await call('set_page_content', { page: 2, heading: `Rubrik ${r}` })).ms,
    tool: `const result = await tools.callTool('set_page_content', { page: 3, heading: 'Verktyg ' + r });
      if (result.isError) throw new Error(result.content[0].text);`,
    direct: {
      setup: `const doc = live.document();
        const canvas = JSON.parse(doc.pages[3].canvas);
        canvas.objects.find((o) => o.pxmRole === 'heading').text = 'Direkt ' + r;
        doc.pages[3] = { ...doc.pages[3], canvas: JSON.stringify(canvas) };`,
      timed: `await live.commit(doc, { label: 'AI · text', focusPageId: doc.pages[3].id });`,
    },
  });
  const contentClient = content.client;
  console.log('set_page_content on a 30-page design:');
  console.log(`  through the SDK client over HTTP:        ${figures(contentClient)}`);
  console.log(`  the tool in the page:                    ${figures(content.tool)}`);
  console.log(`  the same commit alone (LiveEditor.commit): ${figures(content.direct)}`);
  console.log(`  tool / commit: ${(median(content.tool) / median(content.direct)).toFixed(2)}× (goal ≤ 1.2×); the transport's round trip: ${(median(contentClient) - median(content.tool)).toFixed(1)} ms`);

  // write_copy over all 30 pages beside its one commit alone.
  const copy = await interleaved(COPY_ROUNDS, {
    tool: {
      setup: `const pages = Array.from({ length: 30 }, (_, i) => ({ page: i + 1, heading: 'Kopia ' + r + ' sida ' + (i + 1), body: 'Ny brödtext ' + r }));`,
      timed: `const result = await tools.callTool('write_copy', { pages });
        if (result.isError) throw new Error(result.content[0].text);`,
    },
    direct: {
      setup: `const doc = live.document();
        doc.pages = doc.pages.map((p, i) => {
          const canvas = JSON.parse(p.canvas);
          for (const o of canvas.objects) if (o.pxmRole === 'heading') o.text = 'Direkt ' + r + ' ' + i;
          return { ...p, canvas: JSON.stringify(canvas) };
        });`,
      timed: `await live.commit(doc, { label: 'AI · text på 30 sidor', focusPageId: doc.pages[0].id });`,
    },
  });
  console.log('write_copy over 30 pages (headings and bodies):');
  console.log(`  the tool in the page:       ${figures(copy.tool)} (goal < 500 ms)`);
  console.log(`  its one commit alone:       ${figures(copy.direct)}`);
  console.log(`  tool / commit: ${(median(copy.tool) / median(copy.direct)).toFixed(2)}× (goal ≤ 1.3×)`);

  // create_instagram_carousel of 10 pages up to its contact sheet.
  const text = Array.from({ length: 10 }, (_, i) => `Tips ${i + 1}: en kort tanke om morgnar som får plats på sidan.`).join('\n\n');
  const carousel = [];
  for (let r = 0; r < CAROUSEL_ROUNDS; r++) {
    const { ms, answer } = await call('create_instagram_carousel', { text, media: 'none', title: `Bänk ${r}` });
    if (answer.structuredContent.pageCount !== 10 || !answer.content.some((c) => c.type === 'image')) throw new Error('no 10-page carousel with its sheet');
    carousel.push(ms);
  }
  console.log(`create_instagram_carousel, 10 pages to its contact sheet, through the client: ${figures(carousel)} (goal < 2 s)`);
  if (unsettled > 0) console.log(`(${unsettled} pauses ended before the editor had saved and drawn its thumbnails)`);
} finally {
  await client?.close().catch(() => {});
  await driver.close();
}
