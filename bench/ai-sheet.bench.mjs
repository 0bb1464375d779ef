// The AI sheet in the real application. (1) The cloud path from Quarn AI's
// answer to the opened 10-page carousel, beside the carousel builder and the
// editor's opening of the same document, alternating in one run. (2) A local
// run whose fake `claude` prints 20,000 event lines: the page's longest task
// and longest frame gap while they arrive, and how long after the last line
// the sheet shows the end of the run.
// Run: bench/run.sh [build-dir] ai-sheet.bench.mjs (BENCH_ROUNDS=0 leaves the
// cloud path out, BENCH_FLOOD_RUNS=0 the flood)
import { join } from 'node:path';
import { installFakeClaude } from '../tests/e2e/ai-helpers.mjs';
import { freePort, startApp } from '../tests/e2e/mcp-helpers.mjs';

const ROUNDS = Number(process.env.BENCH_ROUNDS ?? 8);
const FLOOD_RUNS = Number(process.env.BENCH_FLOOD_RUNS ?? 3);
const LINES = 20_000;

const quantile = (xs, q) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.ceil(q * s.length) - 1)];
};
const median = (xs) => quantile(xs, 0.5);

const path = installFakeClaude(join(process.env.HOME, 'fake-bin'));
const app = await startApp({ port: await freePort(), env: { PIXMORA_LANG: 'en', PATH: path } });
const { driver } = app;
const inPage = async (body, args = []) => {
  const out = await driver.executeAsync(
    `const done = arguments[arguments.length - 1]; const args = Array.from(arguments).slice(0, -1);
     (async () => { const A = window.__pixmoraAutomation; const S = await A.aiSheet(); ${body} })()
       .then((value) => done({ value }), (e) => done({ error: String(e && e.stack || e) }));`,
    args,
  );
  if (out.error) throw new Error(out.error);
  return out.value;
};

try {
  // (1) the cloud path beside its floor
  const answer = {
    title: 'Tio saker om vila',
    pages: Array.from({ length: 10 }, (_, i) => ({ heading: `Sida ${i + 1}: vila på riktigt`, body: 'Kort brödtext om att vila, lång nog att radbrytas. '.repeat(2) })),
    caption: 'Vila är också arbete.',
    hashtags: ['vila', 'lugn', 'vanor'],
    image_hints: [],
  };
  const cloud = [];
  const floor = [];
  // Each round starts once the editor has settled after the last one (its
  // drawing and saving after the open), so no round pays for the one before.
  const settled = `await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    await new Promise((r) => setTimeout(r, ${Number(process.env.BENCH_SETTLE_MS ?? 400)}));`;
  // A first pair, not counted, loads what both paths load once.
  for (let round = ROUNDS > 0 ? -1 : 0; round < ROUNDS; round++) {
    const [c, f] = round % 2 === 0 ? ['cloud', 'floor'] : ['floor', 'cloud'];
    for (const kind of [c, f]) {
      const ms = await inPage(`${settled} return S.${kind}Round(args[0]);`, [answer]);
      if (round >= 0) (kind === 'cloud' ? cloud : floor).push(ms);
    }
  }
  if (ROUNDS > 0) {
    const ratio = median(cloud) / median(floor);
    console.log(`cloud path, answer to the opened 10-page carousel: median ${median(cloud).toFixed(0)} ms (${cloud.map((x) => x.toFixed(0)).join(', ')})`);
    console.log(`buildCarouselDocument + opening it in the editor:  median ${median(floor).toFixed(0)} ms (${floor.map((x) => x.toFixed(0)).join(', ')})`);
    console.log(`ratio of medians ${ratio.toFixed(2)}× (goal within 1.3×)`);
    const own = [];
    for (let round = 0; round < ROUNDS; round++) own.push(await inPage(`${settled} return S.cloudOwnRound(args[0]);`, [answer]));
    console.log(
      `the cloud path's own work (reading the answer, choosing photos, the brand kit): median ${median(own).toFixed(1)} ms, ` +
        `so the cloud path is ${((median(floor) + median(own)) / median(floor)).toFixed(3)}× build + open`,
    );
  }

  // (2) a flood of event lines
  await app.aiOn();
  // A first run, not counted, warms up what every run uses (the sheet's views, the engine's start).
  if (FLOOD_RUNS > 0) await inPage(`return S.floodRun(args[0], false);`, [`FLOOD:${LINES}`]);
  for (let run = 0; run < FLOOD_RUNS * 2; run++) {
    const closed = run % 2 === 1;
    const figures = await inPage(`return S.floodRun(args[0], args[1]);`, [`FLOOD:${LINES}`, closed]);
    if (figures.phase !== 'done' || typeof figures.lag !== 'number') {
      console.log(`flood run ${run + 1} did not end as done: ${JSON.stringify(figures)}`);
      continue;
    }
    console.log(
      `flood of ${LINES} lines, sheet ${closed ? 'closed' : 'open'}, run ${run + 1}: ${figures.toolCalls} tool calls applied in ${figures.steps} steps, ` +
        `longest task ${Number(figures.longTask ?? figures.longestStretch).toFixed(0)} ms${figures.longTask === null ? ' (between two timer turns)' : ''}, ` +
        `longest frame gap ${figures.longestGap.toFixed(0)} ms, end shown ${figures.lag.toFixed(0)} ms after the last line (goals: task < 50 ms, end < 100 ms)`,
    );
  }
} finally {
  await app.close();
}
