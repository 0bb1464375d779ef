// The plan view and the publications panel in the real application against the
// fake Kestro program. With 500 posts (200 jobs, 200 Kestro drafts, 100 recent
// Instagram posts): the view drawn after it is chosen (goal under 300 ms) and a
// change that makes the grid again, as the minute's clock does (goal under 16 ms);
// the panel opened with 40 finished jobs, 200 drafts and 400 dismissed ids (goal
// under 100 ms). Medians; each ends at the next frame after the change.
// Run: bench/run.sh [build-dir] plan.bench.mjs
import { Driver, INVOKE } from '../tests/e2e/webdriver.mjs';
import { fakeKestroEnv, registerBrowser, startFakeKestro, stopFakeKestro, unlockKeyring } from '../tests/e2e/kestro-helpers.mjs';

const binary = process.env.PIXMORA_BINARY;
const fake = await startFakeKestro(binary);
registerBrowser();
unlockKeyring();
const driver = await Driver.start({ ...process.env, ...fakeKestroEnv(fake), PIXMORA_LANG: 'en' });
try {
  await driver.newSession(binary, ['--automation']);
  await driver.waitFor("return document.documentElement.dataset.ready === '1' && !!window.__pixmoraAutomation");
  const login = await driver.executeAsync(INVOKE, ['ks_login', { locale: 'en' }]);
  await driver.execute('window.__pixmoraAutomation.store.getState().setAccount(arguments[0]); return true;', [login.body]);
  await driver.waitFor("const s = window.__pixmoraAutomation.store.getState(); return s.ksConnected === true && s.ksWorkspaceId === 'ws-1'");
  const result = await driver.executeAsync(
    `const done = arguments[0];
    (async () => {
      const A = window.__pixmoraAutomation;
      const jobs = await A.publications();
      const plan = await A.plan();
      const app = A.store.getState();
      const viewer = app.account.email;
      const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
      const until = async (test) => { while (!test()) await new Promise((r) => requestAnimationFrame(r)); };
      const median = (xs) => { const s = [...xs].sort((a, b) => a - b); return s[Math.floor(s.length / 2)]; };
      const NOW = Date.now(), H = 3600000;
      const iso = (t) => new Date(t).toISOString();
      const job = (i, status) => ({ ...jobs.newPublicationJob({ prepared: { version: 1, format: 'carousel', title: 'Inlägg ' + i, social: { caption: 'Text', hashtags: [] },
          caption: 'Text', items: [{}, {}, {}], cover: null, altTexts: [], contentHash: 'h' + i, accountId: 'acc', scheduledAt: null, warnings: [], blockers: [], documentId: 'doc-' + i },
        action: status === 'draft' ? 'draft' : 'schedule', workspace: 'ws-1', accountId: 'a1b2c3d4-0000-4000-8000-000000000001', accountName: 'studio',
        scheduledAt: iso(NOW + (i + 1) * H), contentHash: 'h' + i, now: NOW - i * H }), status, postId: 'd' + i, nextAt: jobs.NEVER,
        ...(status === 'published' ? { permalink: 'https://www.instagram.com/p/P' + i + '/' } : {}) });
      const statuses = ['scheduled', 'published', 'draft', 'failed'];
      const many = Array.from({ length: 200 }, (_, i) => job(i, statuses[i % 4]));
      const drafts = Array.from({ length: 200 }, (_, i) => ({ id: 'k' + i, client_handoff_id: 'kh' + i, status: ['draft', 'review', 'published', 'scheduled'][i % 4],
        delivery_state: i % 4 === 0 ? 'draft' : 'ready', title: 'Utkast ' + i, caption: 'Text', format: 'carousel', urls: [], targets: [],
        updated_at: iso(NOW - i * 60000), scheduled_at: iso(NOW + i * H) }));
      const recent = Array.from({ length: 100 }, (_, i) => ({ id: 'm' + i, kind: 'image', thumb: null, permalink: 'https://instagram.com/p/P' + i + '/', at: NOW - i * 86400000 }));
      const remote = () => ({ workspace: 'ws-1', viewer, drafts, nextCursor: null, loading: false, loadedAt: Date.now() });
      // Let the plan store load once for the fake's account, then give it the recent posts.
      await plan.usePlanStore.getState().load('ws-1', viewer);
      const setAll = () => {
        jobs.usePublications.setState({ jobs: many, remote: remote(), dismissed: [] });
        const s = plan.usePlanStore.getState();
        plan.usePlanStore.setState({ recent: { ...s.recent, state: 'ready', account: s.accountId, posts: recent, loadedAt: Date.now() } });
      };
      // The view drawn: from choosing it to the frame after its grid is there.
      const draw = [];
      for (let r = 0; r < 7; r++) {
        A.store.getState().setView('start');
        await frame();
        setAll();
        const s = performance.now();
        A.store.getState().setView('plan');
        await until(() => document.querySelectorAll('.plan-grid .plan-tile').length >= 300);
        await frame();
        draw.push(performance.now() - s);
        // The view's own load of the drafts list comes back; put the 200 again.
        await new Promise((r) => setTimeout(r, 300));
      }
      setAll();
      await frame();
      const tiles = document.querySelectorAll('.plan-grid .plan-tile').length;
      // A change that makes the grid again, as the minute's clock does.
      const tick = [];
      for (let r = 0; r < 30; r++) {
        const s = performance.now();
        jobs.usePublications.setState({ jobs: [...many] });
        await frame();
        tick.push(performance.now() - s);
      }
      // The panel with 40 finished jobs, 200 drafts and 400 dismissed ids.
      const finished = Array.from({ length: 40 }, (_, i) => job(i, i % 2 ? 'published' : 'failed'));
      const dismissed = Array.from({ length: 400 }, (_, i) => 'x' + i);
      A.store.getState().setView('start');
      await frame();
      const panel = [];
      for (let r = 0; r < 10; r++) {
        jobs.usePublications.setState({ jobs: finished, remote: remote(), dismissed, panelOpen: false });
        await frame();
        const s = performance.now();
        document.querySelector('.pub-at-rail .pub-trigger').click();
        await until(() => !!document.querySelector('.pub-panel .pub-list'));
        await frame();
        panel.push(performance.now() - s);
        jobs.usePublications.getState().setPanelOpen(false);
      }
      const rows = document.querySelectorAll('.pub-list > li').length;
      return { tiles, rows, draw: median(draw), drawAll: draw.map(Math.round), tick: median(tick), tickMax: Math.max(...tick), panel: median(panel), panelAll: panel.map(Math.round) };
    })().then(done, (e) => done({ error: String(e && e.stack || e) }));`,
  );
  console.log(JSON.stringify(result, null, 1));
} finally {
  await driver.close().catch(() => {});
  stopFakeKestro(fake);
}
