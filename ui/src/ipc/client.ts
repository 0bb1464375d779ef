export type Transport = (url: string, init: RequestInit) => Promise<Response>;
// The shell's script-message channel: one JSON message in, {ok} or {error} back.
export type MessageChannel = (message: { cmd: string; args: Record<string, unknown> }) => Promise<unknown>;
export type RawBody = ArrayBuffer | ArrayBufferView | Blob;

/** A raw body already cut into parts of at most PART_BYTES each, sent one request a part. */
export class RawParts {
  constructor(readonly parts: readonly ArrayBuffer[]) {}
}

export type InvokeArgs = Record<string, unknown> | RawBody | RawParts;

export interface InvokeOptions {
  headers?: Record<string, string>;
  /** A byte answer as a Blob, never copied into the page's memory. */
  blob?: boolean;
}

export interface IpcEvent<T> {
  event: string;
  payload: T;
}

export type EventHandler<T> = (event: IpcEvent<T>) => void;
export type UnlistenFn = () => void;

export interface Client {
  invoke<T>(cmd: string, args?: InvokeArgs, options?: InvokeOptions): Promise<T>;
  listen<T>(event: string, handler: EventHandler<T>): Promise<UnlistenFn>;
  once<T>(event: string, handler: EventHandler<T>): Promise<UnlistenFn>;
  dispatch(event: string, payload: unknown): void;
  setTransport(transport: Transport): void;
  setMessageChannel(channel: MessageChannel | null): void;
}

const IPC_BASE = 'ipc://localhost/';

// Commands whose answer is raw bytes; the message channel carries only JSON.
const RAW_ANSWERS = new Set(['image_to_web', 'pdf_import_read', 'plugin:image|rgba']);

// JSON arguments above about this size take the ipc scheme, whose body the shell
// reads and parses off its main thread; the message channel serialises there.
export const MESSAGE_LIMIT = 64 * 1024;
// Larger bodies go in parts of this many bytes, so that no one request has the
// web engine copy tens of megabytes on the shell's main thread at once.
export const PART_BYTES = 8 * 1024 * 1024;
const BODY_LENGTH = 'x-pixmora-length';
// Where the shell keeps a large answer to a script-message call.
const HELD_ANSWER = 'answer/';

// Whether the JSON text of `value` would be longer than `limit` (an estimate
// that stops as soon as it knows).
function exceeds(value: unknown, limit: number): boolean {
  let budget = limit;
  const stack: unknown[] = [value];
  while (stack.length > 0) {
    const v = stack.pop();
    if (typeof v === 'string') budget -= v.length + 2;
    else if (Array.isArray(v)) {
      budget -= v.length + 2;
      for (const item of v) stack.push(item);
    } else if (v !== null && typeof v === 'object') {
      for (const [key, item] of Object.entries(v)) {
        budget -= key.length + 4;
        stack.push(item);
      }
    } else budget -= 8;
    if (budget < 0) return true;
  }
  return false;
}

// Large JSON texts whose argument bytes were made off the page's thread (a
// design serialised for a save): found by identity, sent as they are.
const ENCODED_KEPT = 2;
const encoded: { text: string; literal: Uint8Array }[] = [];

/** Remembers the UTF-8 bytes of `JSON.stringify(text)`; an argument that is this very text is sent as them. */
export function rememberEncodedJson(text: string, literal: Uint8Array): void {
  encoded.unshift({ text, literal });
  encoded.length = Math.min(encoded.length, ENCODED_KEPT);
}

function encodedArgument(args: Record<string, unknown>): { key: string; literal: Uint8Array } | null {
  for (const [key, value] of Object.entries(args)) {
    if (typeof value !== 'string') continue;
    const hit = encoded.find((e) => e.text === value);
    if (hit) return { key, literal: hit.literal };
  }
  return null;
}

// The body as parts of at most PART_BYTES each, copied from the pieces one part at a time.
function* partsOf(pieces: readonly Uint8Array[], size: number): Generator<ArrayBuffer> {
  const total = pieces.reduce((n, p) => n + p.length, 0);
  let piece = 0;
  let offset = 0;
  for (let start = 0; start < total; start += size) {
    const part = new Uint8Array(Math.min(size, total - start));
    let filled = 0;
    while (filled < part.length) {
      const take = Math.min(part.length - filled, pieces[piece].length - offset);
      part.set(pieces[piece].subarray(offset, offset + take), filled);
      filled += take;
      offset += take;
      if (offset === pieces[piece].length) {
        piece += 1;
        offset = 0;
      }
    }
    yield part.buffer;
  }
}

const PARTS_HEADER = 'x-pixmora-body';

/**
 * A parts body: "<n>\n", the n-byte JSON `header` (the command's other
 * arguments under "args"), then the chunks as they are.
 */
export function partsBody(header: Record<string, unknown>, chunks: readonly ArrayBuffer[]): { body: RawParts; headers: Record<string, string> } {
  const text = new TextEncoder().encode(JSON.stringify(header));
  const prefix = new TextEncoder().encode(`${text.length}\n`);
  const first = new Uint8Array(prefix.length + text.length);
  first.set(prefix);
  first.set(text, prefix.length);
  return { body: new RawParts([first.buffer, ...chunks]), headers: { [PARTS_HEADER]: 'parts' } };
}

/** A parts body of `header` and one run of bytes, cut into parts of at most PART_BYTES only where it is longer. */
export function partsBodyWithBytes(header: Record<string, unknown>, bytes: Uint8Array): { body: RawParts; headers: Record<string, string> } {
  const { body, headers } = partsBody(header, []);
  return { body: new RawParts([...partsOf([new Uint8Array(body.parts[0]), bytes], PART_BYTES)]), headers };
}

function callId(): string {
  const c = globalThis.crypto;
  return typeof c?.randomUUID === 'function' ? c.randomUUID() : `${Date.now()}-${Math.random().toString(36).slice(2)}`;
}

// Arguments go as JSON text and the shell answers such a message with JSON
// text: the web engine hands a text over at once, while it rebuilds an object
// tree value by value on each side of the channel. An answer the shell gives
// before it read the arguments (a refused name) is still an object.
export function shellChannel(): MessageChannel | null {
  const handler = (globalThis as { webkit?: { messageHandlers?: Record<string, { postMessage(m: unknown): Promise<unknown> }> } })
    .webkit?.messageHandlers?.pixmora;
  if (!handler) return null;
  return async ({ cmd, args }) => {
    const answer = await handler.postMessage({ cmd, args: JSON.stringify(args) });
    return typeof answer === 'string' ? JSON.parse(answer) : answer;
  };
}

function tag(value: unknown): string {
  return Object.prototype.toString.call(value);
}

function isRaw(args: InvokeArgs): args is RawBody {
  return (
    tag(args) === '[object ArrayBuffer]' ||
    ArrayBuffer.isView(args) ||
    (typeof Blob !== 'undefined' && args instanceof Blob)
  );
}

// WebKitGTK crashes on Blob request bodies and would send a view's whole
// backing buffer, so every raw body becomes an ArrayBuffer of exactly its bytes.
async function toArrayBuffer(body: RawBody): Promise<ArrayBuffer> {
  if (ArrayBuffer.isView(body)) {
    const copy = new Uint8Array(body.byteLength);
    copy.set(new Uint8Array(body.buffer, body.byteOffset, body.byteLength));
    return copy.buffer;
  }
  if (tag(body) === '[object ArrayBuffer]') return body as ArrayBuffer;
  return (body as Blob).arrayBuffer();
}

function withoutContentType(headers: Record<string, string> = {}): Record<string, string> {
  return Object.fromEntries(Object.entries(headers).filter(([k]) => k.toLowerCase() !== 'content-type'));
}

async function errorText(cmd: string, res: Response): Promise<string> {
  const text = await res.text();
  if (!text) return `command ${cmd} failed with status ${res.status}`;
  try {
    const parsed: unknown = JSON.parse(text);
    return typeof parsed === 'string' ? parsed : text;
  } catch {
    return text;
  }
}

interface Entry {
  handler: EventHandler<unknown>;
}

interface Channel {
  entries: Set<Entry>;
  ready: Promise<void>;
}

export function createClient(
  transport: Transport = (url, init) => fetch(url, init),
  channel: MessageChannel | null = shellChannel(),
): Client {
  let send = transport;
  let post = channel;
  const channels = new Map<string, Channel>();

  async function request<T>(cmd: string, args: InvokeArgs | undefined, options: InvokeOptions): Promise<T> {
    // JSON calls take the script-message channel, about twice as fast as a request;
    // raw bodies, header options and raw answers need the ipc scheme.
    if (
      post &&
      (args === undefined || (!isRaw(args) && !(args instanceof RawParts))) &&
      !options.headers &&
      !options.blob &&
      !RAW_ANSWERS.has(cmd) &&
      !exceeds(args ?? {}, MESSAGE_LIMIT)
    ) {
      let answer: unknown;
      try {
        answer = await post({ cmd, args: (args as Record<string, unknown> | undefined) ?? {} });
      } catch (e) {
        throw String(e);
      }
      let envelope = (answer ?? {}) as { ok?: unknown; error?: unknown; held?: unknown };
      // A large answer is held by the shell for us to fetch (made into script
      // values on its side, it would freeze the window for a while).
      if (typeof envelope.held === 'string') {
        const res = await send(IPC_BASE + encodeURIComponent(HELD_ANSWER + envelope.held), {
          method: 'POST',
          headers: { 'Content-Type': 'text/plain;charset=UTF-8' },
          body: '',
        });
        if (!res.ok) throw await errorText(cmd, res);
        envelope = (await res.json()) as typeof envelope;
      }
      if ('error' in envelope) throw typeof envelope.error === 'string' ? envelope.error : String(envelope.error);
      return (envelope.ok ?? null) as T;
    }
    const url = IPC_BASE + encodeURIComponent(cmd);
    const init: RequestInit = { method: 'POST' };
    if (args instanceof RawParts) {
      const headers = { ...withoutContentType(options.headers), 'Content-Type': 'application/octet-stream' };
      const parts = args.parts.length > 0 ? args.parts : [new ArrayBuffer(0)];
      const count = parts.length;
      const id = count > 1 ? callId() : '';
      const headersOf = (k: number, part: ArrayBuffer) =>
        count === 1
          ? { ...headers, [BODY_LENGTH]: String(part.byteLength) }
          : { ...headers, 'x-pixmora-call': id, 'x-pixmora-part': `${k}/${count}`, [BODY_LENGTH]: String(part.byteLength) };
      for (let k = 1; k < count; k++) {
        const res = await send(url, { method: 'POST', body: parts[k - 1], headers: headersOf(k, parts[k - 1]) });
        if (!res.ok) throw await errorText(cmd, res);
      }
      init.body = parts[count - 1];
      init.headers = headersOf(count, parts[count - 1]);
    } else if (args !== undefined && isRaw(args)) {
      const body = await toArrayBuffer(args);
      init.body = body;
      // The page may not set Content-Length; this tells the shell how much to make room for.
      init.headers = { ...withoutContentType(options.headers), 'Content-Type': 'application/octet-stream', [BODY_LENGTH]: String(body.byteLength) };
    } else if (args !== undefined && encodedArgument(args as Record<string, unknown>)) {
      const { key, literal } = encodedArgument(args as Record<string, unknown>)!;
      const rest = JSON.stringify({ ...(args as Record<string, unknown>), [key]: undefined });
      const text = new TextEncoder();
      const pieces = [text.encode(`{${JSON.stringify(key)}:`), literal, text.encode(rest === '{}' ? '}' : `,${rest.slice(1)}`)];
      const headers = { ...withoutContentType(options.headers), 'Content-Type': 'text/plain;charset=UTF-8' };
      const count = Math.max(1, Math.ceil(pieces.reduce((n, p) => n + p.length, 0) / PART_BYTES));
      const parts = partsOf(pieces, PART_BYTES);
      init.headers = headers;
      if (count === 1) {
        const body = parts.next().value as ArrayBuffer;
        init.body = body;
        init.headers = { ...headers, [BODY_LENGTH]: String(body.byteLength) };
      } else {
        // Each part is copied just before it is sent, so no one task copies the whole body.
        const id = callId();
        for (let k = 1; k < count; k++) {
          const part = parts.next().value as ArrayBuffer;
          const res = await send(url, { method: 'POST', body: part, headers: { ...headers, 'x-pixmora-call': id, 'x-pixmora-part': `${k}/${count}`, [BODY_LENGTH]: String(part.byteLength) } });
          if (!res.ok) throw await errorText(cmd, res);
        }
        const last = parts.next().value as ArrayBuffer;
        init.body = last;
        init.headers = { ...headers, 'x-pixmora-call': id, 'x-pixmora-part': `${count}/${count}`, [BODY_LENGTH]: String(last.byteLength) };
      }
    } else {
      const text = JSON.stringify(args ?? {});
      // A CORS-safelisted type spares every JSON call a preflight; the shell reads any
      // body that is not application/octet-stream as JSON.
      const headers = { ...withoutContentType(options.headers), 'Content-Type': 'text/plain;charset=UTF-8' };
      init.headers = headers;
      init.body = text;
      // Each character is at most three bytes: only long texts need counting.
      const bytes = text.length * 3 > PART_BYTES ? new TextEncoder().encode(text) : null;
      if (bytes && bytes.length > PART_BYTES) {
        // All parts but the last are answered at once; the last one carries the command's answer.
        const id = callId();
        const count = Math.ceil(bytes.length / PART_BYTES);
        for (let k = 1; k < count; k++) {
          const part = bytes.slice((k - 1) * PART_BYTES, k * PART_BYTES).buffer;
          const res = await send(url, {
            method: 'POST',
            body: part,
            headers: { ...headers, 'x-pixmora-call': id, 'x-pixmora-part': `${k}/${count}`, [BODY_LENGTH]: String(part.byteLength) },
          });
          if (!res.ok) throw await errorText(cmd, res);
        }
        const last = bytes.slice((count - 1) * PART_BYTES).buffer;
        init.body = last;
        init.headers = { ...headers, 'x-pixmora-call': id, 'x-pixmora-part': `${count}/${count}`, [BODY_LENGTH]: String(last.byteLength) };
      }
    }
    const res = await send(url, init);
    if (!res.ok) throw await errorText(cmd, res);
    const type = res.headers.get('content-type') ?? '';
    if (type.startsWith('application/octet-stream')) return (options.blob ? await res.blob() : await res.arrayBuffer()) as T;
    const text = await res.text();
    return (text ? JSON.parse(text) : null) as T;
  }

  // Callers always see a string rejection, whatever failed underneath.
  async function invoke<T>(cmd: string, args?: InvokeArgs, options: InvokeOptions = {}): Promise<T> {
    try {
      return await request<T>(cmd, args, options);
    } catch (err) {
      throw typeof err === 'string' ? err : String(err);
    }
  }

  async function listen<T>(event: string, handler: EventHandler<T>): Promise<UnlistenFn> {
    const entry: Entry = { handler: handler as EventHandler<unknown> };
    let joined = channels.get(event);
    if (!joined) {
      // Registered before asking native, so an event racing the answer is not lost.
      const created: Channel = { entries: new Set([entry]), ready: Promise.resolve() };
      channels.set(event, created);
      created.ready = invoke<unknown>('plugin:event|listen', { event }).then(
        () => undefined,
        (err: unknown) => {
          // Forget the channel so a later listen asks native again.
          if (channels.get(event) === created) channels.delete(event);
          throw err;
        },
      );
      joined = created;
    } else {
      joined.entries.add(entry);
    }
    // On failure the whole channel is already dropped, this entry with it.
    await joined.ready;

    let active = true;
    return () => {
      if (!active) return;
      active = false;
      joined.entries.delete(entry);
      if (joined.entries.size === 0 && channels.get(event) === joined) {
        channels.delete(event);
        invoke('plugin:event|unlisten', { event }).catch(() => {});
      }
    };
  }

  async function once<T>(event: string, handler: EventHandler<T>): Promise<UnlistenFn> {
    let fired = false;
    let unlisten: UnlistenFn | undefined;
    unlisten = await listen<T>(event, (e) => {
      if (fired) return;
      fired = true;
      unlisten?.();
      handler(e);
    });
    // The event may have arrived while the listen request was in flight.
    if (fired) unlisten();
    return unlisten;
  }

  function dispatch(event: string, payload: unknown): void {
    const channel = channels.get(event);
    if (!channel) return;
    for (const entry of [...channel.entries]) {
      try {
        entry.handler({ event, payload });
      } catch (err) {
        console.error(`handler for event ${event} failed:`, err);
      }
    }
  }

  return {
    invoke,
    listen,
    once,
    dispatch,
    setTransport(next) {
      send = next;
    },
    setMessageChannel(next) {
      post = next;
    },
  };
}

export interface Bridge {
  dispatch(event: string, payload: unknown): void;
  /** A batch of events from native: the JSON text of [event, payload] pairs, dispatched in order. */
  dispatchBatch(json: string): void;
}

declare global {
  interface Window {
    __PIXMORA__?: Bridge;
  }
}

const defaultClient = createClient();

// Native delivers events by evaluating window.__PIXMORA__.dispatchBatch(...); install it once.
export function createBridge(client: Pick<Client, 'dispatch'>): Bridge {
  return {
    dispatch: (event, payload) => client.dispatch(event, payload),
    dispatchBatch(json) {
      let calls: unknown;
      try {
        calls = JSON.parse(json);
      } catch (err) {
        console.error('a batch of events could not be read:', err);
        return;
      }
      if (!Array.isArray(calls)) return;
      // Through this.dispatch, so whoever wraps the bridge's dispatch sees every event.
      for (const call of calls) if (Array.isArray(call) && typeof call[0] === 'string') this.dispatch(call[0], call[1]);
    },
  };
}

function installBridge(): void {
  const host = globalThis as typeof globalThis & { __PIXMORA__?: Bridge };
  if (host.__PIXMORA__) return;
  host.__PIXMORA__ = createBridge(defaultClient);
}

installBridge();

export const invoke = defaultClient.invoke;
export const listen = defaultClient.listen;
export const once = defaultClient.once;
export const setTransport = defaultClient.setTransport;
export const setMessageChannel = defaultClient.setMessageChannel;
