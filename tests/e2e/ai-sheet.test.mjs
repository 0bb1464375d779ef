// The "Create with AI" sheet in the real application: a fake `claude` on PATH
// that builds the carousel through the MCP helper, and Quarn AI against the
// fake Kestro program.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { installFakeClaude } from './ai-helpers.mjs';
import { artifacts, freePort, startApp } from './mcp-helpers.mjs';
import { fakeControl, fakeKestroEnv, registerBrowser, startFakeKestro, stopFakeKestro } from './kestro-helpers.mjs';
import { solidPng } from './png.mjs';

const binary = process.env.PIXMORA_BINARY;
let app = null;
let fake = null;
let driver = null;

before(async () => {
  const path = installFakeClaude(join(process.env.HOME, 'fake-bin'));
  fake = await startFakeKestro(binary);
  registerBrowser();
  app = await startApp({
    port: await freePort(),
    env: { ...fakeKestroEnv(fake), PIXMORA_LANG: 'en', PATH: path },
  });
  driver = app.driver;
  const account = await app.invoke('ks_login', { locale: 'en' });
  assert.equal(account.signedIn, true);
  await driver.execute('window.__pixmoraAutomation.store.getState().setAccount(arguments[0]);', [account]);
  await driver.execute('window.__pixmoraAutomation.store.getState().refreshKsConnection();');
  await driver.waitFor("return window.__pixmoraAutomation.store.getState().ksWorkspaceId !== ''");
});

after(async () => {
  await app?.close().catch(() => {});
  stopFakeKestro(fake);
});

// Runs `body` in the page with `S` (the sheet's test hook) and `A` (the automation surface).
async function inPage(body, args = []) {
  const out = await driver.executeAsync(
    `const done = arguments[arguments.length - 1];
     const args = Array.from(arguments).slice(0, -1);
     (async () => { const A = window.__pixmoraAutomation; const S = await A.aiSheet(); ${body} })()
       .then((value) => done({ value }), (e) => done({ error: String(e && e.stack || e) }));`,
    args,
  );
  if (out.error) throw new Error(out.error);
  return out.value;
}

const sheet = () => inPage('return S.sheetState();');
const openDocument = () => inPage('return S.openDocument();');

async function until(what, check, timeoutMs = 60_000) {
  const end = Date.now() + timeoutMs;
  let last;
  while (Date.now() < end) {
    last = await check();
    if (last) return last;
    await new Promise((r) => setTimeout(r, 150));
  }
  throw new Error(`${what}: ${JSON.stringify(await sheet())}`);
}

// The page renders a moment after the store changes: clicks and reads wait for their element.
const click = (selector) =>
  driver.waitFor(
    `const el = document.querySelector(${JSON.stringify(selector)}); if (!el || el.disabled) return false; el.click(); return true;`,
  );

const clickText = (selector, text) =>
  driver.waitFor(
    `const el = [...document.querySelectorAll(${JSON.stringify(selector)})].find((e) => e.textContent.trim() === ${JSON.stringify(text)});
     if (!el || el.disabled) return false; el.click(); return true;`,
  );

// Types into a field the way React hears it.
const typeInto = (selector, value) =>
  driver.waitFor(
    `const el = document.querySelector(${JSON.stringify(selector)}); if (!el) return false;
     Object.getOwnPropertyDescriptor(Object.getPrototypeOf(el), 'value').set.call(el, ${JSON.stringify(value)});
     el.dispatchEvent(new Event('input', { bubbles: true }));
     return true;`,
  );

const pressCreate = () =>
  driver.waitFor(
    `const el = document.querySelector('.ai-field textarea'); if (!el) return false;
     el.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', ctrlKey: true, bubbles: true }));
     return true;`,
  );

async function shot(name) {
  await driver.executeAsync('const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));');
  writeFileSync(join(artifacts, `ai-sheet-${name}.png`), await driver.screenshot());
}

async function textOf(selector) {
  await driver.waitFor(`return !!document.querySelector(${JSON.stringify(selector)})`);
  return driver.execute('return document.querySelector(arguments[0]).textContent;', [selector]);
}

test('with the AI connection off, Create asks; "Turn on and create" enables it and the fake claude builds the carousel', async () => {
  await click('.ai-start');
  await until('the engines were checked', async () => (await sheet()).local !== null);
  await click('.ai-engine[data-engine="claude"]');
  assert.equal(await textOf('.ai-engine[data-engine="claude"] small'), 'Your own Claude subscription');
  await typeInto('.ai-field textarea', 'Five things I have learned about rest');
  await shot('form');
  assert.equal(await driver.execute("return document.querySelector('.ai-panel-foot .btn.primary').title"), 'Create Ctrl+Enter');

  await pressCreate();
  await until('the question', async () => (await sheet()).askMcp);
  assert.equal(await textOf('.ai-callout.ask p'), 'Let your Claude Code work in Pixmora?');
  await shot('question');
  await clickText('.ai-callout.ask button', 'Turn on and create');

  await until('the run started', async () => (await sheet()).run?.phase === 'running');
  await shot('running');
  const done = await until('the run is done', async () => {
    const s = await sheet();
    return s.run?.phase === 'done' && s.result ? s : null;
  });
  assert.deepEqual(
    done.run.steps.map((s) => [s.label, s.state]),
    [
      ['Starting Claude Code…', 'done'],
      ['Looking at the design…', 'done'],
      ['Creating the pages…', 'done'],
    ],
  );
  assert.equal(done.run.toolCalls, 2);
  assert.equal(done.run.summary, 'Made a carousel of four pages.');
  assert.deepEqual(done.result, { title: 'Five things I have learned about rest', pageCount: 4, caption: 'Four small habits.', hashtags: ['rest', 'habits', 'calm'], note: '' });
  assert.equal(await textOf('.ai-done > :first-child'), 'Done');
  assert.equal(await textOf('.ai-done-title small'), ' · 4 pages');
  await shot('done');
  const document = await openDocument();
  assert.equal(document.pages.length, 4);
  assert.equal(document.social.caption, 'Four small habits.');
  const status = await app.invoke('mcp_host_status', {});
  assert.equal(status.enabled, true);

  await clickText('.ai-panel-foot .btn', 'Show the carousel');
  assert.equal((await sheet()).open, false);
  assert.equal(await driver.execute('return window.__pixmoraAutomation.store.getState().view'), 'editor');
});

test('cancelling a run that keeps calling tools stops its calls reaching the page', async () => {
  await click('.command-ai');
  await clickText('.ai-panel-foot .btn', 'New idea');
  await typeInto('.ai-field textarea', 'KEEP-CALLING about rest');
  await pressCreate();
  // The engine's start and the carousel come before the first added line: most of a minute on a loaded machine.
  await until('the fake keeps adding', async () => ((await sheet()).run?.toolCalls ?? 0) >= 5, 150_000);
  await clickText('.ai-panel-foot .btn', 'Cancel');
  await until('the run is cancelled', async () => (await sheet()).run?.phase === 'cancelled');
  assert.equal(await textOf('.ai-run .ai-note'), 'Canceled. What was already changed stays and can be undone.');
  const objects = async () =>
    (await openDocument()).pages.flatMap((p) => JSON.parse(p.canvas).objects).filter((o) => /^keep-/.test(o.pxmName ?? '')).length;
  const after = await objects();
  assert.ok(after >= 1, 'some calls reached the page before the cancel');
  await new Promise((r) => setTimeout(r, 1500));
  assert.equal(await objects(), after);
  // The engine's slot is free again: a new run is not refused as busy.
  assert.equal((await app.invoke('ai_engines_status', {})).activeRun, null);
});

test('Quarn AI builds a six-page carousel with a media-library photo and its caption', async () => {
  const pictures = join(process.env.HOME, 'Pictures');
  mkdirSync(pictures, { recursive: true });
  const photo = join(pictures, 'beach.png');
  writeFileSync(photo, solidPng(64, 48, [40, 120, 200]));
  await inPage(
    `const [copies] = [await A.invoke('media_library_import', { paths: args })];
     const entry = { ...A.library.media.newMediaEntry(copies[0], null, 'beach.png'), tags: ['beach'] };
     await A.library.media.saveMediaLibrary([entry, ...A.library.media.loadMediaLibrary()]);`,
    [photo],
  );
  await fakeControl(fake, 'ai-carousel', {
    title: 'Slow mornings',
    pages: ['Slow mornings', { heading: 'Coffee first', body: 'Sit down with it.' }, { heading: 'Walk to the beach', body: 'Ten minutes.' }, 'Read a page', 'No phone', 'Begin'],
    caption: 'A calmer start.',
    hashtags: '#mornings, #calm',
    image_hints: [{ page: 3, hint: 'beach' }],
    voice_used: true,
  });

  await clickText('.ai-panel-foot .btn', 'Change the idea');
  await click('.ai-engine[data-engine="quarn"]');
  await typeInto('.ai-field textarea', 'How I start the day slowly');
  await clickText('.ai-panel-foot .btn.primary', 'Create');
  const done = await until('the cloud run is done', async () => {
    const s = await sheet();
    if (s.run?.phase === 'failed') throw new Error(`failed: ${s.run.error}`);
    return s.run?.phase === 'done' && s.result ? s : null;
  });
  assert.deepEqual(done.result, { title: 'Slow mornings', pageCount: 6, caption: 'A calmer start.', hashtags: ['mornings', 'calm'], note: '1 image from Images.' });
  const document = await openDocument();
  assert.equal(document.pages.length, 6);
  assert.equal(document.social.caption, 'A calmer start.');
  assert.match(document.pages[2].canvas, /beach/);
  await shot('cloud-done');

  const requests = await fakeControl(fake, 'requests');
  const posted = requests.filter((r) => r.path.endsWith('/ai/carousel'));
  assert.equal(posted.length, 1);
});

test('a refused cloud run shows its failure, and the card in the settings offers the engines', async () => {
  await fakeControl(fake, 'fault', { method: 'POST', path: '/api/integrations/pixmora/v1/ai/carousel', status: 402, body: '', times: 1 });
  await clickText('.ai-panel-foot .btn', 'New idea');
  await typeInto('.ai-field textarea', 'Anything');
  await pressCreate();
  await until('the run failed', async () => (await sheet()).run?.phase === 'failed');
  assert.equal(await textOf('.ai-run .ai-callout'), "The workspace's AI credits aren't enough right now.");
  await shot('failed');
  await clickText('.ai-panel-foot .btn', 'Change the idea');
  await click('.ai-engine[data-engine="codex"]');
  assert.match(await textOf('.ai-help'), /Codex isn't on the computer yet/);
  await shot('install-help');
  await click('.ai-close');

  for (const [lang, theme] of [['en', 'light'], ['en', 'dark'], ['sv', 'light'], ['sv', 'dark']]) {
    await driver.execute('window.__pixmoraAutomation.templates.setLanguage(arguments[0]); document.documentElement.dataset.theme = arguments[1];', [lang, theme]);
    // Views take the language when they mount.
    await driver.execute("window.__pixmoraAutomation.store.getState().setView('start');");
    await driver.execute("window.__pixmoraAutomation.store.getState().setView('profil');");
    await driver.waitFor("return !!document.querySelector('.ai-settings .ai-engine')");
    await driver.execute("document.querySelector('.ai-settings').scrollIntoView({ block: 'center' }); return true;");
    await shot(`settings-${lang}-${theme}`);
  }
  await driver.execute("window.__pixmoraAutomation.templates.setLanguage('en'); document.documentElement.dataset.theme = 'light';");
});
