// The film-cover sheet on a 2 GiB film in the real application: opening the
// sheet to its first preview beside renderCoverCanvas of the same frame alone
// in the same run, the web process's memory before and after, and how soon
// the newest preview is painted after the frame slider stops moving, beside
// the film's decoder alone moving on as far.
// Run: bench/run.sh [build-dir] film-cover.bench.mjs
import { execFile } from 'node:child_process';
import { readFileSync, readdirSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { Driver } from '../tests/e2e/webdriver.mjs';

const run = promisify(execFile);
const binary = process.env.PIXMORA_BINARY;
const home = process.env.HOME;
const ROUNDS = 3;
const DRAGS = 12;
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const p95 = (xs) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.ceil(xs.length * 0.95) - 1)];

// A film as a camera or an editor writes it (H.264 at a high rate, a key frame
// every 2 s), 10 s of it repeated without re-encoding to about 2 GiB.
const film = join(home, 'Videos', 'stor film.mp4');
const piece = join(home, 'piece.mp4');
await run('mkdir', ['-p', join(home, 'Videos')]);
await run('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-f', 'lavfi', '-i', 'testsrc2=size=1080x1920:rate=30,noise=alls=60:allf=t',
  '-t', '10', '-pix_fmt', 'yuv420p', '-c:v', 'libx264', '-preset', 'ultrafast', '-b:v', '80M', '-maxrate', '80M', '-bufsize', '80M', '-g', '60', '-y', piece]);
const loops = Math.ceil(2 ** 31 / statSync(piece).size) - 1;
await run('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-stream_loop', String(loops), '-i', piece, '-c', 'copy', '-y', film]);
const bytes = statSync(film).size;

// The web process of this run: the newest WebKitWebProcess of ours.
function webProcessRss() {
  let best = null;
  for (const pid of readdirSync('/proc').filter((n) => /^\d+$/.test(n))) {
    try {
      const status = readFileSync(`/proc/${pid}/status`, 'utf8');
      if (!/^Name:\s+WebKitWebProces/m.test(status)) continue;
      const env = readFileSync(`/proc/${pid}/environ`, 'latin1');
      if (!env.includes(`HOME=${home}\0`)) continue;
      const rss = Number(/^VmRSS:\s+(\d+)/m.exec(status)[1]) * 1024;
      if (!best || Number(pid) > best.pid) best = { pid: Number(pid), rss };
    } catch {
      // gone meanwhile
    }
  }
  return best?.rss ?? 0;
}

const driver = await Driver.start({ ...process.env, PIXMORA_LANG: 'en' });
try {
  await driver.newSession(binary, ['--automation']);
  await driver.waitFor("return document.documentElement.dataset.ready === '1' && !!window.__pixmoraAutomation");
  await driver.cmd('POST', '/timeouts', { script: 600_000 });
  // The decoders' work, counted whatever the machine's load: packets sent to any decoder and flushes.
  await driver.execute(`const count = (window.__decoderWork = { packets: 0, flushes: 0 });
    const { decode, flush } = VideoDecoder.prototype;
    VideoDecoder.prototype.decode = function (chunk) { count.packets++; return decode.call(this, chunk); };
    VideoDecoder.prototype.flush = function () { count.flushes++; return flush.call(this); };`);
  const work = () => driver.execute('return { ...window.__decoderWork }');
  const open = [];
  const alone = [];
  const memory = [];
  // The film's length as the container gives it, for the floor.
  const duration = await driver.executeAsync(`const [path, done] = arguments;
    (async () => {
      const A = window.__pixmoraAutomation;
      const { readFilm, incomingAssetId, incomingAssetPath, createMediaResolver } = await A.filmCover();
      const media = createMediaResolver(incomingAssetPath);
      const t0 = performance.now();
      const facts = await readFilm(await media.resolve({ assetId: incomingAssetId(path) }), { name: 'stor film.mp4' });
      media.release();
      return { duration: facts.duration, ms: performance.now() - t0 };
    })().then(done, (e) => done({ error: String(e) }));`, [film]);
  if (duration.error) throw new Error(duration.error);
  console.log(`reading the film once (length, size, strip), cold: ${duration.ms.toFixed(0)} ms`);
  for (let k = 0; k < ROUNDS; k++) {
    const w0 = await work();
    const floor = await driver.executeAsync(
      `const [path, duration, done] = arguments;
      (async () => {
        const A = window.__pixmoraAutomation;
        const { renderCoverCanvas, incomingAssetId, incomingAssetPath, createMediaResolver } = await A.filmCover();
        const media = createMediaResolver(incomingAssetPath);
        const t0 = performance.now();
        const surface = await renderCoverCanvas({ video: { assetId: incomingAssetId(path), path, name: 'stor film.mp4', duration }, time: Math.min(1, duration * 0.1), templateId: null, text: '' }, media.resolve);
        const ms = performance.now() - t0;
        surface.width = 0;
        media.release();
        return { ms };
      })().then(done, (e) => done({ error: String(e) }));`,
      [film, duration.duration],
    );
    if (floor.error) throw new Error(floor.error);
    alone.push(floor.ms);
    const w1 = await work();
    const before = webProcessRss();
    const sheet = await driver.executeAsync(
      `const [path, done] = arguments;
      const A = window.__pixmoraAutomation;
      const t0 = performance.now();
      A.handoff.getState().openIncoming({ path, source: 'drop', trusted: true });
      let ready = null;
      const wait = () => {
        if (ready === null && document.querySelector('.film-cover[data-phase="ready"]')) ready = performance.now() - t0;
        const img = document.querySelector('.film-cover[data-phase="ready"] .film-cover-preview:not(.drawing) img');
        if (img && img.complete) return requestAnimationFrame(() => done({ ms: performance.now() - t0, ready }));
        const failed = document.querySelector('.film-cover [role=alert]');
        if (failed) return done({ error: failed.textContent });
        setTimeout(wait, 5);
      };
      wait();`,
      [film],
    );
    if (sheet.error) throw new Error(sheet.error);
    const w2 = await work();
    open.push(sheet.ms);
    memory.push(webProcessRss() - before);
    console.log(`round ${k + 1}: sheet to first preview ${sheet.ms.toFixed(0)} ms (film known after ${sheet.ready.toFixed(0)} ms), renderCoverCanvas alone ${floor.ms.toFixed(0)} ms, memory +${(memory[k] / 2 ** 20).toFixed(0)} MiB; packets decoded: sheet ${w2.packets - w1.packets}, alone ${w1.packets - w0.packets}`);
    if (k < ROUNDS - 1) await driver.execute('window.__pixmoraAutomation.handoff.getState().closeIncoming()');
  }

  // Dragging: five slider steps 30 ms apart, then the time until the newest preview is painted.
  const drags = [];
  const dragWork = [];
  for (let d = 0; d < DRAGS; d++) {
    const before = await work();
    const one = await driver.executeAsync(
      `const [from, done] = arguments;
      (async () => {
        const slider = document.querySelector('.film-cover input[type=range]');
        const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
        const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
        const before = document.querySelector('.film-cover-preview img').src;
        let last = 0;
        for (let s = 0; s < 5; s++) {
          set.call(slider, String(from + 0.24 * (s + 1)));
          slider.dispatchEvent(new Event('input', { bubbles: true }));
          last = performance.now();
          await sleep(30);
        }
        await new Promise((resolve) => {
          const wait = () => {
            const now = document.querySelector('.film-cover-preview img');
            if (now.src !== before && !document.querySelector('.film-cover-preview.drawing')) return requestAnimationFrame(() => resolve());
            setTimeout(wait, 2);
          };
          wait();
        });
        return performance.now() - last;
      })().then(done, (e) => done({ error: String(e) }));`,
      [2 + d * 1.3],
    );
    if (one.error) throw new Error(one.error);
    drags.push(one);
    const after = await work();
    dragWork.push({ packets: after.packets - before.packets, flushes: after.flushes - before.flushes });
    await new Promise((r) => setTimeout(r, 300));
  }

  // The floor of a drag: the film's decoder alone, moved on by the same 1.2 s from the frame it has just given.
  const floorDrags = await driver.executeAsync(
    `const [path, from, done] = arguments;
    (async () => {
      const A = window.__pixmoraAutomation;
      const { FilmSeeker, incomingAssetId, incomingAssetPath, createMediaResolver } = await A.filmCover();
      const media = createMediaResolver(incomingAssetPath);
      const seeker = await FilmSeeker.open(await media.resolve({ assetId: incomingAssetId(path), kind: 'video' }), 'stor film.mp4');
      const out = [];
      try {
        for (const t of from) {
          (await seeker.getSample(t))?.close();
          const t0 = performance.now();
          (await seeker.getSample(t + 1.2))?.close();
          out.push(performance.now() - t0);
        }
      } finally {
        seeker.dispose();
        media.release();
      }
      return out;
    })().then(done, (e) => done({ error: String(e) }));`,
    [film, Array.from({ length: DRAGS }, (_, d) => 2 + d * 1.3)],
  );
  if (floorDrags.error) throw new Error(floorDrags.error);

  const o = median(open);
  const f = median(alone);
  console.log(`film of ${(bytes / 2 ** 30).toFixed(2)} GiB`);
  console.log(`cover sheet to its first preview: median ${o.toFixed(0)} ms (${open.map((x) => x.toFixed(0)).join(', ')})`);
  console.log(`renderCoverCanvas of the same frame alone: median ${f.toFixed(0)} ms (${alone.map((x) => x.toFixed(0)).join(', ')})`);
  console.log(`goal: at most 1.3 × ${f.toFixed(0)} + 200 = ${(1.3 * f + 200).toFixed(0)} ms: ${o <= 1.3 * f + 200 ? 'met' : 'not met'}`);
  console.log(`web process memory growth while opening: ${memory.map((m) => (m / 2 ** 20).toFixed(0)).join(', ')} MiB (goal under 200 MiB)`);
  console.log(`newest preview painted after the slider stopped: p95 ${p95(drags).toFixed(0)} ms, median ${median(drags).toFixed(0)} ms over ${drags.length} drags (goal p95 under 250 ms)`);
  console.log(`the film's decoder alone moving on the same 1.2 s: p95 ${p95(floorDrags).toFixed(0)} ms, median ${median(floorDrags).toFixed(0)} ms (${floorDrags.map((x) => x.toFixed(0)).join(', ')})`);
  const packets = dragWork.map((w) => w.packets);
  console.log(`decoder work per drag (36 frames on in 1.2 s of film): packets median ${median(packets)}, most ${Math.max(...packets)}; flushes ${dragWork.reduce((n, w) => n + w.flushes, 0)} in all`);
} finally {
  await driver.close();
}
