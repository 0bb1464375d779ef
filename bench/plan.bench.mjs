// The plan view and the publications panel in the real application against the
// fake Kestro program. With 500 posts (200 jobs, 200 Kestro drafts, 100 recent
// Instagram posts): the view drawn after it is chosen (goal under 300 ms) and a
// change that makes the grid again, as the minute's clock does (goal under 16 ms);
// the panel opened with 40 finished jobs, 200 drafts and 400 dismissed ids (goal
// under 100 ms). Medians; each ends at the next frame after the change.
// A long list draws its first screenful at once and the rest right after (the
// list is aria-busy until then): `draw` and `panel` end at the frame that shows
// the first screenful, `drawAll` and `panelAll` at the frame after the rest.
// Beside each time (ms), `cpu`: what the page's thread of the web process spent
// on the CPU meanwhile, which a loaded machine stretches far less than the time.
// The view loads the fake's drafts list when it opens: that answer is held back
// while the view is drawn, and the 200 drafts are put back once it is in, so
// every measure sees all 500 posts.
// Run: bench/run.sh [build-dir] plan.bench.mjs
import { Driver, INVOKE } from '../tests/e2e/webdriver.mjs';
import { fakeControl, fakeKestroEnv, registerBrowser, startFakeKestro, stopFakeKestro, unlockKeyring } from '../tests/e2e/kestro-helpers.mjs';
import { readFileSync, readdirSync } from 'node:fs';

// The web process of this run's application (it has this run's private TMPDIR), and its page thread's CPU time.
function webProcess() {
  for (const pid of readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
    try {
      if (!readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes('WebKitWebProcess')) continue;
      if (readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0').includes(`TMPDIR=${process.env.TMPDIR}`)) return pid;
    } catch {
      // gone meanwhile, or not ours
    }
  }
  return null;
}
const cpuMs = (pid) => (pid ? Number(readFileSync(`/proc/${pid}/task/${pid}/schedstat`, 'utf8').split(' ')[0]) / 1e6 : NaN);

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
    B.until = async (test, ms = 20000) => { const end = performance.now() + ms; while (!test()) { if (performance.now() > end) throw new Error('waited too long'); await new Promise((r) => requestAnimationFrame(r)); } };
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
  const pid = webProcess();
  // Runs `body` as a phase of its own and answers its value with the page thread's CPU time.
  const measured = async (body) => {
    const before = cpuMs(pid);
    const v = await phase(body);
    return { v, cpu: cpuMs(pid) - before };
  };
  const tileCount = "document.querySelectorAll('.plan-grid .plan-tile').length";
  const draw = [];
  for (let r = 0; r < 5; r++) {
    // The view's own load of the drafts list answers only after the draw.
    await fakeControl(fake, 'fault', { method: 'GET', path: '/api/integrations/pixmora/v1/social-drafts', hold_ms: 8000, times: 1 });
    await phase("A.store.getState().setView('start'); await B.frame(); B.setAll(); await B.frame(); return true;");
    const first = await measured(`
      const s = performance.now();
      A.store.getState().setView('plan');
      await B.until(() => !!document.querySelector('.plan-grid .plan-tile'));
      await B.frame();
      return performance.now() - s;`);
    const rest = await measured(`
      const s = performance.now();
      await B.until(() => !document.querySelector('.plan-grid[aria-busy="true"]'));
      await B.frame();
      return [performance.now() - s, ${tileCount}];`);
    draw.push({ first: first.v, all: first.v + rest.v[0], cpu: first.cpu, cpuAll: first.cpu + rest.cpu, tiles: rest.v[1] });
    await phase('await B.settle(); return true;');
  }
  const tiles = await phase(`await B.until(() => !document.querySelector('.plan-grid[aria-busy="true"]')); return ${tileCount};`);
  const ticks = await measured(`
    const t = [];
    for (let r = 0; r < 20; r++) { const s = performance.now(); B.jobs.usePublications.setState({ jobs: [...B.many] }); await B.frame(); t.push(performance.now() - s); }
    return t;`);
  await phase(`
    B.finished = Array.from({ length: 40 }, (_, i) => B.job(i, i % 2 ? 'published' : 'failed'));
    B.dismissed = Array.from({ length: 400 }, (_, i) => 'x' + i);
    A.store.getState().setView('start');
    await B.frame();
    return true;`);
  const rounds = [];
  for (let r = 0; r < 8; r++) {
    await phase('B.jobs.usePublications.setState({ jobs: B.finished, remote: B.remote(), dismissed: B.dismissed, panelOpen: false }); await B.frame(); return true;');
    const open = await measured(`
      const s = performance.now();
      document.querySelector('.pub-at-rail .pub-trigger').click();
      await B.until(() => !!document.querySelector('.pub-panel .pub-list'));
      await B.frame();
      return performance.now() - s;`);
    const rest = await measured(`
      const s = performance.now();
      await B.until(() => !document.querySelector('.pub-panel [aria-busy="true"]'));
      await B.frame();
      return [performance.now() - s, document.querySelectorAll('.pub-panel li').length];`);
    rounds.push({ open: open.v, all: open.v + rest.v[0], cpu: open.cpu, cpuAll: open.cpu + rest.cpu, rows: rest.v[1] });
    await phase('B.jobs.usePublications.getState().setPanelOpen(false); await B.frame(); return true;');
  }
  const mid = (xs) => Math.round([...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]);
  const result = {
    tiles,
    draw: { ms: mid(draw.map((d) => d.first)), cpu: mid(draw.map((d) => d.cpu)) },
    drawAll: { ms: mid(draw.map((d) => d.all)), cpu: mid(draw.map((d) => d.cpuAll)), tiles: draw.map((d) => d.tiles) },
    tick: { ms: mid(ticks.v), max: Math.round(Math.max(...ticks.v)), cpu: Math.round(ticks.cpu / ticks.v.length) },
    panel: { ms: mid(rounds.map((d) => d.open)), cpu: mid(rounds.map((d) => d.cpu)) },
    panelAll: { ms: mid(rounds.map((d) => d.all)), cpu: mid(rounds.map((d) => d.cpuAll)), entries: rounds[0]?.rows },
    firstRound: { draw: Math.round(draw[0].first), panel: Math.round(rounds[0].open) },
  };
  console.log(JSON.stringify(result, null, 1));
} finally {
  await driver.close().catch(() => {});
  stopFakeKestro(fake);
}
