// The longest stall of the shell's main loop while the page sends a large
// JSON argument, and while a large JSON answer comes back. While the page sends it, this script keeps asking the shell
// for the window's geometry through WebDriver (answered on the shell's main
// loop) and keeps the longest round trip; the page's own thread, which builds
// and sends the argument, is not in that path.
import { Driver } from '../tests/e2e/webdriver.mjs';

const binary = process.env.PIXMORA_BINARY;
const MiB = 1 << 20;

const driver = await Driver.start();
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
  return { result: await settled, times: times.sort((a, b) => a - b) };
}

// `road`: "client" (the page's own client: the ipc scheme, in parts of 8 MiB),
// "scheme" (the whole body in one ipc request) or "message" (the script-message channel).
async function stall(bytes, road) {
  // The argument is made first; sending it is what is measured.
  await driver.execute(`window.__big = new TextEncoder().encode(JSON.stringify({ paths: ['x'.repeat(arguments[0])] })).buffer; return true;`, [bytes]);
  const { result, times } = await pingWhile(
    driver.executeAsync(`
      const [road, done] = arguments;
      const sent = performance.now();
      (road === 'client'
        ? window.__pixmoraAutomation.invoke('sandbox_keep_access', JSON.parse(new TextDecoder().decode(window.__big))).then(JSON.stringify)
        : road === 'scheme'
        ? fetch('ipc://localhost/sandbox_keep_access', { method: 'POST', headers: { 'Content-Type': 'text/plain;charset=UTF-8' }, body: window.__big }).then((r) => r.text())
        : window.webkit.messageHandlers.pixmora.postMessage({ cmd: 'sandbox_keep_access', args: JSON.parse(new TextDecoder().decode(window.__big)) }).then(JSON.stringify)
      ).then((answer) => done({ answer, took: performance.now() - sent }), (e) => done({ answer: String(e), took: 0 }));`, [road]),
  );
  await driver.execute('delete window.__big; return true;');
  return { longest: times[times.length - 1], median: times[Math.floor(times.length / 2)], pings: times.length, ...result };
}

// The floor: the same pings for 3 s while the page sends nothing.
{
  const { times } = await pingWhile(driver.executeAsync('const done = arguments[0]; setTimeout(() => done({}), 3000);'));
  console.log(
    `longest ping while idle (the floor of this machine, 3 s): ${times[times.length - 1].toFixed(1)} ms  (median ${times[Math.floor(times.length / 2)].toFixed(1)} ms)`,
  );
}

for (const road of ['client', 'scheme', 'message']) {
  for (const size of [20, 100]) {
    const runs = [];
    for (let i = 0; i < 3; i++) runs.push(await stall(size * MiB, road));
    const worst = Math.max(...runs.map((r) => r.longest));
    const median = runs.map((r) => r.median).sort((a, b) => a - b)[1];
    const took = runs.map((r) => r.took).sort((a, b) => a - b)[1];
    console.log(
      `main-loop stall while a ${size} MiB JSON argument is sent (${road} road, worst of 3): ${worst.toFixed(1)} ms` +
        `  (goal < 50 ms; median ping ${median.toFixed(1)} ms; the call took ${took.toFixed(0)} ms; answer ${runs[0].answer})`,
    );
  }
}

// A large answer: a stored brand kit of that size read back whole.
async function answerStall(bytes, road) {
  const wrote = await driver.executeAsync(`
    const [bytes, done] = arguments;
    const json = JSON.stringify({ v: 2, profiles: [{ name: 'x'.repeat(bytes) }] });
    window.__pixmoraAutomation.invoke('brand_profiles_write', { json }).then(() => done('ok'), (e) => done(String(e)));`, [bytes]);
  if (wrote !== 'ok') throw new Error(`brand_profiles_write: ${wrote}`);
  const { result, times } = await pingWhile(
    driver.executeAsync(`
      const [road, done] = arguments;
      const sent = performance.now();
      (road === 'client'
        ? window.__pixmoraAutomation.invoke('brand_profiles_read', {})
        : fetch('ipc://localhost/brand_profiles_read', { method: 'POST', headers: { 'Content-Type': 'text/plain;charset=UTF-8' }, body: '{}' }).then((r) => r.json())
      ).then((text) => done({ answer: text.length, took: performance.now() - sent }), (e) => done({ answer: String(e), took: 0 }));`, [road]),
  );
  return { longest: times[times.length - 1], median: times[Math.floor(times.length / 2)], ...result };
}

// The client asks small calls through the script-message channel.
for (const road of ['client', 'scheme']) {
  for (const size of [10, 50]) {
    const runs = [];
    for (let i = 0; i < 3; i++) runs.push(await answerStall(size * MiB, road));
    const worst = Math.max(...runs.map((r) => r.longest));
    const median = runs.map((r) => r.median).sort((a, b) => a - b)[1];
    const took = runs.map((r) => r.took).sort((a, b) => a - b)[1];
    console.log(
      `main-loop stall while a ${size} MiB JSON answer comes back (${road} road, worst of 3): ${worst.toFixed(1)} ms` +
        `  (goal < 50 ms; median ping ${median.toFixed(1)} ms; the call took ${took.toFixed(0)} ms; ${runs[0].answer} characters)`,
    );
  }
}
await driver.close();
