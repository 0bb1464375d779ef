// Every carousel look with a draft of long Swedish compounds, addresses and a
// long list, drawn in the real web view with the application's own fonts:
// no line of text may run off its page. The contact sheet is kept as
// carousel-long-words.png (and its parts) for people to look at.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { Driver } from './webdriver.mjs';

const run = promisify(execFile);
const binary = process.env.PIXMORA_BINARY;
const artifacts = process.env.PIXMORA_E2E_ARTIFACTS;
const ui = new URL('../../ui/', import.meta.url).pathname;
const LOOKS_PER_SHOT = 4;

let driver;
let looks;

before(async () => {
  // The pages, built by the carousel engine and drawn as SVG under Node.
  const dir = mkdtempSync(join(process.env.TMPDIR ?? '/tmp', 'sheet-'));
  await run(join(ui, 'node_modules/.bin/vitest'), ['run', '--config', 'vitest.bench.config.ts', 'carousel-sheet'], {
    cwd: ui, env: { ...process.env, SHEET_DIR: dir, SHEET_DRAFT: 'long', SHEET_FONTS: 'app' }, timeout: 120_000,
  });
  const files = readdirSync(dir).filter((f) => f.endsWith('.svg')).sort();
  looks = new Map();
  for (const f of files) {
    const look = f.replace(/-\d+\.svg$/, '');
    if (!looks.has(look)) looks.set(look, []);
    looks.get(look).push(readFileSync(join(dir, f), 'utf8'));
  }
  driver = await Driver.start({ ...process.env, PIXMORA_LANG: 'sv' });
  await driver.newSession(binary, ['--automation']);
  await driver.waitFor("return document.documentElement.dataset.ready === '1'");
});

after(async () => {
  await driver?.close();
});

test('no line of any look runs off its page, measured with the real fonts', async () => {
  const sheet = [...looks].map(([look, pages]) => ({ look, pages }));
  const result = await driver.executeAsync(`
    const [sheet, done] = arguments;
    (async () => {
      document.body.innerHTML = '';
      document.body.style.cssText = 'margin:0;background:#d8d8d8;overflow:auto;height:auto';
      document.documentElement.style.cssText = 'height:auto;overflow:auto';
      const root = document.createElement('div');
      root.style.cssText = 'padding:8px;font:600 15px "Schibsted Grotesk",sans-serif;color:#222';
      document.body.append(root);
      for (const { look, pages } of sheet) {
        const row = document.createElement('div');
        row.dataset.look = look;
        row.style.cssText = 'display:flex;align-items:flex-start;gap:6px;margin:0 0 8px';
        const label = document.createElement('div');
        label.textContent = look;
        label.style.cssText = 'width:120px;flex:none;padding-top:4px';
        row.append(label);
        for (const svg of pages) {
          const holder = document.createElement('div');
          holder.innerHTML = svg;
          const el = holder.firstElementChild;
          el.setAttribute('width', '150');
          el.removeAttribute('height');
          el.style.cssText = 'display:block;flex:none;box-shadow:0 0 0 1px #999';
          row.append(el);
        }
        root.append(row);
      }
      // Every face the pages use, loaded before anything is measured.
      const faces = new Set();
      for (const t of document.querySelectorAll('text'))
        faces.add(\`\${t.getAttribute('font-style') || 'normal'} \${t.getAttribute('font-weight') || 400} 40px "\${t.getAttribute('font-family')}"\`);
      await Promise.all([...faces].map((f) => document.fonts.load(f).catch(() => null)));
      await document.fonts.ready;
      const missing = [...faces].filter((f) => !document.fonts.check(f));
      const offPage = [];
      document.querySelectorAll('[data-look]').forEach((row) => {
        row.querySelectorAll('svg').forEach((svg, page) => {
          for (const text of svg.querySelectorAll('text')) {
            const anchor = text.getAttribute('text-anchor');
            for (const span of text.querySelectorAll('tspan')) {
              const width = span.getComputedTextLength();
              const x = Number(span.getAttribute('x'));
              const start = anchor === 'middle' ? x - width / 2 : anchor === 'end' ? x - width : x;
              if (start < -1 || start + width > 1081)
                offPage.push({ look: row.dataset.look, page: page + 1, role: text.dataset.role, text: span.textContent.slice(0, 40), from: Math.round(start), to: Math.round(start + width) });
            }
          }
        });
      });
      return { missing, offPage, height: document.documentElement.scrollHeight };
    })().then(done, (e) => done({ error: String(e) }));`, [sheet]);
  assert.equal(result.error, undefined, result.error);
  assert.deepEqual(result.missing, [], 'faces the page could not load');

  // The contact sheet, a few looks at a time, joined when ImageMagick is there.
  const parts = [];
  const rows = sheet.length;
  for (let first = 0; first < rows; first += LOOKS_PER_SHOT) {
    await driver.execute('document.querySelectorAll("[data-look]")[arguments[0]].scrollIntoView({ block: "start" }); return true;', [first]);
    await driver.executeAsync('const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));');
    const part = join(artifacts, `carousel-long-words-${String(first / LOOKS_PER_SHOT + 1).padStart(2, '0')}.png`);
    writeFileSync(part, await driver.screenshot());
    parts.push(part);
  }
  if (existsSync('/usr/bin/convert')) await run('/usr/bin/convert', [...parts, '-append', join(artifacts, 'carousel-long-words.png')]).catch(() => {});

  assert.deepEqual(result.offPage, [], 'lines that run off their page');
});
