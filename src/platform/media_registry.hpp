#pragma once
// GStreamer's plugin registry, made ready before the page first needs media.

namespace pixmora::platform {

// Starts GStreamer in this process once, which writes its plugin registry to the
// user's cache folder when it is missing or stale (every plugin is scanned for
// that: half a second or more). The web process reads the same registry when the
// page starts its media, so the page no longer waits for that scan. Blocks while
// it runs: call it off the main thread. Nothing happens without GStreamer.
void prepare_media_registry();

}  // namespace pixmora::platform
