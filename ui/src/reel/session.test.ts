import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { setLanguage, translate } from '../i18n';
import type { DesignDocument, SaveResult, StorageTarget } from '../project';
import { createReelAutosave, type ReelAutosaveEnv } from './autosave';
import { dragSeconds, setPageDuration, setPagePreset } from './edits';
import { page, reel } from './fixtures';
import { HISTORY_STEPS, editKey, recordEdit, redoHistory, startHistory, undoHistory } from './history';
import { ReelSession, deriveReel, type SessionDeps } from './session';
import { pageMotionOf } from './model';

beforeAll(() => setLanguage('en'));

const text = (words: string) => JSON.stringify({ objects: [{ type: 'Textbox', left: 100, top: 100, width: 800, height: 200, fontSize: 64, text: words }] });
const threePages = () => reel([page('a', undefined, text('One two three')), page('b', { duration: 3 }, text('Four')), page('c', undefined, text('Five six'))]);

function deps(over: Partial<SessionDeps> = {}): SessionDeps {
  return {
    now: () => Date.now(),
    mediaLength: () => Promise.reject(new Error('none')),
    renderStills: async () => {},
    mix: async () => ({ buffer: null, warnings: [] }),
    cover: async () => null,
    clipStrip: async () => [],
    songLength: async () => 0,
    errorText: (e) => String(e),
    ...over,
  };
}

describe('the reel history', () => {
  it('merges a keyed edit repeated within 1200 ms, never across keys, pauses or an undo', () => {
    let h = startHistory('a');
    h = recordEdit(h, 'b', 'title', 0);
    h = recordEdit(h, 'c', 'title', 1000);
    h = recordEdit(h, 'd', 'title', 2100);
    expect(h.past).toEqual(['a']);
    expect(h.present).toBe('d');
    h = recordEdit(h, 'e', 'title', 3400);
    expect(h.past).toEqual(['a', 'd']);
    h = recordEdit(h, 'f', 'cover', 3500);
    expect(h.past).toEqual(['a', 'd', 'e']);
    h = undoHistory(h);
    expect([h.present, h.future, h.lastKey]).toEqual(['e', ['f'], null]);
    h = recordEdit(h, 'g', 'cover', 3600);
    expect([h.past, h.future]).toEqual([['a', 'd', 'e'], []]);
  });

  it('keeps 60 steps; the same document changes nothing; the first keyed edit is a step of its own', () => {
    const start = startHistory(0);
    expect(recordEdit(start, 0, null, 0)).toBe(start);
    expect(recordEdit(start, 1, 'title', 0).past).toEqual([0]);
    let h = start;
    for (let i = 1; i <= 70; i++) h = recordEdit(h, i, null, i);
    expect(h.past).toHaveLength(HISTORY_STEPS);
    expect(h.past[0]).toBe(10);
    h = redoHistory(undoHistory(undoHistory(h)));
    expect([h.present, h.future]).toEqual([69, [70]]);
    expect(undoHistory(startHistory(1))).toEqual(startHistory(1));
  });
});

describe('the reel session', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('undoes a two-second drag of a length chip in one step', () => {
    const session = new ReelSession(threePages(), deps());
    const before = pageMotionOf(session.document.pages[1]).duration;
    // Pointer moves every 50 ms for 2 s, as the chip's drag sends them.
    for (let ms = 0; ms <= 2000; ms += 50) {
      session.edit((d) => setPageDuration(d, 'b', dragSeconds(3, ms / 20)), editKey.duration('b'));
      vi.advanceTimersByTime(50);
    }
    expect(pageMotionOf(session.document.pages[1]).duration).toBe(5.8);
    session.undo();
    expect(pageMotionOf(session.document.pages[1]).duration).toBe(before);
    expect(session.canUndo()).toBe(false);
    session.redo();
    expect(pageMotionOf(session.document.pages[1]).duration).toBe(5.8);
    session.dispose();
  });

  it('selects the first page when the selected page is removed', () => {
    const session = new ReelSession(threePages(), deps());
    session.select('c');
    expect(session.selectedPage()?.id).toBe('c');
    session.edit((d) => ({ ...d, pages: d.pages.filter((p) => p.id !== 'c') }));
    expect(session.selectedPage()?.id).toBe('a');
    expect(session.state.selectedPageId).toBe('a');
    session.dispose();
  });

  it('debounces stills (450 ms), sound (300 ms) and the cover (500 ms), cancelling outdated work', async () => {
    const stills = vi.fn(async (_plan, indices: number[], onStill: (i: number, j: string) => void) => indices.forEach((i) => onStill(i, `still-${i}`)));
    const cover = vi.fn(async () => 'cover');
    const mix = vi.fn(async () => ({ buffer: null, warnings: ['w'] }));
    const doc = reel(threePages().pages, { audio: { assetId: 'song', start: 0, gain: 1, fadeIn: 0, fadeOut: 0 } });
    const session = new ReelSession(doc, deps({ renderStills: stills, cover, mix }));
    await vi.advanceTimersByTimeAsync(299);
    expect(mix).not.toHaveBeenCalled();
    session.edit((d) => setPageDuration(d, 'a', 4));
    await vi.advanceTimersByTimeAsync(299);
    expect(mix).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(mix).toHaveBeenCalledTimes(1);
    expect(session.state.audioWarnings).toEqual(['w']);
    await vi.advanceTimersByTimeAsync(150);
    expect(stills).toHaveBeenCalledTimes(1);
    expect(stills.mock.calls[0][1]).toEqual([0, 1, 2]);
    expect(Object.values(session.state.stills)).toEqual(['still-0', 'still-1', 'still-2']);
    await vi.advanceTimersByTimeAsync(500);
    expect(cover).toHaveBeenCalled();
    expect(session.state.coverPicture).toBe('cover');
    // Only the changed scene is drawn again; its old still is dropped at once.
    session.edit((d) => setPagePreset(d, 'c', 'still'));
    expect(Object.keys(session.state.stills)).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(450);
    expect(stills.mock.calls[1][1]).toEqual([2]);
    session.dispose();
  });

  it('a failed mix leaves no buffer and its text as the only warning', async () => {
    const doc = reel(threePages().pages, { audio: { assetId: 'song', start: 0, gain: 1, fadeIn: 0, fadeOut: 0 } });
    const session = new ReelSession(doc, deps({ mix: async () => Promise.reject(new Error('boom')), errorText: () => 'mix broke' }));
    await vi.advanceTimersByTimeAsync(300);
    expect(session.state.audioBuffer).toBeNull();
    expect(session.state.audioWarnings).toEqual(['mix broke']);
    session.dispose();
  });

  it('measures each clip once and fits the clip end to it', async () => {
    const lengths = vi.fn(async () => 4.2);
    const clipPage = page('v', { videos: [{ id: 'c1', assetId: 'film', trimIn: 0, muted: false, gain: 1, target: 'page', fit: 'cover' }] }, '{"objects":[]}', { w: 1080, h: 1920 });
    const session = new ReelSession(reel([clipPage, page('b', { duration: 2 }, text('x'))]), deps({ mediaLength: lengths }));
    await vi.advanceTimersByTimeAsync(0);
    session.edit((d) => setPageDuration(d, 'b', 3));
    await vi.advanceTimersByTimeAsync(0);
    expect(lengths).toHaveBeenCalledTimes(1);
    expect(session.state.mediaLengths).toEqual({ film: 4.2 });
    expect(pageMotionOf(session.state.derived.adjusted.pages[0]).videos?.[0].trimOut).toBe(4.2);
    session.dispose();
  });
});

describe('derived data', () => {
  it('an unreadable only page gives an error, no plan and no rows', () => {
    const d = deriveReel(reel([page('a', undefined, '{not json')]), {});
    expect(d.plan).toBeNull();
    expect(d.errors.length).toBeGreaterThan(0);
    expect(d.errors[0]).toBe(translate('reel.check.pageUnreadable', { page: 'a' }));
  });
});

// ---------------------------------------------------------------- autosave

function saveEnv(over: Partial<ReelAutosaveEnv> = {}) {
  let now = 0;
  const persisted: [DesignDocument, StorageTarget][] = [];
  const toasts: string[] = [];
  const stored: [string, string | null][] = [];
  let answer: SaveResult = { status: 'saved', target: 'app', path: '/app/r.pixmora', json: async () => '{}', stamp: { mtimeMs: 1, size: 1 } as never, unresolved: 0 };
  const env: ReelAutosaveEnv = {
    now: () => now,
    insideShell: () => true,
    persist: async (doc, target) => {
      persisted.push([doc, target]);
      return answer;
    },
    facts: () => ({ projectPath: null, cloud: false, platform: 'linux' }),
    appProjectsDir: async () => '/app',
    targetKind: ({ projectPath }) => (projectPath && !projectPath.startsWith('/app/') ? 'file' : 'app'),
    intoStore: (json, path) => void stored.push([json, path]),
    announceProjectsChanged: vi.fn(),
    trackSave: (p) => p,
    idle: async () => {},
    toast: (t) => void toasts.push(t),
    text: (key, params) => translate(key, params),
    errorText: (e) => String(e),
    ...over,
  };
  return {
    env,
    persisted,
    toasts,
    stored,
    advance: (ms: number) => (now += ms),
    answer: (r: SaveResult) => (answer = r),
  };
}

describe('reel autosave', () => {
  const doc0 = threePages();
  const edit = (d: DesignDocument, n: number) => setPageDuration(d, 'a', n);

  it('saves 900 ms after the last edit, or 6 s after the first while edits keep coming', async () => {
    const t = saveEnv();
    const saver = createReelAutosave(doc0, t.env);
    let doc = doc0;
    const step = async (ms: number) => {
      t.advance(ms);
      await saver.tick();
    };
    doc = edit(doc, 3);
    saver.edited(doc);
    await step(800);
    expect(t.persisted).toHaveLength(0);
    await step(100);
    expect(t.persisted).toHaveLength(1);
    expect(t.persisted[0][1]).toEqual({ kind: 'app' });
    expect(t.env.announceProjectsChanged).toHaveBeenCalledTimes(1);
    expect(t.stored.at(-1)).toEqual(['{}', '/app/r.pixmora']);
    // An edit every 400 ms never leaves 900 ms of quiet: the 6 s rule saves.
    const burst = async (n: number) => {
      for (let i = 0; i < n; i++) {
        doc = edit(doc, 4 + t.persisted.length + i * 0.1);
        saver.edited(doc);
        await step(400);
      }
    };
    await burst(14);
    expect(t.persisted).toHaveLength(1);
    await burst(1);
    expect(t.persisted).toHaveLength(2);
  });

  it('waits 15 s after a failure and tells it once until a save succeeds', async () => {
    const t = saveEnv();
    t.answer({ status: 'failed', error: 'disk full' });
    const saver = createReelAutosave(doc0, t.env);
    let doc = edit(doc0, 3);
    saver.edited(doc);
    t.advance(900);
    await saver.tick();
    expect(t.toasts).toEqual([translate('reel.save.failed', { error: 'disk full' })]);
    t.advance(14_000);
    await saver.tick();
    expect(t.persisted).toHaveLength(1);
    t.advance(1000);
    await saver.tick();
    expect(t.persisted).toHaveLength(2);
    expect(t.toasts).toHaveLength(1);
    t.answer({ status: 'saved', target: 'file', path: '/home/me/r.pixmora', json: async () => '{"x":1}', stamp: {} as never, unresolved: 0 });
    t.advance(15_000);
    await saver.tick();
    expect(saver.dirty()).toBe(false);
    t.answer({ status: 'failed', error: 'again' });
    doc = edit(doc, 5);
    saver.edited(doc);
    t.advance(900);
    await saver.tick();
    expect(t.toasts).toHaveLength(2);
  });

  it('shows one recovery toast per view', async () => {
    const t = saveEnv();
    t.answer({ status: 'recovered', reason: 'changedOnDisk', json: async () => '{}', error: 'x', unresolved: 0 });
    const saver = createReelAutosave(doc0, t.env);
    let doc = doc0;
    for (let i = 0; i < 3; i++) {
      doc = edit(doc, 3 + i);
      saver.edited(doc);
      t.advance(900);
      await saver.tick();
    }
    expect(t.persisted).toHaveLength(3);
    expect(t.toasts).toEqual([translate('reel.save.changedOutside', { title: 'R' })]);
  });

  it('writes to the bound file, only updates the store outside the shell, and flushes at once', async () => {
    const t = saveEnv({ facts: () => ({ projectPath: '/home/me/r.pixmora', cloud: false, platform: 'linux' }) });
    const saver = createReelAutosave(doc0, t.env);
    expect(await saver.flush()).toBe(true);
    expect(t.persisted).toHaveLength(0);
    saver.edited(edit(doc0, 3));
    expect(await saver.flush()).toBe(true);
    expect(t.persisted[0][1]).toEqual({ kind: 'file', path: '/home/me/r.pixmora' });

    const outside = saveEnv({ insideShell: () => false });
    const quiet = createReelAutosave(doc0, outside.env);
    quiet.edited(edit(doc0, 3));
    outside.advance(900);
    await quiet.tick();
    expect(outside.persisted).toHaveLength(0);
    expect(outside.stored).toHaveLength(1);
    expect(quiet.dirty()).toBe(false);
  });

  it('leaving stores the document and saves an unsaved one in the background', async () => {
    const t = saveEnv();
    const saver = createReelAutosave(doc0, t.env);
    const doc = edit(doc0, 3);
    saver.edited(doc);
    saver.leave();
    expect(t.stored[0][0]).toBe(JSON.stringify(doc));
    await Promise.resolve();
    await Promise.resolve();
    expect(t.persisted).toHaveLength(1);
  });
});
