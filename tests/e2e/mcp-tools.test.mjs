// The MCP tools in the real application, through a real MCP client (the
// TypeScript SDK): over HTTP with the bearer token and over standard I/O
// through `pixmora-helper mcp`.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { artifacts, startApp } from './mcp-helpers.mjs';

// Every tool in the order agents are shown them.
const CATALOGUE = `get_design create_instagram_carousel list_templates find_templates create_from_template import_pdf_design
set_page_text set_page_content write_copy arrange_page_text add_object update_object move_object delete_object set_image
reorder_pages duplicate_page delete_page open_design list_brand_profiles apply_brand_profile set_social_post get_social_post
suggest_caption get_best_times get_plan get_post_results list_media suggest_media import_media list_kestro_media
import_kestro_media render_preview carousel_to_reel set_reel export_reel open_in_clipvane import_video_for_cover
export_images publish_to_quarn get_publish_status undo redo`.split(/\s+/);

let app;
let driver;
let invoke;
let runtimeReady;
let httpClient;
let stdioClient;

const design = (id, title, updatedAt, reel) =>
  JSON.stringify({
    v: 2,
    id,
    title,
    kind: reel ? 'reel' : 'carousel',
    ...(reel ? { reel } : {}),
    activePageId: 'p1',
    updatedAt,
    pages: [1, 2].map((n) => ({
      id: `p${n}`,
      name: `Sida ${n}`,
      doc: { w: 1080, h: 1350 },
      adjust: {},
      canvas: JSON.stringify({
        version: '7.4.0',
        background: '#f6efe6',
        objects: [
          { type: 'Textbox', version: '7.4.0', originX: 'left', originY: 'top', left: 90, top: 160, width: 900, fontSize: 96, fontFamily: 'Schibsted Grotesk',
            fontWeight: 700, fill: '#182026', pxmRole: 'heading', pxmId: `heading-${n}`, text: `${title} ${n}` },
        ],
      }),
    })),
  });

before(async () => {
  app = await startApp();
  ({ driver, invoke, runtimeReady, httpClient, stdioClient } = app);
  await invoke('save_project_local', { json: design('e2e-mcp-spring', 'Vårkampanj'), id: 'e2e-mcp-spring' });
  await invoke('save_project_local', { json: design('e2e-mcp-autumn', 'Höstkampanj'), id: 'e2e-mcp-autumn' });
  const reel = { fps: 30, width: 1080, height: 1920, layout: 'fill', background: 'blur', maxDuration: 60 };
  await invoke('save_project_local', { json: design('e2e-mcp-reel', 'Vinterreel', undefined, reel), id: 'e2e-mcp-reel' });
  await app.aiOn();
});

after(async () => {
  await app?.close();
});

test('tools/list shows the registered tools in catalogue order with the instructions', async () => {
  const status = await invoke('mcp_host_status', {});
  for (const client of [await httpClient(), await stdioClient()]) {
    const { tools } = await client.listTools();
    const names = tools.map((t) => t.name);
    assert.equal(names.length, status.toolsRegistered);
    assert.equal(CATALOGUE.length, 43);
    assert.deepEqual(names, CATALOGUE, 'catalogue order');
    for (const tool of tools) {
      assert.equal(tool.inputSchema.type, 'object', tool.name);
      assert.equal(tool.inputSchema.additionalProperties, false, tool.name);
      assert.equal(typeof tool.inputSchema.properties, 'object', tool.name);
      for (const hint of ['readOnlyHint', 'destructiveHint', 'openWorldHint']) assert.equal(typeof tool.annotations[hint], 'boolean', `${tool.name} ${hint}`);
      assert.ok(tool.title && tool.description, tool.name);
    }
    const getDesign = tools.find((t) => t.name === 'get_design');
    assert.equal(getDesign.annotations.readOnlyHint, true);
    assert.equal(getDesign.inputSchema.additionalProperties, false);
    const instructions = client.getInstructions();
    assert.match(instructions, /^Pixmora is the design app open on this computer\./);
    assert.equal(instructions.split('\n').length, 7);
  }
});

test('get_design with nothing open lists the recent designs', async () => {
  for (const client of [await httpClient(), await stdioClient()]) {
    const answer = await client.callTool({ name: 'get_design', arguments: {} });
    assert.equal(answer.isError, undefined);
    assert.equal(answer.structuredContent.open, false);
    assert.match(answer.structuredContent.message, /^No design is open in Pixmora\./);
    const titles = answer.structuredContent.recent.map((r) => r.title).sort();
    assert.deepEqual(titles, ['Höstkampanj', 'Vinterreel', 'Vårkampanj']);
    assert.deepEqual(JSON.parse(answer.content[0].text), answer.structuredContent);
    const spring = answer.structuredContent.recent.find((r) => r.projectId === 'e2e-mcp-spring');
    assert.equal(spring.pages, 2);
    assert.equal(spring.size, '1080×1350');
  }
});

test('invalid arguments are answered as a tool error naming them', async () => {
  const client = await httpClient();
  // The host forwards the arguments with their keys in ascending order.
  const answer = await client.callTool({ name: 'open_design', arguments: { projectId: 7, page: 1 } });
  assert.equal(answer.isError, true);
  assert.equal(
    answer.content[0].text,
    'Invalid arguments for open_design: arguments.page is not a known argument. Use one of: projectId. arguments.projectId must be a string, not number.',
  );
  const missing = await client.callTool({ name: 'open_design' });
  assert.equal(missing.content[0].text, 'Invalid arguments for open_design: arguments.projectId is required.');
});

test('open_design opens a saved design in the window', async () => {
  const client = await httpClient();
  const answer = await client.callTool({ name: 'open_design', arguments: { projectId: 'e2e-mcp-autumn' } });
  assert.equal(answer.isError, undefined, answer.content[0].text);
  const state = answer.structuredContent;
  assert.equal(state.open, true);
  assert.equal(state.designId, 'e2e-mcp-autumn');
  assert.equal(state.title, 'Höstkampanj');
  assert.equal(state.pageCount, 2);
  assert.deepEqual(state.pages.map((p) => 'objects' in p), [true, false], 'only the open page in detail');
  assert.equal('brandProfile' in state, false);
  await driver.waitFor("const e = window.__pixmoraAutomation.activeEditor()?.live; return !!e && e.document().id === 'e2e-mcp-autumn'");
  const unchanged = await client.callTool({ name: 'undo', arguments: {} });
  assert.equal(unchanged.content[0].text, 'There is nothing to undo in the open design.');
});

test('render_preview answers PNG images that pngcheck accepts, and refuses pages past the end', async () => {
  const client = await httpClient();
  const one = await client.callTool({ name: 'render_preview', arguments: { page: 2, maxWidth: 600 } });
  assert.equal(one.isError, undefined, one.content[0].text);
  assert.equal(one.content.length, 2);
  assert.equal(one.content[1].mimeType, 'image/png');
  assert.deepEqual(one.structuredContent.pages.map((p) => p.page), [2]);
  const sheet = await client.callTool({ name: 'render_preview', arguments: { allPages: true, maxWidth: 800 } });
  assert.equal(sheet.structuredContent.width, 800);
  for (const [name, answer] of [['mcp-preview-page.png', one], ['mcp-preview-sheet.png', sheet]]) {
    const file = join(artifacts, name);
    writeFileSync(file, Buffer.from(answer.content[1].data, 'base64'));
    execFileSync('pngcheck', ['-q', file]);
  }
  const past = await client.callTool({ name: 'render_preview', arguments: { pages: [1, 3] } });
  assert.equal(past.content[0].text, 'Page 3 does not exist; the design has 2 pages (1–2).');
  const notReel = await client.callTool({ name: 'render_preview', arguments: { times: [1] } });
  assert.match(notReel.content[0].text, /^This design is not a reel/);
});

test('render_preview draws reel frames and refuses times past the end', async () => {
  const client = await httpClient();
  const opened = await client.callTool({ name: 'open_design', arguments: { projectId: 'e2e-mcp-reel' } });
  assert.equal(opened.isError, undefined, opened.content[0].text);
  assert.ok(opened.structuredContent.reel, 'the reel settings are in the state');
  const late = await client.callTool({ name: 'render_preview', arguments: { times: [0, 80] } });
  assert.match(late.content[0].text, /^The reel is \d+\.\d\d s long; 80 s is past the end\.$/);
  const one = await client.callTool({ name: 'render_preview', arguments: { times: [1] } });
  assert.equal(one.isError, undefined, one.content[0].text);
  assert.equal(one.content[1].mimeType, 'image/jpeg');
  const frame = join(artifacts, 'mcp-reel-frame.jpg');
  writeFileSync(frame, Buffer.from(one.content[1].data, 'base64'));
  execFileSync('djpeg', ['-outfile', '/dev/null', frame]);
  const two = await client.callTool({ name: 'render_preview', arguments: { times: [0, 1.5], maxWidth: 800 } });
  assert.equal(two.isError, undefined, two.content[0].text);
  assert.equal(two.content[1].mimeType, 'image/png');
  assert.equal(two.structuredContent.width, 800);
  const sheet = join(artifacts, 'mcp-reel-frames.png');
  writeFileSync(sheet, Buffer.from(two.content[1].data, 'base64'));
  execFileSync('pngcheck', ['-q', sheet]);
  const back = await client.callTool({ name: 'open_design', arguments: { projectId: 'e2e-mcp-autumn' } });
  assert.equal(back.isError, undefined, back.content[0].text);
});

test('an edit in the window is undone by the undo tool and redone by redo, the one step Ctrl+Z takes', async () => {
  const client = await httpClient();
  // A rectangle as the person's own change: the editor records it as one history step.
  await driver.execute(`
    const e = window.__pixmoraAutomation.editor;
    const c = e.operations.canvas();
    const Rect = Object.getPrototypeOf(c.clipPath).constructor;
    c.add(new Rect({ left: 100, top: 100, width: 200, height: 120, fill: '#cc3300', pxmId: 'person-rect', pxmName: 'Ruta' }));
    return true;`);
  await driver.waitFor("return window.__pixmoraAutomation.activeEditor().live.history().canUndo === true");
  const hasRect = () => driver.execute("return JSON.parse(window.__pixmoraAutomation.editor.serialise()).objects.some((o) => o.pxmId === 'person-rect')");
  assert.equal(await hasRect(), true);

  const undone = await client.callTool({ name: 'undo', arguments: {} });
  assert.equal(undone.isError, undefined, undone.content[0].text);
  const removed = undone.structuredContent.diff.pages[0].objects.find((o) => o.id === 'person-rect');
  assert.equal(removed.change, 'removed');
  assert.equal(undone.structuredContent.canRedo, true);
  assert.equal(await hasRect(), false);

  const redone = await client.callTool({ name: 'redo', arguments: {} });
  assert.equal(redone.structuredContent.diff.pages[0].objects.find((o) => o.id === 'person-rect').change, 'added');
  assert.equal(await hasRect(), true);

  // Ctrl+Z in the window takes the same one step back.
  await driver.execute("window.__pixmoraAutomation.editor.key('z', { ctrl: true, code: 'KeyZ' }); return true;");
  await driver.waitFor("return !JSON.parse(window.__pixmoraAutomation.editor.serialise()).objects.some((o) => o.pxmId === 'person-rect')");
  const again = await client.callTool({ name: 'redo', arguments: {} });
  assert.equal(again.structuredContent.redone, redone.structuredContent.redone);
});

test('a reload fails the pending call with its text and the runtime registers again', async () => {
  const client = await httpClient();
  // A save that never settles keeps open_design waiting to leave the open design.
  await driver.execute('window.__pixmoraAutomation.project.setUnsavedGuard(() => new Promise(() => {})); return true;');
  const pending = client.callTool({ name: 'open_design', arguments: { projectId: 'e2e-mcp-spring' } });
  await new Promise((r) => setTimeout(r, 1500));
  await driver.execute('location.reload(); return true;');
  const answer = await pending;
  assert.equal(answer.isError, true);
  assert.equal(answer.content[0].text, 'Pixmora reloaded its window before the tool finished. Read the design state before you retry.');
  await driver.waitFor("return document.documentElement.dataset.ready === '1' && !!window.__pixmoraAutomation");
  await runtimeReady();
  const again = await client.callTool({ name: 'get_design', arguments: {} });
  assert.equal(again.isError, undefined);
});
