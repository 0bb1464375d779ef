import { describe, expect, it, vi } from 'vitest';
import type { LocalSave, RecoveryMeta } from '../ipc/types';
import { createDocument, createPage } from './model';
import {
  createProjectSaveQueue,
  draftId,
  draftRestoreMode,
  idHash64,
  storageTargetKind,
  type DraftFacts,
  type EmbeddedSave,
  type SaveIo,
} from './saveQueue';
import { trimHistory } from './history';

interface Deferred<T> {
  promise: Promise<T>;
  resolve(value: T): void;
  reject(error: unknown): void;
}

function deferred<T>(): Deferred<T> {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => ((resolve = res), (reject = rej)));
  return { promise, resolve, reject };
}

const APP_DIR = '/data/projects';

// A fake native side: every call is recorded; answers come from per-call handlers.
function fakeIo(overrides: Partial<SaveIo> = {}) {
  const calls: { op: string; args: unknown[] }[] = [];
  const drafts = new Map<string, { json: string; meta: RecoveryMeta }>();
  let stampSeq = 0;
  const defaults: SaveIo = {
    embed: async (doc) => ({ json: async () => JSON.stringify(doc), unresolved: 0 }),
    appPath: async (id) => `${APP_DIR}/${id}.pixmora`,
    saveLocal: async (_json, id): Promise<LocalSave> => ({ path: `${APP_DIR}/${id}.pixmora`, stamp: `s${++stampSeq}` }),
    saveChecked: async () => `s${++stampSeq}`,
    backup: async () => null,
    recoveryWrite: async (id, json, meta) => {
      drafts.set(id, { json, meta });
      return null;
    },
    recoveryClear: async (id) => drafts.delete(id),
    now: () => 1000,
  };
  const chosen = { ...defaults, ...overrides } as unknown as Record<string, (...args: unknown[]) => unknown>;
  const io = Object.fromEntries(
    Object.entries(chosen).map(([op, fn]) => [
      op,
      (...args: unknown[]) => {
        calls.push({ op, args });
        return fn(...args);
      },
    ]),
  ) as unknown as SaveIo;
  const ops = (op: string) => calls.filter((c) => c.op === op);
  return { io, calls, drafts, ops };
}

const design = (id: string, title = 'T') => ({ ...createDocument(createPage({ w: 1080, h: 1350 })), id, title });

describe('persist', () => {
  it('collapses calls made while a save runs into one more write of the last document', async () => {
    const first = deferred<LocalSave>();
    const fake = fakeIo();
    const saveLocal = vi
      .fn()
      .mockImplementationOnce(() => first.promise)
      .mockImplementation(async (_save: EmbeddedSave, id: string) => ({ path: `${APP_DIR}/${id}.pixmora`, stamp: 's2' }));
    fake.io.saveLocal = saveLocal;
    const queue = createProjectSaveQueue(fake.io);

    const running = queue.persist(design('a', 'v0'), { kind: 'app' });
    await vi.waitFor(() => expect(saveLocal).toHaveBeenCalledTimes(1));
    const waiting = ['v1', 'v2', 'v3'].map((title) => queue.persist(design('a', title), { kind: 'app' }));
    first.resolve({ path: `${APP_DIR}/a.pixmora`, stamp: 's1' });

    const results = await Promise.all(waiting);
    expect((await running).status).toBe('saved');
    expect(saveLocal).toHaveBeenCalledTimes(2);
    expect(JSON.parse(await (saveLocal.mock.calls[1][0] as EmbeddedSave).json()).title).toBe('v3');
    expect(results[0]).toBe(results[1]);
    expect(results[1]).toBe(results[2]);
    expect(results[0]).toMatchObject({ status: 'saved', target: 'app', stamp: 's2' });
    await queue.idle();
  });

  it('keeps saves of two designs apart: one failing becomes a draft while the other saves', async () => {
    const gate = deferred<void>();
    const fake = fakeIo({
      saveChecked: async (_json, path) => {
        if (path === '/home/me/a.pixmora') {
          await gate.promise;
          throw 'projErr.write';
        }
        return 'sb';
      },
    });
    const queue = createProjectSaveQueue(fake.io);
    const a1 = queue.persist(design('a'), { kind: 'file', path: '/home/me/a.pixmora' });
    const b1 = queue.persist(design('b'), { kind: 'file', path: '/home/me/b.pixmora' });
    // b does not wait for a
    expect(await b1).toMatchObject({ status: 'saved', target: 'file', stamp: 'sb' });
    const a2 = queue.persist(design('a', 'later'), { kind: 'file', path: '/home/me/a.pixmora' });
    let idle = false;
    void queue.idle().then(() => (idle = true));
    gate.resolve();
    expect(await a1).toMatchObject({ status: 'recovered', reason: 'writeFailed', error: 'projErr.write' });
    expect(await a2).toMatchObject({ status: 'recovered', reason: 'writeFailed' });
    const id = draftId('a', '/home/me/a.pixmora');
    expect(JSON.parse(fake.drafts.get(id)!.json).title).toBe('later');
    expect(fake.drafts.get(id)!.meta).toEqual({ savedAt: 1000, projectPath: '/home/me/a.pixmora', baseStamp: null, reason: 'writeFailed' });
    await queue.idle();
    expect(idle).toBe(true);
  });

  it('turns a conflict into drafts until a forced save writes the file and clears it', async () => {
    const path = '/home/me/spring.pixmora';
    let changed = true;
    const fake = fakeIo({
      saveChecked: async (_json, _path, expected) => {
        if (changed && expected !== null) throw 'projErr.changedOnDisk';
        return 'new';
      },
    });
    const queue = createProjectSaveQueue(fake.io);
    queue.bindFile(path, 'old');
    const id = draftId('d1', path);

    expect(await queue.persist(design('d1'), { kind: 'file', path })).toMatchObject({
      status: 'recovered',
      reason: 'changedOnDisk',
      error: 'projErr.changedOnDisk',
    });
    expect(fake.drafts.get(id)!.meta).toMatchObject({ projectPath: path, baseStamp: 'old', reason: 'changedOnDisk' });
    expect(queue.hasConflict(path)).toBe(true);

    // The next autosave does not touch the file at all.
    const before = fake.ops('saveChecked').length;
    expect((await queue.persist(design('d1'), { kind: 'file', path })).status).toBe('recovered');
    expect(fake.ops('saveChecked')).toHaveLength(before);

    const forced = await queue.persist(design('d1'), { kind: 'file', path }, { force: true });
    expect(forced).toMatchObject({ status: 'saved', target: 'file', path, stamp: 'new' });
    expect(fake.ops('saveChecked').at(-1)!.args[2]).toBeNull();
    expect(queue.hasConflict(path)).toBe(false);
    expect(fake.drafts.has(id)).toBe(false);
    // Backed up once for the binding, not at every save.
    expect(fake.ops('backup')).toHaveLength(1);
    changed = false;
  });

  it('backs up a file bound without a stamp and writes it unchecked', async () => {
    const fake = fakeIo();
    const queue = createProjectSaveQueue(fake.io);
    queue.bindFile('/home/me/new.pixmora', null);
    const result = await queue.persist(design('n'), { kind: 'file', path: '/home/me/new.pixmora' });
    expect(result.status).toBe('saved');
    expect(fake.ops('backup')[0].args).toEqual(['/home/me/new.pixmora', draftId('n', '/home/me/new.pixmora')]);
    expect(fake.ops('saveChecked')[0].args[2]).toBeNull();
    // The second save compares against the stamp the first one answered.
    await queue.persist(design('n'), { kind: 'file', path: '/home/me/new.pixmora' });
    expect(fake.ops('saveChecked')[1].args[2]).toBe((result as { stamp: string }).stamp);
    expect(fake.ops('backup')).toHaveLength(1);
    // Binding the path again backs it up again at its next save.
    queue.bindFile('/home/me/new.pixmora', 'x');
    await queue.persist(design('n'), { kind: 'file', path: '/home/me/new.pixmora' });
    expect(fake.ops('backup')).toHaveLength(2);
  });

  it.each([
    {
      name: 'a failed first backup keeps the file untouched',
      io: { backup: async () => Promise.reject('projErr.write') },
      target: { kind: 'file' as const, path: '/f.pixmora' },
      expected: { status: 'recovered', reason: 'writeFailed', error: 'projErr.write' },
      saves: 0,
    },
    {
      name: 'a store copy changed on disk marks its binding',
      io: { saveLocal: async () => Promise.reject('projErr.changedOnDisk') },
      target: { kind: 'app' as const },
      expected: { status: 'recovered', reason: 'changedOnDisk' },
      saves: 0,
    },
    {
      name: 'a draft that cannot be written either answers the original error',
      io: { saveLocal: async () => Promise.reject(new Error('disk full')), recoveryWrite: async () => Promise.reject('projErr.write') },
      target: { kind: 'app' as const },
      expected: { status: 'failed', error: 'disk full' },
      saves: 0,
    },
    {
      name: 'embedding that fails as a whole',
      io: { embed: async () => Promise.reject(new Error('no memory')) },
      target: { kind: 'app' as const },
      expected: { status: 'failed', error: 'no memory' },
      saves: 0,
    },
  ])('$name', async ({ io, target, expected, saves }) => {
    const fake = fakeIo(io as Partial<SaveIo>);
    const queue = createProjectSaveQueue(fake.io);
    expect(await queue.persist(design('x'), target)).toMatchObject(expected);
    expect(fake.ops('saveChecked')).toHaveLength(saves);
  });

  it('remembers a store conflict: later saves become drafts with the store path until forced', async () => {
    let refuse = true;
    const fake = fakeIo();
    const inner = fake.io.saveLocal;
    fake.io.saveLocal = async (json, id, expected) => {
      if (refuse) throw 'projErr.changedOnDisk';
      return inner(json, id, expected);
    };
    const queue = createProjectSaveQueue(fake.io);
    await queue.persist(design('app1'), { kind: 'app' });
    const path = `${APP_DIR}/app1.pixmora`;
    expect(queue.hasConflict(path)).toBe(true);
    expect(fake.drafts.get('app1')!.meta).toMatchObject({ projectPath: path, baseStamp: null, reason: 'changedOnDisk' });
    refuse = false;
    expect((await queue.persist(design('app1'), { kind: 'app' })).status).toBe('recovered');
    expect((await queue.persist(design('app1'), { kind: 'app' }, { force: true })).status).toBe('saved');
    expect(fake.drafts.has('app1')).toBe(false);
    expect(queue.hasConflict(path)).toBe(false);
  });

  it('clears only drafts it wrote itself, and answers a thrown save as failed', async () => {
    const fake = fakeIo({ saveLocal: async () => Promise.reject('projErr.write') });
    const queue = createProjectSaveQueue(fake.io);
    await queue.clearOwnDraft('other', { kind: 'app' });
    expect(fake.ops('recoveryClear')).toHaveLength(0);
    await queue.persist(design('mine'), { kind: 'app' });
    await queue.clearOwnDraft('mine', { kind: 'app' });
    expect(fake.ops('recoveryClear').map((c) => c.args[0])).toEqual(['mine']);

    // A stray exception inside a save still answers every waiter.
    const broken = createProjectSaveQueue({ ...fake.io, embed: async () => null as never });
    expect(await broken.persist(design('t'), { kind: 'app' })).toMatchObject({ status: 'failed' });
  });
});

describe('draft ids and hashing', () => {
  it.each([
    ['abc', '1a47e90bb32926eb'],
    ['', '811c9dc501000193'],
  ])('idHash64(%j) = %s', (text, hash) => expect(idHash64(text)).toBe(hash));

  it.each([
    { id: 'design-1', path: undefined, draft: 'design-1' },
    { id: 'x'.repeat(60), path: undefined, draft: 'x'.repeat(60) },
    { id: 'x'.repeat(61), path: undefined, draft: `d${idHash64('x'.repeat(61))}` },
    { id: 'ö', path: undefined, draft: `d${idHash64('ö')}` },
    { id: 'a', path: '/f.pixmora', draft: `a-f${idHash64('/f.pixmora')}` },
    { id: 'x'.repeat(61), path: '/p', draft: `d${idHash64('x'.repeat(61))}-f${idHash64('/p')}` },
  ])('draftId($id, $path)', ({ id, path, draft }) => {
    const made = draftId(id, path);
    expect(made).toBe(draft);
    expect(made).toMatch(/^[A-Za-z0-9_-]{1,78}$/);
  });
});

describe('storage target and restore mode', () => {
  const base = { platform: 'linux', cloud: null, projectPath: '/home/me/a.pixmora', appProjectsDir: '/data/projects' };
  it.each([
    [{}, 'file'],
    [{ projectPath: null }, 'app'],
    [{ cloud: { id: 'c' } }, 'app'],
    [{ platform: 'ios' }, 'app'],
    [{ projectPath: '/data/projects/a.pixmora' }, 'app'],
    [{ projectPath: '/data/projects/a.pixmora', appProjectsDir: '/data/projects/' }, 'app'],
    [{ projectPath: '/data/projects-old/a.pixmora' }, 'file'],
    [{ appProjectsDir: null }, 'file'],
  ])('storageTargetKind %j → %s', (over, kind) => expect(storageTargetKind({ ...base, ...over })).toBe(kind));

  const draft: DraftFacts = { projectPath: null, baseStamp: null, legacy: false, savedAt: 5000, reason: 'writeFailed' };
  it.each([
    [{ legacy: true }, { fileStamp: null, appCopyUpdatedAt: null }, 'detach'],
    [{ reason: 'replacedByCloud' }, { fileStamp: null, appCopyUpdatedAt: null }, 'detach'],
    [{ projectPath: '/f', baseStamp: '1:2' }, { fileStamp: '1:2', appCopyUpdatedAt: null }, 'attach'],
    [{ projectPath: '/f', baseStamp: '1:2' }, { fileStamp: '3:4', appCopyUpdatedAt: null }, 'detach'],
    [{ projectPath: '/f', baseStamp: null }, { fileStamp: null, appCopyUpdatedAt: null }, 'detach'],
    [{}, { fileStamp: null, appCopyUpdatedAt: 6000 }, 'detach'],
    [{}, { fileStamp: null, appCopyUpdatedAt: 4000 }, 'attach'],
    [{}, { fileStamp: null, appCopyUpdatedAt: null }, 'attach'],
  ])('draftRestoreMode %j %j → %s', (over, state, mode) => expect(draftRestoreMode({ ...draft, ...over }, state)).toBe(mode));
});

describe('trimHistory', () => {
  const entries = (n: number, size = 1) => Array.from({ length: n }, (_, i) => ({ json: String(i).padEnd(size, '.') }));

  it('keeps the last 40 of 45 entries and moves the index with them', () => {
    const trimmed = trimHistory(entries(45), 44);
    expect(trimmed.stack).toHaveLength(40);
    expect(trimmed.stack[0].json).toBe('5');
    expect(trimmed.index).toBe(39);
  });

  it('drops old entries past the text limit but never the current one', () => {
    const stack = entries(5, 10);
    expect(trimHistory(stack, 4, 40, 25).stack.map((e) => e.json[0])).toEqual(['3', '4']);
    expect(trimHistory(stack, 1, 40, 25)).toMatchObject({ index: 0 });
    const unchanged = trimHistory(stack, 0, 40, 25);
    expect(unchanged.stack).toBe(stack);
  });
});
