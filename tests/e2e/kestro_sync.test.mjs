// Workspace sync in the real application, signed in against the fake Kestro
// program: the page checks media URLs against the media host the native side
// gave it, a saved design goes to the workspace and meets another device's
// revision (through the commands and through the editor's own save), a
// cloud-only design opens, and media come in and go out over the fake's TLS
// media host.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { Driver, INVOKE } from './webdriver.mjs';
import { THREE_PAGES, openDesign } from './editor-helpers.mjs';
import {
  fakeControl,
  fakeKestroEnv,
  fakeRequests,
  registerBrowser,
  startFakeKestro,
  stopFakeKestro,
  unlockKeyring,
} from './kestro-helpers.mjs';

const binary = process.env.PIXMORA_BINARY;
const home = process.env.HOME;
const docs = join(home, 'Sync');
// 1 × 1 transparent PNG.
const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=', 'base64');

let driver;
let fake;

// Runs `body` (an async function of the automation surface and the arguments) in the page.
async function inPage(body, ...args) {
  const script = `
const done = arguments[arguments.length - 1];
const args = Array.prototype.slice.call(arguments, 0, -1);
(${body})(window.__pixmoraAutomation, ...args).then((value) => done({ value }), (e) => done({ error: String(e && e.message || e) }));`;
  const answer = await driver.executeAsync(script, args);
  if (answer.error !== undefined) throw new Error(answer.error);
  return answer.value;
}

const invoke = (name, args = {}) => driver.executeAsync(INVOKE, [name, args]);
async function invokeOk(name, args) {
  const r = await invoke(name, args);
  assert.equal(r.ok, true, `${name}: ${JSON.stringify(r.body)}`);
  return r.body;
}

before(async () => {
  mkdirSync(docs, { recursive: true });
  fake = await startFakeKestro(binary);
  registerBrowser();
  unlockKeyring();
  driver = await Driver.start({ ...process.env, ...fakeKestroEnv(fake), PIXMORA_LANG: 'en' });
  await driver.newSession(binary, ['--automation']);
  await driver.waitFor("return document.documentElement.dataset.ready === '1' && !!window.__pixmoraAutomation");
  const account = await invokeOk('ks_login', { locale: 'en' });
  assert.equal(account.signedIn, true);
});

after(async () => {
  await driver?.close();
  stopFakeKestro(fake);
});

test('the page takes the media host from the native side, port and all', async () => {
  const seen = await inPage(
    `async (A, media) => [A.library.media.isQuarnMediaUrl(media + '/media-files/a.jpg'),
      A.library.media.isQuarnMediaUrl('https://media.kestro.quarn.se/a.jpg'),
      A.library.media.isQuarnMediaUrl(media.replace('https:', 'http:') + '/a.jpg')]`,
    fake.media,
  );
  assert.deepEqual(seen, [true, false, false]);
});

test('a saved design reaches the workspace at revision 1 and then meets another device’s revision', async () => {
  const json = await inPage(`async (A) => {
    const P = A.project;
    const doc = { ...P.createDocument(P.createPage({ w: 1080, h: 1350 }), 'Vårkampanj', 'social'), id: 'e2e-cloud-1' };
    const saved = await P.projectSaveQueue.persist(doc, { kind: 'app' });
    if (saved.status !== 'saved') throw new Error(JSON.stringify(saved));
    return saved.json();
  }`);
  const created = await invokeOk('ks_project_create', {
    id: 'e2e-cloud-1',
    document: json,
    deviceId: 'device-e2e',
    workspace: 'ws-1',
  });
  assert.equal(created.status, 'synced');
  assert.equal(created.project.revision, 1);
  assert.equal(created.project.title, 'Vårkampanj');
  let stored = (await fakeControl(fake, 'projects')).find((p) => p.id === 'e2e-cloud-1');
  assert.equal(stored.revision, 1);
  assert.equal(stored.document, json);
  assert.equal(stored.deviceId, 'device-e2e');
  assert.equal(stored.workspace, 'ws-1');

  // Another device stores its version on top.
  const theirs = JSON.stringify({ ...JSON.parse(json), title: 'Från telefonen' });
  await fakeControl(fake, 'project', { workspace: 'ws-1', id: 'e2e-cloud-1', document: theirs });

  const conflict = await invokeOk('ks_project_update', {
    id: 'e2e-cloud-1',
    baseRevision: 1,
    document: json,
    deviceId: 'device-e2e',
    workspace: 'ws-1',
  });
  assert.equal(conflict.status, 'conflict');
  assert.equal(conflict.project.revision, 2);
  assert.equal(conflict.project.title, 'Från telefonen');
  stored = (await fakeControl(fake, 'projects')).find((p) => p.id === 'e2e-cloud-1');
  assert.equal(stored.document, theirs);  // nothing of ours went over theirs

  const listed = await invokeOk('ks_project_list', { workspace: 'ws-1' });
  assert.deepEqual(
    listed.map((p) => [p.id, p.revision]),
    [['e2e-cloud-1', 2]],
  );
});

test('a signed-in save from the editor lands at revision 1; after another device’s change the next save keeps ours as a copy', async () => {
  // The sign-in above went round the page's account flow: tell its store.
  const status = await invokeOk('ks_account', { refresh: false });
  await driver.execute('window.__pixmoraAutomation.store.getState().setAccount(arguments[0]); return true;', [status]);
  await driver.waitFor("const s = window.__pixmoraAutomation.store.getState(); return s.ksConnected === true && !!s.ksWorkspaceId");
  const workspace = await driver.execute('return window.__pixmoraAutomation.store.getState().ksWorkspaceId');
  const doc = { ...THREE_PAGES, id: 'e2e-editor-cloud', title: 'Molnkampanj' };
  await openDesign(driver, doc);
  const save = () => inPage(`async (A) => {
    const r = await A.saving.save();
    const s = A.store.getState();
    return { copy: r ? r.copy : null, toast: s.toast, cloud: s.cloudProject };
  }`);
  const stored = async (id) => (await fakeControl(fake, 'projects')).find((p) => p.id === id && p.workspace === workspace);

  const first = await save();
  assert.equal(first.toast, 'Saved locally and synced with Kestro.');
  assert.equal(first.cloud.id, doc.id);
  assert.equal(first.cloud.revision, 1);
  const ours = await stored(doc.id);
  assert.equal(ours.revision, 1);
  assert.equal(JSON.parse(ours.document).title, 'Molnkampanj');

  // Another device stores its version on top of ours.
  const theirs = JSON.stringify({ ...JSON.parse(ours.document), title: 'Från surfplattan' });
  await fakeControl(fake, 'project', { workspace, id: doc.id, document: theirs });

  const second = await save();
  assert.equal(second.toast, 'Conflict resolved: your version was saved as a separate copy.');
  assert.notEqual(second.cloud.id, doc.id);
  assert.equal(second.cloud.revision, 1);
  const kept = await stored(doc.id);
  assert.equal(kept.revision, 2);
  assert.equal(kept.document, theirs, 'their version stays as they stored it');
  const copy = await stored(second.cloud.id);
  assert.equal(JSON.parse(copy.document).title, 'Molnkampanj – local copy');
  const updates = (await fakeRequests(fake)).filter((r) => r === `PUT /api/integrations/pixmora/v1/projects/${doc.id}`);
  assert.equal(updates.length, 1, 'one update, refused; nothing sent over theirs');
});

test('a design made on another device opens from the workspace and is kept locally with its link', async () => {
  const document = JSON.stringify({
    v: 2,
    id: 'e2e-cloud-2',
    title: 'Gjord i webben',
    kind: 'social',
    pages: [{ id: 'p1', name: 'Sida 1', doc: { w: 1080, h: 1350 }, canvas: '{"version":"7.4.0","objects":[]}' }],
    activePageId: 'p1',
  });
  await fakeControl(fake, 'project', { workspace: 'ws-1', id: 'e2e-cloud-2', document });
  const opened = await inPage(`async (A) => {
    const r = await A.project.openCloudProject('e2e-cloud-2', 'ws-1');
    return { source: r.source, path: r.path, title: r.document.title, cloud: r.cloud };
  }`);
  assert.equal(opened.source, 'remote');
  assert.equal(opened.title, 'Gjord i webben');
  assert.equal(opened.cloud.revision, 1);
  assert.equal(opened.cloud.workspaceId, 'ws-1');
  assert.ok(existsSync(opened.path), opened.path);
  const state = await invokeOk('local_project_state', { id: 'e2e-cloud-2' });
  assert.equal(state.cloud.revision, 1);
  const gets = (await fakeRequests(fake)).filter((r) => r === 'GET /api/integrations/pixmora/v1/projects/e2e-cloud-2');
  assert.equal(gets.length, 1);
});

test('media come in from the TLS media host and photos go out, anything else stays home', async () => {
  const item = await fakeControl(fake, 'media', {
    workspace: 'ws-1',
    file_name: 'sol.png',
    base64: PNG.toString('base64'),
    tags: ['sommar'],
  });
  const imported = await inPage(`async (A) => {
    const M = A.library.media;
    const page = await M.listKestroMedia('ws-1');
    const entries = await M.importKestroMedia('ws-1', page.items);
    const again = await M.importKestroMedia('ws-1', page.items);
    return { ids: page.items.map((i) => i.id), entries, again };
  }`);
  assert.deepEqual(imported.ids, [item.id]);
  const [entry] = imported.entries;
  assert.match(entry.path, new RegExp(`/media/kestro-${item.id}\\.png$`));
  assert.ok(existsSync(entry.path));
  assert.ok(entry.thumbnailPath && existsSync(entry.thumbnailPath), JSON.stringify(entry));
  assert.deepEqual(entry.tags, ['sommar']);
  assert.equal(entry.kestro.mediaId, item.id);
  assert.equal(imported.again[0].path, entry.path);
  const fetches = (await fakeRequests(fake)).filter((r) => r.startsWith('GET /media-files/'));
  assert.equal(fetches.length, 1);

  const photo = join(docs, 'ut.png');
  writeFileSync(photo, PNG);
  const uploaded = await invokeOk('ks_upload', { path: photo, workspace: 'ws-1' });
  assert.ok(uploaded.url.startsWith(fake.media + '/'), uploaded.url);
  assert.equal(typeof uploaded.mediaId, 'string');

  const notes = join(docs, 'anteckningar.jpg');
  writeFileSync(notes, 'the person’s own notes, not a picture');
  const refused = await invoke('ks_upload', { path: notes, workspace: 'ws-1' });
  assert.equal(refused.ok, false);
  assert.equal(refused.body, 'unsupported_media');
  const uploads = (await fakeRequests(fake)).filter((r) => r === 'POST /api/integrations/pixmora/v1/media/upload');
  assert.equal(uploads.length, 1);
});
