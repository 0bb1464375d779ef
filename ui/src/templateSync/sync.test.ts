import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { setLanguage } from '../i18n';
import { installFakeBridge, type FakeBridge } from '../ipc/fakeBridge';
import type { UserTemplateSummary } from '../ipc/types';
import { memoryStorage } from '../store/storage';
import {
  DEVICE_ID_KEY,
  PREFS_CHANGED_EVENT,
  PREFS_KEY,
  THUMBS_KEY,
  deviceId,
  readPrefs,
  readThumbs,
  templateSyncs,
  updatePrefs,
  writeThumbs,
  type ThumbEntry,
} from './prefs';
import {
  MAX_THUMB_CHARS,
  listWorkspaceTemplates,
  loadTemplateThumbnails,
  pullTemplate,
  pushTemplates,
  syncTemplates,
  templateFonts,
  type WorkspaceTemplate,
} from './sync';

beforeAll(() => setLanguage('en'));

let storage = memoryStorage();
let events: EventTarget;
let bridge: FakeBridge;
beforeEach(() => {
  storage = memoryStorage();
  events = new EventTarget();
  vi.stubGlobal('localStorage', storage);
  vi.stubGlobal('window', events);
});
afterEach(() => {
  bridge?.remove();
  vi.unstubAllGlobals();
});

const OWNER = { id: 'ws-1', name: 'Studio', role: 'owner' };
const MEMBER = { id: 'ws-2', name: 'Byrån', role: 'member' };

function canvas(...fonts: Array<{ fontFamily: string; fontWeight?: string | number; fontStyle?: string }>): string {
  return JSON.stringify({ objects: fonts.map((f) => ({ type: 'textbox', text: 'x', ...f })) });
}

function design(title: string, ...fonts: Parameters<typeof canvas>): string {
  return JSON.stringify({ v: 2, id: 'd', title, kind: 'social', pages: [{ id: 'p1', doc: { w: 1080, h: 1350 }, canvas: canvas(...fonts) }], activePageId: 'p1', social: { caption: 'c' } });
}

const summary = (id: string, over: Partial<UserTemplateSummary> = {}): UserTemplateSummary => ({
  id,
  name: `Mall ${id}`,
  width: 1080,
  height: 1350,
  pageCount: 1,
  imageSlots: 0,
  thumbnail: null,
  updatedAt: 1000,
  packName: null,
  ...over,
});

// A small workspace: templates on this computer, pack fonts, and what the service answers.
function workspace(templates: UserTemplateSummary[], docs: Record<string, string>, packFonts: string[] = []) {
  let revision = 0;
  bridge = installFakeBridge({
    template_list: () => templates,
    template_read: ({ id }) => docs[id as string],
    private_template_fonts: () =>
      packFonts.map((key) => {
        const [family, weight, style] = key.split(':');
        return { family, weight, style, src: 'data:font/ttf;base64,AAEAAA==' };
      }),
    ks_font_upload: ({ family }) => ({ id: `font-${family}`, url: null }),
    ks_template_push: ({ localId }) => ({ remoteId: `tpl-${localId}`, project: { revision: ++revision } }),
  });
  return bridge;
}

describe('prefs', () => {
  it('read defaults from anything unusable, and an array member as an empty object', () => {
    const cases: Array<[string | null, Partial<ReturnType<typeof readPrefs>>]> = [
      [null, { enabled: false, perTemplate: {} }],
      ['not json', { enabled: false }],
      ['[1,2]', { enabled: false }],
      ['"text"', { enabled: false }],
      ['{"enabled":"true"}', { enabled: false }],
      ['{"enabled":true,"perTemplate":[true],"synced":null}', { enabled: true, perTemplate: {}, synced: {} }],
      ['{"fontRefs":{"ws|A:400:normal":"f1"}}', { fontRefs: { 'ws|A:400:normal': 'f1' }, fontConsent: {} }],
    ];
    for (const [text, want] of cases) {
      if (text === null) storage.removeItem(PREFS_KEY);
      else storage.setItem(PREFS_KEY, text);
      expect(readPrefs()).toMatchObject(want);
    }
  });

  it('a write keeps the whole object and tells every control', () => {
    const heard = vi.fn();
    events.addEventListener(PREFS_CHANGED_EVENT, heard);
    updatePrefs((p) => {
      p.enabled = true;
    });
    expect(JSON.parse(storage.getItem(PREFS_KEY)!)).toEqual({ enabled: true, perTemplate: {}, fontConsent: {}, synced: {}, fontRefs: {} });
    expect(heard).toHaveBeenCalledTimes(1);
  });

  it('the device id is made once; without storage it is the time', () => {
    const first = deviceId();
    expect(deviceId()).toBe(first);
    expect(storage.getItem(DEVICE_ID_KEY)).toBe(first);
    const broken = { getItem: () => null, setItem: () => { throw new Error('full'); } };
    expect(deviceId(broken)).toMatch(/^device-\d+$/);
  });

  it('pack templates sync only when turned on one by one', () => {
    const prefs = { ...readPrefs(), enabled: true };
    expect(templateSyncs(summary('t1'), prefs)).toBe(true);
    expect(templateSyncs(summary('pack:p:a'), prefs)).toBe(false);
    expect(templateSyncs(summary('x', { packName: 'P' }), prefs)).toBe(false);
    expect(templateSyncs(summary('pack:p:a'), { ...prefs, perTemplate: { 'pack:p:a': true } })).toBe(true);
    expect(templateSyncs(summary('t1'), { ...prefs, perTemplate: { t1: false } })).toBe(false);
  });
});

describe('template fonts', () => {
  it('leave out built-in families, keep one per key, sorted, with defaults', () => {
    const text = design(
      'T',
      { fontFamily: 'Zed Sans' },
      { fontFamily: 'Arial' },
      { fontFamily: 'Brand Serif', fontWeight: 700, fontStyle: 'italic' },
      { fontFamily: '"Zed Sans", Playfair Display' },
      { fontFamily: 'Brand Serif', fontWeight: '700', fontStyle: 'oblique' },
    );
    expect(templateFonts(text)).toEqual([
      { family: 'Brand Serif', weight: '700', style: 'italic' },
      { family: 'Brand Serif', weight: '700', style: 'normal' },
      { family: 'Zed Sans', weight: '400', style: 'normal' },
    ]);
    expect(templateFonts('{')).toEqual([]);
  });
});

describe('pushing templates', () => {
  const docs = { t1: design('Vår', { fontFamily: 'Brand Sans' }, { fontFamily: 'Other Sans' }), t2: design(' ', { fontFamily: 'Brand Sans' }) };

  it('sends each chosen template once until it or its consent changes', async () => {
    updatePrefs((p) => {
      p.enabled = true;
    });
    const b = workspace([summary('t1')], docs, ['Brand Sans:400:normal']);
    expect(await pushTemplates(OWNER)).toEqual({ pushed: ['t1'], held: [] });
    expect(await pushTemplates(OWNER)).toEqual({ pushed: [], held: [] });
    expect(b.called('ks_template_push')).toHaveLength(1);
    const sent = b.called('ks_template_push')[0];
    expect(sent).toMatchObject({ localId: 't1', workspace: 'ws-1', private: false, deviceId: deviceId() });
    const doc = JSON.parse(sent.document as string);
    expect(doc.social).toBeUndefined();
    expect(doc.template).toEqual({
      source: 'saved',
      name: 'Mall t1',
      fonts: [
        { family: 'Brand Sans', weight: '400', style: 'normal' },
        { family: 'Other Sans', weight: '400', style: 'normal' },
      ],
    });
    expect(b.called('ks_font_upload')).toHaveLength(0);

    // One more consented font: pushed again, the uploadable font with its id.
    updatePrefs((p) => {
      p.fontConsent.t1 = ['Brand Sans:400:normal', 'Other Sans:400:normal'];
    });
    expect((await pushTemplates(OWNER)).pushed).toEqual(['t1']);
    const again = JSON.parse(b.called('ks_template_push')[1].document as string);
    expect(again.template.fonts).toEqual([
      { family: 'Brand Sans', weight: '400', style: 'normal', fontId: 'font-Brand Sans' },
      { family: 'Other Sans', weight: '400', style: 'normal' }, // consented, but this computer cannot upload it
    ]);
    expect(b.called('ks_font_upload')).toEqual([{ family: 'Brand Sans', weight: '400', style: 'normal', workspace: 'ws-1', consent: true }]);
    expect(readPrefs().synced['ws-1|t1']).toMatchObject({ remoteId: 'tpl-t1', revision: 2, updatedAt: 1000, fonts: 'Brand Sans:400:normal,Other Sans:400:normal' });
  });

  it('uploads a font once per workspace and names the template after itself when the title is blank', async () => {
    updatePrefs((p) => {
      p.enabled = true;
      p.fontConsent = { t1: ['Brand Sans:400:normal'], t2: ['Brand Sans:400:normal'] };
    });
    const b = workspace([summary('t1'), summary('t2')], docs, ['Brand Sans:400:normal']);
    expect((await pushTemplates(OWNER)).pushed).toEqual(['t1', 't2']);
    expect(b.called('ks_font_upload')).toHaveLength(1);
    expect(JSON.parse(b.called('ks_template_push')[1].document as string).title).toBe('Mall t2');
    // Another workspace uploads its own copy.
    await pushTemplates({ ...OWNER, id: 'ws-3' });
    expect(b.called('ks_font_upload')).toHaveLength(2);
  });

  it('holds pack templates outside owned workspaces and failures per template', async () => {
    updatePrefs((p) => {
      p.enabled = true;
      p.perTemplate['pack:p:a'] = true;
    });
    const packs = [summary('pack:p:a', { packName: 'P' }), summary('pack:p:b', { packName: 'P' }), summary('t1'), summary('t9')];
    const b = workspace(packs, { ...docs, 'pack:p:a': design('Pack') });
    b.handlers.template_read = ({ id }) => {
      // The native side answers a bare key.
      if (id === 't9') throw 'templateErr.missing';
      return id === 'pack:p:a' ? design('Pack') : docs.t1;
    };
    const member = await pushTemplates(MEMBER);
    expect(member.held).toEqual([
      { id: 'pack:p:a', reason: 'templateErr.privateWorkspace' },
      { id: 't9', reason: 'templateErr.missing' },
    ]);
    expect(member.pushed).toEqual(['t1']);
    const owner = await pushTemplates(OWNER);
    expect(owner.pushed).toEqual(['pack:p:a', 't1']);
    const pushed = b.called('ks_template_push').find((a) => a.localId === 'pack:p:a')!;
    expect(pushed.private).toBe(true);
    expect(JSON.parse(pushed.document as string).template.source).toBe('pack');
    expect(b.called('ks_template_push').some((a) => a.localId === 'pack:p:b')).toBe(false);
  });

  it('runs one after another, and a failed run does not stop the next', async () => {
    updatePrefs((p) => {
      p.enabled = true;
    });
    const b = workspace([summary('t1')], docs);
    let inFlight = 0;
    let most = 0;
    b.handlers.template_list = async () => {
      inFlight++;
      most = Math.max(most, inFlight);
      await new Promise((r) => setTimeout(r, 5));
      inFlight--;
      if (b.called('template_list').length === 1) throw new Error('ksErr.network');
      return [summary('t1')];
    };
    const runs = [syncTemplates(OWNER), syncTemplates(OWNER), syncTemplates(OWNER)];
    await expect(runs[0]).rejects.toThrow('ksErr.network');
    expect((await runs[1]).pushed).toEqual(['t1']);
    expect((await runs[2]).pushed).toEqual([]);
    expect(most).toBe(1);
  });
});

describe('workspace templates here', () => {
  const listed = (id: string, revision = 1) => ({ id, title: id, revision, pageCount: 1, width: 1080, height: 1350, private: false, kind: 'template', projectKind: 'template', checksum: 'c', updatedAt: '' });

  it('leave out what this device pushed into the same workspace', async () => {
    updatePrefs((p) => {
      p.synced['ws-1|t1'] = { remoteId: 'tpl-own', revision: 1, syncedAt: 1, updatedAt: 1, fonts: '' };
      p.synced['ws-2|t2'] = { remoteId: 'tpl-other', revision: 1, syncedAt: 1, updatedAt: 1, fonts: '' };
    });
    bridge = installFakeBridge({ ks_templates: () => [listed('tpl-own'), listed('tpl-other'), listed('tpl-new')] });
    expect((await listWorkspaceTemplates('ws-1')).map((t) => t.id)).toEqual(['tpl-other', 'tpl-new']);
  });

  it('fetch at most eight thumbnails, keep none over the limit, and cache the last 32', async () => {
    const big = `data:image/png;base64,${'A'.repeat(MAX_THUMB_CHARS)}`;
    const doc = (thumb: string) => JSON.stringify({ v: 2, title: 'T', activePageId: 'p2', pages: [{ id: 'p1', thumbnail: 'data:image/png;base64,first' }, { id: 'p2', thumbnail: thumb }], template: { fonts: [{ family: 'Brand Sans', fontId: 'f1' }, { family: '' }, { weight: 700 }] } });
    bridge = installFakeBridge({ ks_template_get: ({ id }) => ({ document: doc(id === 'tpl-big' ? big : 'data:image/png;base64,ok') }) });
    const list: WorkspaceTemplate[] = ['tpl-big', ...Array.from({ length: 10 }, (_, i) => `tpl-${i}`)].map((id) => ({ id, title: id, revision: 1, pageCount: 2, width: 1080, height: 1350, private: false, thumbnail: null, fonts: [] }));
    const out = await loadTemplateThumbnails('ws-1', list);
    expect(bridge.called('ks_template_get')).toHaveLength(8);
    expect(out[0].thumbnail).toBeNull();
    expect(out[1].thumbnail).toBe('data:image/png;base64,ok');
    expect(out[1].fonts).toEqual([{ family: 'Brand Sans', weight: '400', style: 'normal', fontId: 'f1' }]);
    expect(out[9].thumbnail).toBeNull();
    expect(readThumbs()['tpl-big'].thumbnail).toBeNull();
    // The next reload takes the eight from the cache and fetches the rest.
    await loadTemplateThumbnails('ws-1', list);
    expect(bridge.called('ks_template_get')).toHaveLength(11);

    const cache: Record<string, ThumbEntry> = {};
    for (let i = 0; i < 40; i++) cache[`tpl-c${i}`] = { revision: 1, thumbnail: null, fonts: [] };
    writeThumbs(cache);
    const kept = Object.keys(JSON.parse(storage.getItem(THUMBS_KEY)!));
    expect(kept).toHaveLength(32);
    expect(kept[0]).toBe('tpl-c8');
  });

  it('open with the workspace fonts, and name the families still missing', async () => {
    const doc = JSON.stringify({
      v: 2,
      id: 'tpl-x',
      title: 'Stored title',
      kind: 'template',
      templateOf: 'presentation',
      pages: [{ id: 'p1', doc: { w: 1920, h: 1080 }, canvas: '{}' }],
      activePageId: 'p1',
      template: { private: false, fonts: [{ family: 'Brand Sans', weight: '400', style: 'normal', fontId: 'f1' }, { family: 'Gone Serif' }, { family: 'Lost Mono' }] },
    });
    bridge = installFakeBridge({
      ks_template_get: () => ({ document: doc }),
      ks_font_download: () => ({ family: 'Brand Sans', weight: '400', style: 'normal', src: 'data:font/ttf;base64,AAEAAA==' }),
    });
    const available = new Set<string>();
    const pulled = await pullTemplate('ws-1', { id: 'tpl-x', title: 'Listed title' }, async (f) => available.has(f));
    // No FontFace in this environment: the download happened but nothing loaded, so all three are missing.
    expect(bridge.called('ks_font_download')).toEqual([{ id: 'f1', family: 'Brand Sans', weight: '400', style: 'normal', workspace: 'ws-1' }]);
    expect(pulled.note).toBe('This device does not have Brand Sans, Gone Serif and Lost Mono. The text is shown with a substitute font.');
    expect(pulled.document.kind).toBe('presentation');
    expect(pulled.document.id).not.toBe('tpl-x');
    expect(JSON.parse(pulled.json).template).toBeUndefined();
    expect(JSON.parse(pulled.json).templateOf).toBeUndefined();

    available.add('Brand Sans').add('Gone Serif').add('Lost Mono');
    const all = await pullTemplate('ws-1', { id: 'tpl-x', title: 'T' }, async (f) => available.has(f));
    expect(all.note).toBeNull();
  });
});
