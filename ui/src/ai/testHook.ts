// What end-to-end tests and benchmarks reach of the AI sheet: its state as
// plain data, the open design, and timed rounds of its paths.
import { createAppContext } from '../appContext';
import { liveEditors } from '../appContext/liveEditors';
import { buildCarouselDocument } from '../carousel/instagramCarousel';
import { activeBrandProfile } from '../library/brandProfiles';
import { carouselText, createCarouselFromIdea, pickPhotos, readAiCarousel } from './ideaCarousel';
import { normalizeIdea } from './logic';
import { useAiSheet } from './store';

export function sheetState() {
  const s = useAiSheet.getState();
  return JSON.parse(JSON.stringify({ open: s.open, engine: s.engine, askMcp: s.askMcp, local: s.local, runId: s.runId, run: s.run, result: s.result }));
}

export function openDocument() {
  const live = liveEditors.get();
  return live ? JSON.parse(JSON.stringify(live.document())) : null;
}

/** The cloud path from an answer already received to the opened carousel, in ms. */
export async function cloudRound(answer: unknown): Promise<number> {
  const context = createAppContext();
  const started = performance.now();
  await createCarouselFromIdea(normalizeIdea('bench', 10, '', 'en'), {
    aiCarousel: async () => answer,
    importKestro: async () => [],
    context,
    onStep: () => {},
    isCancelled: () => false,
  });
  return performance.now() - started;
}

/**
 * What the cloud path does besides building and opening, in ms: reading the
 * answer, choosing its photos and reading the brand kit. Small beside a round,
 * it is measured alone, where the machine's load does not drown it.
 */
export async function cloudOwnRound(answer: unknown): Promise<number> {
  const context = createAppContext();
  const started = performance.now();
  const read = readAiCarousel(answer);
  await pickPhotos(read, { context, importKestro: async () => [] });
  context.data.brandKit();
  return performance.now() - started;
}

/** The same document built by the carousel builder alone and opened, in ms. */
export async function floorRound(answer: unknown): Promise<number> {
  const context = createAppContext();
  const read = readAiCarousel(answer);
  const kit = context.data.brandKit();
  const started = performance.now();
  const built = buildCarouselDocument({
    text: carouselText(read),
    title: read.title,
    profile: kit.profiles.length > 0 ? activeBrandProfile(kit) : null,
    pageImages: read.pages.map(() => null),
    caption: read.caption,
    hashtags: read.hashtags,
    createId: () => context.createId(),
  });
  await context.editor.open(built.document);
  return performance.now() - started;
}

const nextFrame = () => new Promise<number>((resolve) => requestAnimationFrame(resolve));

/** A local run of a flooding engine, the sheet open or closed: the page's longest task, frame gaps and how late its end is shown. */
export async function floodRun(idea: string, closed = false) {
  const sheet = useAiSheet.getState();
  sheet.newIdea();
  sheet.openSheet();
  await sheet.checkEngines();
  sheet.chooseEngine('claude');
  sheet.setIdea(idea);
  // Closed, the run view is not drawn: what is left is the events' own road.
  // The sheet closes (and the window paints that) before anything is measured.
  if (closed) {
    sheet.close();
    await nextFrame();
    await nextFrame();
  }

  let longestGap = 0;
  let running = true;
  let last = await nextFrame();
  void (async () => {
    while (running) {
      const now = await nextFrame();
      longestGap = Math.max(longestGap, now - last);
      last = now;
    }
  })();
  // WebKitGTK reports no long tasks, and a frame can also wait on painting
  // while the page is idle: a chain of zero-delay timers measures the page's
  // own tasks, as the longest stretch between two of its turns.
  let longestStretch = 0;
  let lastTurn = performance.now();
  const turn = () => {
    const now = performance.now();
    longestStretch = Math.max(longestStretch, now - lastTurn);
    lastTurn = now;
    if (running) setTimeout(turn, 0);
  };
  setTimeout(turn, 0);
  let longTask: number | null = null;
  let observer: PerformanceObserver | null = null;
  try {
    observer = new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) longTask = Math.max(longTask ?? 0, entry.duration);
    });
    observer.observe({ type: 'longtask', buffered: false });
  } catch {
    observer = null;
  }

  const shown = new Promise<number>((resolve) => {
    const off = useAiSheet.subscribe((s) => {
      if (s.run?.phase === 'running') return;
      off();
      const look = () => (document.querySelector('.ai-run:not(.phase-running)') ? resolve(Date.now()) : requestAnimationFrame(look));
      requestAnimationFrame(look);
    });
  });
  await sheet.create();
  const shownAt = closed ? await new Promise<number>((resolve) => {
    const look = () => (useAiSheet.getState().run?.phase !== 'running' ? resolve(Date.now()) : setTimeout(look, 5));
    look();
  }) : await shown;
  running = false;
  observer?.disconnect();
  const run = useAiSheet.getState().run;
  const stamp = Number(/last line at (\d+)/.exec(run?.summary ?? '')?.[1] ?? Number.NaN);
  return {
    phase: run?.phase,
    error: run?.error,
    summary: run?.summary,
    toolCalls: run?.toolCalls ?? 0,
    steps: run?.steps.length ?? 0,
    longestGap,
    longestStretch,
    longTask,
    lag: shownAt - stamp,
  };
}

export { useAiSheet };
