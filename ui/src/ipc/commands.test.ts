import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import nativeTable from '../../../src/app/command_table.cpp?raw';
import { PART_BYTES, setTransport } from './client';
import * as commands from './commands';

interface Sent {
  cmd: string;
  init: RequestInit;
}

let sent: Sent[] = [];
let answer: () => Response = () => new Response('null', { headers: { 'Content-Type': 'application/json' } });

beforeEach(() => {
  sent = [];
  answer = () => new Response('null', { headers: { 'Content-Type': 'application/json' } });
  setTransport(async (url, init) => {
    sent.push({ cmd: decodeURIComponent(url.slice('ipc://localhost/'.length)), init });
    return answer();
  });
});

afterEach(() => setTransport((url, init) => fetch(url, init)));

const body = () => JSON.parse(sent[0].init.body as string) as Record<string, unknown>;

// Argument keys of every command, in declaration order, read from the native table.
const NATIVE: Record<string, string[]> = Object.fromEntries(
  [...nativeTable.matchAll(/\{"(\w+)",\s*(?:Sync|Async|Inline),\s*[JR],\s*\{([^{}]*)\}/g)].map((m) => [
    m[1],
    [...m[2].matchAll(/(?:arg|opt)\("(\w+)"/g)].map((a) => a[1]),
  ]),
);

const WRAPPERS = `agentBridgeClearState agentBridgeCompleteRequest agentBridgePublishState agentBridgeTakeRequests agentPathCheck
  appPlatform appProjectsDir backupProjectFile brandProfilesRead brandProfilesWrite cancelBatch createDocFromPng
  deliveryPrune deliveryStageVideo deliveryWriteMedia downloadDir exportCanvas exportFiles finishCachePrune fontFamilies
  getProjectSyncState ksAccount ksApproveSocialDraft ksBestTimes ksBrandKitCreate ksBrandKitDelete ksBrandKitUpdate
  ksBrandKits ksCancelLogin ksCaptionSuggestion ksCreateSocialDraft ksFontDownload ksFontUpload ksForgetOldSignIn
  ksLogin ksLoginComplete ksLogout ksMediaDownload ksMediaList ksPostInsights ksProjectCreate ksProjectGet
  ksProjectList ksProjectUpdate ksRecentMedia ksRecheck ksReturnSocialDraft ksSocialAccounts ksSocialCapabilities
  ksSocialDelivery ksSocialDeliveryChange ksSocialDrafts ksSocialHandoff ksTemplateGet ksTemplatePush ksTemplates
  ksUpdateSocialDraft ksUpload imageToWeb importImage listLocalProjects localProjectState makeThumb
  mediaLibraryImport mediaLibraryRead mediaLibraryWrite notifyPublication openProjectFile openProjectHeld photosImportPngs
  photosImportVideo privateTemplateFonts projectFileStamp publicationJobsRead publicationJobsWrite quitCancel quitGuardReady quitProgress quitReady
  recoveryClear recoveryList recoveryRead recoveryWrite removeBg retireLocalProject sandboxKeepAccess
  saveDocumentExport savePng savePngAtPath saveProjectChecked saveProjectCheckedParts saveProjectFile saveProjectLocal
  saveProjectLocalChecked saveProjectLocalCheckedParts saveProjectSyncState selectSubject sharePngs shareVideo subjectPick takePendingOpen
  templateDelete templateImportPack templateList templateRead templateSave workDocRead workDocSetAside workDocWrite
  workspaceFonts`
  .split(/\s+/)
  .filter(Boolean);

const RENAMED: Record<string, string> = {
  openProjectFile: 'open_project',
  openProjectHeld: 'open_project',
  saveProjectFile: 'save_project',
};
const SPECIAL = new Set([
  'sharePngs',
  'shareVideo',
  'imageToWeb',
  'ksFontUpload',
  'ksFontDownload',
  'ksMediaList',
  'saveProjectCheckedParts',
  'saveProjectLocalCheckedParts',
  'publicationJobsWrite',
  'agentBridgePublishState',
]);
const snake = (name: string) => name.replace(/[A-Z]/g, (c) => `_${c.toLowerCase()}`);

type Wrapper = (...args: unknown[]) => Promise<unknown>;
const wrapper = (name: string) => (commands as unknown as Record<string, Wrapper>)[name];

describe('command wrappers', () => {
  it('cover exactly the wrapped commands, next to errText', () => {
    expect(Object.keys(NATIVE)).toHaveLength(150);
    expect(WRAPPERS).toHaveLength(110);
    expect(Object.keys(commands).sort()).toEqual([...WRAPPERS, 'errText'].sort());
  });

  it.each(WRAPPERS.filter((name) => !SPECIAL.has(name)))('%s sends its arguments positionally under the native keys', async (name) => {
    const cmd = RENAMED[name] ?? snake(name);
    const keys = NATIVE[cmd];
    expect(keys, `${cmd} is not a native command`).toBeDefined();
    const fn = wrapper(name);
    expect(fn.length).toBe(keys.length);

    await fn(...keys.map((_, i) => `value${i}`));
    expect(sent).toHaveLength(1);
    expect(sent[0].cmd).toBe(cmd);
    // Same keys, same order, each carrying the parameter at its position.
    expect(Object.entries(body())).toEqual(keys.map((key, i) => [key, `value${i}`]));
  });

  it('leaves out optional arguments given as undefined and applies the two defaults', async () => {
    await commands.saveProjectLocal('{}', 'id1');
    await commands.exportFiles(['/a.png'], [], undefined);
    await commands.ksUpload('/a.png', undefined, undefined);
    expect(sent.map((s) => JSON.parse(s.init.body as string))).toEqual([
      { json: '{}', id: 'id1', preserveExisting: false },
      { paths: ['/a.png'], presets: [], removeBg: false },
      { path: '/a.png' },
    ]);
  });

  it('sends the synced copy of the publication jobs as its UTF-8 bytes', async () => {
    const text = '{"savedAt":1,"jobs":[{"title":"Sommar på Gotland"}]}';
    await commands.publicationJobsWrite(text);
    expect(sent[0].cmd).toBe('publication_jobs_write');
    expect(new TextDecoder().decode(sent[0].init.body as ArrayBuffer)).toBe(text);
  });

  it('sends a null or missing drafts cursor as a missing key', async () => {
    await commands.ksSocialDrafts('ws', 20, null);
    await commands.ksSocialDrafts('ws', null, undefined);
    await commands.ksSocialDrafts('ws', 20, 'c2');
    expect(sent.map((s) => s.init.body)).toEqual([
      '{"workspace":"ws","limit":20}',
      '{"workspace":"ws","limit":null}',
      '{"workspace":"ws","limit":20,"cursor":"c2"}',
    ]);
  });

  it('spreads font and media query members beside the other arguments', async () => {
    const font = { family: 'Inter', weight: '700', style: 'italic' };
    await commands.ksFontUpload(font, 'ws', true);
    await commands.ksFontDownload('f1', font, null);
    await commands.ksMediaList('ws', { kind: 'image', q: 'sky', page: 2, limit: 50 });
    const [upload, download, media] = sent.map((s) => JSON.parse(s.init.body as string));
    expect(Object.keys(upload)).toEqual(NATIVE.ks_font_upload);
    expect(upload).toEqual({ ...font, workspace: 'ws', consent: true });
    expect(Object.keys(download)).toEqual(NATIVE.ks_font_download);
    expect(download).toEqual({ id: 'f1', ...font, workspace: null });
    expect(media).toEqual({ workspace: 'ws', kind: 'image', q: 'sky', page: 2, limit: 50 });
    expect(Object.keys(media).every((key) => NATIVE.ks_media_list.includes(key))).toBe(true);
  });

  it('asks open_project for parts by header and answers its bytes as a Blob', async () => {
    answer = () => new Response(new Uint8Array([1, 2, 3]), { headers: { 'Content-Type': 'application/octet-stream' } });
    const parts = await commands.openProjectHeld('/a.pixmora');
    expect((sent[0].init.headers as Record<string, string>)['x-pixmora-answer']).toBe('held');
    expect(parts).toBeInstanceOf(Blob);
    expect([...new Uint8Array(await parts.arrayBuffer())]).toEqual([1, 2, 3]);
  });

  it('sends a design in parts: its other arguments and layout in a header, then the chunks, one request each', async () => {
    answer = () => new Response('{"path":"/data/projects/d1.pixmora","stamp":"1:2"}', { headers: { 'Content-Type': 'application/json' } });
    const layout = { text: [3, 2], images: [{ type: 'image/jpeg', size: 4 }], order: [0] };
    const chunks = [new Uint8Array([123, 34, 97, 1, 2]).buffer, new Uint8Array([3, 4, 34, 125]).buffer];
    await expect(commands.saveProjectLocalCheckedParts({ layout, chunks }, 'd1', null)).resolves.toEqual({ path: '/data/projects/d1.pixmora', stamp: '1:2' });
    await commands.saveProjectCheckedParts({ layout, chunks: [] }, '/home/me/a.pixmora', '5:6');
    expect(sent.map((s) => s.cmd)).toEqual([...Array(3).fill('save_project_local_checked'), 'save_project_checked']);
    const headers = sent.map((s) => s.init.headers as Record<string, string>);
    expect(headers.map((h) => [h['Content-Type'], h['x-pixmora-body'], h['x-pixmora-part']])).toEqual([
      ['application/octet-stream', 'parts', '1/3'],
      ['application/octet-stream', 'parts', '2/3'],
      ['application/octet-stream', 'parts', '3/3'],
      ['application/octet-stream', 'parts', undefined],
    ]);
    expect(new Set(headers.slice(0, 3).map((h) => h['x-pixmora-call'])).size).toBe(1);
    const headerOf = (body: ArrayBuffer) => {
      const text = new TextDecoder().decode(body);
      const line = text.indexOf('\n');
      expect(Number(text.slice(0, line))).toBe(new TextEncoder().encode(text.slice(line + 1)).length);
      return JSON.parse(text.slice(line + 1));
    };
    expect(headerOf(sent[0].init.body as ArrayBuffer)).toEqual({ args: { id: 'd1', expectedStamp: null }, ...layout });
    expect([...new Uint8Array(sent[2].init.body as ArrayBuffer)]).toEqual([3, 4, 34, 125]);
    expect(headerOf(sent[3].init.body as ArrayBuffer)).toEqual({ args: { path: '/home/me/a.pixmora', expectedStamp: '5:6' }, ...layout });
  });

  it("sends the agents' preview as its PNG bytes after the state, in one request until it outgrows a part", async () => {
    const state = '{"v":1,"sessionId":"s","title":"Sommar på \\"Gotland\\""}';
    const joined = (bodies: ArrayBuffer[]) => {
      const all = new Uint8Array(bodies.reduce((n, b) => n + b.byteLength, 0));
      let at = 0;
      for (const b of bodies) {
        all.set(new Uint8Array(b), at);
        at += b.byteLength;
      }
      return all;
    };
    const small = Uint8Array.from({ length: 300 }, (_, i) => i % 256);
    const large = new Uint8Array(PART_BYTES + 5);
    for (let i = 0; i < large.length; i += 4099) large[i] = i % 251;
    for (const [preview, requests] of [
      [small, 1],
      [large, 2],
    ] as const) {
      sent = [];
      await commands.agentBridgePublishState(state, preview);
      expect(sent.map((s) => s.cmd)).toEqual(Array(requests).fill('agent_bridge_publish_state'));
      const headers = sent.map((s) => s.init.headers as Record<string, string>);
      expect(headers.every((h) => h['x-pixmora-body'] === 'parts' && h['Content-Type'] === 'application/octet-stream')).toBe(true);
      const body = joined(sent.map((s) => s.init.body as ArrayBuffer));
      const line = body.indexOf(10);
      const size = Number(new TextDecoder().decode(body.subarray(0, line)));
      expect(JSON.parse(new TextDecoder().decode(body.subarray(line + 1, line + 1 + size)))).toEqual({ args: { stateJson: state } });
      const rest = body.subarray(line + 1 + size);
      expect(rest.length).toBe(preview.length);
      expect(rest.findIndex((b, i) => b !== preview[i])).toBe(-1);
    }
    sent = [];
    await commands.agentBridgePublishState(state, undefined);
    expect(body()).toEqual({ stateJson: state });
  });

  it('sends share payloads to the share plugin', async () => {
    await commands.sharePngs([{ name: 'a.png', pngBase64: 'AA' }], 'hej');
    await commands.shareVideo('/film.mp4', 'hej');
    expect(sent.map((s) => [s.cmd, JSON.parse(s.init.body as string)])).toEqual([
      ['plugin:pixmora-share|share', { payload: { items: [{ name: 'a.png', pngBase64: 'AA' }], caption: 'hej' } }],
      ['plugin:pixmora-share|share', { payload: { items: [], filePaths: ['/film.mp4'], caption: 'hej' } }],
    ]);
  });

  it('imageToWeb sends the bytes as the raw body and resolves with raw bytes', async () => {
    answer = () => new Response(new Uint8Array([7, 8]), { headers: { 'Content-Type': 'application/octet-stream' } });
    const result = await commands.imageToWeb(new Uint8Array([1, 2, 3]));
    expect(sent[0].cmd).toBe('image_to_web');
    expect([...new Uint8Array(sent[0].init.body as ArrayBuffer)]).toEqual([1, 2, 3]);
    expect((sent[0].init.headers as Record<string, string>)['Content-Type']).toBe('application/octet-stream');
    expect([...new Uint8Array(result)]).toEqual([7, 8]);
  });

  it('passes a rejection through unchanged, and outside the shell errText shows the type error', async () => {
    answer = () => new Response('"projErr.changedOnDisk"', { status: 400 });
    await expect(commands.saveProjectChecked('{}', '/a.pixmora', '1:2')).rejects.toBe('projErr.changedOnDisk');

    setTransport(async () => {
      throw new TypeError('Load failed');
    });
    const failure = await commands.appPlatform().catch((e: unknown) => e);
    expect(commands.errText(failure)).toBe('TypeError: Load failed');
  });
});
