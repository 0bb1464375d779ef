import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { AppContext } from '../appContext';
import { useMcpSettings } from '../mcp/store';
import { INSTRUCTIONS, OFF_INSTRUCTIONS } from './instructions';
import { CATALOGUE, fillRegistry, ToolRegistry, type ToolDefinition } from './registry';
import { createSerialRunner, runToolCall, successResult, type ToolResult } from './runner';
import { runRuntime, SEND_FAILED, startMcpRuntime, stopMcpRuntime, type ToolCall, type ToolHostBridge } from './runtime';
import { anyOf, array, boolean, enumOf, integer, number, object, READ, string, type JsonSchema } from './schema';
import { ToolError } from './toolError';
import { validate } from './validate';
import { builtTools } from './tools';

const context = {} as AppContext;

function tool(name: string, inputSchema: JsonSchema, run: ToolDefinition['run'] = async () => ({ result: { ok: true } })): ToolDefinition {
  return { name, title: name, description: name, inputSchema, annotations: { ...READ, title: name }, run };
}

describe('argument validation', () => {
  const schema = object(
    {
      title: string('t', { minLength: 2, maxLength: 5 }),
      count: integer('c', { minimum: 1, maximum: 3 }),
      ratio: number('r', { minimum: 0 }),
      flag: boolean('f'),
      mode: enumOf(['a', 'b'], 'm'),
      code: string('p', { pattern: '^\\p{Lu}+$' }),
      tags: array(string('tag'), 'tags', { minItems: 2, maxItems: 3, uniqueItems: true }),
      box: object({ w: integer('w') }, { required: ['w'] }),
      either: anyOf([integer('n'), object({ auto: boolean('a') }, { required: ['auto'] })], 'e'),
    },
    { required: ['title'] },
  );
  const cases: [string, unknown, string[]][] = [
    ['absent arguments validate as an empty object', {}, ['arguments.title is required.']],
    ['the arguments are not an object', [], ['arguments must be an object, not array.']],
    ['null names its type', { title: null }, ['arguments.title must be a string, not null.']],
    [
      'two wrong fields in key order, the missing one first',
      { flag: 'yes', title: 'abc', count: 1.5, extra: 1 },
      [
        'arguments.flag must be true or false, not string.',
        'arguments.count must be a whole number; got 1.5.',
        'arguments.extra is not a known argument. Use one of: title, count, ratio, flag, mode, code, tags, box, either.',
      ],
    ],
    ['a missing required field comes before unknown keys', { zzz: 1 }, ['arguments.title is required.', expect.stringMatching(/^arguments\.zzz is not a known argument\./) as unknown as string]],
    ['too short', { title: 'a' }, ['arguments.title must be at least 2 characters.']],
    ['too long counts UTF-16 units', { title: '😀😀😀' }, ['arguments.title must be at most 5 characters (got 6).']],
    ['enum', { title: 'ab', mode: 'c'.repeat(70) }, [`arguments.mode must be one of "a", "b"; got "${'c'.repeat(60)}".`]],
    ['pattern is Unicode-aware', { title: 'ab', code: 'ÅÄ' }, []],
    ['pattern', { title: 'ab', code: 'abc' }, ['arguments.code has the wrong format ("abc").']],
    ['infinite', { title: 'ab', ratio: Infinity }, ['arguments.ratio must be a finite number, not number.']],
    ['below minimum', { title: 'ab', count: 0 }, ['arguments.count must be ≥ 1; got 0.']],
    ['above maximum', { title: 'ab', count: 4 }, ['arguments.count must be ≤ 3; got 4.']],
    [
      'every array rule and every item together',
      { title: 'ab', tags: [1] },
      ['arguments.tags needs at least 2 items.', 'arguments.tags[0] must be a string, not number.'],
    ],
    [
      'too many and repeated',
      { title: 'ab', tags: ['x', 'x', 'y', 'z'] },
      ['arguments.tags takes at most 3 items (got 4).', 'arguments.tags must not repeat an item.'],
    ],
    ['nested objects name their path', { title: 'ab', box: {} }, ['arguments.box.w is required.']],
    ['anyOf passes with one alternative', { title: 'ab', either: { auto: true } }, []],
    ['anyOf reports the shortest list', { title: 'ab', either: 'x' }, ['arguments.either must be a finite number, not string.']],
  ];
  it.each(cases)('%s', (_name, value, errors) => {
    expect(validate(value, schema)).toEqual(errors);
  });

  it('needs at least one of the properties when asked', () => {
    const photo = object({ mediaAssetId: string('m'), path: string('p') }, { minProperties: 1 });
    expect(validate({}, photo, 'arguments.photo')).toEqual(['arguments.photo needs at least 1 of: mediaAssetId, path.']);
    expect(validate({}, object({}))).toEqual([]);
    expect(validate({ a: 1 }, object({}))).toEqual(['arguments.a is not a known argument.']);
  });
});

describe('the registry', () => {
  it('keeps the catalogue order whatever order tools come in, and a second registration its place', () => {
    const registry = new ToolRegistry();
    fillRegistry(registry, [tool('redo', object({})), tool('get_design', object({})), tool('undo', object({}))]);
    registry.register({ ...tool('get_design', object({})), title: 'again' });
    expect(registry.listing().map((t) => t.name)).toEqual(['get_design', 'undo', 'redo']);
    expect(registry.listing()[0]).toEqual({ name: 'get_design', title: 'again', description: 'get_design', inputSchema: object({}), annotations: { ...READ, title: 'get_design' } });
    expect(CATALOGUE).toHaveLength(43);
    expect(new Set(CATALOGUE).size).toBe(43);
  });

  it('refuses a name outside the pattern', () => {
    expect(() => new ToolRegistry().register(tool('Get', object({})))).toThrow('Invalid tool name: Get');
    expect(() => new ToolRegistry().register(tool('a', object({})))).toThrow('Invalid tool name: a');
  });
});

describe('running one call', () => {
  const registry = new ToolRegistry();
  registry.register(tool('needs_page', object({ page: integer('p') }, { required: ['page'] })));
  registry.register(tool('pictures', object({}), async () => ({
    result: { n: 2 },
    images: [
      { data: 'AAA', mimeType: 'image/png' },
      { data: 'BBB', mimeType: 'image/jpeg' },
    ],
  })));
  registry.register(tool('refuses', object({}), async () => {
    throw new ToolError('Nope.', { reason: 'expired' });
  }));
  registry.register(tool('swedish', object({}), async () => {
    throw new Error('En karusell behöver minst 2 sidor.');
  }));
  registry.register(tool('breaks', object({}), async () => {
    throw 'disk full';
  }));

  it.each<[string, Record<string, unknown>, ToolResult]>([
    [
      'unknown',
      {},
      { isError: true, content: [{ type: 'text', text: 'Unknown tool "unknown". Call tools/list for Pixmora\'s tools; start with get_design.' }] },
    ],
    ['needs_page', {}, { isError: true, content: [{ type: 'text', text: 'Invalid arguments for needs_page: arguments.page is required.' }] }],
    [
      'pictures',
      {},
      {
        content: [
          { type: 'text', text: '{"n":2}' },
          { type: 'image', data: 'AAA', mimeType: 'image/png' },
          { type: 'image', data: 'BBB', mimeType: 'image/jpeg' },
        ],
        structuredContent: { n: 2 },
      },
    ],
    ['refuses', {}, { isError: true, content: [{ type: 'text', text: 'Nope.' }], structuredContent: { error: 'Nope.', reason: 'expired' } }],
    ['swedish', {}, { isError: true, content: [{ type: 'text', text: 'A carousel needs at least 2 pages.' }] }],
    ['breaks', {}, { isError: true, content: [{ type: 'text', text: 'Pixmora could not finish breaks: disk full' }] }],
  ])('%s', async (name, args, expected) => {
    expect(await runToolCall(registry, name, args, context)).toEqual(expected);
  });
});

describe('the serial runner', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  const after = (ms: number, value = 'done') =>
    new Promise<ToolResult>((resolve) => setTimeout(() => resolve(successResult({ result: { value } })), ms));

  it('answers a call that finishes after 169 s with its own result', async () => {
    const serial = createSerialRunner();
    const answer = serial('slow', () => after(169_000));
    await vi.advanceTimersByTimeAsync(169_000);
    expect(await answer).toEqual(successResult({ result: { value: 'done' } }));
  });

  it('times out at 170 s, drops the late result and lets the next queued call start', async () => {
    const serial = createSerialRunner();
    const late = vi.fn();
    const first = serial('export_reel', () => after(400_000).then((r) => (late(), r)));
    await vi.advanceTimersByTimeAsync(5_000);
    const second = vi.fn(() => after(10, 'second'));
    const queued = serial('get_design', second);
    await vi.advanceTimersByTimeAsync(165_000);
    expect(await first).toEqual({
      isError: true,
      content: [
        {
          type: 'text',
          text: 'export_reel did not finish within 170 s. Pixmora may be waiting for the person to answer something in the app, or for the network. It keeps running and may still finish: call get_design (or get_publish_status) before you retry.',
        },
      ],
      structuredContent: expect.objectContaining({ reason: 'timeout' }),
    });
    expect(second).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(10);
    expect(await queued).toEqual(successResult({ result: { value: 'second' } }));
    await vi.advanceTimersByTimeAsync(300_000);
    expect(late).toHaveBeenCalledTimes(1);
  });

  it('answers a call that waited its whole deadline "busy" and never runs it', async () => {
    const serial = createSerialRunner();
    void serial('open_design', () => new Promise(() => {}));
    const waiting = vi.fn(() => after(1));
    const answer = serial('set_reel', waiting);
    // Both deadlines pass before the queue moves on.
    vi.advanceTimersByTime(170_000);
    await vi.advanceTimersByTimeAsync(1_000);
    expect(await answer).toEqual({
      isError: true,
      content: [{ type: 'text', text: 'Pixmora was still busy with earlier calls, so set_reel was not run. Try it again in a moment.' }],
      structuredContent: {
        error: 'Pixmora was still busy with earlier calls, so set_reel was not run. Try it again in a moment.',
        reason: 'busy',
      },
    });
    expect(waiting).not.toHaveBeenCalled();
  });

  it('runs calls one at a time, in order of arrival, whatever their outcome', async () => {
    const serial = createSerialRunner();
    const order: string[] = [];
    const a = serial('a', async () => {
      order.push('a starts');
      await after(50);
      order.push('a ends');
      throw new Error('a failed');
    });
    const b = serial('b', async () => {
      order.push('b starts');
      return after(1);
    });
    await vi.advanceTimersByTimeAsync(60);
    await expect(a).rejects.toThrow('a failed');
    await b;
    expect(order).toEqual(['a starts', 'a ends', 'b starts']);
  });
});

function fakeBridge(overrides: Partial<ToolHostBridge> = {}) {
  let handler: ((call: ToolCall) => void) | null = null;
  const bridge = {
    registered: [] as { names: string[]; instructions: string }[],
    answers: [] as { callId: string; result: ToolResult }[],
    listening: false,
    register: vi.fn(async (tools: { name: string }[], instructions: string) => {
      bridge.registered.push({ names: tools.map((t) => t.name), instructions });
    }),
    onCall: vi.fn(async (h: (call: ToolCall) => void) => {
      handler = h;
      bridge.listening = true;
      return () => {
        bridge.listening = false;
      };
    }),
    respond: vi.fn(async (callId: string, result: ToolResult) => {
      bridge.answers.push({ callId, result });
    }),
    call: (call: ToolCall) => handler?.(call),
    ...overrides,
  };
  return bridge;
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('the runtime', () => {
  const registry = new ToolRegistry();
  registry.register(tool('get_design', object({})));

  it('listens, registers the catalogue with the instructions, and answers each call once', async () => {
    const bridge = fakeBridge();
    const runtime = await runRuntime(registry, bridge, context);
    expect(bridge.registered).toEqual([{ names: ['get_design'], instructions: INSTRUCTIONS }]);
    bridge.call({ callId: 'c1', name: 'get_design' });
    await settle();
    expect(bridge.answers).toEqual([{ callId: 'c1', result: successResult({ result: { ok: true } }) }]);
    await runtime.stop();
    await runtime.stop();
    expect(bridge.registered.slice(1)).toEqual([{ names: [], instructions: OFF_INSTRUCTIONS }]);
    expect(OFF_INSTRUCTIONS).toBe(
      'AI is turned off in Pixmora. Ask the person to turn on "Låt AI arbeta i Pixmora (MCP)" in Pixmora (Inställningar → AI).',
    );
    bridge.call({ callId: 'c2', name: 'get_design' });
    await settle();
    expect(bridge.answers).toHaveLength(1);
  });

  it('sends a failure once more when sending the answer fails', async () => {
    const sent: ToolResult[] = [];
    const bridge = fakeBridge({
      respond: vi.fn(async (_id: string, result: ToolResult) => {
        sent.push(result);
        throw new Error('gone');
      }),
    });
    await runRuntime(registry, bridge, context);
    bridge.call({ callId: 'c1', name: 'get_design' });
    await settle();
    expect(sent).toEqual([successResult({ result: { ok: true } }), { isError: true, content: [{ type: 'text', text: SEND_FAILED }] }]);
  });

  it('stops listening when the registration is refused', async () => {
    const bridge = fakeBridge({ register: vi.fn(async () => Promise.reject('tools[0].name is invalid')) });
    await expect(runRuntime(registry, bridge, context)).rejects.toBe('tools[0].name is invalid');
    expect(bridge.listening).toBe(false);
  });

  it('mirrors its state in the status store; a stop during a start shows off at once and stops when the start settles', async () => {
    let release: () => void = () => {};
    const bridge = fakeBridge({
      register: vi.fn((tools: { name: string }[], instructions: string) => {
        bridge.registered.push({ names: tools.map((t) => t.name), instructions });
        return tools.length > 0 ? new Promise<void>((resolve) => (release = resolve)) : Promise.resolve();
      }),
    });
    const starting = startMcpRuntime(bridge);
    expect(startMcpRuntime(bridge)).toBe(starting);
    expect(useMcpSettings.getState().status).toBe('starting');
    const stopping = stopMcpRuntime();
    expect(useMcpSettings.getState()).toMatchObject({ status: 'off', toolCount: 0 });
    await settle();
    release();
    await stopping;
    expect(useMcpSettings.getState().status).toBe('off');
    expect(bridge.registered.at(-1)).toEqual({ names: [], instructions: OFF_INSTRUCTIONS });

    const ready = await startMcpRuntime(fakeBridge());
    expect(useMcpSettings.getState()).toMatchObject({ status: 'ready', toolCount: builtTools().length });
    await ready.stop();
    await stopMcpRuntime();

    // Off and on again before the first start settled: the newer runtime keeps its registration.
    let releaseFirst: () => void = () => {};
    const shared = fakeBridge({
      register: vi.fn((tools: { name: string }[], instructions: string) => {
        shared.registered.push({ names: tools.map((t) => t.name), instructions });
        return shared.registered.length === 1 ? new Promise<void>((resolve) => (releaseFirst = resolve)) : Promise.resolve();
      }),
    });
    void startMcpRuntime(shared);
    const firstStop = stopMcpRuntime();
    await settle();
    const second = await startMcpRuntime(shared);
    releaseFirst();
    await firstStop;
    expect(shared.registered.map((r) => r.instructions)).toEqual([INSTRUCTIONS, INSTRUCTIONS]);
    expect(useMcpSettings.getState().status).toBe('ready');
    await second.stop();
    await stopMcpRuntime();

    const refused = fakeBridge({ register: vi.fn(async () => Promise.reject('no host')) });
    await expect(startMcpRuntime(refused)).rejects.toBe('no host');
    expect(useMcpSettings.getState().status).toBe('waiting-for-host');
    await stopMcpRuntime();
  });
});
