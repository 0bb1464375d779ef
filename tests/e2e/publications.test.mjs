// Publication jobs in the real application: a job the person approved survives
// the application being killed with SIGKILL at any instant after it was queued.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { Driver } from './webdriver.mjs';

const binary = process.env.PIXMORA_BINARY;
let driver = null;

after(async () => {
  await driver?.close().catch(() => {});
});

async function start(env = {}) {
  driver = await Driver.start({ ...process.env, PIXMORA_LANG: 'en', ...env });
  await driver.newSession(binary, ['--automation']);
  await driver.waitFor("return document.documentElement.dataset.ready === '1' && !!window.__pixmoraAutomation");
}

// All of them at once: the page's storage, written by WebKit's network process a while after a
// change, dies with it, as in a crash of the session or a power cut.
async function kill() {
  await driver.killApplication();
  driver = null;
}

// Runs an async body in the page with the job module as `jobs`; answers its value or throws its error.
async function inPage(body, args = []) {
  const out = await driver.executeAsync(
    `const done = arguments[arguments.length - 1];
     const args = Array.from(arguments).slice(0, -1);
     (async () => { const jobs = await window.__pixmoraAutomation.publications(); ${body} })()
       .then((value) => done({ value }), (e) => done({ error: String(e && e.message || e) }));`,
    args,
  );
  if (out.error) throw new Error(out.error);
  return out.value;
}

// A job for a prepared delivery of files that need not exist: signed out, it only waits.
const ENQUEUE = `
  const n = args[0];
  const hash = n.toString(16).padStart(64, '0');
  const prepared = { version: 1, format: 'post', title: 'Kill ' + n, social: { caption: 'x', hashtags: [] }, caption: 'x',
    items: [{ kind: 'image', path: '/nowhere/' + n + '/01.jpg', width: 1080, height: 1350, bytes: 1, sha256: hash }],
    cover: null, altTexts: [''], contentHash: hash, accountId: 'ig-1', scheduledAt: null, warnings: [], blockers: [] };
  const job = jobs.newPublicationJob({ prepared, action: 'publish', workspace: 'ws-1', accountId: 'ig-1', accountName: 'cafe',
    scheduledAt: null, contentHash: hash });
  await jobs.usePublications.getState().enqueue(job);
  return job.id;`;

test('a queued job survives SIGKILL at any instant after the enqueue', async () => {
  const delays = [0, 100, 500, 1000, 2000];
  const rounds = Number(process.env.PIXMORA_KILL_ROUNDS ?? 2);
  const figures = Object.fromEntries(delays.map((d) => [d, { kept: 0, lost: 0 }]));
  let n = 1;
  let pending = null;
  await start();
  for (let r = 0; r < rounds; r++) {
    for (const delay of delays) {
      const id = await inPage(ENQUEUE, [n++]);
      if (delay > 0) await new Promise((resolve) => setTimeout(resolve, delay));
      await kill();
      await start();
      const ids = await inPage('return jobs.usePublications.getState().jobs.map((j) => j.id);');
      figures[delay][ids.includes(id) ? 'kept' : 'lost']++;
      pending = id;
    }
  }
  console.log(`jobs kept / lost after SIGKILL, by ms after the enqueue: ${JSON.stringify(figures)}`);
  assert.ok(pending);
  for (const delay of delays) assert.equal(figures[delay].lost, 0, `jobs lost when killed ${delay} ms after the enqueue`);
  await driver.close().catch(() => {});
  driver = null;
});
