// 200 queued one-image publications run by the publication runner in the real
// application against the fake Kestro program answering at once, beside the
// same 200 sends of the publish flow made one after another in a plain loop in
// the same run: all published within 1.5× the loop's time, one draft each.
// Run: bench/run.sh [build-dir] publications.bench.mjs
import { Driver, INVOKE } from '../tests/e2e/webdriver.mjs';
import { fakeControl, fakeKestroEnv, registerBrowser, startFakeKestro, stopFakeKestro, unlockKeyring } from '../tests/e2e/kestro-helpers.mjs';

const binary = process.env.PIXMORA_BINARY;
const JOBS = Number(process.env.PIXMORA_BENCH_JOBS ?? 200);
const ACCOUNT = 'a1b2c3d4-0000-4000-8000-000000000001';

const page = {
  id: 'p1', name: 'p1', doc: { w: 1080, h: 1350 },
  canvas: JSON.stringify({ version: '7.4.0', background: '#224466', objects: [
    { type: 'Rect', version: '7.4.0', originX: 'left', originY: 'top', left: 100, top: 100, width: 880, height: 1150, fill: '#ddaa22' }] }),
};
const design = JSON.stringify({ v: 2, id: 'bench-publish', title: 'Bench', kind: 'social', activePageId: 'p1', pages: [page] });

const fake = await startFakeKestro(binary);
registerBrowser();
unlockKeyring();
const driver = await Driver.start({ ...process.env, ...fakeKestroEnv(fake), PIXMORA_LANG: 'en' });
try {
  await driver.newSession(binary, ['--automation']);
  await driver.waitFor("return document.documentElement.dataset.ready === '1' && !!window.__pixmoraAutomation");
  const login = await driver.executeAsync(INVOKE, ['ks_login', { locale: 'en' }]);
  if (!login.ok) throw new Error(JSON.stringify(login.body));
  await driver.execute('window.__pixmoraAutomation.store.getState().setAccount(arguments[0]);', [login.body]);
  await fakeControl(fake, 'social/instant', { on: true });
  const result = await driver.executeAsync(
    `const [text, count, accountId, done] = arguments;
    (async () => {
      const A = window.__pixmoraAutomation;
      const pub = await A.publishing();
      const jobs = await A.publications();
      const doc = A.project.parseDesignDocument(text);
      // One page prepared once; each send carries its own caption, hence its own hash and hand-off id.
      const base = await pub.prepareDelivery({ kind: 'document', document: doc }, { caption: 'x' }, { accountId });
      const variant = async (caption) => {
        const prepared = { ...base, social: { ...base.social, caption }, caption };
        prepared.contentHash = await pub.deliveryContentHash(prepared, { accountId, scheduledAt: null });
        return prepared;
      };
      const loops = [];
      for (let i = 0; i < count; i++) loops.push(await variant('Loop ' + i));
      const runs = [];
      for (let i = 0; i < count; i++) runs.push(await variant('Runner ' + i));

      let s = performance.now();
      for (const prepared of loops) {
        await jobs.sendDelivery({ prepared, action: 'publish', accountId, scheduledAt: null, confirmed: true, contentHash: prepared.contentHash, workspace: 'ws-1' });
      }
      const loop = performance.now() - s;

      const store = jobs.usePublications;
      s = performance.now();
      const finished = new Promise((resolve) => {
        const ids = new Set();
        const off = store.subscribe((st) => {
          const mine = st.jobs.filter((j) => j.title === base.title && j.prepared.caption.startsWith('Runner '));
          if (mine.length === count && mine.every((j) => j.status === 'published' || j.status === 'failed')) {
            off();
            resolve(mine.filter((j) => j.status !== 'published').map((j) => j.error && j.error.code));
          }
        });
      });
      for (const prepared of runs) {
        void store.getState().enqueue(jobs.newPublicationJob({ prepared, action: 'publish', workspace: 'ws-1', accountId,
          accountName: 'bench', scheduledAt: null, contentHash: prepared.contentHash }));
      }
      const failed = await finished;
      const runner = performance.now() - s;
      return { loop, runner, failed };
    })().then(done, (e) => done({ error: String(e) }));`,
    [design, JOBS, ACCOUNT],
  );
  if (result.error) throw new Error(result.error);
  const record = await fakeControl(fake, 'social/drafts?workspace=ws-1');
  const counts = Object.values(record.draft_posts);
  console.log(`${JOBS} one-image publications against the fake answering at once: plain loop of sendDelivery ${result.loop.toFixed(0)} ms; ` +
    `the runner until all published ${result.runner.toFixed(0)} ms; ratio ${(result.runner / result.loop).toFixed(2)} (goal at most 1.5)`);
  console.log(`drafts: ${record.drafts.length} for ${2 * JOBS} sends, at most ${Math.max(...counts)} draft request per hand-off id; ` +
    `${record.delivery_posts} delivery requests; failed jobs: ${JSON.stringify(result.failed)}`);
} finally {
  await driver.close();
  stopFakeKestro(fake);
}
