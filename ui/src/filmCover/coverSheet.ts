// The cover sheet's state and work, apart from its view: loading the film,
// previews 160 ms after the last change (only the newest one counts), and
// publishing the film with its cover into the finish flow.
import type { IncomingFilmRequest } from '../clipvaneHandoff/store';
import { isAbortError } from '../reel/errors';
import { HEADING_MAX, clampCoverTime, defaultCoverTime, filmStemOf, startingLook, type CoverLook } from './film';
import type { CoverRequest, IncomingFilm } from './cover';

export interface CoverSheetState {
  film: IncomingFilm | null;
  loadError: string | null;
  /** Seconds; −1 until the film is known. */
  coverTime: number;
  look: CoverLook;
  heading: string;
  preview: string | null;
  drawing: boolean;
  making: boolean;
  error: string | null;
}

export interface FinishFilmRequest {
  source: 'reel';
  asset: { kind: 'video'; path: string; coverPath: string; durationSec: number; width: number; height: number };
  title: string;
}

export interface CoverSheetDeps {
  loadFilm(request: IncomingFilmRequest, signal: AbortSignal): Promise<IncomingFilm>;
  /** The strip, when the film came without one: read once the first preview is drawn. */
  loadStrip?(film: IncomingFilm, signal: AbortSignal): Promise<string[]>;
  /** The preview picture (an image address) of a cover. */
  renderPreview(cover: CoverRequest, signal: AbortSignal): Promise<string>;
  /** A preview picture no longer shown: its address may be freed. */
  dropPreview?(preview: string): void;
  /** A preview of this cover will be asked soon: its frame may be decoded meanwhile. */
  prefetch?(cover: CoverRequest): void;
  /** The cover at full size as JPEG bytes. */
  renderCover(cover: CoverRequest): Promise<Uint8Array>;
  writeCover(bytes: Uint8Array): Promise<string>;
  /** The film's media-library path, copying it there when it is not yet. */
  libraryPath(film: IncomingFilm): Promise<string>;
  openFinish(request: FinishFilmRequest): void;
  close(): void;
  loadErrorText(err: unknown): string;
  errorText(err: unknown): string;
  setTimer(fn: () => void, ms: number): unknown;
  clearTimer(handle: unknown): void;
}

export const PREVIEW_DELAY_MS = 160;

export class CoverSheet {
  private state: CoverSheetState;
  private readonly listeners = new Set<() => void>();
  private readonly life = new AbortController();
  private timer: unknown = null;
  private rendering: AbortController | null = null;
  private newest = 0;
  private closed = false;
  private stripWaiting: IncomingFilm | null = null;

  constructor(
    readonly request: IncomingFilmRequest,
    private readonly deps: CoverSheetDeps,
  ) {
    this.state = {
      film: null,
      loadError: null,
      coverTime: -1,
      look: startingLook(request.templateId, request.coverText),
      heading: request.coverText ?? '',
      preview: null,
      drawing: false,
      making: false,
      error: null,
    };
  }

  getState = (): CoverSheetState => this.state;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  private set(patch: Partial<CoverSheetState>): void {
    if (this.closed) return;
    this.state = { ...this.state, ...patch };
    for (const l of this.listeners) l();
  }

  async open(): Promise<void> {
    try {
      const film = await this.deps.loadFilm(this.request, this.life.signal);
      if (this.closed) return;
      const given = this.request.coverTime;
      const coverTime = given !== undefined && given >= 0 ? clampCoverTime(given, film.duration) : defaultCoverTime(film.duration);
      this.set({ film, coverTime });
      this.schedulePreview(true);
      // Both would share the one decoder road: the cover comes first, the strip after it.
      if (film.strip.length === 0 && this.deps.loadStrip) this.stripWaiting = film;
    } catch (err) {
      if (this.closed || isAbortError(err)) return;
      this.set({ loadError: this.deps.loadErrorText(err) });
    }
  }

  private async fillStrip(film: IncomingFilm): Promise<void> {
    try {
      const strip = await this.deps.loadStrip!(film, this.life.signal);
      // A strip that cannot be read leaves the slider alone to choose with.
      if (this.state.film?.path === film.path) this.set({ film: { ...this.state.film, strip } });
    } catch {
      // nothing to show
    }
  }

  setCoverTime(t: number): void {
    const film = this.state.film;
    if (!film) return;
    const coverTime = clampCoverTime(t, film.duration);
    if (coverTime === this.state.coverTime) return;
    this.set({ coverTime });
    this.schedulePreview(true);
  }

  setLook(look: CoverLook): void {
    if (look === this.state.look) return;
    this.set({ look });
    this.schedulePreview();
  }

  setHeading(text: string): void {
    const heading = [...text].slice(0, HEADING_MAX).join('');
    if (heading === this.state.heading) return;
    this.set({ heading });
    this.schedulePreview();
  }

  private cover(): CoverRequest | null {
    const { film, coverTime, look, heading } = this.state;
    if (!film || coverTime < 0) return null;
    return {
      video: { assetId: film.assetId, path: film.path, name: film.name, duration: film.duration },
      time: coverTime,
      templateId: look,
      text: heading,
    };
  }

  private schedulePreview(timeChanged = false): void {
    const cover = this.cover();
    if (!cover) return;
    if (timeChanged) this.deps.prefetch?.(cover);
    if (this.timer !== null) this.deps.clearTimer(this.timer);
    this.timer = this.deps.setTimer(() => {
      this.timer = null;
      void this.drawPreview();
    }, PREVIEW_DELAY_MS);
  }

  private async drawPreview(): Promise<void> {
    const cover = this.cover();
    if (!cover || this.closed) return;
    const mine = ++this.newest;
    // An older rendering is of no use any more.
    this.rendering?.abort();
    const rendering = (this.rendering = new AbortController());
    this.set({ drawing: true });
    try {
      const preview = await this.deps.renderPreview(cover, rendering.signal);
      if (mine === this.newest && !this.closed) {
        const shown = this.state.preview;
        this.set({ preview, drawing: false, error: null });
        if (shown !== null) this.deps.dropPreview?.(shown);
      } else {
        this.deps.dropPreview?.(preview);
      }
    } catch (err) {
      if (mine === this.newest) this.set({ drawing: false, ...(isAbortError(err) ? {} : { error: this.deps.errorText(err) }) });
    } finally {
      if (this.rendering === rendering) this.rendering = null;
      const film = this.stripWaiting;
      this.stripWaiting = null;
      if (film) void this.fillStrip(film);
    }
  }

  get canPublish(): boolean {
    return this.state.preview !== null && !this.state.making;
  }

  async publish(): Promise<void> {
    const cover = this.cover();
    const film = this.state.film;
    if (!cover || !film || !this.canPublish) return;
    this.set({ making: true, error: null });
    try {
      const bytes = await this.deps.renderCover(cover);
      const coverPath = await this.deps.writeCover(bytes);
      const path = await this.deps.libraryPath(film);
      if (this.closed) return;
      this.deps.openFinish({
        source: 'reel',
        asset: { kind: 'video', path, coverPath, durationSec: film.duration, width: film.width, height: film.height },
        title: filmStemOf(film.name),
      });
      this.deps.close();
    } catch (err) {
      this.set({ making: false, error: this.deps.errorText(err) });
    }
  }

  /** Escape, the backdrop, the close and cancel buttons: nothing closes while the cover is made. */
  requestClose(): void {
    if (this.state.making) return;
    this.deps.close();
  }

  /** The sheet left the screen: nothing it started may touch it again. */
  dispose(): void {
    if (this.closed) return;
    this.closed = true;
    if (this.timer !== null) this.deps.clearTimer(this.timer);
    this.timer = null;
    this.rendering?.abort();
    this.life.abort();
    this.listeners.clear();
    if (this.state.preview !== null) this.deps.dropPreview?.(this.state.preview);
  }
}
