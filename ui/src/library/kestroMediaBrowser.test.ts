import { afterEach, describe, expect, it, vi } from 'vitest';
import { createMediaBrowser, toggleChoice, type MediaListQuery } from './kestroMediaBrowser';
import type { KestroMediaItem, KestroMediaPage } from './mediaLibrary';

afterEach(() => vi.useRealTimers());

const item = (id: string, kind: 'image' | 'video' = 'image'): KestroMediaItem => ({
  id, kind, name: `${id}.jpg`, url: `https://media.test/${id}`, thumbUrl: null, width: 10, height: 10, tags: [], folder: null, createdAt: null, altText: null,
});

// A lister whose answers the test releases one by one, in any order.
function lister() {
  const asked: { query: MediaListQuery; answer(page: KestroMediaPage): void }[] = [];
  const list = (query: MediaListQuery) => new Promise<KestroMediaPage>((resolve) => asked.push({ query, answer: resolve }));
  return { asked, list };
}

describe('the Kestro media list', () => {
  it('loads at once, waits 300 ms after typing, and asks again only for the last text', async () => {
    vi.useFakeTimers();
    const { asked, list } = lister();
    const browser = createMediaBrowser(list, () => {});
    browser.start();
    await vi.advanceTimersByTimeAsync(0);
    expect(asked.map((a) => a.query)).toEqual([{ kind: 'image', q: '', page: 1, limit: 60 }]);
    browser.setQuery('s');
    await vi.advanceTimersByTimeAsync(200);
    browser.setQuery(' sky ');
    await vi.advanceTimersByTimeAsync(299);
    expect(asked).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(asked.map((a) => a.query.q)).toEqual(['', 'sky']);
  });

  it('drops an answer that arrives after a newer question', async () => {
    vi.useFakeTimers();
    const { asked, list } = lister();
    const browser = createMediaBrowser(list, () => {}, 'image', 0);
    browser.start();
    await vi.advanceTimersByTimeAsync(0);
    browser.setQuery('sea');
    await vi.advanceTimersByTimeAsync(0);
    asked[1].answer({ items: [item('sea')], total: 1, page: 1, limit: 60 });
    await vi.advanceTimersByTimeAsync(0);
    asked[0].answer({ items: [item('old')], total: 1, page: 1, limit: 60 });
    await vi.advanceTimersByTimeAsync(0);
    expect(browser.state().items.map((i) => i.id)).toEqual(['sea']);
    expect(browser.state().loading).toBe(false);
  });

  it('appends the next page without the items it already lists, and counts what is left', async () => {
    vi.useFakeTimers();
    const { asked, list } = lister();
    const browser = createMediaBrowser(list, () => {});
    browser.start();
    await vi.advanceTimersByTimeAsync(0);
    const first = Array.from({ length: 60 }, (_, i) => item(`m${i}`));
    asked[0].answer({ items: first, total: 130, page: 1, limit: 60 });
    await vi.advanceTimersByTimeAsync(0);
    expect(browser.remaining()).toBe(70);
    browser.more();
    expect(asked[1].query.page).toBe(2);
    asked[1].answer({ items: [item('m59'), item('m60'), item('clip', 'video')], total: 130, page: 2, limit: 60 });
    await vi.advanceTimersByTimeAsync(0);
    expect(browser.state().items.map((i) => i.id).slice(-2)).toEqual(['m59', 'm60']);
    expect(browser.state().items).toHaveLength(61);
    expect(browser.remaining()).toBe(10);
  });

  it('chooses several in order, or one', () => {
    expect(toggleChoice(['a'], 'b', true)).toEqual(['a', 'b']);
    expect(toggleChoice(['a', 'b'], 'a', true)).toEqual(['b']);
    expect(toggleChoice(['a'], 'b', false)).toEqual(['b']);
  });
});
