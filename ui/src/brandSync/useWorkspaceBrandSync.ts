// When the brand kits of the active workspace are synced: at once, when the page
// becomes visible again (at most once a minute) and when the network is back.
import { useEffect } from 'react';
import { translate } from '../i18n';
import { brandKitReady } from '../library/brandProfiles';
import { useStore } from '../store';
import { brandSyncPorts, runBrandTask, syncWorkspaceBrandKits, useBrandSyncState, type BrandSyncPorts, type BrandSyncResult } from './sync';

export const VISIBLE_SYNC_LIMIT_MS = 60_000;

export interface ActiveWorkspace {
  id: string;
  name: string;
  role: string;
}

type State = ReturnType<typeof useStore.getState>;

export function activeBrandWorkspace(s: State): ActiveWorkspace | null {
  if (!s.ksConnected || !s.account?.signedIn || !s.ksWorkspaceId) return null;
  const listed = s.account.workspaces?.find((w) => w.id === s.ksWorkspaceId);
  return {
    id: s.ksWorkspaceId,
    name: listed?.name?.trim() || s.account.workspace?.trim() || translate('finish.workspace.fallbackName'),
    role: listed?.role ?? '',
  };
}

const keyOf = (w: ActiveWorkspace | null) => (w ? `${w.id}\u0000${w.name}\u0000${w.role}` : '');

/** The active workspace as a value that changes only with its id, name or role. */
export function useActiveBrandWorkspace(): ActiveWorkspace | null {
  const key = useStore((s) => keyOf(activeBrandWorkspace(s)));
  if (!key) return null;
  const [id, name, role] = key.split('\u0000');
  return { id, name, role };
}

export interface TriggerSource {
  visible(): boolean;
  listen(onVisibility: () => void, onOnline: () => void): () => void;
}

const pageTriggers: TriggerSource = {
  visible: () => document.visibilityState === 'visible',
  listen(onVisibility, onOnline) {
    document.addEventListener('visibilitychange', onVisibility);
    window.addEventListener('online', onOnline);
    return () => {
      document.removeEventListener('visibilitychange', onVisibility);
      window.removeEventListener('online', onOnline);
    };
  },
};

/** Calls `sync` at once, on visibility at most once per limit, and on every return online. */
export function startSyncTriggers(sync: () => void, triggers: TriggerSource = pageTriggers, now: () => number = Date.now): () => void {
  let last = now();
  sync();
  return triggers.listen(
    () => {
      if (!triggers.visible() || now() - last < VISIBLE_SYNC_LIMIT_MS) return;
      last = now();
      sync();
    },
    () => {
      last = now();
      sync();
    },
  );
}

export function applySyncResult(result: BrandSyncResult, showToast: (text: string) => void): void {
  useBrandSyncState.setState({
    unsupported: result.status === 'unsupported',
    offline: result.status === 'offline',
    error: result.status === 'error' ? (result.error ?? null) : null,
  });
  if (result.detached.length > 0) showToast(translate('finish.workspace.profilesDetached', { names: result.detached.join(', ') }));
}

/** One sync of the workspace, after the stored kit is restored, through the serial runner. */
export function syncActiveWorkspace(workspace: ActiveWorkspace, ports: BrandSyncPorts = brandSyncPorts()): Promise<BrandSyncResult> {
  return brandKitReady().then(() => runBrandTask(() => syncWorkspaceBrandKits(ports, workspace)));
}

/** Mounted once by the application root; `alongside` starts with every sync and is not waited for. */
export function useWorkspaceBrandSync(alongside?: (workspace: ActiveWorkspace) => void): void {
  const workspace = useActiveBrandWorkspace();
  const key = keyOf(workspace);
  useEffect(() => {
    if (!workspace) return;
    let alive = true;
    const stop = startSyncTriggers(() => {
      alongside?.(workspace);
      syncActiveWorkspace(workspace).then(
        (result) => alive && applySyncResult(result, (text) => useStore.getState().showToast(text)),
        () => {},
      );
    });
    return () => {
      alive = false;
      stop();
    };
    // the workspace's id, name and role decide; the object itself is rebuilt on every render
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key]);
}
