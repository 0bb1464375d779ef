// The editor session: one open design, its pages, the live canvas of the
// active page with its history, the design-level undo, page switching and
// the page operations. The view renders its UI state; tools, object actions,
// adjustments and exports work through it.
import { ActiveSelection, Canvas, FabricImage, Line, Rect, util, type FabricObject, type TPointerEventInfo } from 'fabric';
import { createStore, type StoreApi } from 'zustand/vanilla';
import { translate } from '../../i18n';
import { convertFileSrc } from '../../ipc';
import { availableFontFamilies, ensureCanvasFonts } from '../../fonts';
import { NEUTRAL_ADJUST, createPage, newDesignId, parseDesignDocument, toObjectUrls, type DesignDocument, type DesignPage, type PageSize } from '../../project';
import { pageStorage, readJson, writeQuietly } from '../../store/storage';
import { applyAdjustFilters, isImage } from '../adjust/canvasAdjust';
import { activeProfile, fontMenu, profileColors, profileById, DEFAULT_FONT } from '../brand';
import { GUIDE_COLOR, SELECTION_STYLE, layerLabel, newObjectId, stackOrder } from '../canvas/kinds';
import { MODE_OF_TOOL, TOOLS_BY_MODE, type ToolId, type WorkingMode } from '../canvas/keys';
import { configureCanvasLibrary, serialiseCanvas } from '../canvas/library';
import { decodeImages } from '../canvas/images';
import { installPageClip } from '../canvas/pageClip';
import { installDragLayer, type DragLayer } from '../canvas/dragLayer';
import { safeZone } from '../canvas/safeZones';
import { actualSize, clampPan, fitView, panBy, zoomAt, type View } from '../canvas/viewport';
import { RECENT_COLORS_KEY, addRecentColor, DEFAULT_BACKGROUND, DEFAULT_FOREGROUND } from '../canvas/drawing';
import { THUMB_BOX, THUMB_SIDE, stemOf } from '../export/rules';
import { drawPage, drawPageElement, encodePageElement, encodePagePngOffThread, renderStoredPage, scalePageElement } from '../render/renderPage';
import {
  DesignUndoManager,
  commitFocusIndex,
  designMark,
  mergeCommittedMeta,
  mergeCommittedPages,
  sameMark,
  snapshotDesign,
  type DesignMark,
  type DesignMeta,
  type DesignSnapshot,
} from '../session/designUndo';
import { appendEntry, canMoveTo, copyHistory, currentEntry, pushEntry, singleHistory, type PageHistory, type PageSnapshot } from '../session/history';
import {
  blankPage,
  deletePage,
  duplicatePage,
  editorPage,
  fillCanvasWithSlide,
  formatVariantPages,
  movePage,
  pageDisplayName,
  slidePageName,
  snapshotOfPage,
  splitSlides,
  storedPage,
  withSnapshot,
  type EditorPage,
} from '../session/pages';
import { outgrowsOriginalArea, type OriginalTextArea } from '../../textLayout';
import type { EditorEnv, EditorUiState, LayerRow, RenderedPageImage, SelectionInfo } from './types';

/** An unfinished tool interaction: the pen path, a line preview, later the photo tools' selections. */
export interface Interaction {
  name: string;
  pending(): boolean;
  /** Drops it without a result (undo, Escape). */
  cancel(): void;
  /** Ends it as a tool change or a page switch would. */
  settle(): void;
}

export const AUTO_HISTORY_DELAY_MS = 80;

/** A drawing of the live page and the page state it shows. */
export interface LiveDrawing {
  key: string;
  element: HTMLCanvasElement;
}

function liveKey(index: number, snapshot: PageSnapshot): string {
  return JSON.stringify([index, snapshot.doc, snapshot.adjust, snapshot.json]);
}

function randomSessionId(): string {
  const uuid = globalThis.crypto?.randomUUID?.();
  return uuid ?? `editor-${Date.now()}-${Math.random().toString(36).slice(2, 9)}`;
}

const isTextType = (o: FabricObject | undefined) => !!o && ['textbox', 'i-text', 'text'].includes(o.type.toLowerCase());

/** Drawn pages whose PNGs may still be packing while the next is drawn. */
const PAGE_PNGS_AHEAD = 3;

export class EditorController {
  readonly sessionId = randomSessionId();
  readonly ui: StoreApi<EditorUiState>;
  readonly env: EditorEnv;

  canvas: Canvas | null = null;
  private area: HTMLElement | null = null;
  private resizeObserver: ResizeObserver | null = null;
  /** The other objects drawn once while one object is dragged. */
  dragLayer: DragLayer | null = null;

  pages: EditorPage[] = [];
  activeIndex = -1;
  liveHistory: PageHistory = { stack: [], index: 0 };
  meta: DesignMeta;
  page: PageSize = { w: 1080, h: 1080 };
  adjust = { ...NEUTRAL_ADJUST };
  muted = 0;
  switching = false;
  exportDepth = 0;
  exporting = false;
  readonly designUndo = new DesignUndoManager();
  private designBusy = false;
  private designQueued: 'undo' | 'redo' | null = null;
  private savedMark: DesignMark | null = null;
  private restoreChain: Promise<unknown> = Promise.resolve();
  private thumbFill: Promise<void> | null = null;
  private disposed = false;
  private installedFonts: readonly string[] = [];
  private ready = false;
  private readyWaiters: (() => void)[] = [];
  readonly interactions: Interaction[] = [];
  /** Listeners told after every recorded change (autosave, agents). */
  private changeListeners = new Set<() => void>();
  view: View = { zoom: 1, x: 0, y: 0 };
  userZoomed = false;
  base: FabricImage | null = null;
  private guides: FabricObject[] = [];
  private safeObjects: FabricObject[] = [];

  constructor(env: EditorEnv) {
    this.env = env;
    configureCanvasLibrary();
    const profile = activeProfile();
    const stem = stemOf(env.source.originalPath);
    this.meta = { id: newDesignId(), title: stem, kind: 'image', ...(profile ? { brandProfileId: profile.id } : {}) };
    const fg = profileColors(profile)[0] ?? DEFAULT_FOREGROUND;
    this.ui = createStore<EditorUiState>(() => ({
      ready: false,
      sessionId: this.sessionId,
      title: stem,
      kind: 'image',
      brandProfileId: profile?.id ?? null,
      mode: env.initialMode ?? (env.projectJson ? 'design' : 'image'),
      tool: 'move',
      options: {
        foreground: fg,
        background: DEFAULT_BACKGROUND,
        brushSize: 8,
        brushOpacity: 100,
        brushHardness: 100,
        shapeKind: 'rect',
        shapeFill: true,
        shapeColor: fg,
        shapeStroke: false,
        strokeColor: '#ffffff',
        strokeWidth: 4,
        arrowhead: false,
        toTransparent: false,
        font: profile?.headingFont || DEFAULT_FONT,
      },
      recentColors: this.readRecentColors(),
      fontList: fontMenu(profile, []),
      zoom: 1,
      userZoomed: false,
      pointer: null,
      pages: [],
      activeIndex: -1,
      historyLabels: [],
      historyIndex: 0,
      selection: null,
      layers: [],
      outgrownTexts: [],
      adjust: { ...NEUTRAL_ADJUST },
      autoOn: false,
      hasBase: false,
      hasFill: false,
      fillColor: null,
      safeZones: true,
      zen: false,
      tab: env.initialTab,
      dialog: null,
      seriesOpen: false,
      exporting: false,
      drafting: false,
      exportResults: [],
      overviewBuilding: false,
      contextMenu: null,
      penAnchors: 0,
    }));
    // The installed families join the menu once the native side has named them.
    void availableFontFamilies().then((families) => {
      this.installedFonts = families;
      if (!this.disposed) this.rebuildFontList();
    });
  }

  // ---------------------------------------------------------------- lifecycle

  mount(element: HTMLCanvasElement, area: HTMLElement): void {
    const canvas = new Canvas(element, {
      preserveObjectStacking: true,
      selection: true,
      width: Math.max(1, area.clientWidth),
      height: Math.max(1, area.clientHeight),
      stopContextMenu: true,
      fireRightClick: true,
      enableRetinaScaling: true,
    });
    this.canvas = canvas;
    this.area = area;
    this.dragLayer = installDragLayer(canvas);
    installPageClip(canvas);
    canvas.on('object:added', ({ target }) => this.onObjectChanged(target));
    canvas.on('object:removed', ({ target }) => this.onObjectChanged(target));
    canvas.on('object:modified', ({ target }) => this.onObjectModified(target));
    canvas.on('selection:created', () => this.publishSelection());
    canvas.on('selection:updated', () => this.publishSelection());
    canvas.on('selection:cleared', () => this.publishSelection());
    canvas.on('text:changed', ({ target }) => {
      target.pxmSampleCopy = false;
      target.setCoords();
      this.publishLayers();
    });
    canvas.on('text:editing:entered', ({ target }) => {
      // Imported text remembers where it stood before its first edit.
      if (target.pxmPrivateText && !target.pxmOriginalTextArea) {
        const b = target.getBoundingRect();
        target.pxmOriginalTextArea = { bounds: { left: b.left, top: b.top, width: b.width, height: b.height }, text: (target as unknown as { text: string }).text };
      }
    });
    canvas.on('text:editing:exited', () => this.pushHistory('editor.history.text'));
    // The pointer read-out follows at most once a frame: a React update per mouse event
    // would make every next event lay the page out again.
    let pointerFrame = 0;
    let pointerAt: { x: number; y: number } | null = null;
    const showPointer = () => {
      pointerFrame = 0;
      this.ui.setState({ pointer: pointerAt });
    };
    canvas.on('mouse:move', (e: TPointerEventInfo) => {
      pointerAt = { x: Math.round(e.scenePoint.x), y: Math.round(e.scenePoint.y) };
      if (!pointerFrame) pointerFrame = requestAnimationFrame(showPointer);
    });
    canvas.on('mouse:out', () => {
      pointerAt = null;
      if (!pointerFrame) pointerFrame = requestAnimationFrame(showPointer);
    });
    this.resizeObserver = new ResizeObserver(() => this.onResize());
    this.resizeObserver.observe(area);
  }

  /** Opens the session's design or bare image into the canvas. */
  async open(): Promise<void> {
    const { projectJson } = this.env;
    try {
      if (projectJson) await this.openDesign(projectJson);
      else await this.openImage();
    } catch (err) {
      console.error('editor: could not open the design', err);
      this.env.toast(translate('editor.toast.projectUnreadable'));
    }
    if (this.disposed) return;
    this.ready = true;
    this.ui.setState({ ready: true });
    for (const w of this.readyWaiters.splice(0)) w();
    requestAnimationFrame(() => {
      if (!this.disposed && this.liveReady()) void this.syncCurrentPage();
    });
  }

  /** Told by the series workspace once it has shown a page, failed to, or closed. */
  private seriesShown: (() => void) | null = null;

  /**
   * Settles once the series workspace has drawn a page card, failed to, or
   * closed, or at once while the window is hidden (nothing is drawn then).
   */
  private seriesPageShown(): Promise<void> {
    if (document.visibilityState === 'hidden') return Promise.resolve();
    return new Promise((resolve) => {
      const hidden = () => document.visibilityState === 'hidden' && this.seriesPageDrawn();
      document.addEventListener('visibilitychange', hidden);
      this.seriesShown = () => {
        document.removeEventListener('visibilitychange', hidden);
        resolve();
      };
    });
  }

  /** The series workspace has shown a page, failed to, or closed: the live page may load. */
  seriesPageDrawn(): void {
    const shown = this.seriesShown;
    this.seriesShown = null;
    shown?.();
  }

  whenReady(): Promise<void> {
    return this.ready ? Promise.resolve() : new Promise((resolve) => this.readyWaiters.push(resolve));
  }

  isReady(): boolean {
    return this.ready;
  }

  dispose(): void {
    this.disposed = true;
    this.seriesPageDrawn();
    this.resizeObserver?.disconnect();
    this.resizeObserver = null;
    this.dragLayer?.dispose();
    this.dragLayer = null;
    const canvas = this.canvas;
    this.canvas = null;
    if (canvas) void canvas.dispose();
    this.pages = [];
    this.lastDrawing = null;
    this.keptThumbnail = null;
    this.interactions.length = 0;
    this.changeListeners.clear();
  }

  isDisposed(): boolean {
    return this.disposed;
  }

  private async openDesign(json: string): Promise<void> {
    const doc = parseDesignDocument(json, stemOf(this.env.source.originalPath));
    this.pages = doc.pages.map(editorPage);
    this.embeddedPages = new Set(this.pages.map((p) => p.id));
    const at = doc.pages.findIndex((p) => p.id === doc.activePageId);
    this.meta = {
      id: doc.id,
      title: doc.title,
      kind: doc.kind,
      ...(doc.brandProfileId ? { brandProfileId: doc.brandProfileId } : this.meta.brandProfileId ? { brandProfileId: this.meta.brandProfileId } : {}),
      ...(doc.social ? { social: doc.social } : {}),
      ...(doc.reel ? { reel: doc.reel } : {}),
    };
    const mode: WorkingMode = this.env.initialMode ?? (doc.kind === 'image' ? 'image' : 'design');
    this.ui.setState({ mode });
    this.activeIndex = at >= 0 ? at : 0;
    const page = this.useObjectUrls(this.activeIndex);
    this.liveHistory = copyHistory(page.history);
    this.rebuildFontList();
    if (doc.kind === 'social' || doc.kind === 'presentation') {
      // The series workspace covers the canvas, so its cards are the first pages
      // seen: they draw first and the live page behind loads after them.
      const shown = this.seriesPageShown();
      this.publish();
      this.ui.setState({ seriesOpen: true });
      await this.restore(currentEntry(this.liveHistory)!, shown);
    } else {
      await this.restore(currentEntry(this.liveHistory)!);
    }
    if (this.env.projectPath || this.env.hasCloudProject) this.markSaved();
    this.afterChange();
  }

  private async openImage(): Promise<void> {
    const src = this.env.source;
    this.page = { w: Math.max(1, Math.round(src.previewWidth)), h: Math.max(1, Math.round(src.previewHeight)) };
    const canvas = this.requireCanvas();
    this.muted++;
    try {
      canvas.clear();
      canvas.backgroundColor = '';
      const image = await FabricImage.fromURL(convertFileSrc(src.previewPath), { crossOrigin: 'anonymous' });
      image.set({ left: 0, top: 0, selectable: false, evented: false, pxmKind: 'base' });
      if (image.width !== this.page.w || image.height !== this.page.h) {
        image.set({ scaleX: this.page.w / (image.width || 1), scaleY: this.page.h / (image.height || 1) });
      }
      canvas.add(image);
      this.base = image;
      this.renewClip();
      this.fit();
    } finally {
      this.muted--;
    }
    const snapshot = this.takeSnapshot()!;
    this.liveHistory = singleHistory(snapshot);
    const page = editorPage(createPage(this.page, snapshot.json, translate('common.pageN', { n: 1 })));
    page.history = copyHistory(this.liveHistory);
    this.pages = [page];
    this.activeIndex = 0;
    this.meta = { ...this.meta, kind: 'image', title: stemOf(src.originalPath) };
    this.markSaved();
    this.afterChange();
  }

  requireCanvas(): Canvas {
    if (!this.canvas) throw new Error('the editor has no canvas');
    return this.canvas;
  }

  // ---------------------------------------------------------------- change listeners

  onChange(listener: () => void): () => void {
    this.changeListeners.add(listener);
    return () => void this.changeListeners.delete(listener);
  }

  private announce(): void {
    for (const l of [...this.changeListeners]) {
      try {
        l();
      } catch (err) {
        console.error('editor change listener failed:', err);
      }
    }
  }

  // ---------------------------------------------------------------- saved state

  currentMark(): DesignMark {
    return designMark(this.meta, this.pages, this.activeIndex, this.activeIndex >= 0 ? this.liveHistory : null);
  }

  markSaved(): void {
    this.savedMark = this.currentMark();
  }

  isDirty(): boolean {
    return !sameMark(this.savedMark, this.currentMark());
  }

  // ---------------------------------------------------------------- images as object URLs

  /** Pages whose canvas still carries its images as data URLs, as the document brought them. */
  private embeddedPages = new Set<string>();

  /**
   * Page i with its large images as object URLs. Done when a page first comes
   * into the canvas, not for all pages at opening: a 30-page design of photos
   * would otherwise spend seconds decoding images nobody looks at yet.
   */
  useObjectUrls(i: number): EditorPage {
    const page = this.pages[i];
    if (!page || !this.embeddedPages.has(page.id)) return page;
    this.embeddedPages.delete(page.id);
    const canvas = toObjectUrls(page.canvas);
    const stack = page.history.stack.map((e) => (e.json === page.canvas ? { ...e, json: canvas } : { ...e, json: toObjectUrls(e.json) }));
    this.pages[i] = { ...page, canvas, history: { stack, index: page.history.index } };
    return this.pages[i];
  }

  // ---------------------------------------------------------------- snapshots

  /** The page snapshot of the live canvas, or nothing without a canvas. */
  takeSnapshot(): PageSnapshot | undefined {
    if (!this.canvas) return undefined;
    return { json: toObjectUrls(serialiseCanvas(this.canvas)), doc: { ...this.page }, adjust: { ...this.adjust } };
  }

  /** Restores asked for and not finished; the canvas is not the page's until they are. */
  private restoring = 0;

  /**
   * Loads a page snapshot into the live canvas; restores run one after another.
   * One given `after` starts once it settles, and counts as restoring meanwhile.
   */
  restore(snapshot: PageSnapshot, after?: Promise<void>): Promise<void> {
    this.restoring++;
    const run = this.restoreChain
      .then(() => after)
      .then(() => this.restoreNow(snapshot))
      .finally(() => this.restoring--);
    this.restoreChain = run.catch(() => {});
    return run;
  }

  /** Resolves once every restore asked for so far has finished. */
  async restored(): Promise<void> {
    while (this.restoring > 0) await this.restoreChain;
  }

  private async restoreNow(snapshot: PageSnapshot): Promise<void> {
    const canvas = this.canvas;
    if (!canvas || this.disposed) return;
    this.muted++;
    try {
      this.cancelInteraction('crop');
      try {
        await ensureCanvasFonts(snapshot.json);
      } catch (err) {
        this.env.toast(err instanceof Error ? err.message : String(err));
      }
      await canvas.loadFromJSON(snapshot.json);
      await decodeImages(canvas.getObjects());
      if (this.disposed) return;
      this.page = { w: snapshot.doc.w, h: snapshot.doc.h };
      this.adjust = { ...snapshot.adjust };
      this.base = null;
      for (const o of canvas.getObjects()) {
        if (o.pxmKind === 'base') {
          this.base = isImage(o) ? o : null;
          o.set({ selectable: false, evented: false });
        } else if (o.pxmKind === 'bgfill' || o.pxmKind === 'vignette') {
          o.set({ selectable: false, evented: false });
        } else if (!o.pxmKind) {
          this.prepareUserObject(o);
        }
      }
      if (this.base) applyAdjustFilters(this.base, this.adjust);
      this.restack();
      canvas.discardActiveObject();
      this.renewClip();
      if (!this.userZoomed) this.fit();
      this.drawSafeZones();
      this.ui.setState({ adjust: { ...this.adjust }, autoOn: false });
      canvas.requestRenderAll();
    } finally {
      this.muted--;
    }
    this.publish();
  }

  /** Gives a user object its id, its selection style and its lock state. */
  prepareUserObject(o: FabricObject): void {
    if (!o.pxmId) o.pxmId = newObjectId();
    o.set(SELECTION_STYLE);
    if (o.pxmLocked) o.set({ selectable: false, evented: false });
  }

  /** From the back: colour fill, base image, vignette, then the user's objects; helpers on top. */
  restack(): void {
    const canvas = this.canvas;
    if (!canvas) return;
    const ordered = stackOrder(canvas.getObjects());
    ordered.forEach((o, i) => {
      if (canvas.getObjects().indexOf(o) !== i) canvas.moveObjectTo(o, i);
    });
  }

  renewClip(): void {
    if (!this.canvas) return;
    // No stroke: its width would move the clip half a pixel into the page.
    this.canvas.clipPath = new Rect({ left: 0, top: 0, width: this.page.w, height: this.page.h, strokeWidth: 0, selectable: false, evented: false });
  }

  /**
   * Writes a snapshot, a thumbnail and a copy of the live history into the
   * active page. A `drawing` of this very snapshot (see `drawLiveOnce`) gives
   * the thumbnail without drawing the page again.
   */
  async syncCurrentPage(drawing?: LiveDrawing): Promise<void> {
    await this.restored();
    const i = this.activeIndex;
    if (i < 0 || !this.pages[i]) return;
    const snapshot = this.takeSnapshot();
    if (!snapshot) return;
    const thumbnail = this.capturePageThumbnail(snapshot, drawing);
    this.pages[i] = { ...withSnapshot(this.pages[i], snapshot, this.liveHistory), ...(thumbnail ? { thumbnail } : {}) };
    this.publishPages();
  }

  /** The latest drawing of the live page, so a thumbnail of the same state need not draw it again. */
  private lastDrawing: LiveDrawing | null = null;
  /** The active page's latest thumbnail and the state it shows. */
  private keptThumbnail: { key: string; dataUrl: string } | null = null;

  /**
   * The active page's thumbnail as the live canvas shows it (`snapshot`, when
   * given, is the canvas of this moment). A state already drawn, for the
   * agents' preview or an earlier thumbnail, is not drawn again.
   */
  capturePageThumbnail(snapshot = this.takeSnapshot(), drawing?: LiveDrawing): string | undefined {
    const thumb = this.thumbnailDrawing(snapshot, drawing);
    if (!thumb || typeof thumb.kept === 'string') return thumb?.kept;
    try {
      const dataUrl = encodePageElement(thumb.element).dataUrl;
      this.keptThumbnail = thumb.key === null ? null : { key: thumb.key, dataUrl };
      return dataUrl;
    } catch {
      return undefined;
    }
  }

  /** The same thumbnail, drawn now, its PNG packed off the page's thread. */
  private capturePageThumbnailOffThread(snapshot: PageSnapshot | null | undefined, drawing?: LiveDrawing): string | undefined | Promise<string | undefined> {
    const thumb = this.thumbnailDrawing(snapshot, drawing);
    if (!thumb || typeof thumb.kept === 'string') return thumb?.kept;
    const { key, element } = thumb;
    return encodePagePngOffThread(element).then(
      (dataUrl) => {
        if (key !== null) this.keptThumbnail = { key, dataUrl };
        return dataUrl;
      },
      () => undefined,
    );
  }

  /** What the active page's thumbnail is made from: the one kept for this state, or a drawing of it at thumbnail size. */
  private thumbnailDrawing(snapshot: PageSnapshot | null | undefined, drawing?: LiveDrawing): { kept: string; key: string } | { kept?: undefined; key: string | null; element: HTMLCanvasElement } | null {
    // A stroke or crop in progress changes pixels its snapshot does not show yet.
    const key = snapshot && this.activeIndex >= 0 && !this.interactions.some((it) => it.pending()) ? liveKey(this.activeIndex, snapshot) : null;
    if (key !== null && this.keptThumbnail?.key === key) return { kept: this.keptThumbnail.dataUrl, key };
    const drawn = key === null ? undefined : [drawing, this.lastDrawing].find((d) => d?.key === key)?.element;
    try {
      return { key, element: drawn ? scalePageElement(drawn, this.page, THUMB_SIDE) : drawPageElement(this.requireCanvas(), this.page, THUMB_SIDE) };
    } catch {
      return null;
    }
  }

  /**
   * The live page drawn once at `side` with what identifies it; `isCurrent`
   * tells whether the page still looks like that. Lets one drawing serve a
   * preview and the page thumbnail.
   */
  drawLiveOnce(side: number): LiveDrawing | null {
    const snapshot = this.takeSnapshot();
    if (!snapshot || this.activeIndex < 0) return null;
    this.lastDrawing = { key: liveKey(this.activeIndex, snapshot), element: drawPageElement(this.requireCanvas(), this.page, side) };
    return this.lastDrawing;
  }

  /** Whether a drawing still shows the live page as it is now. */
  isCurrent(drawing: LiveDrawing): boolean {
    const snapshot = this.takeSnapshot();
    return !!snapshot && this.activeIndex >= 0 && !this.restoring && drawing.key === liveKey(this.activeIndex, snapshot);
  }

  /** The live page drawn at identity without helpers, its long side at `side` pixels. */
  renderLive(side: number) {
    return drawPage(this.requireCanvas(), this.page, { longSide: side });
  }

  /** The live page's pixels, drawn the same way. */
  renderLivePixels(side: number): { rgba: Uint8ClampedArray; width: number; height: number } {
    const element = drawPageElement(this.requireCanvas(), this.page, side);
    const data = element.getContext('2d')!.getImageData(0, 0, element.width, element.height);
    return { rgba: data.data, width: element.width, height: element.height };
  }

  // ---------------------------------------------------------------- interactions

  registerInteraction(interaction: Interaction): () => void {
    this.interactions.push(interaction);
    return () => {
      const at = this.interactions.indexOf(interaction);
      if (at >= 0) this.interactions.splice(at, 1);
    };
  }

  cancelInteraction(name: string): boolean {
    const it = this.interactions.find((i) => i.name === name && i.pending());
    if (!it) return false;
    it.cancel();
    return true;
  }

  drafting(): boolean {
    return this.interactions.some((i) => (i.name === 'crop' || i.name === 'pen') && i.pending());
  }

  /** Ends every unfinished tool interaction and clears the selection. */
  settle(): void {
    for (const it of this.interactions) if (it.pending()) it.settle();
    const canvas = this.canvas;
    if (!canvas) return;
    this.endTextEditing();
    canvas.discardActiveObject();
    canvas.requestRenderAll();
  }

  endTextEditing(): void {
    const active = this.canvas?.getActiveObject() as (FabricObject & { isEditing?: boolean; exitEditing?: () => void }) | undefined;
    if (active?.isEditing) active.exitEditing?.();
  }

  liveReady(): boolean {
    return !this.switching && this.exportDepth === 0 && this.muted === 0 && this.restoring === 0 && this.activeIndex >= 0 && this.activeIndex < this.pages.length;
  }

  // ---------------------------------------------------------------- history

  private onObjectChanged(target: FabricObject): void {
    if (target.pxmKind || this.muted > 0) return;
    this.publishLayers();
    this.pushHistory();
  }

  private onObjectModified(target: FabricObject | undefined): void {
    if (!target || target.pxmKind) return;
    if (this.objectModifiedHook?.(target)) return;
    this.publishLayers();
    this.publishSelection();
    this.pushHistory();
  }

  /** Lets a tool take an object's modification (the crop frame, an Alt-drag copy). */
  objectModifiedHook: ((target: FabricObject) => boolean) | null = null;

  withMuted<T>(fn: () => T): T {
    this.muted++;
    try {
      return fn();
    } finally {
      this.muted--;
    }
  }

  /** Records a finished user action; nothing while muted, while a crop is open or when nothing changed. */
  pushHistory(label?: string): void {
    if (this.muted > 0 || this.restoring > 0 || this.activeIndex < 0 || this.interactions.some((i) => i.name === 'crop' && i.pending())) return;
    const snapshot = this.takeSnapshot();
    if (!snapshot) return;
    if (label) snapshot.label = label;
    const next = pushEntry(this.liveHistory, snapshot);
    if (!next) return;
    this.liveHistory = next;
    const page = this.pages[this.activeIndex];
    this.pages[this.activeIndex] = { ...withSnapshot(page, snapshot, next), ...(page.thumbnail ? { thumbnail: page.thumbnail } : {}) };
    this.publishHistory();
    this.announce();
  }

  /** Appends a change made to a page that is not live; reloads it when it is the active one. */
  async appendToPage(index: number, canvasJson: string, label: string): Promise<void> {
    const page = this.useObjectUrls(index);
    if (!page) return;
    const snapshot: PageSnapshot = { json: toObjectUrls(canvasJson), doc: { ...page.doc }, adjust: { ...page.adjust }, label };
    const history = appendEntry(page.history, snapshot);
    const { thumbnail: _dropped, ...rest } = withSnapshot(page, snapshot, history);
    this.pages[index] = rest;
    if (index === this.activeIndex) {
      this.liveHistory = copyHistory(history);
      await this.restore(snapshot);
    }
    this.publishPages();
    this.publishHistory();
    this.announce();
  }

  /** Undo in its order of precedence: unfinished interactions first, then the design, then the page. */
  undo(): void {
    for (const name of ['pen', 'lasso', 'marquee', 'subject', 'crop']) {
      if (this.cancelInteraction(name)) return;
    }
    if (this.designBusy) {
      this.designQueued = 'undo';
      return;
    }
    if (this.designUndo.canUndo(this.currentMark())) {
      void this.designStep('undo');
      return;
    }
    void this.moveHistory(this.liveHistory.index - 1);
  }

  redo(): void {
    if (this.designBusy) {
      this.designQueued = 'redo';
      return;
    }
    if (this.designUndo.canRedo(this.currentMark())) {
      void this.designStep('redo');
      return;
    }
    void this.moveHistory(this.liveHistory.index + 1);
  }

  async moveHistory(index: number): Promise<void> {
    if (!canMoveTo(this.liveHistory, index)) return;
    this.liveHistory = { stack: this.liveHistory.stack, index };
    const entry = this.liveHistory.stack[index];
    const page = this.pages[this.activeIndex];
    if (page) this.pages[this.activeIndex] = { ...withSnapshot(page, entry, this.liveHistory), ...(page.thumbnail ? { thumbnail: page.thumbnail } : {}) };
    this.publishHistory();
    await this.restore(entry);
    this.announce();
  }

  // ---------------------------------------------------------------- design-level undo

  /** Applies a whole document as one step that a design-level undo takes back. */
  async commit(doc: DesignDocument, label: string, focusPageId?: string): Promise<void> {
    if (!Array.isArray(doc.pages) || doc.pages.length === 0) throw new Error('A design needs at least one page.');
    this.settle();
    await this.syncCurrentPage();
    const before = snapshotDesign(this.pages, this.activeIndex, this.meta);
    const previousId = this.pages[this.activeIndex]?.id;
    const incoming = { ...doc, pages: doc.pages.map((p) => ({ ...p, canvas: toObjectUrls(p.canvas) })) };
    const merged = mergeCommittedPages(this.pages, incoming, label);
    this.meta = mergeCommittedMeta(this.meta, incoming);
    this.pages = merged.pages;
    const show = commitFocusIndex(this.pages, merged.changedIds, focusPageId, previousId);
    await this.loadPage(show);
    this.afterChange();
    this.refreshThumbnails();
    const after = snapshotDesign(this.pages, this.activeIndex, this.meta);
    this.designUndo.record({ label, before, after, afterMark: this.currentMark() });
    this.announce();
    let text = label.replace(/^AI · /, 'AI: ');
    if (merged.addedCount > 0) {
      const n = merged.addedCount;
      text += ` · ${n === 1 ? translate('editor.agent.newPageOne', { n }) : translate('editor.agent.newPageMany', { n })}`;
    }
    this.env.toast(text);
  }

  /**
   * Undo or redo for agents: unfinished interactions end, then a design-level
   * step when one is available, else one step of the live history. Answers the
   * label of the step undone or redone, or null when there was none.
   */
  async stepFor(kind: 'undo' | 'redo'): Promise<string | null> {
    this.settle();
    const mark = this.currentMark();
    if (this.designBusy || (kind === 'undo' ? this.designUndo.canUndo(mark) : this.designUndo.canRedo(mark))) {
      await this.designIdle();
      const label = await this.designStep(kind);
      if (label !== undefined) return label;
    }
    const history = this.liveHistory;
    const to = kind === 'undo' ? history.index - 1 : history.index + 1;
    if (!canMoveTo(history, to)) return null;
    const label = (kind === 'undo' ? history.stack[history.index] : history.stack[to]).label;
    await this.moveHistory(to);
    await this.syncCurrentPage();
    return translate(label || 'editor.history.change');
  }

  /** Resolves once no design-level step runs. */
  private async designIdle(): Promise<void> {
    while (this.designBusy) await new Promise((r) => setTimeout(r, 10));
  }

  canDesignUndo(): boolean {
    return this.designUndo.canUndo(this.currentMark());
  }

  private async designStep(kind: 'undo' | 'redo'): Promise<string | undefined> {
    this.designBusy = true;
    try {
      if (kind === 'undo') {
        if (!this.designUndo.canUndo(this.currentMark())) return undefined;
        const entry = this.designUndo.takeUndo()!;
        await this.restoreDesign(entry.before);
        this.designUndo.undid(entry, this.currentMark());
        return entry.label;
      }
      if (!this.designUndo.canRedo(this.currentMark())) return undefined;
      const entry = this.designUndo.takeRedo()!;
      await this.restoreDesign(entry.after);
      this.designUndo.redid(entry, this.currentMark());
      return entry.label;
    } finally {
      this.designBusy = false;
      const queued = this.designQueued;
      this.designQueued = null;
      if (queued === 'undo') this.undo();
      else if (queued === 'redo') this.redo();
    }
  }

  private async restoreDesign(snapshot: DesignSnapshot): Promise<void> {
    this.settle();
    const copy = snapshotDesign(snapshot.pages, snapshot.activeIndex, snapshot.meta);
    this.pages = copy.pages;
    this.meta = copy.meta;
    await this.loadPage(Math.min(Math.max(0, copy.activeIndex), this.pages.length - 1));
    this.afterChange();
    this.refreshThumbnails();
    this.announce();
  }

  // ---------------------------------------------------------------- pages

  /** Loads page i into the canvas without saving the current one. */
  private async loadPage(i: number): Promise<void> {
    this.activeIndex = i;
    const page = this.useObjectUrls(i);
    this.liveHistory = page.history.stack.length > 0 ? copyHistory(page.history) : singleHistory(snapshotOfPage(page));
    this.liveHistory.index = Math.min(Math.max(0, this.liveHistory.index), this.liveHistory.stack.length - 1);
    await this.restore(currentEntry(this.liveHistory)!);
  }

  /** Makes page i active; its last stored canvas is loaded. */
  async switchPage(i: number, options: { save?: boolean } = {}): Promise<void> {
    const save = options.save !== false;
    if (this.switching || i < 0 || i >= this.pages.length) return;
    if (i === this.activeIndex && save) return;
    this.switching = true;
    try {
      if (save && this.activeIndex >= 0) {
        this.settle();
        await this.syncCurrentPage();
      }
      const page = this.useObjectUrls(i);
      this.activeIndex = i;
      this.liveHistory = page.history.stack.length > 0 ? copyHistory(page.history) : singleHistory(snapshotOfPage(page));
      this.liveHistory.index = Math.min(Math.max(0, this.liveHistory.index), this.liveHistory.stack.length - 1);
      this.userZoomed = false;
      await this.restore(snapshotOfPage(page));
      this.fit();
    } finally {
      this.switching = false;
    }
    this.publish();
  }

  setActivePageIndex(i: number): void {
    void this.switchPage(i);
  }

  /** Kind promotion, the page list and the panels. */
  afterChange(): void {
    if (this.pages.length > 1 && this.meta.kind === 'image') this.meta = { ...this.meta, kind: 'social' };
    this.publish();
  }

  private async beginPageOperation(): Promise<void> {
    this.settle();
    await this.syncCurrentPage();
  }

  async addBlankPage(): Promise<void> {
    await this.beginPageOperation();
    const page = blankPage(this.page);
    this.pages.splice(this.activeIndex + 1, 0, page);
    await this.loadPage(this.activeIndex + 1);
    this.afterChange();
    this.announce();
  }

  async duplicatePageAt(i: number): Promise<void> {
    await this.beginPageOperation();
    const source = this.pages[i];
    if (!source) return;
    this.pages.splice(i + 1, 0, duplicatePage(source, i));
    await this.loadPage(i + 1);
    this.afterChange();
    this.env.toast(translate('editor.toast.pageDuplicated'));
    this.announce();
  }

  async deletePageAt(i: number): Promise<void> {
    if (this.pages.length <= 1) return;
    const wasActive = i === this.activeIndex;
    if (!wasActive) await this.beginPageOperation();
    else this.settle();
    const change = deletePage(this.pages, this.activeIndex, i);
    if (!change) return;
    this.pages = change.pages;
    if (wasActive) await this.loadPage(change.activeIndex);
    else this.activeIndex = change.activeIndex;
    this.afterChange();
    this.announce();
  }

  async movePageBy(i: number, by: -1 | 1): Promise<void> {
    await this.beginPageOperation();
    const change = movePage(this.pages, this.activeIndex, i, by);
    if (!change) return;
    this.pages = change.pages;
    this.activeIndex = change.activeIndex;
    this.afterChange();
    this.announce();
  }

  async createFormatVariants(chosen: ReadonlySet<string>): Promise<void> {
    await this.beginPageOperation();
    const source = this.pages[this.activeIndex];
    const fresh = formatVariantPages(source, chosen);
    if (fresh.length === 0) {
      this.env.toast(translate('editor.toast.chooseOtherFormat'));
      return;
    }
    this.pages.splice(this.activeIndex + 1, 0, ...fresh);
    await this.loadPage(this.activeIndex + 1);
    this.afterChange();
    this.refreshThumbnails();
    const n = fresh.length;
    this.env.toast(n === 1 ? translate('editor.toast.variantsCreatedOne', { n }) : translate('editor.toast.variantsCreatedMany', { n }));
    this.announce();
  }

  /** Replaces the page list with one page per slide of the text, each made from a page of the design in turn. */
  async fillPagesFromText(text: string): Promise<boolean> {
    const slides = splitSlides(text);
    if (slides.length === 0) return false;
    const active = this.canvas?.getActiveObject();
    const selectedText = active && isTextType(active) ? (active as unknown as { text: string }).text : undefined;
    await this.beginPageOperation();
    const templates = this.pages.map(storedPage);
    const fresh: EditorPage[] = [];
    for (let k = 0; k < slides.length; k++) {
      const template = templates[k % templates.length];
      const canvas = fillCanvasWithSlide(template.canvas, slides[k], selectedText);
      if (canvas === null) {
        this.env.toast(translate('editor.toast.bulkNeedsText'));
        return false;
      }
      const page: DesignPage = { ...createPage(template.doc, canvas, slidePageName(slides[k], k + 1)), adjust: { ...template.adjust } };
      fresh.push(editorPage(page));
    }
    this.pages = fresh;
    await this.loadPage(0);
    this.afterChange();
    this.refreshThumbnails();
    this.env.toast(translate('editor.toast.pagesCreated', { n: fresh.length }));
    this.announce();
    return true;
  }

  renamePage(i: number, name: string): void {
    const page = this.pages[i];
    if (!page) return;
    const next = name.trim() || translate('common.pageN', { n: i + 1 });
    if (next === page.name) return;
    this.pages[i] = { ...page, name: next };
    this.publishPages();
    this.announce();
  }

  setTitle(title: string): void {
    const t = title.trim();
    if (!t || t === this.meta.title) return;
    this.meta = { ...this.meta, title: t };
    this.publish();
    this.announce();
  }

  // ---------------------------------------------------------------- documents

  /**
   * The session's document; with `full` the active page is first taken fresh
   * from the canvas and stored with a new thumbnail. `thumbnail: false` draws
   * none and stores nothing: the fresh page keeps its thumbnail only while it
   * still shows the stored canvas.
   */
  captureDocument(options: { full?: boolean; thumbnail?: boolean } = {}): DesignDocument | null {
    const captured = this.capture(options, false);
    return captured && captured.document;
  }

  /**
   * The same document (taken now, as `captureDocument({ full })` takes it) with
   * the active page's new thumbnail packed off the page's thread.
   */
  async captureDocumentOffThread(options: { full?: boolean } = {}): Promise<DesignDocument | null> {
    const captured = this.capture(options, true);
    if (!captured) return null;
    const { document, thumbnail } = captured;
    if (!thumbnail) return document;
    const at = this.activeIndex;
    const stored = this.pages[at];
    const dataUrl = await thumbnail;
    // One that could not be made leaves the last one, as a thumbnail drawn at once does.
    if (!dataUrl) return document;
    const page = document.pages.find((p) => p.id === stored.id);
    if (page) page.thumbnail = dataUrl;
    // The session's page takes it too, while it is still the page captured.
    if (this.pages[at] === stored) this.pages[at] = { ...stored, thumbnail: dataUrl };
    return document;
  }

  private capture(options: { full?: boolean; thumbnail?: boolean }, offThread: boolean): { document: DesignDocument; thumbnail: Promise<string | undefined> | null } | null {
    if (this.pages.length === 0) return null;
    let pages = this.pages;
    let pending: Promise<string | undefined> | null = null;
    // While a restore runs the canvas is not the active page's yet; its stored record is the truth.
    if (options.full && this.activeIndex >= 0 && this.canvas && this.restoring === 0) {
      const snapshot = this.takeSnapshot();
      const page = this.pages[this.activeIndex];
      if (snapshot && page) {
        const fresh: EditorPage = { ...page, canvas: snapshot.json, doc: { ...snapshot.doc }, adjust: { ...snapshot.adjust } };
        if (options.thumbnail === false) {
          const same = fresh.canvas === page.canvas && fresh.doc.w === page.doc.w && fresh.doc.h === page.doc.h && JSON.stringify(fresh.adjust) === JSON.stringify(page.adjust);
          if (!same) delete fresh.thumbnail;
          pages = this.pages.map((p, i) => (i === this.activeIndex ? fresh : p));
        } else {
          const made = offThread ? this.capturePageThumbnailOffThread(snapshot) : this.capturePageThumbnail(snapshot);
          // Until a thumbnail packed elsewhere arrives, the page keeps its last one.
          if (made instanceof Promise) pending = made;
          const thumbnail = made instanceof Promise ? undefined : made;
          this.pages[this.activeIndex] = { ...fresh, ...(thumbnail ? { thumbnail } : {}) };
          pages = this.pages;
        }
      }
    }
    const activeId = this.activeIndex >= 0 ? pages[this.activeIndex]?.id : pages[0]?.id;
    return { document: this.documentOf(pages, activeId), thumbnail: pending };
  }

  private documentOf(pages: EditorPage[], activeId: string | undefined): DesignDocument {
    return {
      v: 2,
      id: this.meta.id,
      title: this.meta.title,
      kind: this.meta.kind,
      ...(this.meta.brandProfileId ? { brandProfileId: this.meta.brandProfileId } : {}),
      pages: pages.map(storedPage),
      activePageId: activeId ?? '',
      ...(this.meta.social ? { social: structuredClone(this.meta.social) } : {}),
      ...(this.meta.reel ? { reel: structuredClone(this.meta.reel) } : {}),
    };
  }

  setSocial(social: DesignDocument['social'] | null): void {
    const { social: _old, ...rest } = this.meta;
    const empty = !social || (!social.caption && (!social.hashtags || social.hashtags.length === 0) && Object.keys(social).length <= 2);
    this.meta = empty ? rest : { ...rest, social };
    this.announce();
  }

  // ---------------------------------------------------------------- thumbnails

  /** Fills missing thumbnails one page at a time with off-screen renders; one fill runs at a time. */
  refreshThumbnails(): Promise<void> {
    if (this.thumbFill) return this.thumbFill;
    const run = async () => {
      this.ui.setState({ overviewBuilding: true });
      try {
        for (;;) {
          const page = this.pages.find((p) => !p.thumbnail);
          if (!page || this.disposed) break;
          try {
            const image = await renderStoredPage(page.canvas, page.doc, { box: THUMB_BOX, preview: true });
            const at = this.pages.indexOf(page);
            if (at >= 0) this.pages[at] = { ...page, thumbnail: image.dataUrl };
            else continue;
          } catch {
            // A page that cannot be drawn is left without one; the next is tried.
            const at = this.pages.indexOf(page);
            if (at >= 0) this.pages[at] = { ...page, thumbnail: '' };
          }
          this.publishPages();
        }
      } finally {
        // Pages that failed keep no thumbnail rather than an empty one.
        this.pages = this.pages.map((p) => (p.thumbnail === '' ? (({ thumbnail: _t, ...rest }) => rest)(p) : p));
        this.thumbFill = null;
        this.ui.setState({ overviewBuilding: false });
        this.publishPages();
      }
    };
    this.thumbFill = run();
    return this.thumbFill;
  }

  // ---------------------------------------------------------------- the export loop

  /** The export loop running now and those waiting; loops run one after another. */
  private exportChain: Promise<unknown> = Promise.resolve();

  /**
   * Visits pages for an export: the active page is synchronised first, each
   * page is loaded in turn, and the active page comes back with its history
   * at the end, also after a failure. A loop asked for while another runs
   * waits for it (both would load their pages into the one live canvas); an
   * aborted `signal` stops the loop before its next page.
   */
  exportLoop<T>(indices: readonly number[], step: (index: number, position: number) => Promise<T>, signal?: AbortSignal): Promise<T[]> {
    const run = this.exportChain.then(() => this.exportLoopNow(indices, step, signal));
    this.exportChain = run.catch(() => {});
    return run;
  }

  private async exportLoopNow<T>(indices: readonly number[], step: (index: number, position: number) => Promise<T>, signal?: AbortSignal): Promise<T[]> {
    signal?.throwIfAborted();
    const keptIndex = this.activeIndex;
    this.settle();
    await this.syncCurrentPage();
    const keptHistory = copyHistory(this.liveHistory);
    this.exportDepth++;
    const results: T[] = [];
    try {
      for (let k = 0; k < indices.length; k++) {
        signal?.throwIfAborted();
        const i = indices[k];
        if (i !== this.activeIndex) {
          this.activeIndex = i;
          await this.restore(snapshotOfPage(this.useObjectUrls(i)));
        }
        results.push(await step(i, k));
      }
    } finally {
      if (this.activeIndex !== keptIndex && this.pages[keptIndex]) {
        this.activeIndex = keptIndex;
        await this.restore(snapshotOfPage(this.pages[keptIndex])).catch(() => {});
      }
      this.liveHistory = keptHistory;
      this.exportDepth--;
      this.publish();
    }
    return results;
  }

  /**
   * Every page rendered at its document size (at most 4096 px); thumbnails refreshed on the way.
   * An aborted `signal` stops the drawing before the next page.
   */
  async renderAllPages(side: (page: PageSize) => number, busy: boolean, signal?: AbortSignal): Promise<RenderedPageImage[]> {
    const indices = this.pages.map((_, i) => i);
    const total = indices.length;
    // Each page's PNG is packed in workers while the next pages are drawn; at
    // most a few wait at once, each holding a copy of its pixels.
    const packing: Promise<string>[] = [];
    try {
      const drawn = await this.exportLoop(
        indices,
        async (i, k) => {
          if (k >= PAGE_PNGS_AHEAD) await packing[k - PAGE_PNGS_AHEAD];
          if (busy) this.env.setBusy(translate('editor.busy.buildingPage', { n: k + 1, total }));
          const page = this.pages[i];
          // Drawn once: the picture and the thumbnail both come from this drawing.
          const element = this.drawLiveOnce(side(this.page))?.element ?? drawPageElement(this.requireCanvas(), this.page, side(this.page));
          const png = encodePagePngOffThread(element);
          png.catch(() => {});
          packing.push(png);
          const thumbnail = this.capturePageThumbnail();
          if (thumbnail) this.pages[i] = { ...this.pages[i], thumbnail };
          return { pageId: page.id, width: this.page.w, height: this.page.h, name: pageDisplayName(page, i) };
        },
        signal,
      );
      const urls = await Promise.all(packing);
      return drawn.map((facts, k) => ({ ...facts, dataUrl: urls[k] }));
    } finally {
      if (busy) this.env.setBusy(null);
    }
  }

  // ---------------------------------------------------------------- view

  areaSize(): { width: number; height: number } {
    return { width: this.area?.clientWidth || 1, height: this.area?.clientHeight || 1 };
  }

  setView(view: View, userZoomed: boolean): void {
    const canvas = this.canvas;
    if (!canvas) return;
    this.view = view;
    this.userZoomed = userZoomed;
    canvas.setViewportTransform([view.zoom, 0, 0, view.zoom, view.x, view.y]);
    this.redrawGuides();
    this.ui.setState({ zoom: view.zoom, userZoomed });
  }

  fit(): void {
    if (!this.canvas) return;
    this.setView(fitView(this.page, this.areaSize()), false);
  }

  zoom100(): void {
    this.setView(actualSize(this.page, this.areaSize()), true);
  }

  zoomBy(factor: number, at?: { x: number; y: number }): void {
    const area = this.areaSize();
    const point = at ?? { x: area.width / 2, y: area.height / 2 };
    this.setView(zoomAt(this.view, factor, point), true);
  }

  pan(dx: number, dy: number): void {
    this.setView(panBy(this.view, dx, dy, this.page, this.areaSize()), this.userZoomed);
  }

  toggleZoomReadout(): void {
    if (this.userZoomed) this.fit();
    else this.zoom100();
  }

  private onResize(): void {
    const canvas = this.canvas;
    if (!canvas || !this.area) return;
    const { width, height } = this.areaSize();
    canvas.setDimensions({ width, height });
    if (this.userZoomed) this.setView(clampPan(this.view, this.page, { width, height }), true);
    else this.fit();
  }

  // ---------------------------------------------------------------- helpers on the canvas

  /** Adds an editor helper: never stored, never exported, never a history entry. */
  addHelper(o: FabricObject, kind: 'selui' | 'penui' | 'cropui' | 'safeui'): FabricObject {
    o.set({ pxmKind: kind, excludeFromExport: true, selectable: false, evented: false, objectCaching: false });
    this.withMuted(() => this.canvas?.add(o));
    return o;
  }

  removeHelper(o: FabricObject | null | undefined): void {
    if (o) this.withMuted(() => this.canvas?.remove(o));
  }

  private guideSpec: { x: number | null; y: number | null } = { x: null, y: null };

  showGuides(x: number | null, y: number | null): void {
    if (x === this.guideSpec.x && y === this.guideSpec.y) return;
    this.guideSpec = { x, y };
    this.redrawGuides();
  }

  /** The two guide lines are made once and moved; they join the canvas only while shown. */
  private redrawGuides(): void {
    const canvas = this.canvas;
    if (!canvas) return;
    const { x, y } = this.guideSpec;
    const z = this.view.zoom || 1;
    const style = { stroke: GUIDE_COLOR, strokeWidth: 1 / z, strokeDashArray: [4 / z, 3 / z] };
    if (this.guides.length === 0) {
      this.guides = [new Line([0, 0, 0, 0], style), new Line([0, 0, 0, 0], style)];
      for (const g of this.guides) g.set({ pxmKind: 'penui', excludeFromExport: true, selectable: false, evented: false, objectCaching: false });
    }
    const place = (guide: FabricObject, show: boolean, points: [number, number, number, number]) => {
      const on = canvas.getObjects().includes(guide);
      if (!show) {
        if (on) this.removeHelper(guide);
        return;
      }
      (guide as Line).set({ x1: points[0], y1: points[1], x2: points[2], y2: points[3], ...style });
      guide.setCoords();
      if (!on) this.withMuted(() => canvas.add(guide));
    };
    place(this.guides[0], x !== null, [x ?? 0, 0, x ?? 0, this.page.h]);
    place(this.guides[1], y !== null, [0, y ?? 0, this.page.w, y ?? 0]);
    canvas.requestRenderAll();
  }

  setSafeZones(on: boolean): void {
    this.ui.setState({ safeZones: on });
    this.drawSafeZones();
  }

  drawSafeZones(): void {
    for (const o of this.safeObjects) this.removeHelper(o);
    this.safeObjects = [];
    if (!this.ui.getState().safeZones) return;
    const zone = safeZone(this.page, this.meta.kind === 'presentation');
    if (!zone) return;
    for (const r of zone.rects) {
      this.safeObjects.push(
        this.addHelper(
          new Rect({
            left: r.left,
            top: r.top,
            width: r.width,
            height: r.height,
            fill: r.fill ?? 'transparent',
            stroke: r.stroke,
            strokeWidth: r.strokeWidth ?? 0,
            strokeDashArray: r.strokeDashArray,
            strokeUniform: true,
          }),
          'safeui',
        ),
      );
    }
    this.canvas?.requestRenderAll();
  }

  // ---------------------------------------------------------------- tools and modes

  selectTool(tool: ToolId): void {
    const state = this.ui.getState();
    this.endTextEditing();
    const keepCrop = tool === 'move' || tool === 'crop';
    for (const it of this.interactions) {
      if (!it.pending()) continue;
      if (it.name === 'crop' && keepCrop) continue;
      if (it.name === 'crop') it.cancel();
      else it.settle();
    }
    const mode = MODE_OF_TOOL[tool] ?? state.mode;
    this.ui.setState({ tool, mode });
    this.toolChanged?.(tool);
  }

  toolChanged: ((tool: ToolId) => void) | null = null;

  setMode(mode: WorkingMode): void {
    const { tool } = this.ui.getState();
    const next = TOOLS_BY_MODE[mode].includes(tool) ? tool : 'move';
    this.ui.setState({ mode, tab: 'design' });
    if (next !== tool) this.selectTool(next);
  }

  // ---------------------------------------------------------------- colours and fonts

  private readRecentColors(): string[] {
    const stored = readJson(pageStorage(), RECENT_COLORS_KEY);
    return Array.isArray(stored) ? stored.filter((c): c is string => typeof c === 'string').slice(0, 8) : [];
  }

  setForeground(color: string): void {
    const recent = addRecentColor(this.ui.getState().recentColors, color);
    writeQuietly(pageStorage(), RECENT_COLORS_KEY, JSON.stringify(recent));
    this.ui.setState((s) => ({ options: { ...s.options, foreground: color }, recentColors: recent }));
  }

  rebuildFontList(families: readonly string[] = this.installedFonts): void {
    const profile = profileById(this.meta.brandProfileId);
    const list = fontMenu(profile, families);
    this.ui.setState((s) => ({ fontList: list, options: { ...s.options, font: profile?.headingFont || list[0] || DEFAULT_FONT } }));
  }

  // ---------------------------------------------------------------- UI state

  publish(): void {
    this.publishPages();
    this.publishHistory();
    this.publishLayers();
    this.publishSelection();
    const fill = this.canvas?.getObjects().find((o) => o.pxmKind === 'bgfill');
    this.ui.setState({
      title: this.meta.title,
      kind: this.meta.kind,
      brandProfileId: this.meta.brandProfileId ?? null,
      hasBase: !!this.base,
      hasFill: !!fill,
      fillColor: typeof fill?.fill === 'string' ? fill.fill : null,
      exporting: this.exporting,
      drafting: this.drafting(),
    });
  }

  /** Panels whose updates wait while held, each shown once at the release. */
  private panelsHeld = 0;
  private panelsDue = new Set<'pages' | 'history' | 'layers' | 'selection'>();

  /**
   * Holds the pages, history, layers and selection panels until the returned
   * release: a run of changes (an agent's commands) is shown in one update
   * instead of one per change.
   */
  holdPanels(): () => void {
    this.panelsHeld++;
    let released = false;
    return () => {
      if (released) return;
      released = true;
      if (--this.panelsHeld > 0) return;
      const due = this.panelsDue;
      this.panelsDue = new Set();
      if (due.has('pages')) this.publishPages();
      if (due.has('history')) this.publishHistory();
      // The selection's update shows the layers too.
      if (due.has('selection')) this.publishSelection();
      else if (due.has('layers')) this.publishLayers();
    };
  }

  private panelHeld(panel: 'pages' | 'history' | 'layers' | 'selection'): boolean {
    if (this.panelsHeld === 0) return false;
    this.panelsDue.add(panel);
    return true;
  }

  publishPages(): void {
    if (this.panelHeld('pages')) return;
    this.ui.setState({
      pages: this.pages.map((p) => ({ id: p.id, name: p.name, w: p.doc.w, h: p.doc.h, ...(p.thumbnail ? { thumbnail: p.thumbnail } : {}) })),
      activeIndex: this.activeIndex,
    });
  }

  publishHistory(): void {
    if (this.panelHeld('history')) return;
    this.ui.setState({
      historyLabels: this.liveHistory.stack.map((e) => e.label ?? ''),
      historyIndex: this.liveHistory.index,
    });
  }

  userObjects(): FabricObject[] {
    return this.canvas?.getObjects().filter((o) => !o.pxmKind) ?? [];
  }

  publishLayers(): void {
    if (this.panelHeld('layers')) return;
    const canvas = this.canvas;
    if (!canvas) return;
    const active = new Set(canvas.getActiveObjects());
    const rows: LayerRow[] = this.userObjects()
      .reverse()
      .map((o) => ({ id: o.pxmId ?? '', label: layerLabel(o as never), visible: o.visible !== false, locked: !!o.pxmLocked, selected: active.has(o) }));
    const outgrown = this.userObjects()
      .filter((o) => {
        const original = o.pxmOriginalTextArea as OriginalTextArea | undefined;
        if (!original || !isTextType(o)) return false;
        const b = o.getBoundingRect();
        return outgrowsOriginalArea((o as unknown as { text: string }).text, { left: b.left, top: b.top, width: b.width, height: b.height }, original);
      })
      .map((o) => o.pxmId ?? '');
    this.ui.setState({ layers: rows, outgrownTexts: outgrown });
  }

  publishSelection(): void {
    if (this.panelHeld('selection')) return;
    const canvas = this.canvas;
    const active = canvas?.getActiveObject();
    // The editor's own objects (the crop frame) have no properties to show.
    if (!canvas || !active || active.pxmKind) {
      this.ui.setState({ selection: null });
      this.publishLayers();
      return;
    }
    const multiple = active instanceof ActiveSelection;
    const box = active.getBoundingRect();
    const shadow = active.shadow as { blur?: number } | null;
    const info: SelectionInfo = {
      id: active.pxmId ?? '',
      type: active.type.toLowerCase(),
      multiple,
      count: multiple ? (active as ActiveSelection).size() : 1,
      left: Math.round(box.left),
      top: Math.round(box.top),
      width: Math.round(active.getScaledWidth()),
      height: Math.round(active.getScaledHeight()),
      angle: Math.round(active.angle ?? 0),
      opacity: Math.round((active.opacity ?? 1) * 100),
      blend: active.globalCompositeOperation ?? 'source-over',
      flipX: !!active.flipX,
      flipY: !!active.flipY,
      shadow: { on: !!shadow, blur: shadow?.blur ?? 10 },
      outline: { on: !!active.stroke && (active.strokeWidth ?? 0) > 0 && !isPathLike(active), color: typeof active.stroke === 'string' ? active.stroke : '#ffffff', width: active.strokeWidth ?? 3 },
    };
    if (isTextType(active)) {
      const t = active as unknown as Record<string, unknown>;
      info.text = {
        fontFamily: String(t.fontFamily ?? ''),
        fill: typeof t.fill === 'string' ? t.fill : '#000000',
        fontSize: Number(t.fontSize ?? 16),
        fontWeight: Number(t.fontWeight ?? 400) || 400,
        textAlign: String(t.textAlign ?? 'left'),
        lineHeight: Number(t.lineHeight ?? 1.16),
        charSpacing: Number(t.charSpacing ?? 0),
        background: typeof t.textBackgroundColor === 'string' && t.textBackgroundColor ? t.textBackgroundColor : null,
      };
    }
    if (isPathLike(active)) {
      info.path = {
        stroke: typeof active.stroke === 'string' ? active.stroke : '#000000',
        strokeWidth: active.strokeWidth ?? 1,
        fill: typeof active.fill === 'string' && active.fill && active.fill !== 'rgba(0,0,0,0)' ? active.fill : null,
      };
    }
    this.ui.setState({ selection: info });
    this.publishLayers();
  }

  /** Every canvas text the session holds: pages and every history entry. */
  heldTexts(): string[] {
    const texts = this.pages.flatMap((p) => [p.canvas, ...p.history.stack.map((e) => e.json)]);
    for (const e of this.liveHistory.stack) texts.push(e.json);
    return texts;
  }

  objectById(id: string): FabricObject | undefined {
    return this.canvas?.getObjects().find((o) => o.pxmId === id);
  }

  async cloneObject(o: FabricObject): Promise<FabricObject> {
    const copy = (await o.clone()) as FabricObject;
    copy.pxmId = newObjectId();
    this.prepareUserObject(copy);
    return copy;
  }

  async enliven(json: Record<string, unknown>[]): Promise<FabricObject[]> {
    return (await util.enlivenObjects(json)) as FabricObject[];
  }
}

function isPathLike(o: FabricObject): boolean {
  return o.type.toLowerCase() === 'path';
}
