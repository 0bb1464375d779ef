// A 30 s 1080 × 1920 reel with music and a clip, rendered and encoded in the
// real application (goal: at most 15 s, within the 100 MB budget), beside the
// ffmpeg CLI encoding the same frames (dumped by the renderer as PNG) and the
// same song at the same bit rate and key-frame interval, in the same run: both
// times, sizes, bit rates, and SSIM against the dumped frames.
// Run: bench/run.sh [build-dir] reel_export.bench.mjs
import { execFile } from 'node:child_process';
import { mkdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { Driver } from '../tests/e2e/webdriver.mjs';

const run = promisify(execFile);
const binary = process.env.PIXMORA_BINARY;
const work = join(process.env.HOME, 'reel-bench');
const framesDir = join(work, 'frames');
mkdirSync(framesDir, { recursive: true });
const clip = join(work, 'clip.mp4');
const song = join(work, 'song.m4a');
const ffmpeg = (args) => run('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y', ...args], { maxBuffer: 64 << 20 });

await ffmpeg(['-f', 'lavfi', '-i', 'testsrc2=size=1080x1920:rate=30:duration=8', '-c:v', 'libx264', '-pix_fmt', 'yuv420p', clip]);
await ffmpeg(['-f', 'lavfi', '-i', 'sine=frequency=440:duration=35', '-f', 'lavfi', '-i', 'sine=frequency=660:duration=35',
  '-filter_complex', '[0][1]amerge=inputs=2', '-ac', '2', '-ar', '48000', '-c:a', 'aac', '-b:a', '192k', song]);

const words = ['Höstens', 'bästa', 'tips', 'för', 'staden', 'och', 'stranden'];
function page(i) {
  const objects = [
    { type: 'Rect', version: '7.4.0', originX: 'left', originY: 'top', left: 90, top: 300, width: 900, height: 700, fill: ['#224466', '#aa3311', '#118844', '#663399', '#cc8800'][i] },
    { type: 'Textbox', version: '7.4.0', originX: 'left', originY: 'top', left: 120, top: 1150, width: 840, fontSize: 88, fill: '#ffffff',
      fontFamily: 'Schibsted Grotesk', text: `${i + 1}. ${words.slice(0, 3 + i).join(' ')}` },
  ];
  const motion = { duration: 6.4 };
  if (i === 2) motion.videos = [{ id: 'v1', assetId: 'clip', trimIn: 0, trimOut: 6.4, muted: true, gain: 1, target: 'page', fit: 'cover' }];
  return { id: `p${i + 1}`, name: `Sida ${i + 1}`, doc: { w: 1080, h: 1920 }, motion, canvas: JSON.stringify({ version: '7.4.0', objects, background: '#f4efe6' }) };
}
const doc = JSON.stringify({
  v: 2, id: 'reel-bench', title: 'Reel bench', kind: 'reel', activePageId: 'p1',
  reel: { fps: 30, width: 1080, height: 1920, audio: { assetId: 'song', start: 0, gain: 0.8, fadeIn: 0.5, fadeOut: 1 } },
  pages: Array.from({ length: 5 }, (_, i) => page(i)),
});
const paths = { clip, song };

async function ssim(film) {
  const { stderr } = await run('ffmpeg', ['-hide_banner', '-i', film, '-framerate', '30', '-i', join(framesDir, '%05d.png'),
    '-lavfi', '[0:v]format=yuv420p[a];[1:v]format=yuv420p[b];[a][b]ssim', '-f', 'null', '-'], { maxBuffer: 64 << 20 });
  return Number(/All:([\d.]+)/.exec(stderr)?.[1]);
}
async function videoRate(film) {
  const { stdout } = await run('ffprobe', ['-v', 'error', '-select_streams', 'v:0', '-show_entries', 'stream=bit_rate', '-of', 'csv=p=0', film]);
  return Number(stdout.trim());
}

const driver = await Driver.start({ ...process.env, PIXMORA_LANG: 'en' });
try {
  await driver.newSession(binary, ['--automation']);
  await driver.waitFor("return document.documentElement.dataset.ready === '1' && !!window.__pixmoraAutomation");
  await driver.cmd('POST', '/timeouts', { script: 600_000 });
  // Long work runs in the page on its own; this script polls for its answer (WebDriver calls time out after a minute).
  let job = 0;
  const inPage = async (body, args) => {
    const id = `__bench${++job}`;
    await driver.execute(
      `const id = arguments[arguments.length - 1]; const args = Array.from(arguments).slice(0, -1);
       (async () => { const reel = await window.__pixmoraAutomation.reelExport(); ${body} })()
         .then((value) => (window[id] = { value }), (e) => (window[id] = { error: String(e && e.message || e) }));
       return true;`,
      [...args, id],
    );
    for (;;) {
      const out = await driver.execute(`const v = window[arguments[0]]; if (v) delete window[arguments[0]]; return v ?? null;`, [id]);
      if (out) {
        if (out.error) throw new Error(out.error);
        return out.value;
      }
      await new Promise((r) => setTimeout(r, 250));
    }
  };

  const ours = await inPage(
    'const t = performance.now(); const out = await reel.runExport(args[0], { dir: null, picture: false, paths: args[1] }); return { ...out, took: performance.now() - t };',
    [doc, paths],
  );
  const oursRate = await videoRate(ours.mp4Path);
  const frameCount = Math.round(ours.durationSec * 30);

  for (let from = 0; from < frameCount; from += 30) {
    const pngs = await inPage('return reel.dumpFrames(args[0], args[1], 30, args[2]);', [doc, from, paths]);
    pngs.forEach((url, k) => writeFileSync(join(framesDir, `${String(from + k + 1).padStart(5, '0')}.png`), Buffer.from(url.split(',')[1], 'base64')));
  }

  const theirs = join(work, 'ffmpeg.mp4');
  const started = performance.now();
  await ffmpeg(['-framerate', '30', '-i', join(framesDir, '%05d.png'), '-i', song, '-t', String(ours.durationSec),
    '-c:v', 'libx264', '-b:v', '7000000', '-maxrate', '7000000', '-bufsize', '14000000', '-g', '60', '-keyint_min', '60', '-sc_threshold', '0',
    '-pix_fmt', 'yuv420p', '-profile:v', 'high', '-c:a', 'aac', '-b:a', '128k', '-ar', '48000', '-ac', '2', '-movflags', '+faststart', theirs]);
  const ffmpegTook = performance.now() - started;
  const theirsRate = await videoRate(theirs);

  const mb = (b) => (b / 1e6).toFixed(1);
  console.log(`reel: ${ours.durationSec.toFixed(2)} s, ${frameCount} frames, 1080 × 1920 at 30 fps, music and a clip; warnings: ${JSON.stringify(ours.warnings)}`);
  console.log(`Pixmora export (render + H.264 + AAC + MP4 + cover + write): ${(ours.took / 1000).toFixed(1)} s (goal at most 15 s; ${(ours.took / 1000 / ours.durationSec).toFixed(2)}× real time), ` +
    `${mb(ours.bytes)} MB (budget 100 MB), video ${(oursRate / 1e6).toFixed(2)} Mbit/s, SSIM ${(await ssim(ours.mp4Path)).toFixed(4)}`);
  console.log(`ffmpeg CLI (libx264 at 7 Mbit/s, key frame every 60, from the dumped PNG frames): ${(ffmpegTook / 1000).toFixed(1)} s, ` +
    `${mb(statSync(theirs).size)} MB, video ${(theirsRate / 1e6).toFixed(2)} Mbit/s, SSIM ${(await ssim(theirs)).toFixed(4)}`);
} finally {
  await driver.close();
  rmSync(work, { recursive: true, force: true });
}
