// The reel engine in the real application:
// 1. every frame of a 10-scene 1080 × 1920 reel (cards on a blurred photo,
//    native pages, a clip, crossfades and slides) drawn in order as an export
//    draws it, beside the canvas library drawing the same page canvases alone;
//    then the same road for the same scenes reduced to the least a moving
//    frame needs (what the platform costs, in the same run);
// 2. mixing 30 s of reel with music and two clips.
// Media are made by ffmpeg at run time. Run: bench/run.sh [build-dir] reel.bench.mjs
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { png } from '../tests/e2e/png.mjs';
import { Driver } from '../tests/e2e/webdriver.mjs';

const binary = process.env.PIXMORA_BINARY;
const media = join(process.env.HOME, 'Reel bench');
mkdirSync(media, { recursive: true });
const ffmpeg = (...args) => execFileSync('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y', ...args]);

const photo = join(media, 'photo.png');
writeFileSync(photo, png(1080, 1350, (x, y) => [(x * 255) / 1080, (y * 255) / 1350, ((x >> 6) + (y >> 6)) % 2 ? 190 : 60]));
const tall = join(media, 'photo-tall.png');
writeFileSync(tall, png(1080, 1920, (x, y) => [(x * 255) / 1080, (y * 255) / 1920, ((x >> 6) + (y >> 6)) % 2 ? 190 : 60]));
const clip = join(media, 'clip.mp4');
ffmpeg('-f', 'lavfi', '-i', 'testsrc2=size=720x1280:rate=30', '-f', 'lavfi', '-i', 'sine=frequency=330:sample_rate=48000',
  '-t', '12', '-c:v', 'libx264', '-preset', 'veryfast', '-pix_fmt', 'yuv420p', '-c:a', 'aac', '-shortest', clip);
const song = join(media, 'song.wav');
ffmpeg('-f', 'lavfi', '-i', 'sine=frequency=440:sample_rate=48000:duration=60', '-ac', '2', '-c:a', 'pcm_s16le', song);

const asset = (path) => 'asset://localhost/' + encodeURIComponent(path);
const text = (t, extra = {}) => ({ type: 'Textbox', version: '7.4.0', text: t, left: 90, top: 900, width: 900, fontSize: 80, fontFamily: 'Schibsted Grotesk', fill: '#ffffff', pxmRole: 'heading', ...extra });
const body = (t) => text(t, { top: 1080, fontSize: 44, pxmRole: 'body' });
const canvas = (objects, background = '#2e3b36') => JSON.stringify({ version: '7.4.0', background, objects });
const image = { type: 'Image', version: '7.4.0', src: asset(photo), crossOrigin: 'anonymous', left: 0, top: 0, width: 1080, height: 1350, pxmImageSlot: 1 };
const transitions = [{ type: 'crossfade', duration: 0.5 }, { type: 'slide', duration: 0.5, direction: 'up' }, { type: 'slide', duration: 0.5, direction: 'left' }];

const pages = Array.from({ length: 10 }, (_, i) => {
  const motion = { duration: 3, preset: ['calm', 'soft', 'text'][i % 3], ...(i ? { transition: transitions[i % 3] } : {}) };
  if (i === 4) {
    motion.videos = [{ id: 'v', assetId: 'clip', trimIn: 0, muted: false, gain: 1, target: 'page', fit: 'cover' }];
    return { id: `p${i}`, name: `Page ${i + 1}`, doc: { w: 1080, h: 1920 }, canvas: canvas([text('A clip', { top: 1500 })]), motion };
  }
  if (i % 4 === 3) return { id: `p${i}`, name: `Page ${i + 1}`, doc: { w: 1080, h: 1920 }, canvas: canvas([text(`Native page ${i + 1}`, { top: 1400 }), body('Set in the frame as it is')], '#3d3a4b'), motion };
  return { id: `p${i}`, name: `Page ${i + 1}`, doc: { w: 1080, h: 1350 }, canvas: canvas([image, text(`Card ${i + 1} on a blurred photo`), body('Every word of this body text comes in turn')]), motion };
});
// The same scenes, lengths and transitions, each only a full-frame photo
// zooming: no card, backdrop, shadow, text or clip.
const leastPages = pages.map((p) => ({
  id: p.id, name: p.name, doc: { w: 1080, h: 1920 },
  canvas: canvas([{ ...image, src: asset(tall), height: 1920 }]),
  motion: { duration: p.motion.duration, preset: 'calm', ...(p.motion.transition ? { transition: p.motion.transition } : {}) },
}));
const leastReel = { v: 2, id: 'bench-least', title: 'Least', kind: 'social', activePageId: 'p0', pages: leastPages, reel: { layout: 'full', background: 'blur' } };
const reel = { v: 2, id: 'bench-reel', title: 'Bench', kind: 'social', activePageId: 'p0', pages, reel: { layout: 'card', background: 'blur' } };

const mixPages = Array.from({ length: 3 }, (_, i) => ({
  id: `m${i}`, name: `m${i}`, doc: { w: 1080, h: 1920 }, canvas: '{"objects":[]}',
  motion: { duration: 10, ...(i ? { transition: { type: 'crossfade', duration: 0.5 } } : {}), ...(i > 0 ? { videos: [{ id: `v${i}`, assetId: 'clip', trimIn: i, muted: false, gain: 0.7, target: 'page', fit: 'cover' }] } : {}) },
}));
const mixReel = { v: 2, id: 'bench-mix', title: 'Mix', kind: 'social', activePageId: 'm0', pages: mixPages, reel: { audio: { assetId: 'song', start: 5, gain: 0.8, fadeIn: 1, fadeOut: 2 } } };

const driver = await Driver.start({ ...process.env, PIXMORA_LANG: 'en' });
try {
  await driver.newSession(binary, ['--automation']);
  await driver.waitFor("return document.documentElement.dataset.ready === '1' && !!window.__pixmoraAutomation");
  // Started in the page and polled: a run outlasts one WebDriver call.
  const run = async (fn, ...args) => {
    await driver.execute(
      `const [fn, args] = arguments;
      window.__reelBench = undefined;
      window.__pixmoraAutomation.reel().then((hook) => hook[fn](...args)).then((value) => (window.__reelBench = { value }), (e) => (window.__reelBench = { error: String(e && e.message || e) }));`,
      [fn, args],
    );
    await driver.waitFor('return window.__reelBench !== undefined', { timeoutMs: 600_000 });
    const answer = await driver.execute('return window.__reelBench');
    if (answer.error) throw new Error(answer.error);
    return answer.value;
  };
  // Workers drawing the export's frames (the page's thread records them): one core left for the page.
  const workers = Number(process.env.REEL_BENCH_WORKERS) || undefined;
  const frames = await run('benchFrames', JSON.stringify(reel), { clip }, undefined, workers);
  const f = (s) => `mean ${s.mean.toFixed(2)} ms, p95 ${s.p95.toFixed(2)} ms`;
  const t = frames.throughput;
  if (t) {
    console.log(`export throughput, ${frames.ours.frames} frames 1080 × 1920 as video frames in order, drawn by ${t.workers} workers ` +
      `(the web view counts ${frames.cores} cores): ${t.perFrame.toFixed(2)} ms a frame; recording on the page's thread ${t.recording.toFixed(2)} ms a frame, ` +
      `in a worker drawing ${t.workerDrawing.toFixed(2)} ms and making the video frame ${t.workerVideoFrames.toFixed(2)} ms a frame` +
      (t.pageFrom === null ? '' : `; the page's thread drew from frame ${t.pageFrom} (${t.reason})`));
  } else {
    console.log('export throughput: no workers here, frames are drawn on the page\'s thread (as below)');
  }
  console.log(`single-frame latency on the page's thread, ${frames.ours.frames} frames (${frames.scenes.join(', ')}): ${f(frames.ours)}`);
  console.log(`  of which frames that load no scene: ${f(frames.steady)} (${frames.steady.frames} frames)`);
  console.log(`  one scene alone, by scene (mean ms): ${frames.byScene.map((m, i) => `${frames.scenes[i]}${pages[i].motion.videos ? '+clip' : ''} ${m === null ? '–' : m.toFixed(1)}`).join(', ')}`);
  console.log(`the same page canvases drawn by the canvas library alone: ${f(frames.floor)}`);
  const perFrame = t ? t.perFrame : frames.ours.mean;
  console.log(`ratio to the floor: export throughput ${(perFrame / frames.floor.mean).toFixed(2)}, single frame ${(frames.ours.mean / frames.floor.mean).toFixed(2)} (goal: the export's frames under 8 ms and within 1.5 × the floor)`);
  const least = t ? await run('benchExport', JSON.stringify(leastReel), {}, workers) : null;
  if (least) {
    console.log(`the least a moving frame needs, the same road and workers: the same ${leastPages.length} scenes as one zooming full-frame photo each ` +
      `(no card, backdrop, shadow, text or clip): ${least.perFrame.toFixed(2)} ms a frame (${(least.perFrame / frames.floor.mean).toFixed(2)} × the floor); recording ${least.recording.toFixed(2)}, ` +
      `in a worker drawing ${least.workerDrawing.toFixed(2)} and making the video frame ${least.workerVideoFrames.toFixed(2)} ms a frame` +
      (least.pageFrom === null ? '' : `; the page's thread drew from frame ${least.pageFrom} (${least.reason})`));
  }
  const mix = await run('benchMix', JSON.stringify(mixReel), { song, clip }, 5);
  const sorted = [...mix.times].sort((a, b) => a - b);
  console.log(`mixing ${mix.duration.toFixed(1)} s of reel (${mix.parts} sources): median ${sorted[2].toFixed(0)} ms (${mix.times.map((x) => x.toFixed(0)).join(', ')}); goal under 1000 ms`);
  if (mix.warnings.length) console.log(`warnings: ${mix.warnings.join(' | ')}`);
} finally {
  await driver.close();
}
