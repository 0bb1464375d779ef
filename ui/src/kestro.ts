// The maker's service. Native code has its own copy of the origin (and may be
// pointed elsewhere for tests); the page needs only the host for its texts.
export const KESTRO_API_ORIGIN = 'https://kestro.quarn.se';
export const KESTRO_HOST = new URL(KESTRO_API_ORIGIN).host;
