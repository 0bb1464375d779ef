// The editing tools in the real application through a real MCP client: each
// call that succeeds changes the design the way its diff says, adds exactly one
// step to the history the person shares, and one undo (the tool, or Ctrl+Z in
// the window) brings the design back; each refusal changes nothing.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { png } from './png.mjs';
import { pdfLibFixtures } from './pdf-fixtures.mjs';
import { artifacts, freePort, startApp } from './mcp-helpers.mjs';

let app;
let driver;
let invoke;

const HOME = process.env.HOME;
const PHOTO = join(HOME, 'Pictures', 'strand.png');
const HIDDEN = join(HOME, '.cache', 'dold.png');

const textbox = (id, role, text, top, extra = {}) => ({
  type: 'Textbox', version: '7.4.0', originX: 'left', originY: 'top', left: 90, top, width: 900, fontSize: role === 'heading' ? 96 : 40,
  fontFamily: 'Schibsted Grotesk', fontWeight: role === 'heading' ? 700 : 400, fill: '#182026', pxmRole: role, pxmId: id, text, ...extra,
});

const fixture = () =>
  JSON.stringify({
    v: 2,
    id: 'e2e-edit',
    title: 'Redigering',
    kind: 'social',
    activePageId: 'p1',
    social: { caption: 'Hej', hashtags: [], altTexts: { p2: 'Andra sidan' } },
    pages: [1, 2, 3, 4].map((n) => ({
      id: `p${n}`,
      name: `Sida ${n}`,
      doc: { w: 1080, h: 1350 },
      adjust: {},
      canvas: JSON.stringify({
        version: '7.4.0',
        background: '#f6efe6',
        objects: [
          textbox(`heading-${n}`, 'heading', `Rubrik ${n}`, 160, { pxmTextFit: { min: 48, max: 96, height: 320 }, pxmMaxHeight: 320 }),
          textbox(`body-${n}`, 'body', `Brödtext ${n}`, 560),
          ...(n === 1
            ? [
                { type: 'Rect', version: '7.4.0', originX: 'left', originY: 'top', left: 90, top: 900, width: 400, height: 300, fill: '#d9c2a7', pxmId: 'box-1', pxmName: 'Ruta' },
                { type: 'Rect', version: '7.4.0', originX: 'left', originY: 'top', left: 540, top: 900, width: 450, height: 350, fill: '#cccccc',
                  pxmId: 'slot-1', pxmRole: 'image-placeholder', pxmImageSlot: 1 },
              ]
            : []),
        ],
      }),
    })),
  });

before(async () => {
  mkdirSync(join(HOME, 'Pictures'), { recursive: true });
  mkdirSync(join(HOME, '.cache'), { recursive: true });
  const picture = png(400, 300, (x, y) => [200, 120 + (y % 100), 60 + (x % 150)]);
  writeFileSync(PHOTO, picture);
  writeFileSync(HIDDEN, picture);
  app = await startApp({ port: await freePort() });
  ({ driver, invoke } = app);
  await invoke('save_project_local', { json: fixture(), id: 'e2e-edit' });
  await app.aiOn();
});

after(async () => {
  await app?.close();
});

const call = async (client, name, args) => {
  const answer = await client.callTool({ name, arguments: args });
  return { ...answer, text: answer.content?.[0]?.text ?? '' };
};

// What get_design shows of the pages, for comparing designs.
const pagesOf = async (client) => (await call(client, 'get_design', {})).structuredContent.pages;
const historyOf = async () =>
  driver.execute(`const s = window.__pixmoraAutomation.editor.state();
    return { live: s.historyIndex, design: window.__pixmoraAutomation.activeEditor().live.history() };`);

// The answered diff matches the page canvases read back.
function diffMatches(diff, before, after) {
  for (const page of diff.pages) {
    if (page.change === 'removed') {
      assert.ok(!after.some((p) => p.pageId === page.pageId), `page ${page.pageId} is gone`);
      continue;
    }
    const now = after.find((p) => p.pageId === page.pageId);
    assert.ok(now, `page ${page.pageId} is there`);
    assert.equal(now.page, page.page);
    if (page.change === 'added') continue;
    const old = before.find((p) => p.pageId === page.pageId);
    for (const o of page.objects ?? []) {
      const was = old.objects?.find((x) => x.id === o.id);
      const is = now.objects?.find((x) => x.id === o.id);
      if (o.change === 'added') assert.ok(is && !was, `${o.id} added`);
      if (o.change === 'removed') assert.ok(was && !is, `${o.id} removed`);
      if (o.change === 'changed') assert.notDeepEqual(is, was, `${o.id} changed`);
      if (o.text?.after !== undefined && is) assert.equal(is.text.replace(/\s+/g, ' ').trim().slice(0, 120), o.text.after.replace(/…$/, ''));
    }
  }
  const changedIds = new Set(diff.pages.map((p) => p.pageId));
  for (const p of after) {
    if (changedIds.has(p.pageId) || diff.order) continue;
    const old = before.find((x) => x.pageId === p.pageId);
    assert.deepEqual(p.content, old.content, `page ${p.pageId} untouched`);
  }
}

// Every editing tool: one call that succeeds (with what it must have done) and one refused with its text.
const CASES = [
  {
    tool: 'set_page_text',
    args: { page: 1, find: 'Brödtext', text: 'Ny brödtext' },
    check: (r, pages) => {
      assert.equal(r.previous, 'Brödtext 1');
      assert.equal(pages[0].objects.find((o) => o.id === 'body-1').text, 'Ny brödtext');
    },
    refused: [{ page: 1, find: 'Finns inte', text: 'x' }, 'No text on page 1 contains "Finns inte".'],
  },
  {
    tool: 'set_page_content',
    args: { page: 2, heading: 'Andra rubriken', name: 'Mitten' },
    check: (_r, pages) => {
      assert.equal(pages[1].content.heading, 'Andra rubriken');
      assert.equal(pages[1].name, 'Mitten');
    },
    refused: [{ page: 1, eyebrow: 'TIPS' }, 'Page 1 has no eyebrow text field.'],
  },
  {
    tool: 'write_copy',
    args: { pages: [{ page: 3, body: 'Tre' }, { page: 1, heading: 'Ett' }] },
    check: (r, pages) => {
      assert.deepEqual(r.pagesWritten, [1, 3]);
      assert.deepEqual([pages[0].content.heading, pages[2].content.body], ['Ett', 'Tre']);
    },
    refused: [{ pages: [{ page: 1, heading: 'A' }, { page: 1, body: 'B' }] }, 'Page 1 appears twice. Give each page once.'],
  },
  {
    tool: 'arrange_page_text',
    args: { page: 1, composition: 'lower' },
    check: (r, pages) => {
      assert.equal(r.composition, 'lower');
      assert.ok(pages[0].objects.find((o) => o.id === 'heading-1').y >= r.zone.y);
    },
    refused: [{ page: 9 }, 'Page 9 does not exist; the design has 4 pages (1–4).'],
  },
  {
    tool: 'add_object',
    args: { type: 'text', text: 'Ny rad', x: 90, y: 1100, page: 1 },
    check: (r, pages) => assert.equal(pages[0].objects.find((o) => o.id === r.objectId).text, 'Ny rad'),
    refused: [{ type: 'rect', width: 100 }, "type 'rect' needs width and height in px."],
  },
  {
    tool: 'add_object',
    args: { type: 'image', photo: { path: PHOTO }, width: 300, x: 0, y: 0, page: 1 },
    check: (r, pages) => assert.deepEqual(pages[0].objects.find((o) => o.id === r.objectId)?.width, 300),
    refused: [{ type: 'image', photo: { path: HIDDEN } }, `"${HIDDEN}" is outside the places Pixmora takes files from.`],
  },
  {
    tool: 'update_object',
    args: { objectId: 'box-1', width: 300, fill: '#aa3300', page: 1 },
    check: (_r, pages) => assert.deepEqual(pages[0].objects.find((o) => o.id === 'box-1').width, 300),
    refused: [{ objectId: 'ghost', x: 1, page: 1 }, 'Page 1 has no object with id "ghost".'],
  },
  {
    tool: 'move_object',
    args: { objectId: 'box-1', to: 'front', page: 1 },
    check: (r, pages) => {
      assert.equal(pages[0].objects.at(-1).id, 'box-1');
      assert.equal(r.layer, pages[0].objects.length);
    },
    refused: [{ objectId: 'box-1', to: 'front', page: 9 }, 'Page 9 does not exist; the design has 4 pages (1–4).'],
  },
  {
    tool: 'delete_object',
    args: { objectIds: ['box-1', 'body-1'], page: 1 },
    check: (_r, pages) => assert.deepEqual(pages[0].objects.map((o) => o.id), ['heading-1', 'slot-1']),
    refused: [{ objectIds: ['box-1', 'ghost'], page: 1 }, 'Page 1 has no object with id "ghost".'],
  },
  {
    tool: 'set_image',
    args: { photo: { path: PHOTO }, slot: 1, page: 1 },
    check: (r, pages) => {
      assert.deepEqual(r.pages, [1]);
      assert.equal(pages[0].objects.find((o) => o.id === 'slot-1').kind, 'image');
    },
    refused: [{ photo: { path: PHOTO }, slot: 3, page: 1 }, 'Page 1 has no photo slot 3. Its slots: [1].'],
  },
  {
    tool: 'reorder_pages',
    args: { page: 4, to: 1 },
    check: (r, pages) => {
      assert.deepEqual(r.order, [4, 1, 2, 3]);
      assert.deepEqual(pages.map((p) => p.pageId), ['p4', 'p1', 'p2', 'p3']);
    },
    refused: [{ order: [2, 1, 3] }, 'order must list every page 1–4 exactly once (got [2,1,3]).'],
  },
  {
    tool: 'duplicate_page',
    args: { page: 2, count: 2 },
    check: (r, pages) => {
      assert.deepEqual(pages.map((p) => p.name), ['Sida 1', 'Sida 2', 'Sida 2 kopia 1', 'Sida 2 kopia 2', 'Sida 3', 'Sida 4']);
      assert.deepEqual(r.newPages.map((p) => p.page), [3, 4]);
      assert.equal(pages[2].altText, undefined);
    },
    refused: [{ page: 9 }, 'Page 9 does not exist; the design has 4 pages (1–4).'],
  },
  {
    tool: 'delete_page',
    args: { pages: [2, 4] },
    check: (r, pages) => {
      assert.deepEqual(r.removed, [{ page: 2, name: 'Sida 2' }, { page: 4, name: 'Sida 4' }]);
      assert.deepEqual(pages.map((p) => p.pageId), ['p1', 'p3']);
    },
    refused: [{ pages: [1, 2, 3, 4] }, 'A design needs at least one page. Delete fewer pages.'],
  },
];

async function undoInWindow() {
  await driver.execute("window.__pixmoraAutomation.editor.key('z', { ctrl: true, code: 'KeyZ' }); return true;");
}

test('every editing tool: refused calls change nothing; a call is one undo step, taken back by the undo tool and by Ctrl+Z', async () => {
  const client = await app.httpClient();
  const opened = await call(client, 'open_design', { projectId: 'e2e-edit' });
  assert.equal(opened.isError, undefined, opened.text);
  await driver.waitFor("return window.__pixmoraAutomation.editor?.state().ready === true");
  const start = await pagesOf(client);

  for (const c of CASES) {
    const [refusedArgs, refusedText] = c.refused;
    const refused = await call(client, c.tool, refusedArgs);
    assert.equal(refused.isError, true, `${c.tool} refused`);
    assert.ok(refused.text.startsWith(refusedText), `${c.tool}: ${refused.text}`);
    assert.deepEqual(await pagesOf(client), start, `${c.tool}: a refusal changes nothing`);

    for (const undoWith of ['tool', 'window']) {
      const history = await historyOf();
      assert.equal(history.design.canUndo, false, `${c.tool}: nothing to undo before the call`);
      const answer = await call(client, c.tool, c.args);
      assert.equal(answer.isError, undefined, `${c.tool}: ${answer.text}`);
      const result = answer.structuredContent;
      assert.equal(result.changed, true, c.tool);
      assert.equal(result.undo, 'Call undo to revert this whole change (one step).');
      const after = await pagesOf(client);
      diffMatches(result.diff, start, after);
      c.check(result, after);

      if (undoWith === 'tool') {
        const undone = await call(client, 'undo', {});
        assert.equal(undone.isError, undefined, `${c.tool} undo: ${undone.text}`);
        assert.match(undone.structuredContent.undone, /^AI/, `${c.tool}: the step is the tool's`);
      } else {
        await undoInWindow();
        await driver.waitFor('return !window.__pixmoraAutomation.activeEditor().live.history().canUndo');
      }
      assert.deepEqual(await pagesOf(client), start, `${c.tool}: one undo (${undoWith}) restores the design`);
      assert.equal((await historyOf()).design.canUndo, false, `${c.tool}: exactly one step was added`);
    }
  }
});

test('an edit through pixmora-helper mcp is the same one step', async () => {
  const client = await app.stdioClient();
  // Page 2 as the editor keeps it once shown (text boxes measured).
  await driver.executeAsync('const done = arguments[arguments.length - 1]; window.__pixmoraAutomation.activeEditor().live.showPage(1).then(() => done(true));');
  const before = await pagesOf(client);
  const answer = await call(client, 'update_object', { objectId: 'heading-2', text: 'Via standard I/O', page: 2 });
  assert.equal(answer.isError, undefined, answer.text);
  const after = await pagesOf(client);
  assert.equal(after[1].objects.find((o) => o.id === 'heading-2').text, 'Via standard I/O');
  diffMatches(answer.structuredContent.diff, before, after);
  const undone = await call(client, 'undo', {});
  assert.equal(undone.structuredContent.undone, 'AI · ändring');
  assert.deepEqual(await pagesOf(client), before);
});

test('creating tools open a new design and leave the earlier one saved and unchanged; refusals open nothing', async () => {
  const client = await app.httpClient();
  const downloads = join(HOME, 'Downloads');
  const { post } = await pdfLibFixtures(downloads);
  const designId = async () => (await call(client, 'get_design', {})).structuredContent.designId;
  const openEarlier = async () => {
    const opened = await call(client, 'open_design', { projectId: 'e2e-edit' });
    assert.equal(opened.isError, undefined, opened.text);
    return pagesOf(client);
  };
  await openEarlier();
  // An edit the creating tool has to save before it leaves the design.
  const edited = await call(client, 'update_object', { objectId: 'heading-3', text: 'Sparas innan', page: 3 });
  assert.equal(edited.isError, undefined, edited.text);
  const earlier = await pagesOf(client);
  const builtIn = (await call(client, 'list_templates', { source: 'builtin' })).structuredContent.templates.find((t) => t.imageSlots > 0);

  const CREATING = [
    {
      tool: 'create_instagram_carousel',
      args: { text: 'Lugna morgnar\n\nStå upp tio minuter tidigare.\n\nDrick vatten först.', media: 'none', title: 'Morgnar' },
      refused: [{ text: Array.from({ length: 21 }, (_, i) => `Stycke ${i + 1}.`).join('\n\n') }, 'The text makes 21 pages;'],
      check: (r) => assert.deepEqual([r.title, r.pageCount, r.style], ['Morgnar', 3, 'magazine']),
      sheet: 'mcp-carousel-sheet.png',
    },
    {
      tool: 'create_from_template',
      args: { templateId: builtIn.id, photos: [{ path: PHOTO }] },
      refused: [{ templateId: 'magazine' }, '"magazine" is a carousel composition.'],
      check: (r) => assert.equal(r.photosPlaced, 1),
      sheet: 'mcp-template-sheet.png',
    },
    {
      tool: 'import_pdf_design',
      args: { path: post },
      refused: [{ path: '~/Downloads/design.pdf' }, '"~/Downloads/design.pdf" is not an absolute path.'],
      check: async (r) => {
        assert.equal(r.pageCount, 2);
        const pages = await pagesOf(client);
        const texts = pages[0].objects.filter((o) => o.kind === 'text').map((o) => o.text);
        assert.ok(texts.some((t) => t.includes('Höstens nyheter')), `editable text: ${JSON.stringify(texts)}`);
      },
      sheet: 'mcp-pdf-sheet.png',
    },
  ];

  for (const c of CREATING) {
    const [refusedArgs, refusedText] = c.refused;
    const before = await designId();
    const refused = await call(client, c.tool, refusedArgs);
    assert.equal(refused.isError, true, c.tool);
    assert.ok(refused.text.startsWith(refusedText), `${c.tool}: ${refused.text}`);
    assert.equal(await designId(), before, `${c.tool}: a refusal opens nothing`);

    const answer = await call(client, c.tool, c.args);
    assert.equal(answer.isError, undefined, `${c.tool}: ${answer.text}`);
    const result = answer.structuredContent;
    assert.equal(await designId(), result.designId, `${c.tool}: the new design is open`);
    await c.check(result);
    const image = answer.content.find((part) => part.type === 'image');
    const file = join(artifacts, c.sheet);
    writeFileSync(file, Buffer.from(image.data, 'base64'));
    execFileSync('pngcheck', ['-q', file]);

    assert.deepEqual(await openEarlier(), earlier, `${c.tool}: the earlier design was saved and is unchanged`);
  }

  const listed = await call(client, 'list_templates', { purpose: 'story' });
  assert.ok(listed.structuredContent.count > 0);
  assert.ok(listed.structuredContent.templates.every((t) => t.purpose === 'story'));
  const wrong = await call(client, 'list_templates', { source: 'elsewhere' });
  assert.match(wrong.text, /^Invalid arguments for list_templates: arguments\.source must be one of /);
  // Template ids are English, so the word finds them whatever the language.
  const found = await call(client, 'find_templates', { query: 'quote', limit: 3 });
  assert.equal(found.isError, undefined, found.text);
  assert.ok(found.structuredContent.templates.length > 0);
  assert.equal(found.content.filter((part) => part.type === 'image').length, found.structuredContent.templates.length);
  const tooMany = await call(client, 'find_templates', { limit: 99 });
  assert.equal(tooMany.text, 'Invalid arguments for find_templates: arguments.limit must be ≤ 24; got 99.');
});
