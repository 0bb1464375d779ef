import { afterEach, describe, expect, it, vi } from 'vitest';
import { setLanguage } from '../i18n';
import { NEUTRAL_ADJUST, type DesignDocument } from '../project/model';
import type { DeliveryRuntime } from '../publishing/delivery';
import type { DeliveryState, SendRequest, SendResult } from '../publishing/flow';
import { createPublicationStore } from '../publishing/jobs';
import { memoryStorage } from '../store/storage';
import { ToolError } from '../mcpTools/toolError';
import {
  agentText,
  blockerText,
  createDeliveryAdapter,
  englishWarning,
  NEEDS_APPROVAL,
  PREVIEW_GONE,
  readAccounts,
  readBestTimes,
  requestFingerprint,
  toolPageBackground,
  type DeliveryApi,
  type DeliveryRequest,
} from './delivery';

afterEach(() => setLanguage('sv'));

const NOW = Date.UTC(2026, 9, 19, 10);

const rect = (left: number) => ({ type: 'Rect', left, top: 100, width: 200, height: 200, fill: '#ff0000' });

function design(sizes: [number, number][], extra: Partial<DesignDocument> = {}): DesignDocument {
  const pages = sizes.map(([w, h], i) => ({
    id: `p${i + 1}`,
    name: `Page ${i + 1}`,
    doc: { w, h },
    adjust: { ...NEUTRAL_ADJUST },
    canvas: JSON.stringify({ version: '7.4.0', objects: [rect(100)], background: '#224466' }),
  }));
  return { v: 2, id: 'doc-1', title: 'Sommar', kind: 'social', pages, activePageId: 'p1', ...extra };
}

// JPEG stand-ins that name what was composed, so equal pages give equal files.
function fakeRuntime(): DeliveryRuntime {
  return {
    renderDocument: async (doc) => doc.pages.map((p) => ({ pageId: p.id, width: p.doc.w, height: p.doc.h, src: `data:image/png;base64,${p.canvas.length}${p.id}` })),
    composeJpeg: async (raster, frame, background) => new TextEncoder().encode(`\u00ff${raster.src}${frame.width}${background}`),
    writeMedia: async (key, files) => files.map((f) => `/cache/kestro-deliveries/${key}/${f.name}`),
    stageVideo: async (path) => ({ path: `/cache/kestro-deliveries/v/${path.split('/').pop()}`, bytes: 5000, sha256: 'e'.repeat(64) }),
    fileSrc: (path) => `asset://localhost${path}`,
  };
}

const draftState = (id: string): DeliveryState => ({ post: { id, status: 'draft' }, targets: [] });

function kit(options: { send?: (r: SendRequest) => Promise<SendResult>; api?: Partial<DeliveryApi>; film?: Uint8Array; runtime?: DeliveryRuntime } = {}) {
  let now = NOW;
  const store = createPublicationStore({ storage: memoryStorage(), now: () => now, wake: () => {}, listDrafts: async () => ({}) });
  const sent: SendRequest[] = [];
  let posts = 0;
  const send = vi.fn(
    options.send ??
      (async (request: SendRequest): Promise<SendResult> => {
        sent.push(request);
        if (request.previousDraft) {
          return { postId: request.previousDraft.postId, urls: ['https://m/1'], handoffId: 'h', state: draftState(request.previousDraft.postId), updated: true };
        }
        const id = `post-${++posts}`;
        return { postId: id, urls: ['https://m/1'], handoffId: 'h', state: draftState(id) };
      }),
  );
  const staged: string[] = [];
  const thumbnail = vi.fn(async (path: string) => `data:image/jpeg;base64,${btoa(path)}`);
  const api: DeliveryApi = {
    socialAccounts: vi.fn(async () => ({ instagram: [{ id: 'ig-1', is_active: true, ig_username: 'studio.lind' }], channels: [] })),
    captionSuggestion: async () => ({}),
    bestTimes: async () => ({}),
    socialDrafts: async () => ({ drafts: [] }),
    recentMedia: async () => ({ ai_access: 'not_granted', items: [] }),
    postInsights: async () => ({ ai_access: 'not_granted' }),
    delivery: async (id) => draftState(id),
    ...options.api,
  };
  const adapter = createDeliveryAdapter({
    render: {
      reelVideo: async () => ({ mp4: options.film ?? new Uint8Array([1, 2, 3]), cover: new Uint8Array([9]), duration: 12, width: 1080, height: 1920, hasAudio: false, warnings: [] }),
    },
    sink: {
      folder: async (key) => {
        staged.push(key);
        return `/data/mcp-delivery/${key}`;
      },
      write: async (key, name) => `/data/mcp-delivery/${key}/${name}`,
    },
    api,
    runtime: async () => options.runtime ?? fakeRuntime(),
    send,
    thumbnail,
    jobs: () => store.getState(),
    markApproval: () => {},
    now: () => now,
  });
  return { adapter, store, send, sent, staged, api, thumbnail, tick: (ms: number) => (now += ms) };
}

const request = (document: DesignDocument, extra: Partial<DeliveryRequest> = {}): DeliveryRequest => ({
  document,
  action: 'draft',
  workspace: 'ws-1',
  ...extra,
});

describe('the fingerprint', () => {
  const base = design([[1080, 1350], [1080, 1350]], { social: { caption: 'Hej', hashtags: [] } });
  const moved: DesignDocument = {
    ...base,
    pages: base.pages.map((p, i) => (i === 1 ? { ...p, canvas: JSON.stringify({ version: '7.4.0', objects: [rect(101)], background: '#224466' }) } : p)),
  };
  it.each<[string, DeliveryRequest]>([
    ['an object moved by a pixel', request(moved)],
    ['another caption', request({ ...base, social: { caption: 'Hej då', hashtags: [] } })],
    ['a page motion', request({ ...base, pages: base.pages.map((p) => ({ ...p, motion: { duration: 3 } })) })],
    ['another action', request(base, { action: 'publish' })],
    ['another account', request(base, { accountId: 'ig-2' })],
    ['another time', request(base, { action: 'schedule', scheduledAt: '2026-10-20T07:00:00.000Z' })],
    ['another workspace', request(base, { workspace: 'ws-2' })],
  ])('changes with %s', async (_name, changed) => {
    const same = await requestFingerprint(request(structuredClone(base)));
    expect(same).toBe(await requestFingerprint(request(base)));
    expect(await requestFingerprint(changed)).not.toBe(same);
  });
});

describe('preparing', () => {
  it('stops on blockers with every distinct text at once and stages nothing for sending', async () => {
    const { adapter, send } = kit();
    const eleven = design(Array.from({ length: 11 }, () => [1080, 1350] as [number, number]), {
      social: { caption: 'x'.repeat(2300), hashtags: [], format: 'carousel' },
    });
    const error = await adapter.prepare(request(eleven)).catch((e: Error) => e);
    expect(error).toBeInstanceOf(Error);
    expect((error as Error).message).toBe(
      'Direct publishing takes at most 10 pages. Split the design or save the images with export_images and post manually. The caption has 2300 characters; Instagram allows at most 2200. Shorten it.',
    );
    expect(send).not.toHaveBeenCalled();
  });

  it('reports fitted pages with their warning, previews at 360 px and the items by page', async () => {
    const { adapter } = kit();
    const prepared = await adapter.prepare(request(design([[1080, 1350], [1080, 1080]])));
    expect(prepared.format).toBe('carousel');
    expect(prepared.fittedPages).toBe(1);
    expect(prepared.warnings).toEqual(['Page 2 is 1:1 and is sent as 4:5 with the page background around it (not cropped).']);
    expect(prepared.items.map((i) => [i.pageId, i.mimeType])).toEqual([
      ['p1', 'image/jpeg'],
      ['p2', 'image/jpeg'],
    ]);
    expect(prepared.previews.map((p) => [p.width, p.height])).toEqual([
      [288, 360],
      [288, 360],
    ]);
    expect(prepared.handoffKey).toBe(`pixmora:delivery:draft:${prepared.contentHash.slice(0, 40)}`);
    expect(prepared.itemHashes).toHaveLength(2);
  });

  it('takes the previews from the frames as they are composed, reading no file back', async () => {
    const base = fakeRuntime();
    const runtime: DeliveryRuntime = {
      ...base,
      composeJpeg: async (raster, frame, background, maxBytes, preview) => {
        preview?.take(`data:image/jpeg;base64,frame-${raster.pageId}-${preview.edge}`);
        return base.composeJpeg(raster, frame, background, maxBytes);
      },
    };
    const { adapter, thumbnail } = kit({ runtime });
    const prepared = await adapter.prepare(request(design([[1080, 1350], [1080, 1080], [1080, 1350]])));
    expect(prepared.previews.map((p) => [p.data, p.width, p.height])).toEqual([
      ['frame-p1-360', 288, 360],
      ['frame-p2-360', 288, 360],
      ['frame-p3-360', 288, 360],
    ]);
    expect(thumbnail).not.toHaveBeenCalled();
  });

  it('stages a reel in the folder its MP4 names, the same one twice', async () => {
    const { adapter, staged } = kit({ film: new Uint8Array([7, 7, 7]) });
    const reel = design([[1080, 1920]], { reel: { fps: 30 } as unknown as DesignDocument['reel'] });
    const first = await adapter.prepare(request(reel));
    await adapter.prepare(request(reel));
    expect(staged).toHaveLength(2);
    expect(staged[0]).toMatch(/^reel-[0-9a-f]{24}$/);
    expect(staged[1]).toBe(staged[0]);
    expect(first.format).toBe('reel');
    expect(first.items[0].mimeType).toBe('video/mp4');
    expect(first.previews).toHaveLength(1);
  });

  it('takes the background fill object before the canvas background', () => {
    const withFill = JSON.stringify({ objects: [{ type: 'Rect', pxmKind: 'bgfill', fill: '#abcdef' }], background: '#000000' });
    expect(toolPageBackground({ canvas: withFill })).toBe('#abcdef');
    expect(toolPageBackground({ canvas: JSON.stringify({ objects: [], background: '#112233' }) })).toBe('#112233');
    expect(toolPageBackground({ canvas: JSON.stringify({ objects: [], background: { type: 'gradient' } }) })).toBeNull();
  });
});

describe('delivering', () => {
  it('refuses a schedule without confirmed and sends nothing', async () => {
    const { adapter, send, store } = kit();
    const prepared = await adapter.prepare(request(design([[1080, 1350]]), { action: 'schedule', accountId: 'ig-1', scheduledAt: '2026-10-20T07:00:00.000Z' }));
    await expect(adapter.deliver(prepared, { confirmed: false })).rejects.toThrow(NEEDS_APPROVAL);
    expect(send).not.toHaveBeenCalled();
    expect(store.getState().jobs).toEqual([]);
  });

  it('refuses a preview it did not prepare', async () => {
    const { adapter } = kit();
    const prepared = await adapter.prepare(request(design([[1080, 1350]])));
    await expect(adapter.deliver({ ...prepared }, { confirmed: false })).rejects.toThrow(PREVIEW_GONE);
  });

  it('updates the earlier private draft of the same media and drops its job', async () => {
    const { adapter, store, sent } = kit();
    const first = design([[1080, 1350]], { social: { caption: 'Först', hashtags: [] } });
    const receipt1 = await adapter.deliver(await adapter.prepare(request(first)), { confirmed: false });
    expect(receipt1).toMatchObject({ postId: 'post-1', status: 'draft' });
    expect(store.getState().jobs.map((j) => [j.postId, j.status, j.nextAt > NOW + 1e12])).toEqual([['post-1', 'draft', true]]);

    const second = { ...first, social: { caption: 'Sedan', hashtags: [] } };
    const receipt2 = await adapter.deliver(await adapter.prepare(request(second)), { confirmed: false });
    expect(sent[1].previousDraft?.postId).toBe('post-1');
    expect(receipt2).toMatchObject({ postId: 'post-1', updated: true });
    const jobs = store.getState().jobs;
    expect(jobs).toHaveLength(1);
    expect(jobs[0]).toMatchObject({ postId: 'post-1', updatedDraft: true, prepared: { caption: 'Sedan' } });
  });

  it('records a publish with its first status check 15 s later', async () => {
    const { adapter, store } = kit({
      send: async () => ({ postId: 'p9', urls: [], handoffId: 'h', state: { post: { id: 'p9', status: 'queued' }, targets: [] } }),
    });
    const prepared = await adapter.prepare(request(design([[1080, 1350]]), { action: 'publish', accountId: 'ig-1' }));
    const receipt = await adapter.deliver(prepared, { confirmed: true });
    expect(receipt).toMatchObject({ postId: 'p9', status: 'queued' });
    expect(store.getState().jobs[0]).toMatchObject({ id: `publish:${prepared.contentHash}`, status: 'queued', nextAt: NOW + 15_000 });
  });

  it('maps a failed send to the agent text and leaves the list alone', async () => {
    const { adapter, store } = kit({ send: async () => Promise.reject(new Error('zebra')) });
    const prepared = await adapter.prepare(request(design([[1080, 1350]])));
    await expect(adapter.deliver(prepared, { confirmed: false })).rejects.toThrow('Kestro answered "zebra".');
    expect(store.getState().jobs).toEqual([]);
  });
});

describe('texts for agents', () => {
  it.each([
    ['zebra', 'Kestro answered "zebra".'],
    ['Error: ksErr.signedOut', 'Pixmora is not signed in to Kestro. Ask the person to sign in (Settings → Account, in Swedish Inställningar → Konto).'],
    ['err.cache', 'Pixmora could not write to its cache. The computer may be out of disk space.'],
    ['', 'Something went wrong. Try again.'],
  ])('the general mapping of %j', (code, text) => {
    expect(agentText(new Error(code))).toBe(text);
  });

  it.each([
    [{ code: 'image_too_large', message: 'Sida 3 blev större än 8 MB.' }, 'Page 3 is larger than 8 MB as JPEG. Simplify it (fewer or smaller photos) and try again.'],
    [{ code: 'social_invalid', message: 'Helt okänd regel.' }, "The post text breaks one of Instagram's limits: Helt okänd regel."],
    [{ code: 'zebra', message: 'Något nytt.' }, 'Kestro cannot take this post as it is: Något nytt.'],
    [{ code: 'no_media', message: '' }, 'The design has no pages to send.'],
  ])('blocker %j', (blocker, text) => {
    expect(blockerText(blocker)).toBe(text);
  });

  it.each(['sv', 'en'] as const)('turns the preparation warnings into English from %s', (language) => {
    setLanguage(language);
    expect(englishWarning(language === 'sv' ? 'Instagram har ingen alt-text för Reels. Den skickas inte.' : "Instagram has no alt text for Reels. It isn't sent.")).toBe(
      'Instagram has no alt text for reels, so it is not sent (it stays in the design).',
    );
  });
});

describe('accounts and best times', () => {
  it('lists active accounts, Instagram first, and caches them for 60 s', async () => {
    const { adapter, api, tick } = kit({
      api: {
        socialAccounts: vi.fn(async () => ({
          instagram: [{ id: 'ig-1', is_active: true, display_name: 'Studio' }, { id: 'ig-2', is_active: false, ig_username: 'paused' }],
          channels: [{ id: 'tt-1', is_active: true, provider: 'tiktok', username: 'studiolind' }],
        })),
      },
    });
    expect(await adapter.accounts('ws-1')).toEqual([
      { id: 'ig-1', name: 'Studio', provider: 'instagram' },
      { id: 'tt-1', name: 'studiolind', provider: 'tiktok' },
    ]);
    tick(59_000);
    await adapter.accounts('ws-1');
    expect(api.socialAccounts).toHaveBeenCalledTimes(1);
    tick(2_000);
    await adapter.accounts('ws-1');
    expect(api.socialAccounts).toHaveBeenCalledTimes(2);
  });

  it('falls back to the id for an account without names', () => {
    expect(readAccounts({ instagram: [{ id: 7, is_active: true }] })).toEqual([{ id: '7', name: '7', provider: 'instagram' }]);
  });

  it('answers best times only when shared, with the next time of each slot', () => {
    expect(readBestTimes({ ai_access: 'not_granted', suggestions: [{ dow: 2, hour: 18 }] }, NOW)).toEqual({ access: 'not_granted' });
    // Monday 19 October 2026, 12:00 in Stockholm.
    const answer = readBestTimes({ ai_access: 'granted', suggestions: [{ dow: 2, hour: 18, score: 0.9, sample: 14 }, { dow: 9, hour: 3 }] }, NOW);
    expect(answer).toEqual({
      access: 'granted',
      timezone: 'Europe/Stockholm',
      totalPosts: 0,
      slots: [
        { weekday: 'Tuesday', hour: 18, score: 0.9, posts: 14, next: '2026-10-20T16:00:00.000Z' },
        { weekday: '9', hour: 3, score: 0, posts: 0, next: null },
      ],
    });
  });
});

describe('the plan and insights', () => {
  it("builds the plan's entries from this device's jobs and at most 100 of Kestro's drafts", async () => {
    const cursors: (string | undefined)[] = [];
    // Five pages of 25 are offered; the fourth page is the last read.
    const socialDrafts = async (_ws: string, limit: number, cursor: string | undefined) => {
      cursors.push(cursor);
      const from = cursor ? Number(cursor) : 0;
      const drafts = Array.from({ length: limit }, (_, i) => ({ id: `d${from + i}`, status: 'draft', delivery_state: 'draft', updated_at: new Date(NOW - (from + i) * 60_000).toISOString() }));
      return { drafts, next_cursor: from + limit < 125 ? String(from + limit) : null };
    };
    const { adapter, store } = kit({ api: { socialDrafts } });
    const sent = await adapter.deliver(await adapter.prepare(request(design([[1080, 1350]]), { action: 'draft' })), { confirmed: false });
    store.getState().dismissDraft(['d1']);
    const entries = await adapter.planEntries('ws-1');
    expect(cursors).toEqual([undefined, '25', '50', '75']);
    expect(entries.find((e) => e.job)?.job?.postId).toBe(sent.postId);
    const fromKestro = entries.filter((e) => !e.job).map((e) => e.key);
    expect(fromKestro).toHaveLength(99);
    expect(fromKestro).not.toContain('quarn:d1');
    expect(fromKestro[0]).toBe('quarn:d0');
  });

  it.each<[string, unknown, unknown]>([
    ['recent media shared', { ai_access: 'granted', items: [{ id: 17, media_type: 'REELS', permalink: 'https://instagram.com/p/X/', timestamp: '2026-10-18T10:00:00+0000' }] },
      { access: 'granted', data: [{ id: '17', mediaType: 'video', permalink: 'https://instagram.com/p/X/', publishedAt: '2026-10-18T10:00:00.000Z' }] }],
    ['recent media not shared', { ai_access: 'not_granted', items: [{ id: 1 }] }, { access: 'not_granted' }],
  ])('reads %s', async (_name, answer, wanted) => {
    const { adapter } = kit({ api: { recentMedia: async () => answer } });
    expect(await adapter.recentPosts('ws-1', 'ig-1')).toEqual(wanted);
  });

  it.each<[string, unknown, unknown]>([
    ['shared results', { ai_access: 'granted', reach: 1200, likes: 87, comments: 9, saves: 14, shares: 5, plays: null, updated_at: '2026-10-19T09:00:00Z' },
      { access: 'granted', data: { reach: 1200, likes: 87, comments: 9, saves: 14, shares: 5, plays: null, updatedAt: '2026-10-19T09:00:00Z' } }],
    ['results not shared', { ai_access: 'not_granted', reach: 1200 }, { access: 'not_granted' }],
    ['an answer that cannot be read', 'nonsense', { access: 'not_granted' }],
  ])('reads %s', async (_name, answer, wanted) => {
    const { adapter } = kit({ api: { postInsights: async () => answer } });
    expect(await adapter.postResults('ws-1', 'aa01')).toEqual(wanted);
  });

  it.each([
    ['ksErr.unsupported', 'This Kestro server does not offer this yet. Tell the person it is not available; do not retry and do not guess.'],
    ['Error: not_published', 'The post is not published yet, so it has no results.'],
    ['insights_unavailable', 'Instagram has no results for this post yet. They usually appear within a few hours of publishing.'],
    ['not_found', 'Kestro has no such post in this workspace. Use a postId from get_plan or get_publish_status.'],
    ['zebra', 'Kestro answered "zebra".'],
  ])('turns an insight failure %s into a plain error for that post', async (code, text) => {
    const { adapter } = kit({ api: { postInsights: async () => Promise.reject(new Error(code)), recentMedia: async () => Promise.reject(new Error(code)) } });
    for (const read of [adapter.postResults('ws-1', 'aa01'), adapter.recentPosts('ws-1', 'ig-1')]) {
      const error = await read.catch((e: unknown) => e);
      expect(error).toBeInstanceOf(Error);
      expect(error).not.toBeInstanceOf(ToolError);
      expect((error as Error).message).toBe(text);
    }
  });
});
