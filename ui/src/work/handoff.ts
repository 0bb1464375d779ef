// The carousel work's hand-offs: Fine-tune (the work as a design in the
// editor), the editor's text and order changes brought back, Done (finished
// pages for the finish flow) and keeping a finished carousel as a design.
import {
  buildCarouselPages,
  buildInputKey,
  buildSpecFromWork,
  type CarouselLogo,
  type ProfileLike,
  type TemplateLike,
} from '../carousel/build';
import { documentFromSeeds, pageContent, workCarouselTitle, workLinkKeys, type WorkEditorLink, type WorkPageLink } from '../carousel/design';
import { pageTexts } from '../carousel/templates';
import { editPageText, effectivePages, joinPages, livePageIndices, newCarousel, type CarouselWork } from '../carousel/work';
import { errText } from '../errors';
import type { ImportedImage } from '../ipc/types';
import { translate } from '../i18n';
import { finishCachePrune, path as shellPath, savePngAtPath } from '../ipc';
import {
  announceProjectsChanged,
  flushSeriesText,
  parseDesignDocument,
  projectSaveQueue,
  type DesignDocument,
  type SaveResult,
  type StorageTarget,
} from '../project';
import { finishTopic, normalizeSocialPost, type SocialPost } from '../publishing/post';
import { useStore, type AppState, type FinishRequest } from '../store';
import { makeReelFromCarousel } from '../reel/open';
import { currentWorkLink, setWorkLink } from '../store/workLink';

export const FINISH_SIDE = 2160;
export const RENDER_LIMIT_MS = 20_000;
export const THUMBNAIL_SIDE = 320;
export const FINISH_FOLDER = 'Pixmora/klar';
const NAME_DIGITS = 24;

export interface WorkEditorContext {
  template: TemplateLike | null;
  profile: (ProfileLike & { id?: string }) | null;
  logo: CarouselLogo | null;
}

export interface RenderedImage {
  dataUrl: string;
  width: number;
  height: number;
}

/** What the hand-offs need of the page and the shell; tests give their own. */
export interface HandoffEnv {
  store: { getState(): AppState; setState(partial: Partial<AppState> | ((s: AppState) => Partial<AppState>)): void };
  getLink(): WorkEditorLink | null;
  setLink(link: WorkEditorLink | null): void;
  now(): number;
  flushSeriesText(): void;
  render(canvasJson: string, page: { w: number; h: number }, options: { maxSide: number; format: 'png' | 'jpeg'; signal: AbortSignal }): Promise<RenderedImage>;
  sha256Hex(text: string): Promise<string>;
  tempDir(): Promise<string>;
  prune(): Promise<unknown>;
  savePng(path: string, dataUrl: string): Promise<string>;
  persist(document: DesignDocument, target: StorageTarget): Promise<SaveResult>;
  announceProjectsChanged(): void;
  /** The reel flow's entry: makes a reel of the design and opens it (it tells its own failures). */
  openReel(design: DesignDocument): Promise<boolean>;
}

async function sha256Hex(text: string): Promise<string> {
  const digest = await crypto.subtle.digest('SHA-256', new TextEncoder().encode(text));
  return [...new Uint8Array(digest)].map((b) => b.toString(16).padStart(2, '0')).join('');
}

export function pageHandoffEnv(): HandoffEnv {
  return {
    store: useStore,
    getLink: currentWorkLink,
    setLink: setWorkLink,
    now: Date.now,
    flushSeriesText,
    render: async (json, page, options) => {
      // The editor's one render path, loaded with the editor.
      const { renderStoredPage } = await import('../editor/render/renderPage');
      return renderStoredPage(json, page, { maxSide: options.maxSide, format: options.format, quality: 0.86, signal: options.signal });
    },
    sha256Hex,
    tempDir: () => shellPath.resolveDirectory('temp'),
    prune: finishCachePrune,
    savePng: savePngAtPath,
    persist: (document, target) => projectSaveQueue.persist(document, target),
    announceProjectsChanged,
    openReel: (design) => makeReelFromCarousel(design),
  };
}

/** A render within its time limit; a late one is abandoned. */
function renderWithin(env: HandoffEnv, json: string, page: { w: number; h: number }, maxSide: number, format: 'png' | 'jpeg'): Promise<RenderedImage> {
  const controller = new AbortController();
  return new Promise<RenderedImage>((resolve, reject) => {
    const timer = setTimeout(() => {
      controller.abort();
      reject(new Error('timeout'));
    }, RENDER_LIMIT_MS);
    env.render(json, page, { maxSide, format, signal: controller.signal }).then(
      (image) => {
        clearTimeout(timer);
        resolve(image);
      },
      (err) => {
        clearTimeout(timer);
        reject(err);
      },
    );
  });
}

/** The editor record of a design made from the work: the title stands in for a file. */
function editorRecord(document: DesignDocument, json: string, previewPath: string): ImportedImage {
  const first = document.pages[0];
  return {
    originalPath: document.title,
    previewPath,
    width: first.doc.w,
    height: first.doc.h,
    previewWidth: first.doc.w,
    previewHeight: first.doc.h,
    sizeBytes: json.length,
    hasAlpha: false,
    cacheDoc: true,
  };
}

export function createHandoffs(env: HandoffEnv) {
  const state = () => env.store.getState();

  /** The link, while the editor still shows the design it was made for. */
  function validLink(): WorkEditorLink | null {
    const link = env.getLink();
    return link && state().editor?.previewPath === link.previewPath ? link : null;
  }

  function openDocument(): DesignDocument | null {
    const json = state().projectJson;
    if (!json) return null;
    try {
      return parseDesignDocument(json);
    } catch {
      return null;
    }
  }

  function linkedDocument(): { link: WorkEditorLink; document: DesignDocument } | null {
    const link = validLink();
    const document = link ? openDocument() : null;
    return link && document && document.id === link.documentId ? { link, document } : null;
  }

  function specOf(work: CarouselWork, context: WorkEditorContext) {
    return buildSpecFromWork(work, context.template, context.profile, context.logo);
  }

  function selectPage(link: WorkEditorLink, document: DesignDocument, active: number): void {
    const work = state().work;
    const live = livePageIndices(effectivePages(work), work.pageImages);
    const source = live[Math.min(Math.max(0, active), live.length - 1)];
    const page = document.pages.find((p) => link.pages[p.id]?.source === source);
    if (!page || page.id === document.activePageId) return;
    const s = state();
    s.setProject(s.projectPath, JSON.stringify({ ...document, activePageId: page.id }));
  }

  function openWorkInEditor(context: WorkEditorContext, active = 0): boolean {
    env.flushSeriesText();
    syncEditorChangesIntoWork(context);
    const work = state().work;
    const spec = specOf(work, context);
    const key = buildInputKey(spec);
    const linked = linkedDocument();
    if (linked && linked.link.inputKey === key) {
      selectPage(linked.link, linked.document, active);
      return true;
    }
    let seeds;
    try {
      seeds = buildCarouselPages(spec);
    } catch (err) {
      state().showToast(err instanceof Error && err.message ? err.message : translate('work.pagesNotCreated'));
      return false;
    }
    if (seeds.length === 0) {
      state().showToast(translate('work.writeTextFirst'));
      return false;
    }
    const pages = effectivePages(work);
    const title = workCarouselTitle(work.name, linked?.document ?? null, joinPages(pages));
    const profileId = work.useProfile ? context.profile?.id : undefined;
    const result = documentFromSeeds({
      seeds,
      keys: workLinkKeys(spec, seeds.length),
      sources: livePageIndices(pages, work.pageImages),
      title,
      brandProfileId: profileId,
      activeIndex: active,
      previous: linked,
    });
    const same = !!linked && result.replaced === 0;
    const json = JSON.stringify(result.document);
    const s = state();
    s.setEditorMode('design');
    s.setProject(same ? s.projectPath : null, json);
    if (!same) s.setCloudProject(null);
    if (result.replaced > 0) s.showToast(translate('work.session.newDesign'));
    const previewPath = `arbetsyta-${env.now()}`;
    env.setLink({ previewPath, inputKey: key, documentId: result.document.id, pages: result.pages });
    s.setEditor(editorRecord(result.document, json, previewPath));
    return true;
  }

  function syncEditorChangesIntoWork(context: WorkEditorContext): { changed: number; reordered: boolean } {
    const nothing = { changed: 0, reordered: false };
    const linked = linkedDocument();
    if (!linked) return nothing;
    const { link, document } = linked;
    const work = state().work;
    const texts = [...effectivePages(work)];

    const changed = new Set<number>();
    for (const page of document.pages) {
      const pageLink = link.pages[page.id];
      if (!pageLink || pageLink.source < 0 || pageLink.source >= texts.length) continue;
      let now;
      try {
        now = pageTexts(page.canvas);
      } catch {
        continue;
      }
      const heading = now.heading ?? '';
      const body = now.body ?? '';
      const before = texts[pageLink.source];
      let text = before;
      if (heading !== pageLink.content.heading) text = editPageText(text, 'heading', heading, pageLink.fullPage, pageLink.content.heading);
      if (body !== pageLink.content.body && !pageLink.fullPage) text = editPageText(text, 'body', body, false, heading);
      if (text !== before) {
        texts[pageLink.source] = text;
        changed.add(pageLink.source);
      }
    }

    // Linked work pages take the document's order in the places they held; deleted ones go.
    const present = new Set(document.pages.map((p) => p.id));
    const shown: number[] = [];
    const gone = new Set<number>();
    const linkedSources = new Set<number>();
    for (const [id, pageLink] of Object.entries(link.pages)) {
      if (pageLink.source < 0 || pageLink.source >= texts.length) continue;
      linkedSources.add(pageLink.source);
      if (!present.has(id)) gone.add(pageLink.source);
    }
    for (const page of document.pages) {
      const source = link.pages[page.id]?.source;
      if (source !== undefined && linkedSources.has(source) && !gone.has(source)) shown.push(source);
    }
    const order: number[] = [];
    let next = 0;
    texts.forEach((_, i) => {
      if (gone.has(i)) return;
      order.push(linkedSources.has(i) ? shown[next++] : i);
    });
    const reordered = order.length !== texts.length || order.some((source, i) => source !== i);
    if (changed.size === 0 && !reordered) return nothing;

    const cur = Math.max(0, order.indexOf(work.cur));
    state().commitWork({
      pages: order.map((i) => texts[i]),
      pageImages: order.map((i) => work.pageImages[i] ?? null),
      rawMode: false,
      cur,
    });

    // The link follows: new sources and built texts, each page's old print kept.
    const after = state().work;
    const spec = specOf(after, context);
    const newLive = livePageIndices(effectivePages(after), after.pageImages);
    let seeds: ReturnType<typeof buildCarouselPages> = [];
    try {
      seeds = buildCarouselPages(spec);
    } catch {
      seeds = [];
    }
    const pages: Record<string, WorkPageLink> = {};
    for (const [id, pageLink] of Object.entries(link.pages)) {
      if (!present.has(id)) continue;
      const source = order.indexOf(pageLink.source);
      const seedIndex = newLive.indexOf(source);
      const seed = seeds[seedIndex];
      pages[id] = seed ? { ...pageLink, source, ...pageContent(seed.canvas) } : { ...pageLink, source };
    }
    env.setLink({ ...link, inputKey: buildInputKey(spec), pages });
    return { changed: changed.size, reordered };
  }

  async function finishAssetFromDocument(document: DesignDocument, progress?: (n: number, total: number) => void): Promise<FinishRequest> {
    await env.prune().catch(() => {});
    const temp = (await env.tempDir()).replace(/\/+$/, '');
    const total = document.pages.length;
    // A page is written while the next one is drawn; the first failure stops Done.
    const writes: Promise<{ pageId: string; path: string; width: number; height: number }>[] = [];
    let failed = false;
    for (let i = 0; i < total && !failed; i++) {
      const page = document.pages[i];
      progress?.(i + 1, total);
      let image: RenderedImage;
      try {
        image = await renderWithin(env, page.canvas, page.doc, FINISH_SIDE, 'png');
      } catch {
        await Promise.allSettled(writes);
        throw new Error(translate('finish.work.pageRenderFailed', { n: i + 1 }));
      }
      const write = env
        .sha256Hex(image.dataUrl)
        .then((digest) => env.savePng(`${temp}/${FINISH_FOLDER}/${digest.slice(0, NAME_DIGITS)}.png`, image.dataUrl))
        .then((path) => ({ pageId: page.id, path, width: page.doc.w, height: page.doc.h }));
      write.catch(() => (failed = true));
      writes.push(write);
    }
    const pages = await Promise.all(writes);
    const texts = document.pages.map((p) => {
      try {
        const t = pageTexts(p.canvas);
        return [t.eyebrow, t.heading, t.body].filter((x): x is string => typeof x === 'string');
      } catch {
        return [];
      }
    });
    const request: FinishRequest = {
      source: 'work',
      asset: { kind: 'images', pages },
      title: document.title,
      topic: finishTopic(document.title, texts),
      onSocialChange: (post: SocialPost) => {
        const open = openDocument();
        if (!open || open.id !== document.id) return;
        const social = normalizeSocialPost(post);
        const next = { ...open };
        if (social) next.social = social;
        else delete next.social;
        const s = state();
        s.setProject(s.projectPath, JSON.stringify(next));
      },
    };
    if (document.social) request.social = document.social;
    return request;
  }

  async function finishWork(context: WorkEditorContext, ready = true): Promise<boolean> {
    const s = state();
    const work = s.work;
    const live = livePageIndices(effectivePages(work), work.pageImages);
    if (live.length === 0) {
      s.showToast(translate('work.writeTextFirst'));
      return false;
    }
    if (s.busy || !ready) return false;
    const current = Math.max(0, live.indexOf(work.cur));
    if (!openWorkInEditor(context, current)) return false;
    const document = openDocument();
    if (!document) return false;
    state().setBusy(translate('work.finishingPages'));
    try {
      const request = await finishAssetFromDocument(document, (n, total) => {
        if (total >= 2) state().setBusy(translate('work.finishingPage', { n, total }));
      });
      state().openFinish(request);
      return true;
    } catch (err) {
      state().showToast(err instanceof Error ? err.message : errText(err));
      return false;
    } finally {
      state().setBusy(null);
    }
  }

  async function saveCarouselDesign(document: DesignDocument): Promise<boolean> {
    const active = document.pages.findIndex((p) => p.id === document.activePageId);
    const pages = [...document.pages];
    for (const i of new Set([0, Math.max(0, active)])) {
      const page = pages[i];
      if (!page || page.thumbnail) continue;
      try {
        const image = await renderWithin(env, page.canvas, page.doc, THUMBNAIL_SIDE, 'jpeg');
        pages[i] = { ...page, thumbnail: image.dataUrl };
      } catch {
        // a design without a thumbnail is still saved
      }
    }
    const saved: DesignDocument = { ...document, pages };
    const s = state();
    if (openDocument()?.id === document.id) s.setProject(s.projectPath, JSON.stringify(saved));
    const target: StorageTarget = s.projectPath ? { kind: 'file', path: s.projectPath } : { kind: 'app' };
    const result = await env.persist(saved, target);
    if (result.status === 'failed') return false;
    env.announceProjectsChanged();
    return true;
  }

  /** A fresh carousel; undo brings back the text, photos, name and editor link. */
  function startNewCarousel(): void {
    const link = env.getLink();
    env.store.setState(({ work }) => ({ work: newCarousel(work, link) }));
    env.setLink(null);
  }

  async function newCarouselKeepingDesign(context: WorkEditorContext): Promise<boolean> {
    const work = state().work;
    if (livePageIndices(effectivePages(work), work.pageImages).length === 0) {
      startNewCarousel();
      return true;
    }
    if (!openWorkInEditor(context, 0)) return false;
    const document = openDocument();
    state().setBusy(translate('finish.work.savingCarousel'));
    let saved = false;
    try {
      saved = !!document && (await saveCarouselDesign(document));
    } finally {
      state().setBusy(null);
    }
    if (!saved) {
      state().showToast(translate('finish.work.carouselNotSaved'));
      return false;
    }
    startNewCarousel();
    state().showToast(translate('finish.work.previousInRecent'));
    return true;
  }

  /** Make reel: the built pages and the title, handed to the reel flow as a design of their own. */
  function makeReel(context: WorkEditorContext): boolean {
    env.flushSeriesText();
    const work = state().work;
    const spec = specOf(work, context);
    let seeds: ReturnType<typeof buildCarouselPages> = [];
    try {
      seeds = buildCarouselPages(spec);
    } catch {
      seeds = [];
    }
    const pages = effectivePages(work);
    const made =
      seeds.length > 0 &&
      documentFromSeeds({
        seeds,
        keys: workLinkKeys(spec, seeds.length),
        sources: livePageIndices(pages, work.pageImages),
        title: workCarouselTitle(work.name, null, joinPages(pages)),
        activeIndex: 0,
      }).document;
    if (!made) {
      state().showToast(translate('work.pagesNotCreated'));
      return false;
    }
    void env.openReel(made);
    return true;
  }

  return {
    makeReel,
    openWorkInEditor,
    syncEditorChangesIntoWork,
    finishAssetFromDocument,
    finishWork,
    saveCarouselDesign,
    newCarouselKeepingDesign,
    startNewCarousel,
    linkedDocument,
  };
}


let pageHandoffs: ReturnType<typeof createHandoffs> | null = null;

export function handoffs(): ReturnType<typeof createHandoffs> {
  pageHandoffs ??= createHandoffs(pageHandoffEnv());
  return pageHandoffs;
}

export const openWorkInEditor = (context: WorkEditorContext, active = 0) => handoffs().openWorkInEditor(context, active);
