// WebKitGTK aborts the web process when a WebCodecs encoder or decoder is the
// first thing to start GStreamer; a media query starts it safely. Every path
// that makes a WebCodecs or media object calls `startMedia` first. The page
// does not start it on its own: a start that opens no media keeps the
// memory GStreamer holds once started (a few megabytes) free.
let started = false;

/** Starts the media stack once (synchronous: GStreamer is up when it returns). */
export function startMedia(): void {
  if (started) return;
  started = true;
  if (typeof document === 'undefined') return;
  document.createElement('video').canPlayType('video/mp4');
}

export const mediaStarted = (): boolean => started;
