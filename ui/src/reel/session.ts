// The open reel of the reel view: its history, the work derived from the
// present document (lengths, plan, issues, strip rows, stills, sound, cover)
// and the edits the view makes. No React here; the view subscribes.
import { createStore, type StoreApi } from 'zustand/vanilla';
import type { DesignDocument, DesignPage } from '../project/model';
import { audioParts } from './audio';
import { applyMediaLengths, checkReel, type ReelIssue } from './check';
import { buildReelPlan, type ReelPlan } from './engine';
import { coverThumbKey, sceneStillKey } from './reelThumbs';
import { pageVideos, reelLengthCheck, timelineRows, type ReelLengthCheck, type TimelineRow } from './timeline';
import { recordEdit, redoHistory, startHistory, undoHistory, type ReelHistory } from './history';
import type { ReelAudio } from './model';

export const STILLS_DELAY_MS = 450;
export const SOUND_DELAY_MS = 300;
export const COVER_DELAY_MS = 500;

export interface ReelDerived {
  adjusted: DesignDocument;
  plan: ReelPlan | null;
  issues: ReelIssue[];
  errors: string[];
  warnings: string[];
  pageIssue: Record<string, string>;
  rows: TimelineRow[];
  length: ReelLengthCheck;
  stillKeys: string[];
}

const distinct = (texts: string[]) => [...new Set(texts)];

export function deriveReel(doc: DesignDocument, mediaLengths: Record<string, number>): ReelDerived {
  const fitted = applyMediaLengths(doc, mediaLengths);
  const adjusted = fitted.document;
  let plan: ReelPlan | null = null;
  try {
    plan = buildReelPlan(adjusted);
  } catch {
    plan = null;
  }
  const issues = [...checkReel(adjusted), ...fitted.issues];
  const pageIssue: Record<string, string> = {};
  for (const issue of issues) if (issue.pageId && !(issue.pageId in pageIssue)) pageIssue[issue.pageId] = issue.message;
  let rows: TimelineRow[] = [];
  let length: ReelLengthCheck = { duration: 0, cap: 60, ratio: 0, over: false };
  try {
    rows = timelineRows(adjusted, mediaLengths);
    length = reelLengthCheck(adjusted);
  } catch {
    // An unreadable page leaves the strip and meter empty; the check says why.
  }
  return {
    adjusted,
    plan,
    issues,
    errors: distinct(issues.filter((i) => i.level === 'error').map((i) => i.message)),
    warnings: distinct(issues.filter((i) => i.level === 'warning').map((i) => i.message)),
    pageIssue,
    rows,
    length,
    stillKeys: plan ? plan.scenes.map((_, i) => sceneStillKey(plan, i)) : [],
  };
}

/** The cover time the view shows: the reel's own, else the plan's, else 0. */
export function shownCoverTime(doc: DesignDocument, plan: ReelPlan | null): number {
  const own = doc.reel?.coverTime;
  if (typeof own === 'number') return own;
  return plan?.coverTime ?? 0;
}

export interface SessionDeps {
  now(): number;
  mediaLength(assetId: string, name: string | undefined, signal: AbortSignal): Promise<number>;
  renderStills(plan: ReelPlan, indices: number[], onStill: (index: number, jpeg: string) => void, signal: AbortSignal): Promise<void>;
  mix(plan: ReelPlan, signal: AbortSignal): Promise<{ buffer: AudioBuffer | null; warnings: string[] }>;
  cover(plan: ReelPlan, t: number, signal: AbortSignal): Promise<string | null>;
  clipStrip(assetId: string, name: string | undefined, signal: AbortSignal): Promise<string[]>;
  songLength(audio: ReelAudio): Promise<number>;
  errorText(err: unknown): string;
}

export interface ReelSessionState {
  history: ReelHistory<DesignDocument>;
  selectedPageId: string | null;
  mediaLengths: Record<string, number>;
  derived: ReelDerived;
  /** Still pictures by still key. */
  stills: Record<string, string>;
  audioWarnings: string[];
  audioBuffer: AudioBuffer | null;
  songLengths: Record<string, number>;
  clipStrips: Record<string, string[]>;
  coverPicture: string | null;
  exporting: boolean;
}

type Timer = ReturnType<typeof setTimeout>;

export class ReelSession {
  readonly store: StoreApi<ReelSessionState>;
  private readonly deps: SessionDeps;
  private readonly measured = new Set<string>();
  private readonly probed = new Set<string>();
  private readonly songAsked = new Set<string>();
  private readonly timers = new Map<string, Timer>();
  private readonly aborts = new Map<string, AbortController>();
  private lastSoundKey = '';
  private lastCoverKey = '';
  private lastStillPlan: ReelPlan | null = null;
  private disposed = false;
  private listeners = new Set<(doc: DesignDocument) => void>();

  constructor(doc: DesignDocument, deps: SessionDeps) {
    this.deps = deps;
    this.store = createStore<ReelSessionState>()(() => ({
      history: startHistory(doc),
      selectedPageId: doc.pages[0]?.id ?? null,
      mediaLengths: {},
      derived: deriveReel(doc, {}),
      stills: {},
      audioWarnings: [],
      audioBuffer: null,
      songLengths: {},
      clipStrips: {},
      coverPicture: null,
      exporting: false,
    }));
    this.afterChange();
  }

  get state(): ReelSessionState {
    return this.store.getState();
  }

  get document(): DesignDocument {
    return this.state.history.present;
  }

  /** Called with the present document after every change of it. */
  onDocument(listener: (doc: DesignDocument) => void): () => void {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  }

  /** The selected page; the first page when the selected one is gone. */
  selectedPage(): DesignPage | undefined {
    const { history, selectedPageId } = this.state;
    const pages = history.present.pages;
    return pages.find((p) => p.id === selectedPageId) ?? pages[0];
  }

  select(pageId: string): void {
    this.store.setState({ selectedPageId: pageId });
    this.requestClipStrip();
  }

  edit(change: (doc: DesignDocument) => DesignDocument, key: string | null = null): void {
    const { history } = this.state;
    const next = change(history.present);
    const updated = recordEdit(history, next, key, this.deps.now());
    if (updated === history) return;
    this.setHistory(updated);
  }

  undo(): void {
    const { history } = this.state;
    const updated = undoHistory(history);
    if (updated !== history) this.setHistory(updated);
  }

  redo(): void {
    const { history } = this.state;
    const updated = redoHistory(history);
    if (updated !== history) this.setHistory(updated);
  }

  canUndo(): boolean {
    return this.state.history.past.length > 0;
  }

  canRedo(): boolean {
    return this.state.history.future.length > 0;
  }

  setExporting(exporting: boolean): void {
    this.store.setState({ exporting });
  }

  dispose(): void {
    this.disposed = true;
    for (const t of this.timers.values()) clearTimeout(t);
    this.timers.clear();
    for (const a of this.aborts.values()) a.abort();
    this.aborts.clear();
    this.listeners.clear();
  }

  private setHistory(history: ReelHistory<DesignDocument>): void {
    const { selectedPageId } = this.state;
    const pages = history.present.pages;
    const selected = pages.some((p) => p.id === selectedPageId) ? selectedPageId : (pages[0]?.id ?? null);
    this.store.setState({ history, selectedPageId: selected, derived: deriveReel(history.present, this.state.mediaLengths) });
    for (const l of this.listeners) l(history.present);
    this.afterChange();
  }

  private afterChange(): void {
    if (this.disposed) return;
    this.measureClips();
    this.scheduleStills();
    this.scheduleSound();
    this.scheduleCover();
    this.requestSongLength();
    this.requestClipStrip();
  }

  /** Each clip asset is measured once; a failure leaves it out. */
  private measureClips(): void {
    for (const page of this.document.pages) {
      for (const clip of pageVideos(page)) {
        if (this.measured.has(clip.assetId)) continue;
        this.measured.add(clip.assetId);
        const abort = new AbortController();
        this.aborts.set(`len:${clip.assetId}`, abort);
        this.deps.mediaLength(clip.assetId, clip.name, abort.signal).then(
          (seconds) => {
            if (this.disposed || !(seconds > 0)) return;
            const mediaLengths = { ...this.state.mediaLengths, [clip.assetId]: seconds };
            this.store.setState({ mediaLengths, derived: deriveReel(this.document, mediaLengths) });
            this.afterChange();
          },
          () => {},
        );
      }
    }
  }

  private debounce(name: string, delay: number, run: (signal: AbortSignal) => Promise<void>): void {
    const pending = this.timers.get(name);
    if (pending !== undefined) clearTimeout(pending);
    this.aborts.get(name)?.abort();
    this.timers.set(
      name,
      setTimeout(() => {
        this.timers.delete(name);
        const abort = new AbortController();
        this.aborts.set(name, abort);
        run(abort.signal)
          .catch(() => {})
          .finally(() => {
            if (this.aborts.get(name) === abort) this.aborts.delete(name);
          });
      }, delay),
    );
  }

  private scheduleStills(): void {
    const { plan, stillKeys } = this.state.derived;
    if (plan === this.lastStillPlan) return;
    this.lastStillPlan = plan;
    // Stills whose key is gone are dropped at once.
    const keep: Record<string, string> = {};
    for (const key of stillKeys) if (this.state.stills[key]) keep[key] = this.state.stills[key];
    this.store.setState({ stills: keep });
    if (!plan) return;
    const missing = stillKeys.map((key, i) => (keep[key] ? -1 : i)).filter((i) => i >= 0);
    if (missing.length === 0) return;
    this.debounce('stills', STILLS_DELAY_MS, async (signal) => {
      await this.deps.renderStills(
        plan,
        missing,
        (index, jpeg) => {
          if (signal.aborted || this.disposed) return;
          const key = stillKeys[index];
          this.store.setState({ stills: { ...this.state.stills, [key]: jpeg } });
          this.scheduleCover();
        },
        signal,
      );
    });
  }

  private scheduleSound(): void {
    const plan = this.state.derived.plan;
    const parts = plan ? audioParts(plan) : [];
    const key = plan ? JSON.stringify([parts, plan.timeline.duration]) : '';
    if (key === this.lastSoundKey) return;
    this.lastSoundKey = key;
    if (!plan || parts.length === 0) {
      this.aborts.get('sound')?.abort();
      const t = this.timers.get('sound');
      if (t !== undefined) clearTimeout(t);
      this.store.setState({ audioBuffer: null, audioWarnings: [] });
      return;
    }
    this.debounce('sound', SOUND_DELAY_MS, async (signal) => {
      try {
        const mixed = await this.deps.mix(plan, signal);
        if (signal.aborted || this.disposed) return;
        this.store.setState({ audioBuffer: mixed.buffer, audioWarnings: mixed.warnings });
      } catch (err) {
        if (signal.aborted || this.disposed) return;
        this.store.setState({ audioBuffer: null, audioWarnings: [this.deps.errorText(err)] });
      }
    });
  }

  private scheduleCover(): void {
    const { plan, stillKeys } = this.state.derived;
    if (!plan) return;
    const t = shownCoverTime(this.document, plan);
    const key = coverThumbKey(plan, stillKeys, t);
    if (key === this.lastCoverKey) return;
    this.lastCoverKey = key;
    this.debounce('cover', COVER_DELAY_MS, async (signal) => {
      const picture = await this.deps.cover(plan, t, signal);
      if (signal.aborted || this.disposed || !picture) return;
      this.store.setState({ coverPicture: picture });
    });
  }

  /** Shows a frame taken elsewhere (the player) as the cover at once. */
  setCoverPicture(picture: string | null): void {
    if (picture) this.store.setState({ coverPicture: picture });
  }

  private requestSongLength(): void {
    const audio = this.document.reel?.audio;
    if (!audio || this.songAsked.has(audio.assetId)) return;
    this.songAsked.add(audio.assetId);
    this.deps.songLength(audio).then(
      (seconds) => {
        if (!this.disposed && seconds > 0) this.store.setState({ songLengths: { ...this.state.songLengths, [audio.assetId]: seconds } });
      },
      () => {},
    );
  }

  private requestClipStrip(): void {
    const page = this.selectedPage();
    const clip = page ? pageVideos(page)[0] : undefined;
    if (!clip || this.probed.has(clip.assetId)) return;
    this.probed.add(clip.assetId);
    const abort = new AbortController();
    this.aborts.set(`strip:${clip.assetId}`, abort);
    this.deps.clipStrip(clip.assetId, clip.name, abort.signal).then(
      (strip) => {
        if (!this.disposed) this.store.setState({ clipStrips: { ...this.state.clipStrips, [clip.assetId]: strip } });
      },
      () => {},
    );
  }
}
