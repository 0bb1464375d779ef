import { describe, expect, it } from 'vitest';
import type { PreparedDelivery } from '../publishing/delivery';
import type { PublicationJob } from '../publishing/jobs';
import { checkSwap, planTile } from '../publishing/plan';
import { SwapError, applyTimeSwap, type SwapOperations } from './swap';

const NOW = Date.parse('2026-03-16T09:00:00Z');
const H = 3_600_000;
const iso = (t: number) => new Date(t).toISOString();

function job(id: string, hours: number, fields: Partial<PublicationJob> = {}): PublicationJob {
  return {
    id, createdAt: NOW, updatedAt: NOW, action: 'schedule', workspace: 'ws', accountId: 'acc', accountName: 'studio', title: id, format: 'post',
    itemCount: 1, scheduledAt: iso(NOW + hours * H), contentHash: id,
    prepared: { title: id, caption: `${id} text`, format: 'post', items: [], scheduledAt: iso(NOW + hours * H) } as unknown as PreparedDelivery,
    status: 'waiting', attempts: 0, nextAt: 0, ...fields,
  };
}

// A job store and Kestro's delivery calls in memory, recording the order of what happened.
function fakeOps(jobs: PublicationJob[], kestro: Partial<Record<'reschedule' | 'cancel', string>> = {}) {
  const log: string[] = [];
  let list = [...jobs];
  const ops: SwapOperations = {
    jobs: () => list,
    cancel: (id) => {
      const j = list.find((x) => x.id === id);
      if (!j || j.status !== 'waiting') return false;
      list = list.filter((x) => x.id !== id);
      log.push(`cancel ${id}`);
      return true;
    },
    enqueue: async (j) => {
      list = [j, ...list];
      log.push(`enqueue ${j.scheduledAt}`);
      return true;
    },
    update: (id, patch) => {
      list = list.map((x) => (x.id === id ? { ...x, ...patch } : x));
      log.push(`update ${id} ${patch.scheduledAt}`);
    },
    remove: (id) => {
      list = list.filter((x) => x.id !== id);
      log.push(`remove ${id}`);
    },
    deliveryChange: async (id, _ws, action, payload) => {
      log.push(`kestro ${action} ${id}${action === 'reschedule' ? ` ${(payload as { scheduled_at: string }).scheduled_at}` : ''}`);
      const refusal = kestro[action];
      if (refusal) throw refusal;
      return {};
    },
    contentHash: async (_p, _a, at) => `hash@${at}`,
  };
  return { ops, log, list: () => list };
}

function changesOf(a: PublicationJob, b: PublicationJob) {
  const tile = (j: PublicationJob) => planTile({ key: `job:${j.id}`, job: j, at: 0 }, NOW)!;
  const check = checkSwap(tile(a), tile(b), NOW);
  if (!check.ok) throw new Error(`swap refused: ${check.reason}`);
  return check.changes;
}

const A = 2;
const B = 5;
const handedOver = (id: string, hours: number) => job(id, hours, { status: 'scheduled', postId: `post-${id}`, urls: [`https://m/${id}.jpg`] });

describe('swapping times', () => {
  it('queues a fresh job right after its old one is cancelled, and moves a post already in Kestro', async () => {
    const a = job('a', A);
    const b = handedOver('b', B);
    const { ops, log, list } = fakeOps([a, b]);
    const result = await applyTimeSwap(changesOf(a, b), ops, NOW);
    expect(log).toEqual([`cancel a`, `enqueue ${iso(NOW + B * H)}`, `kestro reschedule post-b ${iso(NOW + A * H)}`, `update b ${iso(NOW + A * H)}`]);
    expect(result.jobs.map((j) => [j.scheduledAt, j.contentHash, j.prepared.contentHash, j.prepared.scheduledAt])).toEqual([
      [iso(NOW + B * H), `hash@${iso(NOW + B * H)}`, `hash@${iso(NOW + B * H)}`, iso(NOW + B * H)],
    ]);
    expect([result.moved.map((j) => j.id), result.leftInKestro]).toEqual([['b'], []]);
    expect(list().find((j) => j.id === 'b')?.prepared.scheduledAt).toBe(iso(NOW + A * H));
  });

  it('cancels the old time in Kestro before queuing a post Kestro cannot move', async () => {
    const a = handedOver('a', A);
    const b = handedOver('b', B);
    const { ops, log } = fakeOps([a, b], { reschedule: 'ksErr.unsupported' });
    const result = await applyTimeSwap(changesOf(a, b), ops, NOW);
    expect(log).toEqual([
      `kestro reschedule post-a ${iso(NOW + B * H)}`,
      'kestro cancel post-a',
      'remove a',
      `enqueue ${iso(NOW + B * H)}`,
      `kestro reschedule post-b ${iso(NOW + A * H)}`,
      'kestro cancel post-b',
      'remove b',
      `enqueue ${iso(NOW + A * H)}`,
    ]);
    expect([result.jobs.length, result.leftInKestro, result.moved]).toEqual([2, [], []]);
  });

  it('refuses a change whose old time Kestro can neither move nor cancel, losing no post', async () => {
    const a = job('a', A);
    const b = handedOver('b', B);
    const { ops, list } = fakeOps([a, b], { reschedule: 'ksErr.unsupported', cancel: 'not_scheduled' });
    const error = await applyTimeSwap(changesOf(a, b), ops, NOW).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(SwapError);
    expect((error as SwapError).code).toBe('not_scheduled');
    // The first change is complete (a at its new time); b keeps its job at the old time.
    expect(list().map((j) => [j.id.startsWith('schedule:') ? 'fresh' : j.id, j.scheduledAt])).toEqual([
      ['fresh', iso(NOW + B * H)],
      ['b', iso(NOW + B * H)],
    ]);
  });

  it('stops at a move Kestro refuses for another reason, after the changes before it', async () => {
    const a = job('a', A);
    const b = handedOver('b', B);
    const { ops, log } = fakeOps([a, b], { reschedule: 'content_changed' });
    const error = (await applyTimeSwap(changesOf(a, b), ops, NOW).catch((e: unknown) => e)) as SwapError;
    expect(error.code).toBe('content_changed');
    expect(error.done.jobs).toHaveLength(1);
    expect(log).not.toContain('kestro cancel post-b');
  });

  it('refuses jobs it cannot reschedule before changing anything', async () => {
    const a = job('a', A);
    const b = handedOver('b', B);
    const { ops, log } = fakeOps([a]);
    await expect(applyTimeSwap(changesOf(a, b), ops, NOW)).rejects.toMatchObject({ code: 'reschedule_unavailable' });
    expect(log).toEqual([]);
  });

  it('moves a job in Kestro when it started sending before its cancel', async () => {
    const a = job('a', A, { postId: 'post-a', urls: ['https://m/a.jpg'] });
    const b = handedOver('b', B);
    const { ops, log } = fakeOps([{ ...a, status: 'sending' }, b]);
    const result = await applyTimeSwap(changesOf(a, b), ops, NOW);
    expect(log[0]).toBe(`kestro reschedule post-a ${iso(NOW + B * H)}`);
    expect(result.moved.map((j) => j.id)).toEqual(['a', 'b']);
  });

  it('schedules an approved Kestro draft again as that draft, not as new media', async () => {
    const remote = { draftId: 'post-a', expected: { title: 'a', caption: 'a text', format: 'post', media_urls: ['https://m/a.jpg'] } };
    const a = handedOver('a', A);
    const approved = { ...a, remote };
    const b = job('b', B);
    const { ops } = fakeOps([approved, b], { reschedule: 'ksErr.unsupported' });
    const result = await applyTimeSwap(changesOf(approved, b), ops, NOW);
    const fresh = result.jobs.find((j) => j.scheduledAt === iso(NOW + B * H));
    expect([fresh?.postId, fresh?.remote]).toEqual(['post-a', remote]);
  });
});
