// The engines the AI sheet offers, the native commands it drives them with and
// the install help of the local ones.
import { invoke, listen, type EventHandler, type UnlistenFn } from '../ipc';

export type LocalEngineId = 'claude' | 'codex';
export type EngineId = 'quarn' | LocalEngineId;

export const ENGINE_IDS: readonly EngineId[] = ['quarn', 'claude', 'codex'];
export const LOCAL_ENGINES: readonly LocalEngineId[] = ['claude', 'codex'];

export const isEngineId = (value: unknown): value is EngineId => ENGINE_IDS.includes(value as EngineId);
export const isLocalEngine = (engine: EngineId): engine is LocalEngineId => engine !== 'quarn';

/** The product each engine is known by; the same in every language. */
export const ENGINE_PRODUCT: Readonly<Record<EngineId, string>> = {
  quarn: 'Quarn AI',
  claude: 'Claude Code',
  codex: 'Codex',
};

export interface InstallHelp {
  page: string;
  install: string;
  signIn: string;
}

// Where each maker explains its setup, its one-line install and its sign-in.
export const INSTALL_HELP: Readonly<Record<LocalEngineId, InstallHelp>> = {
  claude: {
    page: 'https://docs.anthropic.com/en/docs/claude-code/setup',
    install: 'npm install -g @anthropic-ai/claude-code',
    signIn: 'claude auth login',
  },
  codex: {
    page: 'https://developers.openai.com/codex/cli',
    install: 'npm install -g @openai/codex',
    signIn: 'codex login',
  },
};

export type EngineAccount = 'signed_in' | 'signed_out' | 'unknown';

export interface EngineStatus {
  engine: LocalEngineId;
  installed: boolean;
  version: string | null;
  account: EngineAccount;
}

export interface EnginesStatus {
  supported: boolean;
  helper: boolean;
  engines: EngineStatus[];
  activeRun: string | null;
}

export type RunEventKind = 'started' | 'toolStarted' | 'toolFinished' | 'text' | 'done' | 'failed' | 'cancelled' | 'timedOut';

/** One event of a local run, as "ai-engine://event" carries it. */
export interface RunEvent {
  runId: string;
  kind: RunEventKind;
  engine?: string;
  id?: string;
  server?: string;
  tool?: string;
  ok?: boolean;
  text?: string;
  summary?: string | null;
  message?: string;
}

export interface RunRequest {
  engine: LocalEngineId;
  prompt: string;
  system: string;
  kestro: boolean;
}

export const AI_ENGINE_EVENT = 'ai-engine://event';

export const aiEnginesStatus = () => invoke<EnginesStatus>('ai_engines_status');
export const aiEngineRun = (request: RunRequest) => invoke<string>('ai_engine_run', { request });
export const aiEngineCancel = (runId: string) => invoke<boolean>('ai_engine_cancel', { runId });
export const ksAiCarousel = (workspace: string, request: unknown) => invoke<unknown>('ks_ai_carousel', { workspace, request });

export const listenAiEngineEvents = (handler: EventHandler<RunEvent>): Promise<UnlistenFn> => listen<RunEvent>(AI_ENGINE_EVENT, handler);
