// The post and publishing tools in the real application through a real MCP
// client, against the fake Kestro program: drafts go at once and update their
// earlier draft; scheduling and publishing wait for the person's approval in
// the dialog or, when they allow it, in the chat, and Kestro sees one send.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { INVOKE } from './webdriver.mjs';
import { SETTLED } from './editor-helpers.mjs';
import { fakeControl, fakeKestroEnv, registerBrowser, startFakeKestro, stopFakeKestro } from './kestro-helpers.mjs';
import { artifacts, binary, freePort, startApp } from './mcp-helpers.mjs';

const ACCOUNT = 'a1b2c3d4-0000-4000-8000-000000000001';
const DRAFTS = '/api/integrations/pixmora/v1/social-drafts';
const PROJECT = 'e2e-mcp-publish';
let fake;
let app;
let client;

const page = (n, colour) => ({
  id: `p${n}`,
  name: `Sida ${n}`,
  doc: { w: 1080, h: n === 2 ? 1080 : 1350 },
  adjust: {},
  canvas: JSON.stringify({
    version: '7.4.0',
    background: colour,
    objects: [
      { type: 'Textbox', version: '7.4.0', originX: 'left', originY: 'top', left: 90, top: 300, width: 900, fontSize: 96,
        fontFamily: 'Schibsted Grotesk', fontWeight: 700, fill: '#ffffff', pxmRole: 'heading', pxmId: `heading-${n}`, text: `Sommar ${n}` },
    ],
  }),
});

const design = () =>
  JSON.stringify({ v: 2, id: PROJECT, title: 'Sommarkampanj', kind: 'social', activePageId: 'p1', pages: [page(1, '#c8553d'), page(2, '#2d6a4f'), page(3, '#264653')] });

async function startSignedIn(language) {
  const started = await startApp({ port: await freePort(), env: { ...fakeKestroEnv(fake), PIXMORA_LANG: language } });
  const login = await started.driver.executeAsync(INVOKE, ['ks_login', { locale: language }]);
  assert.equal(login.ok, true, JSON.stringify(login.body));
  await started.driver.execute('window.__pixmoraAutomation.store.getState().setAccount(arguments[0]);', [login.body]);
  await started.invoke('mcp_set_allow_chat_publish', { allowed: false });
  await started.invoke('save_project_local', { json: design(), id: PROJECT });
  await started.aiOn();
  const http = await started.httpClient();
  const opened = await http.callTool({ name: 'open_design', arguments: { projectId: PROJECT } });
  assert.equal(opened.isError, undefined, JSON.stringify(opened.content));
  return { started, http };
}

before(async () => {
  fake = await startFakeKestro(binary);
  registerBrowser();
  ({ started: app, http: client } = await startSignedIn('en'));
});

after(async () => {
  await app?.close();
  stopFakeKestro(fake);
});

const call = async (name, args = {}, using = client) => {
  // As long as the page may take for one call, not the client's default minute.
  const r = await using.callTool({ name, arguments: args }, undefined, { timeout: 175_000 });
  return { error: r.isError ? r.content[0].text : undefined, result: r.structuredContent ?? {}, images: r.content.slice(1) };
};

const record = () => fakeControl(fake, 'social/drafts?workspace=ws-1');
const dialog = (driver = app.driver) =>
  driver.execute(`const d = document.querySelector('[data-dialog="ai-confirm"]');
    return d ? { phase: d.dataset.phase, title: d.querySelector('#ai-confirm-title').textContent, foot: d.querySelector('.ai-confirm-foot')?.textContent ?? null,
      result: d.querySelector('.ai-confirm-result')?.textContent ?? null, images: d.querySelectorAll('.ai-confirm-strip img').length } : null;`);
const press = (selector, driver = app.driver) => driver.execute(`document.querySelector(arguments[0]).click(); return true;`, [selector]);
const until = async (what, check, ms = 30_000) => {
  const end = Date.now() + ms;
  for (;;) {
    const value = await check();
    if (value) return value;
    assert.ok(Date.now() < end, `timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 200));
  }
};

async function shot(driver, name, theme) {
  await driver.execute(`window.__pixmoraAutomation.store.getState().setTheme('${theme}')`);
  await driver.executeAsync(SETTLED);
  writeFileSync(join(artifacts, name), await driver.screenshot());
}

// Each tool once refused and once answering; the refusals change nothing.
const TABLE = [
  ['suggest_caption', { mode: 'shorten' }, /^mode 'shorten' works on the design's caption/, { mode: 'generate', language: 'en' }, (r) => r.saved === false && /^All about/.test(r.suggestion.caption)],
  ['set_social_post', { altTexts: [{ page: 9, text: 'Nio' }] }, /^Page 9 does not exist; the design has 3 pages/, { caption: 'Sommar på kajen', hashtags: ['#Sommar', 'sommar', 'kaffe'] },
    (r) => r.changed === true && r.post.postText === 'Sommar på kajen\n\n#Sommar #kaffe'],
  ['get_social_post', { page: 1 }, /^Invalid arguments for get_social_post/, {}, (r) => r.hashtagCount === 2 && r.pages.length === 3],
  ['get_best_times', { account: 'nobody' }, /^No connected Instagram account matches "nobody"/, {}, (r) => r.status === 'ok' && r.slots.length === 3 && r.slots[0].next],
  ['publish_to_quarn', { action: 'draft', confirmed: true }, /^Drafts need no confirmation/, { action: 'draft' }, (r) => r.status === 'draft' && !!r.postId],
  ['get_publish_status', { contentHash: '0'.repeat(32) }, /^No preview with that contentHash is known/, null, (r) => r.status === 'draft'],
  ['get_plan', { account: 'nobody' }, /^No connected Instagram account matches "nobody"/, {},
    (r) => r.status === 'ok' && r.metaData.access === 'granted' && r.posts.some((p) => p.state === 'draft' && p.source === 'this_device') && r.recentInstagramPosts.length > 0],
  ['get_post_results', { postIds: ['not a post'] }, /^Invalid arguments for get_post_results: arguments\.postIds\[0\] has the wrong format/, (id) => ({ postIds: [id] }),
    (r) => r.status === 'ok' && r.results[0].error === 'The post is not published yet, so it has no results.'],
];

test('the post and publishing tools answer and refuse, a second draft of the same pages updates the first', async () => {
  let draftId;
  for (const [name, refused, text, args, ok] of TABLE) {
    const before = await call('get_design');
    const refusal = await call(name, refused);
    assert.match(refusal.error ?? '', text, name);
    assert.deepEqual((await call('get_design')).result.pages, before.result.pages, `${name} changed nothing`);
    const answer = await call(name, typeof args === 'function' ? args(draftId) : args ?? { postId: draftId });
    assert.equal(answer.error, undefined, `${name}: ${answer.error}`);
    assert.ok(ok(answer.result), `${name}: ${JSON.stringify(answer.result).slice(0, 400)}`);
    if (name === 'publish_to_quarn') draftId = answer.result.postId;
  }
  const first = await record();
  assert.equal(first.drafts.filter((d) => d.id === draftId).length, 1, 'one draft in Kestro');
  await call('set_social_post', { caption: 'Sommar på kajen i kväll' });
  const second = await call('publish_to_quarn', { action: 'draft' });
  assert.equal(second.error, undefined, second.error);
  assert.equal(second.result.postId, draftId, 'the same draft');
  assert.equal(second.result.updated, true);
  const after = await record();
  assert.equal(after.drafts.length, first.drafts.length, 'no second draft');
  assert.equal(after.drafts.find((d) => d.id === draftId).caption.startsWith('Sommar på kajen i kväll'), true);
  assert.equal(after.delivery_posts, 0);

  // Once Kestro has published it, the plan shows it published and its results are read.
  await fakeControl(fake, 'social/delivery', { id: draftId, status: 'published' });
  const plan = await call('get_plan');
  assert.equal(plan.result.posts.find((p) => p.postId === draftId)?.state, 'published', JSON.stringify(plan.result.posts));
  const results = await call('get_post_results');
  assert.equal(results.error, undefined, results.error);
  const own = results.result.results.find((r) => r.postId === draftId);
  assert.deepEqual({ ...own, publishedAt: typeof own?.publishedAt, updatedAt: typeof own?.updatedAt },
    { postId: draftId, title: 'Sommarkampanj', publishedAt: 'string', reach: 1200, likes: 87, comments: 9, saves: 14, shares: 5, plays: null, updatedAt: 'string', bestSoFar: false });
});

test('a schedule waits for the person: chat approval off refuses, on sends once, an edit asks again', async () => {
  const when = new Date(Date.now() + 3 * 86_400_000).toISOString();
  const preview = await call('publish_to_quarn', { action: 'schedule', account: ACCOUNT, scheduledAt: when });
  assert.equal(preview.error, undefined, preview.error);
  assert.equal(preview.result.status, 'needs_confirmation');
  assert.equal(preview.result.chatApproval, false);
  assert.equal(preview.images.length, 1, 'a contact sheet of the previews');
  const hash = preview.result.contentHash;
  const shown = await until('the dialog', () => dialog());
  assert.equal(shown.title, 'Schedule this?');
  assert.equal(shown.images, 3);
  assert.equal(shown.foot, 'Approval in the chat is off, so you approve here.');
  for (const theme of ['light', 'dark']) await shot(app.driver, `mcp-approval-asking-en-${theme}.png`, theme);

  const refused = await call('publish_to_quarn', { action: 'schedule', account: ACCOUNT, scheduledAt: when, confirmed: true, contentHash: hash });
  assert.match(refused.error ?? '', /^Approval in chat is turned off in Pixmora/);
  assert.equal(refused.result.chatApproval, false);
  assert.equal((await record()).delivery_posts, 0, 'no delivery');

  await app.invoke('mcp_set_allow_chat_publish', { allowed: true });
  await until('the chat-approval foot line', async () => (await dialog())?.foot?.startsWith('You can also say yes in the chat'));
  const sent = await call('publish_to_quarn', { action: 'schedule', account: ACCOUNT, scheduledAt: when, confirmed: true, contentHash: hash });
  assert.equal(sent.error, undefined, sent.error);
  assert.equal(sent.result.status, 'scheduled');
  assert.equal((await record()).delivery_posts, 1, 'exactly one delivery');
  await until('the dialog to close', async () => (await dialog()) === null);
  const status = await call('get_publish_status', { contentHash: hash });
  assert.equal(status.result.postId, sent.result.postId);

  const later = new Date(Date.now() + 4 * 86_400_000).toISOString();
  const again = await call('publish_to_quarn', { action: 'schedule', account: ACCOUNT, scheduledAt: later });
  await call('set_social_post', { caption: 'Ändrad efter förhandsvisningen' });
  const changed = await call('publish_to_quarn', { action: 'schedule', account: ACCOUNT, scheduledAt: later, confirmed: true, contentHash: again.result.contentHash });
  assert.equal(changed.result.reason, 'content_changed');
  await until('the dialog to close', async () => (await dialog()) === null);
  assert.equal((await record()).delivery_posts, 1, 'still one delivery');
});

test("the dialog's Publish while the agent confirms makes one delivery and one post id", async () => {
  const preview = await call('publish_to_quarn', { action: 'publish', account: ACCOUNT });
  const hash = preview.result.contentHash;
  await until('the dialog', () => dialog());
  const deliveries = (await record()).delivery_posts;
  // Kestro holds its answer, so the agent's call arrives while the dialog's send is on its way.
  await fakeControl(fake, 'fault', { method: 'POST', path: `${DRAFTS}/{}/delivery`, hold_ms: 3_000, times: 1 });
  await press('.ai-confirm .btn.primary');
  await until('sending', async () => (await dialog())?.phase === 'sending');
  const confirmed = await call('publish_to_quarn', { action: 'publish', account: ACCOUNT, confirmed: true, contentHash: hash });
  assert.equal(confirmed.error, undefined, confirmed.error);
  // Done, or withdrawn by the agent's call once the send is over; never left sending.
  await until('the send to settle', async () => {
    const d = await dialog();
    return d === null || d.phase === 'done';
  });
  if (await dialog()) await press('.ai-confirm .btn.primary');
  assert.equal((await record()).delivery_posts, deliveries + 1, 'one delivery');
  const status = await call('get_publish_status', { contentHash: hash });
  assert.equal(status.result.postId, confirmed.result.postId, 'one post id for both');
});

test('the dialog alone sends: Sending, then Done with the status line', async () => {
  await call('set_social_post', { caption: 'Bara från dialogen' });
  const when = new Date(Date.now() + 5 * 86_400_000).toISOString();
  const preview = await call('publish_to_quarn', { action: 'schedule', account: ACCOUNT, scheduledAt: when });
  await until('the dialog', () => dialog());
  const deliveries = (await record()).delivery_posts;
  await fakeControl(fake, 'fault', { method: 'POST', path: `${DRAFTS}/{}/delivery`, hold_ms: 4_000, times: 1 });
  await press('.ai-confirm .btn.primary');
  await until('sending', async () => (await dialog())?.phase === 'sending');
  for (const theme of ['light', 'dark']) await shot(app.driver, `mcp-approval-sending-en-${theme}.png`, theme);
  const done = await until('done', async () => {
    const d = await dialog();
    return d?.phase === 'done' ? d : null;
  });
  assert.ok(done.result);
  for (const theme of ['light', 'dark']) await shot(app.driver, `mcp-approval-done-en-${theme}.png`, theme);
  await press('.ai-confirm .btn.primary');
  await until('the dialog to close', async () => (await dialog()) === null);
  assert.equal((await record()).delivery_posts, deliveries + 1, 'one delivery');
  const status = await call('get_publish_status', { contentHash: preview.result.contentHash });
  assert.equal(status.result.status, 'scheduled');
});

test('a failed send in the dialog says so, and the dialog reads in Swedish', async () => {
  const failed = async (driver, http, language) => {
    await fakeControl(fake, 'fault', { method: 'POST', path: `${DRAFTS}/{}/delivery`, status: 422, body: '{"error":"invalid_delivery_request"}', times: 1 });
    const preview = await call('publish_to_quarn', { action: 'publish', account: ACCOUNT }, http);
    assert.equal(preview.error, undefined, preview.error);
    await until('the dialog', () => dialog(driver));
    if (language === 'sv') for (const theme of ['light', 'dark']) await shot(driver, `mcp-approval-asking-sv-${theme}.png`, theme);
    await press('.ai-confirm .btn.primary', driver);
    await until('failed', async () => (await dialog(driver))?.phase === 'failed', 60_000);
    for (const theme of ['light', 'dark']) await shot(driver, `mcp-approval-failed-${language}-${theme}.png`, theme);
    await press('.ai-confirm-decline', driver);
    const status = await call('get_publish_status', { contentHash: preview.result.contentHash }, http);
    assert.equal(status.result.status, 'declined');
  };
  await failed(app.driver, client, 'en');
  await app.close();
  app = null;
  const sv = await startSignedIn('sv');
  app = sv.started;
  await failed(app.driver, sv.http, 'sv');
});
