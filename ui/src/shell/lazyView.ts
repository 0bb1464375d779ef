// A view whose code is loaded on demand, shown without a placeholder once
// that code is there. React.lazy suspends on a component's first showing even
// when its module has long arrived, and React then keeps the Suspense
// placeholder up for at least ~300 ms: a view read ahead would still wait.
import { createElement, lazy, useState, type ComponentType, type ReactElement } from 'react';

export interface LazyView<M, P extends object> {
  (props: P): ReactElement;
  /** Loads the module once; every caller shares the one load. A failed load is tried again by the next caller. */
  load(): Promise<M>;
  /** Loads the module ahead; a failure waits for the real showing. */
  preload(): void;
  /** The module once it has arrived. */
  module(): M | null;
}

export function lazyView<M, P extends object = object>(load: () => Promise<M>, pick: (module: M) => ComponentType<P>): LazyView<M, P> {
  let loading: Promise<M> | null = null;
  let loaded: M | null = null;
  const loadOnce = (): Promise<M> =>
    (loading ??= load().then(
      (m) => (loaded = m),
      (err: unknown) => {
        loading = null;
        throw err;
      },
    ));
  // React keeps a lazy component's failure for good, so a failed one is replaced for later showings.
  const makeLazy = () =>
    lazy(() =>
      loadOnce().then(
        (m) => ({ default: pick(m) }),
        (err: unknown) => {
          missing = makeLazy();
          throw err;
        },
      ),
    );
  let missing = makeLazy();

  function View(props: P): ReactElement {
    // One component type for the life of this showing: switching from the lazy one to the
    // module's own once it arrives would mount the view a second time.
    const [type] = useState<ComponentType<P>>(() => (loaded ? pick(loaded) : missing));
    return createElement(type, props);
  }
  View.load = loadOnce;
  View.preload = () => void loadOnce().catch(() => {});
  View.module = () => loaded;
  return View;
}

/** Runs `work` once the page has been quiet for `delayMs` and the engine is idle; answers how to cancel it. */
export function whenIdle(work: () => void, delayMs = 800): () => void {
  let idle: number | undefined;
  const timer = setTimeout(() => {
    if (typeof window.requestIdleCallback === 'function') idle = window.requestIdleCallback(work, { timeout: 2000 });
    else work();
  }, delayMs);
  return () => {
    clearTimeout(timer);
    if (idle !== undefined) window.cancelIdleCallback(idle);
  };
}
