// The plan view and the publications panel in the real application against the
// fake Kestro program. With 500 posts (200 jobs, 200 Kestro drafts, 100 recent
// Instagram posts): the view drawn after it is chosen (goal under 300 ms) and a
// change that makes the grid again, as the minute's clock does (goal under 16 ms);
// the panel opened with 40 finished jobs, 200 drafts and 400 dismissed ids (goal
// under 100 ms). Medians; each ends at the next frame after the change. The
// view loads the fake's drafts list when it opens; the 200 drafts are put back
// once that answer is in, so every measure sees all 500 posts. `drawCommit` is
// the part of the draw until the grid is in the document (React's work).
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
  // Runs one phase in the page; `B` holds what the phases share.
  const phase = async (body) => {
    const out = await driver.executeAsync(
      `const done = arguments[0];
      (async () => { const A = window.__pixmoraAutomation; const B = (window.__planBench ??= {}); ${body} })().then((v) => done({ v }), (e) => done({ error: String(e && e.stack || e) }));`,
    );
    if (out.error) throw new Error(out.error);
    return out.v;
  };
  await phase(`
    B.jobs = await A.publications(); B.plan = await A.plan();
    const app = A.store.getState(); B.viewer = app.account.email;
    B.frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
    B.until = async (test, ms = 10000) => { const end = performance.now() + ms; while (!test()) { if (performance.now() > end) throw new Error('waited too long'); await new Promise((r) => requestAnimationFrame(r)); } };
    B.median = (xs) => { const s = [...xs].sort((a, b) => a - b); return s[Math.floor(s.length / 2)]; };
    const NOW = Date.now(), H = 3600000, iso = (t) => new Date(t).toISOString();
    const jobs = B.jobs;
    B.job = (i, status) => ({ ...jobs.newPublicationJob({ prepared: { version: 1, format: 'carousel', title: 'Inlägg ' + i, social: { caption: 'Text', hashtags: [] },
        caption: 'Text', items: [{}, {}, {}], cover: null, altTexts: [], contentHash: 'h' + i, accountId: 'acc', scheduledAt: null, warnings: [], blockers: [], documentId: 'doc-' + i },
      action: status === 'draft' ? 'draft' : 'schedule', workspace: 'ws-1', accountId: 'a1b2c3d4-0000-4000-8000-000000000001', accountName: 'studio',
      scheduledAt: iso(NOW + (i + 1) * H), contentHash: 'h' + i, now: NOW - i * H }), status, postId: 'd' + i, nextAt: jobs.NEVER,
      ...(status === 'published' ? { permalink: 'https://www.instagram.com/p/P' + i + '/' } : {}) });
    const statuses = ['scheduled', 'published', 'draft', 'failed'];
    B.many = Array.from({ length: 200 }, (_, i) => B.job(i, statuses[i % 4]));
    B.drafts = Array.from({ length: 200 }, (_, i) => ({ id: 'k' + i, client_handoff_id: 'kh' + i, status: ['draft', 'review', 'published', 'scheduled'][i % 4],
      delivery_state: i % 4 === 0 ? 'draft' : 'ready', title: 'Utkast ' + i, caption: 'Text', format: 'carousel', urls: [], targets: [],
      updated_at: iso(NOW - i * 60000), scheduled_at: iso(NOW + i * H) }));
    B.recent = Array.from({ length: 100 }, (_, i) => ({ id: 'm' + i, kind: 'image', thumb: null, permalink: 'https://instagram.com/p/Q' + i + '/', at: NOW - i * 86400000 }));
    B.remote = () => ({ workspace: 'ws-1', viewer: B.viewer, drafts: B.drafts, nextCursor: null, loading: false, loadedAt: Date.now() });
    await B.plan.usePlanStore.getState().load('ws-1', B.viewer);
    // The grid is in the document: the time of the first mutation that shows 250 tiles.
    B.committed = () => new Promise((r) => {
      const seen = () => document.querySelectorAll('.plan-grid .plan-tile').length >= 250;
      const o = new MutationObserver(() => { if (seen()) { o.disconnect(); r(performance.now()); } });
      o.observe(document.body, { childList: true, subtree: true });
    });
    // The view's own load of the drafts list is answered; then the 200 drafts go back in.
    B.settle = async () => {
      await B.frame();
      await B.until(() => !B.jobs.usePublications.getState().remote.loading, 20000);
      B.setAll();
      await B.frame();
    };
    B.setAll = () => {
      B.jobs.usePublications.setState({ jobs: B.many, remote: B.remote(), dismissed: [] });
      const s = B.plan.usePlanStore.getState();
      B.plan.usePlanStore.setState({ recent: { ...s.recent, state: 'ready', account: s.accountId, posts: B.recent, loadedAt: Date.now() } });
    };
    return true;`);
  const draw = [];
  for (let r = 0; r < 5; r++) {
    draw.push(
      await phase(`
        A.store.getState().setView('start');
        await B.frame();
        B.setAll();
        const commit = B.committed();
        const s = performance.now();
        A.store.getState().setView('plan');
        await B.until(() => document.querySelectorAll('.plan-grid .plan-tile').length >= 250);
        await B.frame();
        const ms = performance.now() - s;
        const react = (await commit) - s;
        await B.settle();
        return { ms, react };`),
    );
  }
  const tiles = await phase(`await B.settle(); await B.until(() => document.querySelectorAll('.plan-grid .plan-tile').length >= 250); return document.querySelectorAll('.plan-grid .plan-tile').length;`);
  const tick = await phase(`
    const t = [];
    for (let r = 0; r < 20; r++) { const s = performance.now(); B.jobs.usePublications.setState({ jobs: [...B.many] }); await B.frame(); t.push(performance.now() - s); }
    return { median: B.median(t), max: Math.max(...t) };`);
  const panel = await phase(`
    const finished = Array.from({ length: 40 }, (_, i) => B.job(i, i % 2 ? 'published' : 'failed'));
    const dismissed = Array.from({ length: 400 }, (_, i) => 'x' + i);
    A.store.getState().setView('start');
    await B.frame();
    const t = [];
    for (let r = 0; r < 8; r++) {
      B.jobs.usePublications.setState({ jobs: finished, remote: B.remote(), dismissed, panelOpen: false });
      await B.frame();
      const s = performance.now();
      document.querySelector('.pub-at-rail .pub-trigger').click();
      await B.until(() => !!document.querySelector('.pub-panel .pub-list'));
      await B.frame();
      t.push(performance.now() - s);
      B.jobs.usePublications.getState().setPanelOpen(false);
      await B.frame();
    }
    return { median: B.median(t), all: t.map(Math.round), rows: document.querySelectorAll('.pub-list > li').length };`);
  const mid = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  const result = {
    tiles,
    draw: mid(draw.map((d) => d.ms)),
    drawCommit: mid(draw.map((d) => d.react)),
    drawAll: draw.map((d) => Math.round(d.ms)),
    tick,
    panel,
  };
  console.log(JSON.stringify(result, null, 1));
} finally {
  await driver.close().catch(() => {});
  stopFakeKestro(fake);
}
