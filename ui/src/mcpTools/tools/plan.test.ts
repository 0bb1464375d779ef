import { describe, expect, it, vi } from 'vitest';
import type { RecentProject } from '../../appContext';
import type { BestTimesAnswer, DeliveryAdapter, SocialAccountRef } from '../../appContext/delivery';
import type { SocialDraft } from '../../publishing/jobs';
import { planEntries } from '../../publishing/plan';
import { AI_ACCESS_NOTICE, type AgentRecentPosts, type AgentResults, type PostResults } from '../../publishing/planData';
import { ToolError } from '../toolError';
import { NO_ACCOUNT_NOTE, NOTHING_PUBLISHED } from './plan';
import { callTool, kitContext } from './testKit';

const NOW = Date.UTC(2026, 11, 19, 12);
const DAY = 86_400_000;
const iso = (days: number) => new Date(NOW + days * DAY).toISOString();

const ACCOUNTS: SocialAccountRef[] = [
  { id: 'ig-1', name: 'studio.lind', provider: 'instagram' },
  { id: 'tt-1', name: 'studiolind', provider: 'tiktok' },
];

// Kestro's drafts as the list answers them: one published, one scheduled, one private draft.
const draft = (id: string, fields: Partial<SocialDraft>): SocialDraft => ({
  id,
  status: 'draft',
  delivery_state: 'draft',
  title: `Inlägg ${id}`,
  urls: [],
  targets: [],
  updated_at: iso(-3),
  ...fields,
});
const PUBLISHED = draft('aa01', {
  status: 'published',
  delivery_state: 'published',
  published_at: iso(-2),
  post_url: 'https://www.instagram.com/p/SOMMAR/',
  account_id: 'ig-1',
});
const SCHEDULED = draft('bb02', { delivery_state: 'scheduled', status: 'scheduled', scheduled_at: iso(2), account_id: 'ig-1' });
const PRIVATE = draft('cc03', { updated_at: iso(-1) });

const design = (id: string, days: number, extra: Partial<RecentProject> = {}): RecentProject => ({
  id,
  title: `Design ${id}`,
  kind: 'social',
  pageCount: 3,
  width: 1080,
  height: 1350,
  updatedAt: NOW + days * DAY,
  ...extra,
});
const DESIGNS = [design('d1', -1.5), design('d2', -4, { reel: true, pageCount: 1 }), design('doc', -5, { kind: 'document' })];

const RECENT: AgentRecentPosts = {
  access: 'granted',
  data: [
    { id: '1790001', mediaType: 'carousel', permalink: 'https://instagram.com/p/SOMMAR', publishedAt: iso(-2) },
    { id: '1790002', mediaType: 'video', permalink: 'https://www.instagram.com/reel/VINTER/', publishedAt: iso(-20) },
  ],
};
const BEST: BestTimesAnswer = {
  access: 'granted',
  timezone: 'Europe/Stockholm',
  totalPosts: 14,
  slots: [{ weekday: 'Tuesday', hour: 18, score: 0.9, posts: 14, next: iso(4) }],
};

function setup(delivery: Partial<DeliveryAdapter> = {}, options: { signedIn?: boolean; workspace?: string; drafts?: SocialDraft[] } = {}) {
  const fake = {
    accounts: vi.fn(async () => ACCOUNTS),
    planEntries: vi.fn(async (ws: string) => planEntries([], options.drafts ?? [PUBLISHED, SCHEDULED, PRIVATE], ws)),
    recentPosts: vi.fn(async (): Promise<AgentRecentPosts> => RECENT),
    bestTimes: vi.fn(async (): Promise<BestTimesAnswer> => BEST),
    postResults: vi.fn(async (): Promise<AgentResults> => ({ access: 'not_granted' })),
    ...delivery,
  };
  const context = kitContext(null, {
    extra: {
      delivery: fake as unknown as DeliveryAdapter,
      account: { signedIn: () => options.signedIn ?? true, workspaceId: () => options.workspace ?? 'ws-1', workspaceName: () => 'Studio' },
      now: () => NOW,
    },
  });
  context.editor.recentProjects = async (limit) => DESIGNS.slice(0, limit);
  // The answers as plain JSON to read in the checks.
  const call = async (name: string, args: Record<string, unknown> = {}) => {
    const answer = await callTool(name, args, context);
    return { ...answer, result: answer.result as Answer };
  };
  return { fake, call };
}

type Answer = Record<string, any>;

const instagramOnly = async () => [ACCOUNTS[0]];
const twoInstagram = async () => [ACCOUNTS[0], { id: 'ig-2', name: 'Kafé Lind', provider: 'instagram' as const }];

describe('refusals of the plan tools', () => {
  it.each<[string, string, Record<string, unknown>, Partial<DeliveryAdapter>, { signedIn?: boolean; workspace?: string }, RegExp | string]>([
    ['get_plan', 'signed out', {}, {}, { signedIn: false }, 'Pixmora is not signed in to Kestro. Ask the person to sign in (Inställningar → Konto in Pixmora), then try again.'],
    ['get_post_results', 'no workspace', {}, {}, { workspace: '' }, 'No Kestro workspace is selected. Ask the person to pick one in Pixmora (Inställningar → Konto).'],
    ['get_plan', 'an account of none connected', { account: 'studio.lind' }, { accounts: async () => [] }, {}, /^No Instagram account is connected in this Kestro workspace\./],
    ['get_plan', 'an unknown account', { account: '@Nobody' }, { accounts: instagramOnly }, {}, 'No connected Instagram account matches "@Nobody". Connected: studio.lind (id ig-1).'],
    ['get_plan', 'no account of two', {}, { accounts: twoInstagram }, {}, 'Say which Instagram account: pass account (id or name). Connected: studio.lind (id ig-1); Kafé Lind (id ig-2).'],
    ['get_plan', 'a limit of 0', { limit: 0 }, {}, {}, /^Invalid arguments for get_plan: arguments\.limit must be ≥ 1/],
    ['get_plan', 'a limit of 91', { limit: 91 }, {}, {}, /arguments\.limit must be ≤ 90/],
    ['get_plan', 'an account name of 201 characters', { account: 'a'.repeat(201) }, {}, {}, /arguments\.account must be at most 200 characters/],
    ['get_post_results', 'no post ids', { postIds: [] }, {}, {}, /arguments\.postIds needs at least 1 item/],
    ['get_post_results', 'a repeated id', { postIds: ['aa01', 'aa01'] }, {}, {}, /arguments\.postIds must not repeat an item/],
    ['get_post_results', 'an id that is no post id', { postIds: ['aa01/../x'] }, {}, {}, /arguments\.postIds\[0\] has the wrong format/],
    ['get_post_results', '21 ids', { postIds: Array.from({ length: 21 }, (_, i) => `a${i}`) }, {}, {}, /takes at most 20 items/],
    ['get_post_results', 'latest 21', { latest: 21 }, {}, {}, /arguments\.latest must be ≤ 20/],
  ])('%s refuses %s', async (tool, _name, args, delivery, options, text) => {
    const s = setup(delivery, options);
    const answer = await s.call(tool, args);
    expect(answer.isError).toBe(true);
    if (typeof text === 'string') expect(answer.text).toBe(text);
    else expect(answer.text).toMatch(text);
    expect(s.fake.postResults).not.toHaveBeenCalled();
  });
});

describe('get_plan', () => {
  it('plans designs and drafts without an account when none is connected', async () => {
    const s = setup({ accounts: async () => [ACCOUNTS[1]] });
    const { result } = await s.call('get_plan');
    expect(result).toMatchObject({ status: 'ok', account: null, accountNote: NO_ACCOUNT_NOTE, metaData: { access: 'no_account' } });
    expect(s.fake.recentPosts).not.toHaveBeenCalled();
    expect(s.fake.bestTimes).not.toHaveBeenCalled();
    expect(result.grid).toEqual([
      { position: 1, kind: 'post', id: 'cc03', state: 'draft' },
      { position: 2, kind: 'design', id: 'd1', state: 'local' },
      { position: 3, kind: 'design', id: 'd2', state: 'local' },
      { position: 4, kind: 'post', id: 'bb02', state: 'scheduled' },
      { position: 5, kind: 'post', id: 'aa01', state: 'published' },
    ]);
    expect(result.unscheduledDesigns).toEqual([
      { projectId: 'd1', title: 'Design d1', kind: 'carousel', pageCount: 3, updatedAt: iso(-1.5) },
      { projectId: 'd2', title: 'Design d2', kind: 'reel', pageCount: 1, updatedAt: iso(-4) },
    ]);
    expect(result.posts).toContainEqual({
      postId: 'bb02',
      title: 'Inlägg bb02',
      format: 'post',
      state: 'scheduled',
      scheduledAt: iso(2),
      publishedAt: null,
      permalink: null,
      source: 'kestro',
    });
    expect(result.summary).toEqual({ unscheduled: 3, scheduled: 1, published: 1 });
    expect(JSON.stringify(result)).not.toContain('"path"');
  });

  it("merges the account's own posts into the grid, keeps best times, and cuts the grid at limit", async () => {
    const s = setup();
    const { result } = await s.call('get_plan', { limit: 5 });
    expect(s.fake.recentPosts).toHaveBeenCalledWith('ws-1', 'ig-1');
    expect(result).toMatchObject({ account: 'studio.lind', metaData: { access: 'granted' }, recentInstagramPosts: RECENT.access === 'granted' ? RECENT.data : [] });
    expect(result.accountNote).toBeUndefined();
    expect(result.bestTimes).toEqual({ timezone: 'Europe/Stockholm', slots: BEST.access === 'granted' ? BEST.slots : [] });
    // The published draft and its Instagram post are one position; the other Instagram post comes last.
    expect(result.grid).toHaveLength(5);
    expect(result.summary).toEqual({ unscheduled: 3, scheduled: 1, published: 2 });
    const all = await s.call('get_plan');
    expect(all.result.grid.slice(4)).toEqual([
      { position: 5, kind: 'post', id: 'aa01', state: 'published' },
      { position: 6, kind: 'instagram', id: '1790002', state: 'published' },
    ]);
  });

  it.each<[string, Partial<DeliveryAdapter>, Record<string, unknown>]>([
    ['recent posts not shared', { recentPosts: async () => ({ access: 'not_granted' }) }, { metaData: { access: 'not_granted', message: AI_ACCESS_NOTICE }, bestTimes: expect.anything() }],
    ['best times not shared', { bestTimes: async () => ({ access: 'not_granted' }) }, { metaData: { access: 'not_granted', message: AI_ACCESS_NOTICE }, recentInstagramPosts: expect.anything() }],
    [
      'recent posts failing',
      { recentPosts: async () => Promise.reject(new Error('This Kestro server does not offer this yet.')), bestTimes: async () => Promise.reject(new Error('down')) },
      { metaData: { access: 'granted' }, recentInstagramPostsNote: 'This Kestro server does not offer this yet.' },
    ],
  ])('still plans with %s', async (_name, delivery, wanted) => {
    const s = setup({ accounts: instagramOnly, ...delivery });
    const answer = await s.call('get_plan');
    expect(answer.isError).toBeUndefined();
    expect(answer.result).toMatchObject({ status: 'ok', account: 'studio.lind', ...wanted });
    if (!('recentInstagramPosts' in wanted)) expect(answer.result.recentInstagramPosts).toBeUndefined();
    if (!('bestTimes' in wanted)) expect(answer.result.bestTimes).toBeUndefined();
    expect(answer.result.grid.length).toBeGreaterThan(0);
  });
});

const none: PostResults = { reach: null, likes: null, comments: null, saves: null, shares: null, plays: null, updatedAt: null };
const numbers = (reach: number | null, plays: number | null = null): PostResults => ({ ...none, reach, plays, likes: 3, updatedAt: iso(0) });

describe('get_post_results', () => {
  it.each<[string, Record<string, PostResults | Error>, string[]]>([
    ['two posts read: none is best', { aa01: numbers(900), bb02: numbers(100) }, []],
    ['three scored: the top one', { aa01: numbers(100), bb02: numbers(null, 5000), cc03: numbers(900) }, ['bb02']],
    ['a failed read and a post without numbers are not scored', { aa01: numbers(900), bb02: new Error('Instagram has no results for this post yet.'), cc03: { ...none }, dd04: numbers(5) }, []],
  ])('scores %s', async (_name, byId, best) => {
    const s = setup({
      postResults: async (_ws, id) => {
        const value = byId[id];
        if (value instanceof Error) throw value;
        return { access: 'granted' as const, data: value };
      },
    });
    const { result } = await s.call('get_post_results', { postIds: Object.keys(byId) });
    expect(result.status).toBe('ok');
    expect(result.results.map((r: { postId: string }) => r.postId)).toEqual(Object.keys(byId));
    for (const entry of result.results as { postId: string; bestSoFar?: boolean; error?: string; title?: string }[]) {
      const value = byId[entry.postId];
      expect(entry.title).toBeUndefined();
      if (value instanceof Error) expect(entry).toEqual({ postId: entry.postId, error: value.message });
      else expect(entry).toEqual({ postId: entry.postId, ...value, bestSoFar: best.includes(entry.postId) });
    }
  });

  it('reads the latest published posts of the plan with their title and time', async () => {
    const drafts = Array.from({ length: 8 }, (_, i) =>
      draft(`e${i}`, { status: 'published', delivery_state: 'published', published_at: iso(-i - 1), title: `Post ${i}` }),
    );
    const s = setup({ postResults: vi.fn(async (): Promise<AgentResults> => ({ access: 'granted', data: numbers(10) })) }, { drafts: [...drafts, SCHEDULED] });
    const { result } = await s.call('get_post_results');
    expect(result.results.map((r: { postId: string }) => r.postId)).toEqual(['e0', 'e1', 'e2', 'e3', 'e4', 'e5']);
    expect(result.results[0]).toMatchObject({ title: 'Post 0', publishedAt: iso(-1), reach: 10 });
    expect((await s.call('get_post_results', { latest: 2 })).result.results).toHaveLength(2);
  });

  it('says so when nothing is published yet', async () => {
    const s = setup({}, { drafts: [SCHEDULED, PRIVATE] });
    expect((await s.call('get_post_results')).result).toEqual({ status: 'ok', results: [], message: NOTHING_PUBLISHED });
    expect(s.fake.postResults).not.toHaveBeenCalled();
  });

  it('answers not shared as a whole, and lets a refusal of its own through', async () => {
    const answers: AgentResults[] = [{ access: 'granted', data: numbers(10) }, { access: 'not_granted' }];
    const s = setup({ postResults: vi.fn(async (): Promise<AgentResults> => answers.shift() ?? { access: 'granted', data: numbers(1) }) });
    expect((await s.call('get_post_results', { postIds: ['aa01', 'bb02', 'cc03'] })).result).toEqual({ status: 'not_granted', message: AI_ACCESS_NOTICE });
    expect(s.fake.postResults).toHaveBeenCalledTimes(2);
    const refused = setup({ postResults: async () => Promise.reject(new ToolError('Pixmora is not signed in to Kestro.')) });
    const answer = await refused.call('get_post_results', { postIds: ['aa01'] });
    expect(answer.isError).toBe(true);
    expect(answer.text).toBe('Pixmora is not signed in to Kestro.');
  });
});
