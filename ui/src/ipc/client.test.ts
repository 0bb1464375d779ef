import { describe, expect, it, vi } from 'vitest';
import { createBridge, createClient, listen, MESSAGE_LIMIT, PART_BYTES, setTransport, shellChannel, type Transport } from './client';

interface Call {
  url: string;
  init: RequestInit;
}

type Reply = Response | Error | ((call: Call) => Response | Error);

function json(body: unknown, status = 200): Response {
  return new Response(JSON.stringify(body), { status, headers: { 'Content-Type': 'application/json' } });
}

// A fake fetch answering each command name from a table; unknown commands answer null.
function fakeNative(replies: Record<string, Reply> = {}) {
  const calls: Call[] = [];
  const transport: Transport = async (url, init) => {
    const call = { url, init };
    calls.push(call);
    const cmd = decodeURIComponent(url.slice('ipc://localhost/'.length));
    let reply = replies[cmd] ?? json(null);
    if (typeof reply === 'function') reply = reply(call);
    if (reply instanceof Error) throw reply;
    return reply.clone();
  };
  const client = createClient(transport);
  const sent = (cmd: string) => calls.filter((c) => c.url === 'ipc://localhost/' + encodeURIComponent(cmd));
  return { client, calls, sent };
}

function bytes(body: BodyInit | null | undefined): number[] {
  expect(body).toBeInstanceOf(ArrayBuffer);
  return [...new Uint8Array(body as ArrayBuffer)];
}

describe('invoke', () => {
  it('posts JSON args to the encoded command URL', async () => {
    const { client, calls } = fakeNative({ 'plugin:dialog|open': json(['/a b.png']) });
    const result = await client.invoke('plugin:dialog|open', { options: { multiple: true } });
    expect(result).toEqual(['/a b.png']);
    expect(calls).toEqual([
      {
        url: 'ipc://localhost/plugin%3Adialog%7Copen',
        init: {
          method: 'POST',
          headers: { 'Content-Type': 'text/plain;charset=UTF-8' },
          body: '{"options":{"multiple":true}}',
        },
      },
    ]);
  });

  it('sends {} without args and resolves null for an empty JSON body', async () => {
    const empty = new Response('', { headers: { 'Content-Type': 'application/json; charset=utf-8' } });
    const { client, calls } = fakeNative({ noop: empty });
    await expect(client.invoke('noop')).resolves.toBeNull();
    expect(calls[0].init.body).toBe('{}');
  });

  it.each([
    ['a Uint8Array view at an offset', () => new Uint8Array([9, 1, 2, 3, 9]).subarray(1, 4)],
    ['a DataView', () => new DataView(new Uint8Array([9, 9, 1, 2, 3]).buffer, 2)],
    ['an ArrayBuffer', () => new Uint8Array([1, 2, 3]).buffer],
    ['a Blob', () => new Blob([new Uint8Array([1, 2]), new Uint8Array([3])])],
  ])('sends %s as an ArrayBuffer of exactly its bytes', async (_name, make) => {
    const { client, calls } = fakeNative();
    await client.invoke('plugin:image|new', make(), { headers: { 'x-image-width': '1' } });
    expect(bytes(calls[0].init.body)).toEqual([1, 2, 3]);
    expect(calls[0].init.headers).toEqual({ 'x-image-width': '1', 'Content-Type': 'application/octet-stream', 'x-pixmora-length': '3' });
  });

  it('resolves an octet-stream answer as an ArrayBuffer', async () => {
    const raw = new Response(new Uint8Array([4, 5, 6]), { headers: { 'Content-Type': 'application/octet-stream' } });
    const { client } = fakeNative({ 'plugin:image|rgba': raw });
    const result = await client.invoke<ArrayBuffer>('plugin:image|rgba', { rid: 1 });
    expect(bytes(result)).toEqual([4, 5, 6]);
  });

  it.each([
    ['a JSON string body', new Response('"command nope not found"', { status: 400 }), 'command nope not found'],
    ['a non-JSON body', new Response('Internal <b>error</b>', { status: 500 }), 'Internal <b>error</b>'],
    ['a JSON non-string body', new Response('{"code":1}', { status: 400 }), '{"code":1}'],
    ['a network failure', new TypeError('Load failed'), 'TypeError: Load failed'],
  ])('rejects with a plain string on %s', async (_name, reply, expected) => {
    const { client } = fakeNative({ nope: reply });
    const err = await client.invoke('nope').catch((e: unknown) => e);
    expect(err).toBe(expected);
  });
});

describe('events', () => {
  it('asks native once per event name and unlistens after the last handler', async () => {
    const { client, sent } = fakeNative();
    const offA = await client.listen('drag-drop', () => {});
    const offB = await client.listen('drag-drop', () => {});
    await client.listen('other', () => {});
    expect(sent('plugin:event|listen').map((c) => c.init.body)).toEqual([
      '{"event":"drag-drop"}',
      '{"event":"other"}',
    ]);

    offA();
    offA();
    expect(sent('plugin:event|unlisten')).toHaveLength(0);
    offB();
    expect(sent('plugin:event|unlisten').map((c) => c.init.body)).toEqual(['{"event":"drag-drop"}']);

    await client.listen('drag-drop', () => {});
    expect(sent('plugin:event|listen')).toHaveLength(3);
  });

  it('delivers to every handler even when one throws, and stops after unlisten', async () => {
    const { client } = fakeNative();
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const seen: unknown[] = [];
    await client.listen('tick', () => {
      throw new Error('boom');
    });
    const off = await client.listen<number>('tick', (e) => seen.push(e));
    await client.listen('tock', () => seen.push('wrong event'));

    client.dispatch('tick', 1);
    off();
    client.dispatch('tick', 2);
    expect(seen).toEqual([{ event: 'tick', payload: 1 }]);
    expect(error).toHaveBeenCalledTimes(2);
    error.mockRestore();
  });

  it('rejects a failed listen and keeps no handler, so the next listen retries', async () => {
    let fail = true;
    const { client, sent } = fakeNative({
      'plugin:event|listen': () => (fail ? json('not allowed', 400) : json(null)),
    });
    const handler = vi.fn();
    const [first, second] = await Promise.allSettled([client.listen('x', handler), client.listen('x', handler)]);
    expect(first).toEqual({ status: 'rejected', reason: 'not allowed' });
    expect(second).toEqual({ status: 'rejected', reason: 'not allowed' });
    client.dispatch('x', 1);
    expect(handler).not.toHaveBeenCalled();

    fail = false;
    await client.listen('x', handler);
    client.dispatch('x', 2);
    expect(handler).toHaveBeenCalledTimes(1);
    expect(sent('plugin:event|listen')).toHaveLength(2);
    expect(sent('plugin:event|unlisten')).toHaveLength(0);
  });

  it('once handles a single event, including one that arrives before listen resolves', async () => {
    let client!: ReturnType<typeof createClient>;
    const native = fakeNative({
      'plugin:event|listen': () => {
        client.dispatch('early', 'first');
        return json(null);
      },
    });
    client = native.client;
    const handler = vi.fn();
    await client.once('early', handler);
    client.dispatch('early', 'second');
    expect(handler.mock.calls).toEqual([[{ event: 'early', payload: 'first' }]]);
    expect(native.sent('plugin:event|unlisten')).toHaveLength(1);
  });
});

describe('native bridge', () => {
  it('routes window.__PIXMORA__.dispatch to the default client', async () => {
    setTransport(async () => json(null));
    const bridge = (globalThis as { __PIXMORA__?: { dispatch(e: string, p: unknown): void } }).__PIXMORA__;
    const handler = vi.fn();
    const off = await listen('deep-link://new-url', handler);
    bridge?.dispatch('deep-link://new-url', ['pixmora://open']);
    off();
    expect(handler).toHaveBeenCalledWith({ event: 'deep-link://new-url', payload: ['pixmora://open'] });
  });

  it('dispatches a batch in order through the bridge’s own dispatch, and drops an unreadable one whole', () => {
    const seen: unknown[] = [];
    const bridge = createBridge({ dispatch: (event, payload) => seen.push(['client', event, payload]) });
    // Someone wrapping dispatch (as a test or a probe does) sees every event of a batch.
    const inner = bridge.dispatch;
    bridge.dispatch = (event, payload) => {
      seen.push(['wrapped', event]);
      inner(event, payload);
    };
    bridge.dispatchBatch(JSON.stringify([['a', 1], ['b', { text: "it's \\ \u2028 done" }], 'not a pair', [7, 'no name'], ['a', null]]));
    expect(seen).toEqual([
      ['wrapped', 'a'],
      ['client', 'a', 1],
      ['wrapped', 'b'],
      ['client', 'b', { text: "it's \\ \u2028 done" }],
      ['wrapped', 'a'],
      ['client', 'a', null],
    ]);

    seen.length = 0;
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    for (const text of ['[["a",1],["b",', '']) bridge.dispatchBatch(text);
    bridge.dispatchBatch('{"a":1}');
    expect(seen).toEqual([]);
    expect(error).toHaveBeenCalledTimes(2);
    error.mockRestore();
  });
});

describe('script-message channel', () => {
  function withChannel(answer: (m: { cmd: string; args: Record<string, unknown> }) => unknown) {
    const posted: { cmd: string; args: Record<string, unknown> }[] = [];
    const fetched: string[] = [];
    const client = createClient(
      async (url) => {
        fetched.push(decodeURIComponent(url.slice('ipc://localhost/'.length)));
        return new Response(new Uint8Array([9]), { headers: { 'Content-Type': 'application/octet-stream' } });
      },
      async (m) => {
        posted.push(m);
        return answer(m);
      },
    );
    return { client, posted, fetched };
  }

  it('carries JSON calls and unwraps their answers and errors', async () => {
    const { client, posted, fetched } = withChannel((m) =>
      m.cmd === 'nope' ? { error: 'command nope not found' } : { ok: m.cmd === 'app_platform' ? 'linux' : null },
    );
    expect(await client.invoke('app_platform')).toBe('linux');
    expect(await client.invoke('sandbox_keep_access', { paths: ['/a'] })).toBeNull();
    await expect(client.invoke('nope')).rejects.toBe('command nope not found');
    expect(posted).toEqual([
      { cmd: 'app_platform', args: {} },
      { cmd: 'sandbox_keep_access', args: { paths: ['/a'] } },
      { cmd: 'nope', args: {} },
    ]);
    expect(fetched).toEqual([]);
  });

  it('fetches an answer the shell holds through the ipc scheme, once', async () => {
    const held: Record<string, [number, unknown]> = {
      a1: [200, { ok: { names: ['å', '"x"'] } }],
      e2: [200, { error: 'templateErr.read' }],
      gone: [400, 'no such answer is held'],
    };
    const { client, fetched } = withChannel((m) => ({ held: m.args.id }));
    client.setTransport(async (url) => {
      const name = decodeURIComponent(url.slice('ipc://localhost/'.length));
      fetched.push(name);
      const [status, body] = held[name.slice('answer/'.length)];
      return new Response(JSON.stringify(body), { status, headers: { 'Content-Type': 'application/json' } });
    });
    expect(await client.invoke('template_list', { id: 'a1' })).toEqual({ names: ['å', '"x"'] });
    await expect(client.invoke('template_list', { id: 'e2' })).rejects.toBe('templateErr.read');
    await expect(client.invoke('template_list', { id: 'gone' })).rejects.toBe('no such answer is held');
    expect(fetched).toEqual(['answer/a1', 'answer/e2', 'answer/gone']);
  });

  it('leaves raw bodies, header options and raw answers to the ipc scheme', async () => {
    const { client, posted, fetched } = withChannel(() => ({ ok: null }));
    await client.invoke('video_cover_write', new Uint8Array([1]));
    await client.invoke('reel_write_file', {}, { headers: { 'x-reel-token': 't' } });
    expect(await client.invoke('image_to_web', {})).toBeInstanceOf(ArrayBuffer);
    await client.invoke('pdf_import_read', { path: '/a.pdf' });
    expect(fetched).toEqual(['video_cover_write', 'reel_write_file', 'image_to_web', 'pdf_import_read']);
    expect(posted).toEqual([]);
  });

  it('sends large JSON arguments through the ipc scheme, in parts when very large', async () => {
    const { client, posted, fetched } = withChannel(() => ({ ok: null }));
    const bodies: { headers: Record<string, string>; bytes: Uint8Array }[] = [];
    client.setTransport(async (url, init) => {
      fetched.push(decodeURIComponent(url.slice('ipc://localhost/'.length)));
      const body = init.body as ArrayBuffer | string;
      const bytes = typeof body === 'string' ? new TextEncoder().encode(body) : new Uint8Array(body);
      bodies.push({ headers: init.headers as Record<string, string>, bytes });
      return json(null);
    });
    const justUnder = 'x'.repeat(MESSAGE_LIMIT - 100);
    await client.invoke('sandbox_keep_access', { paths: [justUnder] });
    expect(posted).toHaveLength(1);

    const large = 'å'.repeat(MESSAGE_LIMIT);
    await client.invoke('sandbox_keep_access', { paths: [large] });
    expect(bodies).toHaveLength(1);
    expect(bodies[0].headers).toEqual({ 'Content-Type': 'text/plain;charset=UTF-8' });

    // 2.5 parts' worth of two-byte characters: three parts, in order, that join to the JSON text.
    const huge = 'ö'.repeat(Math.floor(PART_BYTES * 1.25));
    await client.invoke('sandbox_keep_access', { paths: [huge] });
    const parts = bodies.slice(1);
    expect(parts.map((p) => p.headers['x-pixmora-part'])).toEqual(['1/3', '2/3', '3/3']);
    expect(new Set(parts.map((p) => p.headers['x-pixmora-call'])).size).toBe(1);
    expect(parts.slice(0, 2).every((p) => p.bytes.length === PART_BYTES)).toBe(true);
    const joined = new Uint8Array(parts.reduce((n, p) => n + p.bytes.length, 0));
    let at = 0;
    for (const p of parts) {
      joined.set(p.bytes, at);
      at += p.bytes.length;
    }
    expect(JSON.parse(new TextDecoder().decode(joined))).toEqual({ paths: [huge] });
    expect(posted).toHaveLength(1);
    expect(fetched).toEqual(['sandbox_keep_access', 'sandbox_keep_access', 'sandbox_keep_access', 'sandbox_keep_access']);
  });

  it('stops at the first refused part and rejects with its text', async () => {
    let n = 0;
    const client = createClient(async () => (++n === 2 ? json('the parts of `x` arrived out of order', 400) : json(null)), null);
    const huge = 'x'.repeat(PART_BYTES * 3);
    await expect(client.invoke('sandbox_keep_access', { paths: [huge] })).rejects.toBe('the parts of `x` arrived out of order');
    expect(n).toBe(2);
  });

  it("crosses the shell's channel as JSON text both ways, and takes an object answer as it is", async () => {
    const posted: unknown[] = [];
    const answers: Record<string, unknown> = {
      // Answered as text, as the shell answers arguments sent as text.
      design_state: JSON.stringify({ ok: { pages: [{ name: 'Sida "1"', w: 1080 }], note: 'å\u2028' } }),
      // Refused before the shell read the arguments: an object.
      'plugin:clipboard-manager|read_text': { error: 'plugin:clipboard-manager|read_text not allowed' },
    };
    const host = globalThis as { webkit?: unknown };
    host.webkit = { messageHandlers: { pixmora: { postMessage: async (m: { cmd: string }) => (posted.push(m), answers[m.cmd]) } } };
    try {
      const client = createClient(async () => json(null), shellChannel());
      expect(await client.invoke('design_state', { ids: ['a', 'b'], deep: { n: 1, gone: undefined } })).toEqual({
        pages: [{ name: 'Sida "1"', w: 1080 }],
        note: 'å\u2028',
      });
      await expect(client.invoke('plugin:clipboard-manager|read_text')).rejects.toBe('plugin:clipboard-manager|read_text not allowed');
      expect(posted).toEqual([
        { cmd: 'design_state', args: '{"ids":["a","b"],"deep":{"n":1}}' },
        { cmd: 'plugin:clipboard-manager|read_text', args: '{}' },
      ]);
    } finally {
      delete host.webkit;
    }
    expect(shellChannel()).toBeNull();
  });

  it('turns a broken channel into a rejected string', async () => {
    const client = createClient(undefined, async () => {
      throw new Error('gone');
    });
    await expect(client.invoke('app_platform')).rejects.toBe('Error: gone');
  });
});
