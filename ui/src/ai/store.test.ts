import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { setLanguage } from '../i18n';
import type { McpHostStatus } from '../mcp/commands';
import { memoryStorage } from '../store/storage';
import type { EnginesStatus, RunEvent, RunRequest } from './engines';
import {
  createAiSheetStore,
  ENGINE_KEY,
  EVENT_BUFFER_MAX,
  HOST_WAIT_MS,
  KESTRO_MCP_KEY,
  type AiSheetEnvironment,
  type CloudCarousel,
  type CloudHooks,
} from './store';

beforeAll(() => setLanguage('en'));
beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

const engines = (claude = true, codex = false): EnginesStatus => ({
  supported: true,
  helper: true,
  activeRun: null,
  engines: [
    { engine: 'claude', installed: claude, version: claude ? '2.1.0' : null, account: claude ? 'signed_in' : 'unknown' },
    { engine: 'codex', installed: codex, version: codex ? '0.50.0' : null, account: codex ? 'signed_in' : 'unknown' },
  ],
});

const host = (fields: Partial<McpHostStatus>): McpHostStatus =>
  ({ enabled: true, state: 'listening', toolsRegistered: 43, ...fields }) as McpHostStatus;

interface Fake {
  env: AiSheetEnvironment;
  calls: string[];
  hostAnswers: McpHostStatus[];
  emit(event: RunEvent): void;
  answerRun(id: string): void;
  failRun(error: string): void;
  override: boolean[];
  runs: RunRequest[];
  cancels: string[];
  cloud: ReturnType<typeof vi.fn>;
}

function fake(options: { items?: Record<string, string>; status?: EnginesStatus; summary?: boolean; platform?: string; brand?: string | null } = {}): Fake {
  const storage = memoryStorage();
  for (const [k, v] of Object.entries(options.items ?? {})) storage.setItem(k, v);
  const calls: string[] = [];
  const hostAnswers: McpHostStatus[] = [];
  let handler: ((e: RunEvent) => void) | null = null;
  let settleRun: { resolve(id: string): void; reject(e: unknown): void } | null = null;
  const override: boolean[] = [];
  const runs: RunRequest[] = [];
  const cancels: string[] = [];
  let enabled = false;
  const cloud = vi.fn(async (): Promise<CloudCarousel> => {
    throw new Error('not set');
  });
  const env: AiSheetEnvironment = {
    storage,
    inShell: () => true,
    platform: () => options.platform ?? 'linux',
    language: () => 'en',
    account: () => ({ signedIn: true, ksConnected: true, ksWorkspaceId: 'ws-1' }),
    enginesStatus: async () => {
      calls.push('status');
      return options.status ?? engines();
    },
    engineRun: (request) => {
      calls.push('run');
      runs.push(request);
      return new Promise((resolve, reject) => (settleRun = { resolve, reject }));
    },
    engineCancel: async (runId) => {
      cancels.push(runId);
      return true;
    },
    hostStatus: async () => {
      calls.push('host');
      return hostAnswers.length > 1 ? hostAnswers.shift()! : (hostAnswers[0] ?? host({ enabled }));
    },
    enableHost: () => {
      calls.push('enable');
      enabled = true;
    },
    listenEvents: async (h) => {
      handler = h;
      return () => {};
    },
    setChatApprovalOverride: (active) => void override.push(active),
    brandProfileName: () => options.brand ?? null,
    openSummary: () => (options.summary ? { title: 'Rest', pageCount: 6, caption: 'Rest well.', hashtags: ['rest'] } : null),
    createFromIdea: cloud as unknown as AiSheetEnvironment['createFromIdea'],
    sleep: (ms) => new Promise((r) => setTimeout(r, ms)),
    nextFrame: (run) => void setTimeout(run, 16),
    now: () => Date.now(),
  };
  return {
    env,
    calls,
    hostAnswers,
    override,
    runs,
    cancels,
    cloud,
    emit: (e) => handler?.(e),
    answerRun: (id) => settleRun?.resolve(id),
    failRun: (error) => settleRun?.reject(new Error(error)),
  };
}

async function ready(f: Fake, engine: 'claude' | 'quarn' = 'claude', idea = 'Five things about rest') {
  const store = createAiSheetStore(f.env);
  store.getState().openSheet();
  await vi.runAllTimersAsync();
  store.getState().chooseEngine(engine);
  store.getState().setIdea(idea);
  return store;
}

// One frame of the fake clock: events of a running run reach the views once a frame.
const flush = () => vi.advanceTimersByTimeAsync(20);

describe('opening the sheet', () => {
  it('checks the engines and takes the first signed-in one when nothing is stored', async () => {
    const f = fake({ status: engines(false, true) });
    const store = createAiSheetStore(f.env);
    expect(store.getState().engine).toBe('quarn');
    store.getState().openSheet();
    expect(store.getState()).toMatchObject({ open: true, checking: true });
    await flush();
    expect(store.getState()).toMatchObject({ checking: false, engine: 'codex', engineChosen: false });
    expect(store.getState().available()).toEqual(['quarn', 'claude', 'codex']);
  });

  it('never probes outside a desktop platform and offers only Quarn AI', async () => {
    const f = fake({ platform: 'browser', items: { [ENGINE_KEY]: 'claude' } });
    const store = createAiSheetStore(f.env);
    store.getState().openSheet();
    await flush();
    expect(f.calls).toEqual([]);
    expect(store.getState().available()).toEqual(['quarn']);
    expect(store.getState().gate('claude')).toBe('unsupported');
  });

  it('stores the choice and the Kestro option; other stored values read as none', async () => {
    const f = fake({ items: { [ENGINE_KEY]: 'gpt', [KESTRO_MCP_KEY]: 'true' } });
    const store = createAiSheetStore(f.env);
    expect(store.getState()).toMatchObject({ engine: 'quarn', kestroMcp: false });
    store.getState().chooseEngine('codex');
    store.getState().setKestroMcp(true);
    expect(f.env.storage.getItem(ENGINE_KEY)).toBe('codex');
    expect(f.env.storage.getItem(KESTRO_MCP_KEY)).toBe('1');
    // Chosen in this page: it stays even though it is not installed.
    store.getState().openSheet();
    await flush();
    expect(store.getState().engine).toBe('codex');
  });
});

describe('a local run', () => {
  it('asks before turning the AI connection on, and turning it on starts the run', async () => {
    const f = fake();
    const store = await ready(f);
    await store.getState().create();
    expect(store.getState()).toMatchObject({ askMcp: true, run: null });
    expect(f.runs).toHaveLength(0);

    void store.getState().turnOnAndCreate();
    await vi.advanceTimersByTimeAsync(1000);
    expect(f.calls).toContain('enable');
    expect(store.getState().askMcp).toBe(false);
    expect(f.runs).toHaveLength(1);
    expect(f.runs[0]).toMatchObject({ engine: 'claude', kestro: false });
    expect(f.runs[0].prompt).toContain('Five things about rest');
    expect(f.override).toEqual([true]);
  });

  it('fails with mcpNotReady when the host has no tools within 15 seconds', async () => {
    const f = fake();
    f.hostAnswers.push(host({ toolsRegistered: 0 }));
    const store = await ready(f);
    void store.getState().create();
    await vi.advanceTimersByTimeAsync(HOST_WAIT_MS - 400);
    expect(store.getState().run?.phase).toBe('running');
    await vi.advanceTimersByTimeAsync(800);
    expect(store.getState().run).toMatchObject({ phase: 'failed', error: 'aiErr.mcpNotReady' });
    const polls = f.calls.filter((c) => c === 'host').length;
    expect(polls).toBeGreaterThanOrEqual(50);
    expect(polls).toBeLessThanOrEqual(53);
    expect(f.runs).toHaveLength(0);
  });

  it('buffers up to 200 events until the run id is known, then ignores other runs', async () => {
    const f = fake({ summary: true });
    f.hostAnswers.push(host({}));
    const store = await ready(f);
    void store.getState().create();
    await flush();
    expect(f.runs).toHaveLength(1);
    for (let i = 0; i < EVENT_BUFFER_MAX + 5; i++) f.emit({ runId: 'r1', kind: 'toolStarted', server: 'pixmora', tool: i % 2 ? 'get_design' : 'render_preview' });
    f.emit({ runId: 'r1', kind: 'text', text: 'dropped' });
    f.answerRun('r1');
    await flush();
    expect(store.getState().runId).toBe('r1');
    expect(store.getState().run).toMatchObject({ toolCalls: EVENT_BUFFER_MAX, lastText: '' });

    f.emit({ runId: 'other', kind: 'done', summary: 'not ours' });
    expect(store.getState().run?.phase).toBe('running');
    f.emit({ runId: 'r1', kind: 'done', summary: 'Six pages about rest.' });
    expect(store.getState().run).toMatchObject({ phase: 'done', summary: 'Six pages about rest.' });
    expect(store.getState().result).toEqual({ title: 'Rest', pageCount: 6, caption: 'Rest well.', hashtags: ['rest'], note: '' });
    expect(f.override).toEqual([true, false]);
  });

  it('publishes a burst of events once a frame, and the end at once', async () => {
    const f = fake();
    f.hostAnswers.push(host({}));
    const store = await ready(f);
    void store.getState().create();
    await flush();
    f.answerRun('r1');
    await flush();
    let published = 0;
    store.subscribe((s, before) => void (s.run !== before.run && published++));
    for (let i = 0; i < 1000; i++) f.emit({ runId: 'r1', kind: 'text', text: `line ${i}` });
    expect(published).toBe(0);
    await flush();
    expect(published).toBe(1);
    expect(store.getState().run?.lastText).toBe('line 999');
    f.emit({ runId: 'r1', kind: 'text', text: 'last words' });
    f.emit({ runId: 'r1', kind: 'done', summary: null });
    expect(store.getState().run).toMatchObject({ phase: 'done', summary: 'last words' });
  });

  it('ends without an open editor with the fallback result', async () => {
    const f = fake();
    f.hostAnswers.push(host({}));
    const store = await ready(f);
    void store.getState().create();
    await flush();
    f.answerRun('r1');
    await flush();
    f.emit({ runId: 'r1', kind: 'done', summary: null });
    expect(store.getState().result).toEqual({ title: 'The carousel', pageCount: 0, caption: '', hashtags: [], note: '' });
  });

  it('fails with the start error and clears the override', async () => {
    const f = fake();
    f.hostAnswers.push(host({}));
    const store = await ready(f);
    void store.getState().create();
    await flush();
    f.failRun('aiErr.busy');
    await flush();
    expect(store.getState().run).toMatchObject({ phase: 'failed', error: 'aiErr.busy' });
    expect(f.override).toEqual([true, false]);
  });

  it('cancels a started run through the engine and waits for its event', async () => {
    const f = fake();
    f.hostAnswers.push(host({}));
    const store = await ready(f);
    void store.getState().create();
    await flush();
    f.answerRun('r1');
    await flush();
    await store.getState().cancel();
    expect(f.cancels).toEqual(['r1']);
    expect(store.getState().run?.phase).toBe('running');
    f.emit({ runId: 'r1', kind: 'cancelled' });
    expect(store.getState().run?.phase).toBe('cancelled');
  });

  it('a cancel during the host wait stops the wait and starts nothing', async () => {
    const f = fake();
    f.hostAnswers.push(host({ state: 'starting' }));
    const store = await ready(f);
    void store.getState().create();
    await vi.advanceTimersByTimeAsync(1000);
    await store.getState().cancel();
    expect(store.getState().run?.phase).toBe('cancelled');
    const polls = f.calls.filter((c) => c === 'host').length;
    await vi.advanceTimersByTimeAsync(HOST_WAIT_MS);
    expect(f.calls.filter((c) => c === 'host').length).toBeLessThanOrEqual(polls + 1);
    expect(f.runs).toHaveLength(0);
    expect(store.getState().run?.phase).toBe('cancelled');
  });

  it('a cancel before the engine answers cancels the new run as soon as its id arrives', async () => {
    const f = fake();
    f.hostAnswers.push(host({}));
    const store = await ready(f);
    void store.getState().create();
    await flush();
    expect(f.runs).toHaveLength(1);
    await store.getState().cancel();
    expect(store.getState().run?.phase).toBe('cancelled');
    expect(f.cancels).toEqual([]);
    expect(f.override).toEqual([true, false]);
    f.answerRun('late');
    await flush();
    expect(f.cancels).toEqual(['late']);
    expect(store.getState().runId).toBeNull();
    f.emit({ runId: 'late', kind: 'done', summary: 'unseen' });
    expect(store.getState().run?.phase).toBe('cancelled');
    expect(f.override).toEqual([true, false]);
  });

  it('does nothing while a run is in progress or without an idea', async () => {
    const f = fake();
    f.hostAnswers.push(host({}));
    const store = await ready(f, 'claude', '   ');
    await store.getState().create();
    expect(store.getState().run).toBeNull();
    store.getState().setIdea('An idea');
    void store.getState().create();
    void store.getState().create();
    await flush();
    await store.getState().create();
    expect(f.runs).toHaveLength(1);
  });
});

describe('the cloud run', () => {
  it('follows the steps to the open carousel and its note', async () => {
    const f = fake({ summary: true });
    let hooks: CloudHooks | null = null;
    f.cloud.mockImplementation(async (_idea: unknown, h: CloudHooks) => {
      hooks = h;
      h.onStep('Writing the text…');
      h.onStep('Choosing images…');
      return { title: 'x', pageCount: 6, caption: '', hashtags: [], photos: { bank: 1, kestro: 2 }, voiceUsed: false, warnings: [] };
    });
    const store = await ready(f, 'quarn');
    await store.getState().create();
    expect(hooks!.workspace).toBe('ws-1');
    expect(store.getState().run).toMatchObject({ phase: 'done' });
    expect(store.getState().run?.steps.map((s) => [s.label, s.state])).toEqual([
      ['Sending the idea…', 'done'],
      ['Writing the text…', 'done'],
      ['Choosing images…', 'done'],
    ]);
    expect(store.getState().result).toMatchObject({ title: 'Rest', note: '3 images from Images and Kestro. Written without your voice from Instagram.' });
  });

  it('fails with the answer’s error and a cancel stops it at once', async () => {
    const f = fake();
    f.cloud.mockRejectedValueOnce(new Error('aiErr.credits'));
    const store = await ready(f, 'quarn');
    await store.getState().create();
    expect(store.getState().run).toMatchObject({ phase: 'failed', error: 'aiErr.credits' });

    let release: () => void = () => {};
    let cancelledSeen: boolean | null = null;
    f.cloud.mockImplementationOnce(
      (_idea: unknown, h: CloudHooks) =>
        new Promise((_, reject) => {
          release = () => {
            cancelledSeen = h.isCancelled();
            reject(new Error('cancelled'));
          };
        }),
    );
    void store.getState().retry();
    await flush();
    await store.getState().cancel();
    expect(store.getState().run?.phase).toBe('cancelled');
    release();
    await flush();
    expect(cancelledSeen).toBe(true);
    expect(store.getState().run).toMatchObject({ phase: 'cancelled', error: '' });
  });
});

describe('after a run', () => {
  it('new idea clears the idea and the result; change the idea keeps the idea', async () => {
    const f = fake();
    f.cloud.mockResolvedValue({ title: 'T', pageCount: 2, caption: '', hashtags: [], photos: { bank: 0, kestro: 0 }, voiceUsed: null, warnings: [] });
    const store = await ready(f, 'quarn', 'Idea one');
    await store.getState().create();
    store.getState().changeIdea();
    expect(store.getState()).toMatchObject({ run: null, runEngine: null, idea: 'Idea one' });
    await store.getState().create();
    store.getState().newIdea();
    expect(store.getState()).toMatchObject({ run: null, result: null, idea: '' });
  });
});
