import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CHANGE_DELAY_MS, POLL_EVERY_MS, PUBLISH_EVERY_MS, startAgentBridge, type BridgeEditor, type BridgePorts } from './bridgeLoop';
import {
  LiveError,
  MSG,
  agentState,
  alignShift,
  appliedMessage,
  checkRequest,
  historyMove,
  matchTargets,
  mcpRequestId,
  requestLabel,
  requestedPage,
  singleTarget,
  unknownCommand,
  type AgentState,
} from './liveRequest';

const message = (fn: () => unknown) => {
  try {
    fn();
  } catch (err) {
    return (err as Error).message;
  }
  return 'no failure';
};

describe('a live request is checked before anything changes', () => {
  const base = { v: 1, id: 'r', sessionId: 's', commands: [{ op: 'select' }] };
  const now = 1_000_000;
  it.each([
    ['another session', { ...base, sessionId: 'other' }, MSG.otherSession],
    ['the version as text', { ...base, v: '1' }, MSG.otherSession],
    ['no record at all', null, MSG.otherSession],
    ['expired', { ...base, expiresAt: now - 1 }, MSG.expired],
    ['no commands', { ...base, commands: [] }, MSG.commandCount],
    ['61 commands', { ...base, commands: Array.from({ length: 61 }, () => ({ op: 'select' })) }, MSG.commandCount],
    ['commands not a list', { ...base, commands: { op: 'select' } }, MSG.commandCount],
  ])('%s', (_, request, expected) => {
    expect(message(() => checkRequest(request, 's', now))).toBe(expected);
  });

  it('takes 60 commands and an expiry still ahead', () => {
    const commands = Array.from({ length: 60 }, () => ({ op: 'select' }));
    expect(checkRequest({ ...base, commands, expiresAt: now }, 's', now)).toHaveLength(60);
  });

  it.each([
    [undefined, 3, null],
    [2, 3, 1],
    [0, 3, 'Sida 0 finns inte.'],
    [4, 3, 'Sida 4 finns inte.'],
    [1.5, 3, 'Sida 1.5 finns inte.'],
    ['2', 3, 'Sida 2 finns inte.'],
  ])('page %s of %s', (page, count, expected) => {
    if (typeof expected === 'string') expect(message(() => requestedPage(page, count))).toBe(expected);
    else expect(requestedPage(page, count)).toBe(expected);
  });
});

describe('history requests', () => {
  const h = { index: 1, length: 3 };
  it.each([
    ['undo', { index: 1, length: 3 }, { kind: 'undo', index: 0 }],
    ['redo', { index: 1, length: 3 }, { kind: 'redo', index: 2 }],
    [0, { index: 2, length: 3 }, { kind: 'undo', index: 0 }],
    [2, { index: 0, length: 3 }, { kind: 'redo', index: 2 }],
  ])('%s moves the live history', (action, history, expected) => {
    expect(historyMove([{ op: 'history', action }], history)).toEqual(expected);
  });

  it.each([
    ['undo', { index: 0, length: 3 }, MSG.nothingToUndo],
    ['redo', { index: 2, length: 3 }, MSG.nothingToRedo],
    [1, { index: 1, length: 3 }, MSG.nothingToRedo],
    [7, { index: 1, length: 3 }, MSG.nothingToRedo],
    [-1, { index: 1, length: 3 }, MSG.nothingToUndo],
  ])('%s that cannot move fails', (action, history, expected) => {
    expect(message(() => historyMove([{ op: 'history', action }], history))).toBe(expected);
  });

  it('is refused next to other commands and absent otherwise', () => {
    expect(message(() => historyMove([{ op: 'select' }, { op: 'history', action: 'undo' }], h))).toBe(MSG.historyMixed);
    expect(historyMove([{ op: 'select' }], h)).toBeNull();
  });
});

describe('targets', () => {
  const a = { pxmId: 'a', pxmRole: 'heading', pxmName: 'Title' };
  const b = { pxmId: 'b', pxmRole: 'body', pxmName: 'Text' };
  const c = { pxmId: 'c', pxmRole: 'body' };
  const objects = [a, b, c];

  it.each([
    [{ objectId: 'b' }, [b]],
    [{ role: 'body' }, [b, c]],
    [{ name: 'Title' }, [a]],
    [{ layer: 3 }, [c]],
    [{ layer: 4 }, []],
    [{ layer: 1.5 }, []],
    [{ selected: true }, [b]],
    [{}, [b]],
    // The first key present decides, even when a later one would match.
    [{ objectId: 'zzz', role: 'body' }, []],
  ])('%j', (target, expected) => {
    expect(matchTargets(objects, [b], [target])).toEqual(expected);
  });

  it('a list is the union in stacking order, each object once; none means the selection', () => {
    expect(matchTargets(objects, [], [{ objectId: 'c' }, { role: 'body' }, { layer: 1 }])).toEqual([a, b, c]);
    expect(matchTargets(objects, [c], undefined)).toEqual([c]);
    expect(matchTargets(objects, [c], [])).toEqual([c]);
  });

  it('a single target needs exactly one match', () => {
    expect(singleTarget(objects, [], { objectId: 'a' })).toBe(a);
    expect(message(() => singleTarget(objects, [], { objectId: 'x' }))).toBe(MSG.layerNotFound);
    expect(message(() => singleTarget(objects, [], { role: 'body' }))).toBe(MSG.severalLayers);
    expect(message(() => singleTarget(objects, [], undefined))).toBe(MSG.layerNotFound);
  });
});

describe('texts and records', () => {
  it('labels, ids and messages', () => {
    expect(requestLabel('  Headline  ')).toBe('Headline');
    expect(requestLabel('x'.repeat(130))).toHaveLength(120);
    expect(requestLabel('   ')).toBe('editor.history.aiChange');
    expect(requestLabel(undefined)).toBe('editor.history.aiChange');
    expect(mcpRequestId(1234, () => 0.999)).toBe('mcp-1234-zzzzzz');
    expect(mcpRequestId(5)).toMatch(/^mcp-5-[0-9a-z]{6}$/);
    expect(appliedMessage(0)).toBe('The selection was updated.');
    expect(appliedMessage(3)).toBe('3 commands were applied as one undo step.');
    expect(unknownCommand({ op: 'spin', by: 2 })).toBe('Unknown live command: {"op":"spin","by":2}');
  });

  it('alignment moves the box edge or centre onto the reference', () => {
    const box = { left: 10, top: 20, width: 100, height: 50 };
    const page = { left: 0, top: 0, width: 1080, height: 1350 };
    expect(alignShift(box, page, 'left')).toEqual({ dx: -10, dy: 0 });
    expect(alignShift(box, page, 'center')).toEqual({ dx: 480, dy: 0 });
    expect(alignShift(box, page, 'right')).toEqual({ dx: 970, dy: 0 });
    expect(alignShift(box, page, 'middle')).toEqual({ dx: 0, dy: 630 });
    expect(alignShift(box, page, 'bottom')).toEqual({ dx: 0, dy: 1280 });
  });

  it('the state record lists user objects from the back, texts cut at 8,000', () => {
    const text = { type: 'Textbox', text: 'x'.repeat(9000), pxmId: 't', left: 1, top: 2, width: 3, height: 4, fill: '#fff', stroke: null, pxmLocked: true };
    const rect = { type: 'rect', pxmId: undefined, visible: false, fill: { type: 'linear' } };
    const state = agentState({
      sessionId: 's',
      now: 7,
      title: 'Post',
      kind: 'social',
      projectPath: null,
      activeIndex: 1,
      pages: [
        { id: 'p1', name: 'One', w: 1080, h: 1350 },
        { id: 'p2', name: 'Two', w: 1080, h: 1080 },
      ],
      objects: [text, rect],
      selected: [text, rect],
      history: { index: 0, length: 2 },
    });
    expect(state).toMatchObject({ v: 1, app: 'Pixmora', inMemory: true, activePage: 2, pageCount: 2, canUndo: false, canRedo: true, selectedObjectIds: ['t'] });
    expect(state.pages[1]).toEqual({ page: 2, id: 'p2', name: 'Two', width: 1080, height: 1080 });
    expect(state.objects[0]).toMatchObject({ layer: 1, objectId: 't', type: 'textbox', x: 1, y: 2, locked: true, selected: true, fill: '#fff', stroke: null });
    expect(state.objects[0].text).toHaveLength(8000);
    expect(state.objects[1]).toMatchObject({ layer: 2, objectId: null, name: null, role: null, type: 'rect', visible: false, fill: null });
    expect(state.objects[1]).not.toHaveProperty('text');
    expect(state.capabilities).toContain('visual-preview');
  });
});

// ---------------------------------------------------------------- the bridge loop

// A stand-in for a preview's PNG bytes, told apart by its text.
const png = (text: string) => new TextEncoder().encode(text);
const named = (bytes: Uint8Array | null) => (bytes ? new TextDecoder().decode(bytes) : null);

function fakeEditor(overrides: Partial<BridgeEditor> = {}) {
  const listeners = new Set<() => void>();
  const editor: BridgeEditor & { change(): void } = {
    sessionId: 'sess',
    state: (now) => ({ v: 1, sessionId: 'sess', updatedAt: now }) as unknown as AgentState,
    preview: () => png('AAAA'),
    run: vi.fn(async (request: unknown) => ({ v: 1 as const, id: (request as { id: string }).id, sessionId: 'sess', ok: true, applied: 1, page: 1, message: 'm' })),
    // A page that looks different at every publish unless a test says otherwise.
    previewCurrent: () => false,
    activePage: () => 0,
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    change: () => listeners.forEach((l) => l()),
    ...overrides,
  };
  return editor;
}

function fakePorts(requests: { id: string; json: string }[][] = []) {
  const published: { preview: string | null }[] = [];
  const answers: { id: string; response: Record<string, unknown> }[] = [];
  const cleared: string[] = [];
  const ports: BridgePorts = {
    publishState: vi.fn(async (_json: string, preview: Uint8Array | null) => {
      published.push({ preview: named(preview) });
    }),
    takeRequests: vi.fn(async () => requests.shift() ?? []),
    completeRequest: vi.fn(async (id: string, json: string) => {
      answers.push({ id, response: JSON.parse(json) });
    }),
    clearState: vi.fn(async (id: string) => {
      cleared.push(id);
    }),
  };
  return { ports, published, answers, cleared };
}

describe('the bridge loop', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('publishes with a preview on start, without one every 3 s, and once 140 ms after a burst of changes', async () => {
    const editor = fakeEditor();
    const { ports, published } = fakePorts();
    const bridge = startAgentBridge(editor, ports);
    await vi.advanceTimersByTimeAsync(0);
    expect(published).toEqual([{ preview: 'AAAA' }]);

    editor.change();
    await vi.advanceTimersByTimeAsync(100);
    editor.change(); // restarts the delay
    await vi.advanceTimersByTimeAsync(CHANGE_DELAY_MS - 1);
    expect(published).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(published).toHaveLength(2);
    expect(published[1].preview).not.toBeNull();

    await vi.advanceTimersByTimeAsync(PUBLISH_EVERY_MS);
    expect(published.at(-1)).toEqual({ preview: null });
    bridge.stop();
  });

  it('a preview publish covers the changes before it; a publish without one or a later change does not', async () => {
    const editor = fakeEditor();
    const { ports, published } = fakePorts();
    const bridge = startAgentBridge(editor, ports);
    await vi.advanceTimersByTimeAsync(0);
    published.length = 0;

    editor.change(); // e.g. a request's own changes, published with its answer
    await bridge.publish(true);
    await vi.advanceTimersByTimeAsync(CHANGE_DELAY_MS * 2);
    expect(published).toHaveLength(1);

    editor.change();
    await bridge.publish(false);
    await vi.advanceTimersByTimeAsync(CHANGE_DELAY_MS);
    expect(published.map((p) => p.preview !== null)).toEqual([true, false, true]);

    const running = bridge.publish(true);
    editor.change(); // made while the publish is on its way
    await running;
    await vi.advanceTimersByTimeAsync(CHANGE_DELAY_MS);
    expect(published.map((p) => p.preview !== null)).toEqual([true, false, true, true, true]);
    bridge.stop();
  });

  it('waits for a preview encoded elsewhere, folding what is asked meanwhile; a failed one is published without it', async () => {
    let finish: (png: Uint8Array) => void = () => {};
    let calls = 0;
    const editor = fakeEditor({
      preview: () => (++calls === 1 ? new Promise<Uint8Array>((r) => (finish = r)) : Promise.reject(new Error('worker failed'))),
    });
    const { ports, published } = fakePorts();
    const bridge = startAgentBridge(editor, ports);
    await vi.advanceTimersByTimeAsync(0);
    expect(published).toHaveLength(0);
    const next = bridge.publish(true);
    finish(png('BBBB'));
    await next;
    expect(published).toEqual([{ preview: 'BBBB' }, { preview: null }]);
    bridge.stop();
  });

  it('never runs two publishes at once: what was asked meanwhile follows in one', async () => {
    let release: () => void = () => {};
    const editor = fakeEditor();
    const { ports, published } = fakePorts();
    let calls = 0;
    ports.publishState = vi.fn(async (_j: string, preview: Uint8Array | null) => {
      calls++;
      published.push({ preview: named(preview) });
      if (calls === 1) await new Promise<void>((r) => (release = r));
    });
    const bridge = startAgentBridge(editor, ports);
    const a = bridge.publish(false);
    const b = bridge.publish(true);
    await vi.advanceTimersByTimeAsync(0);
    expect(published).toHaveLength(1);
    release();
    await vi.advanceTimersByTimeAsync(0);
    await Promise.all([a, b]);
    expect(published).toHaveLength(2);
    expect(published[1].preview).not.toBeNull();
    expect(await b).toBeTypeOf('number');
    bridge.stop();
  });

  it('answers every claimed request in order, failures included', async () => {
    const editor = fakeEditor({
      run: vi.fn(async (request: unknown) => {
        if ((request as { id: string }).id === 'b') throw new LiveError(MSG.layerNotFound);
        return { v: 1 as const, id: (request as { id: string }).id, sessionId: 'sess', ok: true, applied: 2, page: 1, message: 'done' };
      }),
      activePage: () => 2,
    });
    const { ports, answers } = fakePorts([
      [
        { id: 'a', json: '{"id":"a"}' },
        { id: 'b', json: '{"id":"b"}' },
        { id: 'c', json: '{"id":"not-c"}' },
        { id: 'd', json: '{broken' },
      ],
    ]);
    const bridge = startAgentBridge(editor, ports);
    await vi.advanceTimersByTimeAsync(POLL_EVERY_MS);
    expect(answers.map((a) => a.id)).toEqual(['a', 'b', 'c', 'd']);
    expect(answers[0].response.ok).toBe(true);
    expect(answers[1].response).toEqual({ v: 1, id: 'b', sessionId: 'sess', ok: false, applied: 0, page: 3, message: MSG.notCarriedOut, error: MSG.layerNotFound });
    expect(answers[2].response.error).toBe(MSG.idMismatch);
    expect(answers[3].response.ok).toBe(false);
    expect(editor.run).toHaveBeenCalledTimes(2);
    bridge.stop();
  });

  it("writes an answer before the editor's own views of it, and runs the next request after them", async () => {
    const order: string[] = [];
    let showA: () => void = () => {};
    const editor = fakeEditor({
      run: vi.fn(async (request: unknown, afterAnswer: (work: () => Promise<void>) => void) => {
        const id = (request as { id: string }).id;
        order.push(`run ${id}`);
        afterAnswer(async () => {
          order.push(`views ${id}`);
          if (id === 'a') await new Promise<void>((r) => (showA = r));
          if (id === 'b') throw new Error('a panel failed');
        });
        return { v: 1 as const, id, sessionId: 'sess', ok: true, applied: 1, page: 1, message: 'm' };
      }),
    });
    const { ports, answers } = fakePorts([
      [
        { id: 'a', json: '{"id":"a"}' },
        { id: 'b', json: '{"id":"b"}' },
      ],
      [{ id: 'c', json: '{"id":"c"}' }],
    ]);
    ports.completeRequest = vi.fn(async (id: string, json: string) => {
      order.push(`answer ${id}`);
      answers.push({ id, response: JSON.parse(json) });
    });
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const bridge = startAgentBridge(editor, ports);
    await vi.advanceTimersByTimeAsync(POLL_EVERY_MS);
    expect(order).toEqual(['run a', 'answer a', 'views a']);
    showA();
    // A failure of the views is no failure of the answered request, nor of the next ones.
    await vi.advanceTimersByTimeAsync(POLL_EVERY_MS);
    expect(order).toEqual(['run a', 'answer a', 'views a', 'run b', 'answer b', 'views b', 'run c', 'answer c', 'views c']);
    expect(answers.every((a) => a.response.ok)).toBe(true);
    bridge.stop();
  });

  it('leaves out a change publish that would write the same state and picture again, never the 3 s one', async () => {
    let title = 'A';
    let current = true;
    const editor = fakeEditor({
      state: (now) => ({ v: 1, sessionId: 'sess', updatedAt: now, title }) as unknown as AgentState,
      previewCurrent: () => current,
    });
    const { ports, published } = fakePorts();
    const bridge = startAgentBridge(editor, ports);
    await vi.advanceTimersByTimeAsync(0);
    expect(published).toHaveLength(1);
    const changedAfter = async (change: () => void) => {
      change();
      editor.change();
      await vi.advanceTimersByTimeAsync(CHANGE_DELAY_MS);
      return published.length;
    };
    expect(await changedAfter(() => {})).toBe(1); // e.g. a panel shown again
    expect(await changedAfter(() => (title = 'B'))).toBe(2); // the record changed
    expect(await changedAfter(() => (current = false))).toBe(3); // the picture changed
    current = true;
    expect(await changedAfter(() => {})).toBe(3);
    await vi.advanceTimersByTimeAsync(PUBLISH_EVERY_MS);
    expect(published.at(-1)).toEqual({ preview: null });
    bridge.stop();
  });

  it('claims a request that arrives at once, or right after the running poll, and keeps polling after', async () => {
    const editor = fakeEditor();
    const { ports } = fakePorts();
    let arrived: () => void = () => {};
    ports.onRequest = (listener) => {
      arrived = listener;
      return () => (arrived = () => {});
    };
    let finish: () => void = () => {};
    let n = 0;
    ports.takeRequests = vi.fn((): Promise<{ id: string; json: string }[]> => {
      n++;
      return n === 1 ? new Promise((resolve) => (finish = () => resolve([]))) : Promise.resolve([]);
    });
    const bridge = startAgentBridge(editor, ports);
    await vi.advanceTimersByTimeAsync(10);
    arrived();
    expect(ports.takeRequests).toHaveBeenCalledTimes(1);
    arrived(); // while that poll runs
    await vi.advanceTimersByTimeAsync(POLL_EVERY_MS);
    expect(ports.takeRequests).toHaveBeenCalledTimes(1);
    finish();
    await vi.advanceTimersByTimeAsync(1);
    expect(ports.takeRequests).toHaveBeenCalledTimes(2);
    await vi.advanceTimersByTimeAsync(POLL_EVERY_MS);
    expect(ports.takeRequests).toHaveBeenCalledTimes(3);
    bridge.stop();
    arrived();
    await vi.advanceTimersByTimeAsync(POLL_EVERY_MS);
    expect(ports.takeRequests).toHaveBeenCalledTimes(3);
  });

  it('starts a poll only after the previous one finished, and goes on after a failed one', async () => {
    const editor = fakeEditor();
    const { ports } = fakePorts();
    let finish: () => void = () => {};
    let n = 0;
    ports.takeRequests = vi.fn((): Promise<{ id: string; json: string }[]> => {
      n++;
      if (n === 1) return new Promise((resolve) => (finish = () => resolve([])));
      if (n === 2) return Promise.reject(new Error('agentBridgeErr.storage'));
      return Promise.resolve([]);
    });
    const bridge = startAgentBridge(editor, ports);
    await vi.advanceTimersByTimeAsync(POLL_EVERY_MS * 5);
    expect(ports.takeRequests).toHaveBeenCalledTimes(1);
    finish();
    await vi.advanceTimersByTimeAsync(POLL_EVERY_MS * 3);
    expect(ports.takeRequests).toHaveBeenCalledTimes(4);
    bridge.stop();
  });

  it('stops its timers and clears its own state after the running publish', async () => {
    const editor = fakeEditor();
    const { ports, published, cleared } = fakePorts();
    const bridge = startAgentBridge(editor, ports);
    bridge.stop();
    await vi.advanceTimersByTimeAsync(PUBLISH_EVERY_MS * 2);
    expect(cleared).toEqual(['sess']);
    expect(published).toHaveLength(1);
    expect(ports.takeRequests).not.toHaveBeenCalled();
    expect((ports.publishState as ReturnType<typeof vi.fn>).mock.invocationCallOrder[0]).toBeLessThan(
      (ports.clearState as ReturnType<typeof vi.fn>).mock.invocationCallOrder[0],
    );
  });
});
