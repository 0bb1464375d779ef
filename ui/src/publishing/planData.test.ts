import { afterAll, beforeEach, describe, expect, it } from 'vitest';
import { setLanguage } from '../i18n';
import type { LocalProjectSummary } from '../ipc/types';
import { memoryStorage } from '../store/storage';
import {
  AI_ACCESS_NOTICE,
  PLAN_ACCOUNT_KEY,
  bestSoFar,
  compactNumber,
  createPlanStore,
  createResultsCache,
  metricsFor,
  readPostResults,
  readRecentMedia,
  recentPostsForAgent,
  resultsErrorText,
  resultsFor,
  resultsForAgent,
  type PlanDeps,
  type PostResults,
} from './planData';

afterAll(() => setLanguage('sv'));
beforeEach(() => setLanguage('en'));

// A promise the test settles when it wants to.
function later<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

const flush = () => new Promise((r) => setTimeout(r, 0));

describe('recent posts', () => {
  it('keeps one post per id, with its kind, picture, address and time', () => {
    const { posts, access } = readRecentMedia({
      ai_access: 'granted',
      items: [
        { id: 17, media_type: 'reels', thumbnail_url: 'http://x/t.jpg', media_url: 'https://x/m.mp4', timestamp: '2025-03-01T10:00:00+0000' },
        { id: ' 17 ' },
        { id: '' },
        { id: 'c', media_type: 'CAROUSEL_ALBUM', media_url: 'https://x/c.jpg', permalink: 'https://instagram.com/p/c', timestamp: '2025-03-02T10:00:00+0100' },
        { id: 'i', permalink: 'http://instagram.com/p/i', timestamp: 'yesterday' },
        'not an object',
      ],
    });
    expect(access).toBe('granted');
    expect(posts).toEqual([
      { id: 'c', kind: 'carousel', thumb: 'https://x/c.jpg', permalink: 'https://instagram.com/p/c', at: Date.parse('2025-03-02T09:00:00Z') },
      { id: '17', kind: 'video', thumb: null, permalink: null, at: Date.parse('2025-03-01T10:00:00Z') },
      { id: 'i', kind: 'image', thumb: null, permalink: null, at: null },
    ]);
  });

  it.each([[null], ['text'], [{ items: 'no' }], [[{ id: 1 }]]])('reads %j as empty', (answer) => {
    expect(readRecentMedia(answer)).toEqual({ posts: [], access: 'not_granted' });
  });

  it('hands posts to agents only with consent', () => {
    const recent = readRecentMedia({ items: [{ id: 'a', timestamp: '2025-03-01T10:00:00Z' }] });
    expect(recentPostsForAgent(recent)).toEqual({ access: 'not_granted' });
    expect(recentPostsForAgent({ ...recent, access: 'granted' })).toEqual({
      access: 'granted',
      data: [{ id: 'a', mediaType: 'image', permalink: null, publishedAt: '2025-03-01T10:00:00.000Z' }],
    });
    expect(AI_ACCESS_NOTICE).toContain(' "Låt AI läsa Social" in Zovidi');
  });
});

describe('post results', () => {
  const none: PostResults = { reach: null, likes: null, comments: null, saves: null, shares: null, plays: null, updatedAt: null };

  it('reads finite counts of zero and more, rounded', () => {
    const read = readPostResults({ reach: 12.5, likes: -1, comments: '3', saves: 1e30, shares: Infinity, updated_at: 7, ai_access: 'granted' });
    expect(read).toEqual({ results: { ...none, reach: 13, saves: 1e30 }, access: 'granted' });
    expect(readPostResults([1])).toBeUndefined();
    expect(resultsForAgent(undefined)).toBeUndefined();
    expect(resultsForAgent({ results: none, access: 'not_granted' })).toEqual({ access: 'not_granted' });
  });

  const scored = (reach: number | null, likes = 0, plays: number | null = null): PostResults => ({ ...none, reach, likes, plays });

  it.each([
    ['five posts give one', { a: scored(10), b: scored(50), c: scored(20), d: scored(5), e: scored(1) }, ['b']],
    ['two posts give none', { a: scored(10), b: scored(50) }, []],
    ['a top score of 0 gives none', { a: scored(0), b: scored(0), c: scored(0) }, []],
    ['plays count where reach is missing; ties go by id', { b: scored(null, 0, 7), a: scored(7), c: scored(1), x: { ...none } }, ['a']],
    ['thirty posts give three', Object.fromEntries(Array.from({ length: 30 }, (_, i) => [`p${String(i).padStart(2, '0')}`, scored(i)])), ['p29', 'p28', 'p27']],
  ])('best so far: %s', (_name, byPost, ids) => {
    expect([...bestSoFar(byPost)]).toEqual(ids);
  });

  it.each([
    ['en', 12_345, '12.3K'],
    ['en', 999, '999'],
    ['en', 9_876, '9,876'],
    ['en', 1_250_000, '1.3M'],
    ['en', 10_000, '10K'],
    ['en', null, '–'],
    ['en', NaN, '–'],
    ['en', -4, '0'],
    ['sv', 12_345, '12,3 tn'],
    ['sv', 9_876, '9 876'],
    ['sv', 1_250_000, '1,3 mn'],
  ] as const)('%s: %s reads %s', (language, value, text) => {
    setLanguage(language);
    expect(compactNumber(value)).toBe(text);
  });

  it('shows plays only for films', () => {
    expect(metricsFor('reel')).toContain('plays');
    expect(metricsFor('video')).toContain('plays');
    expect(metricsFor('carousel')).toEqual(['reach', 'likes', 'comments', 'saves', 'shares']);
  });

  it.each([
    ['ksErr.unsupported', "Kestro doesn't support results here yet."],
    ['not_published', 'The results come when the post is published.'],
    ['social_permission', "Your role in the workspace doesn't give access to Social."],
    ['ksErr.signedOut', 'Sign in with Kestro again.'],
    ['ksErr.network: timed out', 'No connection to Kestro.'],
    ['something else', "The results couldn't be loaded right now."],
  ])('error %s', (code, text) => {
    expect(resultsErrorText(code)).toBe(text);
  });
});

const account = (id: string, name: string, fields: Record<string, unknown> = {}) => ({ id, ig_username: name, is_active: true, publish_engine: 'meta-direct', ig_user_id: `u${id}`, ...fields });

function planDeps(overrides: Partial<PlanDeps> = {}) {
  const calls: string[] = [];
  let clock = 1_000_000;
  const deps: PlanDeps & { calls: string[]; tick(ms: number): void } = {
    calls,
    tick: (ms) => void (clock += ms),
    storage: memoryStorage(),
    now: () => clock,
    accounts: async (ws) => {
      calls.push(`accounts ${ws}`);
      return { instagram: [account('2', 'zeta'), account('1', 'anna'), { ...account('9', 'tiktok'), provider: 'tiktok' }] };
    },
    bestTimes: async (ws, id) => {
      calls.push(`best ${ws} ${id}`);
      return { suggestions: [{ dow: 1, hour: 9 }], timezone: '', totalPosts: 12 };
    },
    recentMedia: async (ws, id, limit) => {
      calls.push(`recent ${ws} ${id} ${limit}`);
      return { items: [{ id: `${id}-post` }] };
    },
    listProjects: async () => [],
    designThumb: async () => undefined,
    ...overrides,
  };
  return deps;
}

describe('the plan store', () => {
  it('loads the accounts, chooses the first, then its posts and best times', async () => {
    const deps = planDeps();
    const store = createPlanStore(deps);
    await store.getState().load('ws', 'ada@x.se');
    const s = store.getState();
    expect(s.accounts.list.map((a) => a.id)).toEqual(['1', '2']);
    expect(s.accountId).toBe('1');
    expect(s.recent).toMatchObject({ state: 'ready', account: '1', posts: [{ id: '1-post' }] });
    expect(s.best).toMatchObject({ state: 'ready', timezone: 'Europe/Stockholm', totalPosts: 12 });
    expect(deps.calls).toEqual(['accounts ws', 'recent ws 1 30', 'best ws 1']);
  });

  it('reuses recent posts for two minutes and best times until forced', async () => {
    const deps = planDeps();
    const store = createPlanStore(deps);
    await store.getState().load('ws', 'v');
    deps.calls.length = 0;
    deps.tick(119_000);
    await store.getState().load('ws', 'v');
    expect(deps.calls).toEqual([]);
    deps.tick(2_000);
    await store.getState().load('ws', 'v');
    expect(deps.calls).toEqual(['recent ws 1 30']);
    await store.getState().load('ws', 'v', true);
    expect(deps.calls).toEqual(['recent ws 1 30', 'accounts ws', 'recent ws 1 30', 'best ws 1']);
  });

  it('remembers the chosen account per workspace and drops a late answer for the old one', async () => {
    const slow = later<unknown>();
    const deps = planDeps();
    const store = createPlanStore({ ...deps, recentMedia: (_ws, id) => (id === '1' ? slow.promise : Promise.resolve({ items: [{ id: 'zeta-post' }] })) });
    const first = store.getState().load('ws', 'v');
    await flush();
    await store.getState().selectAccount('ws', 'v', '2');
    slow.resolve({ items: [{ id: 'anna-post' }] });
    await first;
    expect(store.getState().recent).toMatchObject({ account: '2', posts: [{ id: 'zeta-post' }] });
    expect(JSON.parse(deps.storage.getItem(PLAN_ACCOUNT_KEY)!)).toEqual({ ws: '2' });
    const again = createPlanStore(deps);
    await again.getState().load('ws', 'v');
    expect(again.getState().accountId).toBe('2');
  });

  it('starts empty for another person in the same workspace and ignores the first one’s late answer', async () => {
    const answers = [later<unknown>(), later<unknown>()];
    let n = 0;
    const store = createPlanStore({ ...planDeps(), accounts: () => answers[n++].promise });
    const ada = store.getState().load('ws', 'ada');
    const bo = store.getState().load('ws', 'bo');
    answers[1].resolve({ instagram: [account('2', 'bos')] });
    await bo;
    answers[0].resolve({ instagram: [account('1', 'adas')] });
    await ada;
    expect([store.getState().owner, store.getState().accounts.list.map((a) => a.id)]).toEqual(['ws\u0000bo', ['2']]);
    store.getState().clear();
    expect([store.getState().owner, store.getState().accountId, store.getState().recent.posts]).toEqual(['', '', []]);
  });

  it('keeps earlier posts when Kestro offers none, and reads its failures as codes', async () => {
    const store = createPlanStore(
      planDeps({ recentMedia: () => Promise.reject('ksErr.unsupported'), accounts: () => Promise.resolve({ instagram: [account('1', 'a')] }), bestTimes: () => Promise.reject('ksErr.network: down') }),
    );
    await store.getState().load('ws', 'v');
    expect(store.getState().recent).toMatchObject({ state: 'ready', unsupported: true, error: 'ksErr.unsupported', posts: [] });
    expect(store.getState().best).toMatchObject({ state: 'error', error: 'ksErr.network', suggestions: [], timezone: 'Europe/Stockholm' });
    const failing = createPlanStore(planDeps({ accounts: () => Promise.reject('Missing permission: social') }));
    await failing.getState().load('ws', 'v');
    expect(failing.getState().accounts).toEqual({ state: 'error', list: [], error: 'social_permission' });
  });

  it('lists social designs and reels, reading thumbnails of the twelve newest', async () => {
    const design = (i: number, kind = 'social'): LocalProjectSummary => ({ id: `d${i}`, title: '', kind, pageCount: 1, width: 1, height: 1, path: `/d${i}`, updatedAt: i });
    const asked: string[] = [];
    const store = createPlanStore(
      planDeps({
        listProjects: async () => [...Array.from({ length: 14 }, (_, i) => design(i)), design(99, 'presentation')],
        designThumb: async (d) => {
          asked.push(d.id);
          if (d.id === 'd13') throw new Error('unreadable');
          return `data:image/jpeg;base64,${d.id}`;
        },
      }),
    );
    await store.getState().loadDesigns();
    const { designs } = store.getState();
    expect(designs.list.map((d) => d.id).slice(0, 2)).toEqual(['d13', 'd12']);
    expect(designs.list).toHaveLength(14);
    expect(asked).toHaveLength(12);
    expect(Object.keys(designs.thumbs)).toHaveLength(11);
    await store.getState().loadDesigns();
    expect(asked).toHaveLength(13); // only d13, which has none yet
  });
});

describe('the results cache', () => {
  function cache() {
    let clock = 0;
    const calls: string[] = [];
    const answers = new Map<string, () => Promise<unknown>>();
    let inFlight = 0;
    let most = 0;
    const store = createResultsCache({
      now: () => clock,
      insights: async (ws, id) => {
        calls.push(`${ws} ${id}`);
        inFlight++;
        most = Math.max(most, inFlight);
        await flush();
        inFlight--;
        return (answers.get(id) ?? (async () => ({ reach: 5 })))();
      },
    });
    return { store, calls, answers, tick: (ms: number) => void (clock += ms), most: () => most };
  }

  it('reuses results for fifteen minutes and asks again after an error, keeping the earlier numbers', async () => {
    const c = cache();
    await c.store.getState().load('ws', 'v', 'p');
    c.tick(899_000);
    await c.store.getState().load('ws', 'v', 'p');
    expect(c.calls).toHaveLength(1);
    c.tick(2_000);
    c.answers.set('p', () => Promise.reject('not_published'));
    await c.store.getState().load('ws', 'v', 'p');
    expect(c.store.getState().byPost.p).toMatchObject({ results: { reach: 5 }, error: 'The results come when the post is published.', loading: false });
    await c.store.getState().load('ws', 'v', 'p');
    expect(c.calls).toHaveLength(3);
  });

  it('loads many posts with at most three requests at once', async () => {
    const c = cache();
    c.answers.set('empty', async () => ({ reach: null }));
    await c.store.getState().loadMany('ws', 'v', ['a', 'b', '', 'a', 'c', 'd', 'e', 'empty']);
    expect(c.calls).toHaveLength(6);
    expect(c.most()).toBe(3);
    expect(c.store.getState().byPost.empty).toEqual({ loading: false, loadedAt: 0 });
  });

  it('drops another owner’s results and answers that come for them late', async () => {
    const c = cache();
    const slow = later<unknown>();
    c.answers.set('p', () => slow.promise);
    const first = c.store.getState().load('ws', 'ada', 'p');
    await flush();
    await c.store.getState().load('ws', 'bo', 'q');
    slow.resolve({ reach: 100 });
    await first;
    expect(Object.keys(c.store.getState().byPost)).toEqual(['q']);
    expect(resultsFor(c.store.getState(), 'ws', 'ada')).toEqual({});
  });
});
