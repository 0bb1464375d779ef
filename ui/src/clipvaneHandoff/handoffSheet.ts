// The hand-off sheet's state and work apart from its view: the plan and mode,
// Clipvane's status and the connect step, the running hand-off and its end.
import type { ReelFolder } from '../reel/files';
import { buildHandoffSummary, type HandoffMode, type HandoffSummary } from './plan';
import type { ClipvaneStatus, HandoffProgress, HandoffResult } from './run';
import type { DesignDocument } from '../project/model';

export type HandoffPhase =
  | { kind: 'choose' }
  | { kind: 'running'; progress: HandoffProgress | null }
  | { kind: 'done'; result: HandoffResult }
  | { kind: 'error'; message: string };

export interface HandoffSheetState {
  phase: HandoffPhase;
  mode: HandoffMode;
  status: ClipvaneStatus | null;
  connect: 'idle' | 'busy' | 'refused';
  folder: ReelFolder | null;
}

export interface HandoffSheetDeps {
  status(): Promise<ClipvaneStatus>;
  connect(): Promise<boolean>;
  defaultFolder(): Promise<ReelFolder>;
  run(mode: HandoffMode, signal: AbortSignal, onProgress: (p: HandoffProgress) => void): Promise<HandoffResult>;
  reveal(path: string): Promise<unknown>;
  errorText(err: unknown): string;
  close(): void;
}

const isAbort = (err: unknown) => err instanceof Error && err.name === 'AbortError';

export class HandoffSheet {
  readonly plan: HandoffSummary;
  private state: HandoffSheetState;
  private readonly listeners = new Set<() => void>();
  private running: AbortController | null = null;
  private closed = false;

  constructor(
    readonly document: DesignDocument,
    private readonly deps: HandoffSheetDeps,
  ) {
    this.plan = buildHandoffSummary(document);
    this.state = { phase: { kind: 'choose' }, mode: this.plan.mode, status: null, connect: 'idle', folder: null };
  }

  getState = (): HandoffSheetState => this.state;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  private set(patch: Partial<HandoffSheetState>): void {
    if (this.closed) return;
    this.state = { ...this.state, ...patch };
    for (const l of this.listeners) l();
  }

  /** The mode chooser is offered for a reel that has layers. */
  get offersModes(): boolean {
    return this.plan.isReel && this.plan.layers.length > 0;
  }

  async open(): Promise<void> {
    await Promise.all([this.readStatus(), this.deps.defaultFolder().then((folder) => this.set({ folder }), () => {})]);
  }

  private async readStatus(): Promise<void> {
    const status = await this.deps.status().catch(() => ({ installed: false, automation: false }));
    this.set({ status });
  }

  setMode(mode: HandoffMode): void {
    if (this.state.phase.kind !== 'choose' || !this.offersModes) return;
    this.set({ mode });
  }

  async connect(): Promise<void> {
    if (this.state.connect === 'busy') return;
    this.set({ connect: 'busy' });
    const ok = await this.deps.connect().catch(() => false);
    if (ok) {
      this.set({ connect: 'idle' });
      await this.readStatus();
    } else {
      this.set({ connect: 'refused' });
    }
  }

  async start(): Promise<void> {
    if (this.state.phase.kind === 'running') return;
    const controller = (this.running = new AbortController());
    this.set({ phase: { kind: 'running', progress: null } });
    try {
      const result = await this.deps.run(this.state.mode, controller.signal, (progress) => {
        if (this.running === controller) this.set({ phase: { kind: 'running', progress } });
      });
      if (this.running === controller) this.set({ phase: { kind: 'done', result } });
    } catch (err) {
      if (this.running !== controller) return;
      this.set({ phase: isAbort(err) || controller.signal.aborted ? { kind: 'choose' } : { kind: 'error', message: this.deps.errorText(err) } });
    } finally {
      if (this.running === controller) this.running = null;
    }
  }

  /** Cancel while running (not while Clipvane is being opened). */
  abort(): void {
    const phase = this.state.phase;
    if (phase.kind !== 'running' || phase.progress?.step === 'open') return;
    this.running?.abort();
  }

  reveal(): void {
    const phase = this.state.phase;
    if (phase.kind === 'done') void this.deps.reveal(phase.result.manifestPath).catch(() => {});
  }

  /** Escape: aborts a running hand-off, else closes. */
  escape(): void {
    if (this.state.phase.kind === 'running') this.abort();
    else this.deps.close();
  }

  /** A press on the backdrop closes unless a hand-off runs. */
  backdrop(): void {
    if (this.state.phase.kind !== 'running') this.deps.close();
  }

  close(): void {
    this.deps.close();
  }

  /** The sheet left the screen: a running hand-off stops; what it made stays on disk. */
  dispose(): void {
    if (this.closed) return;
    this.closed = true;
    this.running?.abort();
    this.running = null;
    this.listeners.clear();
  }
}

/** Whether the connect row shows: layers mode, the direct build, Clipvane there without automation. */
export function showsConnectRow(state: Pick<HandoffSheetState, 'mode' | 'status'>, build: string | null | undefined): boolean {
  return state.mode === 'layers' && build === 'dmg' && state.status !== null && state.status.installed && !state.status.automation;
}
