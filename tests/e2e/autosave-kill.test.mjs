// The application killed with SIGKILL at random instants while its editor
// autosaves a design again and again, into a file of the person's and into
// the application's own store: each project file then opens as a design that
// was being saved, never as a damaged or half-written one.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { Driver } from './webdriver.mjs';
import { THREE_PAGES, openDesign } from './editor-helpers.mjs';

const binary = process.env.PIXMORA_BINARY;
const docs = join(process.env.HOME, 'Sparas');
const ROUNDS = 6;
let driver = null;

after(async () => {
  await driver?.close();
});

async function start() {
  driver = await Driver.start({ ...process.env, PIXMORA_LANG: 'sv' });
  await driver.newSession(binary, ['--automation']);
  await driver.waitFor("return document.documentElement.dataset.ready === '1' && !!window.__pixmoraAutomation");
}

// Versions are titles; each is autosaved through the editor's own flush, one after another.
const LOOP = `
window.__confirmed = -1;
window.__stop = false;
(async () => {
  const A = window.__pixmoraAutomation;
  for (let k = arguments[0]; !window.__stop; k++) {
    const e = A.editor;
    const c = e.operations.canvas();
    const heading = c.getObjects().find((o) => o.pxmRole === 'heading');
    heading.set({ text: 'version ' + k });
    e.operations.pushHistory('editor.history.text');
    window.__titleAt = k;
    if (await A.saving.flush()) window.__confirmed = k;
  }
})();
return true;`;

const appPid = () => {
  const out = execFileSync('ps', ['-o', 'pid=,comm=', '--ppid', String(driver.proc.pid)]).toString().trim().split('\n');
  const line = out.find((l) => /pixmora/.test(l));
  assert.ok(line, `no application under the driver: ${out.join(' | ')}`);
  return Number(line.trim().split(/\s+/)[0]);
};

const versionOf = (json) => {
  const doc = JSON.parse(json);
  const m = /"text":"version (\d+)"/.exec(doc.pages[0].canvas);
  return m ? Number(m[1]) : -1;
};

test('SIGKILL during autosaves leaves every project file as a whole design', async () => {
  mkdirSync(docs, { recursive: true });
  const file = join(docs, 'Dödad.pixmora');
  const doc = { ...THREE_PAGES, id: 'e2e-kill', title: 'Dödad' };
  let appPath = null;
  let expected = { file: [-1, -1], app: [-1, -1] };
  for (let round = 0; round <= ROUNDS; round++) {
    await start();
    // What the killed round left: a design it had saved or was saving.
    for (const [kind, path] of [['file', file], ['app', appPath]]) {
      if (!path || expected[kind][0] < 0) continue;
      const json = await driver.invoke('open_project', { path });
      const version = versionOf(json);
      const [confirmed, last] = expected[kind];
      assert.ok(version >= confirmed && version <= last, `${kind} round ${round}: version ${version}, confirmed ${confirmed}, last made ${last}`);
    }
    if (round === ROUNDS) break;
    const target = round % 2 === 0 ? 'file' : 'app';
    if (target === 'file' && round === 0) await driver.invoke('save_project', { json: JSON.stringify(doc), path: file });
    const path = target === 'file' ? file : null;
    if (path) await driver.executeAsync('const [p, done] = arguments; window.__pixmoraAutomation.project.bindProjectFile(p).then(() => done(true));', [path]);
    const json = path ? await driver.invoke('open_project', { path }) : JSON.stringify({ ...doc, id: 'e2e-kill-app', title: 'I appen' });
    await openDesign(driver, JSON.parse(json), { path, mode: 'design' });
    const from = (round + 1) * 1000;
    await driver.execute(LOOP, [from]);
    // Let a few saves land, then kill at a random instant of the loop.
    await driver.waitFor(`return window.__confirmed >= ${from + 2}`, { timeoutMs: 30_000 });
    await new Promise((r) => setTimeout(r, Math.floor(Math.random() * 400)));
    const state = await driver.execute('return [window.__confirmed, window.__titleAt]');
    if (target === 'app') appPath ??= await driver.invoke('app_projects_dir', {}).then((dir) => join(dir, 'e2e-kill-app.pixmora'));
    process.kill(appPid(), 'SIGKILL');
    // The loop went on for the few milliseconds until the kill; it cannot have made 50 more.
    expected[target] = [state[0], state[1] + 50];
    await driver.close().catch(() => {});
    driver = null;
  }
});
