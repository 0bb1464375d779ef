// Figures for the media library and the save queue in the real application:
// - media_library_import of one 1 GiB file and of 200 photos, beside cp of the
//   same files in the same run, with the IPC round trip measured meanwhile;
// - persist of a 30-page design holding 60 MB of images as object URLs,
//   beside save_project_local_checked of the same JSON called directly.
// Run: bench/library.sh [build-dir]
import { execFileSync } from 'node:child_process';
import { closeSync, mkdirSync, openSync, rmSync, writeSync } from 'node:fs';
import { randomBytes } from 'node:crypto';
import { join } from 'node:path';
import { Driver, INVOKE } from '../tests/e2e/webdriver.mjs';

const binary = process.env.PIXMORA_BINARY;
const home = process.env.HOME;
const GiB = 1 << 30;
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const quantile = (xs, q) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(q * xs.length))];

function writeRandom(path, bytes) {
  const fd = openSync(path, 'w');
  const chunk = randomBytes(8 << 20);
  for (let left = bytes; left > 0; left -= chunk.length) writeSync(fd, chunk, 0, Math.min(left, chunk.length));
  closeSync(fd);
}

// cp leaves the copies in the page cache; with `durable` they are synced too,
// as the import syncs each copy before it takes its name.
function timeCp(sources, dest, durable = false) {
  rmSync(dest, { recursive: true, force: true });
  mkdirSync(dest, { recursive: true });
  execFileSync('sync');
  const start = process.hrtime.bigint();
  execFileSync('cp', [...sources, dest]);
  if (durable) execFileSync('sync', ['-f', dest]);
  const seconds = Number(process.hrtime.bigint() - start) / 1e9;
  rmSync(dest, { recursive: true, force: true });
  return seconds;
}

// Imports while a second loop measures app_platform round trips; both in the page.
async function timeImport(driver, paths) {
  return driver.executeAsync(
    `const [paths, done] = arguments;
    const ask = (cmd, args) => window.webkit.messageHandlers.pixmora.postMessage({ cmd, args });
    (async () => {
      let importing = true;
      const trips = [];
      const probe = (async () => {
        while (importing) {
          const s = performance.now();
          await ask('app_platform', {});
          trips.push(performance.now() - s);
          await new Promise((r) => setTimeout(r, 2));
        }
      })();
      const s = performance.now();
      const answer = await ask('media_library_import', { paths });
      const ms = performance.now() - s;
      importing = false;
      await probe;
      if (answer.error) throw new Error(answer.error);
      return { ms, trips, answered: answer.ok };
    })().then(done, (e) => done({ error: String(e) }));`,
    [paths],
  );
}

async function main() {
  const driver = await Driver.start();
  await driver.newSession(binary, ['--automation']);
  await driver.waitFor("return document.documentElement.dataset.ready === '1' && !!window.__pixmoraAutomation");
  await driver.cmd('POST', '/timeouts', { script: 600_000 });
  const src = join(home, 'bench-src');
  mkdirSync(src, { recursive: true });
  const media = join(process.env.XDG_DATA_HOME ?? join(home, '.local/share'), 'se.quarn.pixmora', 'media');
  const results = {};
  try {
    // One 1 GiB file.
    const big = join(src, 'film.mp4');
    writeRandom(big, GiB);
    const cpBig = [];
    const cpBigSynced = [];
    const ours = [];
    let trips = [];
    for (let round = 0; round < 3; round++) {
      cpBig.push(timeCp([big], join(home, 'cp-dest')));
      cpBigSynced.push(timeCp([big], join(home, 'cp-dest'), true));
      execFileSync('sync');
      const r = await timeImport(driver, [big]);
      if (r.error) throw new Error(r.error);
      ours.push(r.ms / 1000);
      trips = trips.concat(r.trips);
      rmSync(r.answered[0]);
    }
    results.big = { cpMiBs: 1024 / median(cpBig), cpSyncedMiBs: 1024 / median(cpBigSynced), oursMiBs: 1024 / median(ours) };
    rmSync(big);

    // 200 photos of 2 MiB each.
    const photos = Array.from({ length: 200 }, (_, i) => join(src, `IMG_${String(i).padStart(4, '0')}.jpg`));
    for (const p of photos) writeRandom(p, 2 << 20);
    const cpMany = [];
    const cpManySynced = [];
    const oursMany = [];
    for (let round = 0; round < 3; round++) {
      cpMany.push(timeCp(photos, join(home, 'cp-dest')));
      cpManySynced.push(timeCp(photos, join(home, 'cp-dest'), true));
      execFileSync('sync');
      const r = await timeImport(driver, photos);
      if (r.error) throw new Error(r.error);
      oursMany.push(r.ms / 1000);
      trips = trips.concat(r.trips);
      rmSync(media, { recursive: true, force: true });
    }
    results.many = { cpMiBs: 400 / median(cpMany), cpSyncedMiBs: 400 / median(cpManySynced), oursMiBs: 400 / median(oursMany) };
    results.trips = { n: trips.length, medianMs: median(trips), p95Ms: quantile(trips, 0.95), maxMs: Math.max(...trips) };

    // persist of 30 pages with 60 MB of images held as object URLs.
    results.persist = await driver.executeAsync(
      `const done = arguments[0];
      const P = window.__pixmoraAutomation.project;
      (async () => {
        const pages = [];
        for (let i = 0; i < 30; i++) {
          const bytes = new Uint8Array(2_000_000);
          crypto.getRandomValues(bytes.subarray(0, 65536));
          for (let o = 65536; o < bytes.length; o += 65536) bytes.copyWithin(o, 0, Math.min(65536, bytes.length - o));
          bytes.set([0xff, 0xd8, 0xff, 0xe0]);
          let bin = '';
          for (let o = 0; o < bytes.length; o += 32768) bin += String.fromCharCode(...bytes.subarray(o, o + 32768));
          const url = 'data:image/jpeg;base64,' + btoa(bin);
          const canvas = JSON.stringify({ version: '7.4.0', background: '#fff', objects: [{ type: 'image', src: url }] });
          pages.push(P.createPage({ w: 1080, h: 1350 }, P.toObjectUrls(canvas)));
        }
        const doc = { ...P.createDocument(pages[0], 'Bench', 'social'), id: 'bench-persist', pages, activePageId: pages[0].id };
        const persist = [];
        const direct = [];
        for (let round = 0; round < 4; round++) {
          let s = performance.now();
          const r = await P.projectSaveQueue.persist(doc, { kind: 'app' });
          persist.push(performance.now() - s);
          if (r.status !== 'saved') throw new Error(JSON.stringify(r));
          s = performance.now();
          const answer = await window.webkit.messageHandlers.pixmora.postMessage({
            cmd: 'save_project_local_checked', args: { json: r.json, id: 'bench-direct', expectedStamp: null } });
          direct.push(performance.now() - s);
          if (answer.error) throw new Error(answer.error);
        }
        return { persist, direct };
      })().then(done, (e) => done({ error: String(e) }));`,
    );
    if (results.persist.error) throw new Error(results.persist.error);
  } finally {
    await driver.close();
    rmSync(src, { recursive: true, force: true });
  }

  const { big, many, trips, persist } = results;
  const f = (x) => x.toFixed(0);
  for (const [name, r] of [['1 GiB', big], ['200 × 2 MiB', many]]) {
    console.log(
      `media_library_import ${name}: ${f(r.oursMiBs)} MiB/s; cp ${f(r.cpMiBs)} MiB/s (ratio ${(r.oursMiBs / r.cpMiBs).toFixed(2)}); ` +
        `cp + sync ${f(r.cpSyncedMiBs)} MiB/s (ratio ${(r.oursMiBs / r.cpSyncedMiBs).toFixed(2)})`,
    );
  }
  console.log(`IPC round trip during imports (${trips.n} calls): median ${trips.medianMs.toFixed(2)} ms, p95 ${trips.p95Ms.toFixed(2)} ms, max ${trips.maxMs.toFixed(2)} ms`);
  // The first persist embeds every image; later ones take them from the cache.
  const first = persist.persist[0];
  const warm = median(persist.persist.slice(1));
  const directMs = median(persist.direct);
  console.log(`persist 30 pages / 60 MB (object URLs): first ${f(first)} ms, then median ${f(warm)} ms; save_project_local_checked direct median ${f(directMs)} ms; ratio first ${(first / directMs).toFixed(2)}, warm ${(warm / directMs).toFixed(2)}`);
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
