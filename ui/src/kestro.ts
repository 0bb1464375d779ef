// The maker's service. Native code has its own copy of the origins (and may be
// pointed elsewhere for tests); the page needs the API host for its texts and
// the media host to accept media URLs.
export const KESTRO_API_ORIGIN = 'https://kestro.quarn.se';
export const KESTRO_HOST = new URL(KESTRO_API_ORIGIN).host;

// The same default as the native side's; the native side may give another.
export const KESTRO_MEDIA_ORIGIN = 'https://media.kestro.quarn.se';
let mediaOrigin = KESTRO_MEDIA_ORIGIN;

export function kestroMediaOrigin(): string {
  return mediaOrigin;
}

export function setKestroMediaOrigin(origin: string): void {
  mediaOrigin = origin;
}
