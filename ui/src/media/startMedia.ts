// WebKitGTK aborts the web process when a WebCodecs encoder or decoder is the
// first thing to start GStreamer; a media query starts it safely. Every path
// that makes a WebCodecs or media object calls `startMedia` first; the page
// also calls it once right after its first frame.
let started = false;

/** Starts the media stack once (synchronous: GStreamer is up when it returns). */
export function startMedia(): void {
  if (started) return;
  started = true;
  if (typeof document === 'undefined') return;
  document.createElement('video').canPlayType('video/mp4');
}

export const mediaStarted = (): boolean => started;
