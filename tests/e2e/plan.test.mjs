// The plan and the publications list in the real application with the fake
// Kestro program: two scheduled posts and one published post sent by this
// device show on the grid and in the week strip, a published post shows its
// results, the two scheduled posts swap times (the fake moves both in Kestro),
// and the publications panel lists every job. Screenshots of the plan and the
// list in both themes and languages.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { Driver, INVOKE } from './webdriver.mjs';
import { fakeControl, fakeKestroEnv, fakeRequests, registerBrowser, startFakeKestro, stopFakeKestro, unlockKeyring } from './kestro-helpers.mjs';
import { SELECTS_WITHOUT_CHEVRON } from './look-helpers.mjs';

const binary = process.env.PIXMORA_BINARY;
const artifacts = process.env.PIXMORA_E2E_ARTIFACTS;
const ACCOUNT = 'a1b2c3d4-0000-4000-8000-000000000001';
const H = 3_600_000;
let driver = null;
let fake = null;

before(async () => {
  fake = await startFakeKestro(binary);
  registerBrowser();
  unlockKeyring();
});

after(async () => {
  await driver?.close().catch(() => {});
  stopFakeKestro(fake);
});

async function start(lang, env = {}) {
  await driver?.close().catch(() => {});
  driver = await Driver.start({ ...process.env, ...fakeKestroEnv(fake), PIXMORA_LANG: lang, ...env });
  await driver.newSession(binary, ['--automation']);
  await driver.waitFor("return document.documentElement.dataset.ready === '1' && !!window.__pixmoraAutomation");
}

async function signIn() {
  const login = await driver.executeAsync(INVOKE, ['ks_login', { locale: 'en' }]);
  assert.equal(login.ok, true, JSON.stringify(login.body));
  const status = await driver.executeAsync(INVOKE, ['ks_account', { refresh: false }]);
  await driver.execute('window.__pixmoraAutomation.store.getState().setAccount(arguments[0]); return true;', [status.body]);
  await driver.waitFor("const s = window.__pixmoraAutomation.store.getState(); return s.ksConnected === true && s.ksWorkspaceId === 'ws-1'");
}

async function inPage(body, args = []) {
  const out = await driver.executeAsync(
    `const done = arguments[arguments.length - 1];
     const args = Array.from(arguments).slice(0, -1);
     (async () => { const A = window.__pixmoraAutomation; const jobs = await A.publications(); const pub = await A.publishing(); ${body} })()
       .then((value) => done({ value }), (e) => done({ error: String(e && e.message || e) }));`,
    args,
  );
  if (out.error) throw new Error(out.error);
  return out.value;
}

function design(id, title, colour) {
  const objects = [{ type: 'Rect', version: '7.4.0', originX: 'left', originY: 'top', left: 80, top: 80, width: 920, height: 1190, fill: colour }];
  const page = { id: `${id}-p1`, name: 'p1', doc: { w: 1080, h: 1350 }, canvas: JSON.stringify({ version: '7.4.0', objects, background: '#ffffff' }) };
  return JSON.stringify({ v: 2, id, title, kind: 'social', activePageId: page.id, pages: [page] });
}

// Prepares a one-page design and queues a job for it; answers the job id.
const QUEUE = `
  const [docJson, action, scheduledAt, accountId] = args;
  const doc = A.project.parseDesignDocument(docJson);
  const prepared = await pub.prepareDelivery({ kind: 'document', document: doc }, { caption: doc.title + ' #plan' }, { accountId, scheduledAt });
  if (prepared.blockers.length) throw new Error(JSON.stringify(prepared.blockers));
  const job = jobs.newPublicationJob({ prepared, action, workspace: 'ws-1', workspaceName: 'Sommarcaféet', accountId, accountName: 'sommarcafe',
    scheduledAt, contentHash: prepared.contentHash });
  if (!(await jobs.usePublications.getState().enqueue(job))) throw new Error('the job was not stored');
  return job.id;`;

async function waitForStatus(id, status, timeoutMs = 90_000) {
  const until = Date.now() + timeoutMs;
  for (;;) {
    const job = await inPage('return jobs.usePublications.getState().jobs.find((j) => j.id === args[0]) ?? null;', [id]);
    if (job?.status === status) return job;
    assert.ok(Date.now() < until, `${id} did not reach ${status}: ${JSON.stringify(job && { status: job.status, error: job.error })}`);
    await new Promise((resolve) => setTimeout(resolve, 500));
  }
}

const text = (selector) => driver.execute('return document.querySelector(arguments[0])?.textContent ?? null', [selector]);
const click = (selector) => driver.execute('const el = document.querySelector(arguments[0]); if (!el) return false; el.click(); return true;', [selector]);
const clickText = (selector, words) =>
  driver.execute('const el = [...document.querySelectorAll(arguments[0])].find((e) => e.textContent.trim() === arguments[1]); if (!el) return false; el.click(); return true;', [selector, words]);

async function shot(name, theme) {
  await driver.execute(`window.__pixmoraAutomation.store.getState().setTheme('${theme}'); return true;`);
  await driver.executeAsync('const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(() => done(true), 200)));');
  writeFileSync(join(artifacts, name), await driver.screenshot());
}

test('the plan shows scheduled and published posts with results, swaps two times, and the list shows the jobs', async () => {
  await start('en');
  await signIn();
  const now = Date.now();
  const earlyAt = new Date(now + 26 * H).toISOString();
  const lateAt = new Date(now + 50 * H).toISOString();
  const early = await inPage(QUEUE, [design('plan-early', 'Early bird', '#dd8833'), 'schedule', earlyAt, ACCOUNT]);
  const late = await inPage(QUEUE, [design('plan-late', 'Late night', '#334488'), 'schedule', lateAt, ACCOUNT]);
  const now2 = await inPage(QUEUE, [design('plan-now', 'Out now', '#22aa66'), 'publish', null, ACCOUNT]);
  const earlyJob = await waitForStatus(early, 'scheduled');
  await waitForStatus(late, 'scheduled');
  const published = await waitForStatus(now2, 'published', 120_000);
  assert.ok(earlyJob.postId && published.postId);

  await driver.execute("window.__pixmoraAutomation.store.getState().setView('plan'); return true;");
  await driver.waitFor("return document.querySelectorAll('.plan-grid .plan-tile.section-scheduled').length === 2", { timeoutMs: 30_000 });
  // The published post sits with the account's other posts; its results come from the fake (reach 1200).
  await driver.waitFor(`return !!document.querySelector('.plan-tile[data-plan-key="job:${now2}"] .chip-reach')`, { timeoutMs: 30_000 });
  assert.equal(await text(`.plan-tile[data-plan-key="job:${now2}"] .chip-reach`), '1,200 reached');
  assert.match(await text('.plan-profile'), /^@\S+.* out · 2 scheduled$/);
  // The week strip shows both scheduled posts in their days, with good times beside them.
  await driver.waitFor("return document.querySelectorAll('.plan-day-post').length === 2 && document.querySelectorAll('.plan-day-slot').length > 0", { timeoutMs: 20_000 });

  await click(`.plan-tile[data-plan-key="job:${now2}"]`);
  await driver.waitFor("return /Reach/.test(document.querySelector('.pr-grid')?.textContent ?? '')", { timeoutMs: 20_000 });
  await shot('plan-en-light.png', 'light');
  await shot('plan-en-dark.png', 'dark');

  // Swap: choose the early post, "Swap time with …", then the late one, and approve.
  await click(`.plan-tile[data-plan-key="job:${early}"]`);
  assert.equal(await clickText('.plan-card-actions button', 'Swap time with …'), true);
  await click(`.plan-tile[data-plan-key="job:${late}"]`);
  await driver.waitFor("return /Swap times\\?/.test(document.querySelector('.plan-sheet')?.textContent ?? '')");
  assert.equal(await clickText('.plan-sheet button', 'Approve new times'), true);
  await driver.waitFor("return /New times approved/.test(document.querySelector('.plan-sheet')?.textContent ?? '')", { timeoutMs: 30_000 });
  const requests = await fakeRequests(fake);
  const moves = requests.filter((r) => /^POST \/api\/integrations\/pixmora\/v1\/social-drafts\/[^/]+\/delivery\/reschedule$/.test(r));
  assert.equal(moves.length, 2, requests.slice(-12).join('\n'));
  const times = await inPage('return args.map((id) => jobs.usePublications.getState().jobs.find((j) => j.id === id)?.scheduledAt);', [early, late]);
  assert.deepEqual(times, [lateAt, earlyAt]);
  assert.equal(await clickText('.plan-sheet button', 'Done'), true);

  // The publications list: the three jobs, newest first, with their states.
  assert.equal(await click('.pub-at-rail .pub-trigger'), true);
  await driver.waitFor("return document.querySelectorAll('.pub-panel .pub-list > li').length >= 3");
  const keys = await driver.execute("return [...document.querySelectorAll('.pub-panel .pub-list > li')].map((li) => [li.dataset.pubKey, li.className])");
  for (const id of [early, late, now2]) assert.ok(keys.some(([key]) => key === `job:${id}`), `${id} in ${JSON.stringify(keys)}`);
  assert.ok(keys.some(([key, cls]) => key === `job:${now2}` && /status-published/.test(cls)));
  await driver.waitFor(`return /reach/.test(document.querySelector('[data-pub-key="job:${now2}"] .pr-line')?.textContent ?? '')`, { timeoutMs: 20_000 });
  await shot('publications-en-light.png', 'light');
  await shot('publications-en-dark.png', 'dark');

});

test('the plan and the list read in Swedish', async () => {
  await start('sv');
  await signIn();
  await driver.execute("window.__pixmoraAutomation.store.getState().setView('plan'); return true;");
  await driver.waitFor("return document.querySelectorAll('.plan-grid .plan-tile.section-scheduled').length === 2", { timeoutMs: 30_000 });
  assert.match(await text('.plan-head h1'), /Planera/);
  await shot('plan-sv-light.png', 'light');
  await shot('plan-sv-dark.png', 'dark');
  assert.equal(await click('.pub-at-rail .pub-trigger'), true);
  await driver.waitFor("return document.querySelectorAll('.pub-panel .pub-list > li').length >= 3");
  assert.match(await text('.pub-panel h2'), /Publiceringar/);
  await shot('publications-sv-light.png', 'light');
  await shot('publications-sv-dark.png', 'dark');
});

test('a series of three saved designs becomes three scheduled jobs with one series id', async () => {
  await start('en');
  await signIn();
  const dir = (await driver.executeAsync(INVOKE, ['app_projects_dir', {}])).body;
  const titles = ['Serie ett', 'Serie två', 'Serie tre'];
  for (const [i, title] of titles.entries()) {
    const r = await driver.executeAsync(INVOKE, ['save_project', { json: design(`series-${i}`, title, ['#aa2222', '#22aa22', '#2222aa'][i]), path: join(dir, `series-${i}.pixmora`) }]);
    assert.equal(r.ok, true, JSON.stringify(r.body));
  }
  // The saved designs show on the plan as designs without a time.
  await driver.execute("window.__pixmoraAutomation.store.getState().setView('plan'); return true;");
  await driver.waitFor("return document.querySelectorAll('.plan-tile.state-local').length === 3", { timeoutMs: 30_000 });

  await driver.execute('window.__pixmoraAutomation.publications().then((m) => m.usePublications.getState().setSeriesOpen(true)); return true;');
  await driver.waitFor("return document.querySelectorAll('.series-design').length >= 3", { timeoutMs: 20_000 });
  for (let i = 2; i >= 0; i--) assert.equal(await click(`.series-design[data-design-id="series-${i}"]`), true);
  await driver.waitFor("return document.querySelectorAll('.series-design.chosen').length === 3 && !!document.querySelector('.series-sheet input[name=series-account]:checked')");
  await shot('series-pick-en-light.png', 'light');
  // The account's handle and its workspace stand apart (the handle ran under the workspace name), the pace chooser
  // has its chevron.
  const account = await driver.execute(`const name = document.querySelector('.series-sheet .fs-account-name');
    const range = document.createRange();
    range.selectNodeContents(name);
    return { name: name.textContent, gap: Math.round(name.nextElementSibling.getBoundingClientRect().left - range.getBoundingClientRect().right) };`);
  assert.ok(account.gap >= 0, JSON.stringify(account));
  assert.deepEqual(await driver.execute(SELECTS_WITHOUT_CHEVRON, ['.series-sheet']), []);
  assert.equal(await clickText('.series-sheet .fs-footer button', 'Review 3 posts'), true);
  await driver.waitFor("return document.querySelectorAll('.series-item').length === 3 && !document.querySelector('.series-progress')", { timeoutMs: 90_000 });
  await shot('series-review-en-light.png', 'light');
  await shot('series-review-en-dark.png', 'dark');
  assert.equal(await clickText('.series-sheet .fs-footer button', 'Approve 3 posts'), true);
  await driver.waitFor("return document.querySelector('.series-sheet')?.dataset.step === 'done'");
  const series = await inPage("return jobs.usePublications.getState().jobs.filter((j) => j.seriesId).map((j) => ({ id: j.id, seriesId: j.seriesId, action: j.action, title: j.title, at: j.scheduledAt }));");
  assert.equal(series.length, 3, JSON.stringify(series));
  assert.equal(new Set(series.map((j) => j.seriesId)).size, 1);
  assert.deepEqual(series.map((j) => j.action), ['schedule', 'schedule', 'schedule']);
  // In the order chosen, one a day.
  const order = [...series].sort((a, b) => Date.parse(a.at) - Date.parse(b.at)).map((j) => j.title);
  assert.deepEqual(order, ['Serie tre', 'Serie två', 'Serie ett']);
  for (const j of series) await waitForStatus(j.id, 'scheduled');
  await driver.waitFor("return /3 posts are scheduled/.test(document.querySelector('.series-sheet')?.textContent ?? '')", { timeoutMs: 30_000 });
  await shot('series-done-en-light.png', 'light');
});

// A draft sent for approval by this device (an editor's): answers the job id.
const FOR_APPROVAL = `
  const [docJson] = args;
  const doc = A.project.parseDesignDocument(docJson);
  const prepared = await pub.prepareDelivery({ kind: 'document', document: doc }, { caption: doc.title + ' #review' }, { accountId: null });
  if (prepared.blockers.length) throw new Error(JSON.stringify(prepared.blockers));
  const job = { ...jobs.newPublicationJob({ prepared, action: 'draft', workspace: 'ws-1', workspaceName: 'Sommarcaféet', accountId: null,
    accountName: 'Sommarcaféet', scheduledAt: null, contentHash: prepared.contentHash }), forApproval: true };
  if (!(await jobs.usePublications.getState().enqueue(job))) throw new Error('the job was not stored');
  return job.id;`;

test('an editor sends posts for approval; an owner approves one, and one changed in Kestro before sending is not published', async () => {
  // The editor works in a data folder of their own, with the role "editor" in the workspace.
  await fakeControl(fake, 'role', { workspace: 'ws-1', role: 'editor' });
  const editorData = join(process.env.HOME, 'editor-data');
  mkdirSync(editorData, { recursive: true });
  const ownData = process.env.XDG_DATA_HOME;
  process.env.XDG_DATA_HOME = editorData;
  registerBrowser();
  process.env.XDG_DATA_HOME = ownData;
  await start('en', { XDG_DATA_HOME: editorData });
  await signIn();
  const sent = [];
  for (const [id, title] of [['appr-ok', 'Approve me'], ['appr-changed', 'Changed later']]) {
    const jobId = await inPage(FOR_APPROVAL, [design(id, title, '#884422')]);
    sent.push((await waitForStatus(jobId, 'draft')).postId);
  }
  const before = await fakeControl(fake, 'social/drafts?workspace=ws-1');
  for (const id of sent) assert.equal(before.drafts.find((d) => d.id === id)?.status, 'review');

  // The owner, in the usual data folder.
  await fakeControl(fake, 'role', { workspace: 'ws-1', role: 'owner' });
  await start('en');
  await signIn();
  assert.equal(await click('.pub-at-rail .pub-trigger'), true);
  await driver.waitFor("return document.querySelectorAll('.pub-review li').length === 2", { timeoutMs: 20_000 });
  // Someone changes the second post in Kestro after the owner's list was loaded.
  const patch = await driver.executeAsync(INVOKE, ['ks_update_social_draft', { id: sent[1], workspace: 'ws-1', patch: { expected_content: {}, caption: 'Changed in Zovidi' } }]);
  assert.equal(patch.ok, true, JSON.stringify(patch.body));

  const review = async (title) => {
    if (!(await driver.execute("return !!document.querySelector('.pub-panel')"))) await click('.pub-at-rail .pub-trigger');
    await driver.waitFor("return document.querySelectorAll('.pub-review li').length > 0");
    assert.equal(
      await driver.execute("const li = [...document.querySelectorAll('.pub-review li')].find((l) => l.textContent.includes(arguments[0])); li?.querySelector('button').click(); return !!li;", [title]),
      true,
    );
    await driver.waitFor("return !!document.querySelector('.approval-sheet input[name=approval-account]:checked')", { timeoutMs: 20_000 });
  };
  await review('Approve me');
  await shot('approval-en-light.png', 'light');
  await shot('approval-en-dark.png', 'dark');
  assert.equal(await clickText('.approval-sheet .fs-footer button', 'Approve and publish now'), true);
  await driver.waitFor("return !document.querySelector('.approval-sheet')");
  const approved = await inPage("return jobs.usePublications.getState().jobs.find((j) => j.remote && j.remote.draftId === args[0])?.id;", [sent[0]]);
  await waitForStatus(approved, 'published', 120_000);
  const requests = await fakeRequests(fake);
  const approveAt = requests.indexOf(`POST /api/integrations/pixmora/v1/social-drafts/${sent[0]}/approve`);
  const deliverAt = requests.indexOf(`POST /api/integrations/pixmora/v1/social-drafts/${sent[0]}/delivery`);
  assert.ok(approveAt >= 0 && deliverAt > approveAt, requests.slice(-15).join('\n'));

  await review('Changed later');
  assert.equal(await clickText('.approval-sheet .fs-footer button', 'Approve and publish now'), true);
  const changed = await inPage("return jobs.usePublications.getState().jobs.find((j) => j.remote && j.remote.draftId === args[0])?.id;", [sent[1]]);
  const failed = await waitForStatus(changed, 'failed', 60_000);
  assert.match(failed.error.message, /changed in Kestro/);
  const after = await fakeControl(fake, 'social/drafts?workspace=ws-1');
  const record = after.drafts.find((d) => d.id === sent[1]);
  assert.notEqual(record.status, 'published');
  assert.ok(!(await fakeRequests(fake)).includes(`POST /api/integrations/pixmora/v1/social-drafts/${sent[1]}/delivery`), 'nothing delivered');
});

test('a long feed and a long list end up whole, and an entry far down the list is there at once when it is shown', async () => {
  await start('en');
  await signIn();
  // 80 published posts of this device, held in the page only (nothing is stored): more than a first screenful.
  await inPage(`
    const now = Date.now();
    const many = Array.from({ length: 80 }, (_, i) => ({
      ...jobs.newPublicationJob({ prepared: { version: 1, format: 'post', title: 'Long ' + i, social: { caption: 'Text', hashtags: [] }, caption: 'Text', items: [{}],
          cover: null, altTexts: [], contentHash: 'l' + i, accountId: args[0], scheduledAt: null, warnings: [], blockers: [], documentId: 'long-doc-' + i },
        action: 'publish', workspace: 'ws-1', accountId: args[0], accountName: 'sommarcafe', scheduledAt: null, contentHash: 'l' + i, now: now - (i + 1) * 3600000 }),
      id: 'long-' + i, status: 'published', postId: 'long-post-' + i, permalink: 'https://www.instagram.com/p/L' + i + '/', nextAt: jobs.NEVER }));
    jobs.usePublications.setState({ jobs: [...jobs.usePublications.getState().jobs, ...many] });
    return true;`, [ACCOUNT]);
  await driver.execute("window.__pixmoraAutomation.store.getState().setView('plan'); return true;");
  await driver.waitFor(
    "return document.querySelectorAll('.plan-grid .plan-tile[data-plan-key^=\"job:long-\"]').length === 80 && !document.querySelector('.plan-grid[aria-busy]')",
    { timeoutMs: 30_000 },
  );
  // A tile far from the screen has the size of one on it.
  const sizes = await driver.execute("const t = [...document.querySelectorAll('.plan-grid .plan-tile')]; return [t[0], t[t.length - 1]].map((e) => [e.offsetWidth, e.offsetHeight]);");
  assert.deepEqual(sizes[1], sizes[0]);
  assert.ok(sizes[0][1] > sizes[0][0], JSON.stringify(sizes));
  // "Show in Publications" of the oldest: the panel opens with that entry drawn at once, and the list scrolls to it.
  await driver.execute(`
    const o = new MutationObserver(() => {
      const list = document.querySelector('.pub-panel .pub-list');
      if (!list) return;
      o.disconnect();
      window.__focusedAtOnce = !!list.querySelector('[data-pub-key="job:long-79"].focused');
    });
    o.observe(document.body, { childList: true, subtree: true });
    window.__pixmoraAutomation.publications().then((j) => j.usePublications.getState().focusEntry('job:long-79'));
    return true;`);
  await driver.waitFor("return window.__focusedAtOnce !== undefined", { timeoutMs: 20_000 });
  assert.equal(await driver.execute('return window.__focusedAtOnce'), true);
  await driver.waitFor("return document.querySelector('.pub-panel .pub-list').scrollTop > 0", { timeoutMs: 20_000 });
  await driver.waitFor(
    "return document.querySelectorAll('.pub-panel .pub-list > li[data-pub-key^=\"job:long-\"]').length === 80 && !document.querySelector('.pub-panel [aria-busy]')",
    { timeoutMs: 30_000 },
  );
});
