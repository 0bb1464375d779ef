// A worker started on first use, its jobs answered by id. A worker that cannot
// start or that fails hands its waiting jobs back (rejected) and is not
// started again, so callers do the work on the page's thread instead.

type Answer<Reply> = { id: number; reply: Reply } | { id: number; error: string };

export interface WorkerClient<Job, Reply> {
  /** Whether a worker runs (started now when needed); false where none can. */
  running(): boolean;
  /** The worker's answer to `job`; rejected when there is no worker or it fails. */
  ask(job: Job, transfer?: Transferable[]): Promise<Reply>;
}

/** `start` makes the worker (`new Worker(new URL(…), …)` written there, for the bundler). */
export function workerClient<Job, Reply>(start: () => Worker, usable: () => boolean = () => typeof Worker !== 'undefined'): WorkerClient<Job, Reply> {
  let worker: Worker | null = null;
  let broken = false;
  let nextId = 0;
  const waiting = new Map<number, { resolve(reply: Reply): void; reject(e: unknown): void }>();

  const theWorker = (): Worker | null => {
    if (broken || !usable()) return null;
    if (worker) return worker;
    try {
      worker = start();
    } catch {
      broken = true;
      return null;
    }
    worker.onmessage = (e: MessageEvent<Answer<Reply>>) => {
      const job = waiting.get(e.data.id);
      if (!job) return;
      waiting.delete(e.data.id);
      if ('reply' in e.data) job.resolve(e.data.reply);
      else job.reject(new Error(e.data.error));
    };
    worker.onerror = (e) => {
      e.preventDefault?.();
      broken = true;
      worker?.terminate();
      worker = null;
      for (const [, job] of waiting) job.reject(new Error('worker failed'));
      waiting.clear();
    };
    return worker;
  };

  return {
    running: () => theWorker() !== null,
    ask(job, transfer = []) {
      const w = theWorker();
      if (!w) return Promise.reject(new Error('no worker'));
      return new Promise<Reply>((resolve, reject) => {
        const id = ++nextId;
        waiting.set(id, { resolve, reject });
        w.postMessage({ id, job }, transfer);
      });
    },
  };
}

/**
 * The worker's side: each job run and answered under its id. `transferOf`
 * names what of a reply is handed over rather than copied; `failed` is told
 * of a job that failed.
 */
export function answerJobs<Job, Reply>(
  run: (job: Job) => Reply | Promise<Reply>,
  transferOf: (reply: Reply) => Transferable[] = () => [],
  failed: (job: Job) => void = () => {},
): void {
  const post = (message: Answer<Reply>, transfer: Transferable[] = []) => (self as unknown as Worker).postMessage(message, transfer);
  self.onmessage = async (e: MessageEvent<{ id: number; job: Job }>) => {
    const { id, job } = e.data;
    try {
      const reply = await run(job);
      post({ id, reply }, transferOf(reply));
    } catch (err) {
      failed(job);
      post({ id, error: String(err) });
    }
  };
}
