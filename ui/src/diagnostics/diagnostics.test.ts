import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { fileReport, installWindowErrorReporting, reportCode, reportErrorEvent, reportRejection, type FilerDeps } from './filer';
import { cut, fnv1a, hex8, normalise, normaliseCode, scrub, signature, thrownText } from './redact';
import type { DiagnosticsStatus, ReportArgs } from './store';
import { PAGE_THROTTLE, createThrottle } from './throttle';

const h = (name: string) => hex8(fnv1a(name));

describe('redaction twin', () => {
  it('hashes with FNV-1a over UTF-8 like the native side', () => {
    expect(fnv1a('')).toBe(0x811c9dc5);
    expect(fnv1a('foobar')).toBe(0xbf9cf968);
    // Literal values shared with the native tests.
    expect(h('plan.pdf')).toBe('2197c9ba');
    expect(h('Hämtningar.txt')).toBe('dcc3e05a');
    expect(signature('error', 'export', 'err.write', 'err.write', '')).toBe('397311eb');
  });

  it.each([
    ['nul', 'a\u0000b', 'ab'],
    ['url query', 'GET https://kestro.quarn.se/api/x?token=abc#frag failed', 'GET https://kestro.quarn.se/api/x failed'],
    ['url fragment', 'at app://localhost/index.html#/editor', 'at app://localhost/index.html'],
    ['other scheme', 'ftp://x/y?z', 'ftp://x/y'],
    ['bearer', 'sent bearer abc.DEF-123/x=', 'sent Bearer <token>'],
    ['key=value', 'password=hunter2&user=x', 'password=<token>&user=x'],
    ['quoted json', '{"code": "4/0Ab-x"}', '{"code": "<token>"}'],
    ['not a key', 'codec=h264', 'codec=h264'],
    ['jwt', 'id eyJhbGciOi.eyJzdWIiOi.c2lnbmF0', 'id <token>'],
    ['key prefix', 'key ks_live_abcdefgh1234 used', 'key <token> used'],
    ['short prefix key', 'sk_test_short', 'sk_test_short'],
    ['email', 'mail anna.svensson@example.se now', 'mail <email> now'],
    ['runtime folder', '/run/user/1000/pixmora/x.png', `<tmp>/pixmora/${h('x.png')}.png`],
    ['other home', '/home/anna/Bilder/semester.jpg', `~/Bilder/${h('semester.jpg')}.jpg`],
    ['tmp', '/tmp/kund/plan.pdf', `<tmp>/…/${h('plan.pdf')}.pdf`],
    ['file url tmp', 'file:///tmp/a.txt', `file://<tmp>/${h('a.txt')}.txt`],
    ['not a tmp root', '/opt/app/tmp/x', '/opt/app/tmp/x'],
    ['library header', '/usr/include/nlohmann/json.hpp:12', 'include:nlohmann/json.hpp:12'],
    ['standard library', '/usr/include/c++/12/bits/stl_vector.h:1123', 'c++:bits/stl_vector.h:1123'],
    ['uuid', 'project 123e4567-e89b-12d3-a456-426614174000 missing', 'project <id> missing'],
    ['home path', '~/Documents/Kund/Maj/plan.pdf', `~/Documents/…/${h('plan.pdf')}.pdf`],
    ['bare home', '~/', '~/'],
    ['runs over spaces', '~/a/b.png failed', `~/…/${h('b.png failed')}`],
    ['long word', 'a'.repeat(40), '<token>'],
    ['just short', 'a'.repeat(39), 'a'.repeat(39)],
  ])('%s', (_what, input, output) => {
    expect(scrub(input)).toBe(output);
  });

  it('cuts by code points and ends in an ellipsis', () => {
    expect(cut('a'.repeat(300), 300)).toBe('a'.repeat(300));
    expect(cut('a'.repeat(301), 300)).toBe(`${'a'.repeat(299)}…`);
    expect(cut('😀'.repeat(301), 300)).toBe(`${'😀'.repeat(299)}…`);
  });

  it('normalises the first meaningful line for the signature', () => {
    expect(normalise('Timeout after 1500 ms on 3fa2b1c9ee')).toBe('Timeout after 0 ms on x');
    expect(normalise('\n  \r\n  first line \r\nsecond')).toBe('first line');
    expect(signature('error', 'webview', null, 'Timeout after 1500 ms\nmore', 'at a:1:2')).toBe(
      signature('error', 'webview', null, 'Timeout after 7 ms', 'at a:9:9\nother'),
    );
  });

  it('keeps machine codes and turns anything else into "unknown"', () => {
    expect(normaliseCode(undefined)).toBeNull();
    expect(normaliseCode(null)).toBeNull();
    expect(normaliseCode('  err.write ')).toBe('err.write');
    expect(normaliseCode(new Error('reelErr.folder'))).toBe('reelErr.folder');
    expect(normaliseCode(new Error('The file could not be written.'))).toBe('unknown');
    expect(normaliseCode(42)).toBe('42');
    expect(normaliseCode('x'.repeat(81))).toBe('unknown');
  });

  it('reads thrown values as text', () => {
    const err = new TypeError('x is undefined');
    expect(thrownText(err)).toEqual({ message: 'TypeError: x is undefined', stack: err.stack });
    expect(thrownText('plain')).toEqual({ message: 'plain', stack: '' });
    expect(thrownText({ a: 1 })).toEqual({ message: '{"a":1}', stack: '' });
    expect(thrownText(undefined)).toEqual({ message: 'undefined', stack: '' });
    expect(thrownText(10n)).toEqual({ message: '10', stack: '' });
    const cyclic: Record<string, unknown> = {};
    cyclic.self = cyclic;
    expect(thrownText(cyclic).message).toBe('[object Object]');
    // The whole text: the filer redacts it before it cuts it.
    expect(Array.from(thrownText({ long: 'å'.repeat(400) }).message)).toHaveLength(411);
  });

  // Regressions shared with the native rules: other places' paths, disguised
  // e-mails and paths, user info and queries of every scheme, more
  // credentials and key shapes, look-alike and invisible characters.
  const table = JSON.parse(
    readFileSync(fileURLToPath(new URL('../../../tests/fixtures/redaction_hostile.json', import.meta.url)), 'utf8'),
  ) as { both: { what: string; in: string; out: string }[] };
  const withHashes = (text: string) => text.replace(/\{h:([^}]*)\}/g, (_m, name: string) => h(name));
  it.each(table.both.map((c) => [c.what, c.in, c.out]))('hostile text: %s', (_what, input, output) => {
    expect(scrub(input)).toBe(withHashes(output));
  });
});

describe('throttle', () => {
  it('lets through at most ten reports a page load', () => {
    const pass = createThrottle();
    const results = Array.from({ length: 11 }, (_, i) => pass(`s${i}`, i * PAGE_THROTTLE.minGapMs));
    expect(results).toEqual([...Array(10).fill(true), false]);
  });

  it('keeps two seconds between reports and a day between repeats', () => {
    const pass = createThrottle();
    expect(pass('a', 0)).toBe(true);
    expect(pass('b', 1999)).toBe(false);
    expect(pass('b', 2000)).toBe(true);
    expect(pass('a', 86_399_999)).toBe(false);
    expect(pass('a', 86_400_000)).toBe(true);
  });
});

function status(enabled = true): DiagnosticsStatus {
  return {
    enabled,
    asked: true,
    pendingCrash: false,
    pendingReport: null,
    lastReport: null,
    exampleReport: '{}',
    queued: 0,
    sentToday: 0,
    dailyCap: 20,
  };
}

function harness(current: DiagnosticsStatus | null = status()) {
  const sent: ReportArgs[] = [];
  let now = 10_000;
  const deps: FilerDeps = {
    status: () => current,
    throttle: createThrottle(),
    now: () => (now += PAGE_THROTTLE.minGapMs),
    send: async (r) => {
      sent.push(r);
      return true;
    },
  };
  return { deps, sent, setStatus: (s: DiagnosticsStatus | null) => (current = s) };
}

describe('report filer', () => {
  it('files nothing while the status is missing or reports are off', () => {
    for (const s of [null, status(false)]) {
      const { deps, sent } = harness(s);
      expect(fileReport({ area: 'webview', message: 'boom' }, deps)).toBe(false);
      expect(sent).toEqual([]);
    }
  });

  it('redacts and cuts free texts and keeps only the code for export, render and delivery', () => {
    const { deps, sent } = harness();
    expect(
      fileReport({ area: 'webview', message: ` failed for anna@x.se ${'m '.repeat(200)}`, stack: ' at ~/Kund/a.js:1:2 ' }, deps),
    ).toBe(true);
    expect(sent[0].message).not.toContain('anna');
    expect(Array.from(sent[0].message)).toHaveLength(300);
    expect(sent[0].stack).toBe(`at ~/…/${h('a.js')}.js:1:2`);
    expect(sent[0]).toMatchObject({ kind: 'error', area: 'webview', code: null });

    expect(fileReport({ kind: 'crash', area: 'export', message: 'secret text', stack: 's', code: ' err.write ' }, deps)).toBe(true);
    expect(sent[1]).toEqual({ kind: 'crash', area: 'export', message: 'err.write', stack: '', code: 'err.write' });
    expect(reportCode('render', new Error('The preview could not be drawn.'), deps)).toBe(true);
    expect(sent[2]).toEqual({ kind: 'error', area: 'render', message: 'unknown', stack: '', code: 'unknown' });
  });

  // Regression: a thrown object's JSON was cut to 300 characters before it was
  // redacted, so a token across the cut kept its first half.
  it('redacts a thrown object before it cuts it', () => {
    const { deps, sent } = harness();
    const token = 'eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJhbm5hIn0.c2lnbmF0dXJl';
    // The old cut fell four characters into the token's second part, too few for the token rule.
    const thrown = { detail: 'ord '.repeat(64), id: token };
    expect(reportRejection({ reason: thrown }, deps)).toBe(true);
    expect(sent[0].message).not.toContain('eyJ');
    expect(Array.from(sent[0].message)).toHaveLength(300);
  });

  it('drops empty reports and repeats, and ignores a failed send', () => {
    const { deps, sent } = harness();
    expect(fileReport({ area: 'webview' }, deps)).toBe(false);
    expect(fileReport({ area: 'webview', message: '   ', stack: '' }, deps)).toBe(false);
    deps.send = () => Promise.reject(new Error('err.diagnostics'));
    expect(fileReport({ area: 'webview', message: 'Timeout after 10 ms' }, deps)).toBe(true);
    expect(fileReport({ area: 'webview', message: 'Timeout after 99 ms' }, deps)).toBe(false);
    expect(sent).toEqual([]);
  });

  it('turns window errors and rejections into webview reports', () => {
    const { deps, sent } = harness();
    const err = new TypeError('x is undefined');
    expect(reportErrorEvent({ message: 'Uncaught TypeError', error: err }, deps)).toBe(true);
    expect(sent[0].message).toBe('TypeError: x is undefined');
    expect(sent[0].stack).toBe(cut(scrub(err.stack ?? '').trim(), 4000));

    expect(reportErrorEvent({ message: 'Script error.', filename: 'app://localhost/a.js', lineno: 3, colno: 9 }, deps)).toBe(true);
    expect(sent[1]).toMatchObject({ message: 'Script error.', stack: 'at app://localhost/a.js:3:9' });
    expect(reportErrorEvent({}, deps)).toBe(false);

    expect(reportRejection({ reason: 'offline' }, deps)).toBe(true);
    expect(sent[2]).toMatchObject({ area: 'webview', message: 'Unhandled rejection: offline', stack: '' });
  });

  it('installs the handlers once per window, after asking for the status', () => {
    const { deps, sent } = harness();
    const listeners: Record<string, ((e: never) => void)[]> = {};
    const target = {
      addEventListener: (type: string, fn: (e: never) => void) => (listeners[type] ??= []).push(fn),
    } as unknown as EventTarget;
    const refresh = vi.fn(async () => null);
    installWindowErrorReporting(target, deps, refresh);
    installWindowErrorReporting(target, deps, refresh);
    expect(refresh).toHaveBeenCalledTimes(1);
    expect(listeners.error).toHaveLength(1);
    expect(listeners.unhandledrejection).toHaveLength(1);
    listeners.unhandledrejection[0]({ reason: new RangeError('bad') } as never);
    expect(sent[0].message).toBe('Unhandled rejection: RangeError: bad');
  });
});

describe('store', () => {
  beforeEach(() => vi.resetModules());

  it('keeps the old status when a refresh fails and passes failures of changes on', async () => {
    const answers: Record<string, unknown> = {};
    vi.doMock('../ipc', () => ({
      invoke: vi.fn(async (cmd: string) => {
        const a = answers[cmd];
        if (a instanceof Error) throw a;
        return a;
      }),
    }));
    const { diagnosticsStore } = await import('./store');
    answers.diagnostics_status = status(false);
    expect(await diagnosticsStore.getState().refresh()).toEqual(status(false));
    answers.diagnostics_status = new Error('err.diagnostics');
    expect(await diagnosticsStore.getState().refresh()).toBeNull();
    expect(diagnosticsStore.getState().status).toEqual(status(false));
    answers.diagnostics_answer_crash = status(true);
    await diagnosticsStore.getState().answerCrash(true);
    expect(diagnosticsStore.getState().status?.enabled).toBe(true);
    answers.diagnostics_set_enabled = new Error('err.diagnostics');
    await expect(diagnosticsStore.getState().setEnabled(false)).rejects.toThrow('err.diagnostics');
    expect(diagnosticsStore.getState().status?.enabled).toBe(true);
  });
});
