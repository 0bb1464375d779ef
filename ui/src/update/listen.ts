// The update service's commands and event, as the banner and the section use them.
import { invoke, listen as shellListen, type EventHandler, type UnlistenFn } from '../ipc/client';
import { UPDATE_EVENT, type UpdateOverview, type UpdateState } from './rules';

export type ListenFn = <T>(event: string, handler: EventHandler<T>) => Promise<UnlistenFn>;

export const appUpdateOverview = () => invoke<UpdateOverview>('app_update_overview');
export const appUpdateCheck = () => invoke<null>('app_update_check');

// Hands every "pixmora://app-update" payload to `onState`. The returned stop works at
// any time: before the subscription is confirmed it cancels it, and the confirmed
// subscription is removed as soon as it arrives. A failed subscription is ignored.
export function listenUpdates(onState: (state: UpdateState) => void, listenFn: ListenFn = shellListen): () => void {
  let cancelled = false;
  let off: UnlistenFn | null = null;
  listenFn<UpdateState>(UPDATE_EVENT, (event) => {
    if (!cancelled) onState(event.payload);
  }).then(
    (unlisten) => {
      if (cancelled) unlisten();
      else off = unlisten;
    },
    () => {},
  );
  return () => {
    cancelled = true;
    off?.();
    off = null;
  };
}

export interface OverviewSource {
  overview: () => Promise<UpdateOverview>;
  listen: ListenFn;
}

const shellSource: OverviewSource = { overview: appUpdateOverview, listen: shellListen };

// Reads the overview now and again after every update event; hands over null while
// the last read failed. Only the newest read counts, so a slow answer never wins.
export function watchOverview(
  onOverview: (overview: UpdateOverview | null) => void,
  source: OverviewSource = shellSource,
): () => void {
  let alive = true;
  let newest = 0;
  const read = () => {
    const mine = ++newest;
    source.overview().then(
      (overview) => alive && mine === newest && onOverview(overview),
      () => alive && mine === newest && onOverview(null),
    );
  };
  read();
  const stop = listenUpdates(read, source.listen);
  return () => {
    alive = false;
    stop();
  };
}
