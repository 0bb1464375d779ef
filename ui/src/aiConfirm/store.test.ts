import { describe, expect, it, vi } from 'vitest';
import type { PreparedSend } from '../appContext/delivery';
import { createApprovalStore, type ApprovalRequest } from './store';

function request(hash: string, approve: () => Promise<string> = async () => 'Sent') {
  const rejected = vi.fn();
  const r: ApprovalRequest = { contentHash: hash, prepared: { contentHash: hash } as PreparedSend, accountName: null, approve, reject: rejected };
  return { r, rejected };
}

function held() {
  let settle: (line: string) => void = () => {};
  let fail: (error: Error) => void = () => {};
  const promise = new Promise<string>((resolve, reject) => {
    settle = resolve;
    fail = reject;
  });
  return { approve: () => promise, settle, fail };
}

describe('the approval dialog store', () => {
  it('keeps the request pending after "Later" and rejects nothing', () => {
    const store = createApprovalStore();
    const a = request('a');
    store.getState().show(a.r);
    store.getState().close();
    expect(store.getState().request).toBeNull();
    expect(a.rejected).not.toHaveBeenCalled();
  });

  it('rejects on "Don\'t send" after a failed send, and closes', async () => {
    const store = createApprovalStore();
    const a = request('a', async () => Promise.reject(new Error('Kestro is busy.')));
    store.getState().show(a.r);
    await store.getState().approve();
    expect(store.getState()).toMatchObject({ phase: 'failed', message: 'Kestro is busy.' });
    store.getState().decline();
    expect(a.rejected).toHaveBeenCalledTimes(1);
    expect(store.getState().request).toBeNull();
  });

  it('lets a second request wait while the first is sent, a third replacing it', async () => {
    const store = createApprovalStore();
    const sending = held();
    const [first, second, third] = [request('a', sending.approve), request('b'), request('c')];
    store.getState().show(first.r);
    const approving = store.getState().approve();
    store.getState().show(second.r);
    store.getState().show(third.r);
    expect(store.getState()).toMatchObject({ request: first.r, next: third.r, phase: 'sending' });
    // Neither Escape's close, "Don't send" nor the tool's withdrawal touch a request being sent.
    store.getState().close();
    store.getState().decline();
    store.getState().dismiss('a');
    expect(store.getState().request).toBe(first.r);
    sending.settle('Scheduled.');
    await approving;
    expect(store.getState()).toMatchObject({ phase: 'done', message: 'Scheduled.' });
    store.getState().close();
    expect(store.getState()).toMatchObject({ request: third.r, next: null, phase: 'asking', message: null });
  });

  it.each([
    ['the one on screen', 'a', null],
    ['another one', 'z', 'a'],
  ])('withdraws %s when the tool asks', (_name, hash, left) => {
    const store = createApprovalStore();
    store.getState().show(request('a').r);
    store.getState().dismiss(hash);
    expect(store.getState().request?.contentHash ?? null).toBe(left);
  });

  it('replaces a request on screen that is not being sent', () => {
    const store = createApprovalStore();
    const [a, b] = [request('a'), request('b')];
    store.getState().show(a.r);
    store.getState().show(b.r);
    expect(store.getState()).toMatchObject({ request: b.r, next: null, phase: 'asking' });
  });
});
