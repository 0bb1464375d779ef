// How large a design the page can save and open through the real shell:
// designs of 30 pages whose pictures add up to the given sizes go through
// save_project and open_project on the page's own client (which picks the
// road by size), and the text that comes back is compared with the one sent.
//   bench/run.sh build project_ipc.mjs      SIZES="256 512 1024" (MiB of base64 text)
import { Driver } from '../tests/e2e/webdriver.mjs';
import { join } from 'node:path';

const binary = process.env.PIXMORA_BINARY;
const sizes = (process.env.SIZES ?? '256 512 768 1024 1536').split(/\s+/).filter(Boolean).map(Number);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const driver = await Driver.start();
await driver.newSession(binary, ['--automation']);
await driver.waitFor("return document.documentElement.dataset.ready === '1'");

// Runs `body` in the page without holding the WebDriver request open; polls for its answer.
async function inPage(body, args) {
  await driver.execute(`
    const args = arguments[0];
    window.__probe = { done: false };
    (async () => { ${body} })()
      .then((value) => { window.__probe = { done: true, value }; },
            (e) => { window.__probe = { done: true, value: { error: String(e) } }; });`, [args]);
  for (;;) {
    const state = await driver.execute('return window.__probe');
    if (state?.done) return state.value;
    await sleep(250);
  }
}

const PROBE = `
  const { mib, path } = args;
  const pages = 30;
  const perPage = Math.floor((mib * 1048576) / pages / 4) * 4;
  const alphabet = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
  let block = '';
  for (let i = 0; i < 1 << 20; i++) block += alphabet[(Math.random() * 64) | 0];
  const list = [];
  for (let p = 0; p < pages; p++) {
    const unique = String(p).padStart(4, 'A').replace(/[0-9]/g, (d) => alphabet[+d]);
    const data = (unique + block.repeat(Math.ceil(perPage / block.length))).slice(0, perPage);
    const canvas = JSON.stringify({ version: '7.4.0', objects: [{ type: 'image', src: 'data:image/jpeg;base64,' + data }] });
    list.push(JSON.stringify({ id: 'p' + p, name: 'Sida', doc: { w: 1080, h: 1350 }, canvas }));
  }
  const json = '{"v":2,"id":"probe","title":"Probe","kind":"image","pages":[' + list.join(',') + '],"activePageId":"p0"}';
  const { invoke } = window.__pixmoraAutomation;
  const t0 = performance.now();
  try {
    await invoke('save_project', { json, path });
  } catch (e) {
    return { chars: json.length, save: 'error ' + String(e) };
  }
  const t1 = performance.now();
  let opened;
  try {
    opened = await invoke('open_project', { path });
  } catch (e) {
    return { chars: json.length, saveMs: t1 - t0, open: 'error ' + String(e) };
  }
  const t2 = performance.now();
  return { chars: json.length, saveMs: t1 - t0, openMs: t2 - t1, same: opened === json };
`;

for (const mib of sizes) {
  const path = join(process.env.TMPDIR ?? '/tmp', `probe-${mib}.pixmora`);
  let result;
  try {
    result = await inPage(PROBE, { mib, path });
  } catch (e) {
    result = { error: String(e) };
  }
  console.log(`${mib} MiB of pictures: ${JSON.stringify(result)}`);
  if (result.error || result.same !== true) break;
}
await driver.close();
