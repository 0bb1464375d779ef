// The templates view's code, with the canvas library its cards are drawn
// with, loaded once: asked for ahead when the start screen has settled or a
// pointer reaches the view's rail item, so the first showing draws at once.
type TemplatesModule = typeof import('./TemplatesView');

let loading: Promise<TemplatesModule> | null = null;

export function loadTemplatesView(): Promise<TemplatesModule> {
  loading ??= import('./TemplatesView').catch((err: unknown) => {
    loading = null;
    throw err;
  });
  return loading;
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
