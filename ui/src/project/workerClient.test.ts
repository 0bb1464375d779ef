import { describe, expect, it, vi } from 'vitest';
import { workerClient } from './workerClient';

function fakeWorker() {
  const posted: { id: number; job: string }[] = [];
  const worker = {
    posted,
    onmessage: null as ((e: { data: unknown }) => void) | null,
    onerror: null as ((e: { preventDefault(): void }) => void) | null,
    postMessage: (message: { id: number; job: string }) => posted.push(message),
    terminate: vi.fn(),
  };
  return worker;
}

describe('a worker client', () => {
  it('answers each job by its id, in whatever order the worker answers', async () => {
    const w = fakeWorker();
    const client = workerClient<string, string>(() => w as unknown as Worker, () => true);
    const a = client.ask('a');
    const b = client.ask('b');
    w.onmessage!({ data: { id: w.posted[1].id, reply: 'B' } });
    w.onmessage!({ data: { id: w.posted[0].id, error: 'no such photo' } });
    await expect(b).resolves.toBe('B');
    await expect(a).rejects.toThrow('no such photo');
  });

  it('a failing worker hands back what waits, and later jobs are refused instead of waiting for ever', async () => {
    const w = fakeWorker();
    const start = vi.fn(() => w as unknown as Worker);
    const client = workerClient<string, string>(start, () => true);
    const waiting = client.ask('a');
    w.onerror!({ preventDefault() {} });
    await expect(waiting).rejects.toThrow();
    expect(w.terminate).toHaveBeenCalled();
    expect(client.running()).toBe(false);
    await expect(client.ask('b')).rejects.toThrow();
    expect(start).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['cannot start', () => {
      throw new Error('refused');
    }, () => true],
    ['is not usable here', () => fakeWorker() as unknown as Worker, () => false],
  ])('a worker that %s: none runs and jobs are refused', async (_, start, usable) => {
    const client = workerClient<string, string>(start, usable);
    expect(client.running()).toBe(false);
    await expect(client.ask('a')).rejects.toThrow();
  });
});
