// The AI sheet's one store: the form, the engine choice, and the run from the
// idea to a carousel, by Quarn AI on Kestro or by the person's own engine
// through the MCP tools. Everything it calls comes in through its environment.
import { create } from 'zustand';
import { currentLanguage, translate } from '../i18n';
import { liveEditors, type LiveEditor } from '../appContext/liveEditors';
import type { UnlistenFn } from '../ipc';
import { activeBrandProfile, loadBrandKit } from '../library/brandProfiles';
import { mcpHostStatus, type McpHostStatus } from '../mcp/commands';
import { setChatApprovalOverride, useMcpSettings } from '../mcp/store';
import { insideShell, isDesktopPlatform } from '../platform';
import { useStore } from '../store';
import { pageStorage, readText, writeQuietly, type KeyValueStorage } from '../store/storage';
import {
  aiEngineCancel,
  aiEngineRun,
  aiEnginesStatus,
  ENGINE_PRODUCT,
  isEngineId,
  isLocalEngine,
  listenAiEngineEvents,
  type EngineId,
  type EnginesStatus,
  type LocalEngineId,
  type RunEvent,
  type RunRequest,
} from './engines';
import {
  applyEvent,
  availableEngines,
  ended,
  engineAfterCheck,
  engineGate,
  errorOf,
  normalizeIdea,
  resultNote,
  startedRun,
  systemPrompt,
  userPrompt,
  withStep,
  type AccountFacts,
  type AiResult,
  type AiRun,
  type Gate,
  type NormalizedIdea,
  type PlacedPhotos,
} from './logic';

export const ENGINE_KEY = 'pixmora.ai.engine';
export const KESTRO_MCP_KEY = 'pixmora.ai.kestroMcp';

export const HOST_WAIT_MS = 15_000;
export const HOST_POLL_MS = 300;
export const ENABLE_POLLS = 20;
export const ENABLE_POLL_MS = 150;
export const EVENT_BUFFER_MAX = 200;

export type PageChoice = null | 4 | 6 | 8 | 10;

/** What the cloud path answers, as the idea-carousel module gives it. */
export interface CloudCarousel {
  title: string;
  pageCount: number;
  caption: string;
  hashtags: string[];
  photos: PlacedPhotos;
  voiceUsed: boolean | null;
  warnings: string[];
}

export interface CloudHooks {
  workspace: string;
  onStep(label: string): void;
  isCancelled(): boolean;
}

export interface OpenSummary {
  title: string;
  pageCount: number;
  caption: string;
  hashtags: string[];
}

export interface AiSheetEnvironment {
  storage: KeyValueStorage;
  inShell(): boolean;
  platform(): string;
  language(): string;
  account(): AccountFacts;
  enginesStatus(): Promise<EnginesStatus>;
  engineRun(request: RunRequest): Promise<string>;
  engineCancel(runId: string): Promise<unknown>;
  hostStatus(): Promise<McpHostStatus>;
  enableHost(): void;
  listenEvents(handler: (event: RunEvent) => void): Promise<UnlistenFn>;
  setChatApprovalOverride(active: boolean): void;
  brandProfileName(): string | null;
  openSummary(): OpenSummary | null;
  createFromIdea(idea: NormalizedIdea, hooks: CloudHooks): Promise<CloudCarousel>;
  sleep(ms: number): Promise<void>;
  nextFrame(run: () => void): void;
  now(): number;
}

export interface AiSheetState {
  open: boolean;
  engine: EngineId;
  engineChosen: boolean;
  idea: string;
  pages: PageChoice;
  tone: string;
  kestroMcp: boolean;
  local: EnginesStatus | null;
  checking: boolean;
  askMcp: boolean;
  runId: string | null;
  runEngine: EngineId | null;
  run: AiRun | null;
  result: AiResult | null;

  openSheet(): void;
  close(): void;
  checkEngines(): Promise<void>;
  chooseEngine(engine: EngineId): void;
  setKestroMcp(on: boolean): void;
  setIdea(idea: string): void;
  setPages(pages: PageChoice): void;
  setTone(tone: string): void;
  create(): Promise<void>;
  turnOnAndCreate(): Promise<void>;
  dismissQuestion(): void;
  cancel(): Promise<void>;
  newIdea(): void;
  changeIdea(): void;
  retry(): Promise<void>;

  available(): EngineId[];
  gate(engine?: EngineId): Gate | null;
}

const storedEngine = (storage: KeyValueStorage): EngineId | null => {
  const value = readText(storage, ENGINE_KEY);
  return isEngineId(value) ? value : null;
};

export function createAiSheetStore(env: AiSheetEnvironment) {
  const placement = () => ({ inShell: env.inShell(), platform: env.platform() });
  // Each create gets its own number; what an earlier one answers late changes nothing.
  let attempt = 0;
  let buffer: RunEvent[] = [];
  let listening: Promise<unknown> | null = null;
  // Set from a create until its run exists, so a second press does not start another.
  let creating = false;
  const initial = storedEngine(env.storage);

  return create<AiSheetState>()((set, get) => {
    const isCurrent = (mine: number) => mine === attempt && get().run?.phase === 'running';
    const updateRun = (mine: number, change: (run: AiRun) => AiRun) => {
      const run = get().run;
      if (mine !== attempt || !run) return;
      set({ run: change(run) });
    };
    const fail = (mine: number, error: string) => {
      if (!isCurrent(mine)) return;
      updateRun(mine, (run) => ended(run, 'failed', error));
    };

    const resultOfOpen = (note: string): AiResult | null => {
      let summary: OpenSummary | null = null;
      try {
        summary = env.openSummary();
      } catch {
        summary = null;
      }
      return summary ? { ...summary, note } : null;
    };

    const onEvent = (event: RunEvent) => {
      const { run, runId } = get();
      if (!run || !event || typeof event !== 'object') return;
      if (runId === null) {
        if (buffer.length < EVENT_BUFFER_MAX) buffer.push(event);
        return;
      }
      if (event.runId !== runId) return;
      apply(event);
    };

    // A running run's events are published to the views at most once a frame,
    // so an engine that prints thousands of lines does not draw the panel for each.
    let pending: { attempt: number; run: AiRun } | null = null;
    let frameAsked = false;
    const publish = () => {
      frameAsked = false;
      const waiting = pending;
      pending = null;
      if (waiting && waiting.attempt === attempt && get().run) set({ run: waiting.run });
    };

    const apply = (event: RunEvent) => {
      const before = pending?.attempt === attempt ? pending.run : get().run;
      if (!before) return;
      const after = applyEvent(before, event);
      if (after === before) return;
      if (after.phase === 'running') {
        pending = { attempt, run: after };
        if (!frameAsked) {
          frameAsked = true;
          env.nextFrame(publish);
        }
        return;
      }
      pending = null;
      set({ run: after });
      env.setChatApprovalOverride(false);
      if (after.phase === 'done') {
        set({ result: resultOfOpen('') ?? { title: translate('account.ai.fallbackTitle'), pageCount: 0, caption: '', hashtags: [], note: '' } });
      }
    };

    const listenOnce = () => {
      listening ??= env.listenEvents(onEvent).catch(() => {
        listening = null;
      });
      return listening;
    };

    const hostReady = (s: McpHostStatus | null) => !!s && s.enabled && s.state === 'listening' && s.toolsRegistered > 0;
    const askHost = () => env.hostStatus().catch(() => null);

    async function waitForHost(mine: number): Promise<boolean | 'stopped'> {
      const deadline = env.now() + HOST_WAIT_MS;
      for (;;) {
        if (!isCurrent(mine)) return 'stopped';
        if (hostReady(await askHost())) return true;
        if (!isCurrent(mine)) return 'stopped';
        if (env.now() + HOST_POLL_MS > deadline) return false;
        await env.sleep(HOST_POLL_MS);
      }
    }

    async function runLocal(engine: LocalEngineId, idea: NormalizedIdea) {
      const status = await askHost();
      creating = false;
      if (!status?.enabled) {
        set({ askMcp: true });
        return;
      }
      const mine = ++attempt;
      set({
        askMcp: false,
        run: startedRun(translate('account.ai.step.startEngine', { product: ENGINE_PRODUCT[engine] })),
        runEngine: engine,
        result: null,
        runId: null,
      });
      const ready = await waitForHost(mine);
      if (ready === 'stopped') return;
      if (!ready) {
        fail(mine, 'aiErr.mcpNotReady');
        return;
      }
      await listenOnce();
      if (!isCurrent(mine)) return;
      env.setChatApprovalOverride(true);
      buffer = [];
      let runId: string;
      try {
        runId = await env.engineRun({
          engine,
          prompt: userPrompt(idea, env.brandProfileName()),
          system: systemPrompt(get().kestroMcp),
          kestro: get().kestroMcp,
        });
      } catch (error) {
        if (mine === attempt) env.setChatApprovalOverride(false);
        fail(mine, errorOf(error));
        return;
      }
      if (!isCurrent(mine)) {
        // Cancelled while it started: stop the engine before it edits the design unseen.
        env.engineCancel(runId).catch(() => {});
        return;
      }
      set({ runId });
      const waiting = buffer;
      buffer = [];
      for (const event of waiting) onEvent(event);
    }

    async function runCloud(idea: NormalizedIdea) {
      creating = false;
      const mine = ++attempt;
      set({ askMcp: false, run: startedRun(translate('account.ai.step.sendIdea')), runEngine: 'quarn', result: null, runId: null });
      try {
        const made = await env.createFromIdea(idea, {
          workspace: env.account().ksWorkspaceId,
          onStep: (label) => isCurrent(mine) && updateRun(mine, (run) => withStep(run, label)),
          isCancelled: () => !isCurrent(mine),
        });
        if (!isCurrent(mine)) return;
        const note = resultNote(made.photos, made.voiceUsed, made.warnings);
        const result = resultOfOpen(note) ?? {
          title: made.title,
          pageCount: made.pageCount,
          caption: made.caption,
          hashtags: made.hashtags,
          note,
        };
        updateRun(mine, (run) => ended(run, 'done'));
        set({ result });
      } catch (error) {
        fail(mine, errorOf(error));
      }
    }

    const normalized = () => {
      const s = get();
      return normalizeIdea(s.idea, s.pages, s.tone, env.language());
    };

    return {
      open: false,
      engine: initial ?? 'quarn',
      engineChosen: false,
      idea: '',
      pages: null,
      tone: '',
      kestroMcp: readText(env.storage, KESTRO_MCP_KEY) === '1',
      local: null,
      checking: false,
      askMcp: false,
      runId: null,
      runEngine: null,
      run: null,
      result: null,

      openSheet() {
        set({ open: true });
        void get().checkEngines();
      },
      close() {
        set({ open: false, askMcp: false });
      },
      async checkEngines() {
        const where = placement();
        if (!where.inShell || !isDesktopPlatform(where.platform)) return;
        set({ checking: true });
        let local: EnginesStatus;
        try {
          local = await env.enginesStatus();
        } catch {
          set({ checking: false });
          return;
        }
        const available = availableEngines(where, local);
        const s = get();
        const engine = engineAfterCheck({ current: s.engine, chosenNow: s.engineChosen, stored: storedEngine(env.storage) }, available, local);
        set({ local, checking: false, engine });
      },
      chooseEngine(engine) {
        writeQuietly(env.storage, ENGINE_KEY, engine);
        set({ engine, engineChosen: true, askMcp: false });
      },
      setKestroMcp(on) {
        writeQuietly(env.storage, KESTRO_MCP_KEY, on ? '1' : '0');
        set({ kestroMcp: on });
      },
      setIdea: (idea) => set({ idea }),
      setPages: (pages) => set({ pages }),
      setTone: (tone) => set({ tone }),

      async create() {
        const s = get();
        if (creating || s.run?.phase === 'running') return;
        const idea = normalized();
        if (idea.idea === '') return;
        if (get().gate() !== null) return;
        creating = true;
        try {
          if (isLocalEngine(s.engine)) await runLocal(s.engine, idea);
          else await runCloud(idea);
        } catch (error) {
          creating = false;
          throw error;
        }
      },
      async turnOnAndCreate() {
        set({ askMcp: false });
        env.enableHost();
        const engine = get().engine;
        if (!isLocalEngine(engine)) {
          await get().create();
          return;
        }
        for (let i = 0; i < ENABLE_POLLS; i++) {
          if ((await askHost())?.enabled) break;
          await env.sleep(ENABLE_POLL_MS);
        }
        await get().create();
      },
      dismissQuestion: () => set({ askMcp: false }),
      async cancel() {
        publish();
        const { run, runId, runEngine } = get();
        if (run?.phase !== 'running') return;
        if (runEngine && isLocalEngine(runEngine) && runId !== null) {
          await env.engineCancel(runId).catch(() => {});
          return;
        }
        env.setChatApprovalOverride(false);
        set({ run: ended(run, 'cancelled') });
      },
      newIdea() {
        if (get().run?.phase === 'running') return;
        attempt++;
        set({ run: null, result: null, runId: null, runEngine: null, askMcp: false, idea: '' });
      },
      changeIdea() {
        if (get().run?.phase === 'running') return;
        attempt++;
        set({ run: null, runId: null, runEngine: null });
      },
      async retry() {
        await get().create();
      },

      available: () => availableEngines(placement(), get().local),
      gate: (engine) => engineGate(engine ?? get().engine, placement(), get().local, env.account()),
    };
  });
}

export type AiSheetStore = ReturnType<typeof createAiSheetStore>;

// ---------------------------------------------------------------- the page's store

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

export function openDocumentSummary(live: LiveEditor | null): OpenSummary | null {
  if (!live) return null;
  try {
    const document = live.document();
    const social = document.social;
    return {
      title: document.title,
      pageCount: document.pages.length,
      caption: typeof social?.caption === 'string' ? social.caption : '',
      hashtags: Array.isArray(social?.hashtags) ? social.hashtags.filter((t): t is string => typeof t === 'string') : [],
    };
  } catch {
    return null;
  }
}

function pageEnvironment(): AiSheetEnvironment {
  return {
    storage: pageStorage(),
    inShell: insideShell,
    platform: () => useStore.getState().platform,
    language: currentLanguage,
    account: () => {
      const s = useStore.getState();
      return { signedIn: s.account?.signedIn === true, ksConnected: s.ksConnected, ksWorkspaceId: s.ksWorkspaceId };
    },
    enginesStatus: aiEnginesStatus,
    engineRun: aiEngineRun,
    engineCancel: aiEngineCancel,
    hostStatus: mcpHostStatus,
    enableHost: () => useMcpSettings.getState().setEnabled(true),
    listenEvents: (handler) => listenAiEngineEvents((e) => handler(e.payload)),
    setChatApprovalOverride,
    brandProfileName: () => {
      const kit = loadBrandKit();
      return kit.profiles.length > 0 ? activeBrandProfile(kit).name : null;
    },
    openSummary: () => openDocumentSummary(liveEditors.get()),
    // The cloud path and the carousel builder load with the first cloud run.
    createFromIdea: async (idea, hooks) => (await import('./cloud')).createFromIdeaInPage(idea, hooks),
    sleep,
    nextFrame: (run) => (typeof requestAnimationFrame === 'function' ? requestAnimationFrame(() => run()) : setTimeout(run, 16)),
    now: Date.now,
  };
}

export const useAiSheet = createAiSheetStore(pageEnvironment());
