// The brand, media, reel, film and export tools in the real application
// through a real MCP client, signed in to the fake Kestro and beside a fake
// Clipvane: each tool refused once with its text and run once, its output read
// back by an independent tool (ffprobe, djpeg, pngcheck) or by get_design, and
// the two editing tools undone in one step.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { png } from './png.mjs';
import { artifacts, freePort, startApp } from './mcp-helpers.mjs';
import { fakeControl, fakeKestroEnv, registerBrowser, startFakeKestro, stopFakeKestro } from './kestro-helpers.mjs';

const HOME = process.env.HOME;
const dataHome = process.env.XDG_DATA_HOME ?? join(HOME, '.local/share');
const PHOTO = join(HOME, 'Pictures', 'strand.png');
const HIDDEN_PHOTO = join(HOME, '.cache', 'dold.png');
const SONG = join(HOME, 'Videos', 'sang.mp4');
const FILM = join(HOME, 'Videos', 'Klar film.mp4');
const HIDDEN_FILM = join(HOME, '.cache', 'Dold.mp4');
const BUNDLE_ID = 'com.clipvane.Clipvane';
const bundle = join(HOME, 'apps', 'Clipvane');
const callsLog = join(HOME, 'clipvane-calls.log');

const HELPER = `#!/usr/bin/env node
const fs = require('node:fs');
const [op, arg] = process.argv.slice(2);
fs.appendFileSync(${JSON.stringify(callsLog)}, JSON.stringify(process.argv.slice(2)) + '\\n');
if (op === 'import_media') {
  const a = JSON.parse(arg);
  if (a.to === 'library') console.log(JSON.stringify({ imported: a.paths.map((p, i) => ({ path: p, media_id: 'm' + (i + 1), duration: 30 })) }));
}
console.log('ok');
`;

let fake;
let app;
let client;
const ids = {};

const textbox = (id, role, text, top, fill) => ({
  type: 'Textbox', version: '7.4.0', originX: 'left', originY: 'top', left: 90, top, width: 900, fontSize: role === 'heading' ? 96 : 44,
  fontFamily: 'Schibsted Grotesk', fontWeight: role === 'heading' ? 700 : 400, fill, pxmRole: role, pxmId: id, text,
});

const carousel = () =>
  JSON.stringify({
    v: 2,
    id: 'e2e-sommar',
    title: 'Sommar',
    kind: 'social',
    activePageId: 'p1',
    social: { caption: 'Sommar vid havet', hashtags: ['sommar'], firstComment: 'Mer i bio', altTexts: { p1: 'Sand och hav' } },
    pages: [1, 2, 3].map((n) => ({
      id: `p${n}`,
      name: `Sida ${n}`,
      doc: { w: 1080, h: 1350 },
      adjust: {},
      canvas: JSON.stringify({
        version: '7.4.0',
        background: '#f6efe6',
        objects: [
          { type: 'Rect', version: '7.4.0', originX: 'left', originY: 'top', left: 60, top: 60, width: 960, height: 1230, fill: 'rgba(0,0,0,0.5)', pxmId: `veil-${n}` },
          textbox(`heading-${n}`, 'heading', `Rubrik ${n}`, 160, '#182026'),
          textbox(`body-${n}`, 'body', `Tre ord till sida ${n}`, 560, '#182026'),
        ],
      }),
    })),
  });

const ffmpeg = (...args) => execFileSync('ffmpeg', ['-hide_banner', '-loglevel', 'error', ...args, '-y']);

before(async () => {
  for (const dir of ['Pictures', 'Videos', '.cache']) mkdirSync(join(HOME, dir), { recursive: true });
  const picture = png(400, 300, (x, y) => [200, 120 + (y % 100), 60 + (x % 150)]);
  writeFileSync(PHOTO, picture);
  writeFileSync(HIDDEN_PHOTO, picture);
  ffmpeg('-f', 'lavfi', '-i', 'testsrc=size=270x480:rate=25', '-f', 'lavfi', '-i', 'sine=frequency=440:sample_rate=48000', '-t', '4',
    '-pix_fmt', 'yuv420p', '-c:v', 'libx264', '-c:a', 'aac', '-shortest', SONG);
  ffmpeg('-f', 'lavfi', '-i', 'testsrc=size=270x480:rate=25', '-t', '3', '-pix_fmt', 'yuv420p', '-c:v', 'libx264', FILM);
  ffmpeg('-f', 'lavfi', '-i', 'testsrc=size=270x480:rate=25', '-t', '1', '-pix_fmt', 'yuv420p', '-c:v', 'libx264', HIDDEN_FILM);

  mkdirSync(join(bundle, 'Contents', 'Helpers'), { recursive: true });
  writeFileSync(join(bundle, 'Contents', 'Info.plist'), `<plist><dict><key>CFBundleIdentifier</key><string>${BUNDLE_ID}</string></dict></plist>`);
  writeFileSync(join(bundle, 'Contents', 'Helpers', 'clipvane'), HELPER);
  chmodSync(join(bundle, 'Contents', 'Helpers', 'clipvane'), 0o755);
  mkdirSync(join(dataHome, 'Clipvane AI'), { recursive: true });
  writeFileSync(join(dataHome, 'Clipvane AI', `${BUNDLE_ID}.json`), '{}');

  fake = await startFakeKestro(process.env.PIXMORA_BINARY);
  registerBrowser();
  const item = await fakeControl(fake, 'media', { workspace: 'ws-1', file_name: 'sol.png', base64: picture.toString('base64'), tags: ['sommar'] });
  ids.kestro = String(item.id);

  app = await startApp({ port: await freePort(), env: { ...fakeKestroEnv(fake), PIXMORA_LANG: 'en', PIXMORA_CLIPVANE_APP: bundle } });
  const { driver, invoke } = app;
  assert.equal((await invoke('ks_login', { locale: 'en' })).signedIn, true);
  const status = await invoke('ks_account', { refresh: false });
  await driver.execute('window.__pixmoraAutomation.store.getState().setAccount(arguments[0]); return true;', [status]);
  await driver.waitFor("const s = window.__pixmoraAutomation.store.getState(); return s.ksConnected === true && s.ksWorkspaceId === 'ws-1'", { timeoutMs: 30_000 });
  await driver.execute(
    `window.__pixmoraAutomation.library.brand.saveBrandKit(arguments[0]); return true;`,
    [{ v: 2, activeProfileId: 'b1', profiles: [{ id: 'b1', name: 'Studio', palettes: [{ id: 'pal', name: 'Bas', colors: ['#112233', '#f4efe6', '#cf6d37'] }], headingFont: 'Fraunces', bodyFont: 'Inter', favoriteFonts: [], logos: [] }] }],
  );
  await invoke('save_project_local', { json: carousel(), id: 'e2e-sommar' });
  await app.aiOn();
  client = await app.httpClient();
  const opened = await call('open_design', { projectId: 'e2e-sommar' });
  assert.equal(opened.isError, undefined, opened.text);
});

after(async () => {
  await app?.close();
  stopFakeKestro(fake);
});

async function call(name, args) {
  const answer = await client.callTool({ name, arguments: args });
  return { ...answer, text: answer.content?.[0]?.text ?? '', result: answer.structuredContent };
}

const design = async () => (await call('get_design', {})).result;
const images = (answer) => answer.content.filter((c) => c.type === 'image');

function saved(name, image) {
  const file = join(artifacts, name);
  writeFileSync(file, Buffer.from(image.data, 'base64'));
  return file;
}

// Undo takes the whole change back in one step and redo puts it back.
async function undoesInOneStep(before, after) {
  const undone = await call('undo', {});
  assert.equal(undone.isError, undefined, undone.text);
  const back = await design();
  assert.deepEqual(back.pages, before.pages);
  assert.equal(back.history.canUndo, before.history.canUndo, 'one step');
  assert.equal((await call('redo', {})).isError, undefined);
  assert.deepEqual((await design()).pages, after.pages);
}

// One row per tool: a refusal with its text (or a pattern for the validator's), and a run that succeeds.
const CASES = [
  {
    tool: 'list_brand_profiles',
    refused: [{ all: true }, /all is not a known argument/],
    args: {},
    check: (r) => assert.deepEqual(r.profiles.map((p) => [p.id, p.source.type, p.headingFont]), [['b1', 'local', 'Fraunces']]),
  },
  {
    tool: 'apply_brand_profile',
    refused: [{ fonts: false }, 'Nothing to apply: set fonts or colors to true.'],
    args: { colors: true, allPages: true },
    check: async (r, before) => {
      assert.deepEqual(r.pagesStyled, [1, 2, 3]);
      const after = await design();
      const veil = after.pages[0].objects.find((o) => o.id === 'veil-1');
      assert.equal(veil.fill, 'rgba(17,34,51,0.500)');
      assert.equal(after.pages[2].objects.find((o) => o.id === 'heading-3').fontFamily, 'Fraunces');
      assert.equal(after.brandProfileId, 'b1');
      await undoesInOneStep(before, after);
    },
  },
  {
    tool: 'import_media',
    refused: [{ paths: [HIDDEN_PHOTO] }, `"${HIDDEN_PHOTO}" is outside the places Pixmora takes files from.`],
    args: { paths: [PHOTO, SONG], tags: ['strand'] },
    check: (r, _before, answer) => {
      assert.deepEqual(r.imported.map((e) => [e.name, e.kind, e.tags]), [['strand.png', 'image', ['strand']], ['sang.mp4', 'video', ['strand']]]);
      [ids.photo, ids.song] = r.imported.map((e) => e.mediaAssetId);
      execFileSync('djpeg', ['-outfile', '/dev/null', saved('mcp-import-preview.jpg', images(answer)[0])]);
    },
  },
  {
    tool: 'list_media',
    refused: [{ limit: 0 }, /limit must be ≥ 1; got 0/],
    args: { kind: 'video' },
    check: (r) => assert.deepEqual([r.total, r.assets.map((a) => a.mediaAssetId)], [1, [ids.song]]),
  },
  {
    tool: 'suggest_media',
    refused: [{ text: '' }, /text must be at least 1 characters/],
    args: { text: 'En dag på stranden: strand och hav' },
    check: (r) => assert.deepEqual(r.suggestions.map((s) => [s.mediaAssetId, s.matches]), [[ids.photo, ['strand']]]),
  },
  {
    tool: 'list_kestro_media',
    refused: [{ kind: 'audio' }, /kind must be one of "image", "video"; got "audio"/],
    args: { query: 'sol' },
    check: (r) => assert.deepEqual(r.items.map((i) => [i.kestroMediaId, i.name, i.kind]), [[ids.kestro, 'sol.png', 'image']]),
  },
  {
    tool: 'import_kestro_media',
    refused: [{ ids: ['999999'] }, 'Not found in the Kestro media library: 999999. Call list_kestro_media for current ids.'],
    prepare: (c) => (c.args = { ids: [ids.kestro] }),
    check: (r) => assert.deepEqual(r.imported.map((e) => [e.name, e.kind]), [['sol.png', 'image']]),
  },
  {
    tool: 'export_images',
    refused: [{ pages: [9] }, 'Page 9 does not exist; the design has 3 pages.'],
    args: { pages: [3, 1] },
    check: (r) => {
      assert.deepEqual(r.files.map((f) => f.path.split('/').pop()), ['Sommar-03.png', 'Sommar-01.png']);
      for (const f of r.files) {
        execFileSync('pngcheck', ['-q', f.path]);
        assert.deepEqual([f.width, f.height], [1080, 1350]);
      }
      assert.ok(r.folder.startsWith(join(HOME, 'Downloads', 'Pixmora', 'Sommar ')), r.folder);
      assert.equal(
        readFileSync(r.captionFile, 'utf8'),
        'Sommar vid havet\n\n#sommar\n\nFirst comment:\nMer i bio\n\nAlt text:\nImage 2: Sand och hav\n',
      );
    },
  },
  {
    tool: 'export_reel',
    refused: [{}, 'The open design is not a reel. Make one with carousel_to_reel, or use export_images for still pages.'],
  },
  {
    tool: 'open_in_clipvane',
    refused: [{}, 'Clipvane takes reels and 9:16 designs; this design is 1080×1350. Make a reel first with carousel_to_reel, then call open_in_clipvane again.'],
  },
  {
    tool: 'carousel_to_reel',
    refused: [{ music: { mediaAssetId: 'photo' } }, /is a photo, so it has no sound/],
    prepare: (c) => (c.refused[0] = { music: { mediaAssetId: ids.photo } }),
    args: {},
    check: async (r, _before, answer) => {
      assert.equal(r.title, 'Sommar – Reel');
      assert.equal(r.sourceDesignId, 'e2e-sommar');
      assert.deepEqual(r.reel.scenes.map((s) => s.page), [1, 2, 3]);
      execFileSync('pngcheck', ['-q', saved('mcp-reel-frames-sheet.png', images(answer)[0])]);
      assert.equal((await design()).designId, r.designId);
    },
  },
  {
    tool: 'set_reel',
    refused: [{ scenes: [{ page: 1, transition: 'slide' }] }, 'Scene 1 has no incoming transition. Set transitions from page 2 on.'],
    args: { layout: 'full', scenes: [{ page: 2, transition: 'slide', transitionDuration: 0.3 }, { page: 1, duration: 2 }, { page: 3, duration: 2 }] },
    prepare: (c) => (c.args.music = { mediaAssetId: ids.song }),
    check: async (r, before) => {
      assert.deepEqual(r.reel.scenes[1].transition, { type: 'slide', duration: 0.3, direction: 'left' });
      assert.equal(r.reel.settings.audio.assetId, ids.song);
      await undoesInOneStep(before, await design());
    },
  },
  {
    tool: 'export_reel',
    args: {},
    check: (r) => {
      assert.ok(r.video.endsWith('/Sommar – Reel.mp4'), r.video);
      assert.ok(r.cover.endsWith('/Sommar – Reel-omslag.jpg'), r.cover);
      const probe = JSON.parse(execFileSync('ffprobe', ['-v', 'error', '-show_streams', '-of', 'json', r.video]).toString());
      const video = probe.streams.find((s) => s.codec_type === 'video');
      const audio = probe.streams.find((s) => s.codec_type === 'audio');
      assert.deepEqual([video.codec_name, video.width, video.height], ['h264', 1080, 1920]);
      assert.equal(audio?.codec_name, 'aac');
      assert.equal(r.hasAudio, true);
      assert.equal(r.bytes, readFileSync(r.video).length);
      execFileSync('djpeg', ['-outfile', '/dev/null', r.cover]);
    },
  },
  {
    tool: 'open_in_clipvane',
    args: { mode: 'layers' },
    check: (r) => {
      assert.ok(['placed', 'library', 'opened'].includes(r.clipvane.method), r.clipvane.method);
      assert.ok(r.layers.length > 0);
      assert.ok(existsSync(r.manifest));
      assert.ok(readFileSync(callsLog, 'utf8').trim().length > 0, 'the helper was called');
    },
  },
  {
    tool: 'import_video_for_cover',
    refused: [{ path: HIDDEN_FILM }, /^That film is in a place Pixmora does not open by name/],
    args: { path: FILM, coverText: 'Sommar' },
    check: async (r, _before, answer) => {
      assert.equal(r.film.path, FILM);
      assert.equal(r.cover.template, 'reel-quiet-lower-third');
      assert.equal(r.cover.time, 0.3);
      execFileSync('djpeg', ['-outfile', '/dev/null', r.cover.path]);
      execFileSync('djpeg', ['-outfile', '/dev/null', saved('mcp-film-cover.jpg', images(answer)[0])]);
      const incoming = await app.driver.execute('return window.__pixmoraAutomation.handoff.getState().incoming');
      assert.deepEqual([incoming.path, incoming.source, incoming.coverText], [FILM, 'agent', 'Sommar']);
      await app.driver.waitFor("return !!document.querySelector('.film-cover-head')", { timeoutMs: 20_000 });
    },
  },
];

for (const c of CASES) {
  test(`${c.tool}: ${c.refused ? 'refused once, then ' : ''}${c.check ? 'run' : ''}`, async () => {
    c.prepare?.(c);
    if (c.refused) {
      const before = await design();
      const [args, text] = c.refused;
      const answer = await call(c.tool, args);
      assert.equal(answer.isError, true, `${c.tool} should be refused`);
      if (text instanceof RegExp) assert.match(answer.text, text);
      else assert.ok(answer.text.startsWith(text), `${answer.text}\n  expected: ${text}`);
      assert.deepEqual((await design()).pages, before.pages, 'nothing changed');
    }
    if (c.check) {
      const before = await design();
      const answer = await call(c.tool, c.args);
      assert.equal(answer.isError, undefined, answer.text);
      await c.check(answer.result, before, answer);
    }
  });
}
