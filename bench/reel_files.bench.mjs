// reel_write_file of a 100 MB film in the real application, beside `cp` of a
// file of the same size followed by `sync` (the floor: the same bytes reaching
// the disk with nothing else to do), and the longest stall of the shell's main
// loop meanwhile (WebDriver pings answered on that loop).
// Run: bench/run.sh [build-dir] reel_files.bench.mjs
import { execFileSync } from 'node:child_process';
import { mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { Driver } from '../tests/e2e/webdriver.mjs';

const binary = process.env.PIXMORA_BINARY;
const BYTES = 100_000_000;
const ROUNDS = 3;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const driver = await Driver.start({ ...process.env, PIXMORA_LANG: 'en' });
try {
  await driver.newSession(binary, ['--automation']);
  await driver.waitFor("return document.documentElement.dataset.ready === '1' && !!window.__pixmoraAutomation");

  async function pingWhile(promise) {
    let running = true;
    const times = [];
    const settled = promise.finally(() => (running = false));
    while (running) {
      const t = performance.now();
      await driver.cmd('GET', '/window/rect');
      times.push(performance.now() - t);
    }
    return { result: await settled, longest: Math.max(...times), pings: times.length };
  }

  // The film is made in the page first; sending it is what is measured.
  await driver.execute(
    `const bytes = new Uint8Array(arguments[0]);
     bytes.set([0, 0, 0, 24, 0x66, 0x74, 0x79, 0x70]);
     for (let i = 8; i < bytes.length; i += 4096) bytes[i] = i & 0xff;
     window.__film = bytes.buffer; return true;`,
    [BYTES],
  );

  const idle = await pingWhile(driver.executeAsync('const done = arguments[0]; setTimeout(() => done({}), 2000);'));
  const writes = [];
  const stalls = [];
  for (let r = 0; r < ROUNDS; r++) {
    const { result, longest } = await pingWhile(
      driver.executeAsync(
        `const done = arguments[0];
         (async () => {
           const auto = window.__pixmoraAutomation;
           const files = await auto.invoke('reel_prepare_files', { dir: null, title: 'Bench' });
           const started = performance.now();
           await auto.invoke('reel_write_file', window.__film, { headers: { 'x-reel-token': files.token, 'x-reel-part': 'mp4' } });
           const took = performance.now() - started;
           await auto.invoke('reel_release_files', { token: files.token });
           return { took };
         })().then(done, (e) => done({ error: String(e) }));`,
      ),
    );
    if (result.error) throw new Error(result.error);
    writes.push(result.took);
    stalls.push(longest);
  }

  // The floor in the same run: the same number of bytes copied with cp and synced.
  const dir = join(process.env.HOME, 'bench-cp');
  mkdirSync(dir, { recursive: true });
  const source = join(dir, 'source.bin');
  writeFileSync(source, Buffer.alloc(BYTES, 7));
  execFileSync('sync');
  const copies = [];
  for (let r = 0; r < ROUNDS; r++) {
    const t = performance.now();
    execFileSync('cp', [source, join(dir, `copy-${r}.bin`)]);
    execFileSync('sync');
    copies.push(performance.now() - t);
  }
  rmSync(dir, { recursive: true, force: true });

  const w = median(writes);
  const c = median(copies);
  const mbps = (ms) => (BYTES / 1e6 / (ms / 1000)).toFixed(0);
  console.log(`reel_write_file, 100 MB film: median ${w.toFixed(0)} ms (${mbps(w)} MB/s; ${writes.map((x) => x.toFixed(0)).join(', ')})`);
  console.log(`cp + sync of 100 MB: median ${c.toFixed(0)} ms (${mbps(c)} MB/s; ${copies.map((x) => x.toFixed(0)).join(', ')})`);
  console.log(`speed against cp + sync: ${(c / w).toFixed(2)}× (goal at least 0.8×)`);
  console.log(`longest main-loop stall while writing: ${Math.max(...stalls).toFixed(1)} ms (idle floor ${idle.longest.toFixed(1)} ms)`);
} finally {
  await driver.close();
}
