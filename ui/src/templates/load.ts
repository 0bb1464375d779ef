// The templates view's code, with the canvas library its cards are drawn
// with, loaded once: asked for ahead when the start screen has settled or a
// pointer reaches the view's rail item, so the first showing draws at once.
import { createElement, useEffect, useState } from 'react';
import { lazyView, whenIdle } from '../shell/lazyView';

type TemplatesModule = typeof import('./TemplatesView');

const view = lazyView<TemplatesModule>(() => {
  // The renderer the cards are drawn with comes beside the view, not after its first card asks for it.
  void import('../editor/render/renderPage').catch(() => {});
  return import('./TemplatesView');
}, (m) => m.default);

export const loadTemplatesView = view.load;

/**
 * The view, shown as soon as its code is there: in the same frame when it was
 * loaded ahead. Nothing is shown while the code is missing, not a Suspense
 * placeholder, which React keeps up for a while once shown.
 */
export function TemplatesViewEntry() {
  const [arrived, setArrived] = useState(() => view.module() !== null);
  useEffect(() => {
    if (arrived) return;
    let shown = true;
    // A failed load is tried once more by the view itself, whose error reaches the boundary.
    const show = () => shown && setArrived(true);
    view.load().then(show, show);
    return () => {
      shown = false;
    };
  }, [arrived]);
  return arrived ? createElement(view) : null;
}

/** Loads the view's code; failures wait for the real showing. */
export const preloadTemplatesView = view.preload;

/** Loads the view's code and draws its first cards, so its first showing has them at once. */
function prepareTemplatesView(): void {
  void view.load().then((module) => module.drawFirstCards(), () => {});
}

/** Prepares the view after the page has been quiet for a moment; the answer cancels it. */
export const preloadTemplatesViewWhenIdle = (delayMs = 800): (() => void) => whenIdle(prepareTemplatesView, delayMs);
