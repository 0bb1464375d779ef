// The workspace templates sync to: the chosen Kestro workspace with the
// person's role in it, or none while Kestro is not connected.
import { useStore } from '../store';
import type { ActiveWorkspace } from './sync';

type State = ReturnType<typeof useStore.getState>;

export function currentWorkspace(s: State = useStore.getState()): ActiveWorkspace | null {
  if (!s.account?.signedIn || !s.ksWorkspaceId) return null;
  const ws = s.account.workspaces?.find((w) => w.id === s.ksWorkspaceId);
  if (!ws) return null;
  return { id: ws.id, name: ws.name ?? '', role: ws.role ?? '' };
}

/** The current workspace as a value that changes only with its id, name or role. */
export function useCurrentWorkspace(): ActiveWorkspace | null {
  const key = useStore((s) => {
    const ws = currentWorkspace(s);
    return ws ? `${ws.id}\u0000${ws.name}\u0000${ws.role}` : '';
  });
  if (!key) return null;
  const [id, name, role] = key.split('\u0000');
  return { id, name, role };
}
