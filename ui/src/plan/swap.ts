// Swapping the times of two scheduled posts. A post not handed to Kestro yet is
// cancelled here and queued again at its new time; one already scheduled in
// Kestro is moved there. Where Kestro cannot move it, its old time is cancelled
// in Kestro before it is queued again, so no post can go out twice and none is
// lost between a cancel and its replacement.
import { deliveryContentHash, isoTime, type PreparedDelivery } from '../publishing/delivery';
import { errorCodeOf } from '../publishing/flow';
import { isCancellable, newPublicationJob, type PublicationJob } from '../publishing/jobs';
import type { SwapChange } from '../publishing/plan';

export interface SwapOperations {
  jobs(): readonly PublicationJob[];
  cancel(id: string): boolean;
  enqueue(job: PublicationJob): Promise<boolean>;
  update(id: string, patch: Partial<PublicationJob>): void;
  remove(id: string): void;
  deliveryChange(id: string, workspace: string, action: 'cancel' | 'reschedule', payload: unknown): Promise<unknown>;
  contentHash?(prepared: PreparedDelivery, accountId: string | null, scheduledAt: string): Promise<string>;
}

export interface SwapResult {
  /** The fresh jobs queued at the new times. */
  jobs: PublicationJob[];
  /** Old jobs whose post is still scheduled in Kestro at the old time (none: such a change is refused). */
  leftInKestro: PublicationJob[];
  /** Jobs moved to their new time in Kestro. */
  moved: PublicationJob[];
}

/** A failed swap; `done` tells how far it got. */
export class SwapError extends Error {
  constructor(
    readonly code: string,
    readonly done: SwapResult,
  ) {
    super(code);
  }
}

const unsupported = (error: unknown) => /ksErr\.unsupported/.test(errorCodeOf(error)) || /ksErr\.unsupported/.test(String(error));

export async function applyTimeSwap(changes: readonly SwapChange[], ops: SwapOperations, now: number = Date.now()): Promise<SwapResult> {
  const done: SwapResult = { jobs: [], leftInKestro: [], moved: [] };
  const hash = ops.contentHash ?? ((prepared, accountId, scheduledAt) => deliveryContentHash(prepared, { accountId, scheduledAt }));
  const plans: { old: PublicationJob; fresh: PublicationJob; at: string }[] = [];
  for (const change of changes) {
    const id = change.tile.job?.id;
    const old = id ? ops.jobs().find((j) => j.id === id) : undefined;
    if (!old || old.action !== 'schedule' || old.replacedBy) throw new SwapError('reschedule_unavailable', done);
    if (!isCancellable(old) && !old.postId) throw new SwapError('reschedule_unavailable', done);
    const at = isoTime(change.to);
    if (!at) throw new SwapError('reschedule_unavailable', done);
    const contentHash = await hash(old.prepared, old.accountId, at);
    const queued = newPublicationJob({
      prepared: { ...old.prepared, scheduledAt: at, contentHash },
      action: 'schedule',
      workspace: old.workspace,
      workspaceName: old.workspaceName,
      accountId: old.accountId,
      accountName: old.accountName,
      scheduledAt: at,
      contentHash,
      thumb: old.thumb,
      seriesId: old.seriesId,
      now,
    });
    // A job approving a Kestro draft schedules that same draft again; its media are Kestro's.
    const fresh = old.remote ? { ...queued, postId: old.postId, remote: old.remote } : queued;
    plans.push({ old, fresh, at });
  }
  // One change at a time, so a failure leaves every earlier change complete.
  for (const { old, fresh, at } of plans) {
    if (isCancellable(old) && ops.cancel(old.id)) {
      await ops.enqueue(fresh);
      done.jobs.push(fresh);
      continue;
    }
    // Handed to Kestro (or it started sending meanwhile): move it there.
    if (old.postId && old.urls && old.urls.length > 0) {
      try {
        await ops.deliveryChange(old.postId as string, old.workspace, 'reschedule', {
          scheduled_at: at,
          expected_content: { title: old.prepared.title, caption: old.prepared.caption, format: old.prepared.format, media_urls: old.urls },
        });
        ops.update(old.id, { scheduledAt: at, prepared: { ...old.prepared, scheduledAt: at } });
        done.moved.push(old);
        continue;
      } catch (error) {
        if (!unsupported(error)) throw new SwapError(errorCodeOf(error) || 'reschedule_failed', done);
      }
    }
    // Kestro cannot move it: its old time goes first, then it is queued anew.
    if (!old.postId) throw new SwapError('reschedule_unavailable', done);
    try {
      await ops.deliveryChange(old.postId, old.workspace, 'cancel', {});
    } catch (error) {
      throw new SwapError(errorCodeOf(error) || 'cancel_failed', done);
    }
    ops.remove(old.id);
    await ops.enqueue(fresh);
    done.jobs.push(fresh);
  }
  return done;
}
