// One change of the publication job store in the real application with 200 jobs
// held, each with its prepared delivery: the change, the whole list written to
// the page's storage and the synced copy handed to the native side (median
// under 5 ms); and how long the synced copy takes to reach the disk.
// Run: bench/run.sh [build-dir] publications-store.bench.mjs
import { Driver } from '../tests/e2e/webdriver.mjs';

const binary = process.env.PIXMORA_BINARY;
const ROUNDS = 60;
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

const driver = await Driver.start({ ...process.env, PIXMORA_LANG: 'en' });
try {
  await driver.newSession(binary, ['--automation']);
  await driver.waitFor("return document.documentElement.dataset.ready === '1' && !!window.__pixmoraAutomation");
  const result = await driver.executeAsync(
    `const [rounds, done] = arguments;
    (async () => {
      const jobs = await window.__pixmoraAutomation.publications();
      const store = jobs.usePublications;
      const caption = 'Sommarens bästa tips för stranden och staden, med allt du behöver veta om att packa lätt. #sommar #strand #stad';
      const list = [];
      for (let i = 0; i < 200; i++) {
        const hash = i.toString(16).padStart(64, 'a');
        const items = [1, 2, 3].map((n) => ({ kind: 'image', path: '/home/a/.cache/se.quarn.pixmora/kestro-deliveries/' + hash.slice(0, 24) + '/0' + n + '.jpg',
          width: 1080, height: 1350, bytes: 812345 + n, sha256: hash.slice(0, 63) + n, pageId: 'page-' + n }));
        const prepared = { version: 1, format: 'carousel', title: 'Inlägg ' + i, social: { caption, hashtags: ['sommar', 'strand'], firstComment: 'Länk i bio' },
          caption, items, cover: null, altTexts: ['', '', ''], contentHash: hash, accountId: 'ig-1', scheduledAt: null,
          warnings: ['Sidan 1 visas i 4:5 med kanter.'], blockers: [], documentId: 'design-' + i };
        // Signed out, so the runner only lets them wait.
        list.push({ ...jobs.newPublicationJob({ prepared, action: 'publish', workspace: 'ws-1', accountId: 'ig-1', accountName: 'cafe',
          scheduledAt: null, contentHash: hash }), status: i % 2 ? 'published' : 'queued', postId: 'd' + i, nextAt: jobs.NEVER,
          urls: items.map((_, n) => 'https://media.example/' + i + '/' + n + '.jpg') });
      }
      store.setState({ jobs: list });
      const size = JSON.stringify(list).length;
      const change = [], disk = [];
      for (let r = 0; r < rounds; r++) {
        const id = list[(r * 7) % list.length].id;
        const s = performance.now();
        store.getState().update(id, { attempts: r });
        // The list is written in a microtask of the change's own turn.
        await Promise.resolve();
        change.push(performance.now() - s);
        const d = performance.now();
        await store.getState().enqueue({ ...list[0], title: 'Runda ' + r });
        disk.push(performance.now() - d);
      }
      // Its parts, in the same run: the list as JSON, the page's storage write, the copy's argument text.
      const parts = { stringify: [], setItem: [], argument: [] };
      for (let r = 0; r < rounds; r++) {
        let s = performance.now();
        const text = JSON.stringify(store.getState().jobs);
        parts.stringify.push(performance.now() - s);
        s = performance.now();
        localStorage.setItem('pixmora.bench.list', text);
        parts.setItem.push(performance.now() - s);
        s = performance.now();
        JSON.stringify({ json: '{"savedAt":1,"jobs":' + text + '}' });
        parts.argument.push(performance.now() - s);
      }
      localStorage.removeItem('pixmora.bench.list');
      return { change, disk, size, parts };
    })().then(done, (e) => done({ error: String(e) }));`,
    [ROUNDS],
  );
  if (result.error) throw new Error(result.error);
  console.log(`200 jobs held (${(result.size / 1024).toFixed(0)} KiB as JSON): one store change with its whole-list write, median ${median(result.change).toFixed(2)} ms (goal under 5 ms), slowest ${Math.max(...result.change).toFixed(2)} ms`);
  console.log(`an enqueue until its synced copy is on the disk: median ${median(result.disk).toFixed(1)} ms`);
  const p = result.parts;
  console.log(`its parts alone (medians): the list as JSON ${median(p.stringify).toFixed(2)} ms, the page's storage write ${median(p.setItem).toFixed(2)} ms, the synced copy's argument ${median(p.argument).toFixed(2)} ms`);
} finally {
  await driver.close();
}
