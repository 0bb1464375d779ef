// Interim brand-kit sync with the workspace; the brand-kit workspace sync replaces it.

export interface ActiveWorkspace {
  id: string;
  name: string;
  role: string;
}

export interface BrandSyncResult {
  status: string;
  added: number;
  updated: number;
  conflicts: number;
  detached: string[];
}

export async function syncBrandKitsWithWorkspace(_workspace: ActiveWorkspace): Promise<BrandSyncResult> {
  return { status: 'skipped', added: 0, updated: 0, conflicts: 0, detached: [] };
}

// Pushes a changed workspace profile; the workspace sync replaces this with its push.
const pushTimers = new Map<string, ReturnType<typeof setTimeout>>();
export const PUSH_DELAY_MS = 1200;

export function scheduleProfilePush(profileId: string, push: (id: string) => void = () => {}): void {
  const pending = pushTimers.get(profileId);
  if (pending !== undefined) clearTimeout(pending);
  pushTimers.set(
    profileId,
    setTimeout(() => {
      pushTimers.delete(profileId);
      push(profileId);
    }, PUSH_DELAY_MS),
  );
}
