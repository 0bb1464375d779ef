// 200 one-image publication jobs run by the publication runner against a Kestro
// that answers at once, beside the same 200 sends made by the publish flow in a
// plain loop in the same run: all published within 1.5× the loop's time, with
// one draft each.
// Run: cd ui && npx vitest bench --run --config vitest.bench.config.ts publications
import { bench, describe } from 'vitest';
import { memoryStorage } from '../ui/src/store/storage';
import { FakeKestro, preparedFixture } from '../ui/src/publishing/fakeKestro';
import { sendDelivery } from '../ui/src/publishing/flow';
import { createPublicationStore, newPublicationJob, type PublicationJob } from '../ui/src/publishing/jobs';
import { createPublicationRunner } from '../ui/src/publishing/runner';

const JOBS = 200;

async function jobsFor(): Promise<PublicationJob[]> {
  const jobs: PublicationJob[] = [];
  for (let i = 0; i < JOBS; i++) {
    const prepared = await preparedFixture({ pages: 1, accountId: 'ig-1', seed: `s${i}-`, caption: `Inlägg ${i}` });
    jobs.push(
      newPublicationJob({ prepared, action: 'publish', workspace: 'ws-1', accountId: 'ig-1', accountName: 'cafe', scheduledAt: null, contentHash: prepared.contentHash }),
    );
  }
  return jobs;
}

async function loop(jobs: PublicationJob[]) {
  const kestro = new FakeKestro();
  kestro.instant = true;
  const api = kestro.api();
  const started = performance.now();
  for (const job of jobs) {
    await sendDelivery({ prepared: job.prepared, action: 'publish', accountId: 'ig-1', scheduledAt: null, confirmed: true, contentHash: job.contentHash, workspace: 'ws-1', api });
  }
  return { ms: performance.now() - started, kestro };
}

let writes = 0;
async function runner(jobs: PublicationJob[]) {
  writes = 0;
  const kestro = new FakeKestro();
  kestro.instant = true;
  const api = kestro.api();
  let wake = () => {};
  const storage = memoryStorage();
  const setItem = storage.setItem;
  storage.setItem = (k, v) => {
    writes++;
    setItem(k, v);
  };
  const store = createPublicationStore({ storage, now: () => Date.now(), wake: () => wake(), listDrafts: async () => ({}) });
  const r = createPublicationRunner({
    store,
    now: () => Date.now(),
    send: sendDelivery,
    sendApi: api,
    approve: api.approve,
    delivery: api.delivery,
    notify: async () => {},
    prune: async () => {},
    report: () => {},
  });
  wake = r.wakeRunner;
  const stop = r.start();
  const started = performance.now();
  const done = new Promise<void>((resolve) => {
    const off = store.subscribe((s) => {
      if (s.jobs.length === JOBS && s.jobs.every((j) => j.status === 'published')) {
        off();
        resolve();
      }
    });
  });
  for (const job of jobs) void store.getState().enqueue(job);
  await done;
  const ms = performance.now() - started;
  stop();
  return { ms, kestro };
}

const jobs = await jobsFor();
const drafts = (k: FakeKestro) => new Set([...k.drafts.values()].map((d) => d.handoff)).size;
{
  const plain = await loop(jobs);
  const run = await runner(jobs);
  process.stdout.write(
    `200 one-image publications: plain loop of sendDelivery ${plain.ms.toFixed(0)} ms (${drafts(plain.kestro)} drafts, ${plain.kestro.posts.length} deliveries); ` +
      `runner ${run.ms.toFixed(0)} ms (${drafts(run.kestro)} drafts, ${run.kestro.posts.length} deliveries, ${run.kestro.creations.length} creations); ` +
      `ratio ${(run.ms / plain.ms).toFixed(2)} (goal at most 1.5); ${writes / 2} list writes\n`,
  );
}

describe('200 one-image publications against an instant Kestro', () => {
  bench('plain loop of sendDelivery', async () => void (await loop(jobs)), { iterations: 5 });
  bench('the publication runner', async () => void (await runner(jobs)), { iterations: 5 });
});
