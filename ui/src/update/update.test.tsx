import { renderToStaticMarkup } from 'react-dom/server';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setLanguage, translate } from '../i18n';
import type { EventHandler, UnlistenFn } from '../ipc/client';
import { createBanner, type BannerShown } from './banner';
import { listenUpdates, watchOverview, type ListenFn } from './listen';
import {
  bannerText,
  checkDisabled,
  checkedAtText,
  sectionStatusText,
  UPDATE_EVENT,
  type UpdateOverview,
  type UpdateState,
  type UpdateStatusName,
} from './rules';
import { UpdateBannerView } from './UpdateBanner';
import { UpdatesSection } from './UpdatesSection';

const state = (status: UpdateStatusName, fields: Partial<UpdateState> = {}): UpdateState => ({
  status,
  version: null,
  notes: null,
  error: null,
  requested: false,
  ...fields,
});

// A stand-in for the shell's event interface: subscriptions confirm when the test says so.
function fakeEvents() {
  const handlers = new Set<EventHandler<unknown>>();
  const pending: { confirm: () => void; refuse: () => void }[] = [];
  const unlistened: number[] = [];
  const listen: ListenFn = <T,>(event: string, handler: EventHandler<T>) =>
    new Promise<UnlistenFn>((resolve, reject) => {
      expect(event).toBe(UPDATE_EVENT);
      const h = handler as EventHandler<unknown>;
      handlers.add(h);
      pending.push({
        confirm: () => resolve(() => (handlers.delete(h), unlistened.push(1))),
        refuse: () => (handlers.delete(h), reject('no listen')),
      });
    });
  const send = (payload: UpdateState) => [...handlers].forEach((h) => h({ event: UPDATE_EVENT, payload }));
  return { listen, send, pending, unlistened, handlers };
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

beforeEach(() => setLanguage('en'));

describe('banner text', () => {
  it('speaks up about background checks only when an update is ready', () => {
    const cases: [UpdateState, string | null][] = [
      [state('ready', { version: '1.2.0' }), 'Version 1.2.0 is downloaded — it starts when you quit Pixmora.'],
      [state('ready'), 'The update is downloaded — it starts when you quit Pixmora.'],
      [state('checking'), null],
      [state('checking', { requested: true }), 'Checking for updates …'],
      [state('downloading', { version: '1.2.0' }), null],
      [state('downloading', { requested: true }), null],
      [state('downloading', { requested: true, version: '1.2.0' }), 'Downloading version 1.2.0 …'],
      [state('up_to_date', { version: '1.1.0' }), null],
      [state('up_to_date', { requested: true, version: '1.1.0' }), 'Pixmora 1.1.0 is the latest version.'],
      [state('up_to_date', { requested: true }), 'Pixmora is up to date.'],
      [state('failed', { error: 'The update could not be completed.' }), null],
      [state('failed', { requested: true, error: 'The update could not be completed.' }), 'The update could not be completed.'],
      [state('failed', { requested: true }), "The update couldn't be completed."],
    ];
    for (const [s, text] of cases) expect(bannerText(s), JSON.stringify(s)).toBe(text);
    expect(bannerText(null)).toBeNull();
  });

  it('follows the UI language', () => {
    setLanguage('sv');
    expect(bannerText(state('checking', { requested: true }))).toBe('Söker efter uppdateringar …');
  });
});

describe('banner behaviour', () => {
  afterEach(() => vi.useRealTimers());

  function banner() {
    vi.useFakeTimers();
    let shown: BannerShown | null = null;
    const b = createBanner((s) => (shown = s));
    return { b, shown: () => shown };
  }

  it('hides a text after 6 s, restarting the time with every state', () => {
    const { b, shown } = banner();
    b.receive(state('checking', { requested: true }));
    expect(shown()?.text).toBe('Checking for updates …');
    vi.advanceTimersByTime(5000);
    b.receive(state('up_to_date', { requested: true, version: '1.1.0' }));
    vi.advanceTimersByTime(5999);
    expect(shown()?.text).toBe('Pixmora 1.1.0 is the latest version.');
    vi.advanceTimersByTime(1);
    expect(shown()).toBeNull();
  });

  it('keeps "ready" until closed and shows a later repeat again', () => {
    const { b, shown } = banner();
    b.receive(state('checking', { requested: true }));
    b.receive(state('ready', { version: '1.2.0' }));
    vi.advanceTimersByTime(60_000);
    expect(shown()?.text).toBe('Version 1.2.0 is downloaded — it starts when you quit Pixmora.');
    b.hide();
    expect(shown()).toBeNull();
    b.receive(state('ready', { version: '1.2.0' }));
    expect(shown()).not.toBeNull();
  });

  it('stays empty through a background check that finds nothing or fails', () => {
    const { b, shown } = banner();
    for (const s of [state('checking'), state('up_to_date', { version: '1.1.0' }), state('checking'), state('failed', { error: 'x' })]) {
      b.receive(s);
      expect(shown()).toBeNull();
    }
  });

  it('marks a failed requested check as bad', () => {
    const { b, shown } = banner();
    b.receive(state('failed', { requested: true, error: 'The update could not be completed.' }));
    expect(shown()).toEqual({ text: 'The update could not be completed.', bad: true });
    const markup = renderToStaticMarkup(<UpdateBannerView shown={shown()} onHide={() => {}} />);
    expect(markup).toContain('class="app-update" role="status"');
    expect(markup).toContain('class="app-update-dot bad" aria-hidden="true"');
    expect(markup).toContain('class="app-update-close" aria-label="Hide"');
    expect(renderToStaticMarkup(<UpdateBannerView shown={null} onHide={() => {}} />)).toBe('');
  });
});

describe('listening', () => {
  it('cancels a subscription that is confirmed after the stop', async () => {
    const events = fakeEvents();
    const seen: UpdateState[] = [];
    const stop = listenUpdates((s) => seen.push(s), events.listen);
    events.send(state('checking'));
    stop();
    events.send(state('up_to_date'));
    events.pending[0].confirm();
    await flush();
    expect(seen.map((s) => s.status)).toEqual(['checking']);
    expect(events.unlistened).toHaveLength(1);
  });

  it('ignores a failed subscription', async () => {
    const events = fakeEvents();
    const stop = listenUpdates(() => {}, events.listen);
    events.pending[0].refuse();
    await flush();
    expect(() => stop()).not.toThrow();
  });
});

describe('updates section', () => {
  const overview = (last: UpdateState | null, checkedAt: number | null = null): UpdateOverview => ({
    version: '1.1.0',
    last,
    checkedAt,
  });

  it('reads the overview again after every event and drops it when a read fails', async () => {
    const events = fakeEvents();
    const answers: (UpdateOverview | 'fail')[] = [overview(null), overview(state('checking')), 'fail', overview(state('up_to_date'), 1)];
    const read = vi.fn(() => {
      const next = answers.shift();
      return next === 'fail' || !next ? Promise.reject('err.internal') : Promise.resolve(next);
    });
    const held: (UpdateOverview | null)[] = [];
    const stop = watchOverview((o) => held.push(o), { overview: read, listen: events.listen });
    events.pending[0].confirm();
    await flush();
    for (const s of [state('checking'), state('failed'), state('up_to_date')]) {
      events.send(s);
      await flush();
    }
    expect(held.map((o) => (o === null ? null : o.last?.status ?? 'no state yet'))).toEqual(['no state yet', 'checking', null, 'up_to_date']);
    expect(held[0]).toEqual(overview(null));
    stop();
    events.send(state('checking'));
    expect(read).toHaveBeenCalledTimes(4);
  });

  it('keeps only the newest answer when reads overtake each other', async () => {
    const events = fakeEvents();
    const resolvers: ((o: UpdateOverview) => void)[] = [];
    const read = () => new Promise<UpdateOverview>((resolve) => resolvers.push(resolve));
    const held: (UpdateOverview | null)[] = [];
    watchOverview((o) => held.push(o), { overview: read, listen: events.listen });
    events.send(state('up_to_date'));
    resolvers[1](overview(state('up_to_date')));
    resolvers[0](overview(null));
    await flush();
    expect(held).toEqual([overview(state('up_to_date'))]);
  });

  it('shows the status of the last check, requested or not', () => {
    const cases: [UpdateState | null, string | null][] = [
      [null, null],
      [state('checking'), 'Checking for updates …'],
      [state('downloading', { version: '1.2.0' }), 'Downloading version 1.2.0 …'],
      [state('downloading'), 'Checking for updates …'],
      [state('ready', { version: '1.2.0' }), 'Version 1.2.0 installs when you quit Pixmora.'],
      [state('ready'), 'An update installs when you quit Pixmora.'],
      [state('up_to_date', { version: '1.1.0' }), 'You have the latest version.'],
      [state('failed', { error: 'The update could not be verified and was not installed.' }), 'The update could not be verified and was not installed.'],
      [state('failed'), 'The update could not be completed.'],
    ];
    for (const [s, text] of cases) expect(sectionStatusText(s), JSON.stringify(s)).toBe(text);
  });

  it('disables the check button while a check is under way', () => {
    const busy = (['checking', 'downloading'] as const).map((s) => checkDisabled(state(s)));
    const idle = (['ready', 'up_to_date', 'failed'] as const).map((s) => checkDisabled(state(s)));
    expect(busy).toEqual([true, true]);
    expect(idle).toEqual([false, false, false]);
    expect(checkDisabled(null)).toBe(false);
  });

  it('writes the last-check time in the UI locale', () => {
    const at = Date.UTC(2025, 5, 1, 12, 0) / 1000;
    expect(checkedAtText(null)).toBe('Not checked yet in this session');
    const expected = new Date(at * 1000).toLocaleString('en-US', { dateStyle: 'medium', timeStyle: 'short' });
    expect(checkedAtText(at)).toBe(`Last checked ${expected}`);
    setLanguage('sv');
    expect(checkedAtText(at)).toMatch(/^Senast kontrollerad .*2025/);
  });

  it('renders the section with its hint, status and button', () => {
    const markup = renderToStaticMarkup(<UpdatesSection overview={overview(state('checking', { requested: true }))} />);
    expect(markup).toContain('<section class="settings-section" id="settings-uppdateringar"');
    expect(markup).toContain(`<h2 id="settings-uppdateringar-title">${translate('system.updates.title')}</h2>`);
    expect(markup).toContain('<p class="settings-hint">Pixmora 1.1.0<br/>Not checked yet in this session<br/><span role="status">Checking for updates …</span></p>');
    expect(markup).toContain('<div class="btn-row"><button type="button" class="btn sm" disabled="">Check for Updates</button></div>');
    const quiet = renderToStaticMarkup(<UpdatesSection overview={overview(null)} />);
    expect(quiet).not.toContain('role="status"');
    expect(quiet).not.toContain('disabled');
  });
});
