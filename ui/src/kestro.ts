// The maker's service. Native code has its own copy of the origins (and may be
// pointed elsewhere for tests); the page needs the API host for its texts and
// the media host to accept media URLs.
export const KESTRO_API_ORIGIN = 'https://kestro.quarn.se';
export const KESTRO_HOST = new URL(KESTRO_API_ORIGIN).host;

// The same default as the native side's; the native side may give another.
export const KESTRO_MEDIA_ORIGIN = 'https://media.kestro.quarn.se';

// The media origin the native side set before the page's first script ran
// (window.__PIXMORA_BOOT__): an https origin, with a port only where tests
// serve the host on one. Anything else leaves the built-in one.
export function bootMediaOrigin(boot: unknown): string | null {
  if (typeof boot !== 'object' || boot === null) return null;
  const origin = (boot as { kestroMediaOrigin?: unknown }).kestroMediaOrigin;
  if (typeof origin !== 'string') return null;
  try {
    const url = new URL(origin);
    return url.protocol === 'https:' && url.origin === origin ? origin : null;
  } catch {
    return null;
  }
}

let mediaOrigin = bootMediaOrigin((globalThis as { __PIXMORA_BOOT__?: unknown }).__PIXMORA_BOOT__) ?? KESTRO_MEDIA_ORIGIN;

export function kestroMediaOrigin(): string {
  return mediaOrigin;
}

export function setKestroMediaOrigin(origin: string): void {
  mediaOrigin = origin;
}

export const DEVICE_ID_KEY = 'pixmora.device-id';

/** This installation's id towards Kestro, made on first use and kept in local storage. */
export function deviceId(storage: Pick<Storage, 'getItem' | 'setItem'> | null = typeof localStorage === 'undefined' ? null : localStorage): string {
  let known: string | null = null;
  try {
    known = storage?.getItem(DEVICE_ID_KEY) ?? null;
  } catch {
    known = null;
  }
  if (known) return known;
  const made =
    globalThis.crypto?.randomUUID?.() ??
    `device-${Date.now()}-${Array.from({ length: 8 }, () => Math.floor(Math.random() * 36).toString(36)).join('')}`;
  try {
    storage?.setItem(DEVICE_ID_KEY, made);
  } catch {
    // unsaved, it is made again next time
  }
  return made;
}
