// The templates view's code, with the canvas library its cards are drawn
// with, loaded once: asked for ahead when the start screen has settled or a
// pointer reaches the view's rail item, so the first showing draws at once.
import { createElement, lazy, useEffect, useState } from 'react';

type TemplatesModule = typeof import('./TemplatesView');

let loading: Promise<TemplatesModule> | null = null;
let loaded: TemplatesModule | null = null;

export function loadTemplatesView(): Promise<TemplatesModule> {
  // The renderer the cards are drawn with comes beside the view, not after its first card asks for it.
  if (!loading) void import('../editor/render/renderPage').catch(() => {});
  loading ??= import('./TemplatesView').then(
    (view) => (loaded = view),
    (err: unknown) => {
      loading = null;
      throw err;
    },
  );
  return loading;
}

const LazyTemplatesView = lazy(loadTemplatesView);

/**
 * The view, shown as soon as its code is there: in the same frame when it was
 * loaded ahead. (A lazy component's first showing keeps its fallback for a
 * while after its code has come, even when it was there already.)
 */
export function TemplatesViewEntry() {
  const [view, setView] = useState(() => loaded);
  const [failed, setFailed] = useState(false);
  useEffect(() => {
    if (view) return;
    let shown = true;
    loadTemplatesView().then(
      (module) => shown && setView(module),
      () => shown && setFailed(true),
    );
    return () => {
      shown = false;
    };
  }, [view]);
  if (view) return createElement(view.default);
  // A failed load is tried once more through the lazy component, whose error reaches the boundary.
  return failed ? createElement(LazyTemplatesView) : null;
}

/** Loads the view's code; failures wait for the real showing. */
export function preloadTemplatesView(): void {
  void loadTemplatesView().catch(() => {});
}

/** Loads the view's code and draws its first cards, so its first showing has them at once. */
function prepareTemplatesView(): void {
  void loadTemplatesView().then((view) => view.drawFirstCards(), () => {});
}

/** Prepares the view after the page has been quiet for a moment; the answer cancels it. */
export function preloadTemplatesViewWhenIdle(delayMs = 800): () => void {
  let idle: number | undefined;
  const timer = setTimeout(() => {
    if (typeof window.requestIdleCallback === 'function') idle = window.requestIdleCallback(prepareTemplatesView, { timeout: 2000 });
    else prepareTemplatesView();
  }, delayMs);
  return () => {
    clearTimeout(timer);
    if (idle !== undefined) window.cancelIdleCallback(idle);
  };
}
