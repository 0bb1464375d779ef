// Publishing against the fake Kestro program in the real application: the
// application is killed while the draft's request is on its way, or at random
// instants while it sends, and every post still goes out exactly once.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { Driver, INVOKE } from './webdriver.mjs';
import { fakeControl, fakeKestroEnv, registerBrowser, startFakeKestro, stopFakeKestro, unlockKeyring } from './kestro-helpers.mjs';

const binary = process.env.PIXMORA_BINARY;
const DRAFTS = '/api/integrations/pixmora/v1/social-drafts';
// The fake's Instagram account.
const ACCOUNT = 'a1b2c3d4-0000-4000-8000-000000000001';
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

async function start() {
  driver = await Driver.start({ ...process.env, ...fakeKestroEnv(fake), PIXMORA_LANG: 'en' });
  await driver.newSession(binary, ['--automation']);
  await driver.waitFor("return document.documentElement.dataset.ready === '1' && !!window.__pixmoraAutomation");
}

async function kill() {
  await driver.killApplication();
  driver = null;
}

// Runs a body with `A` (the automation surface), `pub` (delivery preparation) and `jobs` in the page.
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

async function signIn() {
  const login = await driver.executeAsync(INVOKE, ['ks_login', { locale: 'en' }]);
  assert.equal(login.ok, true, JSON.stringify(login.body));
  await driver.execute('window.__pixmoraAutomation.store.getState().setAccount(arguments[0]);', [login.body]);
}

async function startSignedIn() {
  await start();
  await driver.waitFor('return !!window.__pixmoraAutomation.store.getState().account?.signedIn', { timeoutMs: 20_000 });
}

function page(id, colour, text) {
  const objects = [
    { type: 'Rect', version: '7.4.0', originX: 'left', originY: 'top', left: 100, top: 100, width: 880, height: 1150, fill: colour },
    { type: 'Textbox', version: '7.4.0', originX: 'left', originY: 'top', left: 160, top: 500, width: 760, text, fontFamily: 'Schibsted Grotesk', fontSize: 80, fill: '#ffffff' },
  ];
  return { id, name: id, doc: { w: 1080, h: 1350 }, canvas: JSON.stringify({ version: '7.4.0', objects, background: '#223344' }) };
}

const design = (pages) => JSON.stringify({ v: 2, id: 'e2e-publish', title: 'Sommar', kind: 'social', activePageId: pages[0].id, pages });

// Prepares the design for the fake's account and queues a job publishing it; answers {id, handoff}.
const QUEUE = `
  const [docJson, caption, accountId] = args;
  const doc = A.project.parseDesignDocument(docJson);
  const prepared = await pub.prepareDelivery({ kind: 'document', document: doc }, { caption }, { accountId });
  if (prepared.blockers.length) throw new Error(JSON.stringify(prepared.blockers));
  const job = jobs.newPublicationJob({ prepared, action: 'publish', workspace: 'ws-1', accountId, accountName: 'sommarcafe',
    scheduledAt: null, contentHash: prepared.contentHash });
  if (!(await jobs.usePublications.getState().enqueue(job))) throw new Error('the job was not stored');
  return { id: job.id, handoff: 'pixmora:delivery:ship:' + prepared.contentHash.slice(0, 40) };`;

const jobStates = () => inPage('return jobs.usePublications.getState().jobs.map((j) => ({ id: j.id, status: j.status, error: j.error && j.error.code }));');

async function waitForPublished(ids, timeoutMs) {
  const until = Date.now() + timeoutMs;
  for (;;) {
    const states = await jobStates();
    const mine = ids.map((id) => states.find((s) => s.id === id));
    if (mine.every((s) => s && s.status === 'published')) return states;
    assert.ok(Date.now() < until, `not published in time: ${JSON.stringify(mine)}`);
    await new Promise((resolve) => setTimeout(resolve, 1000));
  }
}

const record = () => fakeControl(fake, 'social/drafts?workspace=ws-1');

test('a three-page post killed while its draft request is answered goes out once after a new start', async () => {
  await start();
  await signIn();
  await fakeControl(fake, 'fault', { method: 'POST', path: DRAFTS, hold_ms: 60_000, times: 1 });
  const doc = design([page('p1', '#ddaa22', 'Första'), page('p2', '#aa3311', 'Andra'), page('p3', '#118844', 'Tredje')]);
  const { id, handoff } = await inPage(QUEUE, [doc, 'Sol #sommar', ACCOUNT]);
  // Kestro has made the draft and its answer is on the way: the application dies now.
  const until = Date.now() + 60_000;
  while (((await record()).draft_posts[handoff] ?? 0) < 1) {
    assert.ok(Date.now() < until, 'the draft request never came');
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
  await kill();
  await startSignedIn();
  await waitForPublished([id], 120_000);
  const after = await record();
  assert.equal(after.draft_posts[handoff], 1, 'one draft request for the hand-off id');
  assert.equal(after.delivery_posts, 1, 'one delivery request');
  const drafts = after.drafts.filter((d) => d.client_handoff_id === handoff);
  assert.equal(drafts.length, 1);
  await driver.close();
  driver = null;
});

// Prepares a film with its cover for the fake's account and queues a job publishing it as a reel.
const QUEUE_REEL = `
  const [path, coverPath, caption, accountId] = args;
  const probe = await pub.probeVideo(pub.fileSrc(path));
  const prepared = await pub.prepareDelivery({ kind: 'video', path, coverPath, durationSec: probe.durationSec, width: probe.width, height: probe.height },
    { caption }, { accountId });
  if (prepared.blockers.length) throw new Error(JSON.stringify(prepared.blockers));
  if (prepared.format !== 'reel') throw new Error('not a reel: ' + prepared.format);
  const job = jobs.newPublicationJob({ prepared, action: 'publish', workspace: 'ws-1', accountId, accountName: 'sommarcafe',
    scheduledAt: null, contentHash: prepared.contentHash });
  if (!(await jobs.usePublications.getState().enqueue(job))) throw new Error('the job was not stored');
  return { id: job.id, handoff: 'pixmora:delivery:ship:' + prepared.contentHash.slice(0, 40) };`;

test('a reel killed while the storage holds the answer to its film goes out once after a new start', async () => {
  const films = join(process.env.HOME, 'Videos');
  mkdirSync(films, { recursive: true });
  const film = join(films, 'Rulle.mp4');
  execFileSync('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc=size=540x960:rate=25',
    '-t', '4', '-c:v', 'libx264', '-preset', 'ultrafast', '-pix_fmt', 'yuv420p', film], { timeout: 120_000 });
  const cover = join(films, 'Rulle.jpg');
  execFileSync('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y', '-i', film, '-frames:v', '1', cover], { timeout: 60_000 });
  const bytes = statSync(film).size;
  await start();
  await signIn();
  const before = await record();
  await fakeControl(fake, 'fault', { method: 'PUT', path: '/storage/{}', hold_ms: 60_000, times: 1 });
  const { id, handoff } = await inPage(QUEUE_REEL, [film, cover, 'Rulle #sommar', ACCOUNT]);
  // The storage has the whole film and its answer is on the way: the application dies now.
  const until = Date.now() + 60_000;
  const stored = async () => (await (await fetch(`${fake.origin}/__fake/requests`)).json()).some((r) => r.method === 'PUT' && r.path.startsWith('/storage/') && r.bytes === bytes);
  while (!(await stored())) {
    assert.ok(Date.now() < until, 'the film never reached the storage');
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
  await kill();
  await startSignedIn();
  await waitForPublished([id], 120_000);
  const after = await record();
  assert.equal(after.draft_posts[handoff], 1, 'one draft request for the hand-off id');
  assert.equal(after.delivery_posts - before.delivery_posts, 1, 'one delivery request');
  const drafts = after.drafts.filter((d) => d.client_handoff_id === handoff);
  assert.equal(drafts.length, 1);
  assert.equal(drafts[0].format, 'reel');
  const states = await jobStates();
  assert.equal(states.filter((s) => s.id === id).length, 1, 'the job is there once');
  await driver.close();
  driver = null;
});

test('killed at random instants while it sends, the application never posts twice and loses no job', async () => {
  const rounds = Number(process.env.PIXMORA_SEND_KILLS ?? 20);
  const before = await record();
  const queued = [];
  const doc = design([page('p1', '#336699', 'Runda')]);
  for (let round = 0; round < rounds; round++) {
    await startSignedIn();
    queued.push(await inPage(QUEUE, [doc, `Runda ${round + 1}`, ACCOUNT]));
    // Somewhere in the upload, the draft request, the delivery or the first polls.
    await new Promise((resolve) => setTimeout(resolve, Math.floor(Math.random() * 3000)));
    await kill();
  }
  await startSignedIn();
  const states = await waitForPublished(queued.map((q) => q.id), 240_000);
  assert.equal(states.filter((s) => queued.some((q) => q.id === s.id)).length, rounds, 'every job is still there');
  const after = await record();
  for (const { handoff } of queued) assert.equal(after.draft_posts[handoff], 1, `one draft for ${handoff}`);
  assert.equal(after.delivery_posts - before.delivery_posts, rounds, 'one delivery a job');
});
