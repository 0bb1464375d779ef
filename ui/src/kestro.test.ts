import { afterEach, describe, expect, it, vi } from 'vitest';
import { bootMediaOrigin } from './kestro';

describe('the media origin the native side gives the page', () => {
  afterEach(() => {
    delete (globalThis as { __PIXMORA_BOOT__?: unknown }).__PIXMORA_BOOT__;
    vi.resetModules();
  });

  it.each([
    [{ kestroMediaOrigin: 'https://media.kestro.quarn.se' }, 'https://media.kestro.quarn.se'],
    [{ kestroMediaOrigin: 'https://127.0.0.1:8443' }, 'https://127.0.0.1:8443'],
    [{ kestroMediaOrigin: 'http://127.0.0.1:8443' }, null],
    [{ kestroMediaOrigin: 'https://media.example/path' }, null],
    [{ kestroMediaOrigin: 'https://user@media.example' }, null],
    [{ kestroMediaOrigin: 'not a url' }, null],
    [{ kestroMediaOrigin: 42 }, null],
    [{}, null],
    [null, null],
    ['https://media.example', null],
  ])('%j gives %j', (boot, origin) => expect(bootMediaOrigin(boot)).toBe(origin));

  it('is the one media URLs are checked against once the page runs', async () => {
    (globalThis as { __PIXMORA_BOOT__?: unknown }).__PIXMORA_BOOT__ = { kestroMediaOrigin: 'https://127.0.0.1:4443' };
    vi.resetModules();
    const { isQuarnMediaUrl } = await import('./library/mediaLibrary');
    expect(isQuarnMediaUrl('https://127.0.0.1:4443/media-files/a.jpg')).toBe(true);
    expect(isQuarnMediaUrl('https://media.kestro.quarn.se/a.jpg')).toBe(false);
    expect(isQuarnMediaUrl('https://127.0.0.1/media-files/a.jpg')).toBe(false);
  });

  it('stays the built-in one without a usable fact', async () => {
    (globalThis as { __PIXMORA_BOOT__?: unknown }).__PIXMORA_BOOT__ = { kestroMediaOrigin: 'http://127.0.0.1:4443' };
    vi.resetModules();
    const { isQuarnMediaUrl } = await import('./library/mediaLibrary');
    expect(isQuarnMediaUrl('https://media.kestro.quarn.se/a.jpg')).toBe(true);
    expect(isQuarnMediaUrl('https://127.0.0.1:4443/a.jpg')).toBe(false);
  });
});
